// Study records read from stored documents and tool inputs (objects and arrays), with
// their defaults and exact refusals, and written with every key.
#include "research/study/study.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "research/records_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// The declared field list of a study. The array tests take element positions from it, so they
// follow the declaration and not the sorted order in which keys are written.
const json::Record& study_record() { return json_decl(json::Tag<Study>{}); }

// Pins the value each omitted member takes. A changed default alters what every stored document
// without that key means, so it should fail here first.
TEST(StudyRead, ObjectWithOnlyTheRequiredKeysTakesEveryDefault) {
  const Study s = read_value<Study>(js(kStudy));
  EXPECT_EQ(s.id, "study-1");
  EXPECT_FALSE(s.notes);
  EXPECT_EQ(s.execution, Execution{});
  EXPECT_EQ(s.execution.qty, 1.0);
  EXPECT_EQ(s.execution.commission_per_contract, 1.0);
  EXPECT_FALSE(s.execution.stop_ticks);
  EXPECT_FALSE(s.execution.target_ticks);
  // The default is two cases, not an empty list. A document that gives an empty list keeps it
  // empty, as the execution test below shows.
  EXPECT_EQ(s.execution.fill_cases, (std::vector<FillCase>{{"base", 1.0}, {"stressed", 2.0}}));
  EXPECT_EQ(s.gates.min_trades, 100u);
  EXPECT_FALSE(s.gates.min_win_rate);
  // These three gates are on unless a document turns them off, while the win-rate gate above has
  // no threshold until one is given.
  EXPECT_TRUE(s.gates.ci_above_zero && s.gates.each_half_positive && s.gates.development_positive);
  EXPECT_EQ(s.placebo_runs, 100u);
  EXPECT_EQ(s.state, ExperimentState::draft);
  EXPECT_FALSE(s.manifest_hash || s.frozen_at || s.last_verdict || s.origin);
  EXPECT_EQ(s.data.instrument.str(), "NQZ6.CME");
  EXPECT_EQ(s.data.tf.to_string(), "5m");
  EXPECT_FALSE(s.data.from || s.data.to || s.data.window);
  EXPECT_FALSE(s.data.rth_only);
  EXPECT_EQ(s.data.development_share, 0.5);
  EXPECT_TRUE(s.data.levels.empty());
  const auto& rule = std::get<RulesStrategy>(s.strategy).rule;
  EXPECT_EQ(std::get<EmaCross>(rule.value), (EmaCross{9, 21, Sides::both}));
}

