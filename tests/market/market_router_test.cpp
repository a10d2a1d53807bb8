// The market router: registration, lookups, the resolve search and what it
// remembers, routing changes, the cross-connection search, typed texts, the
// combined health and capabilities, and bar reads with their foreground count.
#include "market/market_router.hpp"

#include "market/instrument_lists.hpp"

#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

// Builds a future whose symbol comes from the id but whose exchange is given separately, so a test
// can pair the id NQZ6.CME with CBOT. The id has to parse, because the result is dereferenced
// unchecked. Root and expiry stay unset.
core::Instrument inst(std::string_view id, std::string_view exchange) {
  core::Instrument i;
  i.id = *core::InstrumentId::parse(id);
  i.symbol = std::string(i.id.symbol());
  i.exchange = std::string(exchange);
  i.asset_class = core::AssetClass::future;
  return i;
}

// A dated NQ December contract as a connection lists it.
core::Instrument nq_dec(std::string_view id, std::string_view exchange = "CME") {
  // Symbol, root and expiry are the same whatever id is passed, so two connections can list one
  // exchange contract under different ids.
  auto i = inst(id, exchange);
  i.symbol = "NQZ6";
  i.root = "NQ";
  i.expiry = core::CalendarDate{2026, 12, 18};
  return i;
}

// A connection that answers from its public fields, which a test fills in before or between calls.
// Most requests are logged in calls before they are answered, so a test can tell who was asked, in
// what order, and that a failed request was still made. The contract lookup is not logged.
class Conn final : public MarketDataProvider {
 public:
  explicit Conn(std::string id) : id_(std::move(id)) {}
  std::string_view id() const override { return id_; }
  std::string_view name() const override { return id_; }

  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId id) override {
    calls.push_back("instrument " + id.str());
    if (auto it = instruments.find(id.str()); it != instruments.end()) co_return it->second;
    // A test sets otherwise to make the connection fail in another way, such as being unavailable;
    // without it an unlisted id is simply unknown.
    co_return std::unexpected(otherwise.value_or(MarketError::unknown_instrument(id.str())));
  }
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract) override {
    co_return contract;
  }
  boost::asio::awaitable<MarketResult<std::vector<core::Instrument>>> search(std::string query,
                                                                          std::optional<core::AssetClass>,
                                                                          std::uint32_t) override {
    calls.push_back("search " + query);
    co_return found;
  }
  boost::asio::awaitable<MarketResult<core::InstrumentId>> resolve_text(std::string text) override {
    calls.push_back("resolve " + text);
    if (auto it = typed.find(text); it != typed.end()) co_return it->second;
    co_return std::unexpected(MarketError::unknown_instrument(text));
  }
  boost::asio::awaitable<MarketResult<BarHistory>> history_bars(BarHistoryRequest) override {
    calls.push_back("bars");
    co_return BarHistory{};
  }
  core::MarketCapabilities capabilities() const override { return caps; }
  bool replays_saved_data() const override { return replay; }
  // Follows status, so a test moves the login state by setting status: ok and degraded count as
  // logged in, the rest do not.
  bool is_logged_in() const override {
    return status == core::HealthStatus::ok || status == core::HealthStatus::degraded;
  }
  // Starts from the base class's answer and replaces just the three values the tests steer.
  core::ProviderHealth health() const override {
    auto h = MarketDataProvider::health();
    h.status = status;
    h.checked_at = checked;
    h.last_message_at = last;
    return h;
  }

  std::map<std::string, MarketResult<core::Instrument>> instruments;
  std::optional<MarketError> otherwise;  // the answer for instruments not listed
  MarketResult<std::vector<core::Instrument>> found = std::vector<core::Instrument>{};
  std::map<std::string, MarketResult<core::InstrumentId>> typed;
  MarketResult<std::optional<core::Instrument>> contract = std::optional<core::Instrument>{};
  core::MarketCapabilities caps;
  core::HealthStatus status = core::HealthStatus::ok;
  core::Timestamp checked;
  std::optional<core::Timestamp> last;
  bool replay = false;
  std::vector<std::string> calls;

 private:
  std::string id_;
};

