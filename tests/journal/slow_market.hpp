/*
 * Plays the market in tests: set delay and bar_times, let the code under test ask, then read the
 * counters and last_request. The two delayed calls note the request before they sleep, so a call
 * still in flight is already counted. The two instrument lookups answer at once, one with an
 * error, the other with an empty result.
 */
#pragma once
// A market-data connection that answers contract specs and 1-minute bars after a delay
// on the test's FakeClock, and counts what it was asked.
#include <atomic>
#include <memory>
#include <string>

#include "async/clock.hpp"
#include "market/provider.hpp"

namespace corvane::journal::testing {

class SlowMarket final : public market::MarketDataProvider {
 public:
  explicit SlowMarket(std::shared_ptr<async::Clock> clock) : clock_(std::move(clock)) {}

  std::string_view id() const override { return "slow"; }
  std::string_view name() const override { return "slow"; }
  boost::asio::awaitable<market::MarketResult<core::Instrument>> instrument(core::InstrumentId) override {
    co_return std::unexpected(market::MarketError::unavailable("slow"));
  }
  boost::asio::awaitable<market::MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract) override {
    co_return std::nullopt;
  }
  boost::asio::awaitable<market::MarketResult<core::ContractSpec>> contract_details(std::string instrument) override {
    ++spec_calls;
    // The copy in the coroutine frame keeps the clock alive through the sleep, even if this object
    // goes away.
    auto clock = clock_;
    co_await clock->sleep_for(delay);
    core::ContractSpec spec;
    spec.instrument = core::InstrumentId::from_str(instrument).value();
    spec.root = "FROMMARKET";
    co_return spec;
  }
  boost::asio::awaitable<market::MarketResult<market::BarHistory>> history_bars(
      market::BarHistoryRequest request) override {
    ++bar_calls;
    last_request = request;
    auto clock = clock_;
    co_await clock->sleep_for(delay);
    market::BarHistory history;
    // Read after the sleep, so this object must outlive the call, and times changed during the
    // delay show in the answer. The request does not filter them.
    for (std::int64_t t : bar_times) {
      core::Bar bar;
      bar.t = core::Timestamp{t};
      bar.h = core::Price(core::ExactDecimal(101));
      bar.l = core::Price(core::ExactDecimal(99));
      history.bars.push_back(bar);
    }
    co_return history;
  }

  std::chrono::nanoseconds delay{0};
  std::vector<std::int64_t> bar_times;
  std::atomic<int> spec_calls{0};
  std::atomic<int> bar_calls{0};
  market::BarHistoryRequest last_request;

 private:
  std::shared_ptr<async::Clock> clock_;
};

}  // namespace corvane::journal::testing
