// The stored trading day: what reads, what is refused with which words, and what is written.
#include "runtime/session_runner/day.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/json/json.hpp"

namespace corvane::runtime::session_runner {
namespace {

namespace json = core::json;
using core::Timestamp;

constexpr std::int64_t kMinute = 60'000'000'000;
const Timestamp kOpens{1'765'893'600'000'000'000};  // 2025-12-16 14:00 UTC
const Timestamp kCloses{kOpens.ns + 420 * kMinute};

// The message a stored value refuses with, or "" when it reads. A key given twice only
// a text can hold: that is read from the text itself.
template <class T>
std::string refusal(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "not JSON: " + v.error().message;
  auto r = json::from_value<T>(*v);
  return r ? std::string() : r.error().message;
}
template <class T>
std::string text_refusal(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? std::string() : r.error().message;
}

Day full_day() {
  Day d;
  d.date = core::CalendarDate(2025, 12, 16);
  d.phase = protocol::TradingPhase::closing;
  d.account_id = "acc-1";
  d.account_name = "Evaluation 1";
  d.environment = core::Environment::eval;
  d.opens_at = kOpens;
  d.closes_at = kCloses;
  d.session_id = "s-1";
  d.started_at = Timestamp{kOpens.ns + kMinute};
  d.closing_at = Timestamp{kCloses.ns - 10 * kMinute};
  d.wrap_from = Timestamp{kCloses.ns - 20 * kMinute};
  d.wakes = {"m-1", "m-2"};
  d.alarms = {Alarm{Timestamp{kOpens.ns + 5 * kMinute}, "check the open"}};
  d.trouble = {host::SessionIssue{"Chart froze", "the 5m chart stopped", "analyst", std::nullopt, "no repository"}};
  d.note = "closing";
  d.study = Following{"st-1", "Opening drive", "ab12cd34", "NQ", false, -2, Timestamp{kOpens.ns + 2 * kMinute}, true};
  return d;
}

TEST(SessionDay, WritesEveryKeyAndReadsItBack) {
  const Day d = full_day();
  // Stored as a setting's value: an object, whose keys come sorted.
  const std::string text = json::to_text(json::to_value(d));
  EXPECT_EQ(text,
            R"({"accountId":"acc-1","accountName":"Evaluation 1","alarms":[{"at":1765893900000000000,"note":"check the open"}],)"
            R"("closesAt":1765918800000000000,"closingAt":1765918200000000000,"date":"2025-12-16","environment":"eval",)"
            R"("note":"closing","opensAt":1765893600000000000,"phase":"closing","sessionId":"s-1",)"
            R"("startedAt":1765893660000000000,"study":{"dropped":false,"failing":true,"id":"st-1","instrument":"NQ",)"
            R"("manifestHash":"ab12cd34","name":"Opening drive","nextAt":1765893720000000000,"position":-2.0},)"
            R"("trouble":[{"detail":"the 5m chart stopped","from":"analyst","notFiled":"no repository","title":"Chart froze","url":null}],)"
            R"("wakes":["m-1","m-2"],"wrapFrom":1765917600000000000})");
  auto back = json::from_text<Day>(text);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(json::to_text(json::to_value(*back)), text);

  // Nothing set is written too: none as null, empty lists as arrays.
  Day bare;
  bare.date = core::CalendarDate(2025, 12, 16);
  const std::string bare_text = json::to_text(bare);
  for (const char* key : {R"("sessionId":null)", R"("study":null)", R"("wakes":[])", R"("trouble":[])", R"("wrapFrom":null)"})
    EXPECT_NE(bare_text.find(key), std::string::npos) << key;
  ASSERT_TRUE(json::from_text<Day>(bare_text));
}

TEST(SessionDay, PositionIsAlwaysWrittenAsANumber) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    Day d = full_day();
    d.study->position = bad;
    const std::string text = json::to_text(d);
    EXPECT_NE(text.find(R"("position":0.0)"), std::string::npos) << text;
    auto back = json::from_text<Day>(text);
    ASSERT_TRUE(back) << back.error().to_string();
    EXPECT_EQ(back->study->position, 0);
  }
  // An integer reads as a double and is written back as one.
  auto f = json::from_text<Following>(R"({"id":"s","name":"n","position":3,"nextAt":0})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->position, 3.0);
  EXPECT_NE(json::to_text(*f).find(R"("position":3.0)"), std::string::npos);
}

constexpr std::string_view kRequired =
    R"("date":"2025-12-16","phase":"trading","accountId":"a","accountName":"A","environment":"paper","opensAt":0,"closesAt":1)";

TEST(SessionDay, AbsentKeysAndDefaults) {
  auto d = json::from_text<Day>("{" + std::string(kRequired) + "}");
  ASSERT_TRUE(d) << d.error().to_string();
  EXPECT_FALSE(d->session_id || d->started_at || d->closing_at || d->wrap_from || d->note || d->study);
  EXPECT_TRUE(d->wakes.empty() && d->alarms.empty() && d->trouble.empty());

  auto null_study = json::from_text<Day>("{" + std::string(kRequired) + R"(,"study":null})");
  ASSERT_TRUE(null_study);
  EXPECT_FALSE(null_study->study);

  auto f = json::from_text<Following>(R"({"id":"s","name":"n","position":1.5,"nextAt":"2025-12-16"})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->instrument, "");
  EXPECT_FALSE(f->dropped || f->failing || f->manifest_hash);
  // The phase and the environment also come as an object of one entry.
  auto tagged = json::from_text<Day>(
      R"({"date":"2025-12-16","phase":{"done":null},"accountId":"a","accountName":"A","environment":{"live":null},"opensAt":0,"closesAt":1})");
  ASSERT_TRUE(tagged) << tagged.error().to_string();
  EXPECT_EQ(tagged->phase, protocol::TradingPhase::done);
  EXPECT_EQ(tagged->environment, core::Environment::live);
}

TEST(SessionDay, Refusals) {
  const std::string req(kRequired);
  struct Case {
    std::string text;
    std::string message;
  } day_cases[] = {
      {"{}", "missing field `date`"},
      {R"({"date":"2025-12-16","accountId":"a"})", "missing field `phase`"},
      {"{" + req + R"(,"wakes":null})", "invalid type: null, expected a sequence"},
      {R"({"date":7})", "invalid type: integer `7`, expected a formatted date string"},
      {R"({"phase":"paused"})", "unknown variant `paused`, expected one of `trading`, `closing`, `done`, `skipped`"},
      {R"({"phase":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"environment":"demo"})", "unknown variant `demo`, expected one of `paper`, `sim`, `eval`, `funded`, `live`"},
      {"5", "invalid type: integer `5`, expected struct Day"},
  };
  for (const auto& c : day_cases) EXPECT_EQ(refusal<Day>(c.text), c.message) << c.text;
  // A date that names no day fails with the date reader's reason.
  for (const char* bad : {R"({"date":"2025-13-01"})", R"({"date":"2025-1x-01"})"}) {
    const std::string m = refusal<Day>(bad);
    EXPECT_FALSE(m.empty() || m.starts_with("missing field")) << bad << ": " << m;
  }
  EXPECT_EQ(refusal<Alarm>(R"({"note":"x"})"), "missing field `at`");
  EXPECT_EQ(text_refusal<Day>("{" + req + R"(,"sessionId":"x","sessionId":"y"})"), "duplicate field `sessionId`");
  EXPECT_EQ(text_refusal<Alarm>(R"({"at":0,"note":"x","note":"y"})"), "duplicate field `note`");
  EXPECT_EQ(refusal<Following>(R"({"id":"s","name":"n","nextAt":0})"), "missing field `position`");
  EXPECT_EQ(refusal<Following>(R"({"id":"s","name":"n","position":null,"nextAt":0})").substr(0, 19),
            "invalid type: null,");
}

TEST(SessionDay, ArrayFormEnds) {
  // The first ten fields of a day's array form.
  const std::string ten = R"("2025-12-16","trading","a","A","paper",0,1,null,null,null)";
  struct Case {
    std::string text;
    std::string message;  // "" when it reads
  } cases[] = {
      {R"(["2025-12-16","trading","a"])", "invalid length 3, expected struct Day with 16 elements"},
      {R"(["2025-12-16","trading","a","A","paper",0,1,null,null])", "invalid length 9, expected struct Day with 16 elements"},
      {"[" + ten + "]", "invalid length 14, expected struct Day with 16 elements"},
      {"[" + ten + R"(,null,[],[],[])" + "]", "invalid length 14, expected struct Day with 16 elements"},
      {"[" + ten + R"(,null,[],[],[],"n"])", ""},
      {"[" + ten + R"(,null,[],[[5,"a"]],[],"n",["s","n",null,"",false,1,0,false]])", ""},
      {"[" + ten + R"(,null,[],[],[],"n",null,1])", "invalid length 17, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal<Day>(c.text), c.message) << c.text;

  auto fifteen = json::from_text<Day>("[" + ten + R"(,null,[],[],[],"n"])");
  ASSERT_TRUE(fifteen);
  EXPECT_FALSE(fifteen->study);
  EXPECT_EQ(fifteen->note, "n");
  auto nested = json::from_text<Day>("[" + ten + R"(,null,[],[[5,"a"]],[],"n",["s","n",null,"",false,1,0,false]])");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->alarms.at(0), (Alarm{Timestamp{5}, "a"}));
  EXPECT_EQ(nested->study->position, 1.0);

  EXPECT_EQ(refusal<Following>(R"(["s","n"])"), "invalid length 5, expected struct Following with 8 elements");
  auto short_following = json::from_text<Following>(R"(["s","n",null,"NQ",true,2,9])");
  ASSERT_TRUE(short_following);
  EXPECT_FALSE(short_following->failing);
  EXPECT_EQ(refusal<Alarm>(R"([1])"), "invalid length 1, expected struct Alarm with 2 elements");
  EXPECT_EQ(refusal<Alarm>(R"([1,"a",2])"), "invalid length 3, expected fewer elements in array");
}

TEST(SessionDay, CloseFromAndWindow) {
  Day d;
  d.date = core::CalendarDate(2025, 12, 16);
  d.opens_at = kOpens;
  d.closes_at = kCloses;
  EXPECT_EQ(close_from(d), Timestamp{kCloses.ns - 10 * kMinute});
  EXPECT_EQ(day_window(d), (DayWindow{kOpens, Timestamp{kCloses.ns - 10 * kMinute}, kCloses, d.date}));
  // A window shorter than ten minutes closes out from its start.
  d.closes_at = Timestamp{kOpens.ns + 4 * kMinute};
  EXPECT_EQ(close_from(d), kOpens);
}

}  // namespace
}  // namespace corvane::runtime::session_runner
