/*
 * Ends a trading day in a fixed order: flatten the account, clear the analyst's waiting messages
 * and alerts, read the trades, build one report, hand it out, and store the day as done. Outside
 * effects go through CloseOutPorts, mostly as tools called by name with JSON input. Failures to
 * flatten, pause an alert or file trades collect in `day.trouble`, which is copied into the
 * report's issues, so they must be noted before the report is built. Trouble with the card or the
 * journal comes after that point and is only logged.
 */
#include "runtime/session_runner/close_out.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/session_runner/issues.hpp"
#include "runtime/session_runner/words.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;
namespace json = core::json;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::session_runner";
// Twenty reads have nineteen gaps of 250 ms between them, so the close-out waits at most 4.75 s
// for open trades, besides the time the calls take.
constexpr int kTradeReads = 20;
constexpr auto kTradeReadGap = std::chrono::milliseconds(250);
constexpr std::uint64_t kTradeLimit = 500;

constexpr std::string_view kFlattenFailed = "Flattening the account at the close failed";
constexpr std::string_view kPauseFailed = "An alert of the session could not be paused at the close";
constexpr std::string_view kFilingFailed = "The session's trades could not be filed under the study's setup";
constexpr std::string_view kNoLog = "The analyst wrote no log.";

host::SessionIssue corvane_issue(std::string_view title, std::string_view detail) {
  return new_session_issue(title, detail, "corvane");
}

// The string under `key` of an object, or none.
const std::string* string_at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  return found != nullptr && found->is_string() ? &found->as_string() : nullptr;
}

// A missing key and a value of another type both give nullptr. The pointer, like the one from
// string_at, points into `v` and must not be used after `v` is gone.
const json::Value::Array* array_at(const json::Value& v, std::string_view key) {
  const json::Value* found = v.find(key);
  return found != nullptr && found->is_array() ? &found->as_array() : nullptr;
}

// The trade's status is not carried over, so the check for open trades has to run on the journal's
// own trades, before this conversion.
host::SessionTrade session_trade(const journal::JournalTrade& t) {
  return host::SessionTrade{.id = t.id,
                            .symbol = t.symbol,
                            .side = t.side,
                            .qty = t.qty,
                            .entry_price = t.entry_price,
                            .exit_price = t.exit_price,
                            .price_decimals = t.price_decimals,
                            .net_pnl = t.net_pnl,
                            .r_multiple = t.r_multiple,
                            .opened_at = t.opened_at,
                            .closed_at = t.closed_at};
}

// Asks for the whole trade date of one account, with the same day as both ends of the range.
// Trades from before the session started can be among them; trades_since takes those out
// afterwards.
json::Value list_trades_input(const Day& day) {
  const std::string date = day.date.to_string();
  json::Value::Array accounts;
  accounts.emplace_back(day.account_id);
  return json::Value(json::Object{
      {"filter", json::Value(json::Object{{"accounts", json::Value(std::move(accounts))},
                                          {"from", json::Value(date)},
                                          {"to", json::Value(date)}})},
      {"sort", json::Value("opened")},
      {"ascending", json::Value(true)},
      {"limit", json::Value(kTradeLimit)},
  });
}

// The session's trades once none is open any more, or as the 20th read found them;
// none when a read fails.
asio::awaitable<std::vector<journal::JournalTrade>> read_session_trades(CloseOutPorts& ports, const Day& day) {
  const json::Value input = list_trades_input(day);
  std::vector<journal::JournalTrade> trades;
  // The loop has no bound of its own; it ends at a failed read, when no trade is open, or at the
  // read limit.
  for (int read = 1;; ++read) {
    auto out = co_await ports.call_tool("journal.list_trades", input);
    // A failed read gives up at once and also drops what an earlier read had found.
    if (!out) co_return std::vector<journal::JournalTrade>{};
    const json::Value* listed = out->find("trades");
    // Without a start time there is no lower bound, and all the listed trades that can be read
    // count.
    trades = listed != nullptr ? trades_since(*listed, day.started_at) : std::vector<journal::JournalTrade>{};
    const bool open = std::any_of(trades.begin(), trades.end(),
                                  [](const auto& t) { return t.status == journal::TradeStatus::open; });
    // An empty list has no open trade, so a day without trades returns after the first read.
    // Testing before the sleep also spares a useless wait after the last read.
    if (!open || read >= kTradeReads) co_return trades;
    co_await ports.sleep(kTradeReadGap);
  }
}

