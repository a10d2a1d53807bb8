#include "runtime/launch_tickets.hpp"

#include "core/generated_id.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime {

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

std::expected<std::shared_ptr<LaunchTickets>, std::string> LaunchTickets::create(LaunchTicketWriter writer,
                                                                                 TicketMinter mint) {
  if (!mint) mint = [] { return core::random_token("tst_"); };
  std::shared_ptr<LaunchTickets> book(new LaunchTickets(std::move(writer), std::move(mint)));
  if (book->writer_) {
    auto first = book->mint_();
    if (!first) return std::unexpected(first.error());
    book->current_ = std::move(*first);
  }
  return book;
}

void LaunchTickets::announce() {
  std::lock_guard lock(mutex_);
  if (writer_ && current_) writer_(*current_);
}

bool LaunchTickets::redeem(std::string_view ticket) {
  std::lock_guard lock(mutex_);
  if (!current_ || !equal_in_constant_time(*current_, ticket)) return false;
  current_.reset();
  if (auto next = mint_()) {
    current_ = std::move(*next);
    if (writer_) writer_(*current_);
  } else {
    log("corvane_runtime")->warn("no new launch ticket error={}", next.error());
  }
  return true;
}

std::optional<std::string> LaunchTickets::current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

}  // namespace corvane::runtime
