// The market-data tools and topics over a scripted connection: defaults and bounds,
// refusals with their codes and texts, the book wait, the session calendar answer and
// the one-line summaries.
#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "market/instrument_lists.hpp"
#include "market/module/market_module.hpp"
#include "market/module/market_tools.hpp"
#include "market/module/market_topics.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

namespace json = core::json;

// The best levels are 21000 bid and 21001 ask, and each further level lies one point away from the
// touch: 30 levels reach down to 20971 and up to 21030. The bids fill the optional third field and
// the asks leave it empty, so both forms pass through.
BookSnapshot book_of(int levels) {
  BookSnapshot book;
  book.ts = core::Timestamp{42};
  for (int i = 0; i < levels; ++i) {
    book.bids.push_back({core::Price(core::ExactDecimal(21000 - i)), core::Qty(core::ExactDecimal(5)), 2});
    book.asks.push_back({core::Price(core::ExactDecimal(21001 + i)), core::Qty(core::ExactDecimal(7)), std::nullopt});
  }
  return book;
}

class MarketToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_->instrument_answer = [](core::InstrumentId id) -> MarketResult<core::Instrument> {
      // Two known instruments; any other id gets the refusal that the unknown-instrument tests
      // look for.
      if (id.str() != "NQZ6.CME" && id.str() != "ESZ6.CME") return std::unexpected(MarketError::unknown_instrument(id.str()));
      core::Instrument i;
      i.id = id;
      i.symbol = std::string(id.symbol());
      i.asset_class = core::AssetClass::future;
      return i;
    };
    // The one live timeframe offered is 1m. The bars topic tests depend on it: 15s must be
    // refused, while 90m and 2h, whole numbers of minutes, are accepted.
    provider_->caps_.live_timeframes = {core::Timeframe{1, core::TimeUnit::minutes}};
    provider_->spec_.price_decimals = 2;
    router_->add_provider(provider_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    module_ = std::make_shared<MarketModule>(router_, hub_);
    // Each topic is registered on the bus with its own capacity and replay setting before any
    // snapshot is taken, and is kept by name so that `subscribe` can find it.
    for (auto& t : module_->topics({})) {
      bus_->register_topic(t->name(), t->options().capacity, t->options().replay);
      topics_[t->name()] = t;
    }
  }
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
    // Released subscriptions keep their streams for the hub's linger time.
    clock_->advance(std::chrono::minutes(11));
    // The second run lets the handlers that the clock's move made due finish while the hub and the
    // loop still exist.
    testing::run_ready(io_);
  }
  // Takes the parameters as JSON text and runs the topic's snapshot to its end on the test's loop.
  // `at` throws for a topic the module does not have, so a mistyped name fails at once.
  host::SnapshotResult subscribe(std::string_view topic, std::string_view params) {
    auto value = json::parse(params);
    EXPECT_TRUE(value);
    return testing::run_task(io_, topics_.at(std::string(topic))->snapshot(*value));
  }
  // Runs a handler to completion, so it suits calls that need nothing from the test while they
  // wait. A test that has to push a book or move the clock meanwhile spawns the coroutine itself.
  template <class H>
  host::ToolResult<typename H::Output> call(const H& handler, typename H::Input input, core::Origin origin = core::Origin::user()) {
    ctx_.origin = origin;
    return testing::run_task(io_, handler.run(std::move(input), ctx_));
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<MarketHub> hub_;
  std::shared_ptr<MarketModule> module_;
  std::map<std::string, std::shared_ptr<host::Topic>> topics_;
  host::ToolContext ctx_;
};

TEST(BookLevels, AskedLevelsAreCutToWhatTheConnectionOffers) {
  struct Case {
    std::uint32_t asked, offered, expected;
  };
  // The result never falls below one level, even where nothing is offered: 5 asked of 0 gives 1.
  // Above that the offer is the cap, so 50 of 10 gives 10, while 20 of 25 stays 20.
  for (const auto& c : {Case{0, 10, 1}, Case{50, 10, 10}, Case{20, 25, 20}, Case{5, 0, 1}, Case{7, 10, 7}})
    EXPECT_EQ(book_levels(c.asked, c.offered), c.expected) << c.asked << " of " << c.offered;
}

// An absent limit becomes 20, and a given one is brought into 1..100 instead of being refused: 0
// becomes 1 and 500 becomes 100.
TEST(SearchLimit, DefaultsAndBounds) {
  EXPECT_EQ(search_limit(std::nullopt), 20u);
  EXPECT_EQ(search_limit(0), 1u);
  EXPECT_EQ(search_limit(500), 100u);
  EXPECT_EQ(search_limit(1000), 100u);
  EXPECT_EQ(search_limit(37), 37u);
}

