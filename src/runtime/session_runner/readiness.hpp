#pragma once
// Whether a trading session may start: the user's setting `agent.sessionRunner` as the
// runner reads it, the readiness check that lists everything that stops a session from
// starting now (each a sentence in the user's words, in a fixed order: model, account,
// limits, firm rules, study, instructions) with what a start needs, and the status that
// `agent.trading_session` answers.
//
// The check never fails as a whole: a tool that fails, an output that does not read or a
// file that cannot be read becomes one of its sentences. It keeps no state; every call
// reads the setting, the providers, the accounts, the study and the instructions file
// afresh, one after another.
//
// Threading: runs on the caller's task; the ports say what they need of their threads.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "core/time.hpp"
#include "protocol/agent/providers.hpp"
#include "protocol/agent/trading_sessions.hpp"
#include "research/tools/records.hpp"
#include "runtime/instructions_file.hpp"
#include "runtime/session_runner/day.hpp"
#include "runtime/session_runner/words.hpp"

namespace corvane::runtime::session_runner {

// "agent.sessionRunner"
inline constexpr std::string_view kSettingKey = "agent.sessionRunner";

// One thing that stops a session from starting: a sentence without a final full stop
// that says what to do. Transient: it can clear without the user changing anything (a
// provider being checked, an account not connected yet, the account list not answering).
struct Blocker {
  std::string text;
  bool transient = false;
  friend bool operator==(const Blocker&, const Blocker&) = default;
};

struct Readiness {
  std::vector<Blocker> missing;  // empty: a session may start
  std::optional<AccountFacts> account;          // found, its environment read
  std::optional<research::StudyDetail> study;   // found, also as a draft
  std::optional<std::string> instructions;      // the file's text when it read
  bool ready() const { return missing.empty(); }
  // Every blocker can clear by itself (false when there are none).
  bool all_transient() const;
  // The blockers' texts joined with ". ": a refused start's message.
  std::string refusal() const;
};

// What the check and the status need of the runtime; the runner implements it, tests
// script it.
class ReadinessPorts {
 public:
  virtual ~ReadinessPorts() = default;
  virtual core::Timestamp now() = 0;
  // A setting's stored value, else its default; none for an unknown key.
  virtual std::optional<core::json::Value> setting_value(std::string_view key) = 0;
  // A tool by name, origin user: its JSON output, or the failure text.
  virtual boost::asio::awaitable<std::expected<core::json::Value, std::string>> call_tool(
      std::string name, core::json::Value input) = 0;
  // The analyst's providers with where each stands, in listing order.
  virtual boost::asio::awaitable<std::vector<protocol::AgentProviderInfo>> providers() = 0;
  // The standing instructions at `path` (the blocking pool's read).
  virtual boost::asio::awaitable<InstructionsRead> read_instructions(std::filesystem::path path) = 0;
  // The home directory "~/" stands for; none when unknown.
  virtual std::optional<std::string> home_directory() = 0;
  // A copy of the runner's current or last day, taken under its state lock.
  virtual std::optional<Day> current_day() const = 0;
};

// The stored value read as the setting; absent or unreadable: the default (off, nothing
// chosen). Never fails.
protocol::SessionRunnerSetting read_setting(const std::optional<core::json::Value>& stored);
protocol::SessionRunnerSetting read_setting(ReadinessPorts& ports);

// The instructions file the setting names: its trimmed path, else the default, "~/"
// spelled out against `home`.
std::filesystem::path instructions_path(const protocol::SessionRunnerSetting& setting,
                                        const std::optional<std::string>& home);

// Everything that stops a session from starting now, with what a start needs.
boost::asio::awaitable<Readiness> check_setting(ReadinessPorts& ports, protocol::SessionRunnerSetting setting);

// Where the sessions stand, whether or not they are on. Never fails.
boost::asio::awaitable<protocol::TradingSessionStatus> status(ReadinessPorts& ports);

// The day as the status shows it; the study only while it is followed.
protocol::TradingDay trading_day(const Day& day);

}  // namespace corvane::runtime::session_runner
