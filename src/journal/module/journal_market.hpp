#pragma once
// The journal's access to the market: a contract spec for an instrument (within 5 s), the
// 1-minute bars of a span (at most 5000, within 10 s) and its saved prints (within 10 s),
// each bounded in time so that a
// slow or absent connection never holds a journal operation. A time limit reached, a
// router error or no spec answers none (the spec) or the error (the bars); nothing is
// logged here. Holds no state of its own: any number of tasks may use it at once.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "core/instrument.hpp"
#include "journal/trades/excursion.hpp"
#include "market/provider.hpp"

namespace corvane::journal {

// Every saved print of [from, to) of an instrument, handed to `visit` as (time, price) in
// time order; the answer is the trading time of the span that no saved print covers
// (empty: the prints are whole), or why they cannot be read. The runtime hands in the
// market hub's read of saved and recorded prints.
using PrintVisit = std::function<void(std::int64_t time, double price)>;
using SavedPrintsScan = std::function<boost::asio::awaitable<std::expected<std::vector<SpanNs>, std::string>>(
    std::string instrument, std::int64_t from, std::int64_t to, PrintVisit visit)>;

class JournalMarket {
 public:
  static constexpr std::chrono::seconds kSpecWait{5};
  static constexpr std::chrono::seconds kBarsWait{10};
  static constexpr std::chrono::seconds kPrintsWait{10};
  static constexpr std::uint32_t kMaxBars = 5000;

  // `market` is the market router (any provider in tests); `prints` none: no saved prints.
  JournalMarket(std::shared_ptr<market::MarketDataProvider> market, std::shared_ptr<async::Clock> clock,
                SavedPrintsScan prints = {})
      : market_(std::move(market)), clock_(std::move(clock)), prints_(std::move(prints)) {}

  // The contract of an id as a connection knows it (the contract reader's last step: an
  // id is never named anew here).
  boost::asio::awaitable<std::optional<core::ContractSpec>> contract_spec(core::InstrumentId instrument) const;
  // The bars of [from, to] in the router's order; a bar opening after `to` is left out.
  boost::asio::awaitable<std::expected<std::vector<MinuteBar>, std::string>> minute_bars(std::string instrument,
                                                                                        std::int64_t from,
                                                                                        std::int64_t to) const;
  // The saved prints of [from, to) through `visit`, within 10 s; the gaps, or the error
  // (no saved prints, the read failed or ran out of time; then `visit` may have been
  // handed some of them, which the caller must not use).
  boost::asio::awaitable<std::expected<std::vector<SpanNs>, std::string>> saved_prints(std::string instrument,
                                                                                     std::int64_t from,
                                                                                     std::int64_t to,
                                                                                     PrintVisit visit) const;

 private:
  std::shared_ptr<market::MarketDataProvider> market_;
  std::shared_ptr<async::Clock> clock_;
  SavedPrintsScan prints_;
};

}  // namespace corvane::journal