TEST(ListInstrumentsSummary, CountsInstrumentsOverConnectionsWithItsPlural) {
  ListInstrumentsOutput out;
  out.connections.resize(1);
  out.connections[0].instruments.resize(500);
  // The summary is made from the output alone, so the handler needs no hub or router here.
  const ListInstrumentsHandler handler(nullptr);
  EXPECT_EQ(handler.summary(out), "500 instruments · 1 connection");
  out.connections.resize(2);
  // The instruments are summed over all connections, so clearing the first of two leaves 0, which
  // takes the plural like any count but one.
  out.connections[0].instruments.clear();
  EXPECT_EQ(handler.summary(out), "0 instruments · 2 connections");
}

TEST_F(MarketToolsTest, DepthAnswersTheBookCutToItsLevels) {
  provider_->caps_.depth_levels = 25;
  GetDepthHandler handler(hub_);
  // The handler waits for a first book, so it is started as a future and the test drives the loop
  // itself; run to its end through `call` it would wait for a book that nobody pushes.
  auto done = boost::asio::co_spawn(io_, handler.run(GetDepthInput{"NQZ6.CME", std::nullopt}, ctx_), boost::asio::use_future);
  // The push is repeated until the connection accepts it, which needs the handler to have got as
  // far as subscribing.
  ASSERT_TRUE(testing::run_until(io_, [&] { return provider_->push_depth("NQZ6.CME", book_of(30)); }));
  // The future is polled with a zero wait. Blocking on it would stop this thread, the one that
  // runs the loop the coroutine needs.
  ASSERT_TRUE(testing::run_until(io_, [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto out = done.get();
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->bids.size(), 20u);  // the default, under the 25 offered
  EXPECT_EQ(out->asks.size(), 20u);
  EXPECT_EQ(out->price_decimals, 2u);
  EXPECT_EQ(out->provider, "scripted");
  EXPECT_EQ(out->ts.ns, 42);
  EXPECT_EQ(handler.summary(*out), "bid 21000 × 5 · ask 21001 × 7");

  // No book is pushed this time: the hub still holds the one from the first call. Asking for 0
  // levels is raised to 1, not refused.
  auto one = call(handler, GetDepthInput{"NQZ6.CME", 0});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->bids.size(), 1u);
  // A side without levels shows a dash, so an empty book still makes a readable line.
  EXPECT_EQ(handler.summary(DepthOutput{}), "bid — · ask —");
}

TEST_F(MarketToolsTest, DepthRefusesWithoutDepthAndWithoutABook) {
  GetDepthHandler handler(hub_);
  provider_->caps_.depth_levels.reset();
  auto none = call(handler, GetDepthInput{"NQZ6.CME", std::nullopt});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, host::ToolErrorCode::unsupported);
  EXPECT_EQ(none.error().message, "scripted offers no depth for NQZ6.CME");
  EXPECT_EQ(hub_->registry()->entries.size(), 0u);  // refused before the hub was asked

  provider_->caps_.depth_levels = 10;
  auto done = boost::asio::co_spawn(io_, handler.run(GetDepthInput{"NQZ6.CME", std::nullopt}, ctx_), boost::asio::use_future);
  // Lets the handler start its wait first. If the clock moved before that, the wait would be
  // counted from the later time and would not have run out.
  testing::run_ready(io_);
  clock_->advance(kFirstBookWait);
  ASSERT_TRUE(testing::run_until(io_, [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  auto late = done.get();
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().code, host::ToolErrorCode::unavailable);
  // Retryable because a book may still arrive, unlike the refusal above, where the connection has
  // no depth to give.
  EXPECT_TRUE(late.error().retryable);
  EXPECT_EQ(late.error().message, "no book for NQZ6.CME yet (market closed?)");
}

TEST_F(MarketToolsTest, AnUnknownInstrumentPointsToTheSearch) {
  GetQuoteHandler handler(router_);
  auto out = call(handler, GetQuoteInput{"CLZ6.NYMEX"});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(out.error().message, "unknown instrument CLZ6.NYMEX; try market.search_instruments");
  EXPECT_FALSE(out.error().retryable);

  // Ids are accepted in lower case and come back in their upper-case form.
  auto quote = call(handler, GetQuoteInput{"nqz6.cme"});
  ASSERT_TRUE(quote) << quote.error().message;
  EXPECT_EQ(quote->instrument.str(), "NQZ6.CME");
  core::Quote q;
  q.bid = core::Price(*core::parse_decimal_text("21034.25"));
  q.ask = core::Price(*core::parse_decimal_text("21034.50"));
  // The prices keep their two decimals, 21034.50 and not 21034.5, and the last price, which was
  // never set, is shown as a dash.
  EXPECT_EQ(handler.summary(q), "bid 21034.25 · ask 21034.50 · last —");
}

TEST_F(MarketToolsTest, ContractSpecAnswersTheInstrumentAndItsSpec) {
  provider_->spec_.tick_size = core::Price(*core::parse_decimal_text("0.25"));
  // The value of one tick, which the summary sets beside the tick size as "0.25 = 5.00 USD".
  provider_->spec_.tick_value = core::Money{*core::parse_decimal_text("5.00"), core::Currency::kUsd};
  GetContractSpecHandler handler(router_);
  auto out = call(handler, GetContractSpecInput{"NQZ6.CME"});
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->instrument.id.str(), "NQZ6.CME");
  EXPECT_EQ(handler.summary(*out), "NQZ6 · tick 0.25 = 5.00 USD");
}

TEST(SessionsAnswer, DefaultsAndSpanLimits) {
  const auto nq = *core::InstrumentId::parse("NQZ6.CME");
  const auto cal = core::SessionCalendar::cme_equity_index;
  // Wednesday 2026-12-16, 15:00 UTC: trade date 2026-12-16.
  const core::Timestamp wednesday{1'797'433'200'000'000'000};
  // With neither bound given the answer covers the trade date and one day on each side, here 15 to
  // 17 December. The present is passed in, so the result does not depend on the day the test runs.
  auto around = sessions_answer(nq, cal, std::nullopt, std::nullopt, wednesday);
  ASSERT_TRUE(around);
  ASSERT_EQ(around->sessions.size(), 3u);
  EXPECT_EQ(around->sessions[0].trade_date, core::CalendarDate(2026, 12, 15));
  EXPECT_EQ(around->sessions[2].trade_date, core::CalendarDate(2026, 12, 17));
  EXPECT_EQ(GetSessionsHandler(nullptr).summary(*around), "NQZ6 · CME equity index · 3 sessions · RTH 09:30–16:00");

  struct Case {
    std::optional<core::CalendarDate> from, to;
    const char* error;  // "" : answered
  };
  // The limit applies to the distance between the bounds: 1 January 2026 to 2 January 2027 is 366
  // days apart and passes, one day more is refused. In the last case the absent `to` defaults to
  // 17 December, the day after the trade date, which lies before the 28th.
  const Case cases[] = {
      {core::CalendarDate(2026, 12, 16), core::CalendarDate(2026, 12, 16), ""},
      {core::CalendarDate(2026, 1, 1), core::CalendarDate(2027, 1, 2), ""},
      {core::CalendarDate(2026, 1, 1), core::CalendarDate(2027, 1, 3), "ask for at most 366 days of sessions at a time"},
      {core::CalendarDate(2026, 12, 10), core::CalendarDate(2026, 12, 9), "to is before from"},
      {core::CalendarDate(2026, 12, 28), std::nullopt, "to is before from"},
  };
  for (const auto& c : cases) {
    auto out = sessions_answer(nq, cal, c.from, c.to, wednesday);
    // Tests the first character, so the empty text marks a case that must be answered.
    if (*c.error) {
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().message, c.error);
      EXPECT_EQ(out.error().code, host::ToolErrorCode::invalid_input);
    } else {
      EXPECT_TRUE(out) << out.error().message;
    }
  }
  // Both bounds are included, so the same day twice gives one session.
  auto one = sessions_answer(nq, cal, core::CalendarDate(2026, 12, 16), core::CalendarDate(2026, 12, 16), wednesday);
  EXPECT_EQ(one->sessions.size(), 1u);

  // Christmas 2026 is a Friday: listed with its halt, absent from the sessions.
  auto christmas = sessions_answer(nq, cal, core::CalendarDate(2026, 12, 21), core::CalendarDate(2026, 12, 31), wednesday);
  ASSERT_TRUE(christmas);
  ASSERT_FALSE(christmas->holidays.empty());
  for (const auto& s : christmas->sessions) EXPECT_NE(s.trade_date, core::CalendarDate(2026, 12, 25));

  // The calendar is handed over separately and the id serves as a label, so the same instrument
  // can be tried with a calendar that never closes. Monday the 21st to Sunday the 27th gives seven
  // sessions, Christmas and the weekend among them.
  auto crypto = sessions_answer(nq, core::SessionCalendar::crypto24x7, core::CalendarDate(2026, 12, 21),
                                core::CalendarDate(2026, 12, 27), wednesday);
  ASSERT_TRUE(crypto);
  EXPECT_EQ(crypto->sessions.size(), 7u);
  EXPECT_TRUE(crypto->holidays.empty());
  EXPECT_EQ(GetSessionsHandler(nullptr).summary(*crypto), "NQZ6 · Crypto · 7 sessions · no RTH");
}

