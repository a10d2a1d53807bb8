// The runner's texts: the rules that decide what the analyst, the journal and GitHub read.
#include "runtime/session_runner/words.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::runtime::session_runner {
namespace {

using core::Timestamp;

// 2026-01-05 14:30 UTC is Mon 5 Jan 09:30 in New York.
const Timestamp kMonday930{1'767'623'400'000'000'000};
// In nanoseconds, the unit of Timestamp::ns. From 09:30, 400 minutes lead to 16:10 and 450 to
// 17:00, the two times that the messages below quote.
constexpr std::int64_t kMinute = 60'000'000'000;

// The text must be a valid decimal, since the parse result is dereferenced unchecked.
core::Money usd(std::string_view text) { return {*core::parse_decimal_text(text), core::Currency::kUsd}; }

// The instant is 14:30 in UTC, so an expected 09:30 fails if the zone is not applied. The day of
// the month is not padded: "5 Jan", not "05 Jan".
TEST(SessionWords, TimesAreNewYorks) {
  EXPECT_EQ(clock_time(kMonday930), "09:30");
  EXPECT_EQ(day_time(kMonday930), "Mon 5 Jan 09:30");
  EXPECT_EQ(date_words(core::CalendarDate(2026, 1, 5)), "Mon 5 Jan 2026");
  EXPECT_EQ(date_words(core::CalendarDate(2026, 12, 16)), "Wed 16 Dec 2026");
}

// Two money formats are kept apart. report_money takes a double, puts the sign before the dollar,
// drops the sign of -0.0 and rounds: 1234.567 gives $1234.57, and 0.125, an exact tie, gives
// $0.12. limit_money takes a decimal, puts the sign after the dollar and cuts instead of rounding,
// so 123.456 gives $123.45. A stance that is not a number reads as flat.
TEST(SessionWords, MoneyAndStances) {
  struct Case {
    double value;
    std::string report;
  } report_cases[] = {{-12.5, "-$12.50"}, {0, "$0.00"}, {-0.0, "$0.00"}, {1234.567, "$1234.57"}, {0.125, "$0.12"}};
  for (const auto& c : report_cases) EXPECT_EQ(report_money(c.value), c.report) << c.value;
  EXPECT_EQ(limit_money(*core::parse_decimal_text("123.456")), "$123.45");
  EXPECT_EQ(limit_money(*core::parse_decimal_text("500")), "$500.00");
  EXPECT_EQ(limit_money(*core::parse_decimal_text("-12.5")), "$-12.50");
  EXPECT_EQ(stance_words(2), "long 2");
  EXPECT_EQ(stance_words(-1.5), "short 1.5");
  EXPECT_EQ(stance_words(0), "flat");
  EXPECT_EQ(stance_words(std::nan("")), "flat");
}

// No status at all gives the "none set" line, while a status with nothing filled in gives no
// lines. After that each limit that is set adds its own line, in the order loss limit, trade
// count, lock.
TEST(SessionWords, LimitLines) {
  EXPECT_EQ(limit_lines(std::nullopt), std::vector<std::string>{"- none set"});
  core::LimitsStatus limits;
  EXPECT_TRUE(limit_lines(limits).empty());
  limits.daily_loss_limit = usd("500");
  limits.daily_loss_left = usd("123.456");
  EXPECT_EQ(limit_lines(limits), std::vector<std::string>{"- daily loss limit $500.00, $123.45 left today"});
  limits.max_trades_per_day = 5;
  limits.trades_today = 2;
  limits.locked = true;
  limits.locked_why = "the daily loss limit is reached";
  const auto lines = limit_lines(limits);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "- at most 5 trades today (2 so far)");
  EXPECT_EQ(lines[2], "- new positions are refused now: the daily loss limit is reached");
}

// A signal with only its name, market, bar and position filled in. The sign of the position is the
// side: positive is long, negative is short and zero is flat. Tests add stops, targets and flags
// to it.
research::StudySignal signal_of(double position) {
  research::StudySignal s;
  s.name = "EMA 9/21";
  s.instrument = *core::InstrumentId::parse("NQZ6.CME");
  s.bar_at = kMonday930;
  s.position = position;
  return s;
}

