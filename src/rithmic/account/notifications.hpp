#pragma once
// Rithmic's order reports of one account: how a RithmicOrderNotification finds the order
// it belongs to (by its basket, a basket alias, or as a held leg by its links or price),
// how it changes it, when the change is published, how fills enter the book once, and
// what becomes of an entry's held stop and target when the entry moves, fills or ends
// unfilled.
// Order ids are "{connection id}-{basket id}", except for a basket aliased to a held
// leg, which keeps the leg's own id.
// Threading: call with the account table's write lock held; nothing here waits.
#include <string>
#include <string_view>

#include "rithmic/account/account_state.hpp"

namespace corvane::rithmic {

inline constexpr const char* kEntryEndedUnfilled = "Its entry ended unfilled.";

// The alias of the basket, else "{connection id}-{basket id}".
std::string order_id_for_basket(const RithmicAccount& account, std::string_view connection_id,
                                std::string_view basket_id);

// Applies one order report; the events it causes are appended in order. A report for an
// unknown basket that arrives while a send is in flight is held back until the send is
// settled (its reply may name that very basket).
void apply_order_notification(RithmicAccount& account, std::string_view connection_id,
                              const rprotocol::RithmicOrderNotification& n, core::Timestamp now, Events& events);

// Applies every held-back report once, in the order they were held (a report that is
// still unknown while another send is in flight is held again).
void replay_held_reports(RithmicAccount& account, std::string_view connection_id, core::Timestamp now, Events& events);

// The fill of an exchange report, its order id through the basket's alias.
std::optional<core::Fill> fill_for_account(const RithmicAccount& account, std::string_view connection_id,
                                           const rprotocol::ExchangeOrderNotification& n);

// Keeps a fill once, in time order; false when its id was recorded before.
bool record_fill(RithmicAccount& account, core::Fill fill);

}  // namespace corvane::rithmic
