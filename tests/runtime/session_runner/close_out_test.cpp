// The end of a trading day: what is called in which order, what the report and the
// journal's day hold, and what each failure leaves behind.
#include "runtime/session_runner/close_out.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include <boost/asio/io_context.hpp>

#include "core/calendar.hpp"
#include "runtime/session_runner/issues.hpp"
#include "runtime/session_runner/words.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::session_runner {
namespace {

namespace asio = boost::asio;
namespace json = core::json;
using core::Timestamp;
using ToolAnswer = std::expected<json::Value, std::string>;

constexpr std::int64_t kMinute = 60'000'000'000;
const core::CalendarDate kDate(2026, 12, 16);
// Wed 16 Dec 2026 10:00 New York.
const Timestamp kStarted{1'797'433'200'000'000'000};
const Timestamp kClosing{kStarted.ns + 60 * kMinute};
const Timestamp kNow{kClosing.ns + 5 * kMinute};

// Files every issue as the next URL; a title listed in `refused` is not filed.
struct Filer final : IssueFiler {
  std::vector<std::string> titles;
  std::map<std::string, std::string> refused;
  asio::awaitable<std::expected<std::string, std::string>> file(std::string repository, std::string title,
                                                                std::string) override {
    titles.push_back(title);
    if (auto it = refused.find(title); it != refused.end()) co_return std::unexpected(it->second);
    co_return "https://github.com/" + repository + "/issues/" + std::to_string(titles.size());
  }
};

// The runner as the close-out sees it: tools answer from a script (per tool, in order,
// the last answer standing; `{}` when none is scripted), every call is kept.
struct Ports final : CloseOutPorts {
  protocol::SessionRunnerSetting setting;
  std::map<std::string, std::deque<ToolAnswer>> script;
  std::vector<std::pair<std::string, json::Value>> calls;
  std::vector<std::string> order;  // tools and the other ports, as used
  std::vector<corvane::agent::AgentEventEnvelope> events;
  std::optional<std::string> card_refused;
  std::vector<host::Card> cards;
  std::vector<Day> saved;
  std::vector<std::size_t> ended;
  std::vector<std::chrono::nanoseconds> slept;
  Filer filer;

  Timestamp now() override { return kNow; }
  protocol::SessionRunnerSetting read_setting() override { return setting; }
  asio::awaitable<ToolAnswer> call_tool(std::string name, json::Value input) override {
    order.push_back(name);
    calls.emplace_back(name, std::move(input));
    auto& answers = script[name];
    if (answers.empty()) co_return json::Value::object();
    ToolAnswer next = answers.front();
    if (answers.size() > 1) answers.pop_front();
    co_return next;
  }
  asio::awaitable<void> drop_wakes(std::string, Day& day) override {
    order.emplace_back("drop_wakes");
    day.wakes.clear();
    co_return;
  }
  asio::awaitable<std::vector<corvane::agent::AgentEventEnvelope>> session_events(std::string) override {
    order.emplace_back("events");
    co_return events;
  }
  asio::awaitable<std::expected<void, std::string>> add_card(std::string, host::Card card) override {
    order.emplace_back("card");
    if (card_refused) co_return std::unexpected(*card_refused);
    cards.push_back(std::move(card));
    co_return std::expected<void, std::string>{};
  }
  void save_day(Day day) override {
    order.emplace_back("save_day");
    saved.push_back(std::move(day));
  }
  IssueFiler& issue_filer() override { return filer; }
  void session_ended(std::size_t issues) override { ended.push_back(issues); }
  asio::awaitable<void> sleep(std::chrono::nanoseconds for_) override {
    slept.push_back(for_);
    co_return;
  }