// The setup the study's trades are filed under: the catalog's, else a new one.
asio::awaitable<std::expected<std::string, std::string>> study_setup(CloseOutPorts& ports, const Following& study) {
  const json::Value no_input = json::Value::object();
  auto catalog = co_await ports.call_tool("journal.get_catalog", no_input);
  if (!catalog) co_return std::unexpected(std::move(catalog.error()));
  if (const auto* setups = array_at(*catalog, "setups")) {
    for (const auto& setup : *setups) {
      const std::string* study_id = string_at(setup, "studyId");
      // The match is on the study's id, not on the setup's name, so a setup renamed in the journal
      // is still found.
      if (study_id == nullptr || *study_id != study.id) continue;
      if (const std::string* id = string_at(setup, "id")) co_return *id;
      // The first setup of the study decides. If it has no usable id, the search stops and a new
      // setup is saved below.
      break;
    }
  }
  // The studyId written here is the key the search above goes by.
  const json::Value input(json::Object{
      {"name", json::Value(study.name)},
      {"description", json::Value(fmt::format("The Research study {} ({}), traded by the analyst.", study.name, study.id))},
      {"studyId", json::Value(study.id)},
  });
  auto saved = co_await ports.call_tool("journal.save_setup", input);
  if (!saved) co_return std::unexpected(std::move(saved.error()));
  if (const std::string* id = string_at(*saved, "id")) co_return *id;
  co_return std::unexpected(std::string("journal.save_setup returned no id"));
}

// Returns the first failure as text and leaves it to close_out to record it. The setup is found or
// created before the trades are sorted out, so it can exist even when no trade ends up under it.
asio::awaitable<std::expected<void, std::string>> file_under_setup(CloseOutPorts& ports, const Following& study,
                                                                   const std::vector<host::SessionTrade>& trades) {
  auto setup = co_await study_setup(ports, study);
  if (!setup) co_return std::unexpected(std::move(setup.error()));
  json::Value::Array ids;
  // A study without an instrument takes all the session's trades; otherwise only those whose
  // contract root equals the instrument, so that other trades of the day stay out of its setup.
  for (const auto& t : trades)
    if (study.instrument.empty() || contract_root(t.symbol) == study.instrument) ids.emplace_back(t.id);
  // Nothing to file counts as success, and no update is sent.
  if (ids.empty()) co_return std::expected<void, std::string>{};
  const json::Value input(json::Object{{"ids", json::Value(std::move(ids))}, {"setupId", json::Value(*setup)}});
  auto updated = co_await ports.call_tool("journal.bulk_update", input);
  if (!updated) co_return std::unexpected(std::move(updated.error()));
  co_return std::expected<void, std::string>{};
}

// The analyst's answer to the close-out: the newest assistant message with some text,
// among the events since `closing_at`.
std::string log_answer(const std::vector<corvane::agent::AgentEventEnvelope>& events, core::Timestamp closing_at) {
  // Relies on the events being in time order, oldest first, and stops at the first one before the
  // close-out. With events at 1, 5 and 6 and a close-out at 4, it looks at 6, then 5, and stops at
  // 1. Blank messages are passed over, so an empty last message does not hide the log before it.
  for (auto it = events.rbegin(); it != events.rend() && it->ts >= closing_at; ++it) {
    const auto* message = std::get_if<corvane::agent::AssistantMessage>(&it->event);
    if (message != nullptr && !core::trim_unicode_space(message->text).empty()) return message->text;
  }
  return {};
}

