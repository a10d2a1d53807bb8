/*
 * Turns the ticker plant's depth-by-order messages into a book of single orders and the events
 * that describe its changes. BookState decides what an update means: held while a snapshot is
 * awaited, applied when live, ignored when off or failed. A snapshot is merged into a fresh
 * DepthBook, the held updates are replayed on it, and then it goes live. From then on sequence
 * numbers reveal lost updates, and a caller answers a gap through rebuild. The check functions
 * stand apart: applying a message does not call them.
 */
#include "rithmic/feeds/order_book.hpp"

#include <array>

#include <fmt/format.h>

#include "rithmic/price.hpp"
#include "rithmic/proto/ticker.pb.h"

namespace corvane::rithmic {
namespace {

template <class T>
std::optional<T> opt(bool has, T value) {
  // A protobuf getter answers a default for an unset field, so presence has to travel with the
  // value; otherwise a missing time would look like a zero.
  return has ? std::optional<T>(value) : std::nullopt;
}

// Any other code gives no side. A new order or a snapshot message is then skipped, while a change
// to a held order keeps the side it had.
std::optional<BookSide> side_of(int transaction_type) {
  if (transaction_type == 1) return BookSide::bid;
  if (transaction_type == 2) return BookSide::ask;
  return std::nullopt;
}

// The key of an entry: its exchange order id, else "#" and its queue priority (written
// into `spare`, which must outlive the answer).
std::optional<std::string_view> order_key(const google::protobuf::RepeatedPtrField<std::string>& ids,
                                          const google::protobuf::RepeatedField<std::uint64_t>& priorities, int i,
                                          std::array<char, 24>& spare) {
  // An empty id counts as missing. The view points into the message here and into `spare` below,
  // so whoever keeps the key must copy it.
  if (i < ids.size() && !ids.Get(i).empty()) return std::string_view(ids.Get(i));
  if (i < priorities.size()) {
    // The longest 64-bit number has 20 digits, so with the "#" at most 21 of the 24 characters are
    // used and nothing is cut off.
    const auto end = fmt::format_to_n(spare.data(), spare.size(), "#{}", priorities.Get(i)).out;
    return std::string_view(spare.data(), static_cast<std::size_t>(end - spare.data()));
  }
  return std::nullopt;
}

// The size of entry i; the 64-bit field when the plant sends it, else the older one.
template <class M>
std::int64_t entry_size(const M& m, int i) {
  // The choice is made per index, as the two size lists may differ in length. The comparison is
  // unsigned, so a value above INT64_MAX is capped instead of turning negative.
  if (i < m.depth_size_64_size()) {
    const std::uint64_t v = m.depth_size_64(i);
    return v > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(v);
  }
  if (i < m.depth_size_size()) return m.depth_size(i);
  // An entry without a size counts as zero, which the callers treat as an order that is not in the
  // book.
  return 0;
}

template <class M>
int entry_count(const M& m) {
  // The longer list decides, since entry_size can take an entry from either one.
  return std::max(m.depth_size_size(), m.depth_size_64_size());
}

template <class M>
std::optional<PeerFault> check_sizes(const M& m) {
  // Compared as unsigned, so a huge value cannot wrap to a negative number and slip under the
  // limit.
  for (const auto v : m.depth_size_64())
    if (v > static_cast<std::uint64_t>(kMaxPeerContracts)) return PeerFault::size_out_of_range;
  for (const auto v : m.depth_size()) {
    if (v < 0) return PeerFault::negative_book_size;
    if (v > kMaxPeerContracts) return PeerFault::size_out_of_range;
  }
  return std::nullopt;
}

DepthEvent clear_event(core::Timestamp at) { return DepthEvent{DepthEvent::Kind::clear, {}, {}, {}, at, {}}; }

}  // namespace

std::string DepthSnapshotTooSlow::text() const {
  return fmt::format("the depth snapshot took too long ({} updates waiting)", waiting);
}

std::optional<core::Timestamp> market_event_time(std::optional<std::int32_t> ssboe, std::optional<std::int32_t> usecs,
                                                 std::optional<std::int32_t> source_ssboe,
                                                 std::optional<std::int32_t> source_usecs,
                                                 std::optional<std::int32_t> source_nsecs) {
  constexpr std::int64_t kBillion = 1'000'000'000;
  // A zero second counts as no source time, and the plant's own ssboe is tried instead. Seconds
  // are widened to 64 bits before the multiplication, which would overflow 32 bits.
  if (source_ssboe && *source_ssboe > 0) {
    std::int64_t sub = source_usecs ? std::int64_t{*source_usecs} * 1000 : 0;
    if (source_nsecs) {
      const std::int64_t ns = *source_nsecs;
      // The nanoseconds may be the whole fraction of the second or just the part below a
      // microsecond. With usecs 250000, a nsecs of 250000123 is taken as it stands, and a nsecs of
      // 123 is added to 250000000; both give 250000123.
      if (ns >= 1000 && ns <= 999'999'999) sub = ns;
      else if (!source_usecs) sub = 0;
      else if (ns <= 999) sub = std::int64_t{*source_usecs} * 1000 + ns;
    }
    return core::Timestamp{std::int64_t{*source_ssboe} * kBillion + sub};
  }
  if (ssboe && *ssboe > 0) return core::Timestamp{std::int64_t{*ssboe} * kBillion + (usecs ? std::int64_t{*usecs} * 1000 : 0)};
  return std::nullopt;
}

std::string DepthGap::text() const {
  return fmt::format("the depth update after {} never came (next {})", last, next);
}

std::optional<PeerFault> check_depth_update(const rprotocol::DepthByOrder& u) {
  // Prices are looked at before sizes, so a message with both faults reports the price.
  for (const auto p : u.depth_price())
    if (!rithmic_f64_fits(p)) return PeerFault::price_not_finite;
  return check_sizes(u);
}

std::optional<PeerFault> check_depth_snapshot(const rprotocol::ResponseDepthByOrderSnapshot& m) {
  if (untrue_price(m.has_depth_price(), m.depth_price())) return PeerFault::price_not_finite;
  return check_sizes(m);
}

// --- DepthBook ---

void DepthBook::upsert(DepthEvents& out, Orders::iterator it, std::string_view key, BookSide side,
                       const core::Price& price, std::int64_t size, bool as_change, core::Timestamp at) {
  // `as_change` picks the kind of the published event and nothing else; whether the order is
  // stored, replaced or erased depends on `it`, the side and the size.
  const auto kind = as_change ? DepthEvent::Kind::change : DepthEvent::Kind::add;
  if (it != orders_.end()) {
    if (it->second.side == side) {
      // Size zero takes the order out, which keeps the rule that a held order has at least one
      // contract.
      if (size < 1) {
        out.push_back(DepthEvent{DepthEvent::Kind::remove, side, {}, {}, at, std::string(key)});
        orders_.erase(it);
      } else {
        it->second.price = price;
        it->second.size = size;
        out.push_back(DepthEvent{kind, side, price, core::Qty(size), at, std::string(key)});
      }
      return;
    }
    // An order that switches sides first leaves its old side, so a consumer adding up levels can
    // take it off there. A bid that becomes an ask of 3 through a change gives a remove on the
    // bid, then a change on the ask with size 3.
    out.push_back(DepthEvent{DepthEvent::Kind::remove, it->second.side, {}, {}, at, std::string(key)});
    if (size < 1) {
      orders_.erase(it);
      return;
    }
    it->second = BookOrder{price, size, side};
    out.push_back(DepthEvent{kind, side, price, core::Qty(size), at, std::string(key)});
    return;
  }
  if (size < 1) return;
  orders_.emplace(std::string(key), BookOrder{price, size, side});
  out.push_back(DepthEvent{kind, side, price, core::Qty(size), at, std::string(key)});
}

DepthEvents DepthBook::apply(const rprotocol::DepthByOrder& u) {
  // The book's time moves forward or stays, even for an update that is skipped just below because
  // the snapshot covers it.
  if (const auto t = market_event_time(opt(u.has_ssboe(), u.ssboe()), opt(u.has_usecs(), u.usecs()),
                                       opt(u.has_source_ssboe(), u.source_ssboe()),
                                       opt(u.has_source_usecs(), u.source_usecs()),
                                       opt(u.has_source_nsecs(), u.source_nsecs())))
    time_ = time_ ? std::max(*time_, *t) : *t;
  // With a snapshot at 40, held updates 39 and 40 change nothing and 41 is the first to apply. An
  // update without a number is let through.
  if (u.has_sequence_number() && snapshot_sequence_ && u.sequence_number() <= *snapshot_sequence_) return {};

  const core::Timestamp at = time_.value_or(core::Timestamp{0});
  DepthEvents out;
  out.reserve(static_cast<std::size_t>(u.update_type_size()));
  // The message is a set of parallel lists, one slot per entry. Any list may be shorter than
  // update_type, hence the bounds check before each read.
  for (int i = 0; i < u.update_type_size(); ++i) {
    std::array<char, 24> spare;
    const auto key = order_key(u.exchange_order_id(), u.depth_order_priority(), i, spare);
    // Without a key the order could not be found again by a later change or delete.
    if (!key) continue;
    std::optional<BookSide> side;
    if (i < u.transaction_type_size()) side = side_of(u.transaction_type(i));
    // Deletes need no price: it is made only for the entries that use it.
    const auto price = [&] { return i < u.depth_price_size() ? rithmic_price(u.depth_price(i), tick_size_) : std::nullopt; };
    const std::int64_t size = entry_size(u, i);
    switch (u.update_type(i)) {
      // A new order needs both side and price. If the key is already held, its entry is
      // overwritten and published as an add.
      case rprotocol::DepthByOrder::NEW:
        if (side)
          if (const auto p = price()) upsert(out, orders_.find(*key), *key, *side, *p, size, false, at);
        break;
      case rprotocol::DepthByOrder::CHANGE:
        // A held order fills in a missing side or price from its own entry; an unknown one needs
        // both and enters the book as a change.
        if (auto held = orders_.find(*key); held != orders_.end()) {
          const BookSide s = side.value_or(held->second.side);
          const auto p = price();
          upsert(out, held, *key, s, p ? core::Price(*p) : held->second.price, size, true, at);
        } else if (side) {
          if (const auto p = price()) upsert(out, held, *key, *side, *p, size, true, at);
        }
        break;
      case rprotocol::DepthByOrder::DELETE:
        // Deleting an unknown order publishes nothing. The event is made before the erase because
        // it reads the side from the entry.
        if (auto held = orders_.find(*key); held != orders_.end()) {
          out.push_back(DepthEvent{DepthEvent::Kind::remove, held->second.side, {}, {}, at, std::string(*key)});
          orders_.erase(held);
        }
        break;
      default: break;
    }
  }
  // Set even when no entry had an effect; otherwise the next update would look like a gap.
  if (u.has_sequence_number()) last_sequence_ = u.sequence_number();
  return out;
}

void DepthBook::merge_snapshot(const rprotocol::ResponseDepthByOrderSnapshot& m) {
  // One message carries one side and one price for all its orders. Its number is taken before the
  // early returns, so a message without a usable side or price still counts towards the snapshot's
  // sequence.
  if (m.has_sequence_number())
    snapshot_sequence_ = snapshot_sequence_ ? std::max(*snapshot_sequence_, m.sequence_number()) : m.sequence_number();
  const auto side = m.has_depth_side() ? side_of(m.depth_side()) : std::nullopt;
  if (!side) return;
  const auto price = rithmic_price(opt(m.has_depth_price(), m.depth_price()), tick_size_);
  if (!price) return;
  for (int i = 0; i < entry_count(m); ++i) {
    std::array<char, 24> spare;
    const auto key = order_key(m.exchange_order_id(), m.depth_order_priority(), i, spare);
    if (!key) continue;
    const std::int64_t size = entry_size(m, i);
    auto held = orders_.find(*key);
    if (size < 1) {
      if (held != orders_.end()) orders_.erase(held);
    } else if (held != orders_.end()) {
      held->second = BookOrder{*price, size, *side};
    } else {
      orders_.emplace(std::string(*key), BookOrder{*price, size, *side});
    }
  }
}

// The two extra slots are for the clear and the end marker. The adds come in hash-map order, so
// consumers must not read a queue position from it.
DepthEvents DepthBook::snapshot_events(core::Timestamp now) const {
  const core::Timestamp at = time_.value_or(now);
  DepthEvents out;
  out.reserve(orders_.size() + 2);
  out.push_back(clear_event(at));
  for (const auto& [key, order] : orders_)
    out.push_back(DepthEvent{DepthEvent::Kind::add, order.side, order.price, core::Qty(order.size), at, key});
  out.push_back(DepthEvent{DepthEvent::Kind::snapshot_end, {}, {}, {}, at, {}});
  return out;
}

// --- BookState ---

BookState::UpdateResult BookState::on_update(const std::shared_ptr<const rprotocol::DepthByOrder>& update) {
  if (auto* waiting = std::get_if<AwaitingSnapshot>(&state_)) {
    // The update that finds the list full is dropped along with it. The state stays
    // AwaitingSnapshot, so the caller has to decide what follows.
    if (waiting->held.size() >= kMaxHeld) {
      const std::uint64_t dropped = waiting->held.size();
      // Give the memory back, not just the count.
      std::vector<std::shared_ptr<const rprotocol::DepthByOrder>>().swap(waiting->held);
      return DepthSnapshotTooSlow{dropped};
    }
    waiting->held.push_back(update);
    return std::monostate{};
  }
  if (auto* live = std::get_if<Live>(&state_)) {
    const auto last = live->book.last_sequence();
    // After 41, number 42 is applied and 43 answers a gap of {41, 43} with the book untouched.
    // Without a known last number there is nothing to compare.
    if (update->has_sequence_number() && last && update->sequence_number() > *last + 1)
      return DepthGap{*last, update->sequence_number()};
    auto events = live->book.apply(*update);
    if (events.empty()) return std::monostate{};
    return events;
  }
  return std::monostate{};
}

bool BookState::apply_snapshot(const std::vector<const rprotocol::ResponseDepthByOrderSnapshot*>& messages,
                               std::optional<core::ExactDecimal> tick_size) {
  auto* waiting = std::get_if<AwaitingSnapshot>(&state_);
  if (!waiting) return false;
  DepthBook book(std::move(tick_size));
  for (const auto* m : messages) book.merge_snapshot(*m);
  // Must follow the last merge and precede the replay: it makes the snapshot's highest number the
  // starting point for the updates.
  book.finish_snapshot();
  // The held updates bring the book up to now; what they change is in the snapshot
  // events the caller publishes.
  for (const auto& update : waiting->held) (void)book.apply(*update);
  // `waiting` points into state_, so this assignment ends its list; the replay has to be finished
  // by now.
  state_ = Live{std::move(book)};
  snapshot_attempts_ = 0;
  return true;
}

BookState::FailureOutcome BookState::note_snapshot_failure(const std::string& error, core::Timestamp now) {
  // Failures one and two leave the state and the held updates alone and allow another attempt; the
  // third moves the book to Failed.
  ++snapshot_attempts_;
  if (snapshot_attempts_ < kMaxSnapshotAttempts) return {true, {}};
  return {false, fail(fmt::format("no depth snapshot after {} attempts ({})", kMaxSnapshotAttempts, error), now)};
}

DepthEvents BookState::clear_if_live(core::Timestamp now) const {
  if (const auto* live = std::get_if<Live>(&state_)) return {clear_event(live->book.time().value_or(now))};
  return {};
}

DepthEvents BookState::fail(std::string reason, core::Timestamp now) {
  // Taken before the state is replaced, because the clear's time is read from the live book that
  // the next line destroys. turn_off and await_snapshot keep the same order.
  auto out = clear_if_live(now);
  state_ = Failed{std::move(reason)};
  return out;
}

DepthEvents BookState::turn_off(core::Timestamp now) {
  auto out = clear_if_live(now);
  state_ = Off{};
  return out;
}

DepthEvents BookState::await_snapshot(core::Timestamp now) {
  auto out = clear_if_live(now);
  // Starts with an empty waiting list and leaves the attempts count alone, so a caller's retries
  // still add up.
  state_ = AwaitingSnapshot{};
  return out;
}

DepthEvents BookState::rebuild(core::Timestamp now) {
  // A second call finds the book already waiting and does nothing, so the updates held since then
  // survive.
  if (!is_live()) return {};
  snapshot_attempts_ = 0;
  return await_snapshot(now);
}

void BookState::set_tick_size(core::ExactDecimal tick) {
  // Orders already held keep their prices. A book still awaiting its snapshot gets its tick size
  // in apply_snapshot.
  if (auto* live = std::get_if<Live>(&state_)) live->book.set_tick_size(tick);
}

const DepthBook* BookState::live_book() const {
  // The pointer leads into state_ and dangles once the state changes.
  if (const auto* live = std::get_if<Live>(&state_)) return &live->book;
  return nullptr;
}

std::optional<std::string> BookState::failure() const {
  if (const auto* failed = std::get_if<Failed>(&state_)) return failed->reason;
  return std::nullopt;
}

}  // namespace corvane::rithmic
