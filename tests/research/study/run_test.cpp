// A stored run, a study's signal and a family's budget: which keys an object must hold,
// how short an array may be, and what absent values write.
#include "research/study/run.hpp"

#include <gtest/gtest.h>

#include "research/records_fixture.hpp"
#include "research/study/signal.hpp"

namespace corvane::research {
namespace {

using namespace testing;
using corvane::testing::check_value_reads;

// Checks how stored runs, budgets and signals are read from JSON and written back, including the
// exact text of refusals. A base text is read as it stands, then edited one key at a time or
// turned into an array, and the result is compared with a value or a message. Objects and arrays
// follow different rules: an object may omit a defaulted key wherever it is declared, while an
// array may be cut short at its end and no further than its trailing defaults.
constexpr std::string_view kSignal =
    R"({"studyId":"study-1","name":"EMA 9/21","generation":2,"instrument":"NQZ6.CME","tf":"5m",)"
    R"("barAt":1767623400000000000,"position":0,"reenters":false,"levelsMissing":false,)"
    R"("nextAt":1767624000000000000})";

TEST(StudyRunRead, TrailingDefaultsAndTheirNulls) {
  const std::string text = run_text();
  const StudyRun run = read_value<StudyRun>(js(text));
  EXPECT_FALSE(run.levels || run.origin || run.archived_at || run.manifest_hash);
  EXPECT_TRUE(run.exploratory);
  EXPECT_EQ(run.budget, (ResearchBudget{"ema-cross/NQ", 1, 2, 0}));
  const json::Value written = json::to_value(run);
  // All 13 keys are written, the four absent values as nulls, and reading that text back must give
  // an equal run.
  EXPECT_EQ(written.as_object().size(), 13u);
  for (const char* key : {"levels", "origin", "archivedAt", "manifestHash"}) EXPECT_TRUE(written.find(key)->is_null()) << key;
  EXPECT_EQ(read_value<StudyRun>(written), run);

  const json::Record& record = json_decl(json::Tag<StudyRun>{});
  // Ten elements are enough because the last three fields have defaults. With nine, a field that
  // must be given is gone, and the message states the full count of 13, not the minimum of 10.
  EXPECT_EQ(read_value<StudyRun>(positional(js(text), record, 10)), run);
  EXPECT_EQ(outcome<StudyRun>(positional(js(text), record, 9)),
            "invalid length 9, expected struct StudyRun with 13 elements");
  // Every row edits a fresh copy of the base text: a key, its new JSON or nullopt to remove it,
  // and the expected outcome. A nested record is checked by the same rules, so a budget without
  // segments refuses the whole run.
  check_edits<StudyRun>(text, {
      {"manifestHash", std::nullopt, kOk},
      {"evaluation", std::nullopt, "missing field `evaluation`"},
      {"at", std::nullopt, "missing field `at`"},
      {"archivedAt", "\"2026-01-06\"", kOk},
      {"origin", R"({"kind":"external","clientId":"cursor"})", kOk},
      {"levels", R"({"inputs":[],"sessionsRead":20,"sessionsUsed":20,"usedFrom":"2026-01-02","usedTo":"2026-01-30","excludedDates":[]})", kOk},
      {"budget", R"({"family":"f","trials":1,"freeParameters":2})", "missing field `segments`"},
      {"exploratory", "null", "invalid type: null, expected a boolean"},
      {"generation", "1.0", "invalid type: floating point `1.0`, expected u32"},
  });
  // Both `at` and `evaluation` missing: `at` comes first in declared order.
  EXPECT_EQ(outcome<StudyRun>(edited(edited(js(text), "evaluation", std::nullopt), "at", std::nullopt)),
            "missing field `at`");
}

TEST(StudyRunRead, TextAndItsParsedValueReadAlike) {
  // A stored body may be read straight from its text; it reads as its parsed value does.
  const std::string text = run_text();
  EXPECT_EQ(corvane::testing::accepted_both<StudyRun>(text), read_value<StudyRun>(js(text)));
  // The dotted path reaches into the nested evaluation. Both ways of reading must refuse -1 with
  // the same words.
  EXPECT_EQ(corvane::testing::refusal_both<StudyRun>(json::print(edited(js(text), "evaluation.bars", "-1"))),
            "invalid value: integer `-1`, expected u32");
}

// Unknown keys are ignored, but no field has a default, so an array of three is refused.
// 4294967296 is 2^32, one more than a u32 can hold.
TEST(ResearchBudgetRead, AllFourRequired) {
  check_value_reads<ResearchBudget>({
      {R"({"family":"f","trials":1,"freeParameters":2,"segments":0,"extra":1})", kOk},
      {R"({"family":"f","trials":1,"freeParameters":2})", "missing field `segments`"},
      {R"(["f",1,2])", "invalid length 3, expected struct ResearchBudget with 4 elements"},
      {R"(["f",1,2,0])", kOk},
      {R"({"family":"f","trials":4294967296,"freeParameters":2,"segments":0})",
       "invalid value: integer `4294967296`, expected u32"},
  });
}

// The base text has ten keys and leaves out four optional ones. Writing fills those in as nulls,
// which gives 14.
TEST(StudySignalRead, AFlatSignalWritesNoDecision) {
  const StudySignal s = read_value<StudySignal>(js(kSignal));
  EXPECT_EQ(s.position, 0.0);
  EXPECT_FALSE(s.decided_at || s.stop_distance || s.target_distance || s.manifest_hash);
  const json::Value written = json::to_value(s);
  EXPECT_EQ(written.as_object().size(), 14u);
  EXPECT_TRUE(written.find("decidedAt")->is_null());
  // The position was read from the integer 0 but is a floating-point field, so it is written as
  // 0.0.
  EXPECT_EQ(json::print(*written.find("position")), "0.0");
  EXPECT_EQ(read_value<StudySignal>(written), s);
  const json::Record& record = json_decl(json::Tag<StudySignal>{});
  EXPECT_EQ(read_value<StudySignal>(positional(written, record, 14)), s);
  // Unlike a run, a signal has no trailing defaults, so an array must hold all 14 elements, nulls
  // included.
  EXPECT_EQ(outcome<StudySignal>(positional(written, record, 13)),
            "invalid length 13, expected struct StudySignal with 14 elements");
  check_edits<StudySignal>(kSignal, {
      {"reenters", std::nullopt, "missing field `reenters`"},
      {"instrument", "\"nqz6.cme\"", kOk},
      {"instrument", "\"NQZ6..CME\"",
       "invalid instrument id \"NQZ6..CME\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /"},
      {"decidedAt", "1767623100000000000", kOk},
      {"stopDistance", "12.5", kOk},
  });
  // With two keys removed, the message names reenters alone, since reading stops at the first
  // refusal.
  EXPECT_EQ(outcome<StudySignal>(edited(edited(js(kSignal), "nextAt", std::nullopt), "reenters", std::nullopt)),
            "missing field `reenters`");
  // An instrument is normalised when read: the leading space goes and the letters become capitals.
  EXPECT_EQ(read_value<StudySignal>(edited(js(kSignal), "instrument", "\" nqz6.cme\"")).instrument.str(), "NQZ6.CME");
}

}  // namespace
}  // namespace corvane::research