  std::vector<json::Value> inputs_of(std::string_view tool) const {
    std::vector<json::Value> out;
    for (const auto& [name, input] : calls)
      if (name == tool) out.push_back(input);
    return out;
  }
  const host::TradingSessionReport& report() const { return std::get<host::TradingSessionReport>(cards.at(0).body); }
};

json::Value trade(std::string id, std::string symbol, Timestamp opened, bool open = false, double net = 10) {
  journal::JournalTrade t;
  t.id = std::move(id);
  t.symbol = std::move(symbol);
  t.account_id = "acc-1";
  t.opened_at = opened;
  t.trade_date = kDate;
  t.status = open ? journal::TradeStatus::open : journal::TradeStatus::closed;
  t.net_pnl = net;
  t.qty = 1;
  if (!open) {
    t.closed_at = Timestamp{opened.ns + kMinute};
    t.exit_price = 21'000;
  }
  return json::to_value(t);
}

ToolAnswer trades(std::vector<json::Value> list) {
  return json::Value(json::Object{{"trades", json::Value(json::Value::Array(list.begin(), list.end()))}});
}

ToolAnswer object(std::string_view text) { return json::parse(text).value(); }

agent::AgentEventEnvelope event(Timestamp at, corvane::agent::AgentEvent e) {
  return corvane::agent::AgentEventEnvelope{.session_id = core::SessionId("s-1"), .seq = 0, .ts = at, .turn_id = {}, .event = std::move(e)};
}

agent::AgentEventEnvelope said(Timestamp at, std::string text) {
  return event(at, corvane::agent::AssistantMessage{.message_id = "m", .text = std::move(text), .blocks = {}});
}

Day session_day() {
  Day d;
  d.date = kDate;
  d.account_id = "acc-1";
  d.account_name = "Evaluation 1";
  d.environment = core::Environment::eval;
  const auto windows = core::day_session_windows(kDate);
  d.opens_at = windows.at(0).start;
  d.closes_at = windows.at(0).end;
  d.session_id = "s-1";
  d.started_at = kStarted;
  d.closing_at = kClosing;
  d.wakes = {"w-1"};
  return d;
}

Following study(std::string instrument) {
  return Following{.id = "st-1", .name = "Opening drive", .manifest_hash = {}, .instrument = std::move(instrument),
                   .dropped = false, .position = 0, .next_at = {}, .failing = false};
}

void run(Ports& ports, Day day) {
  asio::io_context io;
  corvane::testing::run_task(io, close_out(ports, std::move(day)));
}

std::vector<std::string> titles(const std::vector<host::SessionIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.title);
  return out;
}

