#pragma once
// The market-by-order book of one instrument: one entry per resting order, built from a
// depth-by-order snapshot and kept current by the DepthByOrder updates of the ticker
// plant. While the snapshot is awaited the updates wait in a bounded list; the book
// publishes what changed as depth events (Clear, SnapshotEnd, Add, Change, Delete) and
// keeps no sums per price level: consumers build levels from the events.
//
// Sequence numbers tell which updates the snapshot already holds, and a live book whose
// next update skips a number has lost one: it answers the gap, and the registry clears
// the book for its subscribers and asks for a new snapshot.
//
// Threading: not synchronised; the feed registry touches a book only under its records
// lock, so a subscriber never sees a half-merged book.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/time.hpp"
#include "rithmic/peer_values.hpp"

namespace corvane::rprotocol {
class DepthByOrder;
class ResponseDepthByOrderSnapshot;
}  // namespace corvane::rprotocol

namespace corvane::rithmic {

enum class BookSide : std::uint8_t { bid, ask };

struct DepthEvent {
  enum class Kind : std::uint8_t {
    clear,         // everything held for the instrument is void; a new snapshot follows
    snapshot_end,  // the Adds since the last Clear make up the whole book
    add,           // an order entered the book
    change,        // an order's price or size changed (or it was first seen through a change)
    remove,        // an order left the book
  };
  Kind kind = Kind::clear;
  BookSide side = BookSide::bid;
  core::Price price;  // add and change
  core::Qty size;     // add and change
  core::Timestamp time;
  std::string order_key;  // add, change and remove
  friend bool operator==(const DepthEvent&, const DepthEvent&) = default;
};
using DepthEvents = std::vector<DepthEvent>;
// The unit of a depth stream: every subscriber receives the same immutable slice.
using DepthSlice = std::shared_ptr<const DepthEvents>;

// The snapshot did not come before the waiting list filled up.
struct DepthSnapshotTooSlow {
  std::uint64_t waiting = 0;
  // "the depth snapshot took too long (200000 updates waiting)"
  std::string text() const;
  friend bool operator==(const DepthSnapshotTooSlow&, const DepthSnapshotTooSlow&) = default;
};

// The exchange's time of a market-data message: source_ssboe with source_usecs and
// source_nsecs when the source time is there, else ssboe with usecs; none without either.
std::optional<core::Timestamp> market_event_time(std::optional<std::int32_t> ssboe, std::optional<std::int32_t> usecs,
                                                 std::optional<std::int32_t> source_ssboe,
                                                 std::optional<std::int32_t> source_usecs,
                                                 std::optional<std::int32_t> source_nsecs);

// A live book's update skipped sequence numbers: the one after `last` never came.
struct DepthGap {
  std::uint64_t last = 0;
  std::uint64_t next = 0;
  // "the depth update after 41 never came (next 43)"
  std::string text() const;
  friend bool operator==(const DepthGap&, const DepthGap&) = default;
};

// The first value of a depth message that cannot be true (peer_values.hpp): a price that
// is not finite, a negative size, a size past the contracts' limit. None when it may be
// applied.
std::optional<PeerFault> check_depth_update(const rprotocol::DepthByOrder& update);
std::optional<PeerFault> check_depth_snapshot(const rprotocol::ResponseDepthByOrderSnapshot& message);

struct BookOrder {
  core::Price price;
  std::int64_t size = 0;  // at least 1 while held
  BookSide side = BookSide::bid;
};

class DepthBook {
 public:
  explicit DepthBook(std::optional<core::ExactDecimal> tick_size) : tick_size_(std::move(tick_size)) {}

  // Applies one update and answers its events in entry order (none for an update the
  // snapshot already holds).
  DepthEvents apply(const rprotocol::DepthByOrder& update);
  // Merges one snapshot message.
  void merge_snapshot(const rprotocol::ResponseDepthByOrderSnapshot& message);
  void finish_snapshot() { last_sequence_ = snapshot_sequence_; }
  // Clear, an Add per held order, SnapshotEnd; at the book's time, or `now` without one.
  DepthEvents snapshot_events(core::Timestamp now) const;

