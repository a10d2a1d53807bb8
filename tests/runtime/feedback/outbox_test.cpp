// The outbox on disk and the sender over it, on a fake clock: what a start reads back,
// the private atomic files, the doubling delay, a pass that stops at the first report that
// does not go, and the answers of Corvane Cloud that keep, file or refuse a report.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "core/json/json.hpp"
#include "runtime/feedback/feedback_fixture.hpp"
#include "support/runtime_log.hpp"

namespace corvane::runtime::feedback {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using namespace feedback::testing;

// Fields not set here keep their defaults, which the exact JSON in the first test shows as [] and
// null. The calls here all leave created_at alone, so the reports within one test tie on creation
// time.
cloud::FeedbackReport report(std::string id, std::string created_at = "2026-01-01T00:00:00+00:00") {
  cloud::FeedbackReport r;
  r.id = std::move(id);
  r.kind = "bug";
  r.title = "t";
  r.text = "x";
  r.app_version = "0.1.0";
  r.created_at = std::move(created_at);
  return r;
}

// A file that can't be opened reads as an empty string, so a missing entry shows up as a failed
// comparison and not as an exception.
std::string read(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The mask drops the file-type bits and leaves the permission bits. A failed stat leaves the
// zeroed struct, and 0 matches neither 0700 nor 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(FeedbackOutbox, EntriesArePrivateFilesOfTheWholeRecord) {
  FeedbackFixture f;
  auto& outbox = *f.module->outbox_store();
  ASSERT_TRUE(outbox.enqueue(report("fb-000000000001")));
  const auto file = f.outbox_dir() / "fb-000000000001.json";
  EXPECT_EQ(mode_of(f.outbox_dir()), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  // Comparing the whole text pins the key order too, and that unset fields are written as null or
  // [] and not left out.
  EXPECT_EQ(read(file),
            R"({"report":{"id":"fb-000000000001","kind":"bug","title":"t","text":"x","steps":[],"expected":null,)"
            R"("actual":null,"written_up":false,"context":[],"screenshot":null,"app_version":"0.1.0",)"
            R"("created_at":"2026-01-01T00:00:00+00:00"},"attempts":0,"last_error":null})");
  EXPECT_FALSE(fs::exists(f.outbox_dir() / "fb-000000000001.tmp"));
}

TEST(FeedbackOutbox, AStartReadsWhatWaitsAndSkipsTheRest) {
  auto* log = corvane::testing::RuntimeLog::open();
  ASSERT_TRUE(log);
  FeedbackFixture f;
  // An ofstream does not create directories, so both levels must exist before the files below are
  // written. The outbox is built anew later, once they are there.
  fs::create_directories(f.outbox_dir() / "refused");
  // The stream is a temporary that closes at the end of the statement, so each file is complete on
  // disk before the rebuild reads it.
  auto write = [&](const std::string& name, const std::string& text) { std::ofstream(f.outbox_dir() / name) << text; };
  auto queued = [](const std::string& id, int attempts) {
    return json::to_text(Queued{report(id), static_cast<std::uint32_t>(attempts), "Corvane Cloud answered 500"});
  };
  // Six files go in and two come back: this one and renamed.json. The .tmp file, the one under
  // refused, the one with no name before .json and the cut-off JSON are not listed.
  write("fb-00000000000a.json", queued("fb-00000000000a", 7));
  write("fb-00000000000b.tmp", queued("fb-00000000000b", 0));
  write("refused/fb-00000000000c.json", queued("fb-00000000000c", 0));
  write("renamed.json", queued("fb-00000000000d", 1));
  write(".json", queued("fb-00000000000e", 0));
  write("broken.json", "{\"report\":");
  // Only what is logged from here on counts, so the warning found below comes from the rebuild.
  log->mark();
  f.rebuild();
  auto listed = f.module->outbox_store()->list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].report.id, "fb-00000000000a");
  EXPECT_EQ(listed[0].attempts, 7u);
  EXPECT_EQ(listed[0].last_error, "Corvane Cloud answered 500");
  EXPECT_EQ(listed[1].report.id, "fb-00000000000d");  // under its inner id
  // Every report read is due at once, whatever its delay was.
  EXPECT_EQ(f.module->outbox_store()->due(f.clock->now()).size(), 2u);
  const auto warned = log->since_mark();
  EXPECT_NE(warned.find("a queued feedback report could not be read file=broken.json"), std::string::npos) << warned;
  // The second search starts just past the first "broken.json", so it finds the phrase only if the
  // file was reported twice.
  EXPECT_EQ(warned.find("could not be read file=broken.json", warned.find("broken.json") + 1), std::string::npos);
  EXPECT_TRUE(fs::exists(f.outbox_dir() / "broken.json"));
  // A report that moved under its inner id is written beside the old file.
  f.module->outbox_store()->record_attempt("fb-00000000000d", "no answer", f.clock->now());
  EXPECT_TRUE(fs::exists(f.outbox_dir() / "fb-00000000000d.json"));
  EXPECT_TRUE(fs::exists(f.outbox_dir() / "renamed.json"));
}

// The outer file name evil.json is harmless; the path is in the id inside. Such an entry is
// dropped when read, and enqueue answers false for an id of that form.
TEST(FeedbackOutbox, AnIdThatIsNoFileNameStaysOutOfThePath) {
  auto* log = corvane::testing::RuntimeLog::open();
  ASSERT_TRUE(log);
  FeedbackFixture f;
  fs::create_directories(f.outbox_dir());
  std::ofstream(f.outbox_dir() / "evil.json") << json::to_text(Queued{report("../../escaped"), 0, std::nullopt});
  f.rebuild();
  EXPECT_EQ(f.module->outbox_store()->size(), 0u);
  EXPECT_FALSE(f.module->outbox_store()->enqueue(report("../escaped")));
  EXPECT_FALSE(fs::exists(f.dir.path() / "escaped.json"));
}