TEST(SessionCloseOut, AWholeDayInOrder) {
  Ports ports;
  ports.setting.issues_repo = "acme/desk";
  ports.script["alerts.list"] = {object(R"({"alerts":[{"id":"a-1","sessionId":"s-1"},{"id":"a-2","sessionId":"s-2"},
                                                       {"id":"a-3","sessionId":"s-1"},{"id":7,"sessionId":"s-1"},"x"]})")};
  ports.script["journal.list_trades"] = {trades({trade("t-0", "NQZ6", Timestamp{kStarted.ns - kMinute}),
                                                trade("t-1", "NQZ6", Timestamp{kStarted.ns + kMinute}, false, 25),
                                                trade("t-2", "ESZ6", Timestamp{kStarted.ns + 2 * kMinute}, false, -12.5)})};
  ports.script["journal.get_catalog"] = {object(R"({"setups":[{"id":"x","studyId":"other"}]})")};
  ports.script["journal.save_setup"] = {object(R"({"id":"setup-9"})")};
  ports.script["journal.get_day"] = {object(R"({"content":"My own notes."})")};
  ports.events = {
      event(Timestamp{kStarted.ns + kMinute}, corvane::agent::Error{.code = "provider", .message = "stream cut", .retryable = false}),
      said(Timestamp{kClosing.ns + kMinute}, "Flat at the close.\n\n## Friction\n- Chart froze: the 5m chart stopped\n"),
  };
  Day day = session_day();
  day.note = "The analyst was still answering at the close.";
  day.study = study("NQ");
  day.trouble = {new_session_issue("The signal could not be read", "timeout", "corvane")};

  run(ports, day);

  EXPECT_EQ(ports.order, (std::vector<std::string>{"orders.flatten", "drop_wakes", "alerts.list", "alerts.pause",
                                                    "alerts.pause", "journal.list_trades", "journal.get_catalog",
                                                    "journal.save_setup", "journal.bulk_update", "events", "card",
                                                    "journal.get_day", "journal.save_day", "save_day"}));
  EXPECT_EQ(ports.calls.at(0).second, object(R"({"accountId":"acc-1"})").value());
  EXPECT_EQ(ports.inputs_of("alerts.list").at(0), object(R"({"status":"active"})").value());
  EXPECT_EQ(ports.inputs_of("alerts.pause"),
            (std::vector<json::Value>{object(R"({"id":"a-1"})").value(), object(R"({"id":"a-3"})").value()}));
  EXPECT_EQ(ports.inputs_of("journal.list_trades").at(0),
            object(R"({"filter":{"accounts":["acc-1"],"from":"2026-12-16","to":"2026-12-16"},"sort":"opened",
                       "ascending":true,"limit":500})")
                .value());
  EXPECT_EQ(ports.inputs_of("journal.save_setup").at(0),
            object(R"({"name":"Opening drive","description":"The Research study Opening drive (st-1), traded by the analyst.",
                       "studyId":"st-1"})")
                .value());
  EXPECT_EQ(ports.inputs_of("journal.bulk_update").at(0), object(R"({"ids":["t-1"],"setupId":"setup-9"})").value());

  ASSERT_EQ(ports.cards.size(), 1u);
  const host::Card& card = ports.cards[0];
  EXPECT_EQ(card.id, "card-session-s-1");
  EXPECT_EQ(card.updated_at, kNow);
  ASSERT_EQ(card.actions.size(), 1u);
  EXPECT_EQ(card.actions[0].label, "Open the day in the journal");
  EXPECT_EQ(card.actions[0].tool, "ui.show_area");
  EXPECT_EQ(card.actions[0].input, object(R"({"area":"journal","journal":{"section":"days","date":"2026-12-16"}})").value());
  EXPECT_FALSE(card.actions[0].primary);

  const auto& report = ports.report();
  EXPECT_EQ(report.date, "2026-12-16");
  EXPECT_EQ(report.started_at, kStarted);
  EXPECT_EQ(report.ended_at, kNow);
  ASSERT_EQ(report.trades.size(), 2u);  // the trade before the start is not the session's
  EXPECT_EQ(report.trades[0].id, "t-1");
  EXPECT_EQ(report.net_pnl, 12.5);
  EXPECT_EQ(report.log,
            "Traded the Research study \"Opening drive\".\n\nFlat at the close.\n\n"
            "The analyst was still answering at the close.");
  // Events first, then the log's friction, then the day's trouble; filed in that order.
  EXPECT_EQ(titles(report.issues), (std::vector<std::string>{"The analyst's provider failed: stream cut", "Chart froze",
                                                             "The signal could not be read"}));
  EXPECT_EQ(ports.filer.titles, (std::vector<std::string>{"Analyst session: The analyst's provider failed: stream cut",
                                                          "Analyst session: Chart froze",
                                                          "Analyst session: The signal could not be read"}));
  EXPECT_EQ(report.issues[1].url, "https://github.com/acme/desk/issues/2");

  const std::string content = ports.inputs_of("journal.save_day").at(0).find("content")->as_string();
  EXPECT_TRUE(content.starts_with("My own notes.\n\n### Analyst session · Evaluation 1\n\n10:00–11:05 New York · 2 trades"))
      << content;
  EXPECT_NE(content.find("- Chart froze (https://github.com/acme/desk/issues/2)"), std::string::npos) << content;

  EXPECT_EQ(ports.ended, (std::vector<std::size_t>{3}));
  ASSERT_EQ(ports.saved.size(), 1u);
  EXPECT_EQ(ports.saved[0].phase, protocol::TradingPhase::done);
  EXPECT_TRUE(ports.saved[0].wakes.empty());
  EXPECT_EQ(titles(ports.saved[0].trouble), (std::vector<std::string>{"The signal could not be read"}));
}

