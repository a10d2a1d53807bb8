// The study check in its order, the manifest with its canonical text and hash, the
// revision rule and freezing, and the recording of a verdict.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "core/json/canonical.hpp"
#include "research/records_fixture.hpp"
#include "research/study/study.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// This must stay the same text as the hypothesis in ema_study(). The hash test appends one space
// to it, and with any other difference that test would pass without showing that the space counts.
constexpr std::string_view kHypothesis = "A 9/21 EMA cross on NQ 5m pays after costs.";

Study script_study(std::string code) {
  Study s = ema_study();
  // The last value is the script's own count of free parameters, the number that free_parameters()
  // returns for a script.
  s.strategy = ScriptStrategy{std::move(code), {}, 0};
  return s;
}

TEST(StudyValidate, ChecksRunInOrderAndTheFirstRefusalAnswers) {
  // U+3000 takes three bytes in UTF-8, so a blank check that looks at single bytes for ASCII white
  // space would take it for a name.
  const std::string ideographic_space = "\u3000";
  struct Row {
    std::string what;
    std::function<void(Study&)> edit;
    std::optional<std::string> refusal;
  };
  // Rows with two faults pin the order of the checks: name before hypothesis, fill cases before
  // quantity. The limit for the quantity is zero, so 0.5 passes while 0, -1 and NaN are refused.
  // The accepted level names show that surrounding spaces, capitals and an "@" suffix are no
  // reason for refusal.
  const std::vector<Row> rows = {
      {"the study as registered", [](Study&) {}, std::nullopt},
      {"a name of spaces, a tab and ideographic spaces",
       [&](Study& s) { s.name = " \t" + ideographic_space + ideographic_space; }, "a study needs a name"},
      {"a hypothesis that is one line break", [](Study& s) { s.hypothesis = "\n"; },
       "a study registers its hypothesis before it runs"},
      {"both blank: the name first",
       [](Study& s) {
         s.name = "";
         s.hypothesis = "";
       },
       "a study needs a name"},
      {"the rule's own check",
       [](Study& s) { s.strategy = RulesStrategy{Rule{EmaCross{5, 5, Sides::both}}}; },
       *Rule{EmaCross{5, 5, Sides::both}}.check()},
      {"script code of white space only", [](Study& s) { s = script_study(" \n\u00a0"); },
       "the strategy's code is empty"},
      {"a script without fill cases, before the quantity",
       [](Study& s) {
         // Both the fill cases and the quantity are wrong here, and the answer names the fill
         // cases. Swapping the two checks would change the message.
         s = script_study("export function positions() { return []; }");
         s.execution.fill_cases.clear();
         s.execution.qty = 0;
       },
       "a study needs at least one fill case"},
      {"half a contract", [](Study& s) { s.execution.qty = 0.5; }, std::nullopt},
      {"no contract", [](Study& s) { s.execution.qty = 0; }, "a trade needs at least one contract"},
      {"a negative quantity", [](Study& s) { s.execution.qty = -1; }, "a trade needs at least one contract"},
      {"a quantity that is not a number",
       [](Study& s) { s.execution.qty = std::numeric_limits<double>::quiet_NaN(); },
       "a trade needs at least one contract"},
      {"a level name that is no level name", [](Study& s) { s.data.levels = {"gamma"}; },
       "gamma is not a level name: write vendor.level (acme.major_long_gamma) or vendor.package.level "
       "(acme.state.major_long_gamma)"},
      {"an initial-balance line", [](Study& s) { s.data.levels = {" Corvane.IB.High50 ", "acme.zero_gamma@NDX"}; },
       std::nullopt},
      {"a window on daily bars",
       [](Study& s) {
         s.data.window = TimeWindow{"09:30", "11:30", std::nullopt};
         // The window itself is well formed. It is the session timeframe that makes it
         // meaningless, and the refusal prints that timeframe as 1D.
         s.data.tf = core::Timeframe{1, core::TimeUnit::sessions};
       },
       "a time-of-day window needs intraday bars, not 1D"},
  };
  for (const Row& row : rows) {
    // A fresh study for each row keeps one row's edit from reaching the next.
    Study s = ema_study();
    row.edit(s);
    EXPECT_EQ(s.validate(), row.refusal) << row.what;
  }
}

