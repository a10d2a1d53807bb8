// The research ledger over a temporary database: listings and their limits, the move of
// Python studies at start, saving, freezing and recording verdicts in one transaction
// each, budgets counted under concurrent runs, and deleting.
#include "research/study/ledger.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "research/ledger_fixture.hpp"
#include "research/messages.hpp"
#include "support/log_capture.hpp"

namespace corvane::research {
namespace {

using namespace testing;

Study named(std::string id) {
  Study s = ema_study();
  s.id = std::move(id);
  return s;
}

using StudyLedger = LedgerTest;

TEST_F(StudyLedger, ListsThe500MostRecentlyChangedStudies) {
  // One study more than the limit is written, so exactly one must drop out and the test shows
  // which end of the list is cut.
  for (int i = 0; i < 501; ++i) put_study(named("s" + std::to_string(i)));
  auto listed = ledger.list_studies();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 500u);
  EXPECT_EQ(listed->front().id, "s500");
  EXPECT_EQ(listed->back().id, "s1");  // s0, changed longest ago, is not listed
}

TEST_F(StudyLedger, AStudyThatDoesNotReadIsLeftOutOfTheListAndFailsItsFetch) {
  corvane::testing::LogCapture log;
  put_study(named("good"));
  // This is valid JSON of the wrong shape. The listing can skip such an entry and log it, whereas
  // text that doesn't parse, as further down, makes the whole listing fail.
  put_raw(kStudyCollection, "empty", std::nullopt, "[]");
  auto listed = ledger.list_studies();
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().id, "good");
  // The log is counted before the entry is fetched by id, so the one line belongs to the listing.
  EXPECT_EQ(log.lines_with("a research ledger entry could not be read and is left out").size(), 1u);
  EXPECT_EQ(ledger.get_study("empty"),
            std::unexpected(std::string("the research ledger could not be read or written: json: invalid length 0, "
                                        "expected struct Study with 16 elements")));
  EXPECT_EQ(ledger.get_study("nope"), std::unexpected(std::string("no study nope")));

  // A body that is not JSON at all fails the whole listing.
  put_raw(kStudyCollection, "broken", std::nullopt, "{");
  auto failed = ledger.list_studies();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("the research ledger could not be read or written: json: ")) << failed.error();
}

// A study written for the Python engine, as the earlier releases stored it.
std::string python_body(std::string_view id, std::string_view state, std::uint32_t generation,
                        std::string_view free_parameters) {
  // The js delimiter is needed because the text contains a closing parenthesis followed by a
  // quote, which would end a plain raw string. The \n stays as two characters here and becomes a
  // line break when the JSON is read.
  std::string strategy = R"js({"kind":"python","code":"# a */ b\nprint(1)")js";
  // An empty argument leaves the member out altogether, which is the case that stops the move.
  if (!free_parameters.empty()) strategy += std::string(R"(,"freeParameters":)") + std::string(free_parameters);
  strategy += "}";
  // As with current studies, only one past the draft state has a hash and a freeze time.
  std::string extra = state == "draft" ? "" : R"(,"manifestHash":")" + std::string(64, 'c') + R"(","frozenAt":5)";
  return std::string(R"({"id":")") + std::string(id) + R"(","name":"Old","family":"script/NQZ6","hypothesis":"h",)" +
         R"("data":{"instrument":"NQZ6.CME","tf":"5m"},"strategy":)" + strategy + R"(,"state":")" + std::string(state) +
         R"(","generation":)" + std::to_string(generation) + extra + R"(,"lastVerdict":"lead","keep":"me"})";
}