TEST(SessionCloseOut, ADayWithoutASession) {
  Ports ports;
  ports.script["journal.list_trades"] = {trades({trade("t-1", "NQZ6", kStarted)})};
  ports.script["journal.save_setup"] = {object(R"({"id":"setup-1"})")};
  Day day = session_day();
  day.session_id.reset();
  day.started_at.reset();
  day.study = study("NQ");
  day.note = "It did not start.";
  run(ports, day);
  for (const char* never : {"drop_wakes", "alerts.list", "events", "card"})
    EXPECT_EQ(std::count(ports.order.begin(), ports.order.end(), never), 0) << never;
  EXPECT_EQ(ports.inputs_of("journal.bulk_update").size(), 1u);
  const std::string content = ports.inputs_of("journal.save_day").at(0).find("content")->as_string();
  EXPECT_NE(content.find("Traded the Research study \"Opening drive\".\n\nThe analyst wrote no log.\n\nIt did not start."),
            std::string::npos)
      << content;
  // Started at the close-out's own time when the day never started.
  EXPECT_NE(content.find("11:05–11:05 New York · 1 trade · net $10.00"), std::string::npos) << content;
  ASSERT_EQ(ports.saved.size(), 1u);
  EXPECT_EQ(ports.saved[0].phase, protocol::TradingPhase::done);
}

TEST(SessionCloseOut, TheLogIsTheNewestAnswerSinceTheCloseOut) {
  const Timestamp before{kClosing.ns - kMinute};
  const Timestamp after{kClosing.ns + kMinute};
  struct Case {
    const char* what;
    bool closing;
    std::vector<corvane::agent::AgentEventEnvelope> events;
    std::string log;
  } cases[] = {
      {"no close-out time", false, {said(after, "Done.")}, "The analyst wrote no log."},
      {"blank passed over", true, {said(kClosing, "Done."), said(after, " \n\u3000")}, "Done."},
      {"a later event of another kind passed over", true, {said(kClosing, "Done.  "), event(after, corvane::agent::Status{})}, "Done."},
      {"an older event ends the search", true,
       {said(before, "Old."), event(before, corvane::agent::Status{}), said(after, "  ")}, "The analyst wrote no log."},
      {"no events", true, {}, "The analyst wrote no log."},
  };
  for (auto& c : cases) {
    Ports ports;
    ports.events = c.events;
    Day day = session_day();
    if (!c.closing) day.closing_at.reset();
    run(ports, day);
    EXPECT_EQ(ports.report().log, c.log) << c.what;
  }
}

TEST(SessionCloseOut, OpenTradesAreReadAgainUpToTwentyTimes) {
  const auto open = trades({trade("t-1", "NQZ6", kStarted, true)});
  const auto closed = trades({trade("t-1", "NQZ6", kStarted, false)});
  struct Case {
    const char* what;
    std::deque<ToolAnswer> answers;
    std::size_t reads;
    std::size_t trades;
    bool still_open;
  } cases[] = {
      {"closed at once", {closed}, 1, 1, false},
      {"closes on the third read", {open, open, closed}, 3, 1, false},
      {"open for twenty reads", {open}, 20, 1, true},
      {"fails on the third read", {open, open, std::unexpected("journal down")}, 3, 0, false},
      {"not a list", {object(R"({"trades":5})")}, 1, 0, false},
  };
  for (auto& c : cases) {
    Ports ports;
    ports.script["journal.list_trades"] = c.answers;
    run(ports, session_day());
    EXPECT_EQ(ports.inputs_of("journal.list_trades").size(), c.reads) << c.what;
    EXPECT_EQ(ports.slept, std::vector<std::chrono::nanoseconds>(c.reads - 1, std::chrono::milliseconds(250))) << c.what;
    const auto& report = ports.report();
    ASSERT_EQ(report.trades.size(), c.trades) << c.what;
    if (c.trades == 1) {
      EXPECT_EQ(!report.trades[0].exit_price.has_value(), c.still_open) << c.what;
    }
    EXPECT_TRUE(report.issues.empty()) << c.what;  // no read failure is an issue
  }
}

