#pragma once
// Pairs an account's fills on the order plant with the PnL plant's position changes of
// one instrument, each of which arrives on its own stream and with its own delay. A fill
// stays pending until a position change of the same direction absorbs it; a position
// change that no pending fill explains is remembered for 30 seconds, so that its fill,
// arriving after it, is not counted twice. The published quantity is the PnL plant's
// plus the pending fills.
// Plain value; the owner serialises access (the account table's write lock).
#include <optional>
#include <vector>

#include "core/decimal.hpp"
#include "core/time.hpp"

namespace corvane::rithmic {

class FillNetting {
 public:
  struct LastFill {
    core::ExactDecimal price;
    core::Timestamp at;  // local time the fill was recorded
  };
  struct Change {
    core::ExactDecimal qty;
    core::Timestamp at;
  };

  // A fill of signed quantity (a sell negative) at `now`.
  void record_fill(const core::ExactDecimal& qty, const core::ExactDecimal& price, core::Timestamp now);
  // A change of the PnL plant's quantity; a snapshot's unexplained rest is dropped.
  void record_position_change(const core::ExactDecimal& change, core::Timestamp now, bool is_snapshot);

  // The sum of the pending fills.
  core::ExactDecimal pending_sum() const;
  const std::optional<LastFill>& last_fill() const { return last_fill_; }
  const std::vector<core::ExactDecimal>& pending_fills() const { return pending_; }
  const std::vector<Change>& unexplained_changes() const { return unexplained_; }

 private:
  std::optional<LastFill> last_fill_;
  std::vector<core::ExactDecimal> pending_;
  std::vector<Change> unexplained_;
};

}  // namespace corvane::rithmic