// Gives each test an empty router and its own io_context, on which run drives one operation and
// returns its result.
class MarketRouterTest : public ::testing::Test {
 protected:
  std::shared_ptr<Conn> add(std::string id) {
    auto c = std::make_shared<Conn>(std::move(id));
    // add_provider returns nothing on success and the id already taken on a refusal, hence the
    // EXPECT_FALSE.
    EXPECT_FALSE(router_.add_provider(c));
    return c;
  }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return testing::run_task(io_, std::move(op));
  }
  // Turns a lookup into one string, the connection's id or the error text, so both outcomes
  // compare the same way.
  std::string served_by(std::string_view instrument) {
    auto p = router_.provider_for(instrument);
    return p ? std::string((*p)->id()) : "error: " + p.error().to_string();
  }

  boost::asio::io_context io_;
  MarketRouter router_;
};

// With no connection a lookup fails, with one it goes there even for an id nobody knows, and from
// two on it needs a remembered resolution.
TEST_F(MarketRouterTest, LookupsByNumberOfConnections) {
  EXPECT_EQ(served_by("NQZ6.CME"), "error: unavailable: no market-data connection is configured");
  add("a");
  EXPECT_EQ(served_by("NQZ6.CME"), "a");
  EXPECT_EQ(served_by("ANYTHING"), "a");
  add("b");
  EXPECT_EQ(served_by("NQZ6.CME"), "error: unknown instrument NQZ6.CME (not resolved on any connection yet)");
  // The exchange goes in as cme and is expected back as CME below: remembering puts it in upper
  // case.
  router_.remember_resolution("NQZ6.CME", "b", "cme");
  EXPECT_EQ(served_by("NQZ6.CME"), "b");
  EXPECT_EQ(router_.resolution("NQZ6.CME")->exchange, "CME");

  // A replay instrument goes to the replay provider whatever is remembered.
  auto replay = std::make_shared<Conn>("replay");
  router_.set_replay_provider(replay, [](std::string_view id) { return id == "NQZ6-R1.CME"; });
  EXPECT_EQ(served_by("NQZ6-R1.CME"), "replay");
}

TEST_F(MarketRouterTest, RegistrationRefusesDuplicatesAndMovesTheGeneration) {
  // A watcher on the routing generation. has_changed stays true until get_and_update marks the
  // current value as seen, so each check below needs that call after the previous change.
  auto gen = router_.routing_generation();
  add("a");
  EXPECT_TRUE(gen.has_changed());
  gen.get_and_update();
  // A second connection with the id a is refused by returning that id. The first one stays
  // registered and the generation does not move.
  EXPECT_EQ(router_.add_provider(std::make_shared<Conn>("a")), std::optional<std::string>("a"));
  EXPECT_FALSE(gen.has_changed());
  EXPECT_EQ(router_.connections().size(), 1u);

  EXPECT_EQ(router_.remove_provider("zz"), nullptr);
  EXPECT_FALSE(gen.has_changed());

  // A login move is a change, not a routing change.
  auto changes = router_.changes();
  router_.notify_changed();
  EXPECT_TRUE(changes.has_changed());
  EXPECT_FALSE(gen.has_changed());

  add("b");
  router_.remember_resolution("ESZ6.CME", "b", "CME");
  gen.get_and_update();
  // Removing a connection returns it and drops what was remembered for it, so ESZ6.CME has no
  // resolution afterwards.
  auto removed = router_.remove_provider("b");
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->id(), "b");
  EXPECT_TRUE(gen.has_changed());
  EXPECT_FALSE(router_.resolution("ESZ6.CME"));
}

