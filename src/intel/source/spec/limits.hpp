#pragma once
// Quotas, timeout and retry waits of a level source. Plain values with their JSON forms
// and schemas, safe from any thread.
//
// Every member is absent unless given: the reader fills in no timeout, backoff or reset
// time, the poller applies its own values for absent ones. The record refuses unknown
// keys; {} and [] read.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/time.hpp"

namespace corvane::intel {

struct LimitsSpec {
  std::optional<std::uint32_t> daily_quota;    // per pool; none: no cap of its own
  std::map<std::string, std::uint32_t> pools;  // caps that differ from daily_quota
  std::optional<std::string> reset_at;         // "HH:MM"; none: 00:00
  std::optional<std::string> time_zone;        // IANA; none or unknown: America/New_York
  std::optional<std::uint32_t> timeout_ms;     // none: 8000
  std::optional<std::uint32_t> backoff_seconds;      // none: 2
  std::optional<std::uint32_t> backoff_max_seconds;  // none: 900
  std::optional<std::string> error_message;    // selector; none: "error"

  // The calendar date whose count a call at `t` goes to: the local date in the zone of
  // the instant moved back by `reset_at` (no move when absent or not a time of day).
  core::CalendarDate quota_day(core::Timestamp t) const;

  friend bool operator==(const LimitsSpec&, const LimitsSpec&) = default;
};

const core::json::Record& json_decl(core::json::Tag<LimitsSpec>);

}  // namespace corvane::intel
