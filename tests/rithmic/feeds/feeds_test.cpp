// The feed registry against the fake server: the requests a subscription sends, the
// linger, depth snapshots that fail, quotes and prints in order, and the stream reset
// after a lost connection. Time moves only on the fake clock.
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "rithmic/feeds/sync.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/session_fixture.hpp"

namespace corvane::rithmic {
namespace {
namespace rp = rprotocol;

// NQ's front month on the fake's clock (the system clock here): a contract it lists.
const std::string kNqSymbol =
    fake_rithmic::front_month("NQ", "CME", core::utc_date(async::system_clock()->utc_now()))->symbol;
const FeedTarget kNq{kNqSymbol, "CME", kNqSymbol + ".CME-RITHMIC", core::SessionCalendar::cme_equity_index};

class FeedsOnFake : public SessionOnFake {
 protected:
  std::shared_ptr<RithmicSession> live() {
    auto s = make();
    EXPECT_TRUE(run(s->connect()));
    return s;
  }

  // "14", "100 sub 3", "100 unsub 40", "117 sub", "115": the ticker requests after the login.
  std::vector<std::string> ticker_requests() const {
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) {
      if (r.plant != InfraType::ticker) continue;
      if (const auto* m = dynamic_cast<const rp::RequestMarketDataUpdate*>(r.message.get()))
        out.push_back(fmt::format("100 {} {}", m->request() == rp::RequestMarketDataUpdate::SUBSCRIBE ? "sub" : "unsub",
                                  m->update_bits()));
      else if (const auto* d = dynamic_cast<const rp::RequestDepthByOrderUpdates*>(r.message.get()))
        out.push_back(fmt::format("117 {}", d->request() == rp::RequestDepthByOrderUpdates::SUBSCRIBE ? "sub" : "unsub"));
      else if (r.template_id == templates::kRequestReferenceData || r.template_id == templates::kRequestDepthByOrderSnapshot)
        out.push_back(std::to_string(r.template_id));
    }
    return out;
  }

  bool requests_are(std::vector<std::string> want) {
    return until([&] { return ticker_requests() == want; });
  }

  // The instrument's sync has ended (its lock is free), so no answer is still on its way
  // when the clock moves.
  bool synced(const std::shared_ptr<RithmicSession>& s) {
    return until([&] { return s->feeds().sync_lock(kNqSymbol, "CME")->try_lock().has_value(); });
  }