TEST_F(MarketRouterTest, ResolveSearchesInSearchOrderAndRemembers) {
  auto a = add("a");
  auto b = add("b");
  // b is registered second, so being asked first can only come from its being the data source.
  router_.set_data_source("b");
  b->instruments.emplace("NQZ6.CME", nq_dec("NQZ6.CME"));
  auto found = run(router_.resolve("NQZ6.CME"));
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->id(), "b");
  EXPECT_TRUE(a->calls.empty());  // b feeds the desk and is asked first
  EXPECT_EQ(router_.resolution("NQZ6.CME")->connection, "b");
  EXPECT_EQ(router_.resolution("NQZ6.CME")->exchange, "CME");

  // Remembered: no connection is asked again.
  b->calls.clear();
  ASSERT_TRUE(run(router_.resolve("NQZ6.CME")));
  EXPECT_TRUE(b->calls.empty());

  // Nobody has it.
  auto missing = run(router_.resolve("ZZZ.CME"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "unknown instrument ZZZ.CME");
}

// Each row gets a fresh router in which a always has NQZ6.CME on CME. What varies is whether CME
// is given to b and what b answers; the row states who is chosen and whether b was asked at all.
TEST_F(MarketRouterTest, AnExchangeOverrideWinsOnlyForTheSameExchange) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> overrides;
    std::optional<core::Instrument> b_answer;
    const char* chosen;
    bool b_asked;
  };
  const std::vector<Case> cases = {
      {"override names b, b has it on CME", {{"CME", "b"}}, nq_dec("NQZ6.CME"), "b", true},
      {"override names b, b has it elsewhere", {{"CME", "b"}}, nq_dec("NQZ6.CME", "CBOT"), "a", true},
      {"override names b, b fails", {{"CME", "b"}}, std::nullopt, "a", true},
      {"no override: b is never asked", {}, nq_dec("NQZ6.CME"), "a", false},
  };
  for (const auto& c : cases) {
    MarketRouter router;
    auto a = std::make_shared<Conn>("a");
    auto b = std::make_shared<Conn>("b");
    router.add_provider(a);
    router.add_provider(b);
    router.set_data_source("a");
    router.set_exchange_overrides(c.overrides);
    a->instruments.emplace("NQZ6.CME", nq_dec("NQZ6.CME"));
    // An empty b_answer leaves b without the instrument, so it answers with the unknown-instrument
    // error; that is how b fails in the third row.
    if (c.b_answer) b->instruments.emplace("NQZ6.CME", *c.b_answer);
    // With the override naming b, b is the default of CME, so a lookup asks it
    // first; make a the data source of the search order either way.
    auto found = testing::run_task(io_, router.resolve("NQZ6.CME"));
    ASSERT_TRUE(found) << c.name;
    EXPECT_EQ((*found)->id(), c.chosen) << c.name;
    EXPECT_EQ(router.resolution("NQZ6.CME")->connection, c.chosen) << c.name;
    EXPECT_EQ(!b->calls.empty(), c.b_asked) << c.name;
  }
}

// a is unavailable and b does not know the id, so a is taken although it confirmed nothing. That
// is why the resolution is remembered without an exchange.
TEST_F(MarketRouterTest, AnUnavailableConnectionIsOnlyAFallback) {
  auto a = add("a");
  auto b = add("b");
  a->otherwise = MarketError::unavailable("a is logging in");
  auto found = run(router_.resolve("NQZ6.CME"));
  ASSERT_TRUE(found);
  EXPECT_EQ((*found)->id(), "a");
  EXPECT_EQ(router_.resolution("NQZ6.CME")->exchange, std::nullopt);
  // The next routing change forgets a resolution without an exchange.
  router_.set_data_source("b");
  EXPECT_FALSE(router_.resolution("NQZ6.CME"));

  // Once another connection finds it, that one answers.
  b->instruments.emplace("NQZ6.CME", nq_dec("NQZ6.CME"));
  EXPECT_EQ((*run(router_.resolve("NQZ6.CME")))->id(), "b");
}