TEST(SessionCloseOut, FilingUnderTheStudysSetup) {
  const auto both = trades({trade("t-1", "NQZ6", kStarted), trade("t-2", "ESZ6", kStarted)});
  const std::string kFailed = "The session's trades could not be filed under the study's setup";
  struct Case {
    const char* what;
    std::string instrument;
    ToolAnswer listed;
    ToolAnswer catalog;
    ToolAnswer saved;
    ToolAnswer updated;
    std::vector<std::string> tools;  // the journal's filing calls made
    std::optional<std::string> filed;  // the bulk update's input
    std::optional<std::string> issue;  // the detail of the filing issue
  } cases[] = {
      {"root only", "NQ", both, object("{}"), object(R"({"id":"new"})"), object("{}"),
       {"journal.get_catalog", "journal.save_setup", "journal.bulk_update"}, R"({"ids":["t-1"],"setupId":"new"})", {}},
      {"no instrument: all", "", both, object("{}"), object(R"({"id":"new"})"), object("{}"),
       {"journal.get_catalog", "journal.save_setup", "journal.bulk_update"}, R"({"ids":["t-1","t-2"],"setupId":"new"})", {}},
      {"setup exists", "NQ", both, object(R"({"setups":[{"studyId":"st-1","id":"old"},{"studyId":"st-1","id":"x"}]})"),
       object("{}"), object("{}"), {"journal.get_catalog", "journal.bulk_update"}, R"({"ids":["t-1"],"setupId":"old"})", {}},
      {"setup id not a string", "NQ", both, object(R"({"setups":[{"studyId":"st-1","id":4}]})"), object(R"({"id":"new"})"),
       object("{}"), {"journal.get_catalog", "journal.save_setup", "journal.bulk_update"},
       R"({"ids":["t-1"],"setupId":"new"})", {}},
      {"nothing on the study's market", "CL", both, object("{}"), object(R"({"id":"new"})"), object("{}"),
       {"journal.get_catalog", "journal.save_setup"}, {}, {}},
      {"no trades", "NQ", trades({}), object("{}"), object("{}"), object("{}"), {}, {}, {}},
      {"catalog fails", "NQ", both, std::unexpected("catalog down"), object("{}"), object("{}"), {"journal.get_catalog"},
       {}, "catalog down"},
      {"new setup without id", "NQ", both, object("{}"), object(R"({"id":null})"), object("{}"),
       {"journal.get_catalog", "journal.save_setup"}, {}, "journal.save_setup returned no id"},
      {"bulk update fails", "NQ", both, object("{}"), object(R"({"id":"new"})"), std::unexpected("locked"),
       {"journal.get_catalog", "journal.save_setup", "journal.bulk_update"}, R"({"ids":["t-1"],"setupId":"new"})",
       "locked"},
  };
  for (auto& c : cases) {
    Ports ports;
    ports.script["journal.list_trades"] = {c.listed};
    ports.script["journal.get_catalog"] = {c.catalog};
    ports.script["journal.save_setup"] = {c.saved};
    ports.script["journal.bulk_update"] = {c.updated};
    Day day = session_day();
    day.study = study(c.instrument);
    day.study->dropped = true;  // a study dropped during the day is still the day's
    run(ports, day);
    std::vector<std::string> filing;
    for (const auto& name : ports.order)
      if (name == "journal.get_catalog" || name == "journal.save_setup" || name == "journal.bulk_update")
        filing.push_back(name);
    EXPECT_EQ(filing, c.tools) << c.what;
    const auto updates = ports.inputs_of("journal.bulk_update");
    if (c.filed) {
      ASSERT_EQ(updates.size(), 1u) << c.what;
      EXPECT_EQ(updates[0], object(*c.filed).value()) << c.what;
    }
    const auto& trouble = ports.saved.at(0).trouble;
    if (c.issue) {
      ASSERT_EQ(trouble.size(), 1u) << c.what;
      EXPECT_EQ(trouble[0].title, kFailed) << c.what;
      EXPECT_EQ(trouble[0].detail, *c.issue) << c.what;
      EXPECT_EQ(trouble[0].from, "corvane") << c.what;
    } else {
      EXPECT_TRUE(trouble.empty()) << c.what;
    }
    EXPECT_TRUE(ports.report().log.starts_with("Traded the Research study \"Opening drive\".\n\n")) << c.what;
  }
}