// Missing levels win over the position, so a signal of 2 still reads as flat, with the reason. A
// truly flat signal is the bare word, even when it has a stop distance. Only a held position names
// its bar, stop and target.
TEST(SessionWords, SignalWords) {
  auto missing = signal_of(2);
  missing.levels_missing = true;
  EXPECT_EQ(signal_words(missing), "flat: its level inputs have no values in this session yet");
  auto flat = signal_of(0);
  flat.stop_distance = 8;
  flat.reenters = true;
  EXPECT_EQ(signal_words(flat), "flat");
  auto held = signal_of(-1);
  held.decided_at = kMonday930;
  held.stop_distance = 2;
  held.target_distance = 4.5;
  EXPECT_EQ(signal_words(held),
            "short 1 since the Mon 5 Jan 09:30 bar, stop 2 and target 4.5 in price from the fill. It set this once, "
            "so after a stop or target it stays out until its position changes, as its backtest does");
  // The second argument is the position before the change, so 0 gives "from flat". The bar is
  // named by its clock time alone here, whereas signal_words above also gives the day.
  EXPECT_EQ(signal_change_text(held, 0),
            "Corvane: at the close of the 09:30 bar the study \"EMA 9/21\" went from flat to short 1, stop 2 and "
            "target 4.5 in price from the fill. Bring the account's NQZ6.CME position to it under the account's "
            "limits, or say in your log why not.");
}

// Starts at 09:30, closes out at 16:10 and breaks at 17:00. Study and instructions are left unset,
// so a test adds just the part it is about.
FirstMessageInput first_input() {
  FirstMessageInput in;
  in.trade_date = core::CalendarDate(2026, 1, 5);
  in.start = kMonday930;
  in.close_out = Timestamp{kMonday930.ns + 400 * kMinute};
  in.break_at = Timestamp{kMonday930.ns + 450 * kMinute};
  in.account = {"paper:pat-1", "Evaluation 1", core::Environment::eval, std::nullopt};
  return in;
}

// Checks the start, the limits block and the end separately, so the wording between them can
// change without touching this test. With no study, the opening sentence says that the
// instructions decide both when and what to trade.
TEST(SessionWords, FirstMessageWithoutStudyOrInstructions) {
  const auto text = first_message(first_input());
  EXPECT_TRUE(text.starts_with(
      "Corvane started this trading session for the user at Mon 5 Jan 09:30: the trading day of Mon 5 Jan 2026, "
      "while the market is open, up to its next break at Mon 5 Jan 17:00 (times are New York time). You trade it "
      "on your own, and the user's standing instructions below decide when and what you trade.\n\nAccount: "
      "Evaluation 1 (paper:pat-1), EVAL."))
      << text;
  EXPECT_NE(text.find("only the user changes:\n- none set\n\nBetween turns"), std::string::npos);
  EXPECT_TRUE(text.ends_with("At Mon 5 Jan 16:10 Corvane asks you to close out and write your log; at Mon 5 Jan "
                             "17:00 it cancels the account's working orders and closes its positions."))
      << text;
}

// The first message has a study that was never run, and the second adds a run and a frozen
// manifest to the same input. With a study present, the opening lets it decide what is traded and
// leaves how and when to the instructions. Spaces around the hypothesis and the instructions are
// trimmed.
TEST(SessionWords, FirstMessageWithAStudyAndInstructions) {
  auto in = first_input();
  research::Study study;
  study.id = "st-1";
  study.name = "EMA 9/21";
  study.hypothesis = "  Trends persist.  ";
  study.generation = 3;
  study.data.instrument = *core::InstrumentId::parse("NQZ6.CME");
  study.data.tf = *core::parse_timeframe_text("5m");
  in.study = FollowedStudy{study, signal_of(0), std::nullopt};
  in.instructions = StandingInstructions{"/home/pat/desk.md", "\n Trade the open only.\n"};
  auto text = first_message(in);
  EXPECT_NE(text.find("and the Research study below decides what you trade, and the user's standing instructions "
                      "below add how and when."),
            std::string::npos);
  EXPECT_NE(text.find("\"EMA 9/21\" (st-1, generation 3) on NQZ6.CME, 5m bars. Its hypothesis, as registered: "
                      "Trends persist.\nIt has not been run on history yet: nothing about it is measured.\n\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("Now: flat. Corvane reads it"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\n\nThe user's standing instructions (from /home/pat/desk.md):\n\nTrade the open only."));

  // The hash appears cut to its first eight characters, 01234567.
  in.study->study.manifest_hash = "0123456789abcdef";
  research::RunDigest run;
  run.sessions = 120;
  run.verdict = research::Verdict::lead;
  run.reason = " later sessions positive ";
  // The message adds development and later together: 10 + 4 = 14 trades, and 250 - 262.5 = -12.5,
  // printed as -$12.50. The differing signs would expose a total that left one part out.
  research::CaseDigest base;
  base.development.trades = 10;
  base.development.net_pnl = 250;
  base.later.trades = 4;
  base.later.net_pnl = -262.5;
  run.cases = {base};
  in.study->run = run;
  text = first_message(in);
  EXPECT_NE(text.find("(st-1, generation 3, frozen as 01234567)"), std::string::npos);
  EXPECT_NE(text.find("Its latest run measured 14 trades over 120 sessions of history, net -$12.50 in the base fill "
                      "case; verdict lead: later sessions positive That measures the past"),
            std::string::npos)
      << text;
}

