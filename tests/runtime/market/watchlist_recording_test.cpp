// The symbols the watchlist recorder takes from the watchlists document, and the
// rhythm of its refreshes.
#include "runtime/market/watchlist_recording.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "runtime/settings/settings_listeners.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime {
namespace {

TEST(WatchlistRecording, SymbolsOfEveryListOnceInListOrder) {
  using Texts = std::vector<std::string>;
  const std::vector<std::pair<const char*, Texts>> cases = {
      {R"({"lists":[{"id":"a","name":"A","symbols":["NQ","ESZ6.CME"]},{"id":"b","name":"B","symbols":["CL","NQ"]}]})",
       {"NQ", "ESZ6.CME", "CL"}},
      {R"({"lists":[]})", {}},
      // A list without symbols has none; an element that is no watchlist gives none.
      {R"({"lists":[{"id":"a","name":"A"},{"id":"b","symbols":["GC"]},{"id":"c","name":"C","symbols":["","GC"]}]})",
       {"GC"}},
      {R"({"lists":[{"id":"a","name":"A","symbols":[1,"CL"]}]})", {}},
      {R"({"lists":{"id":"a"}})", {}},
      {R"([])", {}},
      // Texts that differ in case are different symbols.
      {R"({"lists":[{"id":"a","name":"A","symbols":["nq","NQ"]}]})", {"nq", "NQ"}},
  };
  for (const auto& [doc, want] : cases) {
    auto value = core::json::parse(doc);
    ASSERT_TRUE(value) << doc;
    EXPECT_EQ(watchlist_symbols(*value), want) << doc;
  }
}

// Changes that come while a refresh runs are kept for exactly one more refresh; keys
// the recorder does not follow wake nothing.
TEST(WatchlistRecording, ChangesDuringARefreshWakeItOnceMore) {
  boost::asio::io_context io;
  auto clock = std::make_shared<async::FakeClock>();
  auto wake = std::make_shared<async::WatchSender<std::uint64_t>>(0);
  settings::SettingsListener listener =
      settings::watchlists_changed_listener([wake] { wake->modify([](std::uint64_t& n) { ++n; }); });
  auto receiver = wake->subscribe();
  async::WatchSender<bool> gate(false);
  int refreshes = 0;
  auto refresh = [&]() -> boost::asio::awaitable<bool> {
    if (++refreshes == 1) {
      auto open = gate.subscribe();
      while (!open.get()) co_await open.changed();
    }
    co_return true;
  };
  auto done = boost::asio::co_spawn(
      io, watchlist_refresh_loop(clock, std::move(receiver), std::nullopt, refresh), boost::asio::use_future);
  corvane::testing::run_ready(io);
  ASSERT_EQ(refreshes, 1);
  for (int i = 0; i < 3; ++i) listener("markets.watchlists", core::json::Value());
  gate.send(true);
  corvane::testing::run_ready(io);
  EXPECT_EQ(refreshes, 2);

  listener("ui.area", core::json::Value());
  listener("markets.watchlists.x", core::json::Value());
  corvane::testing::run_ready(io);
  EXPECT_EQ(refreshes, 2);
  listener("market.recordWatchlists", core::json::Value());
  corvane::testing::run_ready(io);
  EXPECT_EQ(refreshes, 3);
  clock->advance(kWatchlistRecordingPeriod);
  corvane::testing::run_ready(io);
  EXPECT_EQ(refreshes, 4);

  // The listener owns the last sender: once it goes, the loop ends.
  listener = nullptr;
  wake.reset();
  corvane::testing::run_ready(io);
  EXPECT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

}  // namespace
}  // namespace corvane::runtime