TEST(SessionCloseOut, FailuresBecomeIssuesOrWarningsAndTheDayIsStillDone) {
  Ports ports;
  ports.script["orders.flatten"] = {std::unexpected("broker away")};
  ports.script["alerts.list"] = {object(R"({"alerts":[{"id":"a-1","sessionId":"s-1"},{"id":"a-2","sessionId":"s-1"},
                                                       {"id":"a-3","sessionId":"s-9"}]})")};
  ports.script["alerts.pause"] = {std::unexpected("no such alert"), object("{}")};
  ports.script["journal.get_day"] = {std::unexpected("journal down")};
  run(ports, session_day());
  EXPECT_EQ(ports.inputs_of("alerts.pause"),
            (std::vector<json::Value>{object(R"({"id":"a-1"})").value(), object(R"({"id":"a-2"})").value()}));
  EXPECT_TRUE(ports.inputs_of("journal.save_day").empty());
  EXPECT_EQ(ports.cards.size(), 1u);
  ASSERT_EQ(ports.saved.size(), 1u);
  EXPECT_EQ(ports.saved[0].phase, protocol::TradingPhase::done);
  EXPECT_EQ(titles(ports.saved[0].trouble),
            (std::vector<std::string>{"Flattening the account at the close failed",
                                      "An alert of the session could not be paused at the close"}));
  EXPECT_EQ(ports.saved[0].trouble[0].detail, "broker away");
  // No repository: every issue says so and nothing goes to GitHub.
  EXPECT_TRUE(ports.filer.titles.empty());
  for (const auto& issue : ports.report().issues) EXPECT_EQ(issue.not_filed, std::string(kNoRepository));

  // A card the conversation refuses, or an alerts list that fails, stops nothing.
  Ports refused;
  refused.card_refused = "no session s-1";
  refused.script["alerts.list"] = {std::unexpected("alerts down")};
  run(refused, session_day());
  EXPECT_TRUE(refused.inputs_of("alerts.pause").empty());
  EXPECT_EQ(refused.inputs_of("journal.save_day").size(), 1u);
  ASSERT_EQ(refused.saved.size(), 1u);
  EXPECT_TRUE(refused.saved[0].trouble.empty());
}

TEST(SessionCloseOut, TheJournalsDayNamesTheStartOnlyAfterTheFirstWindow) {
  const auto windows = core::day_session_windows(kDate);
  ASSERT_FALSE(windows.empty());
  host::TradingSessionReport report;
  report.date = "2026-12-16";
  report.account_name = "Evaluation 1";
  report.started_at = kStarted;
  report.ended_at = kNow;
  const Timestamp later{windows[0].start.ns + 30 * kMinute};
  struct Case {
    Timestamp opens;
    std::string heading;
  } cases[] = {
      {windows[0].start, "### Analyst session · Evaluation 1\n"},
      {later, "### Analyst session · Evaluation 1 · from Tue 15 Dec 18:30\n"},
  };
  for (const auto& c : cases) {
    Ports ports;
    // The section replaces the one of an earlier close-out under the same heading.
    ports.script["journal.get_day"] = {
        json::Value(json::Object{{"content", json::Value(c.heading + "\nold\n\n### Other\nkept")}})};
    DayWindow window = windows[0];
    window.start = c.opens;
    asio::io_context io;
    corvane::testing::run_task(io, write_journal_day(ports, report, window));
    const std::string content = ports.inputs_of("journal.save_day").at(0).find("content")->as_string();
    EXPECT_TRUE(content.starts_with(c.heading + "\n10:00–11:05 New York · 0 trades · net $0.00")) << content;
    EXPECT_EQ(content.find("old"), std::string::npos) << content;
    EXPECT_TRUE(content.ends_with("### Other\nkept")) << content;
  }
}

TEST(SessionCloseOut, TradesSince) {
  const Timestamp bound = kStarted;
  const auto listed = json::Value(json::Value::Array{trade("before", "NQZ6", Timestamp{bound.ns - 1}),
                                                     trade("at", "NQZ6", bound), json::Value("not a trade"),
                                                     trade("after", "NQZ6", Timestamp{bound.ns + 1})});
  auto ids = [](const std::vector<journal::JournalTrade>& ts) {
    std::vector<std::string> out;
    for (const auto& t : ts) out.push_back(t.id);
    return out;
  };
  EXPECT_EQ(ids(trades_since(listed, bound)), (std::vector<std::string>{"at", "after"}));
  EXPECT_EQ(ids(trades_since(listed, std::nullopt)), (std::vector<std::string>{"before", "at", "after"}));
  EXPECT_TRUE(trades_since(json::Value::array(), bound).empty());
  EXPECT_TRUE(trades_since(json::Value(json::Object{{"trades", listed}}), bound).empty());
}

}  // namespace
}  // namespace corvane::runtime::session_runner
