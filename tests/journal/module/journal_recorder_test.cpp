// The journal recorder over a scripted broker connection and a test clock: the sweeps'
// windows, live fills with their order's role and bracket, accounts marked live, and the
// end of the stream.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "async/blocking.hpp"
#include "broker/fake_connection.hpp"
#include "journal/module/journal_recorder.hpp"
#include "journal/journal_store_fixture.hpp"
#include "support/io_loop.hpp"

namespace corvane::journal {
namespace {

using namespace std::chrono_literals;
using broker::testing::FakeConnection;

constexpr std::int64_t kStart = 1'797'433'200'000'000'000;  // Wed 2026-12-16 15:00 UTC

core::Fill fill_of(std::string id, std::optional<std::string> order, std::int64_t ts) {
  core::Fill f;
  f.id = core::FillId(std::move(id));
  if (order) f.order_id = core::OrderId(*order);
  f.account_id = core::AccountId("acc-1");
  f.instrument = core::InstrumentId::from_str("MNQZ6.CME").value();
  f.side = core::Side::buy;
  f.qty = core::Qty(core::ExactDecimal(2));
  f.price = core::Price(core::ExactDecimal(20000));
  f.ts = core::Timestamp{ts};
  f.source = "paper";
  return f;
}

class JournalRecorderTest : public testing::JournalStoreFixture {
 protected:
  void start() {
    broker_->add_account("acc-1", core::Environment::paper);
    service_ = open();
    RecorderParts parts{service_, broker_, clock_, &pool_};
    done_ = boost::asio::co_spawn(io_, journal_recorder(std::move(parts)), boost::asio::use_future);
  }
  // Runs the task until `test` holds.
  template <class Pred>
  void until(Pred test, const char* what) {
    ASSERT_TRUE(corvane::testing::run_until(io_, test)) << what;
  }
  std::vector<std::pair<std::string, core::Timestamp>> asked() { return broker_->asked_fills(); }
  // The notices published so far, once there is at least one.
  std::vector<std::string> published_events() {
    std::vector<std::string> out;
    const bool any = corvane::testing::run_until(io_, [&] {
      for (auto& e : events()) out.push_back(std::move(e));
      return !out.empty();
    });
    EXPECT_TRUE(any) << "no notice published";
    return out;
  }

