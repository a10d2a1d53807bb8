/*
 * Asks for market data in a race against a timer and turns the outcome into a value or an error.
 * In each method `||` ends the wait with the first side to succeed and cancels the other; index 0
 * is the answer, index 1 the time limit.
 */
#include "journal/module/journal_market.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "journal/messages.hpp"
#include "market/contract_reader.hpp"

namespace corvane::journal {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<std::optional<core::ContractSpec>> JournalMarket::contract_spec(core::InstrumentId instrument) const {
  auto market = market_;
  auto clock = clock_;
  auto ask = market::contract_of(*market, std::move(instrument));
  auto limit = clock->sleep_for(kSpecWait);
  auto first = co_await (std::move(ask) || std::move(limit));
  if (first.index() != 0) co_return std::nullopt;
  auto& answer = std::get<0>(first);
  if (!answer) co_return std::nullopt;
  co_return std::move(answer->spec);
}

asio::awaitable<std::expected<std::vector<MinuteBar>, std::string>> JournalMarket::minute_bars(
    std::string instrument, std::int64_t from, std::int64_t to) const {
  auto market = market_;
  auto clock = clock_;
  market::BarHistoryRequest request;
  request.instrument = std::move(instrument);
  request.tf = core::Timeframe{1, core::TimeUnit::minutes};
  request.from = core::Timestamp{from};
  request.to = core::Timestamp{to};
  // 5000 one-minute bars cover 83 hours and 20 minutes of unbroken trading.
  request.count = kMaxBars;
  auto ask = market->history_bars(std::move(request));
  auto limit = clock->sleep_for(kBarsWait);
  auto first = co_await (std::move(ask) || std::move(limit));
  if (first.index() != 0) co_return std::unexpected(std::string(msg::kBarsTimedOut));
  auto& answer = std::get<0>(first);
  if (!answer) co_return std::unexpected(answer.error().to_string());
  std::vector<MinuteBar> bars;
  for (const core::Bar& bar : answer->bars) {
    // A bar opening exactly at `to` stays; one opening a nanosecond later is dropped.
    if (bar.t.ns > to) continue;
    bars.push_back({bar.t.ns, bar.h.to_f64(), bar.l.to_f64()});
  }
  co_return bars;
}

asio::awaitable<std::expected<std::vector<SpanNs>, std::string>> JournalMarket::saved_prints(
    std::string instrument, std::int64_t from, std::int64_t to, PrintVisit visit) const {
  // Checked first because calling an empty std::function throws.
  if (!prints_) co_return std::unexpected(std::string(msg::kNoSavedPrints));
  // The copy stays in this frame during the wait, so captures that the scan's coroutine uses
  // remain alive.
  auto scan = prints_;
  auto clock = clock_;
  auto ask = scan(std::move(instrument), from, to, std::move(visit));
  auto limit = clock->sleep_for(kPrintsWait);
  auto first = co_await (std::move(ask) || std::move(limit));
  if (first.index() != 0) co_return std::unexpected(std::string(msg::kPrintsTimedOut));
  // Passes on the scan's gaps or its own error unchanged.
  co_return std::move(std::get<0>(first));
}

}  // namespace corvane::journal
