#pragma once
// What a level source remembers of its calls while it runs: per request address the last
// good answer and the last failure with its retry time, per quota pool the day's count and
// the vendor's rate-limit block, and the refused key that stops the source. Kept in
// memory only: a restart starts every source afresh, which at worst asks a vendor once
// more and recounts the day's calls from zero (the vendor's own quota still holds).
//
// Plain values; the provider guards its one SourceState with its short lock.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/json/value.hpp"
#include "core/time.hpp"

namespace corvane::intel {

// What a failed call starts: key_refused (401) stops the source; refused (400, 403) waits
// 6 h doubling to 24 h; rate_limited (429) blocks its pool instead; failed (everything
// else) waits `backoffSeconds` doubling to `backoffMaxSeconds`.
enum class FailureKind : std::uint8_t { key_refused, refused, rate_limited, failed };

struct RequestFailure {
  FailureKind kind = FailureKind::failed;
  std::string message;
  core::Timestamp retry_at;
  std::uint32_t strikes = 0;  // failures in a row
};

struct RequestState {
  std::shared_ptr<const core::json::Value> answer;  // the last good answer, shared with its readers
  std::optional<core::Timestamp> answered_at;
  bool in_window_at_answer = false;
  bool asked_off_hours = false;  // asked outside the window since the last answer inside it
  std::optional<RequestFailure> failure;
  std::optional<std::string> raw;        // blob id of the last answer's body
  std::optional<std::uint16_t> status;   // of the last call; none when no answer came
};

struct PoolState {
  std::optional<core::Timestamp> blocked_until;
  core::CalendarDate day;  // the quota day of `calls`
  std::uint32_t calls = 0;
  std::uint32_t strikes = 0;  // rate limits in a row
};

struct SourceState {
  std::optional<double> latency_ms;       // of the last call
  std::optional<std::string> key_error;   // set by a 401, never cleared
  std::map<std::string, RequestState> requests;  // by address
  std::optional<core::Timestamp> last_levels_at;  // the latest asOf given
  std::map<std::string, PoolState> pools;         // by name, byte order
  bool asked = false;                             // a call was counted
};

}  // namespace corvane::intel