// The closing message asks for a "## Friction" section by that exact heading, which is also the
// one friction_issues finds in the answer. Changing the heading on one side alone would lose the
// reported issues.
TEST(SessionWords, WakeAndCloseOut) {
  EXPECT_EQ(wake_text(kMonday930, "the open"),
            "It is Mon 5 Jan 09:30 New York time: the wake you set (agent_wake_at). Your note: the open");
  const auto text = close_out_text(kMonday930, Timestamp{kMonday930.ns + 30 * kMinute},
                                   {"a", "Evaluation 1", core::Environment::paper, std::nullopt});
  EXPECT_TRUE(text.starts_with("It is Mon 5 Jan 09:30 New York time and the market breaks at 10:00: the session is "
                               "over. Close what is open on Evaluation 1,"));
  EXPECT_NE(text.find("End it with a section \"## Friction\" listing"), std::string::npos);
}

// Runs from 09:30 to 16:10. The net result is not added up from the trades passed in, so a test
// that needs one sets it on the report itself.
host::TradingSessionReport report_with(std::vector<host::SessionTrade> trades) {
  host::TradingSessionReport r;
  r.date = "2026-01-05";
  r.account_id = "rithmic:pat:10042";
  r.account_name = "Evaluation 1";
  r.environment = core::Environment::eval;
  r.started_at = kMonday930;
  r.ended_at = Timestamp{kMonday930.ns + 400 * kMinute};
  r.trades = std::move(trades);
  return r;
}

// Without trades the section is the summary line alone, with no table. A single trade is counted
// as "1 trade", and the log is trimmed before it is added.
TEST(SessionWords, ReportSection) {
  auto none = report_with({});
  EXPECT_EQ(report_section("### H", none), "### H\n\n09:30–16:10 New York · 0 trades · net $0.00\n");
  host::SessionTrade open;
  open.symbol = "NQZ6";
  open.side = core::Side::sell;
  open.qty = 1;
  // Printed with the trade's two price decimals, this exact tie comes out as 21000.12.
  open.entry_price = 21'000.125;
  open.price_decimals = 2;
  open.net_pnl = -12.5;
  open.opened_at = Timestamp{kMonday930.ns + 5 * kMinute};
  auto one = report_with({open});
  one.net_pnl = -12.5;
  one.log = "\n  Sold the open.  \n";
  // The three issues cover the three endings of an issue line: the link when it was filed, the
  // reason when it was not, and empty brackets when neither is set.
  auto filed = new_session_issue("Chart froze", "", "analyst");
  filed.url = "https://github.com/acme/desk/issues/7";
  auto unfiled = new_session_issue("Slow fills", "", "corvane");
  unfiled.not_filed = "no repository is set";
  one.issues = {filed, unfiled, new_session_issue("Odd", "", "corvane")};
  EXPECT_EQ(report_section("### H", one),
            "### H\n\n09:30–16:10 New York · 1 trade · net -$12.50\n"
            "\n| Opened | Market | Side | Qty | Entry | Exit | Net | R |\n"
            "| --- | --- | --- | --- | --- | --- | --- | --- |\n"
            "| 09:35 | NQZ6 | Short | 1 | 21000.12 | open | -$12.50 | – |\n"
            "\nSold the open.\n"
            "\nIssues:\n- Chart froze (https://github.com/acme/desk/issues/7)\n"
            "- Slow fills (not filed: no repository is set)\n- Odd ()\n");
  // The start time is left off the heading when it is not known.
  EXPECT_EQ(report_heading("Evaluation 1", kMonday930), "### Analyst session · Evaluation 1 · from Mon 5 Jan 09:30");
  EXPECT_EQ(report_heading("Evaluation 1", std::nullopt), "### Analyst session · Evaluation 1");
}