// Every row changes one member of the same valid study and reads the whole of it again, so a
// failure can come only from that member. No value means the key is removed, and a dotted path
// such as `strategy.rule.rule` reaches into nested objects.
TEST(StudyRead, EditsOfOneMemberReadOrFailWithTheirExactText) {
  // Some rows need a second look. 4294967295 is the largest u32, so it passes and the next number
  // fails. 9223372036854775808 is 2^63, one past the signed 64-bit range. A decimal instant is
  // taken at 1.0e9 but refused at 9.2e18, even though that would fit. Setting the rule's tag to 1
  // turns the rule into a breakout, so `lookback` is now missing and the old `fast` and `slow` are
  // skipped as unknown keys.
  check_edits<Study>(kStudy, {
      // Required keys, reported in declared order after the last member.
      {"state", std::nullopt, "missing field `state`"},
      {"name", std::nullopt, "missing field `name`"},
      {"generation", std::nullopt, "missing field `generation`"},
      {"Name", "\"x\"", kOk},  // an unknown key is skipped
      {"colour", "[1,2]", kOk},
      {"notes", "null", kOk},
      {"notes", "1", "invalid type: integer `1`, expected a string"},
      // Counts.
      {"placeboRuns", "0", kOk},
      {"placeboRuns", "4294967295", kOk},
      {"placeboRuns", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"placeboRuns", "-1", "invalid value: integer `-1`, expected u32"},
      {"placeboRuns", "100.0", "invalid type: floating point `100.0`, expected u32"},
      {"placeboRuns", "2.5", "invalid type: floating point `2.5`, expected u32"},
      {"placeboRuns", "null", "invalid type: null, expected u32"},
      {"generation", "\"1\"", "invalid type: string \"1\", expected u32"},
      // The lifecycle state.
      {"state", "\"frozen\"", kOk},
      {"state", "{\"draft\":null}", kOk},
      {"state", "{\"draft\":1}", "invalid type: integer `1`, expected unit"},
      {"state", "\"Frozen\"", "unknown variant `Frozen`, expected one of `draft`, `frozen`, `recorded`"},
      {"state", "\"archived\"", "unknown variant `archived`, expected one of `draft`, `frozen`, `recorded`"},
      {"state", "{}", "invalid value: map, expected map with a single key"},
      {"state", "0", "invalid type: integer `0`, expected string or map"},
      // The verdict.
      {"lastVerdict", "\"lead\"", kOk},
      {"lastVerdict", "null", kOk},
      {"lastVerdict", "\"Lead\"", "unknown variant `Lead`, expected one of `qualified`, `lead`, `rejected`"},
      // Nested records: a present `gates` needs its own minTrades; null is no default.
      {"gates", "{}", "missing field `minTrades`"},
      {"gates", "{\"minTrades\":30.0}", "invalid type: floating point `30.0`, expected u32"},
      {"gates", "{\"minTrades\":30}", kOk},
      {"gates", "null", "invalid type: null, expected struct Gates"},
      {"execution", "null", "invalid type: null, expected struct Execution"},
      {"execution", "[]", kOk},
      {"data", "null", "invalid type: null, expected struct StudyData"},
      {"data", "{\"instrument\":\"NQZ6.CME\"}", "missing field `tf`"},
      {"data", "[\"NQZ6.CME\"]", "invalid length 1, expected struct StudyData with 8 elements"},
      // Instants.
      {"frozenAt", "1.5", "invalid timestamp 1.5"},
      {"frozenAt", "9223372036854775808", "timestamp out of range"},
      {"frozenAt", "9.2e18", "invalid timestamp 9200000000000000000"},
      {"frozenAt", "\"tomorrow\"",
       "invalid timestamp \"tomorrow\": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD"},
      {"frozenAt", "true",
       "invalid type: boolean `true`, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
      {"frozenAt", "-5", kOk},
      {"frozenAt", "1.0e9", kOk},
      {"frozenAt", "\"2026-10-02T14:42:30-04:00\"", kOk},
      // Origins.
      {"origin", "{\"kind\":\"user\",\"clientId\":\"c-1\"}", kOk},
      {"origin", "[\"external\",\"c-1\"]", kOk},
      {"origin", "[\"agent\",\"ses_1\"]", "invalid length 1, expected struct variant Origin::Agent with 2 elements"},
      {"origin", "{\"kind\":\"agent\",\"sessionId\":\"ses_1\"}", "missing field `provider`"},
      {"origin", "{\"kind\":\"robot\"}", "unknown variant `robot`, expected one of `user`, `agent`, `external`"},
      {"origin", "\"user\"", "invalid type: string \"user\", expected internally tagged enum Origin"},
      // Strategies: the kind is a word; only the rule inside may be an index.
      {"strategy.kind", "1", "invalid type: integer `1`, expected variant identifier"},
      {"strategy.kind", std::nullopt, "missing field `kind`"},
      {"strategy.kind", "\"Rules\"", "unknown variant `Rules`, expected `rules` or `script`"},
      {"strategy.rule.rule", "1", "missing field `lookback`"},
      {"strategy.rule.rule", "3", "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {"strategy", "5", "invalid type: integer `5`, expected internally tagged enum Strategy"},
  });
}

// Two orders are at work: members that are present are read in sorted key order, and only after
// the last of them are missing keys looked for, in declared order.
TEST(StudyRead, TheFirstFailingMemberInKeyOrderIsReportedBeforeMissingKeys) {
  // `data` sorts before `id` and `strategy`: its failure is the one reported.
  json::Value v = edited(js(kStudy), "data", "5");
  // The study now has three faults: a bad `data`, a missing `id` and a bad `strategy`. Reading
  // stops at the first one it meets.
  v = edited(v, "id", std::nullopt);
  v = edited(v, "strategy", "7");
  EXPECT_EQ(outcome<Study>(v), "invalid type: integer `5`, expected struct StudyData");
  // With both keys gone, `name` is reported because it is declared before `state`.
  EXPECT_EQ(outcome<Study>(edited(edited(js(kStudy), "name", std::nullopt), "state", std::nullopt)),
            "missing field `name`");
  // Keys match exactly: "Name" is an unknown key, skipped, and `name` is still missing.
  EXPECT_EQ(outcome<Study>(edited(edited(js(kStudy), "name", std::nullopt), "Name", "\"x\"")),
            "missing field `name`");
}

// Instants may be integers, decimals, dates or digits in quotes, and all of them end up as one
// signed count of nanoseconds.
TEST(StudyRead, InstantsReadAsUtcNanoseconds) {
  struct Row {
    std::string text;
    std::int64_t ns;
  };
  // The −5 row shows that times before 1970 are valid, and a bare date means midnight UTC. The
  // quoted digits end in 1 on purpose: a double cannot hold that number exactly, so the last digit
  // survives only if the text is read as an integer.
  const std::vector<Row> rows = {
      {"-5", -5},
      {"\"2025-03-04\"", 1741046400000000000},
      {"\"1741046400000000001\"", 1741046400000000001},
      {"2e9", 2000000000},
  };
  for (const Row& row : rows) {
    // The row's text is spliced in as JSON, which is why the string rows carry their own escaped
    // quotes.
    const Study s = read_value<Study>(edited(js(kStudy), "frozenAt", row.text));
    ASSERT_TRUE(s.frozen_at) << row.text;
    EXPECT_EQ(s.frozen_at->ns, row.ns) << row.text;
  }
}

TEST(StudyRead, InstrumentsReadThroughTheInstrumentIdReader) {
  // Spaces around the id are dropped and letters raised to capitals, so the study holds the normal
  // form and not the text as typed.
  const Study s = read_value<Study>(edited(js(kStudy), "data.instrument", "\" nqz6.cme \""));
  EXPECT_EQ(s.data.instrument.str(), "NQZ6.CME");
  // One dot separates symbol and venue; a second dot is refused, and the message quotes the text
  // as it was given.
  EXPECT_EQ(outcome<Study>(edited(js(kStudy), "data.instrument", "\"a.b.c\"")),
            "invalid instrument id \"a.b.c\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /");
  EXPECT_EQ(outcome<Study>(edited(js(kStudy), "data.tf", "\"7x\"")),
            "unknown timeframe \"7x\"; write a count and a unit, like 15s 5m 2h 1D, from 1s to 24h or 1D to 365D");
}

// An array cannot skip a member in the middle, so a member with a default still needs its place
// filled if anything after it is given. Only the last two of the sixteen, the verdict and the
// origin, may be left off.
TEST(StudyRead, ArrayFormNeedsItsFirstFourteenElements) {
  // Both keys are set to null so that every one of the first fourteen places has a value to copy.
  const json::Value full = edited(edited(js(kStudy), "manifestHash", "null"), "frozenAt", "null");
  struct Row {
    std::size_t n;
    std::string outcome;
  };
  // The length in a message is the position of the first required element not found, which is not
  // always the array's own size. With four elements, `notes` at index 4 takes its default and
  // `data` at index 5 is the first to fail, so the message says 5, the same as for an array of
  // five.
  const std::vector<Row> rows = {
      {16, kOk},
      {14, kOk},
      {13, "invalid length 13, expected struct Study with 16 elements"},
      {10, "invalid length 10, expected struct Study with 16 elements"},
      {5, "invalid length 5, expected struct Study with 16 elements"},
      {4, "invalid length 5, expected struct Study with 16 elements"},  // notes defaulted, data not
      {0, "invalid length 0, expected struct Study with 16 elements"},
  };
  for (const Row& row : rows) {
    json::Value array = positional(full, study_record(), row.n);
    // The defaulted members stand before `state`: their places hold values.
    for (std::size_t i = 0; i < row.n; ++i) {
      const std::string& key = study_record().fields()[i].key;
      if (key == "execution") array.as_array()[i] = js("{}");
      if (key == "gates") array.as_array()[i] = js("{\"minTrades\":100}");
      if (key == "placeboRuns") array.as_array()[i] = js("100");
    }
    EXPECT_EQ(outcome<Study>(array), row.outcome) << row.n;
  }
  // Indexes 7, 8 and 9 are `execution`, `gates` and `placeboRuns`. The nested records may be
  // arrays as well: an empty one gives the default execution, and `[30]` sets the minimum trade
  // count.
  json::Value array = positional(full, study_record(), 14);
  array.as_array()[7] = js("[]");
  array.as_array()[8] = js("[30]");
  array.as_array()[9] = js("0");
  const Study s = read_value<Study>(array);
  EXPECT_EQ(s.gates.min_trades, 30u);
  EXPECT_EQ(s.placebo_runs, 0u);
  EXPECT_FALSE(s.last_verdict || s.origin);
  // Fourteen elements and three nulls make 17, one more than the record has. The count is refused
  // even though the extra value is null.
  for (int extra = 0; extra < 3; ++extra) array.as_array().push_back(json::Value());
  EXPECT_EQ(outcome<Study>(array), "invalid length 17, expected fewer elements in array");
}

// Writing leaves nothing out. Members without a value appear as null, so a draft has the same
// sixteen keys as a finished record and differs only in their values.
TEST(StudyWrite, ADraftWritesSixteenKeysInKeyOrder) {
  Study s = read_value<Study>(js(kStudy));
  const json::Value v = json::to_value(s);
  ASSERT_EQ(v.as_object().size(), 16u);
  for (const char* key : {"manifestHash", "frozenAt", "lastVerdict", "notes", "origin"}) {
    EXPECT_TRUE(v.find(key)->is_null()) << key;
  }
  // `find` on a tree says nothing about order, so the printed text is searched and the positions
  // of three keys are compared.
  const std::string text = json::print(v);
  EXPECT_LT(text.find("\"data\""), text.find("\"execution\""));
  EXPECT_LT(text.find("\"execution\""), text.find("\"family\""));
  EXPECT_EQ(json::print(*v.find("strategy")),
            R"({"kind":"rules","rule":{"fast":9,"rule":"ema_cross","sides":"both","slow":21}})");
  EXPECT_EQ(json::print(*v.find("gates")),
            R"({"ciAboveZero":true,"developmentPositive":true,"eachHalfPositive":true,"minTrades":100,"minWinRate":null})");
  EXPECT_EQ(json::print(*v.find("data")),
            R"({"developmentShare":0.5,"from":null,"instrument":"NQZ6.CME","levels":[],"rthOnly":false,"tf":"5m","to":null,"window":null})");

  // Fills in the members that were null in the draft, so that the round trip below covers both
  // their written form and their reading.
  s.notes = "Known from the 2024 tape.";
  s.state = ExperimentState::recorded;
  s.manifest_hash = std::string(64, 'a');
  s.frozen_at = core::Timestamp{1767225600000000000};
  s.last_verdict = Verdict::lead;
  s.origin = core::Origin::agent(core::SessionId("ses_1"), "codex");
  s.data.window = TimeWindow{"09:30", "11:30", std::nullopt};
  const json::Value again = json::to_value(s);
  // Reading back what was written must give an equal study, or saving and loading would change a
  // record.
  EXPECT_EQ(read_value<Study>(again), s);
  EXPECT_EQ(json::print(*again.find("origin")), R"({"kind":"agent","provider":"codex","sessionId":"ses_1"})");
  EXPECT_EQ(json::print(*again.find("data")->find("window")), R"({"end":"11:30","start":"09:30","timeZone":null})");
  // The text written straight in key order is the printed tree.
  auto direct = json::ValueText::write(s);
  // There are two ways to produce the text, through a tree and directly. They must agree byte for
  // byte, because both write the same record.
  ASSERT_TRUE(direct);
  EXPECT_EQ(direct->text(), json::print(again));
  s.origin = core::Origin::user();
  // A user origin without a client id writes only its kind, unlike the study's own members, which
  // are written as null when empty.
  EXPECT_EQ(json::print(*json::to_value(s).find("origin")), R"({"kind":"user"})");
}

// An empty object, an empty array and a default-built value are the same execution, since every
// member has a default.
TEST(ExecutionRead, EmptyFormsAreTheDefaultExecution) {
  // The three adjacent literals join into one line of JSON. Whole amounts carry `.0`, since these
  // members are decimals.
  const std::string kDefault =
      R"({"commissionPerContract":1.0,"fillCases":[{"name":"base","slippageTicks":1.0},)"
      R"({"name":"stressed","slippageTicks":2.0}],"qty":1.0,"stopTicks":null,"targetTicks":null})";
  EXPECT_EQ(json::print(json::to_value(Execution{})), kDefault);
  EXPECT_EQ(read_value<Execution>(js("{}")), Execution{});
  EXPECT_EQ(read_value<Execution>(js("[]")), Execution{});
  // A short array fills members from the front, so the single element is `qty` and the rest keep
  // their defaults.
  EXPECT_EQ(read_value<Execution>(js("[2]")).qty, 2.0);
  EXPECT_EQ(read_value<Execution>(js(R"({"qty":3})")).qty, 3.0);
  // A number read from an integer is written back as a float: the manifest hashes it so.
  EXPECT_EQ(json::print(*json::to_value(read_value<Execution>(js(R"({"qty":3})"))).find("qty")), "3.0");
  EXPECT_TRUE(read_value<Execution>(js(R"({"fillCases":[]})")).fill_cases.empty());
  EXPECT_FALSE(read_value<Execution>(js(R"({"stopTicks":null})")).stop_ticks);
  // The elements are quantity, commission, stop and target, so 8 is the stop, and the null after
  // it leaves the target unset.
  EXPECT_EQ(read_value<Execution>(js(R"([1,1,8,null])")).stop_ticks, 8.0);
  // Null is accepted only for optional members such as the two tick distances; `qty` and
  // `fillCases` refuse it instead of falling back to a default. An array of six is one longer than
  // the five members. Unknown keys are skipped inside a fill case too.
  corvane::testing::check_value_reads<Execution>({
      {R"({"qty":null})", "invalid type: null, expected f64"},
      {R"({"stopTicks":"2"})", "invalid type: string \"2\", expected f64"},
      {R"({"fillCases":null})", "invalid type: null, expected a sequence"},
      {R"({"fillCases":[{"name":"base"}]})", "missing field `slippageTicks`"},
      {R"({"fillCases":[["base"]]})", "invalid length 1, expected struct FillCase with 2 elements"},
      {R"({"fillCases":[{"name":"base","slippageTicks":1,"colour":"red"}]})", kOk},
      {R"([1,1,null,null,[],0])", "invalid length 6, expected fewer elements in array"},
      {R"("default")", "invalid type: string \"default\", expected struct Execution"},
  });
}

TEST(StudyDataRead, ObjectAndArrayFormsWithTheirDefaults) {
  // Instrument and timeframe are the only members without defaults, so two elements are enough and
  // the other six may be left off.
  const StudyData two = read_value<StudyData>(js(R"(["NQZ6.CME","5m"])"));
  EXPECT_EQ(two, read_value<StudyData>(js(R"({"instrument":"NQZ6.CME","tf":"5m","colour":1})")));
  EXPECT_FALSE(two.from || two.to || two.window);
  EXPECT_FALSE(two.rth_only);
  EXPECT_EQ(two.development_share, 0.5);
  EXPECT_TRUE(two.levels.empty());
  EXPECT_EQ(read_value<StudyData>(js(R"({"instrument":"NQZ6.CME","tf":"5m","developmentShare":1})")).development_share,
            1.0);
  // The level names keep the order they were given in: `b.x` stays ahead of `a.y@NDX`, with no
  // sorting.
  EXPECT_EQ(read_value<StudyData>(js(R"({"instrument":"NQZ6.CME","tf":"5m","levels":["b.x","a.y@NDX"]})")).levels,
            (std::vector<std::string>{"b.x", "a.y@NDX"}));
  // Leaving a member out and setting it to null are different things: `levels`, `rthOnly` and
  // `developmentShare` may be absent but not null, while `window` may be either. When two members
  // are bad, the key that sorts first is reported.
  corvane::testing::check_value_reads<StudyData>({
      {R"(["NQZ6.CME"])", "invalid length 1, expected struct StudyData with 8 elements"},
      {R"(["NQZ6.CME","5m",null,null,false,0.5,[],null,1])", "invalid length 9, expected fewer elements in array"},
      {R"({"tf":"5m"})", "missing field `instrument`"},
      {R"({"instrument":"NQZ6.CME","tf":"5m","levels":null})", "invalid type: null, expected a sequence"},
      {R"({"instrument":"NQZ6.CME","tf":"5m","rthOnly":null})", "invalid type: null, expected a boolean"},
      {R"({"instrument":"NQZ6.CME","tf":"5m","developmentShare":null})", "invalid type: null, expected f64"},
      {R"({"instrument":"NQZ6.CME","tf":"5m","window":null})", kOk},
      {R"({"instrument":"NQZ6.CME","tf":5})", "invalid type: integer `5`, expected a string"},
      // Both bad: `instrument` sorts first.
      {R"({"instrument":7,"tf":"7x"})", "invalid type: integer `7`, expected a string"},
  });
}

// This record is stricter than the ones around it, since an unknown key is an error here.
// Otherwise a misspelt `timezone` would be dropped silently and the window would read as having no
// time zone.
TEST(TimeWindowRead, RefusesKeysOutsideItsThreeAndKeepsTheTexts) {
  const TimeWindow w = read_value<TimeWindow>(js(R"({"start":"09:30","end":"11:30"})"));
  EXPECT_EQ(w, (TimeWindow{"09:30", "11:30", std::nullopt}));
  EXPECT_EQ(read_value<TimeWindow>(js(R"(["09:30","11:30"])")), w);
  // The reader takes the three texts as they are. Neither an hour of 25 nor an invented zone name
  // fails at this stage, so a caller cannot take a window that was read as a valid one.
  EXPECT_EQ(read_value<TimeWindow>(js(R"(["9","25:99","Mars/Olympus"])")).time_zone, "Mars/Olympus");
  EXPECT_EQ(json::print(json::to_value(w)), R"({"end":"11:30","start":"09:30","timeZone":null})");
  corvane::testing::check_value_reads<TimeWindow>({
      {R"({"start":"09:30","end":"11:30","timezone":"UTC"})",
       "unknown field `timezone`, expected one of `start`, `end`, `timeZone`"},
      {R"({"end":"11:30"})", "missing field `start`"},
      {R"({"start":930,"end":"11:30"})", "invalid type: integer `930`, expected a string"},
      {R"("09:30")", "invalid type: string \"09:30\", expected struct TimeWindow"},
      {R"(["09:30"])", "invalid length 1, expected struct TimeWindow with 3 elements"},
      {R"([])", "invalid length 0, expected struct TimeWindow with 3 elements"},
      {R"(["09:30","11:30",null,null])", "invalid length 4, expected fewer elements in array"},
  });
  // Inside a study's data an unknown window key still fails; beside the window it is skipped.
  EXPECT_EQ(outcome<Study>(edited(js(kStudy), "data.window", R"({"start":"09:30","end":"11:30","zone":"UTC"})")),
            "unknown field `zone`, expected one of `start`, `end`, `timeZone`");
  // The same misspelt key one level up belongs to the study's data, which skips keys it doesn't
  // know.
  EXPECT_EQ(outcome<Study>(edited(js(kStudy), "data.timezone", "\"UTC\"")), kAccepted);
}

// The first part is the rule's own word for a rules strategy and `script` for a script, with
// underscores turned into dashes. The second is the instrument up to the dot, so
// `BTC-USD.COINBASE` gives `BTC-USD` and keeps its own dash. An id without a venue is used whole.
TEST(StudyDefaultFamily, KindWordSlashTheSymbolPart) {
  struct Row {
    std::string strategy;
    std::string instrument;
    std::string family;
  };
  const std::vector<Row> rows = {
      {R"({"kind":"rules","rule":{"rule":"breakout","lookback":20,"holdBars":5}})", "NQZ6.CME", "breakout/NQZ6"},
      {R"({"kind":"script","code":"export function positions(){}"})", "BTC-USD.COINBASE", "script/BTC-USD"},
      {R"({"kind":"rules","rule":{"rule":"ema_cross","fast":9,"slow":21}})", "NQ", "ema-cross/NQ"},
      {R"({"kind":"rules","rule":["rsi_reversion",14,30,70,10]})", "ES", "rsi-reversion/ES"},
  };
  for (const Row& row : rows) {
    // Both the strategy and the instrument are replaced in the base study, so each row goes
    // through the normal reader before the family is worked out.
    json::Value v = edited(js(kStudy), "strategy", row.strategy);
    v = edited(v, "data.instrument", "\"" + row.instrument + "\"");
    EXPECT_EQ(Study::default_family(read_value<Study>(v)), row.family) << row.strategy;
  }
}

}  // namespace
}  // namespace corvane::research
