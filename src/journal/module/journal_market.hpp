#pragma once
// The journal's access to the market: a contract spec for an instrument (within 5 s) and
// the 1-minute bars of a span (at most 5000, within 10 s), each bounded in time so that a
// slow or absent connection never holds a journal operation. A time limit reached, a
// router error or no spec answers none (the spec) or the error (the bars); nothing is
// logged here. Holds no state of its own: any number of tasks may use it at once.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "core/instrument.hpp"
#include "market/provider.hpp"

namespace corvane::journal {

// One 1-minute bar as the excursion reads it.
struct MinuteBar {
  std::int64_t open_time = 0;  // UTC ns
  double high = 0;
  double low = 0;
  friend bool operator==(const MinuteBar&, const MinuteBar&) = default;
};

class JournalMarket {
 public:
  static constexpr std::chrono::seconds kSpecWait{5};
  static constexpr std::chrono::seconds kBarsWait{10};
  static constexpr std::uint32_t kMaxBars = 5000;

  // `market` is the market router (any provider in tests).
  JournalMarket(std::shared_ptr<market::MarketDataProvider> market, std::shared_ptr<async::Clock> clock)
      : market_(std::move(market)), clock_(std::move(clock)) {}

  boost::asio::awaitable<std::optional<core::ContractSpec>> contract_spec(std::string instrument) const;
  // The bars of [from, to] in the router's order; a bar opening after `to` is left out.
  boost::asio::awaitable<std::expected<std::vector<MinuteBar>, std::string>> minute_bars(std::string instrument,
                                                                                        std::int64_t from,
                                                                                        std::int64_t to) const;

 private:
  std::shared_ptr<market::MarketDataProvider> market_;
  std::shared_ptr<async::Clock> clock_;
};

}  // namespace corvane::journal
