// The Rithmic market-data provider against the fake server: identity and readiness,
// contract details and their cache, front months and search, quotes, and the live
// streams with what each does for a reader that falls behind.
#include <gtest/gtest.h>

#include "market/market_router.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/provider/provider.hpp"
#include "rithmic/session_fixture.hpp"

namespace corvane::rithmic {
namespace {
using market::MarketError;

// The status word is what a user is told when the provider can't serve. No word is wanted for the
// live phase, nor for a reconnect. Each case compares the whole optional, so an empty string would
// not pass for a missing word.
TEST(RithmicProviderWords, StatusWordsByPhase) {
  const std::pair<P, std::optional<std::string>> cases[] = {
      {P{P::Stopped{}}, "Rithmic is not connected"},
      {P{P::Connecting{}}, "connecting to Rithmic"},
      {P{P::Live{}}, std::nullopt},
      {P{P::Reconnecting{1, "x"}}, std::nullopt},
      {P{P::LoggedOut{}}, "Rithmic ended the session"},
      {P{P::Refused{"no"}}, "Rithmic refused the login"},
      {P{P::Unreachable{"down"}}, "Rithmic can't be reached"},
  };
  for (const auto& [phase, want] : cases) EXPECT_EQ(rithmic_status_word(phase), want) << status_text(phase);
}

// Tests get a provider over a session that SessionOnFake made, so its TearDown stops that session.
// The start date matters: the front months expected below, such as NQZ5 for NQ, hold for this
// clock.
class ProviderOnFake : public SessionOnFake {
 protected:
  // 1 December 2025: the Z5 months are the front months, none has expired.
  ProviderOnFake() : SessionOnFake(*core::Timestamp::parse("2025-12-01T15:00:00Z")) {}

  // With logged_in false the session is never connected, which gives tests the not-connected
  // state. The check is an EXPECT because gtest's ASSERT macros return without a value and can't
  // be used in a function that returns one.
  std::shared_ptr<RithmicProvider> provider(bool logged_in = true) {
    auto s = make();
    if (logged_in) { EXPECT_TRUE(run(s->connect())); }
    return std::make_shared<RithmicProvider>(s);
  }