TEST_F(StudyLedger, PythonStudiesBecomeScriptsOnceAndFrozenOnesTheirNextDraft) {
  corvane::testing::LogCapture log;
  // A frozen study of generation 2 must come out as a draft of generation 3, the same step that
  // revising a frozen study takes.
  put_raw(kStudyCollection, "py", std::nullopt, python_body("py", "frozen", 2, "3"));
  put_study(named("plain"));
  const std::int64_t plain_at = updated_at(kStudyCollection, "plain");

  (void)load_research_ledger(store, nullptr, clock);
  // The result of the loading call is dropped, and its effect is read back through the fixture's
  // ledger.
  auto moved = ledger.get_study("py");
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(moved->state, ExperimentState::draft);
  EXPECT_EQ(moved->generation, 3u);
  EXPECT_FALSE(moved->manifest_hash || moved->frozen_at || moved->last_verdict);
  const auto& script = std::get<ScriptStrategy>(moved->strategy);
  EXPECT_EQ(script.free_parameters, 3u);
  EXPECT_EQ(script.code,
            "/*\n# a * / b\nprint(1)\n*/\nexport function positions() {\n  throw new Error('These rules were written in "
            "Python, which Corvane no longer runs: rewrite them in JavaScript as positions(bars, inputs). The Python "
            "is kept above.');\n}\n");
  // A study that needs no move must not be written again, since a new change time would push it up
  // the list.
  EXPECT_EQ(updated_at(kStudyCollection, "plain"), plain_at);
  EXPECT_TRUE(log.lines_with(std::string(msg::kPythonLeft)).empty());

  // A second start leaves it alone.
  tick();
  // The clock has moved on since the last write, so a second write would show as a different time
  // even if the body came out the same.
  const std::int64_t moved_at = updated_at(kStudyCollection, "py");
  const auto moved_body = body_of(kStudyCollection, "py");
  (void)load_research_ledger(store, nullptr, clock);
  EXPECT_EQ(updated_at(kStudyCollection, "py"), moved_at);
  EXPECT_EQ(body_of(kStudyCollection, "py"), moved_body);
}

TEST_F(StudyLedger, APythonStudyWithoutFreeParametersStopsTheMoveWithOneWarning) {
  corvane::testing::LogCapture log;
  // The listing gives the latest change first, so the move takes "newest", then "bare", then
  // "oldest". It fails at the second and never reaches the third, which is complete and could have
  // been moved.
  put_raw(kStudyCollection, "oldest", std::nullopt, python_body("oldest", "draft", 1, "2"));
  put_raw(kStudyCollection, "bare", std::nullopt, python_body("bare", "draft", 1, ""));
  put_raw(kStudyCollection, "newest", std::nullopt, python_body("newest", "draft", 1, "1"));
  const auto oldest = body_of(kStudyCollection, "oldest");
  const auto bare = body_of(kStudyCollection, "bare");

  (void)load_research_ledger(store, nullptr, clock);
  EXPECT_TRUE(ledger.get_study("newest")) << "moved before the failure";
  EXPECT_EQ(body_of(kStudyCollection, "bare"), bare);
  EXPECT_EQ(body_of(kStudyCollection, "oldest"), oldest);
  const auto warned = log.lines_with(std::string(msg::kPythonLeft));
  // One line covers the failure as a whole, and the study that was never reached adds none.
  ASSERT_EQ(warned.size(), 1u);
  // The absent member is read as null, hence a wrong type in the message and not a missing field.
  EXPECT_NE(warned[0].find("invalid type: null, expected u32"), std::string::npos) << warned[0];
}

TEST_F(StudyLedger, AFailedListingAtStartIsLoggedAndTheLedgerStillLoads) {
  corvane::testing::LogCapture log;
  // Here the listing itself fails, before any study has been looked at. The failure ends in the
  // same warning and does not stop the ledger from loading.
  put_raw(kStudyCollection, "broken", std::nullopt, "not json");
  (void)load_research_ledger(store, nullptr, clock);
  const auto warned = log.lines_with(std::string(msg::kPythonLeft));
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_NE(warned[0].find("error=the research ledger could not be read or written: json: "), std::string::npos)
      << warned[0];
}

