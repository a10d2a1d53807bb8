// The drafts store over a temporary database: the id and note rules, the limit of waiting
// drafts, the listing's order and its unreadable bodies, discarding, and the spec that
// carries a secret in a header, which is never stored.
#include "intel/drafts/source_drafts.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "intel/source/acme_spec.hpp"
#include "store/documents_repo.hpp"
#include "support/io_loop.hpp"

namespace corvane::intel {
namespace {

using testing::acme_spec;
using namespace std::chrono_literals;

class SourceDraftsTest : public ::testing::Test {
 protected:
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }
  std::expected<io::SourceDraft, std::string> put(std::string id, std::optional<std::string> note = std::nullopt) {
    clock->advance(1s);  // each draft a moment after the last
    io::DraftSourceInput input;
    input.spec = acme_spec(R"({"id":")" + id + R"("})");
    input.note = std::move(note);
    return run(drafts.put(std::move(input)));
  }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> out;
    auto listed = run(drafts.list());
    EXPECT_TRUE(listed) << listed.error();
    if (listed)
      for (const auto& d : *listed) out.push_back(d.id);
    return out;
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  async::BlockingPool pool{2};
  store::Store db = *store::Store::open_temp();
  SourceDrafts drafts{db, clock, pool};
};

TEST_F(SourceDraftsTest, IdsAndNotes) {
  auto blank = put("  ");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error(), "the spec has no id");

  auto padded = put(" acme ", "  ");
  ASSERT_TRUE(padded) << padded.error();
  EXPECT_EQ(padded->id, "acme");
  EXPECT_EQ(padded->spec.id, " acme ");  // the spec as it came
  EXPECT_EQ(padded->note, std::nullopt);
  EXPECT_FALSE(padded->problems.empty());  // the id's form
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"acme"});

  auto noted = put("acme-levels", " from the vendor's docs ");
  ASSERT_TRUE(noted);
  EXPECT_EQ(noted->note, "from the vendor's docs");
  EXPECT_TRUE(noted->problems.empty());
}

TEST_F(SourceDraftsTest, TwentyWaitAndARedraftMovesUp) {
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(put("source-" + std::to_string(i))) << i;
  auto refused = put("source-20");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "20 drafts are waiting: the user saves or discards one first");

  ASSERT_TRUE(put("source-3"));
  auto ids = listed_ids();
  ASSERT_EQ(ids.size(), 20u);
  EXPECT_EQ(ids.front(), "source-3");
  EXPECT_EQ(ids.back(), "source-0");
}

TEST_F(SourceDraftsTest, AnUnreadableBodyIsNeitherListedNorCounted) {
  store::DocumentsRepo repo(db, std::string(kSourceDraftCollection));
  ASSERT_TRUE(repo.put("broken", std::nullopt, *core::json::parse(R"({"id":"broken"})"), 1));
  for (int i = 0; i < 19; ++i) ASSERT_TRUE(put("source-" + std::to_string(i)));
  EXPECT_EQ(listed_ids().size(), 19u);
  ASSERT_TRUE(put("source-19"));  // the unreadable one did not count
  // With 20 waiting, the unreadable document's id is no waiting draft.
  EXPECT_FALSE(put("broken"));
}

TEST_F(SourceDraftsTest, DiscardingAnswersWhetherADraftWasThere) {
  ASSERT_TRUE(put("acme"));
  EXPECT_EQ(run(drafts.discard(" acme ")), false);  // untrimmed: another id
  EXPECT_EQ(run(drafts.discard("acme")), true);
  EXPECT_EQ(run(drafts.discard("acme")), false);
  EXPECT_TRUE(listed_ids().empty());
}

TEST_F(SourceDraftsTest, ASecretInAHeaderIsNeverStored) {
  io::DraftSourceInput input;
  input.spec = acme_spec(R"({"headers":{"X-Api-Key":"sk-live-0123456789"}})");
  auto refused = run(drafts.put(std::move(input)));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("header X-Api-Key: the secret belongs in auth"), std::string::npos) << refused.error();
  EXPECT_TRUE(listed_ids().empty());
}

}  // namespace
}  // namespace corvane::intel