  // Runs the io loop until the feed gives an item. An empty result means the feed has ended, which
  // the lagging print test relies on.
  template <class T>
  std::optional<T> next(market::Feed<T>& feed) {
    return run(feed.next());
  }
};

TEST_F(ProviderOnFake, IdentityCapabilitiesAndReadiness) {
  auto p = provider(false);
  EXPECT_EQ(p->id(), "rithmic-test");
  EXPECT_FALSE(p->is_logged_in());
  EXPECT_EQ(p->status_word(), "Rithmic is not connected");
  const auto caps = p->capabilities();
  EXPECT_EQ(caps.history_timeframes.front().to_string(), "1s");
  EXPECT_EQ(caps.live_timeframes.back().to_string(), "1D");
  EXPECT_EQ(caps.depth_levels, 100u);
  // The session is connected after the provider was built on it, so the two checks below show that
  // readiness follows the session and is not fixed at construction.
  ASSERT_TRUE(run(p->session()->connect()));
  EXPECT_TRUE(p->is_logged_in());
  EXPECT_FALSE(p->status_word());
}

TEST_F(ProviderOnFake, ContractDetailsAreAskedOnceAndCached) {
  auto p = provider();
  auto spec = run(p->contract_details("NQZ5.CME-RITHMIC"));
  ASSERT_TRUE(spec) << spec.error().to_string();
  EXPECT_EQ(spec->tick_size, core::ExactDecimal::from_scaled(25, 2));
  EXPECT_EQ(spec->multiplier, core::ExactDecimal(20));
  ASSERT_TRUE(run(p->contract_details("NQZ5.CME-RITHMIC")));
  // The second look-up must come from the cache, so the count stays at 1.
  EXPECT_EQ(fake.requests(templates::kRequestReferenceData).size(), 1u);
  // The look-up also leaves the tick size with the session's feeds: 25 with two decimals is 0.25.
  EXPECT_EQ(p->session()->feeds().tick_size("NQZ5", "CME"), core::ExactDecimal::from_scaled(25, 2));

  // Both give the same kind of error, but only ZZZ9.CME-RITHMIC reaches the server. NQZ5.CME lacks
  // the Rithmic suffix and is refused before a request, which the count at the end confirms.
  EXPECT_EQ(run(p->contract_details("ZZZ9.CME-RITHMIC")).error(), MarketError::unknown_instrument("ZZZ9.CME-RITHMIC"));
  EXPECT_EQ(run(p->contract_details("NQZ5.CME")).error(), MarketError::unknown_instrument("NQZ5.CME"));
  // A contract without a month asks nothing; another connection's id is refused.
  EXPECT_EQ(run(p->contract_details_for(core::ExchangeContract::make("CME", "NQ", std::nullopt))).value(), std::nullopt);
  // This contract has no month either, yet the result is an error and not an empty value: the
  // connection id is checked first.
  const auto other = run(p->contract_instrument_on("rithmic-apex", core::ExchangeContract::make("CME", "NQ", {})));
  EXPECT_EQ(other.error(), MarketError::unavailable("no market-data connection rithmic-apex"));
  // Exchange and root are given in lower case on purpose. The answer is an optional inside an
  // expected, so both layers are checked before use.
  const auto es = run(p->contract_details_for(core::ExchangeContract::make("cme", "es", core::ContractMonth{2025, 12})));
  ASSERT_TRUE(es && *es);
  EXPECT_EQ((*es)->first.id.str(), "ESZ5.CME-RITHMIC");
  // The three requests are NQZ5, ZZZ9 and ESZ5, one for each.
  EXPECT_EQ(fake.requests(templates::kRequestReferenceData).size(), 3u) << "none for an id that is not Rithmic's";
}

TEST_F(ProviderOnFake, AnEmptySearchAsksThreeFrontMonths) {
  auto p = provider();
  auto found = run(p->search_instruments("", std::nullopt, 3));
  ASSERT_TRUE(found) << found.error().to_string();
  const auto fronts = fake.requests(templates::kRequestFrontMonthContract);
  ASSERT_EQ(fronts.size(), 3u);
  std::vector<std::string> roots;
  // A cast to a reference throws on a message of another type, so a wrongly recorded request fails
  // the test here.
  for (const auto& r : fronts) roots.push_back(dynamic_cast<const rprotocol::RequestFrontMonthContract&>(*r.message).symbol());
  // Sorted because the order in which requests are sent is no rule. The order of the results is
  // one, and is checked below.
  std::sort(roots.begin(), roots.end());
  EXPECT_EQ(roots, (std::vector<std::string>{"ES", "MNQ", "NQ"}));
  ASSERT_EQ(found->size(), 3u);
  EXPECT_EQ((*found)[0].id.str(), "NQZ5.CME-RITHMIC");
  EXPECT_TRUE((*found)[0].is_front);
  EXPECT_EQ((*found)[1].id.str(), "ESZ5.CME-RITHMIC");
  EXPECT_EQ((*found)[2].id.str(), "MNQZ5.CME-RITHMIC");

  // A full code lists that contract; an equity search asks nothing.
  const auto before = fake.requests().size();
  // The count taken before covers requests of every template, so the equity search may send
  // nothing at all.
  EXPECT_TRUE(run(p->search_instruments("NQ", core::AssetClass::equity, 5))->empty());
  EXPECT_EQ(fake.requests().size(), before);
  const auto es = run(p->search_instruments("esz5", std::nullopt, 5));
  ASSERT_TRUE(es);
  ASSERT_EQ(es->size(), 1u);
  EXPECT_EQ((*es)[0].symbol, "ESZ5");
  // A root resolves to its front month from the cache.
  EXPECT_EQ(run(p->resolve_instrument("nq")).value(), "NQZ5.CME-RITHMIC");
  // Still the three from the empty search: neither the full code nor the root asked for a front
  // month again.
  EXPECT_EQ(fake.requests(templates::kRequestFrontMonthContract).size(), 3u);
  EXPECT_EQ(run(p->resolve_instrument("what")).error(), MarketError::unknown_instrument("what"));
}

// An exchange's name finds the search roots listed there.
TEST_F(ProviderOnFake, ASearchByExchangeAsksTheRootsOfThatExchange) {
  struct Case {
    const char* query;
    std::vector<std::string> roots;
  };
  // The last row begins like CME but names no exchange here, so a mere shared beginning must not
  // match. The limit of 20 used below is above the longest list, so it can't hide a missing root.
  const Case cases[] = {
      {"CME", {"ES", "M2K", "MES", "MNQ", "NQ", "RTY"}},
      {"nymex", {"CL", "MCL"}},
      {"CBOT", {"MYM", "YM"}},
      {"COMEX", {"GC", "MGC"}},
      {"CMEX", {}},
  };
  for (const auto& c : cases) {
    // Each case gets a new provider and session, so front months cached by an earlier case can't
    // suppress requests. The fake server is shared, hence only requests from index `before` on are
    // compared.
    auto p = provider();
    const auto before = fake.requests(templates::kRequestFrontMonthContract).size();
    auto found = run(p->search_instruments(c.query, std::nullopt, 20));
    ASSERT_TRUE(found) << c.query << ": " << found.error().to_string();
    const auto fronts = fake.requests(templates::kRequestFrontMonthContract);
    std::vector<std::string> roots;
    for (std::size_t i = before; i < fronts.size(); ++i)
      roots.push_back(dynamic_cast<const rprotocol::RequestFrontMonthContract&>(*fronts[i].message).symbol());
    std::sort(roots.begin(), roots.end());
    EXPECT_EQ(roots, c.roots) << c.query;
  }
  auto p = provider();
  // Results have an order of their own: NQ comes first, although ES leads the sorted roots above.
  const auto cme = run(p->search_instruments("CME", std::nullopt, 20));
  ASSERT_TRUE(cme && !cme->empty());
  EXPECT_EQ((*cme)[0].id.str(), "NQZ5.CME-RITHMIC");
}

// The order-flow tools read what a trader types as the order road does: every spelling of
// a contract is the one Rithmic instrument.
TEST_F(ProviderOnFake, TheOrderFlowToolsTakeEverySpellingOfAContract) {
  auto router = std::make_shared<market::MarketRouter>();
  // The result of add_provider is false when the provider was accepted.
  ASSERT_FALSE(router->add_provider(provider()));
  // The spellings vary suffix, case and outer spaces. The bare root NQ becomes NQZ5 only because
  // of the fixture's date.
  for (const char* text : {"NQZ5.CME-RITHMIC", "NQZ5.CME", " nqz5.cme ", "NQZ5", "nqz5", "NQ"}) {
    auto flow = run(market::resolve_flow_instrument(*router, text));
    ASSERT_TRUE(flow) << text << ": " << flow.error().message;
    EXPECT_EQ(flow->id.str(), "NQZ5.CME-RITHMIC") << text;
  }
  const auto unknown = run(market::resolve_flow_instrument(*router, "XYZ"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::not_found);
}

TEST_F(ProviderOnFake, LoggedOutLookUpsSayWhy) {
  auto p = provider(false);
  // Built from the session's own status text, so the look-ups must report that same reason.
  const auto unavailable = MarketError::unavailable(status_text(p->session()->status()));
  EXPECT_EQ(run(p->search_instruments("NQ", std::nullopt, 5)).error(), unavailable);
  // A query that matches nothing is an empty success even without a login, not an error.
  EXPECT_TRUE(run(p->search_instruments("nothing matches", std::nullopt, 5))->empty());
  EXPECT_EQ(run(p->resolve_instrument("ESH6")).error(), unavailable);
  EXPECT_EQ(run(p->resolve_instrument("ES")).error(), unavailable);
}

TEST_F(ProviderOnFake, QuoteWaitsForACompleteOne) {
  auto p = provider();
  auto q = run(p->quote("NQZ5.CME-RITHMIC"));
  ASSERT_TRUE(q) << q.error().to_string();
  ASSERT_TRUE(q->session);
  EXPECT_TRUE(q->session->open);
  EXPECT_TRUE(q->session->volume);
  EXPECT_EQ(q->instrument.str(), "NQZ5.CME-RITHMIC");
  EXPECT_EQ(run(p->quote("ESZ5")).error(), MarketError::unknown_instrument("ESZ5"));
}

TEST_F(ProviderOnFake, AQuietInstrumentHasNoQuote) {
  // Must come before the quote is asked for. The server still records the request, which the wait
  // below needs, but sends no answer.
  fake.stall(templates::kRequestMarketDataUpdate);
  auto p = provider();
  // Spawned instead of run, because the operation waits on the fake clock and only this test moves
  // it.
  auto op = boost::asio::co_spawn(io, p->quote("NQZ5.CME-RITHMIC"), boost::asio::use_future);
  // The clock may move only once the request is out; time passed before the wait began would not
  // count toward it.
  ASSERT_TRUE(until([&] { return fake.requests(templates::kRequestMarketDataUpdate).size() == 1; }));
  advance(20s);
  ASSERT_TRUE(until([&] { return op.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(op.get().error(), MarketError::unavailable("no quote for NQZ5.CME-RITHMIC from Rithmic yet"));
}

TEST_F(ProviderOnFake, UnknownInstrumentsAreRefusedAtSubscription) {
  auto p = provider();
  EXPECT_EQ(p->subscribe_quotes("ES").error(), MarketError::unknown_instrument("ES"));
  EXPECT_EQ(p->subscribe_prints("ESZ5.CME").error(), MarketError::unknown_instrument("ESZ5.CME"));
  EXPECT_EQ(p->subscribe_depth("NQ", 10).error(), MarketError::unknown_instrument("NQ"));
  // Lets any work the calls may have queued run first; otherwise the empty request list would
  // prove nothing.
  run_ready(io);
  EXPECT_TRUE(fake.requests(templates::kRequestMarketDataUpdate).empty());
}

TEST_F(ProviderOnFake, ABookReaderGetsTheWholeBookThenLevels) {
  auto p = provider();
  auto book = p->subscribe_order_book("NQZ5.CME-RITHMIC");
  ASSERT_TRUE(book);
  auto first = next(**book);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->kind, DepthEvent::Kind::clear);
  std::size_t adds = 0;
  // Only snapshot_end leaves the loop normally. A feed that ends early, or an event other than an
  // add, fails the test.
  for (;;) {
    auto e = next(**book);
    ASSERT_TRUE(e);
    if (e->kind == DepthEvent::Kind::snapshot_end) break;
    EXPECT_EQ(e->kind, DepthEvent::Kind::add);
    ++adds;
  }
  EXPECT_EQ(adds, 20u);

  auto levels = p->subscribe_depth("NQZ5.CME-RITHMIC", 3);
  ASSERT_TRUE(levels);
  auto connected = next(**levels);
  ASSERT_TRUE(connected);
  // std::get throws if the variant holds another kind, so this also fixes the order: the connected
  // event first, then the snapshot.
  EXPECT_EQ(std::get<market::FeedConnected>(*connected).source, "rithmic-test");
  auto snapshot = next(**levels);
  ASSERT_TRUE(snapshot);
  const auto& s = std::get<market::BookSnapshot>(*snapshot);
  ASSERT_EQ(s.bids.size(), 3u);
  ASSERT_EQ(s.asks.size(), 3u);
  // Both sides run from the best price outward, bids falling and asks rising, and the best bid
  // lies below the best ask.
  EXPECT_GT(s.bids[0].price, s.bids[1].price);
  EXPECT_LT(s.asks[0].price, s.asks[1].price);
  EXPECT_LT(s.bids[0].price, s.asks[0].price);
  EXPECT_EQ(s.bids[0].orders, 2u);
}

TEST_F(ProviderOnFake, ALaggingPrintReaderEndsAtTheGap) {
  auto p = provider();
  auto prints = p->subscribe_prints("NQZ5.CME-RITHMIC");
  ASSERT_TRUE(prints);
  // The burst must not start before market data is on for this symbol.
  ASSERT_TRUE(until([&] { return p->session()->feeds().plan("NQZ5", "CME", 30s)->market_data_on; }));
  fake.burst("NQZ5", "CME", kPrintCapacity + 100);
  // The subscription brought a trade, a quote and statistics; then the burst.
  ASSERT_TRUE(until([&] { return p->session()->feeds().counts().updates >= kPrintCapacity + 100 + 3; }));
  EXPECT_FALSE(next(**prints)) << "the first read finds the gap";
  // The end is final: the reader doesn't resume with prints still in the buffer.
  EXPECT_FALSE(next(**prints));
  // Nothing was read during the burst, so a buffer of kPrintCapacity loses the 100 prints beyond
  // it.
  EXPECT_EQ(logged("a rithmic print stream fell behind; it ends at the gap; symbol=NQZ5 dropped=100").size(), 1u);
}

// A quote reader that falls behind again and again goes on each time, counts every
// update it lost, and is warned of them at most once a second (the first at once).
TEST_F(ProviderOnFake, ALaggingQuoteReaderGoesOnAndIsWarnedAtMostOnceASecond) {
  // Stops before the dropped count, so it matches every such line whatever its number.
  const std::string_view warning = "a rithmic stream fell behind; updates were dropped; symbol=NQZ5";
  auto p = provider();
  auto quotes = p->subscribe_quotes("NQZ5.CME-RITHMIC");
  ASSERT_TRUE(quotes);
  ASSERT_TRUE(until([&] { return p->session()->feeds().plan("NQZ5", "CME", 30s)->market_data_on; }));
  // The subscription brought a trade, a quote and statistics (a quote each); every trade
  // of a burst is a quote too.
  std::uint64_t sent = 3;
  std::uint64_t dropped = 0;
  // One round overflows the buffer and then reads once, which is when the loss is noticed. `sent`
  // keeps growing because the updates counter is a running total. A failed ASSERT leaves only this
  // lambda, not the test.
  const auto fall_behind = [&] {
    fake.burst("NQZ5", "CME", kQuoteCapacity + 10);
    sent += kQuoteCapacity + 10;
    ASSERT_TRUE(until([&] { return p->session()->feeds().counts().updates >= sent; }));
    ASSERT_TRUE(next(**quotes)) << "a quote reader goes on past the gap";
    const auto lost = (*quotes)->take_dropped();
    EXPECT_GT(lost, 0u);
    // Summed per round, so take_dropped must give only what was lost since its last call.
    dropped += lost;
  };
  fall_behind();
  EXPECT_EQ(logged(warning).size(), 1u);
  fall_behind();
  fall_behind();
  EXPECT_EQ(logged(warning).size(), 1u) << "within the second, the losses are only counted";
  advance(1s);
  // Nothing is added to `dropped` after this trade, so the final sums agree only if it costs no
  // further update.
  fake.burst("NQZ5", "CME", 1);
  ++sent;
  ASSERT_TRUE(until([&] { return p->session()->feeds().counts().updates >= sent; }));
  ASSERT_TRUE(next(**quotes));
  const auto lines = logged(warning);
  ASSERT_EQ(lines.size(), 2u) << "a quote after the second brings the count since the first warning";
  // The two warnings together tell every loss.
  std::uint64_t warned = 0;
  // The 8 is the length of "dropped=". std::stoull stops at the first character that is not a
  // digit, so a line ending does no harm.
  for (const auto& line : lines) warned += std::stoull(line.substr(line.rfind("dropped=") + 8));
  EXPECT_EQ(warned, dropped);
}

}  // namespace
}  // namespace corvane::rithmic