// A resolution survives a data source change if its connection is still the pick for its exchange.
// Moving from a to b hands CME to b, while CBOT stays with a through its override.
TEST_F(MarketRouterTest, ADataSourceChangePrunesWhatNoLongerHolds) {
  add("a");
  add("b");
  router_.set_data_source("a");
  router_.set_exchange_overrides({{"CBOT", "a"}});
  router_.remember_resolution("ESZ6.CME", "a", "CME");    // CME follows the data source: goes
  router_.remember_resolution("ZNZ6.CBOT", "a", "CBOT");  // CBOT keeps its override: stays
  router_.remember_resolution("6EZ6.CME", "b", "CME");    // b's, and b takes CME over: stays
  router_.remember_resolution("NQ", "a", std::nullopt);   // no exchange: goes
  auto gen = router_.routing_generation();
  router_.set_data_source("b");
  EXPECT_TRUE(gen.has_changed());
  EXPECT_FALSE(router_.resolution("ESZ6.CME"));
  EXPECT_TRUE(router_.resolution("ZNZ6.CBOT"));
  EXPECT_TRUE(router_.resolution("6EZ6.CME"));
  EXPECT_FALSE(router_.resolution("NQ"));

  gen.get_and_update();
  // Setting the data source it already has is no routing change, so watchers are not woken for it.
  router_.set_data_source("b");
  EXPECT_FALSE(gen.has_changed());
  // A data source that is not registered leaves the first connection in charge.
  router_.set_data_source("zz");
  EXPECT_EQ(router_.data_source_info()->id, "a");
}

// Once an id is remembered, another connection replaces it just when routing would pick that
// connection for the exchange. Here the override makes b the pick for CME.
TEST_F(MarketRouterTest, RememberingReplacesOnlyForTheRoutingPick) {
  add("a");
  add("b");
  router_.set_exchange_overrides({{"CME", "b"}});
  router_.remember_resolution("NQZ6.CME", "b", "CME");
  auto gen = router_.routing_generation();
  router_.remember_resolution("NQZ6.CME", "a", "CME");  // a is not CME's pick
  EXPECT_EQ(router_.resolution("NQZ6.CME")->connection, "b");
  EXPECT_FALSE(gen.has_changed());

  router_.remember_resolution("ESZ6.CME", "a", std::nullopt);
  router_.remember_resolution("ESZ6.CME", "a", "CME");  // the same connection learns its exchange
  EXPECT_EQ(router_.resolution("ESZ6.CME")->exchange, "CME");
  // No exchange is passed, but CME was stored by the call before, and CME belongs to b, so b
  // replaces a.
  router_.remember_resolution("ESZ6.CME", "b", std::nullopt);  // the stored exchange makes b the pick
  EXPECT_EQ(router_.resolution("ESZ6.CME")->connection, "b");
  EXPECT_TRUE(gen.has_changed());
}

TEST_F(MarketRouterTest, SearchRanksPrimariesAndTwins) {
  auto a = add("a");
  auto b = add("b");
  router_.set_data_source("a");
  a->found = std::vector{nq_dec("NQZ6.CME")};
  // b lists the same exchange contract under its own id, and a CME instrument
  // that a did not list.
  b->found = std::vector{nq_dec("NQZ6.CME-RITHMIC"), inst("ESZ6.CME", "CME")};
  // Three instruments are found and two come back. a feeds CME and did answer, so b's ESZ6.CME is
  // left out, while b's other entry stays because it is the same contract as one a listed. It
  // ranks after a's own.
  auto out = run(router_.search("nq", std::nullopt, 10));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 2u);
  EXPECT_EQ((*out)[0].id.str(), "NQZ6.CME");
  EXPECT_EQ((*out)[1].id.str(), "NQZ6.CME-RITHMIC");
  EXPECT_EQ(router_.resolution("NQZ6.CME-RITHMIC")->connection, "b");

  // The feeding connections already fill the limit: b is not asked.
  b->calls.clear();
  // a alone now finds three, which is the limit passed below, so the search can end before it
  // reaches b.
  a->found = std::vector{nq_dec("NQZ6.CME"), inst("NQH7.CME", "CME"), inst("NQM7.CME", "CME")};
  ASSERT_EQ(run(router_.search("nq", std::nullopt, 3))->size(), 3u);
  EXPECT_TRUE(b->calls.empty());
}