  boost::asio::io_context io_;
  async::BlockingPool pool_{1};
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>(core::Timestamp{kStart});
  std::shared_ptr<FakeConnection> broker_ = std::make_shared<FakeConnection>("paper");
  std::shared_ptr<JournalService> service_;
  std::future<void> done_;
};

TEST_F(JournalRecorderTest, SweepsReadEverythingFirstThenTheLastTwoDays) {
  broker_->put_fill(fill_of("old", std::nullopt, 1'000));
  start();
  until([&] { return asked().size() == 1 && stored_ids().size() == 1; }, "the first sweep");
  EXPECT_EQ(asked()[0].second, core::Timestamp{0});
  until([&] { return !repo().list_activity_accounts()->empty(); }, "the account marked live");
  EXPECT_EQ(repo().list_activity_accounts()->front().live_since, core::Timestamp{kStart});
  EXPECT_EQ(repo().list_accounts()->front().name, "acc-1 name");

  clock_->advance(60s);
  until([&] { return asked().size() == 2; }, "the second sweep");
  EXPECT_EQ(asked()[1].second, core::Timestamp{kStart + 60'000'000'000 - kSweepWindowNs});
  broker_->close_events();
  until([&] { return done_.wait_for(0s) == std::future_status::ready; }, "the end of the task");
}

TEST_F(JournalRecorderTest, AnAccountWhoseFillsCannotBeReadIsAskedInFullAgain) {
  broker_->fail_fills = true;
  broker_->fail_orders = true;
  start();
  until([&] { return asked().size() == 1; }, "the first sweep");
  clock_->advance(60s);
  until([&] { return asked().size() == 2; }, "the second sweep");
  EXPECT_EQ(asked()[1].second, core::Timestamp{0});
  // Orders that cannot be read leave the account not live.
  EXPECT_TRUE(repo().list_activity_accounts()->empty());
  broker_->close_events();
  until([&] { return done_.wait_for(0s) == std::future_status::ready; }, "the end of the task");
}

// After a restart the first sweep runs before a live login's accounts can be read; the
// login's `Connected` brings the next sweep forward, so a fill made meanwhile is kept
// at once, without the minute's wait.
TEST_F(JournalRecorderTest, ALoginBringsTheSweepForward) {
  broker_->fail_fills = true;
  start();
  until([&] { return asked().size() == 1; }, "the first sweep");
  broker_->fail_fills = false;
  broker_->put_fill(fill_of("while-away", std::nullopt, kStart - 1'000));
  corvane::testing::run_ready(io_);
  EXPECT_EQ(asked().size(), 1u);  // nothing else is due before the minute
  broker_->emit(broker::Connected{"paper"});
  until([&] { return stored_ids().size() == 1; }, "the sweep after the login");
  ASSERT_EQ(asked().size(), 2u);
  EXPECT_EQ(asked()[1].second, core::Timestamp{0});  // not read before: in full
  // The minute's sweep comes a minute after that one.
  clock_->advance(59s);
  corvane::testing::run_ready(io_);
  EXPECT_EQ(asked().size(), 2u);
  clock_->advance(1s);
  until([&] { return asked().size() == 3; }, "the next sweep");
  broker_->close_events();
  until([&] { return done_.wait_for(0s) == std::future_status::ready; }, "the end of the task");
}

TEST_F(JournalRecorderTest, ALiveFillTakesItsOrdersRoleAndBracket) {
  start();
  until([&] { return !repo().list_activity_accounts()->empty(); }, "the first sweep");
  events();
  core::Order entry;
  entry.id = core::OrderId("o1");
  entry.request.account_id = core::AccountId("acc-1");
  entry.request.instrument = core::InstrumentId::from_str("MNQZ6.CME").value();
  entry.request.side = core::Side::buy;
  entry.request.qty = core::Qty(core::ExactDecimal(2));
  core::Bracket bracket;
  bracket.stop_ticks = 8;
  bracket.target_ticks = 16;
  entry.request.bracket = bracket;
  entry.role = core::OrderRole::entry;
  entry.status = core::OrderStatus::filled;
  broker_->put_order(entry);
  broker_->emit(fill_of("live-1", "o1", kStart + 5));
  until([&] { return stored_ids().size() == 1; }, "the live fill");
  const auto kept = repo().list_fills()->front();
  EXPECT_EQ(kept.role, core::OrderRole::entry);
  EXPECT_EQ(kept.origin, FillOrigin::broker);
  ASSERT_TRUE(kept.stop && kept.target);
  EXPECT_EQ(*kept.stop, core::Price(core::ExactDecimal::from_scaled(1999800, 2)));
  EXPECT_EQ(*kept.target, core::Price(core::ExactDecimal::from_scaled(2000400, 2)));
  // The fill is in the store before the journal has rebuilt its trade and announced it.
  const auto published = published_events();
  ASSERT_EQ(published.size(), 1u);
  const std::string id = trade_id("acc-1", "MNQZ6.CME", "live-1");
  EXPECT_EQ(published[0], "{\"revision\":1,\"reason\":\"fills\",\"tradeIds\":[\"" + id + "\"]}");
  // The spec of the instrument is kept from the futures table.
  EXPECT_TRUE(service_->has_contract_spec("MNQZ6.CME"));

  // The same fill again (a sweep reads it back) is nothing new.
  broker_->emit(fill_of("live-1", "o1", kStart + 5));
  clock_->advance(60s);
  until([&] { return asked().size() == 2; }, "the second sweep");
  corvane::testing::run_ready(io_);
  EXPECT_EQ(stored_ids().size(), 1u);
  broker_->close_events();
  until([&] { return done_.wait_for(0s) == std::future_status::ready; }, "the end of the task");
}

TEST_F(JournalRecorderTest, AFillLinksAndAnnouncesTheOrderChangesKeptBeforeIt) {
  start();
  until([&] { return !repo().list_activity_accounts()->empty(); }, "the first sweep");
  events();
  core::Order entry;
  entry.id = core::OrderId("o1");
  entry.request.account_id = core::AccountId("acc-1");
  entry.request.instrument = core::InstrumentId::from_str("MNQZ6.CME").value();
  entry.request.side = core::Side::buy;
  entry.request.qty = core::Qty(core::ExactDecimal(2));
  entry.role = core::OrderRole::entry;
  entry.status = core::OrderStatus::working;
  entry.updated_at = core::Timestamp{kStart + 2};
  // The order's change comes first, when no trade exists to hold it: nothing to announce.
  broker_->emit(entry);
  until([&] { return repo().list_order_events()->size() == 1; }, "the placed event");
  clock_->advance(1s);
  corvane::testing::run_ready(io_);
  EXPECT_TRUE(events().empty());

  broker_->put_order(entry);
  broker_->emit(fill_of("live-1", "o1", kStart + 5));
  until([&] { return stored_ids().size() == 1; }, "the live fill");
  const std::string id = trade_id("acc-1", "MNQZ6.CME", "live-1");
  ASSERT_EQ(published_events().size(), 1u);  // "fills", announced after the fill is stored
  clock_->advance(1s);
  std::vector<std::string> published;
  until(
      [&] {
        for (auto& e : events()) published.push_back(std::move(e));
        return !published.empty();
      },
      "the activity notice");
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0], "{\"revision\":2,\"reason\":\"activity\",\"tradeIds\":[\"" + id + "\"]}");
  auto detail = service_->get_trade({id, std::nullopt});
  ASSERT_TRUE(detail && detail->activity);
  ASSERT_FALSE(detail->activity->rows.empty());
  EXPECT_EQ(detail->activity->rows.front().event.order_id, "o1");
  EXPECT_EQ(detail->activity->rows.front().event.kind, OrderEventKind::placed);
  broker_->close_events();
  until([&] { return done_.wait_for(0s) == std::future_status::ready; }, "the end of the task");
}

}  // namespace
}  // namespace corvane::journal