TEST_F(MarketToolsTest, TopicSnapshotsRefuseWithTheirCodes) {
  struct Case {
    const char* topic;
    const char* params;
    int code;
    const char* message;
  };
  // -32602 is JSON-RPC's code for invalid params and covers faults in the request; -32014 is used
  // where the request is sound but the connection does not offer the data. One unknown id refuses
  // the whole list, even beside a known one, and null params read as an object without its fields.
  const Case cases[] = {
      {"market.quotes", R"({"instruments":[]})", -32602, "instruments must not be empty"},
      {"market.trades", R"({"instruments":[]})", -32602, "instruments must not be empty"},
      {"market.quotes", R"({"instruments":["NQZ6.CME","CLZ6.NYMEX"]})", -32602, "unknown instrument CLZ6.NYMEX"},
      {"market.bars", "null", -32602, "invalid params: missing field `instrument`"},
      {"market.bars", R"({"instrument":"NQZ6.CME","tf":"15s"})", -32014, "scripted offers no live 15s bars for NQZ6.CME"},
      {"market.footprint", R"({"instrument":"NQZ6.CME","tf":"5m","rowTicks":100001})", -32602, "rowTicks must be 1..=100000"},
      {"market.footprint", R"({"instrument":"NQZ6.CME","tf":"5m","rowTicks":0})", -32602, "rowTicks must be 1..=100000"},
  };
  for (const auto& c : cases) {
    auto r = subscribe(c.topic, c.params);
    ASSERT_FALSE(r) << c.topic << " " << c.params;
    EXPECT_EQ(r.error().code, c.code) << c.params;
    EXPECT_EQ(r.error().message, c.message);
  }
  // Depth and footprint hang on separate capabilities. Taking away the depth levels makes only
  // market.depth unavailable; market.footprint stays until the aggressor source goes too.
  provider_->caps_.depth_levels.reset();
  auto depth = subscribe("market.depth", R"({"instrument":"NQZ6.CME"})");
  ASSERT_FALSE(depth);
  EXPECT_EQ(depth.error().code, -32014);
  EXPECT_EQ(depth.error().message, "scripted offers no depth for NQZ6.CME");
  EXPECT_FALSE(topics_.at("market.depth")->is_available());
  EXPECT_TRUE(topics_.at("market.footprint")->is_available());
  provider_->caps_.aggressor_source.reset();
  auto footprint = subscribe("market.footprint", R"({"instrument":"NQZ6.CME","tf":"5m"})");
  ASSERT_FALSE(footprint);
  EXPECT_EQ(footprint.error().code, -32014);
  EXPECT_EQ(footprint.error().message, "scripted offers no footprint for NQZ6.CME");
  EXPECT_FALSE(topics_.at("market.footprint")->is_available());
}