TEST(StudyManifest, HasItsSevenMembersInCanonicalTextAndAKnownHash) {
  const Study s = ema_study();
  std::string text;
  core::json::write_canonical_json(s.manifest(), text);
  // The length is compared first, so a stray space or a lost member shows up as a number before
  // the long texts are compared.
  EXPECT_EQ(text.size(), 605u) << text;
  EXPECT_TRUE(text.starts_with(R"({"data":{"developmentShare":0.5,"from":null,)")) << text;
  // Keys are sorted at each level, there are no spaces, and unset options are written as null.
  // Quantities keep their ".0" while counts such as 9 or 100 have none. Writing 1.0 as 1 would
  // already give another text for the same study.
  EXPECT_EQ(text,
            R"({"data":{"developmentShare":0.5,"from":null,"instrument":"NQZ6.CME","levels":[],"rthOnly":false,)"
            R"("tf":"5m","to":null,"window":null},"execution":{"commissionPerContract":1.0,"fillCases":)"
            R"([{"name":"base","slippageTicks":1.0},{"name":"stressed","slippageTicks":2.0}],"qty":1.0,)"
            R"("stopTicks":null,"targetTicks":null},"gates":{"ciAboveZero":true,"developmentPositive":true,)"
            R"("eachHalfPositive":true,"minTrades":100,"minWinRate":null},"generation":1,)"
            R"("hypothesis":"A 9/21 EMA cross on NQ 5m pays after costs.","placeboRuns":100,)"
            R"("strategy":{"kind":"rules","rule":{"fast":9,"rule":"ema_cross","sides":"both","slow":21}}})");
  // The hash is pinned as a literal, because one computed here by the same code would change along
  // with it and hide the change.
  EXPECT_EQ(s.hash_manifest(), "d0f543fa03f9a44750ddbf88f6cab805e5eed05afdedaade3e12d2b1fa4516a8");
}

TEST(StudyManifest, HashIgnoresWhatDecidesNoOutcome) {
  const std::string hash = ema_study().hash_manifest();
  Study other = ema_study();
  other.name = "Another name";
  other.notes = "notes";
  other.family = "elsewhere";
  other.state = ExperimentState::recorded;
  other.origin = core::Origin::external("client-1");
  // None of the six members set above appears in the manifest. Freezing and recording rely on
  // this: they change the state and the verdict, and the hash must still match afterwards.
  other.last_verdict = Verdict::lead;
  EXPECT_EQ(other.hash_manifest(), hash);

  Study spaced = ema_study();
  // A trailing space counts. The hypothesis is hashed as written, even though the study check
  // ignores white space when it looks for a blank one.
  spaced.hypothesis = std::string(kHypothesis) + " ";
  EXPECT_NE(spaced.hash_manifest(), hash);
  Study later = ema_study();
  // The generation is part of the manifest, so two generations with the same content still have
  // different hashes.
  later.generation = 2;
  EXPECT_NE(later.hash_manifest(), hash);

  // Script inputs given in another order hash alike.
  const auto inputs_a = read_value<Study>(edited(js(json::print(json::to_value(script_study("x")))), "strategy.inputs",
                                                 R"({"fast":9,"slow":21,"mult":{"k":1,"j":2}})"));
  // The members are reversed at both levels, which shows that nested objects are sorted too and
  // not just the outer one.
  const auto inputs_b = read_value<Study>(edited(js(json::print(json::to_value(script_study("x")))), "strategy.inputs",
                                                 R"({"mult":{"j":2,"k":1},"slow":21,"fast":9})"));
  EXPECT_EQ(inputs_a.hash_manifest(), inputs_b.hash_manifest());
}

