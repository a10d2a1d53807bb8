// Follower fill notes: once a copied leader order has filled and its copies have settled
// (or 10 s after the leader's fill), one copy note says how each follower's fill stood
// against the leader's.
#include <fmt/format.h>

#include "broker/copy/mirror/fill_notes.hpp"
#include "broker/words.hpp"

namespace corvane::broker::copy {

using core::ExactDecimal;

namespace {

constexpr std::string_view kNoteTitle = "{}: {} filled at {}";
constexpr std::string_view kFilledAt = "{} filled at {}, {}";
constexpr std::string_view kFilledPart = "{} filled {} of {}";
constexpr std::string_view kDidNotFill = "{} did not fill{}";
constexpr std::string_view kNotYet = "{} not filled yet";
constexpr std::string_view kOffset = "{} tick{} {}";

bool younger_than(async::MonoTime at, async::MonoTime now, std::int64_t seconds) {
  if (at > now) return true;  // no age yet
  return std::chrono::duration_cast<std::chrono::seconds>(now - at).count() < seconds;
}

std::string price_words(const std::optional<core::ContractSpec>& contract, const ExactDecimal& price) {
  return contract ? format_price(*contract, price) : plain_decimal(price);
}

// Statuses a copy is no longer waited for. With any other one, `held` included, the note stays
// open until the wait after the leader's fill runs out.
bool settled(core::OrderStatus s) {
  return s == core::OrderStatus::filled || s == core::OrderStatus::cancelled || s == core::OrderStatus::rejected ||
         s == core::OrderStatus::expired;
}

}  // namespace

std::string fill_offset_words(const std::optional<core::ContractSpec>& contract, const ExactDecimal& follower,
                              const ExactDecimal& leader) {
  // Equal prices would read "below"; fill_note_line returns before calling this for them.
  const std::string_view side = follower > leader ? "above" : "below";
  if (!contract || contract->tick_size.is_zero()) return std::string(side);
  // The smaller price is taken from the larger, so the tick count is never negative and the side
  // word alone carries the direction. With a tick of 0.25, a follower at 20,600.25 against a
  // leader at 20,600.00 gives 0.25 / 0.25 = 1, "1 tick above".
  const auto diff = follower > leader ? follower.checked_sub(leader) : leader.checked_sub(follower);
  const auto ticks = diff ? diff->checked_div(contract->tick_size) : std::nullopt;
  if (!ticks) return std::string(side);
  // Fill prices are averages and may lie between ticks: 1.5 ticks rounds to 2, but 0.5 rounds to 0
  // and reads "0 ticks".
  const auto n = ticks->round_dp(0, core::RoundingMode::kHalfEven);
  return fmt::format(kOffset, plain_decimal(n), n == ExactDecimal(1) ? "" : "s", side);
}

std::optional<std::string> fill_note_line(const PendingFillNote& note, std::string_view name,
                                          const std::optional<core::Order>& order, const ExactDecimal& leader_price) {
  if (!order) return std::nullopt;
  switch (order->status) {
    case core::OrderStatus::filled:
      // A fill without an average price has nothing to compare, so it gets no line, just like a
      // fill at the leader's price.
      if (!order->avg_fill_price || *order->avg_fill_price == leader_price) return std::nullopt;
      return fmt::format(kFilledAt, name, price_words(note.contract, *order->avg_fill_price),
                         fill_offset_words(note.contract, *order->avg_fill_price, leader_price));
    case core::OrderStatus::cancelled:
    case core::OrderStatus::rejected:
    case core::OrderStatus::expired: {
      // An order that ended after a part fill is told by its quantities, and its reason is left
      // out.
      if (!order->filled_qty.is_zero())
        return fmt::format(kFilledPart, name, plain_decimal(order->filled_qty), plain_decimal(order->request.qty));
      std::string reason;
      if (order->reason) {
        // Trailing full stops go because check_fill_note joins the lines with ". " and closes the
        // text with "."; a kept one would be doubled.
        reason = *order->reason;
        while (!reason.empty() && reason.back() == '.') reason.pop_back();
        reason = ": " + reason;
      }
      return fmt::format(kDidNotFill, name, reason);
    }
    default:
      return fmt::format(kNotYet, name);
  }
}

// Decides from the orders as they stand at this call; the one thing it changes in the note is
// `leader_filled_at`. Without an order id the note is checked whatever its orders, which lets the
// time limits take effect when no order changes.
FillNoteCheck check_fill_note(PendingFillNote& note, const std::optional<core::OrderId>& order,
                              const BrokerConnection& orders, async::MonoTime now, core::Timestamp utc_now) {
  FillNoteCheck out;
  if (order && *order != note.leader_order_id &&
      std::none_of(note.followers.begin(), note.followers.end(), [&](const auto& f) { return f.second == *order; }))
    return out;  // not this note's: untouched, nothing looked up
  const auto leader = orders.order(note.leader_order_id);
  // Used while the leader is unknown or still working: the note is given up once it reaches the
  // pending limit, counted from its creation.
  const auto keep_while_young = [&] {
    out.keep = younger_than(note.created_at, now, CopyMirror::kPendingNoteSeconds);
    return out;
  };
  if (!leader) return keep_while_young();
  if (leader->status != core::OrderStatus::filled) {
    // A leader that ended without filling leaves no fill to compare with, so the note is dropped
    // unwritten.
    if (!core::is_live(leader->status)) {
      out.keep = false;
      return out;
    }
    return keep_while_young();
  }
  // Set at the first check that sees the fill and kept from then on, so the wait for the copies is
  // counted from there and later checks don't restart it.
  if (!note.leader_filled_at) note.leader_filled_at = now;
  out.keep = false;
  if (!leader->avg_fill_price) return out;
  std::vector<std::optional<core::Order>> copies;
  copies.reserve(note.followers.size());
  for (const auto& f : note.followers) copies.push_back(orders.order(f.second));
  // A copy that can't be found does not hold the note back; it gets no line later either.
  const bool waiting = std::any_of(copies.begin(), copies.end(), [](const auto& o) { return o && !settled(o->status); });
  const auto waited = *note.leader_filled_at > now
                          ? 0
                          : std::chrono::duration_cast<std::chrono::seconds>(now - *note.leader_filled_at).count();
  // Whole seconds again, but here the limit itself still waits: with a limit of 10, 10.9 s counts
  // as 10 and waits, and 11.0 s writes the note with the open copies as "not filled yet".
  if (waiting && waited <= CopyMirror::kFillNoteWaitSeconds) {
    out.keep = true;
    return out;
  }
  std::string detail;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    auto line = fill_note_line(note, note.followers[i].first, copies[i], *leader->avg_fill_price);
    if (!line) continue;
    detail += (detail.empty() ? "" : ". ") + *line;
  }
  // No line means no difference worth telling, so the note is dropped without being published.
  if (detail.empty()) return out;
  CopyNote finished;
  finished.group_id = note.group_id;
  finished.leader_id = note.leader_id;
  finished.title = fmt::format(kNoteTitle, note.order_words, note.leader_name,
                               price_words(note.contract, *leader->avg_fill_price));
  finished.detail = detail + ".";
  finished.tone = "info";
  finished.ts = utc_now;
  out.note = std::move(finished);
  return out;
}