TEST_F(StudyLedger, SavingRegistersRevisesOrLeavesAStudyAsItIs) {
  Study sent = named("s1");
  // The generation, state, hash and verdict are for the ledger to decide, not the sender. A study
  // new to the ledger starts as a draft of generation 1 whatever was sent.
  sent.generation = 7;
  sent.state = ExperimentState::recorded;
  sent.manifest_hash = "x";
  sent.last_verdict = Verdict::lead;
  auto registered = ledger.save_study(sent);
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_EQ(registered->generation, 1u);
  EXPECT_EQ(registered->state, ExperimentState::draft);
  EXPECT_FALSE(registered->manifest_hash || registered->last_verdict);
  // What was returned is also what was stored, with no difference between the two.
  EXPECT_EQ(ledger.get_study("s1"), registered);

  tick();
  auto frozen = ledger.freeze_study("s1");
  ASSERT_TRUE(frozen) << frozen.error();
  tick();
  // Writing another study after s1 puts it at the front of the list. If saving the same content
  // wrote anything, s1 would move ahead of it.
  put_study(named("other"));  // changed after s1
  const std::int64_t frozen_at = updated_at(kStudyCollection, "s1");

  // The same content again: the frozen study, nothing written, the list order kept.
  auto same = ledger.save_study(named("s1"));
  ASSERT_TRUE(same) << same.error();
  // The sender gets back the frozen study with its hash and freeze time, although a draft was
  // sent.
  EXPECT_EQ(*same, *frozen);
  EXPECT_EQ(updated_at(kStudyCollection, "s1"), frozen_at);
  EXPECT_EQ(ledger.list_studies()->front().id, "other");

  // A changed rule: the next generation's draft, without hash, freeze time or verdict.
  Study changed = named("s1");
  changed.strategy = RulesStrategy{Rule{EmaCross{10, 30, Sides::both}}};
  auto next = ledger.save_study(changed);
  ASSERT_TRUE(next) << next.error();
  EXPECT_EQ(next->generation, 2u);
  EXPECT_EQ(next->state, ExperimentState::draft);
  EXPECT_FALSE(next->manifest_hash || next->frozen_at || next->last_verdict);
  EXPECT_EQ(ledger.get_study("s1"), next);
  // This save did write, so s1 now stands in front of the other study.
  EXPECT_EQ(ledger.list_studies()->front().id, "s1");
}

TEST_F(StudyLedger, FreezingHashesADraftOnceAndRefusesWhatFailsItsCheck) {
  put_study(named("s1"));
  auto frozen = ledger.freeze_study("s1");
  ASSERT_TRUE(frozen) << frozen.error();
  EXPECT_EQ(frozen->manifest_hash, named("s1").hash_manifest());
  // The clock hasn't ticked since the freeze, so its present time is the freeze time.
  EXPECT_EQ(frozen->frozen_at, clock->utc_now());
  const std::int64_t written = updated_at(kStudyCollection, "s1");
  tick();
  // The clock has moved on, so equality shows that the first freeze time was kept. The next check
  // shows that nothing was written either.
  EXPECT_EQ(ledger.freeze_study("s1"), frozen);
  EXPECT_EQ(updated_at(kStudyCollection, "s1"), written);

  Study unnamed = named("s2");
  unnamed.name = "\t";
  // The study goes into the store through the fixture, so that it is the freeze that meets the
  // blank name.
  put_study(unnamed);
  EXPECT_EQ(ledger.freeze_study("s2"), std::unexpected(std::string("a study needs a name")));
  // The refusal leaves the stored study a draft, so it can be corrected and frozen later.
  EXPECT_EQ(ledger.get_study("s2")->state, ExperimentState::draft);
  EXPECT_EQ(ledger.freeze_study("nope"), std::unexpected(std::string("no study nope")));
}

TEST_F(StudyLedger, AVerdictLandsOnlyOnTheGenerationThatRan) {
  put_study(named("s1"));
  const Study ran = *ledger.freeze_study("s1");
  // The result tells whether the study was found, not whether the verdict was taken: false means
  // that there is no such study.
  EXPECT_EQ(ledger.record_verdict("s1", ran, Verdict::lead), true);
  EXPECT_EQ(ledger.get_study("s1")->state, ExperimentState::recorded);
  EXPECT_EQ(ledger.get_study("s1")->last_verdict, Verdict::lead);

  // Revised while it ran: found, and nothing changes.
  Study changed = named("s1");
  changed.hypothesis = "Changed.";
  // Saving a changed study that is already recorded opens generation 2, while `ran` still holds
  // generation 1.
  ASSERT_TRUE(ledger.save_study(changed));
  const auto before = body_of(kStudyCollection, "s1");
  const std::int64_t at = updated_at(kStudyCollection, "s1");
  tick();
  // A late verdict for generation 1 is dropped without an error, because the study exists. The
  // body and the change time both stay as they were.
  EXPECT_EQ(ledger.record_verdict("s1", ran, Verdict::qualified), true);
  EXPECT_EQ(body_of(kStudyCollection, "s1"), before);
  EXPECT_EQ(updated_at(kStudyCollection, "s1"), at);

  EXPECT_EQ(ledger.record_verdict("gone", ran, Verdict::lead), false);
}

