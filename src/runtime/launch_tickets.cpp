/*
 * Keeps and checks the two kinds of ticket. check searches the reload tickets first and turns to
 * the launch ticket only when no reload entry has that text. Reload entries enter through
 * mint_reload without a release instant, get one from release and leave at a later mint_reload;
 * passing check does not use them up. The launch ticket is single use: taking it clears launch_,
 * then mints and writes the next.
 */
#include "runtime/launch_tickets.hpp"

#include "core/generated_id.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime {

namespace {

// Whole seconds from `released` to `now`; 0 when the clock reads earlier.
std::chrono::seconds::rep whole_seconds_since(async::MonoTime released, async::MonoTime now) {
  if (now <= released) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(now - released).count();
}

}  // namespace

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::expected<std::shared_ptr<TicketStore>, std::string> TicketStore::create(LaunchTicketWriter writer,
                                                                             TicketMinter mint) {
  if (!mint) mint = [] { return core::random_token("tst_"); };
  std::shared_ptr<TicketStore> store(new TicketStore(std::move(writer), std::move(mint)));
  // Without a writer launch_ stays empty, so take_launch_ticket refuses whatever it is given.
  if (store->writer_) {
    auto first = store->mint_();
    if (!first) return std::unexpected(first.error());
    store->launch_ = std::move(*first);
  }
  return store;
}

// The writer runs with launch_mutex_ held, and that mutex is not recursive, so a writer must not
// call back into current or announce.
void TicketStore::announce() {
  std::lock_guard lock(launch_mutex_);
  if (writer_ && launch_) writer_(*launch_);
}

std::optional<std::string> TicketStore::current() const {
  std::lock_guard lock(launch_mutex_);
  return launch_;
}

bool TicketStore::check(std::string_view ticket, async::MonoTime now) {
  if (ticket.empty()) return false;
  {
    std::lock_guard lock(reload_mutex_);
    // Every entry is compared in full, so the time taken tells nothing about the text.
    const std::optional<async::MonoTime>* found = nullptr;
    for (const auto& [text, released] : reload_)
      if (equal_in_constant_time(text, ticket)) found = &released;
    if (found) {
      if (!*found) return true;
      // Seconds are truncated: 59.9 s after the release counts as 59 and passes, 60.0 s does not.
      // An expired entry is refused here without trying the launch ticket.
      return whole_seconds_since(**found, now) < kReloadGrace.count();
    }
  }
  return take_launch_ticket(ticket);
}

bool TicketStore::take_launch_ticket(std::string_view ticket) {
  std::lock_guard lock(launch_mutex_);
  if (!writer_ || !launch_ || !equal_in_constant_time(*launch_, ticket)) return false;
  launch_.reset();
  if (auto next = mint_()) {
    launch_ = std::move(*next);
    writer_(*launch_);
  } else {
    // The presented ticket is already spent, so the answer is still true; launch_ stays empty and
    // later launch checks are refused.
    log("corvane_runtime")->warn("could not mint the next launch ticket error={}", next.error());
  }
  return true;
}

std::expected<std::string, std::string> TicketStore::mint_reload(async::MonoTime now) {
  auto ticket = mint_();
  if (!ticket) return std::unexpected(ticket.error());
  std::lock_guard lock(reload_mutex_);
  // More than 59 whole seconds means 60 or more, so the purge drops just what check would refuse;
  // held tickets have no instant and stay.
  std::erase_if(reload_, [now](const auto& entry) {
    return entry.second && *entry.second <= now && whole_seconds_since(*entry.second, now) > kReloadGrace.count() - 1;
  });
  reload_.insert_or_assign(*ticket, std::nullopt);
  return ticket;
}

// An unknown or purged ticket is ignored; releasing one again restarts its grace.
void TicketStore::release(std::string_view ticket, async::MonoTime now) {
  std::lock_guard lock(reload_mutex_);
  if (auto it = reload_.find(ticket); it != reload_.end()) it->second = now;
}

}  // namespace corvane::runtime
