#pragma once
// The order activity as the journal's tools give it: one change with who made it and
// what it was to a trade, a trade's activity with its stop and target paths, since when
// an account's orders are recorded, and the input and output of `journal.get_activity`.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/activity.hpp"
#include "journal/model/order_event.hpp"

namespace corvane::journal {

struct ActivityRow {
  OrderEvent event;
  std::optional<std::string> trade_id;
  std::optional<Leg> leg;
  Actor actor;
  std::optional<MoveDirection> direction;
  std::optional<double> ticks;
  friend bool operator==(const ActivityRow&, const ActivityRow&) = default;
};

struct TradeActivity {
  ActivitySummary summary;
  std::vector<PathStep> stop_path;
  std::vector<PathStep> target_path;
  std::vector<StopMove> moves;
  std::vector<ActivityRow> rows;
  core::Timestamp end;
  std::optional<core::Timestamp> live_since;
  friend bool operator==(const TradeActivity&, const TradeActivity&) = default;
};

// One row of journal_activity_accounts.
struct ActivityAccount {
  std::string account_id;
  std::optional<core::Timestamp> live_since;
  std::optional<core::Timestamp> backfilled_at;
  friend bool operator==(const ActivityAccount&, const ActivityAccount&) = default;
};

// `journal.get_activity` input; the handler applies the default and ceiling of `limit`.
struct GetActivityInput {
  std::optional<std::string> trade_id;
  std::optional<std::string> account_id;
  std::optional<std::string> instrument;
  std::optional<core::CalendarDate> from;
  std::optional<core::CalendarDate> to;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const GetActivityInput&, const GetActivityInput&) = default;
};

struct ActivityOutput {
  std::vector<ActivityRow> rows;
  std::uint32_t total = 0;
  std::vector<ActivityAccount> accounts;
  friend bool operator==(const ActivityOutput&, const ActivityOutput&) = default;
};

const json::Record& json_decl(json::Tag<ActivityRow>);
const json::Record& json_decl(json::Tag<TradeActivity>);
const json::Record& json_decl(json::Tag<ActivityAccount>);
const json::Record& json_decl(json::Tag<GetActivityInput>);
const json::Record& json_decl(json::Tag<ActivityOutput>);

}  // namespace corvane::journal