TEST_F(MarketToolsTest, TopicSnapshotsJoinTheirStreams) {
  // All three are served although the connection offers only 1m live: 90m and 2h are multiples of
  // it. Each subscription holds one stream.
  for (const char* tf : {"90m", "2h", "1m"}) {
    auto bars = subscribe("market.bars", std::string(R"({"instrument":"NQZ6.CME","tf":")") + tf + "\"}");
    ASSERT_TRUE(bars) << tf << ": " << bars.error().message;
    EXPECT_EQ(bars->attachments.size(), 1u);
  }
  // The level count is raised to 1 here as it is in the tool, and travels in the filter, which is
  // how the subscriber's cut reaches the events.
  auto depth = subscribe("market.depth", R"({"instrument":"NQZ6.CME","levels":0})");
  ASSERT_TRUE(depth) << depth.error().message;
  ASSERT_TRUE(std::holds_alternative<host::EventFilter::Depth>(depth->filter.value));
  EXPECT_EQ(std::get<host::EventFilter::Depth>(depth->filter.value).levels, 1u);
  EXPECT_EQ(depth->attachments.size(), 2u);  // the book, lingering, and the depth stream

  auto footprint = subscribe("market.footprint", R"({"instrument":"NQZ6.CME","tf":"5m"})");
  ASSERT_TRUE(footprint) << footprint.error().message;
  ASSERT_TRUE(std::holds_alternative<host::EventFilter::Id>(footprint->filter.value));
  // The filter id joins instrument, timeframe and rowTicks, so subscribers with different row
  // sizes get different events.
  EXPECT_EQ(std::get<host::EventFilter::Id>(footprint->filter.value).id, "NQZ6.CME 5m 1");  // rowTicks 1 by default
  EXPECT_EQ(footprint->attachments.size(), 1u);

  auto quotes = subscribe("market.quotes", R"({"instruments":["NQZ6.CME","ESZ6.CME"]})");
  ASSERT_TRUE(quotes) << quotes.error().message;
  EXPECT_EQ(quotes->attachments.size(), 2u);
  EXPECT_EQ(quotes->events.size(), 2u);  // the scripted connection answers quotes at once

  auto history = subscribe("market.history", R"({"instrument":"NQZ6.CME","tf":"5m"})");
  ASSERT_TRUE(history);
  ASSERT_EQ(history->events.size(), 1u);
  // With nothing loaded the topic still sends one event, with null bounds and no fill under way,
  // so a subscriber knows the state from the start.
  EXPECT_EQ(history->events[0], R"({"instrument":"NQZ6.CME","from":null,"to":null,"filling":false})");
}