Study in_state(ExperimentState state, std::uint32_t generation) {
  Study s = ema_study();
  s.state = state;
  s.generation = generation;
  // Only a study past the draft state carries a hash and a freeze time. The hash is a filler that
  // doesn't match the content, so a test can tell whether a method kept it or computed a new one.
  if (state != ExperimentState::draft) {
    s.manifest_hash = std::string(64, 'a');
    s.frozen_at = core::Timestamp{1'000};
  }
  // Drafts get a verdict too, so that the tests can see which steps keep it and which clear it.
  s.last_verdict = Verdict::lead;
  return s;
}

TEST(StudyRevise, AFrozenStudyOpensItsNextGenerationOnlyWhenSomethingChanged) {
  struct Row {
    std::string what;
    ExperimentState stored_state;
    std::function<void(Study&)> edit;
    bool unchanged;  // the stored study comes back
    std::uint32_t generation;
    std::optional<Verdict> verdict;
  };
  // Name and notes open a new generation although they are not in the manifest, so comparing
  // hashes would not be enough to detect a change. A different family alone does not count, and
  // neither does the generation of 1 that the edit brings along.
  const std::vector<Row> rows = {
      {"frozen, same content", ExperimentState::frozen, [](Study&) {}, true, 3, Verdict::lead},
      {"recorded, same content, another family", ExperimentState::recorded, [](Study& e) { e.family = "x/y"; }, true,
       3, Verdict::lead},
      {"frozen, a changed hypothesis", ExperimentState::frozen, [](Study& e) { e.hypothesis += " More."; }, false, 4,
       std::nullopt},
      {"frozen, a changed rule", ExperimentState::frozen,
       [](Study& e) { e.strategy = RulesStrategy{Rule{EmaCross{10, 21, Sides::both}}}; }, false, 4, std::nullopt},
      {"recorded, a new name", ExperimentState::recorded, [](Study& e) { e.name = "Renamed"; }, false, 4, std::nullopt},
      {"frozen, notes added", ExperimentState::frozen, [](Study& e) { e.notes = "n"; }, false, 4, std::nullopt},
      {"a draft keeps its generation and verdict", ExperimentState::draft, [](Study& e) { e.hypothesis += "!"; },
       false, 3, Verdict::lead},
  };
  for (const Row& row : rows) {
    const Study stored = in_state(row.stored_state, 3);
    Study edit = ema_study();  // the edit as sent: generation 1, a draft
    // With no verdict in the edit, a verdict found after the revision must have come from the
    // stored study.
    edit.last_verdict.reset();
    row.edit(edit);
    const Study revised = Study::revise(stored, edit);
    if (row.unchanged) {
      // The whole stored study is compared. In the row with another family this means that the
      // stored family stays and the one sent is dropped.
      EXPECT_EQ(revised, stored) << row.what;
      continue;
    }
    // The number follows the stored study, not the edit: 3 becomes 4 for a frozen or recorded
    // study and stays 3 for a draft, although the edit says 1.
    EXPECT_EQ(revised.generation, row.generation) << row.what;
    EXPECT_EQ(revised.state, ExperimentState::draft) << row.what;
    // Neither may survive, since both describe the content that was frozen and not the new draft.
    EXPECT_FALSE(revised.manifest_hash || revised.frozen_at) << row.what;
    EXPECT_EQ(revised.last_verdict, row.verdict) << row.what;
  }
}

TEST(StudyRevise, TheStoredOriginWins) {
  Study stored = in_state(ExperimentState::draft, 1);
  Study edit = ema_study();
  edit.origin = core::Origin::external("client-2");
  EXPECT_EQ(Study::revise(stored, edit).origin, edit.origin);  // the stored study has none
  // Once the stored study has an origin, the one in the edit is ignored. An edit can fill in a
  // missing origin but not replace one.
  stored.origin = core::Origin::user();
  EXPECT_EQ(Study::revise(stored, edit).origin, stored.origin);
}

TEST(StudyFreeze, HashesADraftOnceAndLeavesEverythingElseAsItIs) {
  const Study draft = in_state(ExperimentState::draft, 1);
  auto frozen = draft.freeze(core::Timestamp{5'000});
  ASSERT_TRUE(frozen) << frozen.error();
  EXPECT_EQ(frozen->state, ExperimentState::frozen);
  // Hashing the draft gives the expected value because freezing changes nothing that the manifest
  // contains.
  EXPECT_EQ(frozen->manifest_hash, draft.hash_manifest());
  EXPECT_EQ(frozen->frozen_at, core::Timestamp{5'000});
  // The draft came in with the verdict `lead`, so an empty verdict here shows that freezing
  // cleared it.
  EXPECT_FALSE(frozen->last_verdict);
  // Frozen again later: as it was, with its first freeze time.
  EXPECT_EQ(frozen->freeze(core::Timestamp{9'000}), *frozen);
  const Study recorded = in_state(ExperimentState::recorded, 2);
  // This study holds the filler hash. Getting it back unchanged shows that a recorded study is
  // returned as it is, without being hashed again.
  EXPECT_EQ(recorded.freeze(core::Timestamp{9'000}), recorded);
  // A draft that fails its check stays a draft.
  Study unnamed = draft;
  unnamed.name = " ";
  // Freezing runs the study check first and passes its message on word for word.
  EXPECT_EQ(unnamed.freeze(core::Timestamp{9'000}), std::unexpected(std::string("a study needs a name")));
}

TEST(StudyRecordVerdict, OnlyTheGenerationAndManifestThatRanTakeIt) {
  Study frozen = *in_state(ExperimentState::draft, 2).freeze(core::Timestamp{1});
  Study stored = frozen;
  // The first argument is the study as it ran. Its generation and hash match the stored one, so
  // the verdict is taken and the state moves from frozen to recorded.
  stored.record_verdict(frozen, Verdict::qualified);
  EXPECT_EQ(stored.state, ExperimentState::recorded);
  EXPECT_EQ(stored.last_verdict, Verdict::qualified);

  Study newer = frozen;
  // Only the generation is raised and the hash stays the same, so the refusal below must come from
  // comparing the generation itself.
  newer.generation = 3;
  Study before = newer;
  newer.record_verdict(frozen, Verdict::rejected);
  EXPECT_EQ(newer, before);

  Study draft = in_state(ExperimentState::draft, 2);
  draft.last_verdict.reset();
  // Compared with itself the draft matches, so it takes the verdict. Its state stays draft,
  // because only a frozen study becomes recorded.
  draft.record_verdict(draft, Verdict::lead);
  EXPECT_EQ(draft.state, ExperimentState::draft);
  EXPECT_EQ(draft.last_verdict, Verdict::lead);
}

TEST(StudyFreeParameters, TwoForCrossesAndBreakoutsFourForRsiAScriptItsOwn) {
  Study s = ema_study();
  // The two are the fast and the slow length; the choice of sides is not counted. A breakout
  // counts lookback and hold, an RSI reversion its length, both bounds and the hold.
  EXPECT_EQ(s.free_parameters(), 2u);
  s.strategy = RulesStrategy{Rule{Breakout{20, 5, Sides::both}}};
  EXPECT_EQ(s.free_parameters(), 2u);
  s.strategy = RulesStrategy{Rule{RsiReversion{14, 30, 70, 5, Sides::both}}};
  EXPECT_EQ(s.free_parameters(), 4u);
  // The count can't be read off a script's code, so the number that the script states is used.
  s.strategy = ScriptStrategy{"x", {}, 7};
  EXPECT_EQ(s.free_parameters(), 7u);
}

}  // namespace
}  // namespace corvane::research