// CME belongs to a, so b's CME instrument would normally be left out. Since a failed to answer,
// b's find is taken instead and the failure is not reported.
TEST_F(MarketRouterTest, SearchTakesAnotherConnectionsInstrumentWhenTheExchangesOwnFailed) {
  auto a = add("a");
  auto b = add("b");
  router_.set_data_source("a");
  router_.set_exchange_overrides({{"CME", "a"}, {"CBOT", "b"}});
  a->found = std::unexpected(MarketError::unavailable("a is logging in"));
  b->found = std::vector{nq_dec("NQZ6.CME")};
  auto out = run(router_.search("nq", std::nullopt, 10));
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), 1u);
  EXPECT_EQ((*out)[0].id.str(), "NQZ6.CME");

  // Nothing found and a failure: the failure answers.
  b->found = std::vector<core::Instrument>{};
  // The same failure of a as before, but now b answers with an empty list. An empty result would
  // hide that a could not be asked, so the error is returned.
  auto none = run(router_.search("nq", std::nullopt, 10));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "unavailable: a is logging in");
}

// An outcome without a value is a failed search, while an empty vector is a search that found
// nothing. b therefore does not appear in the list.
TEST(FailedSearchConnections, ListsFailuresInOrder) {
  auto a = std::make_shared<Conn>("a");
  auto b = std::make_shared<Conn>("b");
  auto c = std::make_shared<Conn>("c");
  EXPECT_TRUE(failed_search_connections({}).empty());
  std::vector<SearchOutcome> outcomes{{a, std::nullopt}, {b, std::vector<core::Instrument>{}}, {c, std::nullopt}};
  EXPECT_EQ(failed_search_connections(outcomes), (std::vector<std::string>{"a", "c"}));
}

TEST_F(MarketRouterTest, TypedTexts) {
  EXPECT_EQ(run(router_.resolve_text("nq")).error().to_string(),
            "unavailable: no market-data connection is configured");
  auto a = add("a");
  auto b = add("b");
  router_.set_data_source("b");
  a->typed.emplace("nq", *core::InstrumentId::parse("NQZ6.CME"));
  auto id = run(router_.resolve_text("nq"));
  ASSERT_TRUE(id);
  EXPECT_EQ(id->str(), "NQZ6.CME");
  EXPECT_EQ(b->calls, (std::vector<std::string>{"resolve nq"}));  // b first, it does not know nq
  EXPECT_EQ(router_.resolution("NQZ6.CME")->connection, "a");
  // resolve_text gets just an id back from the connection, so no exchange is known to remember.
  EXPECT_EQ(router_.resolution("NQZ6.CME")->exchange, std::nullopt);

  a->calls.clear();
  b->calls.clear();
  // The text is now an id with a remembered resolution, so it is returned without asking a
  // connection.
  EXPECT_EQ(run(router_.resolve_text("NQZ6.CME"))->str(), "NQZ6.CME");
  EXPECT_TRUE(a->calls.empty());
  EXPECT_TRUE(b->calls.empty());

  EXPECT_EQ(run(router_.resolve_text("XYZ")).error().to_string(), "unknown instrument XYZ");
  // b is down and a does not know es. The unavailable error wins over the unknown one, because the
  // text might exist on the connection that could not answer.
  b->typed.emplace("es", std::unexpected(MarketError::unavailable("b is down")));
  EXPECT_EQ(run(router_.resolve_text("es")).error().to_string(), "unavailable: b is down");
}

