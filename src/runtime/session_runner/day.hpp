#pragma once
// The runner's record of one trading day, kept as the JSON value of the setting
// "agent.session_runner.day": its window, where it stands, the analyst session that runs
// it, the analyst's alarms, the messages the runner left in the analyst's queue, what went
// wrong, and the Research study it follows. Plain values, safe to copy between threads.
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.hpp"
#include "core/json/fwd.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "host/card.hpp"
#include "protocol/agent/trading_sessions.hpp"

namespace corvane::runtime::session_runner {

// One open stretch of a trade date (cme_equity_index): start, close-out from, hard close.
using DayWindow = core::CloseOutWindow;

// One of the analyst's wake-ups.
struct Alarm {
  core::Timestamp at;
  std::string note;
  friend bool operator==(const Alarm&, const Alarm&) = default;
};

// The study a day trades and the runner's watch over its signal.
struct Following {
  std::string id;
  std::string name;
  std::optional<std::string> manifest_hash;
  std::string instrument;
  bool dropped = false;
  double position = 0;  // contracts: positive long, negative short; always finite
  core::Timestamp next_at;
  bool failing = false;
  friend bool operator==(const Following&, const Following&) = default;
};

struct Day {
  core::CalendarDate date;  // read only from a date string: another kind "expected a formatted date string"
  protocol::TradingPhase phase = protocol::TradingPhase::trading;
  std::string account_id;
  std::string account_name;
  core::Environment environment = core::Environment::paper;
  core::Timestamp opens_at;
  core::Timestamp closes_at;
  std::optional<std::string> session_id;
  std::optional<core::Timestamp> started_at;
  std::optional<core::Timestamp> closing_at;
  std::optional<core::Timestamp> wrap_from;
  std::vector<std::string> wakes;  // ids of runner messages waiting in the analyst's queue
  std::vector<Alarm> alarms;       // ascending `at`, at most 24
  std::vector<host::SessionIssue> trouble;
  std::optional<std::string> note;
  std::optional<Following> study;
};

// The later of `opens_at` and `closes_at` minus ten minutes.
core::Timestamp close_from(const Day& day);
// The day's window as the calendar would give it.
DayWindow day_window(const Day& day);

const core::json::Record& json_decl(core::json::Tag<Alarm>);
const core::json::Record& json_decl(core::json::Tag<Following>);
const core::json::Record& json_decl(core::json::Tag<Day>);

}  // namespace corvane::runtime::session_runner
