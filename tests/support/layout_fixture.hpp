/*
 * Lets a test drive a real layout service from a single thread and then look at what it left
 * behind. SetUp() opens the store and subscribes to the layout topic before there is a service,
 * and start() then builds one from the fixture's own store, bus, market, clock, pool and log.
 * edit() and save() run the service's coroutines on io_ and hand back their answers. The test
 * checks the outcome through events(), saved_column(), setting_row() and logged(). It can change
 * the market script or fail_writes_ between calls, since the service works with those same
 * objects.
 */
#pragma once
// The layout service over a throw-away database, for the tests of the service and of
// the chart tools that edit through it: a scripted routing, a store whose writes a test
// can make fail, the `layout` events read back, a fake clock and a captured log.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/bus.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/layout/workspace_module.hpp"
#include "store/layouts_repo.hpp"
#include "store/settings_repo.hpp"
#include "store/store.hpp"
#include "store/test_dir.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;

inline const core::Origin kUser = core::Origin::user();
inline const core::Origin kAgent = core::Origin::agent(core::SessionId("S15"), "codex");
inline const core::Origin kOutside = core::Origin::external("client-1");
using market::MarketError;
using market::MarketResult;
using market::ProviderIdentity;

// For literals known to parse: the result is dereferenced as it is.
inline core::InstrumentId iid(std::string_view text) { return *core::InstrumentId::parse(text); }