// The contract is made with cme in lower case and still reaches b through the override for CME.
TEST_F(MarketRouterTest, ContractsGoToTheExchangesConnection) {
  core::ExchangeContract nq = core::ExchangeContract::make("cme", "NQ", core::ContractMonth{2026, 12});
  EXPECT_EQ(run(router_.contract_instrument(nq)).error().to_string(),
            "unavailable: no market-data connection is configured");
  add("a");
  auto b = add("b");
  router_.set_exchange_overrides({{"CME", "b"}});
  b->contract = std::optional{nq_dec("NQZ6.CME")};
  auto found = run(router_.contract_instrument(nq));
  // Two layers to check: the request can fail, and a request that succeeds can still hold no
  // instrument.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(router_.resolution("NQZ6.CME")->connection, "b");
  // Asking a connection by an id that is not registered is an error naming that id; the lookup
  // does not fall back to another connection.
  EXPECT_EQ(run(router_.contract_instrument_on("zz", nq)).error().to_string(), "unavailable: zz is not connected");
}

// The combined answer is built from all connections: one that is down or disabled sets the whole
// status, and the market counts as logged out although a is ok.
TEST_F(MarketRouterTest, CombinedHealthAndCapabilities) {
  auto h = router_.health();
  EXPECT_EQ(h.status, core::HealthStatus::disconnected);
  EXPECT_EQ(h.message, "0 connection(s)");
  EXPECT_EQ(h.provider_id, "market");

  auto a = add("a");
  auto b = add("b");
  b->status = core::HealthStatus::down;
  // Each time is set on one connection only, and the combined health must carry both: checked_at 5
  // from a and last_message_at 3 from b.
  a->checked = core::Timestamp(5);
  b->last = core::Timestamp(3);
  h = router_.health();
  EXPECT_EQ(h.status, core::HealthStatus::down);
  EXPECT_EQ(h.message, "2 connection(s)");
  EXPECT_EQ(h.checked_at, core::Timestamp(5));
  EXPECT_EQ(h.last_message_at, core::Timestamp(3));
  EXPECT_FALSE(router_.is_logged_in());
  EXPECT_EQ(router_.connections_down(), (std::vector<std::string>{"b"}));
  b->status = core::HealthStatus::disabled;
  EXPECT_EQ(router_.health().status, core::HealthStatus::disabled);

  const auto tf = [](const char* t) { return *core::Timeframe::parse(t); };
  a->caps.history_timeframes = {tf("1D"), tf("1m")};
  a->caps.depth_levels = 10;
  // Built directly as 60 minutes, next to a parsed 1h. Both last equally long, yet the merged list
  // keeps both and puts minutes before hours.
  const core::Timeframe sixty_minutes{60, core::TimeUnit::minutes};
  b->caps.history_timeframes = {sixty_minutes, tf("1h"), tf("1s")};
  b->caps.trades = true;
  b->caps.aggressor_source = core::AggressorSource::exchange;
  b->caps.depth_levels = 100;
  const auto caps = router_.capabilities();
  EXPECT_EQ(caps.history_timeframes, (std::vector{tf("1s"), tf("1m"), sixty_minutes, tf("1h"), tf("1D")}));
  // The larger of 10 and 100 is reported, not a sum.
  EXPECT_EQ(caps.depth_levels, 100u);
  // No line here sets footprint; b was given trades and an exchange aggressor source, and the
  // combined answer offers footprints.
  EXPECT_TRUE(caps.footprint);
}

