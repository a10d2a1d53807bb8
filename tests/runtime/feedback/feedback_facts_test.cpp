// The rules every feedback fact follows: the cleaning of keys and texts, the order of the
// identifiers redaction replaces, the instrument match of order events and the lines of
// the build, the system, the accounts and the events.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "runtime/feedback/feedback_facts.hpp"

namespace corvane::runtime::feedback {
namespace {

namespace json = core::json;
using protocol::FeedbackItem;

// Keys are trimmed and lower-cased, then must start with a letter; dots, digits and underscores
// may follow, while hyphens and inner spaces are refused. The limit is 40 characters, tested on
// both sides of the edge.
TEST(FeedbackFacts, KeysAreCleanedOrRefused) {
  const struct {
    std::string key;
    std::optional<std::string> cleaned;
  } cases[] = {
      {" Chart ", "chart"},
      {"App.Version_2", "app.version_2"},
      {"1x", std::nullopt},
      {"a-b", std::nullopt},
      {"two words", std::nullopt},
      {"", std::nullopt},
      {std::string(40, 'k'), std::string(40, 'k')},
      {std::string(41, 'k'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto item = clean_item({c.key, "Label", "value", std::nullopt}, {});
    // A bad key drops the whole item, which shows here as nullopt.
    EXPECT_EQ(item ? std::optional(item->key) : std::nullopt, c.cleaned);
  }
}

TEST(FeedbackFacts, TextsAreRedactedThenCut) {
  const std::vector<std::string> ids{"APEX-123456"};
  auto item = clean_item({"k", std::string(61, 'l'), "on APEX-123456 today", std::string("  \n ")}, ids);
  ASSERT_TRUE(item);
  // 61 characters become 59 plus the ellipsis, 60 in all. The limit counts characters, since the
  // ellipsis alone takes three bytes in UTF-8.
  EXPECT_EQ(item->label, std::string(59, 'l') + "…");
  EXPECT_EQ(item->value.find("APEX-123456"), std::string::npos) << item->value;
  EXPECT_EQ(item->detail, std::nullopt);  // blank once trimmed: dropped
  auto long_detail = clean_item({"k", "l", "v", std::string(40001, 'd')}, {});
  // The same rule with a limit of 40000: 39999 characters and the ellipsis.
  EXPECT_EQ(long_detail->detail, std::string(39999, 'd') + "…");
}

// Longest first matters because the identifiers contain each other: replacing "APEX" first would
// break up "rithmic-apex:APEX-1" and leave the rest of it readable. Two characters ("AB") are too
// short to keep, three ("xyz") are enough, and " APEX " is trimmed.
TEST(FeedbackFacts, IdentifiersRunLongestFirstWithoutShortOrRepeatedOnes) {
  const std::vector<std::string> seen{"AB", " APEX ", "APEX-1", "rithmic-apex:APEX-1", "APEX-1", "xyz"};
  EXPECT_EQ(order_identifiers(seen), (std::vector<std::string>{"rithmic-apex:APEX-1", "APEX-1", "APEX", "xyz"}));
}

TEST(FeedbackFacts, AccountIdentifiersSkipPaper) {
  core::TradingAccount live;
  live.id = core::AccountId("rithmic-apex:APEX-123");
  live.display_name = "Pat's Apex";
  live.environment = core::Environment::live;
  live.external_ref_masked = "••••0123";
  core::TradingAccount paper;
  paper.id = core::AccountId("paper-1");
  paper.display_name = "Paper 1";
  const std::vector<core::TradingAccount> accounts{paper, live};
  // The live account gives its id, its name, the part of the id after the colon and the masked
  // reference. The paper account gives nothing, although it comes first in the list.
  EXPECT_EQ(account_identifiers(accounts),
            (std::vector<std::string>{"rithmic-apex:APEX-123", "Pat's Apex", "APEX-123", "••••0123"}));
}

// A full symbol is a root, a month letter and one or two year digits, with an optional exchange
// after a dot. NQM lacks the year, NQZ256 has a digit too many, and A in NQA6 is no futures month
// code. A bare root matches its contracts in either direction, but MNQ is a different root from
// NQ. Case is ignored; a leading space is not.
TEST(FeedbackFacts, InstrumentsMatchByRootAndMonth) {
  const struct {
    std::string_view asked, event;
    bool match;
  } cases[] = {
      {"NQ", "NQZ6.CME", true}, {"NQ", "NQZ25", true},  {"NQZ6", "NQ", true},      {"NQ.CME", "NQZ6.CME", true},
      {"nq", "NQZ6", true},     {"NQ", "NQM", false},   {"NQ", "ES", false},       {" NQ", "NQ", false},
      {"NQ", "NQZ256", false},  {"NQ", "NQA6", false},  {"NQ", "MNQZ6", false},    {"NQ", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.asked) + " / " + std::string(c.event));
    EXPECT_EQ(instrument_matches(c.asked, c.event), c.match);
  }
}

// The runtime's version is added only when the app's differs from it, and an empty commit is left
// out. The system lines expect a Linux x86_64 build, and the app kind is matched by exact case, so
// "Desktop" adds nothing.
TEST(FeedbackFacts, BuildAndSystemLines) {
  using protocol::FeedbackApp;
  EXPECT_EQ(build_line(FeedbackApp{}), "Corvane 0.1.0");
  EXPECT_EQ(build_line(FeedbackApp{"0.1.0", "abc1234", std::nullopt}), "Corvane 0.1.0 (abc1234)");
  EXPECT_EQ(build_line(FeedbackApp{"0.2.0", "", std::nullopt}), "Corvane 0.2.0 · runtime 0.1.0");
  EXPECT_EQ(system_line(FeedbackApp{"", std::nullopt, "desktop"}), "Linux · x86_64 · desktop app");
  EXPECT_EQ(system_line(FeedbackApp{"", std::nullopt, "browser"}), "Linux · x86_64 · browser");
  EXPECT_EQ(system_line(FeedbackApp{"", std::nullopt, "Desktop"}), "Linux · x86_64");
}

TEST(FeedbackFacts, BrokerLabelsAndLocks) {
  // Contains both "rithmic" and "paper", whatever the case: paper has to win.
  EXPECT_EQ(broker_label("RITHMIC-PAPER"), "Paper");
  EXPECT_EQ(broker_label("rithmic-apex"), "Rithmic");
  EXPECT_EQ(broker_label("mock-1"), "Test connection");
  EXPECT_EQ(broker_label("my-fake"), "Test connection");
  EXPECT_EQ(broker_label("tradovate"), "Other");
  const core::Timestamp end{1'767'258'000'000'000'000};  // 2026-01-01 09:00Z
  EXPECT_EQ(lock_sentence(core::LockKind::manual, end),
            "Locked by the trader: entries refused until 2026-01-01 09:00Z; exits, stops and targets work");
  // Differs from the manual lock in its ending: this one promises exits only, without stops and
  // targets.
  EXPECT_EQ(lock_sentence(core::LockKind::daily_loss, end),
            "Daily loss limit reached: entries refused until 2026-01-01 09:00Z; exits work");
}

// Builds a call record with a fixed id and start time, so that whole lines can be compared.
// `input` must be valid JSON, because the parse result is dereferenced unchecked.
host::ToolCallRecord call(std::string tool, std::string input, host::ToolCallStatus status = host::ToolCallStatus::ok) {
  host::ToolCallRecord r;
  r.call_id = "call_1";
  r.tool = std::move(tool);
  r.origin = core::Origin::user();
  r.input = *json::parse(input);
  r.status = status;
  r.started_at = core::Timestamp{1'767'225'600'123'000'000};  // 2026-01-01 00:00:00.123Z
  return r;
}

TEST(FeedbackFacts, AnEventLineShowsTheOrderFieldsInTheirOrder) {
  // The input lists tif first, but the line has its own order: side, quantity, limit, tif, flags,
  // steps, instrument. The empty orderType, the null stopPrice and the false mode disappear, and
  // the array of steps shrinks to its length.
  auto c = call("orders.submit",
                R"({"tif":"day","side":"buy","qty":2,"limitPrice":21000.25,"reduceOnly":true,"orderType":"",)"
                R"("stopPrice":null,"mode":false,"steps":[1,2,3],"instrument":"NQZ6"})");
  c.origin = core::Origin::agent(core::SessionId("ses_1"), "codex");
  c.summary = "bought 2";
  // An agent's call is shown as "analyst", and the summary follows the dash.
  EXPECT_EQ(order_event_line(c, "NQZ6"),
            "2026-01-01 00:00:00.123Z  orders.submit  analyst  ok  buy  2  limit=21000.25  day  reduceOnly  3 steps  "
            "NQZ6 — bought 2");
  auto refused = call("orders.cancel", R"({"orderId":"o-1"})", host::ToolCallStatus::error);
  refused.origin = core::Origin::external("cl_1");
  refused.error = host::ToolErrorInfo::invalid_input("no such order");
  // A failed call shows its error in place of a summary. The orderId is not printed, and without
  // an instrument that column is missing.
  EXPECT_EQ(order_event_line(refused, std::nullopt),
            "2026-01-01 00:00:00.123Z  orders.cancel  mcp client  error — refused: no such order");
}

// Of the 54 calls, the pending one, the one without an instrument and the ES one drop out on an NQ
// chart. That leaves 51, one more than the limit.
TEST(FeedbackFacts, EventLinesKeepTheLast50OnTheChartOldestFirst) {
  std::vector<EventCall> newest_first;
  newest_first.push_back({call("orders.submit", "{}", host::ToolCallStatus::pending_approval), "NQZ6"});
  newest_first.push_back({call("orders.cancel", "{}"), std::nullopt});  // no instrument: off the chart
  newest_first.push_back({call("orders.submit", "{}"), "ESZ6"});
  for (int i = 0; i < 51; ++i) {
    // Quantities run from 51 for the newest down to 1 for the oldest, so a line's quantity tells
    // its place.
    auto c = call("orders.modify", fmt::format(R"({{"qty":{}}})", 51 - i));
    newest_first.push_back({std::move(c), "NQZ6"});
  }
  auto lines = order_event_lines(newest_first, std::string("NQ"));
  ASSERT_EQ(lines.size(), 50u);
  // The two spaces before the 2 keep this from matching 12 or 22.
  EXPECT_NE(lines.front().find("  2  NQZ6"), std::string::npos) << lines.front();  // qty 1 is the one left out
  EXPECT_NE(lines.back().find("  51  NQZ6"), std::string::npos) << lines.back();
  EXPECT_EQ(order_events_value(lines.size(), std::string("NQ")), "The last 50 on NQ");
  // Without a chart every call but the waiting one stays.
  EXPECT_EQ(order_event_lines(std::span(newest_first).first(3), std::nullopt).size(), 2u);
  EXPECT_EQ(order_events_value(0, std::nullopt), "None");
  // A count of one gets its own wording instead of "The last 1".
  EXPECT_EQ(order_events_value(1, std::string("NQ")), "The last one on NQ");
  EXPECT_EQ(errors_value(0), "None since Corvane started");
  EXPECT_EQ(errors_value(1), "1 since Corvane started");
  EXPECT_EQ(errors_value(7), "The last 7 since Corvane started");
}

}  // namespace
}  // namespace corvane::runtime::feedback
