#pragma once
// `journal.get_trade`'s answer: the trade with its executions, notes, files, its setup's
// rules, its neighbours, its order activity and the drawings on its chart. Plain value,
// safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "journal/model/activity_records.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

// Why a closed trade's detail has no MAE and MFE.
inline constexpr std::string_view kNoExcursionNote =
    "No saved prints of its time and no 1-minute bar wholly inside it from the connections now open, so MAE and MFE are not measured.";

struct TradeDetail {
  JournalTrade trade;
  std::vector<ExecutionRow> executions;
  std::string notes;
  std::vector<AttachmentInfo> attachments;
  std::vector<RuleCheck> rules;
  std::optional<std::string> prev_id;
  std::optional<std::string> next_id;
  double point_value = 0;
  double tick_size = 0;
  std::optional<std::string> excursion_note;
  std::optional<TradeActivity> activity;
  std::vector<json::Value> drawings;  // the chart's own JSON, kept as given
  friend bool operator==(const TradeDetail&, const TradeDetail&) = default;
};

const json::Record& json_decl(json::Tag<TradeDetail>);

}  // namespace corvane::journal