TEST_F(MarketRouterTest, MergedStatusIsTheWorstAndLiveTimeframesSortByLengthThenUnit) {
  using S = core::HealthStatus;
  struct Case {
    std::vector<S> statuses;
    S merged;
  };
  // Each row adds one connection to the row before. Adding unknown leaves degraded in place, so
  // unknown ranks below it, and adding down takes over.
  const Case cases[] = {
      {{S::ok, S::degraded}, S::degraded},
      {{S::ok, S::degraded, S::unknown}, S::degraded},
      {{S::ok, S::degraded, S::unknown, S::down}, S::down},
  };
  for (const auto& c : cases) {
    MarketRouter router;
    for (std::size_t i = 0; i < c.statuses.size(); ++i) {
      // Ids c0, c1 and so on keep the connections distinct, since a repeated id would be refused.
      auto conn = std::make_shared<Conn>("c" + std::to_string(i));
      conn->status = c.statuses[i];
      ASSERT_FALSE(router.add_provider(conn));
    }
    EXPECT_EQ(router.health().status, c.merged) << c.statuses.size() << " connections";
  }

  const auto tf = [](const char* t) { return *core::Timeframe::parse(t); };
  // Equal lengths in different units: 60 seconds is 1m and 24 hours is 1D. Neither is merged away,
  // and the smaller unit comes first, giving 60s, 1m, 5m, 1h, 24h, 1D.
  const core::Timeframe sixty_seconds{60, core::TimeUnit::seconds}, day_in_hours{24, core::TimeUnit::hours};
  auto a = add("a");
  auto b = add("b");
  a->caps.live_timeframes = {tf("1m"), tf("5m"), tf("1D")};
  b->caps.live_timeframes = {sixty_seconds, tf("1h"), day_in_hours};
  EXPECT_EQ(router_.capabilities().live_timeframes,
            (std::vector{sixty_seconds, tf("1m"), tf("5m"), tf("1h"), day_in_hours, tf("1D")}));
}

TEST_F(MarketRouterTest, GroupsInstrumentsByConnection) {
  add("a");
  add("b");
  router_.remember_resolution("X.CME", "a", "CME");
  router_.remember_resolution("Y.CME", "b", "CME");
  router_.remember_resolution("Z.CME", "a", "CME");
  // The order matters: Y.CME comes first, so its connection b leads the groups although a was
  // registered first. Within a's group X and Z keep the order given here.
  const std::vector<std::string> ids{"Y.CME", "X.CME", "Z.CME"};
  auto groups = router_.group_by_provider(ids);
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 2u);
  EXPECT_EQ((*groups)[0].first->id(), "b");
  EXPECT_EQ((*groups)[1].second, (std::vector<std::string>{"X.CME", "Z.CME"}));
  // X.CME is known, but Q.CME has no resolution with two connections registered, so the whole
  // grouping fails and not just that id.
  const std::vector<std::string> unknown{"X.CME", "Q.CME"};
  EXPECT_FALSE(router_.group_by_provider(unknown));
}

// Records the foreground count each read saw.
class CountingReader final : public HistoryReader {
 public:
  // Keeps a reference, so the router has to outlive the reader's calls.
  explicit CountingReader(MarketRouter& router) : router_(router) {}
  boost::asio::awaitable<MarketResult<BarHistory>> read(ProviderPtr, BarHistoryRequest, HistoryMode) override {
    // Taken while the read is running, which is the one moment a count held by read_bars can be
    // seen from outside.
    seen.push_back(router_.foreground_reads().count());
    co_return BarHistory{};
  }
  std::vector<std::uint64_t> seen;

 private:
  MarketRouter& router_;
};

