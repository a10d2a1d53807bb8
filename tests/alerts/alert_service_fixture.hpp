/*
 * Runs an alert service on a single test thread's io_context, with time, market and storage under
 * the test's control. SetUp prepares the bus and the scripted symbols and then loads the service;
 * the helpers push coroutines through run() and hand back plain values. Effects can be seen in
 * three places: the returned value, the events on the bus and the stored record. All services made
 * by reload() share the same database, bus and clock, so state can be checked across a restart.
 */
#pragma once
// An alert service over a temporary database, a fake clock, a bus with the topic
// `alerts` (and a subscriber on it) and a scripted market connection that resolves NQ to
// NQZ6.CME.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "alerts/service/alert_service.hpp"
#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/bus.hpp"
#include "store/documents_repo.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::alerts {

// Wed 2026-12-16 15:00 UTC.
inline constexpr std::int64_t kNow = 1'797'433'200'000'000'000;

class AlertServiceFixture : public ::testing::Test {
 protected:
  // The topic is registered before it is subscribed to, and the subscription exists before the
  // service loads, so events published during loading are caught too.
  void SetUp() override {
    ASSERT_TRUE(bus->register_topic("alerts", 512, 0));
    sub = bus->subscribe("alerts");
    market->typed["NQ"] = "NQZ6.CME";
    // The full symbol maps to itself, so an instrument that is already resolved can be resolved
    // again.
    market->typed["NQZ6.CME"] = "NQZ6.CME";
    market->typed["ES"] = "ESZ6.CME";
    reload();
  }

  // Builds a new service from what the database holds, as a restart would. If loading fails, the
  // old service stays in place and the ASSERT leaves only this function, not the calling test.
  void reload() {
    auto loaded = AlertService::load(parts());
    ASSERT_TRUE(loaded) << loaded.error().message;
    service = *loaded;
  }

  // The pool goes in as a bare pointer, so it must outlive each service made from these parts.
  AlertService::Parts parts() { return {db, bus, clock, &pool, market}; }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }

  // The service's write gate, held until the guard is dropped.
  async::AsyncMutex::Guard hold_gate() {
    // The service is a parameter and not a capture, so the coroutine's frame holds its own
    // reference while it waits for the gate.
    auto take = [](std::shared_ptr<AlertService> s) -> boost::asio::awaitable<std::optional<async::AsyncMutex::Guard>> {
      co_return co_await s->write_gate();
    };
    auto guard = run(take(service));
    return std::move(*guard);
  }

  // The events published on `alerts` since the last call.
  std::vector<std::string> events() {
    std::vector<std::string> out;
    // try_recv() does not wait, so only what is already published is returned. Items that are not
    // events are skipped without a failure.
    while (auto r = sub->receiver.try_recv()) {
      if (auto* e = std::get_if<host::BusEventPtr>(&*r)) out.push_back((*e)->json());
    }
    return out;
  }

  // Steps and extra are pasted into the JSON as they are, so extra must begin with a comma, as in
  // ,"title":"x". The spaces around NQ make each create go through the trimming of the symbol.
  static io::AlertsCreateInput input(std::string steps, std::string extra = "") {
    std::string text = R"({"instrument":" NQ ","steps":)" + steps + extra + "}";
    auto in = core::json::from_text<io::AlertsCreateInput>(text);
    EXPECT_TRUE(in) << text << ": " << (in ? "" : in.error().to_string());
    return in ? *in : io::AlertsCreateInput{};
  }
  static constexpr const char* kCross = R"([{"op":"crosses_above","target":{"kind":"value","value":21000}}])";

  // On a refusal the expectation fails but an empty alert is returned, so the test goes on.
  io::Alert create(std::string steps = kCross, std::string extra = "", core::Origin origin = core::Origin::user()) {
    auto made = run(service->create(input(std::move(steps), std::move(extra)), origin));
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    return made ? *made : io::Alert{};
  }

  // For creates that should be refused: gives the error's message, or "<created>" when the alert
  // was accepted after all. The instrument is set after parsing, so it needs no JSON escaping.
  std::string create_refusal(std::string steps, std::string extra = "", core::Origin origin = core::Origin::user(),
                             std::string instrument = " NQ ") {
    auto in = input(std::move(steps), std::move(extra));
    in.instrument = std::move(instrument);
    auto made = run(service->create(std::move(in), origin));
    return made ? "<created>" : made.error().message;
  }

  // The stored body of an alert, or null.
  core::json::Value stored(std::string_view id) {
    // Reads the database past the service, so it shows what was really written. The first check
    // covers a failed read, the second a missing record; both give null.
    auto doc = store::DocumentsRepo(db, "alerts").get_record(id);
    return doc && *doc ? (*doc)->body : core::json::Value();
  }

  void advance_ns(std::int64_t ns) { clock->advance(std::chrono::nanoseconds(ns)); }

  // Members are destroyed in reverse order, so the service goes first, while the pool it points
  // to, the database and the io_context still exist. Keep it declared last.
  boost::asio::io_context io;
  async::BlockingPool pool{2};
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(core::Timestamp{kNow});
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<corvane::testing::ScriptedMarketProvider> market =
      std::make_shared<corvane::testing::ScriptedMarketProvider>("fake");
  store::Store db = *store::Store::open_temp();
  std::optional<host::Subscription> sub;
  std::shared_ptr<AlertService> service;
};

}  // namespace corvane::alerts
