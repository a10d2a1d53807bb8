/*
 * Holds what the calendar, compliance and recent-days calls take in and give back, as structs
 * without behaviour beyond comparison. Optional members mark values that may be absent, and plain
 * numbers start at zero. Each struct has a matching `json_decl` overload at the end, which has to
 * follow any member added, renamed or removed.
 */
#pragma once
// The records of the P&L calendar, the setup-rule compliance report and the recent
// journal days: their inputs and outputs. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/bucket.hpp"
#include "journal/model/filter.hpp"

namespace corvane::journal {

struct CalendarDay {
  core::CalendarDate date;
  Bucket stats;
  bool journaled = false;
  std::uint32_t unreviewed = 0;
  // Compares member by member, the bucket's doubles exactly, so a difference of one cent makes two
  // days unequal.
  friend bool operator==(const CalendarDay&, const CalendarDay&) = default;
};

struct GetCalendarInput {
  std::optional<core::CalendarDate> from;
  std::optional<core::CalendarDate> to;
  // The filter's own dates give way to the range above.
  std::optional<TradeFilter> filter;
  friend bool operator==(const GetCalendarInput&, const GetCalendarInput&) = default;
};

struct CalendarOutput {
  core::CalendarDate from;
  core::CalendarDate to;
  std::vector<CalendarDay> days;
  Bucket total;
  // Counts trading days, not calendar days: entries on Friday and Monday make 2 when the weekend
  // had no trading.
  std::uint32_t journal_streak = 0;
  friend bool operator==(const CalendarOutput&, const CalendarOutput&) = default;
};

struct GetComplianceInput {
  std::optional<TradeFilter> filter;
  friend bool operator==(const GetComplianceInput&, const GetComplianceInput&) = default;
};

struct ComplianceByCategory {
  // Empty when no entry rule applied, which is not the same as 0; the other three follow suit.
  std::optional<double> entry;
  std::optional<double> exit;
  std::optional<double> risk;
  std::optional<double> management;
  friend bool operator==(const ComplianceByCategory&, const ComplianceByCategory&) = default;
};

struct MissedRule {
  std::string rule_id;
  std::string rule_name;
  std::string category;
  std::string setup_id;
  std::string setup_name;
  // Trades, not ticks: the same rule adds at most one per trade.
  std::uint32_t count = 0;
  friend bool operator==(const MissedRule&, const MissedRule&) = default;
};

struct ComplianceOutput {
  std::optional<double> overall;
  std::uint32_t trades_with_setups = 0;
  ComplianceByCategory by_category;
  std::vector<MissedRule> missed;
  friend bool operator==(const ComplianceOutput&, const ComplianceOutput&) = default;
};

// `limit` is brought into 1..100 by the tool, not refused here.
struct RecentDaysInput {
  // Starts at 0, below the allowed range, so a struct filled in by code also relies on the tool's
  // adjustment.
  std::uint32_t limit = 0;
  std::optional<std::vector<std::string>> accounts;
  friend bool operator==(const RecentDaysInput&, const RecentDaysInput&) = default;
};

struct RecentDay {
  core::CalendarDate date;
  std::string content;
  // Empty without closed trades; a day whose trades cancel out holds 0.
  std::optional<double> net_pnl;
  std::uint32_t trades = 0;
  friend bool operator==(const RecentDay&, const RecentDay&) = default;
};

struct RecentDaysOutput {
  std::vector<RecentDay> days;
  friend bool operator==(const RecentDaysOutput&, const RecentDaysOutput&) = default;
};

// The tag argument is what selects the overload.
const json::Record& json_decl(json::Tag<CalendarDay>);
const json::Record& json_decl(json::Tag<GetCalendarInput>);
const json::Record& json_decl(json::Tag<CalendarOutput>);
const json::Record& json_decl(json::Tag<GetComplianceInput>);
const json::Record& json_decl(json::Tag<ComplianceByCategory>);
const json::Record& json_decl(json::Tag<MissedRule>);
const json::Record& json_decl(json::Tag<ComplianceOutput>);
const json::Record& json_decl(json::Tag<RecentDaysInput>);
const json::Record& json_decl(json::Tag<RecentDay>);
const json::Record& json_decl(json::Tag<RecentDaysOutput>);

}  // namespace corvane::journal