// The registry lists tools by name; the module's own order shows in the order they
// were registered in.
TEST_F(MarketToolsTest, TheModuleRegistersItsToolsInOrderWithTheirRecordsSchemas) {
  host::ToolRegistry registry;
  ASSERT_TRUE(module_->register_tools(registry));
  // The order matters as well as the set: the names are gathered from this list and compared with
  // the registration order, so a new tool has to be added at its own place.
  const std::vector<std::pair<std::string, std::string>> tools = {
      {"market.get_quote", "GetQuoteInput"},
      {"market.get_candles", "GetCandlesInput"},
      {"market.search_instruments", "SearchInstrumentsInput"},
      {"market.list_instruments", "ListInstrumentsInput"},
      {"market.get_contract_spec", "GetContractSpecInput"},
      {"market.get_sessions", "GetSessionsInput"},
      {"market.get_trades", "GetTradesInput"},
      {"market.get_depth", "GetDepthInput"},
      {"market.get_footprint", "GetFootprintInput"},
      {"market.get_volume_profile", "GetVolumeProfileInput"},
      {"market.get_depth_history", "GetDepthHistoryInput"},
      {"market.get_big_trades", "GetBigTradesInput"},
      {"market.get_delta", "GetDeltaInput"},
      {"market.get_print_bars", "GetPrintBarsInput"},
      {"market.get_replays", "GetReplaysInput"},
      {"market.open_replay", "OpenReplayInput"},
      {"market.close_replay", "CloseReplayInput"},
      {"market.control_replay", "ControlReplayInput"},
      {"market.list_replay_days", "ListReplayDaysInput"},
  };
  std::vector<std::string> names;
  for (const auto& [name, input] : tools) {
    names.push_back(name);
    auto tool = registry.get(name);
    ASSERT_TRUE(tool) << name;
    auto schema = tool->descriptor().input_schema;
    EXPECT_EQ(schema["title"], json::Value(input)) << name;
    // The schemas are closed, so an argument with a mistyped name does not match them.
    EXPECT_EQ(schema["additionalProperties"], json::Value(false)) << name;
  }
  EXPECT_EQ(registry.registration_order(), names);
  auto quote_output = registry.get("market.get_quote")->descriptor().output_schema;
  EXPECT_EQ(quote_output["title"], json::Value("Quote"));

  // A preview writes the input record back: the array form reads as the object.
  auto quote = registry.get("market.get_quote");
  auto preview = testing::run_task(io_, quote->preview(*json::parse(R"(["NQ"])"), ctx_));
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ(json::to_text(*preview), R"({"instrument":"NQ"})");
  // An empty array leaves the required instrument without a value, so the preview refuses it just
  // as it would an incomplete object.
  auto refused = testing::run_task(io_, quote->preview(*json::parse("[]"), ctx_));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::invalid_input);
}

TEST_F(MarketToolsTest, CapabilitiesOfferFootprintsFromSidedTrades) {
  auto caps = module_->market_capabilities();
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ(caps[0]["providerId"], json::Value("scripted"));
  EXPECT_EQ(caps[0]["capabilities"]["footprint"], json::Value(true));
  // `footprint` is derived, not stated by the connection: it needs trades that also tell the
  // aggressor's side. Trades alone, with no aggressor source set, give false.
  core::MarketCapabilities no_side;
  no_side.trades = true;
  EXPECT_FALSE(described_capabilities(no_side).footprint);
  // One health entry for the one connection registered in SetUp.
  EXPECT_EQ(module_->health().size(), 1u);
}

}  // namespace
}  // namespace corvane::market
