// Runs in the ledger: listed in brief by `at` after the store's order, read whole,
// archived in one transaction that writes only a change, and the brief reading of a
// stored run against the whole one.
#include <gtest/gtest.h>

#include "research/ledger_fixture.hpp"
#include "research/study/ledger.hpp"
#include "research/study/run_brief.hpp"
#include "support/log_capture.hpp"

namespace corvane::research {
namespace {

using namespace testing;

// The fixture's run under another id, study and time.
std::string run_body(std::string_view id, std::string_view study, std::int64_t at) {
  json::Value v = js(run_text());
  v = edited(std::move(v), "id", "\"" + std::string(id) + "\"");
  v = edited(std::move(v), "studyId", "\"" + std::string(study) + "\"");
  v = edited(std::move(v), "at", std::to_string(at));
  return json::print(v);
}

std::vector<std::string> ids(const std::vector<RunBrief>& runs) {
  std::vector<std::string> out;
  for (const auto& r : runs) out.push_back(r.id);
  return out;
}

using RunLedger = LedgerTest;

TEST_F(RunLedger, AStudysListShowsIts200LatestWrittenRunsByTheirTime) {
  // Written in order r0 .. r249, ran in the opposite order: r0 ran last.
  for (int i = 0; i < 250; ++i) put_raw(kRunCollection, "r" + std::to_string(i), "s1", run_body("r" + std::to_string(i), "s1", 1'000'000 - i));
  put_raw(kRunCollection, "elsewhere", "s2", run_body("elsewhere", "s2", 5));
  auto listed = ledger.list_runs("s1");
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 200u);
  EXPECT_EQ(listed->front().id, "r50");  // the oldest of the 200 written last ran first
  EXPECT_EQ(listed->back().id, "r249");
  auto all = ledger.list_runs(std::nullopt);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 251u);
  EXPECT_EQ(all->front().id, "r0");
  EXPECT_EQ(all->back().id, "elsewhere");
}

TEST_F(RunLedger, RunsOfTheSameTimeKeepTheStoresOrder) {
  put_raw(kRunCollection, "a", "s1", run_body("a", "s1", 7));
  put_raw(kRunCollection, "b", "s1", run_body("b", "s1", 7));
  put_raw(kRunCollection, "c", "s1", run_body("c", "s1", 9));
  put_raw(kRunCollection, "d", "s1", run_body("d", "s1", 7));
  EXPECT_EQ(ids(*ledger.list_runs("s1")), (std::vector<std::string>{"c", "d", "b", "a"}));
}

TEST_F(RunLedger, ArchivingKeepsTheFirstTimeAndWritesOnlyAChange) {
  put_raw(kRunCollection, "r1", "s1", run_body("r1", "s1", 7));
  const std::int64_t archived_when = clock->utc_now().ns;
  auto archived = ledger.set_run_archived("r1", true);
  ASSERT_TRUE(archived) << archived.error();
  EXPECT_EQ(archived->archived_at, core::Timestamp{archived_when});
  const std::int64_t written = updated_at(kRunCollection, "r1");
  EXPECT_EQ(written, archived_when);

  tick();
  auto again = ledger.set_run_archived("r1", true);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->archived_at, core::Timestamp{archived_when});
  EXPECT_EQ(updated_at(kRunCollection, "r1"), written);
  // Archiving does not move a run to the front of a list sorted by time.
  put_raw(kRunCollection, "r2", "s1", run_body("r2", "s1", 8));
  tick();
  ASSERT_TRUE(ledger.set_run_archived("r1", false));
  EXPECT_EQ(ids(*ledger.list_runs("s1")), (std::vector<std::string>{"r2", "r1"}));
  EXPECT_FALSE(ledger.load_run("r1")->archived_at);

  // Back in the list: bringing it back again writes nothing; archiving again is a new time.
  const std::int64_t restored = updated_at(kRunCollection, "r1");
  tick();
  ASSERT_TRUE(ledger.set_run_archived("r1", false));
  EXPECT_EQ(updated_at(kRunCollection, "r1"), restored);
  const std::int64_t later = clock->utc_now().ns;
  EXPECT_EQ(ledger.set_run_archived("r1", true)->archived_at, core::Timestamp{later});
}

TEST_F(RunLedger, AnUnknownRunIsNotFoundAndLeavesNoTransactionOpen) {
  EXPECT_EQ(ledger.set_run_archived("r9", true), std::unexpected(std::string("no run r9")));
  EXPECT_EQ(ledger.load_run("r9"), std::unexpected(std::string("no run r9")));
  // Every pooled connection can still write at once.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(ledger.count_trial(ema_study())) << i;
  EXPECT_EQ(ledger.delete_run("r9"), false);
}

TEST_F(RunLedger, ARunThatDoesNotReadIsLeftOutOfListsAndFailsItsRead) {
  corvane::testing::LogCapture log;
  put_raw(kRunCollection, "good", "s1", run_body("good", "s1", 7));
  put_raw(kRunCollection, "odd", "s1", R"({"id":"odd"})");
  EXPECT_EQ(ids(*ledger.list_runs("s1")), (std::vector<std::string>{"good"}));
  EXPECT_EQ(ids(*ledger.list_runs(std::nullopt)), (std::vector<std::string>{"good"}));
  EXPECT_EQ(log.lines_with("a research ledger entry could not be read and is left out").size(), 2u);
  EXPECT_EQ(ledger.load_run("odd"), std::unexpected(std::string("missing field `studyId`")));
  EXPECT_EQ(ledger.set_run_archived("odd", true),
            std::unexpected(std::string("the research ledger could not be read or written: json: missing field `studyId`")));

  put_raw(kRunCollection, "broken", "s1", R"({"id":"broken","evaluation":{"cases":[{"equity":[1,]}]}})");
  auto failed = ledger.list_runs("s1");
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with("the research ledger could not be read or written: json: ")) << failed.error();
  EXPECT_TRUE(ledger.load_run("broken").error().starts_with("the research ledger could not be read or written: json: "));
}

TEST(RunBrief, ReadsAsTheWholeRunWouldWithoutItsCurvesAndTrades) {
  const auto whole = read_value<StudyRun>(js(run_text()));
  auto brief = json::from_text<RunBrief>(run_text());
  ASSERT_TRUE(brief) << brief.error().to_string();
  EXPECT_EQ(*brief, brief_of(whole));
  EXPECT_EQ(brief->evaluation.cases.size(), 1u);

  // Refusals name the same records and fields as the whole run's.
  for (const auto& [path, text] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"budget", std::nullopt},
           {"evaluation.reason", "1"},
           {"evaluation", "[]"},
           {"at", "\"tomorrow\""},
           {"evaluation.cases", "[[]]"},
       }) {
    const json::Value v = edited(js(run_text()), path, text);
    EXPECT_EQ(outcome<RunBrief>(v), outcome<StudyRun>(v)) << path;
    EXPECT_NE(outcome<RunBrief>(v), kOk) << path;
  }
  EXPECT_EQ(outcome<RunBrief>(js("[]")), outcome<StudyRun>(js("[]")));
  EXPECT_EQ(outcome<RunBrief>(js("[]")), "invalid length 0, expected struct StudyRun with 13 elements");
}

}  // namespace
}  // namespace corvane::research
