// The research tools' records: the inputs read by key and by position with their exact
// refusals, the digests written from stored runs and read back as the session runner
// reads them, and the schema documents the descriptors carry.
#include "research/tools/records.hpp"

#include <gtest/gtest.h>

#include "research/records_fixture.hpp"

namespace corvane::research {
namespace {

using namespace testing;
using corvane::testing::check_value_reads;

// The order matters twice: a refusal lists the keys this way, and the array form of the input
// takes its elements in the same order, as the positional case below shows with `id` first and
// `strategy` seventh. A field added, renamed or moved changes this text.
constexpr std::string_view kSaveKeys =
    "one of `id`, `name`, `family`, `hypothesis`, `notes`, `data`, `strategy`, `execution`, `gates`, `placeboRuns`";

// The smallest valid `data` and `strategy` members, kept apart so that a case can leave one out
// and see which field is reported missing.
const std::string kData = R"("data":{"instrument":"NQZ6.CME","tf":"5m"})";
const std::string kRule = R"("strategy":{"kind":"rules","rule":{"rule":"ema_cross","fast":9,"slow":21}})";
// `more` is spliced in just before the closing brace, so it must be empty or start with a comma,
// as in `,"x":1`. With nothing added the text holds the four required fields and no optional one.
std::string save_input(std::string more = "") {
  return R"({"name":"EMA","hypothesis":"h",)" + kData + "," + kRule + more + "}";
}

// Each pair is a JSON text and its exact outcome, `kOk` when it reads. An input reads from an
// object or from an array in field order; any other JSON type is refused with the struct's name in
// the message.
TEST(ToolInputs, ReadByKeyOrPositionWithTheirExactRefusals) {
  check_value_reads<NoInput>({
      {"{}", kOk},
      {"[]", kOk},
      {R"({"x":1})", "unknown field `x`, there are no fields"},
      {"[1]", "invalid length 1, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct NoInput"},
      {R"("a")", "invalid type: string \"a\", expected struct NoInput"},
  });
  // A null does not count as absent for a required string: it gets a type refusal, not a
  // missing-field one. Arrays fail differently on each side of the right length: two elements for
  // one field asks for fewer, none names the struct and its count.
  check_value_reads<StudyIdInput>({
      {R"({"id":"s1"})", kOk},
      {R"(["s1"])", kOk},
      {"{}", "missing field `id`"},
      {R"({"id":null})", "invalid type: null, expected a string"},
      {R"({"id":"s1","extra":1})", "unknown field `extra`, expected `id`"},
      {R"(["a","b"])", "invalid length 2, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct StudyIdInput with 1 element"},
      {R"("s1")", "invalid type: string \"s1\", expected struct StudyIdInput"},
  });
  check_value_reads<RunIdInput>({
      {R"({"runId":"r1"})", kOk},
      {R"({"id":"r1"})", "unknown field `id`, expected `runId`"},
      {R"({"runId":1})", "invalid type: integer `1`, expected a string"},
      {"[]", "invalid length 0, expected struct RunIdInput with 1 element"},
      {"true", "invalid type: boolean `true`, expected struct RunIdInput"},
  });
  // With both fields absent the first declared one is named. The list of known keys also changes
  // form with its length: a lone key stands alone, two are joined by `or`, and longer lists start
  // with `one of`.
  check_value_reads<ArchiveRunInput>({
      {"{}", "missing field `runId`"},
      {R"({"runId":"r1"})", "missing field `archived`"},
      {R"({"runId":"r1","archived":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"runId":"r1","archived":true,"x":0})", "unknown field `x`, expected `runId` or `archived`"},
      {R"(["r1"])", "invalid length 1, expected struct ArchiveRunInput with 2 elements"},
  });
  // Pins which element goes to which field: the run's id first, then the flag.
  EXPECT_EQ(read_value<ArchiveRunInput>(js(R"(["r1",true])")), (ArchiveRunInput{"r1", true}));
}

TEST(ToolInputs, SaveStudyInputLeavesAbsentWhatTheCallerLeftOut) {
  // 4294967295 is 2^32 - 1, the largest u32, so one more is refused as a value, while 100.0 is
  // refused as a type although it is whole. The empty array reports length 1, not 0: `id` at index
  // 0 may be absent, so the first element missed is `name` at index 1.
  check_value_reads<SaveStudyInput>({
      {save_input(), kOk},
      {R"({})", "missing field `name`"},
      {R"({"name":"EMA"})", "missing field `hypothesis`"},
      {R"({"name":"EMA","hypothesis":"h",)" + kRule + "}", "missing field `data`"},
      {save_input(R"(,"x":1)"), "unknown field `x`, expected " + std::string(kSaveKeys)},
      {save_input(R"(,"placeboRuns":0)"), kOk},
      {save_input(R"(,"placeboRuns":4294967295)"), kOk},
      {save_input(R"(,"placeboRuns":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {save_input(R"(,"placeboRuns":-1)"), "invalid value: integer `-1`, expected u32"},
      {save_input(R"(,"placeboRuns":100.0)"), "invalid type: floating point `100.0`, expected u32"},
      {R"({"name":"EMA","hypothesis":"h","data":"NQ",)" + kRule + "}",
       "invalid type: string \"NQ\", expected struct StudyData"},
      {save_input(R"(,"execution":5)"), "invalid type: integer `5`, expected struct Execution"},
      {save_input(R"(,"gates":true)"), "invalid type: boolean `true`, expected struct Gates"},
      {save_input(R"(,"gates":{"minTrades":30})"), kOk},
      {"[]", "invalid length 1, expected struct SaveStudyInput with 10 elements"},
  });
  // The reader fills in no defaults. Absent fields stay empty, which lets the save handler tell a
  // field left out from one set on purpose.
  const auto bare = read_value<SaveStudyInput>(js(save_input()));
  EXPECT_FALSE(bare.id || bare.family || bare.notes || bare.execution || bare.gates || bare.placebo_runs);
  // An explicit null reads the same as a key left out, so a caller that writes all keys gets the
  // same input as one that omits them.
  EXPECT_EQ(read_value<SaveStudyInput>(
                js(save_input(R"(,"id":null,"execution":null,"gates":null,"placeboRuns":null,"notes":null)"))),
            bare);
  // Zero must stay distinct from absent: the handler turns an absent count into 100 runs but
  // stores a given 0 as 0.
  EXPECT_EQ(read_value<SaveStudyInput>(js(save_input(R"(,"placeboRuns":0)"))).placebo_runs, 0u);
  // By position: the optional fields may stop the array early.
  const auto positional = read_value<SaveStudyInput>(
      js(R"([null,"EMA",null,"h",null,{"instrument":"NQZ6.CME","tf":"5m"},)"
         R"({"kind":"rules","rule":{"rule":"ema_cross","fast":9,"slow":21}}])"));
  // The array has seven elements: nulls hold the places of `id`, `family` and `notes`, and the
  // last three optional fields are simply not there.
  EXPECT_EQ(positional, bare);
}

// A stored run with a placebo, a second fill case, and a one-session later split whose
// metrics hold an interval of their own.
StudyRun stored_run() {
  StudyRun run = read_value<StudyRun>(js(run_text()));
  run.evaluation.placebo = PlaceboResult{100, 12.5, -3.0, 0.97};
  // Copied by value, so the changes below leave the base case as the fixture has it and the two
  // cases can be told apart in the digest.
  CaseResult stressed = run.evaluation.cases.front();
  stressed.fill_case = {"stressed", 2.0};
  stressed.later.sessions = 1;
  stressed.later.metrics.trades = 3;
  stressed.later.metrics.win_rate = 2.0 / 3.0;
  stressed.later.metrics.avg_trade_ci = Interval{-5, 9};
  stressed.later.metrics.approximate_exits = 2;
  // The later split now has an interval in its metrics, [-5, 9], but none for the 5-session block,
  // while the development split gets [1, 2] for the block. A digest that took the wrong source
  // would show [-5, 9] where null is expected.
  stressed.later.mean_ci_block5.reset();
  stressed.development.mean_ci_block5 = Interval{1, 2};
  run.evaluation.cases.push_back(stressed);
  return run;
}

TEST(RunDigestWrite, CopiesTheRunAndBriefsEachCase) {
  const StudyRun run = stored_run();
  const RunDigest d = RunDigest::from_run(run);
  // The digest can be made from the whole run or from its brief form, and both must agree, so it
  // may not depend on anything the brief form drops.
  EXPECT_EQ(d, RunDigest::from_run(brief_of(run)));
  const json::Value v = json::to_value(d);
  EXPECT_EQ(v.find("runId")->as_string(), "run-1");
  EXPECT_TRUE(v.find("archivedAt")->is_null());  // in the list
  EXPECT_EQ(v.find("exploratory")->as_bool(), true);
  EXPECT_TRUE(v.find("manifestHash")->is_null());  // on a draft
  EXPECT_TRUE(v.find("levels")->is_null());
  // Empty optional fields are written as null instead of being left out, so the object has all 16
  // keys even for a draft's run with no levels.
  EXPECT_EQ(v.as_object().size(), 16u);
  const json::Value& base = v.find("cases")->as_array()[0];
  // Keys come out sorted, and floating-point fields keep their decimal point (`0.0`) while counts
  // do not. With no trades the averages and rates are null, since there is nothing to divide by,
  // but the sums are zero.
  EXPECT_EQ(json::print(*base.find("later")),
            R"({"approximateExits":0,"avgTrade":null,"avgTradeCi":null,"maxDrawdown":0.0,"netPnl":0.0,)"
            R"("sessions":10,"trades":0,"winRate":null,"winRateCi":null})");
  EXPECT_FALSE(base.find("equity") || base.find("trades"));
  // The interval shown is the 5-session block one, not the metrics' own.
  const json::Value& stressed = v.find("cases")->as_array()[1];
  EXPECT_TRUE(stressed.find("later")->find("avgTradeCi")->is_null());
  EXPECT_EQ(json::print(*stressed.find("development")->find("avgTradeCi")), "[1.0,2.0]");
  EXPECT_EQ(stressed.find("later")->find("approximateExits")->as_uint(), 2u);

  // A fresh run from the fixture, without the placebo that `stored_run` adds, to see the null
  // form.
  StudyRun none = read_value<StudyRun>(js(run_text()));
  EXPECT_TRUE(json::to_value(RunDigest::from_run(none)).find("placebo")->is_null());
}

// A written digest, edited and read back as the session runner reads tool outputs.
std::string digest_text() { return json::print(json::to_value(RunDigest::from_run(stored_run()))); }

TEST(RunDigestRead, TheRunnersReadsOfEveryDigestRecord) {
  // Each edit is a key, its new JSON text or `nullopt` to remove it, and the outcome. Unlike the
  // inputs, a digest skips keys it does not know. The first five rows remove the optional fields;
  // `budget` is required, and null does not stand in for it. Variant names are case-sensitive.
  check_edits<RunDigest>(digest_text(), {
      {"origin", std::nullopt, kOk},
      {"archivedAt", std::nullopt, kOk},
      {"manifestHash", std::nullopt, kOk},
      {"placebo", std::nullopt, kOk},
      {"levels", std::nullopt, kOk},
      {"placebo", "null", kOk},
      {"state", "[1,{}]", kOk},  // an unknown key is skipped
      {"cases", "[]", kOk},
      {"budget", std::nullopt, "missing field `budget`"},
      {"budget", "null", "invalid type: null, expected struct ResearchBudget"},
      {"verdict", "\"Qualified\"", "unknown variant `Qualified`, expected one of `qualified`, `lead`, `rejected`"},
      {"generation", "3.0", "invalid type: floating point `3.0`, expected u32"},
      {"sessions", "-1", "invalid value: integer `-1`, expected u32"},
      {"at", "null", "invalid type: null, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
  });
  const json::Value v = js(digest_text());
  const auto& record = json_decl(json::Tag<RunDigest>{});
  // `positional` lays the object out as an array of the given length in the record's field order.
  // Cutting it to 15 fails because the last field is a required one.
  EXPECT_EQ(outcome<RunDigest>(positional(v, record, 16)), kOk);
  EXPECT_EQ(outcome<RunDigest>(positional(v, record, 15)),
            "invalid length 15, expected struct RunDigest with 16 elements");
  // Removes the five optional fields one after another from the same digest; each must come back
  // empty, not as a default value.
  const auto without = read_value<RunDigest>(edited(edited(edited(edited(edited(v, "origin", std::nullopt), "archivedAt", std::nullopt), "manifestHash", std::nullopt), "placebo", std::nullopt), "levels", std::nullopt));
  EXPECT_FALSE(without.origin || without.archived_at || without.manifest_hash || without.placebo || without.levels);
}

TEST(RunDigestRead, IntervalsGatesCasesAndCoverage) {
  const std::string split = json::print(*js(digest_text()).find("cases")->as_array()[0].find("later"));
  // An interval is exactly two numbers: one element is too short and three are too long, each with
  // its own message. The edits work on one split alone, so their keys need no path.
  check_edits<SplitDigest>(split, {
      {"winRateCi", "[0.41,0.63]", kOk},
      {"winRateCi", "[0.41]", "invalid length 1, expected a tuple of size 2"},
      {"winRateCi", "[0.41,0.5,0.63]", "invalid length 3, expected fewer elements in array"},
      {"winRateCi", "[0.41,\"x\"]", "invalid type: string \"x\", expected f64"},
      {"winRateCi", "0.5", "invalid type: floating point `0.5`, expected a tuple of size 2"},
      {"netPnl", std::nullopt, "missing field `netPnl`"},
  });
  EXPECT_EQ(read_value<SplitDigest>(edited(js(split), "winRateCi", "[0.41,0.63]")).win_rate_ci, (Interval{0.41, 0.63}));
  // `measured` is text, so a bare number is refused even where the text would hold the same
  // digits.
  check_value_reads<GateResult>({
      {R"({"gate":"Later trades ≥ 100","measured":142,"passed":false})", "invalid type: integer `142`, expected a string"},
      {R"({"gate":"Later trades ≥ 100","measured":"142","passed":false})", kOk},
  });
  const std::string one_case = json::print(js(digest_text()).find("cases")->as_array()[0]);
  const auto& case_record = json_decl(json::Tag<CaseDigest>{});
  // No field of a case may be left off the end: three elements of four are refused.
  EXPECT_EQ(outcome<CaseDigest>(positional(js(one_case), case_record, 3)),
            "invalid length 3, expected struct CaseDigest with 4 elements");
  const auto coverage = read_value<LevelInputCoverage>(js(
      R"({"name":"g","series":"acme.zero_gamma","vendor":"Acme","instrument":"nq","sessions":3})"));
  // The instrument is kept as written, in lower case; reading does not resolve or normalise it.
  EXPECT_EQ(coverage.instrument, "nq");
}

TEST(StudyDetailRead, AStudyAndItsRunsInEitherForm) {
  const std::string study = json::print(json::to_value(ema_study()));
  const std::string detail = R"({"study":)" + study + R"(,"runs":[)" + digest_text() + "]}";
  EXPECT_EQ(read_value<StudyDetail>(js(detail)).runs.size(), 1u);
  // A dotted key edits inside a nested record. A refusal from within names the inner field, so an
  // empty object in `runs` reports its missing `runId`. An empty list is fine, but the key itself
  // is required.
  check_edits<StudyDetail>(detail, {
      {"runs", "[]", kOk},
      {"runs", std::nullopt, "missing field `runs`"},
      {"study.generation", std::nullopt, "missing field `generation`"},
      {"runs", "[{}]", "missing field `runId`"},
  });
  // A study given by position reads as well.
  const json::Value positional_study = positional(js(study), json_decl(json::Tag<Study>{}), 16);
  json::Value v = js(detail);
  // Mixes the two forms: the outer record stays an object while its `study` becomes an array of
  // 16.
  v.as_object().insert_or_assign("study", positional_study);
  EXPECT_EQ(outcome<StudyDetail>(v), kOk);
}

template <class T>
json::Value doc(json::Direction d) {
  return json::schema_document<T>(d);
}

std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> out;
  for (const auto& e : v.as_object()) out.push_back(e.first);
  return out;
}

TEST(ToolSchemas, InputsRefuseOtherKeysAndOutputsRequireEveryField) {
  const json::Value none = doc<NoInput>(json::Direction::input);
  // A record without fields has neither `properties` nor `required` in its schema, not even empty
  // ones.
  EXPECT_EQ(keys_of(none), (std::vector<std::string>{"$schema", "additionalProperties", "title", "type"}))
      << json::print(none);
  EXPECT_EQ(json::print(*none.find("additionalProperties")), "false");

  const json::Value id = doc<StudyIdInput>(json::Direction::input);
  EXPECT_EQ(json::print(id),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,)"
            R"("properties":{"id":{"description":"The study.","type":"string"}},"required":["id"],)"
            R"("title":"StudyIdInput","type":"object"})");

  const json::Value save = doc<SaveStudyInput>(json::Direction::input);
  // Required names keep the order of declaration, unlike the object keys of the printed document,
  // which are sorted.
  EXPECT_EQ(json::print(*save.find("required")), R"(["name","hypothesis","data","strategy"])");
  for (const char* optional : {"id", "family", "notes", "execution", "gates", "placeboRuns"}) {
    const json::Value* p = save.find("properties")->find(optional);
    // `find` gives a pointer that is null for an absent key, so the asserts must stop the test
    // before the next line follows it.
    ASSERT_TRUE(p) << optional;
    ASSERT_TRUE(p->find("default")) << optional;
    EXPECT_TRUE(p->find("default")->is_null()) << optional;
  }
  EXPECT_EQ(save.find("properties")->find("data")->find("description")->as_string(), "The history.");

  const json::Value list = doc<RunList>(json::Direction::output);
  // The digest's schema sits directly under `items`, with its own description. Fields that may be
  // null are still listed as required, which matches the writer putting out all 16 keys.
  const json::Value& items = *list.find("properties")->find("runs")->find("items");
  EXPECT_EQ(items.find("description")->as_string(),
            "`research.run_study` output: what the run measured, in brief (`research.get_run` has the\n"
            "trades and curves).");
  EXPECT_EQ(items.find("required")->as_array().size(), 16u);
  // Outputs leave this key out where inputs set it to false, in line with the digest reader
  // skipping unknown keys.
  EXPECT_FALSE(list.find("additionalProperties"));
  EXPECT_EQ(list.find("title")->as_string(), "RunList");

  const json::Value study = doc<Study>(json::Direction::output);
  EXPECT_EQ(json::print(*study.find("properties")->find("notes")->find("type")), R"(["string","null"])");
  // Nested records must be written out in place, so each document can be used on its own without
  // following references. The first 80 characters of the text show which document failed.
  for (const json::Value& d : {none, id, save, list, study, doc<StudyList>(json::Direction::output),
                               doc<StudyDetail>(json::Direction::output), doc<Deleted>(json::Direction::output),
                               doc<ArchiveRunInput>(json::Direction::input), doc<RunIdInput>(json::Direction::input)}) {
    const std::string text = json::print(d);
    EXPECT_EQ(text.find("$defs"), std::string::npos) << text.substr(0, 80);
    EXPECT_EQ(text.find("$ref"), std::string::npos) << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace corvane::research