// A section begins at a line that is exactly its heading and runs to the next heading. It is
// replaced where it stands, so in the fifth case the text before and after it is kept. Otherwise
// it goes to the end after one blank line. Trailing blank space is dropped from the notes and the
// new section alike, and notes that are blank become just the section.
TEST(SessionWords, MergeSection) {
  struct Case {
    std::string notes;
    std::string expected;
  } cases[] = {
      {"", "### A\nnew"},
      {"  \n", "### A\nnew"},
      {"Plan.\n", "Plan.\n\n### A\nnew"},
      // Only a mention inside a longer line: added at the end.
      {"see ### A later", "see ### A later\n\n### A\nnew"},
      {"Plan.\n\n### A\nold\n\n### B\nkept\n", "Plan.\n\n### A\nnew\n\n### B\nkept"},
      {"### A\nold", "### A\nnew"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_section(c.notes, "### A", "### A\nnew\n"), c.expected) << c.notes;
  // Twice leaves one section.
  const auto once = merge_section("Plan.", "### A", "### A\nfirst");
  EXPECT_EQ(merge_section(once, "### A", "### A\nsecond"), "Plan.\n\n### A\nsecond");
}

// The answer packs the item rules together. Title and detail split at the first colon, so "Quote:
// lag: 2 s" keeps "lag: 2 s" as detail. An indented item counts, and a final dot is dropped from
// the title. Plain lines, "none" in either case and empty items are skipped, and the next heading
// ends the list, which leaves three. The log keeps only what stands before the Friction heading.
TEST(SessionWords, TheLogAndItsFriction) {
  const std::string answer =
      "Traded twice.\n\n## Friction\n- Chart froze: the 5m chart stopped\n  - Orders slow.\nnot an item\n- none\n"
      "- \n- Quote: lag: 2 s\n# Other\n- After: ignored";
  EXPECT_EQ(log_without_friction(answer), "Traded twice.");
  EXPECT_EQ(log_without_friction("## Friction\n- none"), "");
  EXPECT_EQ(log_without_friction(" just the log "), "just the log");
  const auto issues = friction_issues(answer);
  ASSERT_EQ(issues.size(), 3u);
  EXPECT_EQ(issues[0].title, "Chart froze");
  EXPECT_EQ(issues[0].detail, "the 5m chart stopped");
  EXPECT_EQ(issues[0].from, "analyst");
  EXPECT_EQ(issues[1].title, "Orders slow");
  EXPECT_EQ(issues[1].detail, "");
  EXPECT_EQ(issues[2].title, "Quote");
  EXPECT_EQ(issues[2].detail, "lag: 2 s");
  EXPECT_TRUE(friction_issues("## Friction\n- NONE\n").empty());
  EXPECT_TRUE(friction_issues("no heading\n- a: b").empty());
}

TEST(SessionWords, TranscriptIssues) {
  // Builds the event of one finished tool call. The error is optional because some failing
  // outcomes, such as a denial, arrive without one.
  auto failed = [](std::string tool, protocol::ToolOutcome outcome, std::optional<host::ToolErrorInfo> error) {
    agent::ToolCallFinished f;
    f.tool = std::move(tool);
    f.outcome = outcome;
    f.error = std::move(error);
    return agent::AgentEvent(f);
  };
  const host::ToolErrorInfo unavailable(host::ToolErrorCode::unavailable, "the chart is gone\nmore");
  auto limited = host::ToolErrorInfo(host::ToolErrorCode::rejected, "over the limit")
                     .with_details(*core::json::parse(R"({"code":"limit_daily_loss"})"));
  const std::vector<agent::AgentEvent> events{
      failed("chart.add_layer", protocol::ToolOutcome::error, unavailable),
      failed("chart.add_layer", protocol::ToolOutcome::error,
             host::ToolErrorInfo(host::ToolErrorCode::unavailable, "the chart is gone\nother")),
      failed("orders.submit", protocol::ToolOutcome::error, limited),
      failed("orders.submit", protocol::ToolOutcome::pending_approval, std::nullopt),
      failed("market.quote", protocol::ToolOutcome::denied, std::nullopt),
      failed("market.bars", protocol::ToolOutcome::ok, std::nullopt),
      agent::AgentEvent(agent::Error{"provider", "Claude Code stopped: boom\nstack", true}),
  };
  // Seven events give four issues. The two chart failures share the title made from their first
  // line, so they become one with the first one's detail. The order stopped by the daily loss
  // limit and the call that succeeded give none. The approval wait, the denied quote and the
  // provider's error give one each.
  const auto issues = tool_call_issues(events);
  ASSERT_EQ(issues.size(), 4u);
  EXPECT_EQ(issues[0].title, "chart.add_layer: the chart is gone");
  EXPECT_EQ(issues[0].detail, "Unavailable: the chart is gone\nmore");
  EXPECT_EQ(issues[1].title, "orders.submit waited on an approval in a full-access session");
  EXPECT_EQ(issues[2].title, "market.quote failed");
  EXPECT_EQ(issues[3].title, "The analyst's provider failed: Claude Code stopped: boom");
  EXPECT_EQ(issues[3].from, "corvane");
}

// first_line_cut keeps 90 characters whole and marks a longer line with an ellipsis after the
// 90th. It looks only at the first line, trimmed, so the carriage return before the line break is
// lost as well.
TEST(SessionWords, SmallRules) {
  const std::string ninety(90, 'x');
  EXPECT_EQ(first_line_cut(ninety), ninety);
  EXPECT_EQ(first_line_cut(ninety + "y"), ninety + "…");
  EXPECT_EQ(first_line_cut(" a \r\nb"), "a");
  EXPECT_EQ(first_line_cut(""), "");

  // No value means that the name is accepted. Exactly one slash with text on both sides is needed,
  // and a space is refused.
  for (std::string_view ok : {"a.b-c_d/e", "acme/desk"}) EXPECT_EQ(check_repository(ok), std::nullopt) << ok;
  for (std::string_view bad : {"acme", "/desk", "acme/", "a/b/c", "ac me/desk", ""})
    EXPECT_EQ(check_repository(bad), std::string(bad) + " is not a repository as owner/name") << bad;

  // The root is the symbol without its month letter and its one or two year digits. NQA6 stays
  // whole because A is not a futures month code, and Z6 stays because nothing would be left of it.
  struct Root {
    std::string_view symbol, root;
  } roots[] = {{"MNQZ6", "MNQ"}, {"NQZ25", "NQ"}, {"6EH6", "6E"}, {"ES", "ES"}, {"Z6", "Z6"}, {"NQA6", "NQA6"}};
  for (const auto& r : roots) EXPECT_EQ(contract_root(r.symbol), r.root) << r.symbol;

  // Outer spaces go first and the final dots after them, so the space before the dots is still in
  // the title. A title of dots alone ends up empty.
  const auto issue = new_session_issue("  Chart froze ..  ", "  it stopped ", "analyst");
  EXPECT_EQ(issue.title, "Chart froze ");
  EXPECT_EQ(issue.detail, "it stopped");
  EXPECT_EQ(new_session_issue("...", "", "corvane").title, "");
}

// Both the account's id and its name are replaced by "the account", which is why the sentence
// reads "the account of the account". Neither reaches the issue text, which names only the kind of
// account.
TEST(SessionWords, IssueBody) {
  const auto report = report_with({});
  auto issue = new_session_issue("Fill", "rithmic:pat:10042 of Evaluation 1 filled late", "analyst");
  EXPECT_EQ(issue_body(issue, report, "ses_1"),
            "the account of the account filled late\n\nThe analyst reported it in its session log.\n\n- Session: "
            "2026-01-05, EVAL account\n- Conversation: ses_1\n\nFiled by Corvane's session runner.");
  // A two-letter name is left alone, so "Ev said so" is kept as written; replacing so short a name
  // would also hit ordinary words. The cleared id must not be searched for either. An issue
  // without detail begins directly with the sentence on who reported it.
  auto short_name = report;
  short_name.account_name = "Ev";
  short_name.account_id.clear();
  issue.detail = "Ev said so";
  const auto body = issue_body(new_session_issue("x", "", "corvane"), short_name, "none");
  EXPECT_TRUE(body.starts_with("Corvane recorded it during the session.\n\n")) << body;
  EXPECT_TRUE(issue_body(issue, short_name, "none").starts_with("Ev said so\n\n"));
}

}  // namespace
}  // namespace corvane::runtime::session_runner