// The placeholder goes in before the note and the study line, so these surround it instead of
// replacing it. With a study "A", no log text and the note "Stopped early", the result is the
// study line, "The analyst wrote no log." and "Stopped early", separated by blank lines.
std::string report_log(std::string_view answer, const Day& day) {
  std::string log = log_without_friction(answer);
  if (log.empty()) log = kNoLog;
  if (day.note) log = fmt::format("{}\n\n{}", log, *day.note);
  if (day.study) log = fmt::format("Traded the Research study \"{}\".\n\n{}", day.study->name, log);
  return log;
}

// The card's id is derived from the session's id, so a second report of the same session would
// carry the same card id. The card holds its own copy of the report, which the caller still needs
// for the journal.
host::Card report_card(const host::TradingSessionReport& report, std::string_view session_id, core::Timestamp now) {
  host::CardAction open_day{
      .label = "Open the day in the journal",
      .tool = "ui.show_area",
      .input = json::Value(json::Object{
          {"area", json::Value("journal")},
          {"journal", json::Value(json::Object{{"section", json::Value("days")}, {"date", json::Value(report.date)}})},
      }),
      .primary = false,
  };
  host::Card card{.id = fmt::format("card-session-{}", session_id), .body = report, .actions = {}, .updated_at = now};
  card.actions.push_back(std::move(open_day));
  return card;
}

}  // namespace

std::vector<journal::JournalTrade> trades_since(const json::Value& trades, std::optional<core::Timestamp> bound) {
  std::vector<journal::JournalTrade> out;
  if (!trades.is_array()) return out;
  for (const auto& element : trades.as_array()) {
    auto trade = json::from_value<journal::JournalTrade>(element);
    // The bound is inclusive: a trade opened exactly at it is kept. An element that does not parse
    // as a trade is skipped without stopping the rest.
    if (trade && (!bound || trade->opened_at >= *bound)) out.push_back(std::move(*trade));
  }
  return out;
}

