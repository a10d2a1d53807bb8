#pragma once
// A journal trade: one round trip on one account and instrument, rebuilt from the fills
// and never stored, with what the trader added merged in; its executions and the values
// it is described by. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/activity.hpp"
#include "journal/trades/execution_kind.hpp"

namespace corvane::journal {

enum class TradeStatus : std::uint8_t { open, closed };
enum class Outcome : std::uint8_t { win, loss, breakeven, open };
enum class TradeResult : std::uint8_t { target, stop, trailed, breakeven, manual, open };
enum class ExitReason : std::uint8_t { manual, stop_loss, trailing_stop, take_profit, time_based, breakeven };
enum class Emotion : std::uint8_t { confident, neutral, anxious, fearful, greedy, frustrated, excited };
enum class FillOrigin : std::uint8_t { broker, import, manual };
// What a trade's MAE and MFE were measured from: the saved prints of its whole span, or the
// 1-minute bars wholly inside it (its first and last part minutes from the saved prints
// where they were saved).
enum class ExcursionBasis : std::uint8_t { bars, prints };

// A copy of a catalog tag, taken when the trade is built.
struct TagRef {
  std::string id;
  std::string name;
  std::string color;
  std::string group;
  friend bool operator==(const TagRef&, const TagRef&) = default;
};

struct RuleCheck {
  std::string rule_id;
  std::string text;
  std::string category;
  bool checked = false;
  friend bool operator==(const RuleCheck&, const RuleCheck&) = default;
};

struct AttachmentInfo {
  std::string id;
  std::string filename;
  std::string media_type;
  std::uint64_t size = 0;
  std::optional<std::string> caption;
  core::Timestamp created_at;
  friend bool operator==(const AttachmentInfo&, const AttachmentInfo&) = default;
};

struct JournalTrade {
  std::string id;
  std::string account_id;
  std::string account_name;
  std::string instrument;
  std::string symbol;
  core::Side side = core::Side::buy;
  TradeStatus status = TradeStatus::open;
  double qty = 0;
  double max_qty = 0;
  double entry_price = 0;
  std::optional<double> exit_price;
  core::Timestamp opened_at;
  std::optional<core::Timestamp> closed_at;
  core::CalendarDate trade_date;
  std::optional<std::int64_t> hold_secs;
  double gross_pnl = 0;
  double fees = 0;
  double net_pnl = 0;
  std::optional<double> points;
  std::optional<double> ticks;
  std::uint32_t price_decimals = 0;
  Outcome outcome = Outcome::open;
  TradeResult result = TradeResult::open;
  std::optional<double> stop_price;
  std::optional<double> target_price;
  std::optional<std::string> plan_from;
  std::optional<double> risk;
  std::optional<double> r_multiple;
  std::optional<double> planned_rr;
  std::optional<double> mae;
  std::optional<double> mfe;
  std::optional<double> mae_price;
  std::optional<double> mfe_price;
  std::optional<ExcursionBasis> excursion_basis;
  std::optional<std::string> setup_id;
  std::optional<std::string> setup_name;
  std::vector<TagRef> tags;
  std::optional<std::uint8_t> rating;
  bool reviewed = false;
  std::optional<Emotion> emotion;
  std::optional<ExitReason> exit_reason;
  bool has_notes = false;
  std::uint32_t attachments = 0;
  FillOrigin origin = FillOrigin::broker;
  std::string source;
  std::optional<double> reported_pnl;
  std::uint32_t executions = 0;
  std::optional<ActivitySummary> activity;
  friend bool operator==(const JournalTrade&, const JournalTrade&) = default;
};

struct ExecutionRow {
  std::string fill_id;
  ExecutionKind kind = ExecutionKind::entry;
  core::Side side = core::Side::buy;
  double qty = 0;
  double price = 0;
  core::Timestamp ts;
  double fee = 0;
  std::optional<double> realized;
  std::optional<std::string> role;
  friend bool operator==(const ExecutionRow&, const ExecutionRow&) = default;
};

const json::Enum& json_decl(json::Tag<TradeStatus>);
const json::Enum& json_decl(json::Tag<Outcome>);
const json::Enum& json_decl(json::Tag<TradeResult>);
const json::Enum& json_decl(json::Tag<ExitReason>);
const json::Enum& json_decl(json::Tag<Emotion>);
const json::Enum& json_decl(json::Tag<ExcursionBasis>);
const json::Enum& json_decl(json::Tag<FillOrigin>);
const json::Record& json_decl(json::Tag<TagRef>);
const json::Record& json_decl(json::Tag<RuleCheck>);
const json::Record& json_decl(json::Tag<AttachmentInfo>);
const json::Record& json_decl(json::Tag<JournalTrade>);
const json::Record& json_decl(json::Tag<ExecutionRow>);

}  // namespace corvane::journal
