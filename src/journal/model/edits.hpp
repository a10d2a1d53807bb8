#pragma once
// Reading one trade and changing what the trader adds to it: the trade input, the edit
// with its three-state fields, rule ticks, the chart drawings kept with a trade, and the
// files attached to a trade or a day. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/change.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "journal/model/filter.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

struct GetTradeInput {
  std::string id;
  std::optional<TradeFilter> filter;
  friend bool operator==(const GetTradeInput&, const GetTradeInput&) = default;
};

// One of a setup's rules, followed on the trade or not. Rule ids are not checked against
// the trade's setup.
struct RuleTick {
  std::string rule_id;
  bool followed = false;
  friend bool operator==(const RuleTick&, const RuleTick&) = default;
};

// What the trader adds to a trade: the seven annotation fields tell absent (keep) from
// null (clear); `reviewed`, `tag_ids` and `rules` read null as absent. The rating's
// range 1..5 is checked when the edit is applied.
struct UpdateTradeInput {
  std::string id;
  json::Change<std::string> notes;
  json::Change<std::string> setup_id;
  json::Change<std::uint8_t> rating;
  std::optional<bool> reviewed;
  json::Change<Emotion> emotion;
  json::Change<ExitReason> exit_reason;
  json::Change<double> stop_price;
  json::Change<double> target_price;
  std::optional<std::vector<std::string>> tag_ids;
  std::optional<std::vector<RuleTick>> rules;
  friend bool operator==(const UpdateTradeInput&, const UpdateTradeInput&) = default;
};

struct SaveTradeDrawingsInput {
  std::string trade_id;
  std::vector<json::Value> drawings;  // the chart's own JSON, never interpreted
  friend bool operator==(const SaveTradeDrawingsInput&, const SaveTradeDrawingsInput&) = default;
};

// The largest file an attachment holds.
inline constexpr std::size_t kMaxAttachmentBytes = 10'485'760;

struct AddAttachmentInput {
  std::optional<std::string> trade_id;
  std::optional<std::string> date;  // "YYYY-MM-DD", checked when the file is added
  std::string filename;
  std::string media_type;
  std::string data_base64;
  std::optional<std::string> caption;
  friend bool operator==(const AddAttachmentInput&, const AddAttachmentInput&) = default;
};

struct AttachmentData {
  AttachmentInfo info;
  std::string data_base64;
  friend bool operator==(const AttachmentData&, const AttachmentData&) = default;
};

const json::Record& json_decl(json::Tag<GetTradeInput>);
const json::Record& json_decl(json::Tag<RuleTick>);
const json::Record& json_decl(json::Tag<UpdateTradeInput>);
const json::Record& json_decl(json::Tag<SaveTradeDrawingsInput>);
const json::Record& json_decl(json::Tag<AddAttachmentInput>);
const json::Record& json_decl(json::Tag<AttachmentData>);

}  // namespace corvane::journal
