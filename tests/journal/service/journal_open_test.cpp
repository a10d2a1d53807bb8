// The journal opened with a blocking pool (fills read, keys built and the list measured
// side by side) against the same journal opened on the calling thread alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "async/blocking.hpp"
#include "core/json/json.hpp"
#include "journal/journal_fills_fixture.hpp"
#include "journal/service/journal_service.hpp"
#include "store/test_dir.hpp"

namespace corvane::journal {
namespace {

// 12,000 fills on 3 accounts and 4 instruments (more rows, keys and trades than one
// stretch of each step holds), stored in a shuffled order, so the table's order is not
// the fills' own. Every fifth fill of a key reverses its position (split at open); every
// 97th fill has its fee in euros (refused, the key's trips go on without it).
std::vector<JournalFill> mixed_fills() {
  const char* accounts[] = {"acc-a", "acc-b", "acc-c"};
  const char* instruments[] = {"NQZ6.CME", "ESZ6.CME", "CLF7.NYMEX", "AAPL"};
  std::vector<JournalFill> out;
  int n = 0;
  for (const char* account : accounts)
    for (const char* instrument : instruments)
      for (int i = 0; i < 1000; ++i, ++n) {
        // Buy 1, sell 1, buy 1, sell 2 (now short), buy 1: three trips, one split.
        const int step = i % 5;
        const core::Side side = step % 2 ? core::Side::sell : core::Side::buy;
        const char* qty = step == 3 ? "2" : "1";
        const std::string price = std::to_string(100 + (n * 7) % 13) + "." + std::to_string(n % 4 * 25);
        const std::int64_t second = 1'000'000 + i - (step == 4 ? 1 : 0);  // the last shares the sale's second
        JournalFill f = testing::fill("f" + std::to_string(n), side, qty, price, second, "1.05", instrument, account);
        if (n % 97 == 0) f.fill.fee.currency = core::Currency::kEur;
        f.seq = n;
        out.push_back(std::move(f));
      }
  std::mt19937 shuffle(138);
  std::shuffle(out.begin(), out.end(), shuffle);
  return out;
}

class JournalOpenTest : public ::testing::Test {
 protected:
  // The open takes helpers only where the machine has threads to spare; without them
  // these tests would compare one thread with itself.
  void SetUp() override {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "no helper threads to spare";
  }

  // A fresh database holding `fills`, with a few of them in the Trash.
  store::Store stored(const std::vector<JournalFill>& fills) {
    store::StoreOptions options;
    options.temp_root = tmp_.path();
    store::Store s = store::Store::open_temp(options).value();
    const JournalRepo repo(s);
    EXPECT_TRUE(repo.insert_fills(fills));
    EXPECT_TRUE(repo.trash_fills(std::vector<std::string>{"f10", "f11", "f5003"}, "tX", core::Timestamp{5}));
    return s;
  }
  store::StoreResult<std::shared_ptr<JournalService>> open(const store::Store& db, async::BlockingPool* pool) {
    JournalService::Parts parts{db};
    parts.blocking = pool;
    parts.zone = core::DisplayZone(core::ExchangeTz::utc());
    return JournalService::open(std::move(parts));
  }

  store::testing::TestDir tmp_;
  async::BlockingPool pool_{8};
};

TEST_F(JournalOpenTest, OnAPoolItBuildsTheListAndSplitsOfOneThread) {
  const auto fills = mixed_fills();
  const store::Store alone_db = stored(fills);
  const store::Store pooled_db = stored(fills);
  auto alone = open(alone_db, nullptr);
  auto pooled = open(pooled_db, &pool_);
  ASSERT_TRUE(alone) << alone.error().to_string();
  ASSERT_TRUE(pooled) << pooled.error().to_string();
  const TradeList a = (*alone)->journal_trades();
  const TradeList b = (*pooled)->journal_trades();
  ASSERT_GT(a->size(), 4096u);  // measured in several stretches
  EXPECT_TRUE(a->trades() == b->trades());
  EXPECT_EQ(json::to_text(a->trades()), json::to_text(b->trades()));

  // The same splits stored: the reversing fills' parts, in both tables alike.
  const auto alone_fills = JournalRepo(alone_db).list_fills().value();
  const auto pooled_fills = JournalRepo(pooled_db).list_fills().value();
  EXPECT_EQ(alone_fills, pooled_fills);
  const auto opening_parts = std::count_if(alone_fills.begin(), alone_fills.end(), [](const JournalFill& f) {
    return f.fill.id.text().ends_with(kOpeningPartSuffix);
  });
  EXPECT_GT(opening_parts, 100);

  // Opened again, over the fills split already, the list is the same.
  auto again = open(pooled_db, &pool_);
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(json::to_text((*again)->journal_trades()->trades()), json::to_text(a->trades()));
}

// A stored body that does not read, in a later stretch of the table, fails the open with
// the error of one thread's read.
TEST_F(JournalOpenTest, OnAPoolABodyThatDoesNotReadFailsItAsOnOneThread) {
  const auto fills = mixed_fills();
  const store::Store alone_db = stored(fills);
  const store::Store pooled_db = stored(fills);
  for (const store::Store* db : {&alone_db, &pooled_db}) {
    auto c = db->conn().value();
    ASSERT_TRUE(c->execute("UPDATE journal_fills SET body = '{\"seq\":1}' WHERE rowid = 9000", {}));
  }
  auto alone = open(alone_db, nullptr);
  auto pooled = open(pooled_db, &pool_);
  ASSERT_FALSE(alone);
  ASSERT_FALSE(pooled);
  EXPECT_EQ(pooled.error().to_string(), alone.error().to_string());
  EXPECT_EQ(alone.error().to_string().rfind("json: missing field `fill`", 0), 0u) << alone.error().to_string();
}

}  // namespace
}  // namespace corvane::journal