// A text that does not parse marks the test as failed but lets it run on with a default value.
inline json::Value js(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Routing as a test scripts it. Unscripted look-ups answer "unknown instrument".
class ScriptedMarket final : public LayoutMarket {
 public:
  // Keyed by the exact text asked for. A value may also hold an error, so a test can script a
  // particular failure.
  std::map<std::string, MarketResult<core::InstrumentId>> resolves;
  std::optional<ProviderIdentity> desk;
  std::map<std::string, std::string> overrides;
  std::map<std::string, ProviderIdentity> chosen;  // by exchange; else the desk
  std::map<std::string, MarketResult<ProviderIdentity>> serving;
  std::map<std::string, MarketResult<std::pair<std::string, core::MarketCapabilities>>> capabilities;
  std::map<std::string, MarketResult<core::Instrument>> contracts;
  std::map<std::string, MarketResult<std::optional<core::InstrumentId>>> on_connection;  // "conn root"
  int contract_reads = 0;
  // Runs before each look-up answers: what changes while a tool waits on the market.
  std::function<boost::asio::awaitable<void>()> before_resolve;

  // Only this look-up awaits before_resolve. The map is searched after the hook, so an answer the
  // hook adds or changes is the one given.
  boost::asio::awaitable<MarketResult<core::InstrumentId>> resolve(std::string text) override {
    if (before_resolve) co_await before_resolve();
    if (auto it = resolves.find(text); it != resolves.end()) co_return it->second;
    co_return std::unexpected(MarketError::unknown_instrument(text));
  }
  std::optional<ProviderIdentity> desk_identity() const override { return desk; }
  std::map<std::string, std::string> exchange_overrides() const override { return overrides; }
  std::optional<ProviderIdentity> chosen_for_exchange(std::string_view exchange) const override {
    // The map compares std::string keys only, so the view is copied for the search.
    if (auto it = chosen.find(std::string(exchange)); it != chosen.end()) return it->second;
    return desk;
  }
  boost::asio::awaitable<MarketResult<ProviderIdentity>> serving_identity(std::string instrument) override {
    if (auto it = serving.find(instrument); it != serving.end()) co_return it->second;
    co_return std::unexpected(MarketError::unknown_instrument(instrument));
  }
  boost::asio::awaitable<MarketResult<std::pair<std::string, core::MarketCapabilities>>> serving_capabilities(
      std::string instrument) override {
    if (auto it = capabilities.find(instrument); it != capabilities.end()) co_return it->second;
    co_return std::unexpected(MarketError::unknown_instrument(instrument));
  }
  boost::asio::awaitable<MarketResult<core::Instrument>> contract_details(std::string instrument) override {
    // Counted before the search, so reads that fail count too.
    ++contract_reads;
    if (auto it = contracts.find(instrument); it != contracts.end()) co_return it->second;
    co_return std::unexpected(MarketError::unknown_instrument(instrument));
  }
  // Unlike the other look-ups, an unscripted contract is a success holding no instrument, not an
  // error. The key joins both parts with one space: connection "c1" and root "NQ" are found under
  // "c1 NQ".
  boost::asio::awaitable<MarketResult<std::optional<core::InstrumentId>>> resolve_on(
      std::string connection, core::ExchangeContract contract) override {
    if (auto it = on_connection.find(connection + " " + contract.root); it != on_connection.end()) co_return it->second;
    co_return std::optional<core::InstrumentId>();
  }
};

class LayoutFixture : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp, and gtest then skips the test body, so tests may use db_ and
  // events_ unchecked.
  void SetUp() override {
    store::StoreOptions options;
    options.temp_root = tmp_.path();
    auto s = store::Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    db_.emplace(std::move(*s));
    // The topic is registered before it is subscribed to, and both come before start(), so events
    // published while a service starts are received as well.
    ASSERT_TRUE(bus_->register_topic(std::string(kLayoutTopic), 256, 0));
    events_.emplace(std::move(*bus_->subscribe(std::string(kLayoutTopic))));
  }

  // Reads the "default" layout from db_ on every call, so a second start() in one test begins from
  // what is stored by then, as after a restart.
  std::shared_ptr<LayoutService> start() {
    auto loaded = LayoutService::read_stored(*db_, "default");
    EXPECT_TRUE(loaded) << loaded.error().to_string();
    LayoutService::Options options;
    options.db = *db_;
    // The flag is looked at on each write, so a test can turn failures on and off under a running
    // service. A refused write never reaches the real writer, which leaves the stored row as it
    // was. The lambda holds `this`, so the service must not write once the fixture is gone.
    options.writer = [this, real = store_writer(*db_)](const store::LayoutRow& row,
                                                       const std::optional<std::string>& saved) {
      if (fail_writes_) return store::StoreResult<void>(std::unexpected(store::StoreError::Json{"disk is full"}));
      return real(row, saved);
    };
    options.bus = bus_;
    options.market = market_;
    options.clock = clock_;
    options.blocking = &pool_;
    options.executor = io_.get_executor();
    options.log = std::make_shared<spdlog::logger>("layout", log_);
    return testing::run_task(io_, LayoutService::start(std::move(options), std::move(*loaded)));
  }

  // Every edit carries the user origin and the name "chart.set_timeframe", whatever `change` does
  // to the layout.
  Answer<Layout> edit(LayoutService& s, std::function<Answer<void>(Layout&)> change, std::string layout_id = "default",
                      std::function<void(Layout&, const Layout&)> baseline = {}) {
    return testing::run_task(io_, s.edit(Edit{layout_id, "chart.set_timeframe", core::Origin::user(), std::nullopt,
                                              std::move(change), std::move(baseline)}));
  }

  // Takes the input as JSON text and goes through save_layout; pass kAgent or kOutside to save as
  // someone other than the user.
  Answer<protocol::LayoutSaveOutput> save(std::shared_ptr<LayoutService> s, std::string_view input,
                                          core::Origin origin = core::Origin::user()) {
    auto read = json::from_text<protocol::LayoutSaveInput>(input);
    EXPECT_TRUE(read) << input;
    return testing::run_task(io_, save_layout(std::move(s), std::move(*read), std::move(origin)));
  }

  // The events published so far, read back as records.
  std::vector<protocol::LayoutEvent> events() {
    std::vector<protocol::LayoutEvent> out;
    // Takes what is queued without waiting, so a second call returns only events that arrived
    // after the first.
    while (auto got = events_->receiver.try_recv()) {
      const auto& e = std::get<host::BusEventPtr>(*got);
      auto read = json::from_text<protocol::LayoutEvent>(e->json());
      EXPECT_TRUE(read) << e->json();
      if (read) out.push_back(std::move(*read));
    }
    return out;
  }

  std::optional<std::string> saved_column(std::string_view id) {
    auto v = store::LayoutsRepo(*db_).saved(id);
    EXPECT_TRUE(v);
    // The outer result tells whether the read worked, the inner optional whether there was a
    // value. Both cases give none, but a failed read has also failed the test above.
    if (!v || !*v) return std::nullopt;
    return json::to_text(**v);
  }
  // None stands for a failed read as well as for no value; neither marks the test as failed.
  std::optional<json::Value> setting_row(std::string_view key) {
    auto v = store::SettingsRepo(*db_).get(key);
    if (!v || !*v) return std::nullopt;
    return **v;
  }

  // Only builds the chart; put_chart() places it in a layout.
  static ChartState chart(std::string tile, std::string_view instrument, std::uint32_t minutes = 1) {
    return new_tile(tile, "Chart", iid(instrument), minutes, {});
  }
  // Replaces a chart that has the same tile id. The chart is captured by value, so the returned
  // change does not depend on the caller's copy.
  static std::function<Answer<void>(Layout&)> put_chart(ChartState c) {
    return [c](Layout& l) -> Answer<void> {
      l.charts.insert_or_assign(c.tile_id, c);
      return {};
    };
  }
  static std::function<Answer<void>(Layout&)> set_minutes(std::string tile, std::uint32_t minutes) {
    return [tile, minutes](Layout& l) -> Answer<void> {
      // at() throws for an unknown tile, so the chart must be put first. After
      // put_chart(chart("t1", "NQZ6.CME")), set_minutes("t1", 5) leaves that chart on a 5-minute
      // timeframe.
      l.charts.at(tile).timeframe = core::Timeframe{minutes, core::TimeUnit::minutes};
      return {};
    };
  }

  // Members are destroyed in reverse order, so the directory outlives the store opened under it.
  store::testing::TestDir tmp_;
  std::optional<store::Store> db_;
  boost::asio::io_context io_;
  async::BlockingPool pool_{2};  // joined before io_ goes: its jobs post back to io_
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::optional<host::Subscription> events_;
  std::shared_ptr<ScriptedMarket> market_ = std::make_shared<ScriptedMarket>();
  // Atomic, so a test may flip it while a write on another thread reads it.
  std::atomic<bool> fail_writes_{false};
  // Keeps the last 64 lines: after 70, the first 6 are gone and logged() no longer finds them.
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);

  // Searches whole formatted lines, prefix included, so a part such as the logger's name "layout"
  // can match whatever the message says.
  bool logged(std::string_view part) const {
    for (const auto& line : log_->last_formatted())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }
};

}  // namespace corvane::runtime::layout