  template <class T>
  std::vector<T> drain(async::Receiver<T>& rx) {
    std::vector<T> out;
    while (auto r = rx.try_recv()) {
      if (auto* v = std::get_if<T>(&*r)) out.push_back(std::move(*v));
      else break;
    }
    return out;
  }
};

TEST_F(FeedsOnFake, SubscribingSendsTheRequestsInOrderAndFillsTheBook) {
  auto s = live();
  auto quotes = s->feeds().subscribe_quotes(s, kNq);
  ASSERT_TRUE(requests_are({"14", "100 sub 3", "100 sub 40"}));
  auto depth = s->feeds().subscribe_depth(s, kNq);
  ASSERT_TRUE(requests_are({"14", "100 sub 3", "100 sub 40", "117 sub", "115"}));
  EXPECT_EQ(s->feeds().tick_size(kNqSymbol, "CME"), core::ExactDecimal::from_scaled(25, 2));
  EXPECT_FALSE(depth.book) << "the book was not live yet";

  // The snapshot arrives on the depth stream as Clear, the orders, SnapshotEnd.
  ASSERT_TRUE(until([&] { return s->feeds().book_events(kNqSymbol, "CME").has_value(); }));
  auto slices = drain(depth.items);
  ASSERT_FALSE(slices.empty());
  const auto& snapshot = *slices.back();
  EXPECT_EQ(snapshot.front().kind, DepthEvent::Kind::clear);
  EXPECT_EQ(snapshot.back().kind, DepthEvent::Kind::snapshot_end);
  EXPECT_EQ(snapshot.size(), 22u) << "twenty orders between Clear and SnapshotEnd";

  // A second depth subscriber starts from the whole book; nothing more is sent.
  auto second = s->feeds().subscribe_depth(s, kNq);
  ASSERT_TRUE(second.book);
  EXPECT_EQ((*second.book)->size(), 22u);
  run_ready(io);
  EXPECT_EQ(ticker_requests().size(), 5u);

  // Live updates follow as slices.
  fake.emit(3);
  ASSERT_TRUE(until([&] { return !drain(second.items).empty(); }));
}

TEST_F(FeedsOnFake, QuotesAndPrintsArriveInOrder) {
  auto s = live();
  auto prints = s->feeds().subscribe_prints(s, kNq);
  auto quotes = s->feeds().subscribe_quotes(s, kNq);
  ASSERT_TRUE(requests_are({"14", "100 sub 3", "100 sub 40"}));
  fake.emit(20);
  std::vector<core::Print> got;
  ASSERT_TRUE(until([&] {
    for (auto& p : drain(prints.items)) got.push_back(std::move(p));
    return got.size() == 20;
  }));
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_LE(got[i - 1].time, got[i].time);
  for (const auto& p : got) {
    EXPECT_EQ(p.instrument, kNq.instrument);
    EXPECT_NE(p.aggressor, core::Aggressor::unknown);
    EXPECT_TRUE(p.order_key);
  }
  const auto q = drain(quotes.items);
  ASSERT_FALSE(q.empty());
  EXPECT_EQ(q.back().last, got.back().price);
  EXPECT_TRUE(q.back().bid && q.back().ask);
  EXPECT_EQ(s->feeds().quote(kNqSymbol, "CME")->last, got.back().price);
  EXPECT_TRUE(s->health().last_message_at);
}

TEST_F(FeedsOnFake, ASubscriptionLingersBeforeItIsDropped) {
  auto s = live();
  std::optional<FeedReceiver<core::Quote>> first{s->feeds().subscribe_quotes(s, kNq)};
  ASSERT_TRUE(requests_are({"14", "100 sub 3", "100 sub 40"}));
  ASSERT_TRUE(synced(s));
  first.reset();
  run_ready(io);  // the delayed sync starts its wait now
  advance(20s);
  // A new subscriber within the linger: nothing is sent, and the delayed sync finds
  // market data wanted and on.
  auto again = s->feeds().subscribe_quotes(s, kNq);
  run_ready(io);
  advance(15s);
  run_ready(io);
  EXPECT_EQ(ticker_requests().size(), 3u);
  EXPECT_EQ(s->feeds().plan(kNqSymbol, "CME", s->profile().linger),
            (FeedPlan{true, true, false, false, false, false}));

  // The last subscriber leaves: 30.05 s later both market-data subscriptions are dropped.
  { auto leaving = std::move(again); }
  run_ready(io);
  advance(30s);
  run_ready(io);
  EXPECT_EQ(ticker_requests().size(), 3u) << "still lingering: " << fmt::format("{}", fmt::join(ticker_requests(), ", "));
  advance(50ms);
  ASSERT_TRUE(requests_are({"14", "100 sub 3", "100 sub 40", "100 unsub 3", "100 unsub 40"}));
  EXPECT_EQ(s->feeds().plan(kNqSymbol, "CME", s->profile().linger), FeedPlan{});
}

TEST_F(FeedsOnFake, ThreeFailedSnapshotsFailTheBookAndDropDepth) {
  fake.stall(templates::kRequestDepthByOrderSnapshot);
  auto s = live();
  auto depth = s->feeds().subscribe_depth(s, kNq);
  const std::string timed_out = "unavailable: Rithmic did not answer template 115 within 20s";
  for (int attempt = 1; attempt <= 3; ++attempt) {
    ASSERT_TRUE(until([&] {
      return fake.requests(templates::kRequestDepthByOrderSnapshot).size() == static_cast<std::size_t>(attempt);
    })) << attempt;
    run_ready(io);
    advance(20s);
    if (attempt < 3) {
      ASSERT_TRUE(until([&] { return logged("rithmic depth snapshot failed").size() == static_cast<std::size_t>(attempt); }));
      EXPECT_EQ(logged("again=true").size(), static_cast<std::size_t>(attempt));
      advance(10s);
    }
  }
  ASSERT_TRUE(requests_are({"14", "117 sub", "115", "115", "115", "117 unsub"}));
  EXPECT_EQ(logged("again=false").size(), 1u);
  const std::string reason = "no depth snapshot after 3 attempts (" + timed_out + ")";
  EXPECT_EQ(s->health().message, "No depth for " + kNq.instrument + ": " + reason + ".");
  EXPECT_EQ(s->health().status, core::HealthStatus::degraded);
  // A new subscriber does not revive a failed book.
  auto more = s->feeds().subscribe_depth(s, kNq);
  run_ready(io);
  EXPECT_FALSE(s->feeds().plan(kNqSymbol, "CME", s->profile().linger)->want_depth);
  EXPECT_EQ(fake.requests(templates::kRequestDepthByOrderSnapshot).size(), 3u);
}

TEST_F(FeedsOnFake, ARefusedSnapshotFailsTheBookAtOnce) {
  fake.refuse(templates::kRequestDepthByOrderSnapshot, {"7", "no depth today"});
  auto s = live();
  auto depth = s->feeds().subscribe_depth(s, kNq);
  ASSERT_TRUE(requests_are({"14", "117 sub", "115", "117 unsub"}));
  EXPECT_EQ(s->health().message, "No depth for " + kNq.instrument + ": Rithmic refused the depth snapshot: no depth today (code 7).");
}

TEST_F(FeedsOnFake, ALostConnectionEndsPrintStreamsAndClearsBooks) {
  auto s = live();
  auto prints = s->feeds().subscribe_prints(s, kNq);
  auto quotes = s->feeds().subscribe_quotes(s, kNq);
  auto depth = s->feeds().subscribe_depth(s, kNq);
  ASSERT_TRUE(until([&] { return s->feeds().book_events(kNqSymbol, "CME").has_value(); }));
  (void)drain(depth.items);
  fake.drop(InfraType::ticker);
  ASSERT_TRUE(until([&] { return !s->ticker_plant(); }));
  // The print stream ends; the depth stream goes on with a Clear.
  ASSERT_TRUE(until([&] {
    auto r = prints.items.try_recv();
    while (r && std::holds_alternative<core::Print>(*r)) r = prints.items.try_recv();
    return r && std::holds_alternative<async::Closed>(*r);
  }));
  auto slices = drain(depth.items);
  ASSERT_FALSE(slices.empty());
  EXPECT_EQ(slices.back()->front().kind, DepthEvent::Kind::clear);
  (void)drain(quotes.items);
  const auto after = quotes.items.try_recv();
  EXPECT_FALSE(after && std::holds_alternative<async::Closed>(*after)) << "quote streams go on";

  // Back live: everything is subscribed again and a fresh snapshot comes.
  advance(1s);
  ASSERT_TRUE(until([&] { return s->ticker_plant().has_value(); }));
  ASSERT_TRUE(until([&] { return fake.requests(templates::kRequestDepthByOrderSnapshot).size() == 2; }));
  ASSERT_TRUE(until([&] {
    auto got = drain(depth.items);
    return !got.empty() && got.back()->back().kind == DepthEvent::Kind::snapshot_end;
  }));
}

TEST_F(FeedsOnFake, ASyncWhileLoggedOutSendsNothing) {
  auto s = make();
  auto quotes = s->feeds().subscribe_quotes(s, kNq);
  run_ready(io);
  EXPECT_TRUE(ticker_requests().empty());
  // The login resyncs every instrument.
  ASSERT_TRUE(run(s->connect()));
  ASSERT_TRUE(requests_are({"14", "100 sub 3", "100 sub 40"}));
}

TEST_F(FeedsOnFake, AGuardOutlivingItsSessionDoesNothing) {
  std::optional<FeedReceiver<core::Quote>> kept;
  {
    auto s = make();
    kept.emplace(s->feeds().subscribe_quotes(s, kNq));
    stop(s);
    sessions.clear();
  }
  kept.reset();
  run_ready(io);
  SUCCEED();
}

}  // namespace
}  // namespace corvane::rithmic