void CopyMirror::add_fill_note(PendingFillNote note) {
  const auto leader = note.leader_order_id;
  KeptFillNote kept;
  kept.order_hashes.reserve(note.followers.size() + 1);
  // The hashes are taken before `note` is moved into `kept`, since its followers are read here;
  // the leader's id was copied out above for the same reason.
  kept.order_hashes.push_back(std::hash<core::OrderId>{}(note.leader_order_id));
  for (const auto& f : note.followers) kept.order_hashes.push_back(std::hash<core::OrderId>{}(f.second));
  std::sort(kept.order_hashes.begin(), kept.order_hashes.end());
  kept.note = std::move(note);
  {
    // The lock ends with this block because check_fill_notes takes the same mutex itself.
    std::lock_guard lock(notes_mutex_);
    pending_fill_notes_.push_back(std::move(kept));
  }
  check_fill_notes(leader);  // the leader's order may have filled already
}

void CopyMirror::check_fill_notes(const std::optional<core::OrderId>& order) {
  if (!router_) return;
  // A note whose orders hash otherwise is not the order's: check_fill_note would leave it
  // untouched and keep it.
  const std::optional<std::size_t> order_hash =
      order ? std::optional<std::size_t>(std::hash<core::OrderId>{}(*order)) : std::nullopt;
  std::vector<CopyNote> finished;
  {
    std::lock_guard lock(notes_mutex_);
    const auto now = clock_->now();
    const auto utc = clock_->utc_now();
    // The predicate also does the work: it may update a kept note and moves a finished one out
    // before its entry is erased. A hash match is only a first sieve; check_fill_note compares the
    // ids themselves, so a collision costs a check and nothing more.
    std::erase_if(pending_fill_notes_, [&](KeptFillNote& kept) {
      if (order_hash && !kept.may_concern(*order_hash)) return false;
      auto checked = check_fill_note(kept.note, order, *router_, now, utc);
      if (checked.note) finished.push_back(std::move(*checked.note));
      return !checked.keep;
    });
  }
  // Published outside the lock: a slow listener never holds up the list.
  for (auto& note : finished) book_->note(std::move(note));
}

std::size_t CopyMirror::pending_fill_notes_count() const {
  std::lock_guard lock(notes_mutex_);
  return pending_fill_notes_.size();
}

}  // namespace corvane::broker::copy