// The day is a copy of the caller's that collects trouble along the way and is handed to save_day
// at the end. `ports` is held by reference across every wait and must outlive the task.
asio::awaitable<void> close_out(CloseOutPorts& ports, Day day) {
  // Read once, before the flattening, so the report's end and the card's time are the same
  // instant. It also stands in for a missing start, which makes such a session zero long.
  const core::Timestamp now = ports.now();
  const protocol::SessionRunnerSetting setting = ports.read_setting();
  // Copied out now because `day` has been moved away by the time the last log line needs the
  // label.
  const std::string label = day.session_id.value_or("none");

  const json::Value flatten_input(json::Object{{"accountId", json::Value(day.account_id)}});
  // Flattening comes first so that the trades it closes can show as closed in the reads below. A
  // failure is noted and the rest still runs.
  if (auto flat = co_await ports.call_tool("orders.flatten", flatten_input); !flat)
    day.trouble.push_back(corvane_issue(kFlattenFailed, flat.error()));

  if (day.session_id) {
    co_await ports.drop_wakes(*day.session_id, day);
    const json::Value active(json::Object{{"status", json::Value("active")}});
    if (auto alerts = co_await ports.call_tool("alerts.list", active)) {
      if (const auto* listed = array_at(*alerts, "alerts")) {
        for (const auto& alert : *listed) {
          const std::string* session = string_at(alert, "sessionId");
          const std::string* id = string_at(alert, "id");
          // The list is asked for by status alone, so alerts of other sessions are sorted out here
          // and stay active. A failed pause adds one issue for that alert and the loop goes on.
          if (session == nullptr || *session != *day.session_id || id == nullptr) continue;
          const json::Value pause(json::Object{{"id", json::Value(*id)}});
          if (auto paused = co_await ports.call_tool("alerts.pause", pause); !paused)
            day.trouble.push_back(corvane_issue(kPauseFailed, paused.error()));
        }
      }
    }
  }

  const std::vector<journal::JournalTrade> read = co_await read_session_trades(ports, day);
  std::vector<host::SessionTrade> trades;
  trades.reserve(read.size());
  for (const auto& t : read) trades.push_back(session_trade(t));

  // Without trades the setup lookup is skipped too, so an idle day creates no setup in the
  // journal.
  if (day.study && !trades.empty()) {
    if (auto filed = co_await file_under_setup(ports, *day.study, trades); !filed)
      day.trouble.push_back(corvane_issue(kFilingFailed, filed.error()));
  }

  std::vector<corvane::agent::AgentEventEnvelope> events;
  if (day.session_id) events = co_await ports.session_events(*day.session_id);
  // A day whose close-out never began has no answer to look for, even if the analyst wrote
  // messages earlier.
  const std::string answer = day.closing_at ? log_answer(events, *day.closing_at) : std::string();

  std::vector<corvane::agent::AgentEvent> shown;
  shown.reserve(events.size());
  for (const auto& e : events) shown.push_back(e.event);
  std::vector<host::SessionIssue> issues = tool_call_issues(shown);
  for (auto& issue : friction_issues(answer)) issues.push_back(std::move(issue));
  // Last in the list, after the tool call and friction issues. The entries are copied, not moved,
  // because the stored day keeps its own list.
  issues.insert(issues.end(), day.trouble.begin(), day.trouble.end());

  host::TradingSessionReport report;
  report.date = day.date.to_string();
  report.account_id = day.account_id;
  report.account_name = day.account_name;
  report.environment = day.environment;
  report.started_at = day.started_at.value_or(now);
  report.ended_at = now;
  // Summed before the next line moves the trades away: net results of 120 and -45 add 75.
  for (const auto& t : trades) report.net_pnl += t.net_pnl;
  report.trades = std::move(trades);
  report.log = report_log(answer, day);
  report.issues = std::move(issues);

  co_await file_issues(ports.issue_filer(), report, setting.issues_repo, label);

  if (day.session_id) {
    host::Card card = report_card(report, *day.session_id, now);
    if (auto added = co_await ports.add_card(*day.session_id, std::move(card)); !added)
      log(kTarget)->warn("the session's report is not in its conversation error={}", added.error());
  }

  // The window is worked out from `day` here, while it is still whole; save_day below takes it.
  co_await write_journal_day(ports, report, day_window(day));

  ports.session_ended(report.issues.size());

  // Marked done only after the report has gone out, so a close-out cut short before this does not
  // store the day as done.
  day.phase = protocol::TradingPhase::done;
  ports.save_day(std::move(day));
  log(kTarget)->info("trading session reported session={} trades={} issues={}", label, report.trades.size(),
                     report.issues.size());
}

// Reads the journal's page for the day, merges the session's section into its text and saves the
// whole page back.
asio::awaitable<void> write_journal_day(CloseOutPorts& ports, const host::TradingSessionReport& report,
                                        DayWindow window) {
  const json::Value day_input(json::Object{{"date", json::Value(report.date)}});
  auto got = co_await ports.call_tool("journal.get_day", day_input);
  // Without the present text there is nothing to merge into, and saving only the section would
  // replace what the page holds. So nothing is written.
  if (!got) {
    log(kTarget)->warn("the journal's day could not be read error={}", got.error());
    co_return;
  }
  // Points into `got`, which has to stay alive until the merge below. A page without text is
  // treated as empty.
  const std::string* content = string_at(*got, "content");
  // A session that did not trade the day's first window says where it began.
  const auto windows = core::day_session_windows(window.trade_date);
  std::optional<core::Timestamp> shown_start;
  // If the day's first window starts at 18:00 and this session's at 09:30, the heading is given
  // 09:30. With equal starts, or no windows known for the date, it is given no time.
  if (!windows.empty() && windows.front().start != window.start) shown_start = window.start;
  // One heading serves both the section and the merge, so the two cannot differ.
  const std::string heading = report_heading(report.account_name, shown_start);
  const std::string section = report_section(heading, report);
  const json::Value save_input(json::Object{
      {"date", json::Value(report.date)},
      {"content", json::Value(merge_section(content != nullptr ? *content : std::string_view(), heading, section))},
  });
  if (auto saved = co_await ports.call_tool("journal.save_day", save_input); !saved)
    log(kTarget)->warn("the session is not in the journal's day error={}", saved.error());
}

}  // namespace corvane::runtime::session_runner
