#pragma once
// The protection plan of one open position: which stop and target legs to cancel, resize
// or move, and when to attach the bracket an add asked for, so every contract stays
// covered. Two bracket modes: `per_entry` (each entry keeps its own stop and target; a
// partial exit shrinks the newest first) and `grow` (one anchor bracket for the whole
// position, grown on adds, shrunk on partial exits; an add's own legs go). In both modes
// every protective order goes when the position is flat, and orders on the entry side
// are cancelled. Also the merge of several brackets into one.
//
// Pure computations over a snapshot of one (account, instrument): they send nothing,
// keep no state and are safe from any thread. The caller keeps the BracketMemory of each
// position between plans and carries the steps out in order.
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/orders.hpp"

namespace corvane::broker::protect {

enum class BracketMode : std::uint8_t { per_entry, grow };
enum class PositionSide : std::uint8_t { none, long_side, short_side };

// The bracket an entry asked for while it was sent without its own legs.
struct AskedBracket {
  core::OrderId entry_order_id;
  core::Bracket bracket;
  friend bool operator==(const AskedBracket&, const AskedBracket&) = default;
};

struct BracketMemory {
  std::optional<std::string> anchor;  // the bracket carrying the position's stop and target (grow)
  std::set<std::string> adopted;      // brackets that existed when the anchor was chosen
  PositionSide side = PositionSide::none;
  friend bool operator==(const BracketMemory&, const BracketMemory&) = default;
};

struct PlanScope {
  enum class Kind : std::uint8_t { whole, legs_only, withhold };
  Kind kind = Kind::whole;
  core::ExactDecimal withheld;  // for withhold: grow only up to |qty| less this
  static PlanScope whole() { return {}; }
  static PlanScope legs_only() { return {Kind::legs_only, {}}; }
  static PlanScope withhold(core::ExactDecimal qty) { return {Kind::withhold, qty}; }
};

struct PlanRequest {
  std::vector<core::Order> orders;        // of the position's account and instrument
  std::vector<core::OrderId> in_flight;   // orders with a change under way
  std::vector<AskedBracket> asked;
  core::ExactDecimal qty;                 // signed position size
  PlanScope scope;
  BracketMode mode = BracketMode::per_entry;
};

// One protective order as the plan sees it; `order` points into the request's orders.
struct ProtectiveLeg {
  core::ExactDecimal remaining;
  const core::Order* order = nullptr;
  core::OrderRole kind = core::OrderRole::stop_loss;
  bool in_flight = false;
};

struct EntryBracket {
  std::string key;  // the entry's id, or a parentless leg's own id
  std::optional<ProtectiveLeg> stop;
  std::optional<ProtectiveLeg> target;
  core::Timestamp time;
  core::ExactDecimal size() const;
};

struct BracketSet {
  std::vector<EntryBracket> brackets;
  std::vector<ProtectiveLeg> strays;
  bool unsettled = false;
};

enum class StepReason : std::uint8_t { flat, wrong_side, grow, shrink, even, add_legs, merge };

struct CancelStep {
  core::OrderId order_id;
  core::OrderRole kind = core::OrderRole::stop_loss;
  StepReason reason = StepReason::flat;
  friend bool operator==(const CancelStep&, const CancelStep&) = default;
};
struct ResizeStep {
  core::OrderId order_id;
  core::ExactDecimal from;
  core::ExactDecimal to;
  core::ExactDecimal order_qty;  // filled + to: what the order's total quantity becomes
  core::OrderRole kind = core::OrderRole::stop_loss;
  StepReason reason = StepReason::even;
  friend bool operator==(const ResizeStep&, const ResizeStep&) = default;
};
struct RepriceStep {
  core::OrderId order_id;
  core::ExactDecimal from;
  core::ExactDecimal to;
  core::OrderRole kind = core::OrderRole::stop_loss;
  friend bool operator==(const RepriceStep&, const RepriceStep&) = default;
};
struct AttachStep {
  core::OrderId entry_order_id;
  core::ExactDecimal qty;
  core::Bracket bracket;
  friend bool operator==(const AttachStep&, const AttachStep&) = default;
};
using PlanStep = std::variant<CancelStep, ResizeStep, RepriceStep, AttachStep>;

struct ProtectionPlan {
  std::vector<PlanStep> steps;
  std::vector<core::OrderId> forget_asked;  // sorted, once each
  BracketMemory memory;
  bool unsettled = false;

  static ProtectionPlan build(const PlanRequest& request, const BracketMemory& memory);
  // Several brackets of one position into the best one, at the tightest stop and the
  // nearest target, sized to the position.
  static ProtectionPlan merge(const PlanRequest& request);
};

BracketSet collect_brackets(const PlanRequest& request);
bool has_protection(const std::vector<core::Order>& orders, const core::ExactDecimal& qty);
struct ProtectivePrices {
  std::optional<core::Price> stop;
  std::optional<core::Price> target;
};
ProtectivePrices protective_prices(const std::vector<core::Order>& orders, const core::ExactDecimal& qty);

// The pieces, shared with the merge.
void resize_leg(ProtectiveLeg& leg, const core::ExactDecimal& to, StepReason reason, std::vector<PlanStep>& steps);
void even_legs(std::vector<EntryBracket>& brackets, std::vector<PlanStep>& steps);
void trim_to_position(std::vector<EntryBracket*> brackets, const core::ExactDecimal& size, std::vector<PlanStep>& steps);
std::size_t pick_keeper(const std::vector<EntryBracket>& brackets, bool short_position, bool prefer_complete);
// Cancels first, then shrinking resizes, growing stops, reprices, other growing
// resizes, attaches; stops before the others at equal rank.
void sort_steps(std::vector<PlanStep>& steps);

}  // namespace corvane::broker::protect