TEST(FeedbackOutbox, FailedTriesWaitLongerEachTime) {
  EXPECT_EQ(retry_delay(1), std::chrono::seconds(30));
  FeedbackFixture f;
  auto& outbox = *f.module->outbox_store();
  ASSERT_TRUE(outbox.enqueue(report("fb-000000000001")));
  // The delay doubles from 30 seconds: 30, 60, 120, 240, 480. The next doubling would give 960 and
  // is held at 900, and the seventh entry shows that it stays there.
  const std::chrono::seconds expected[] = {std::chrono::seconds(30),  std::chrono::seconds(60),
                                           std::chrono::seconds(120), std::chrono::seconds(240),
                                           std::chrono::seconds(480), std::chrono::seconds(900),
                                           std::chrono::seconds(900)};
  for (auto delay : expected) {
    SCOPED_TRACE(delay.count());
    f.account->answers.push_back(unreachable());
    // The clock moves only through advance, so the delay can be checked to the second: not yet due
    // at delay minus one, due at exactly the delay.
    const auto tried_at = f.clock->now();
    f.run(f.module->send_due());
    EXPECT_TRUE(outbox.due(tried_at + delay - std::chrono::seconds(1)).empty());
    EXPECT_EQ(outbox.due(tried_at + delay).size(), 1u);
    // Without this step the report would not be due in the next round, and that pass would send
    // nothing and count no attempt.
    f.clock->advance(delay);
  }
  EXPECT_EQ(f.account->sent.size(), 7u);
  const auto file = read(f.outbox_dir() / "fb-000000000001.json");
  EXPECT_NE(file.find(R"x("attempts":7,"last_error":"Corvane Cloud can’t be reached (connection refused)")x"),
            std::string::npos)
      << file;
  // Listing makes it due at once.
  f.account->answers.push_back(unreachable());
  // The loop ended by advancing 900 seconds, so the report is due and this eighth try really goes
  // out before it waits again.
  f.run(f.module->send_due());
  EXPECT_TRUE(outbox.due(f.clock->now()).empty());
  (void)f.run(f.module->outbox());
  EXPECT_EQ(outbox.due(f.clock->now()).size(), 1u);
}

TEST(FeedbackOutbox, APassStopsAtTheFirstReportThatDoesNotGo) {
  FeedbackFixture f;
  auto& outbox = *f.module->outbox_store();
  for (auto id : {"fb-000000000001", "fb-000000000002", "fb-000000000003"}) ASSERT_TRUE(outbox.enqueue(report(id)));
  // The first report is filed and leaves the disk, the second meets an unreachable cloud. There is
  // no third answer because the pass must not get that far.
  f.account->answers = {filed(11), unreachable()};
  f.run(f.module->send_due());
  // A failed try counts as sent in the fake account, hence two entries although only one report
  // was filed.
  ASSERT_EQ(f.account->sent.size(), 2u);
  EXPECT_EQ(f.account->sent[1].id, "fb-000000000002");
  EXPECT_FALSE(fs::exists(f.outbox_dir() / "fb-000000000001.json"));
  EXPECT_EQ(outbox.size(), 2u);
  EXPECT_EQ(outbox.get("fb-000000000003")->attempts, 0u);
  // Signed out, a pass sends nothing and counts nothing.
  f.account->delivery = protocol::FeedbackDelivery::signed_out;
  // An hour outlasts the longest delay of 900 seconds, so both waiting reports are due and only
  // the signed-out state can hold them back.
  f.clock->advance(std::chrono::hours(1));
  f.run(f.module->send_due());
  EXPECT_EQ(f.account->sent.size(), 2u);
  EXPECT_EQ(outbox.get("fb-000000000003")->attempts, 0u);
}

TEST(FeedbackOutbox, TheCloudsAnswersKeepOrRefuse) {
  // Of the answers listed, only 400 and 422 refuse a report. The other statuses and an ended
  // session leave it queued with one attempt counted.
  const struct {
    CloudAnswer answer;
    bool refused;
  } cases[] = {
      {answered(400), true},  {answered(422), true},  {answered(401), false}, {answered(408), false},
      {answered(425), false}, {answered(429), false}, {answered(500), false}, {answered(503), false},
      {std::unexpected(cloud::CloudError{cloud::CloudError::SessionEnded{}}), false},
  };
  for (const auto& c : cases) {
    // Each case must hold an error, since error() is read here without a check.
    SCOPED_TRACE(c.answer.error().text());
    // A new fixture for each case keeps a report left waiting by one answer out of the next.
    FeedbackFixture f;
    ASSERT_TRUE(f.module->outbox_store()->enqueue(report("fb-000000000001")));
    f.account->answers = {c.answer};
    f.run(f.module->send_due());
    // A refused report is not lost: its file is found under refused, while the outbox no longer
    // knows the id.
    EXPECT_EQ(fs::exists(f.outbox_dir() / "refused" / "fb-000000000001.json"), c.refused);
    EXPECT_EQ(fs::exists(f.outbox_dir() / "fb-000000000001.json"), !c.refused);
    auto left = f.module->outbox_store()->get("fb-000000000001");
    EXPECT_EQ(left.has_value(), !c.refused);
    if (left) {
      EXPECT_EQ(left->attempts, 1u);
    }
  }
}

}  // namespace
}  // namespace corvane::runtime::feedback