// A default read counts as a foreground read for as long as it runs; a cached-only read does not
// count.
TEST_F(MarketRouterTest, BarReadsCountUnlessCachedOnly) {
  auto a = add("a");
  BarHistoryRequest request{"NQZ6.CME", *core::Timeframe::parse("5m"), {}, {}, 500};
  // Without a history reader: a cached-only read asks nobody.
  ASSERT_TRUE(run(router_.read_bars(request, a, HistoryMode::CachedOnly)));
  EXPECT_TRUE(a->calls.empty());
  ASSERT_TRUE(run(router_.read_bars(request, a, HistoryMode::Default)));
  EXPECT_EQ(a->calls, (std::vector<std::string>{"bars"}));

  auto reader = std::make_shared<CountingReader>(router_);
  router_.set_history_reader(reader);
  ASSERT_TRUE(run(router_.read_bars(request, a, HistoryMode::Default)));
  ASSERT_TRUE(run(router_.read_bars(request, a, HistoryMode::CachedOnly)));
  // One entry per read in call order: 1 during the default read, 0 during the cached-only one. The
  // zero checked next shows the count is given back once a read ends.
  EXPECT_EQ(reader->seen, (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(router_.foreground_reads().count(), 0u);

  // A connection that plays saved data back answers itself.
  auto replay = std::make_shared<Conn>("replay");
  // The reader set above is still in place, so the bars call logged below shows the request went
  // to the connection itself.
  replay->replay = true;
  ASSERT_TRUE(run(router_.read_bars(request, replay, HistoryMode::Default)));
  EXPECT_EQ(replay->calls, (std::vector<std::string>{"bars"}));
}

// Holds references across the wait, so both reads and idle have to outlive the coroutine.
boost::asio::awaitable<void> wait_then_mark(ForegroundReads& reads, bool& idle) {
  co_await reads.wait_idle();
  idle = true;
}

TEST(ForegroundReads, WaitingEndsWhenTheLastReadEnds) {
  boost::asio::io_context io;
  ForegroundReads reads;
  testing::run_task(io, reads.wait_idle());  // nothing runs: at once
  auto first = reads.enter();
  auto second = reads.enter();
  bool idle = false;
  boost::asio::co_spawn(io, wait_then_mark(reads, idle), boost::asio::detached);
  // Lets the waiter start and suspend while two reads are still open. Without it the first release
  // would happen before anyone waits.
  testing::run_ready(io);
  first.release();
  testing::run_ready(io);
  // The first release takes the count from 2 to 1, which must not wake the waiter; the second
  // release takes it to 0.
  EXPECT_FALSE(idle);
  second.release();
  testing::run_until(io, [&] { return idle; });
  EXPECT_TRUE(idle);
}

TEST_F(MarketRouterTest, ListsEveryConnectionFeedingFirst) {
  const auto list = [&](ListInstrumentsInput in) { return run(list_instruments(router_, std::move(in))); };
  auto none = list({});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->connections.empty());

  auto a = add("a");
  auto b = add("b");
  a->found = std::vector{inst("ESZ6.CME", "CME"), inst("NQZ6.CME", "CME"), inst("YMZ6.CBOT", "CBOT")};
  b->found = std::unexpected(MarketError::unavailable("b is logging in"));
  // The limit of 2 applies to a's three instruments, so YMZ6.CBOT is cut. b's failure does not
  // fail the call: b is still listed, with its error text.
  auto all = list({std::nullopt, std::nullopt, 2});
  ASSERT_TRUE(all);
  ASSERT_EQ(all->connections.size(), 2u);
  EXPECT_EQ(all->connections[0].id, "a");  // auto: the first registered feeds the desk
  EXPECT_TRUE(all->connections[0].feeds_desk);
  EXPECT_EQ(all->connections[0].instruments.size(), 2u);
  EXPECT_EQ(all->connections[1].error, "unavailable: b is logging in");
  EXPECT_TRUE(router_.resolution("NQZ6.CME"));
  EXPECT_FALSE(router_.resolution("YMZ6.CBOT"));  // cut off by the limit: not remembered

  // A limit of 0 is raised to 1, so one instrument comes back rather than none.
  EXPECT_EQ(list({std::nullopt, std::nullopt, 0})->connections[0].instruments.size(), 1u);
  router_.set_data_source("b");
  // The spaces around a are trimmed before the lookup, and a limit of 5000 is accepted. Naming one
  // connection lists that one alone, and it no longer feeds the desk now that b is the data
  // source.
  auto one = list({" a ", std::nullopt, 5000});
  ASSERT_TRUE(one);
  ASSERT_EQ(one->connections.size(), 1u);
  EXPECT_FALSE(one->connections[0].feeds_desk);
  // The error names the connections in search order, so the data source b stands before a although
  // a was registered first.
  EXPECT_EQ(list({"zz", std::nullopt, std::nullopt}).error().message, "no market-data connection zz (connected: b, a)");
}

}  // namespace
}  // namespace corvane::market
