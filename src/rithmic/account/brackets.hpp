#pragma once
// The stop and target that Rithmic holds with an entry until it fills. The program keeps
// the two legs as its own orders (a parent id, no broker order id) and prices them from
// their tick distances; when the entry fills, Rithmic places them under new baskets and
// the orders it reports are recognised as the legs (by their links, or here by their
// price) and moved onto the legs' records, which keep their ids, drafts and stop rules.
// Threading: call with the account table's write lock held; nothing here waits.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rithmic/account/account_state.hpp"

namespace corvane::rithmic {

// reference ± ticks × tick: above for a buy's target and a sell's stop, below otherwise.
core::ExactDecimal leg_price(const HeldBracket& bracket, LegKind kind, std::int32_t ticks,
                             const core::ExactDecimal& reference);

// Prices the listed legs again from the bracket's reference price. Legs that Rithmic
// already holds (they have a broker order id) are Rithmic's to move.
void reprice_legs(RithmicAccount& account, const HeldBracket& bracket, const std::vector<LegKind>& kinds,
                  core::Timestamp now, Events& events);

struct TakeIn {
  LegKind kind = LegKind::stop;
  std::string parent_id;
  std::string leg_id;
};

// Whether exactly one held bracket claims an order that Rithmic reported without links
// as one of its legs, by side, size and price (within half a tick).
std::optional<TakeIn> take_in_by_price(const RithmicAccount& account, const core::Order& order);

// Adopts every order of the account that take_in_by_price gives to a leg.
void take_in_legs_by_price(RithmicAccount& account, core::Timestamp now, Events& events);

// The reported order becomes the held leg: it takes the leg's id, creation time, draft
// and stop rules; its own record is shown one last time as cancelled.
void adopt_as_leg(RithmicAccount& account, core::Order reported, LegKind kind, const std::string& parent_id,
                  const std::string& leg_id, core::Timestamp now, Events& events);

// The request of an exit leg of `entry`: a reduce-only stop or limit at `price`.
std::optional<std::pair<LegKind, core::OrderRequest>> leg_request(const core::Order& entry, LegKind kind,
                                                                  std::optional<core::Price> price, core::Qty qty,
                                                                  core::Side side);

// The user tag of one leg of an OCO pair: "{base}-oco-sl" or "{base}-oco-tp", then "-ro".
std::string oco_leg_tag(std::string_view base_tag, LegKind kind);

// The live order of one leg of an OCO pair, by its tag.
std::optional<core::Order> live_oco_leg(const RithmicAccount& account, std::string_view base_tag, LegKind kind);

}  // namespace corvane::rithmic
