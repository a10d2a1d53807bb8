#pragma once
// The trading session runner's texts: what it tells the analyst (the first message,
// wakes, signal changes, the close-out), the section it writes into the journal's day,
// what it reads back from the analyst's log (the log and its friction list), the issues
// a transcript shows, and the body of an issue filed on GitHub.
//
// Every function is pure: same inputs, same text. Clock times are New York's, whatever
// the machine's zone. The wording is read by the analyst as instructions and by the user
// in the journal: change it with care, and the friction heading never.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/event.hpp"
#include "core/accounts.hpp"
#include "core/limits.hpp"
#include "core/time.hpp"
#include "host/card.hpp"
#include "research/study/signal.hpp"
#include "research/study/study.hpp"
#include "research/tools/records.hpp"

namespace corvane::runtime::session_runner {

// The account a session trades, as the readiness checks found it.
struct AccountFacts {
  std::string account_id;
  std::string account_name;
  core::Environment environment = core::Environment::paper;
  std::optional<core::LimitsStatus> limits;
};

// The user's standing instructions: the file they came from and its text.
struct StandingInstructions {
  std::string path;
  std::string text;
};

// The study a session follows, where its signal stands and the run to cite.
struct FollowedStudy {
  research::Study study;
  research::StudySignal signal;
  std::optional<research::RunDigest> run;
};

// The heading the close-out asks the analyst to end its log with.
inline constexpr std::string_view kFrictionHeading = "## Friction";
// "New York": the exchange zone's label.
inline constexpr std::string_view kZoneLabel = "New York";

// The lines of `text` at line feeds, a carriage return before each dropped.
std::vector<std::string_view> text_lines(std::string_view text);

// "09:30" New York time.
std::string clock_time(core::Timestamp at);
// "Mon 5 Jan 09:30" New York time.
std::string day_time(core::Timestamp at);
// "Mon 5 Jan 2026".
std::string date_words(core::CalendarDate day);
// "$500.00": two decimals cut, not rounded; "$-12.50" below zero.
std::string limit_money(const core::ExactDecimal& amount);
// "$12.50", "-$12.50", "$0.00": two decimals rounded half to even.
std::string report_money(double amount);
// "PAPER", "SIM", "EVAL", "FUNDED", "LIVE".
std::string_view environment_caps(core::Environment environment);

// "long 2", "short 1.5", else "flat".
std::string stance_words(double position);
// The account's limits as lines ("- none set" without any).
std::vector<std::string> limit_lines(const std::optional<core::LimitsStatus>& limits);
// Where the study's signal stands, for the first message's "Now:".
std::string signal_words(const research::StudySignal& signal);

struct FirstMessageInput {
  core::CalendarDate trade_date;
  core::Timestamp start;
  core::Timestamp close_out;
  core::Timestamp break_at;
  AccountFacts account;
  std::optional<StandingInstructions> instructions;
  std::optional<FollowedStudy> study;
};
std::string first_message(const FirstMessageInput& input);

// The study's position changed at a bar close.
std::string signal_change_text(const research::StudySignal& signal, double previous_position);
// A wake the analyst set is due.
std::string wake_text(core::Timestamp at, std::string_view note);
// The close-out request; `at` is the earlier of now and the break.
std::string close_out_text(core::Timestamp at, core::Timestamp break_at, const AccountFacts& account);

// "### Analyst session · {account}" and " · from {day_time}" with a start.
std::string report_heading(std::string_view account_name, std::optional<core::Timestamp> start);
// One session's Markdown section of the journal's day.
std::string report_section(std::string_view heading, const host::TradingSessionReport& report);
// The day's notes with the section under `heading` put in (replacing one already there).
std::string merge_section(std::string_view notes, std::string_view heading, std::string_view section);

// The analyst's final answer up to its friction heading, trimmed.
std::string log_without_friction(std::string_view answer);
// The items of the friction section, one issue each (finder "analyst").
std::vector<host::SessionIssue> friction_issues(std::string_view answer);
// The failed calls and errors of a transcript, one issue per title (finder "corvane").
std::vector<host::SessionIssue> tool_call_issues(const std::vector<corvane::agent::AgentEvent>& events);
// The first line, trimmed, cut to 90 characters and "…".
std::string first_line_cut(std::string_view text);

// The body of the GitHub issue filed for `issue`; the account's id and name are not in it.
std::string issue_body(const host::SessionIssue& issue, const host::TradingSessionReport& report,
                       std::string_view session_label);
// None when `text` names a repository as owner/name, else the refusal.
std::optional<std::string> check_repository(std::string_view text);
// "MNQZ6" → "MNQ", "NQZ25" → "NQ", "6EH6" → "6E"; anything else as it is.
std::string contract_root(std::string_view symbol);
// A session issue: the title trimmed and its trailing full stops removed, the detail trimmed.
host::SessionIssue new_session_issue(std::string_view title, std::string_view detail, std::string_view finder);

}  // namespace corvane::runtime::session_runner