  void set_tick_size(core::ExactDecimal tick) { tick_size_ = tick; }
  const std::optional<core::Timestamp>& time() const { return time_; }
  std::optional<std::uint64_t> snapshot_sequence() const { return snapshot_sequence_; }
  std::optional<std::uint64_t> last_sequence() const { return last_sequence_; }
  // Looked up by the wire's id text without making a string of it.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Orders = std::unordered_map<std::string, BookOrder, KeyHash, std::equal_to<>>;
  const Orders& orders() const { return orders_; }

 private:
  // `it` is the held entry of `key`, or the end.
  void upsert(DepthEvents& out, Orders::iterator it, std::string_view key, BookSide side, const core::Price& price,
              std::int64_t size, bool as_change, core::Timestamp at);

  std::optional<std::uint64_t> snapshot_sequence_;
  std::optional<std::uint64_t> last_sequence_;
  std::optional<core::Timestamp> time_;
  Orders orders_;
  std::optional<core::ExactDecimal> tick_size_;
};

// Off -> AwaitingSnapshot -> Live, or Failed with its reason. A failed book is not
// retried until the streams are reset.
class BookState {
 public:
  struct Off {};
  struct AwaitingSnapshot {
    std::vector<std::shared_ptr<const rprotocol::DepthByOrder>> held;
  };
  struct Live {
    DepthBook book;
  };
  struct Failed {
    std::string reason;
  };
  using State = std::variant<Off, AwaitingSnapshot, Live, Failed>;

  // At most this many updates wait for the snapshot.
  static constexpr std::size_t kMaxHeld = 200'000;
  // The third failed snapshot gives the book up.
  static constexpr std::uint32_t kMaxSnapshotAttempts = 3;

  // Nothing (ignored or no change), the events to publish, the failure of a snapshot
  // that took too long (the waiting list was emptied), or a gap in a live book's
  // sequence numbers (the update was not applied; the caller rebuilds the book).
  using UpdateResult = std::variant<std::monostate, DepthEvents, DepthSnapshotTooSlow, DepthGap>;
  UpdateResult on_update(const std::shared_ptr<const rprotocol::DepthByOrder>& update);

  // Merges the snapshot when one is awaited and answers whether it did; the attempts
  // count starts again.
  bool apply_snapshot(const std::vector<const rprotocol::ResponseDepthByOrderSnapshot*>& messages,
                      std::optional<core::ExactDecimal> tick_size);

  // Counts a failed snapshot; the third gives the book up. Answers whether another
  // attempt is allowed, and the events to publish.
  struct FailureOutcome {
    bool again = false;
    DepthEvents publish;
  };
  FailureOutcome note_snapshot_failure(const std::string& error, core::Timestamp now);

  // Each answers the Clear a live book publishes first (empty otherwise).
  DepthEvents fail(std::string reason, core::Timestamp now);
  DepthEvents turn_off(core::Timestamp now);
  DepthEvents await_snapshot(core::Timestamp now);
  // A live book is cleared and awaits a new snapshot; answers its Clear.
  DepthEvents rebuild(core::Timestamp now);

  void set_tick_size(core::ExactDecimal tick);
  void reset_attempts() { snapshot_attempts_ = 0; }

  const State& state() const { return state_; }
  bool is_off() const { return std::holds_alternative<Off>(state_); }
  bool is_awaiting() const { return std::holds_alternative<AwaitingSnapshot>(state_); }
  bool is_live() const { return std::holds_alternative<Live>(state_); }
  bool is_failed() const { return std::holds_alternative<Failed>(state_); }
  const DepthBook* live_book() const;
  std::optional<std::string> failure() const;
  std::uint32_t snapshot_attempts() const { return snapshot_attempts_; }

 private:
  DepthEvents clear_if_live(core::Timestamp now) const;

  State state_{Off{}};
  std::uint32_t snapshot_attempts_ = 0;
};

}  // namespace corvane::rithmic
