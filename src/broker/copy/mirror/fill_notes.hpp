#pragma once
// The words and the decision of a follower fill note (the mirror keeps the pending notes
// and publishes the finished ones). Pure functions over the orders as looked up now.
//
// Threading: safe from any thread; the mirror calls `check_fill_note` under its notes lock.
#include <optional>
#include <string>
#include <string_view>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/model.hpp"

namespace corvane::broker::copy {

// "2 ticks above", "1 tick below", "0 ticks above" (halves to even); just "above" or
// "below" without a usable tick size.
std::string fill_offset_words(const std::optional<core::ContractSpec>& contract, const core::ExactDecimal& follower,
                              const core::ExactDecimal& leader);

// One follower's line ("Paper 2 filled at 20,600.25, 1 tick above", "… filled 1 of 3",
// "… did not fill: {reason}", "… not filled yet"); none for an order not found or filled
// at the leader's price.
std::optional<std::string> fill_note_line(const PendingFillNote& note, std::string_view name,
                                          const std::optional<core::Order>& order,
                                          const core::ExactDecimal& leader_price);

struct FillNoteCheck {
  bool keep = true;
  std::optional<CopyNote> note;
};
// Whether the note stays pending, and the finished note when it is written now. With an
// order id that is neither the leader's nor a follower's, nothing is looked up.
FillNoteCheck check_fill_note(PendingFillNote& note, const std::optional<core::OrderId>& order,
                              const BrokerConnection& orders, async::MonoTime now, core::Timestamp utc_now);

}  // namespace corvane::broker::copy