TEST_F(StudyLedger, TrialsAreCountedPerFamilyAndNeverLowered) {
  Study rsi = named("r");
  rsi.family = "rsi/NQ";
  rsi.strategy = RulesStrategy{Rule{RsiReversion{14, 30, 70, 5, Sides::both}}};
  // After the family come the trials, the free parameters and the segments. An RSI reversion has
  // four free parameters, so its first trial gives 1, 4, 1.
  EXPECT_EQ(ledger.count_trial(rsi), (ResearchBudget{"rsi/NQ", 1, 4, 1}));
  Study ema = named("e");
  ema.family = "ema/NQ";
  EXPECT_EQ(ledger.count_trial(ema), (ResearchBudget{"ema/NQ", 1, 2, 1}));
  Study script = named("x");
  script.family = "ema/NQ";
  script.strategy = ScriptStrategy{"export function positions() {}", {}, 7};
  // The trials add up over the family, while the free parameters keep the highest count seen. A
  // cross with 2 and then a script with 7 give 2 trials and 7 parameters; the next cross makes it
  // 3 trials and leaves the 7.
  EXPECT_EQ(ledger.count_trial(script), (ResearchBudget{"ema/NQ", 2, 7, 1}));
  EXPECT_EQ(ledger.count_trial(ema), (ResearchBudget{"ema/NQ", 3, 7, 1}));

  put_raw(kBudgetCollection, "full", std::nullopt,
          R"({"family":"full","freeParameters":2,"segments":1,"trials":4294967295})");
  Study full = named("f");
  full.family = "full";
  // The count is already at the largest 32-bit value and stays there. Wrapping round to 0 would
  // make a worn-out family look fresh.
  EXPECT_EQ(ledger.count_trial(full), (ResearchBudget{"full", 4294967295u, 2, 1}));

  auto budgets = ledger.list_budgets();
  ASSERT_TRUE(budgets) << budgets.error();
  ASSERT_EQ(budgets->size(), 3u);
  EXPECT_EQ(budgets->front().family, "full");  // the most recently counted first

  // A budget that does not read: the count fails with the ledger text and leaves it.
  put_raw(kBudgetCollection, "bad", std::nullopt, "{}");
  Study bad = named("b");
  bad.family = "bad";
  auto refused = ledger.count_trial(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the research ledger could not be read or written: json: missing field `family`");
  // The failed count must not replace the entry with a new budget, since that would start the
  // trials again from one.
  EXPECT_EQ(body_of(kBudgetCollection, "bad"), "{}");
  // Unlike the study list, the budget list doesn't skip an entry that fails to read: one bad
  // budget fails the whole listing.
  EXPECT_EQ(ledger.list_budgets(), std::unexpected(std::string("missing field `family`")));
}

TEST_F(StudyLedger, ConcurrentRunsOfOneFamilyAreAllCounted) {
  Study s = named("s");
  s.family = "ema/NQ";
  std::vector<std::thread> runs;
  // The counter is atomic because all ten threads add to it. They use it, the ledger and the study
  // by reference, so they must be joined before the test returns.
  std::atomic<int> failed{0};
  for (int i = 0; i < 10; ++i) runs.emplace_back([&] { failed += ledger.count_trial(s) ? 0 : 1; });
  for (auto& t : runs) t.join();
  EXPECT_EQ(failed.load(), 0);
  // Reading the budget, adding one and writing it back must be one step. If two runs both read 4
  // and both wrote 5, the total would end below 10.
  EXPECT_EQ(ledger.list_budgets()->front(), (ResearchBudget{"ema/NQ", 10, 2, 1}));
}

TEST_F(StudyLedger, DeletingAStudyRemovesItsRunsAndLeavesItsBudget) {
  put_study(named("s1"));
  // The three runs share one body and differ in the study they are filed under. Deleting therefore
  // goes by that key and not by the study id inside the body.
  put_raw(kRunCollection, "r1", "s1", run_text());
  put_raw(kRunCollection, "r2", "s1", run_text());
  put_raw(kRunCollection, "orphan", "gone", run_text());
  ASSERT_TRUE(ledger.count_trial(named("s1")));
  EXPECT_EQ(ledger.delete_study("s1"), true);
  EXPECT_EQ(ledger.get_study("s1"), std::unexpected(std::string("no study s1")));
  EXPECT_FALSE(body_of(kRunCollection, "r1"));
  EXPECT_FALSE(body_of(kRunCollection, "r2"));
  // An id that no study has: its runs go all the same.
  EXPECT_EQ(ledger.delete_study("gone"), false);
  EXPECT_FALSE(body_of(kRunCollection, "orphan"));
  // The budget outlives the study, so deleting a study and registering it again does not win back
  // the trials already spent.
  EXPECT_EQ(ledger.list_budgets()->size(), 1u);
}

}  // namespace
}  // namespace corvane::research
