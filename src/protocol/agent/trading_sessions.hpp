#pragma once
// The records of a trading session run by the analyst: the runner's setting
// (`agent.sessionRunner`), one trading day and where it stands, the status that
// `agent.trading_session` and `agent.start_trading_session` answer, and the wake-ups of
// `agent.wake_at`. The runner fills them; the records hold plain values and are safe
// from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {

namespace json = core::json;

// Every field may be absent when read (off, nothing picked); texts are kept as written.
struct SessionRunnerSetting {
  bool enabled = false;
  std::optional<std::string> account_id;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> instructions_path;
  std::optional<std::string> issues_repo;
  std::optional<std::string> study_id;
  friend bool operator==(const SessionRunnerSetting&, const SessionRunnerSetting&) = default;
};
const json::Record& json_decl(json::Tag<SessionRunnerSetting>);

// trading -> closing -> done; skipped when it could not start.
enum class TradingPhase : std::uint8_t { trading, closing, done, skipped };
const json::Enum& json_decl(json::Tag<TradingPhase>);

struct TradingDay {
  core::DateText date;
  core::Timestamp opens_at;
  core::Timestamp closes_at;
  TradingPhase phase = TradingPhase::trading;
  std::optional<core::SessionId> session_id;
  std::string account_id;
  std::optional<core::Timestamp> started_at;
  std::optional<std::string> note;
  std::optional<std::string> study_id;
  friend bool operator==(const TradingDay&, const TradingDay&) = default;
};
const json::Record& json_decl(json::Tag<TradingDay>);

// Takes no parameters: `{}` (or `[]`) is its only value.
struct TradingSessionInput {
  friend bool operator==(const TradingSessionInput&, const TradingSessionInput&) = default;
};
const json::Record& json_decl(json::Tag<TradingSessionInput>);

struct TradingSessionStatus {
  SessionRunnerSetting setting;
  std::string instructions_path;
  std::optional<std::uint32_t> instructions_chars;
  std::vector<std::string> missing;  // empty: a session may start
  std::optional<TradingDay> day;
  std::optional<core::Timestamp> next_start;
  friend bool operator==(const TradingSessionStatus&, const TradingSessionStatus&) = default;
};
const json::Record& json_decl(json::Tag<TradingSessionStatus>);

// `at` is not compared with the close-out here; the handler does that.
struct WakeAtInput {
  core::Timestamp at;
  std::string note;
  friend bool operator==(const WakeAtInput&, const WakeAtInput&) = default;
};
const json::Record& json_decl(json::Tag<WakeAtInput>);

struct WakeAtOutput {
  core::Timestamp at;
  std::vector<core::Timestamp> wakes;
  friend bool operator==(const WakeAtOutput&, const WakeAtOutput&) = default;
};
const json::Record& json_decl(json::Tag<WakeAtOutput>);

}  // namespace corvane::protocol
