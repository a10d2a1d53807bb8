#pragma once
// A market-data connection driven by the test: it hands out feeds whose items the test
// pushes (quotes, print events, bars, books), answers contract look-ups and quotes as
// told, counts the calls, and logs in and out on demand. Use with a FakeClock.
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/mpsc.hpp"
#include "market/market_router.hpp"

namespace corvane::testing {

template <class T>
class ScriptedFeed final : public market::Feed<T> {
 public:
  explicit ScriptedFeed(async::MpscReceiver<T> rx, std::shared_ptr<std::atomic<std::uint64_t>> dropped = {},
                        std::shared_ptr<std::atomic<bool>> fail_at_end = {})
      : rx_(std::move(rx)), dropped_(std::move(dropped)), fail_at_end_(std::move(fail_at_end)) {}
  boost::asio::awaitable<std::optional<T>> next() override {
    auto item = co_await rx_.recv();
    if (std::holds_alternative<async::Closed>(item)) {
      if (fail_at_end_ && fail_at_end_->load()) throw std::runtime_error("the scripted feed broke");
      co_return std::nullopt;
    }
    co_return std::move(std::get<0>(item));
  }
  std::uint64_t take_dropped() override { return dropped_ ? dropped_->exchange(0) : 0; }

 private:
  async::MpscReceiver<T> rx_;
  std::shared_ptr<std::atomic<std::uint64_t>> dropped_;
  std::shared_ptr<std::atomic<bool>> fail_at_end_;
};

// A buying print of one contract of NQZ6.CME at `t` and `price`.
inline core::Print print_at(std::int64_t t, std::int64_t price = 21000) {
  core::Print p;
  p.instrument = "NQZ6.CME";
  p.time = t;
  p.price = core::Price(core::ExactDecimal(price));
  p.size = core::Qty(core::ExactDecimal(1));
  p.aggressor = core::Aggressor::buy;
  return p;
}

// An instrument() answer knowing only the NQZ6.CME future (symbol NQZ6 on CME).
inline market::MarketResult<core::Instrument> nqz6_only(core::InstrumentId id) {
  if (id.str() != "NQZ6.CME") return std::unexpected(market::MarketError::unknown_instrument(id.str()));
  core::Instrument i;
  i.id = std::move(id);
  i.symbol = "NQZ6";
  i.exchange = "CME";
  i.asset_class = core::AssetClass::future;
  return i;
}

class ScriptedMarketProvider final : public market::MarketDataProvider {
 public:
  explicit ScriptedMarketProvider(std::string id) : id_(std::move(id)) {
    caps_.trades = true;
    caps_.quotes = true;
    caps_.depth_levels = 10;
    caps_.aggressor_source = core::AggressorSource::exchange;
    spec_.sessions = core::SessionCalendar::cme_globex;
  }

  std::string_view id() const override { return id_; }
  std::string_view name() const override { return id_; }
  boost::asio::awaitable<market::MarketResult<core::Instrument>> instrument(core::InstrumentId id) override {
    if (instrument_answer) co_return instrument_answer(std::move(id));
    co_return std::unexpected(market::MarketError::unavailable("scripted"));
  }
  boost::asio::awaitable<market::MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract) override {
    co_return std::nullopt;
  }
  boost::asio::awaitable<market::MarketResult<core::InstrumentId>> resolve_text(std::string text) override {
    if (resolve_error) co_return std::unexpected(*resolve_error);
    if (auto it = typed.find(text); it != typed.end()) co_return *core::InstrumentId::parse(it->second);
    co_return std::unexpected(market::MarketError::unknown_instrument(std::move(text)));
  }
  core::MarketCapabilities capabilities() const override { return caps_; }
  bool is_logged_in() const override { return logged_in_.load(); }
  core::ProviderHealth health() const override {
    auto h = MarketDataProvider::health();
    h.checked_at = health_time;
    return h;
  }

  boost::asio::awaitable<market::MarketResult<core::ContractSpec>> contract_details(std::string instrument) override {
    ++contract_calls;
    if (!contracts.empty()) {
      auto it = contracts.find(instrument);
      if (it == contracts.end()) co_return std::unexpected(market::MarketError::unknown_instrument(instrument));
      co_return it->second;
    }
    if (contract_answer) {
      auto answer = contract_answer();
      if (answer) co_return spec_;
      co_return std::unexpected(answer.error());
    }
    co_return spec_;
  }
  boost::asio::awaitable<market::MarketResult<core::Quote>> quote(std::string instrument) override {
    ++quote_calls;
    core::Quote q;
    q.instrument = *core::InstrumentId::parse(instrument);
    q.ts = quote_time;
    co_return q;
  }
  boost::asio::awaitable<market::MarketResult<market::BarHistory>> history_bars(
      market::BarHistoryRequest request) override {
    history_requests.push_back(request.tf);
    if (history_wait) co_await history_wait();
    co_return history;
  }

  boost::asio::awaitable<market::MarketResult<std::vector<core::Print>>> history_prints(
      std::string, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
      std::optional<std::uint64_t>) override {
    {
      std::lock_guard lock(mutex_);
      prints_asked.emplace_back(from.value_or(0), to.value_or(0));
    }
    if (prints_wait) co_await prints_wait(from.value_or(0), to.value_or(0));
    if (!prints_answer) co_return co_await MarketDataProvider::history_prints("", from, to, std::nullopt);
    co_return prints_answer(from.value_or(0), to.value_or(0));
  }
  market::MarketResult<market::FeedPtr<core::Quote>> subscribe_quotes(std::string i) override {
    return open(quotes_, i, quote_drops_);
  }
  market::MarketResult<market::FeedPtr<market::PrintEvent>> subscribe_prints(std::string i) override {
    return open(prints_, i);
  }
  market::MarketResult<market::FeedPtr<market::BarEvent>> subscribe_bars(std::string i, core::Timeframe) override {
    return open(bars_, i);
  }
  market::MarketResult<market::FeedPtr<market::DepthEvent>> subscribe_depth(std::string i, std::uint32_t levels) override {
    depth_levels_asked = levels;
    return open(depth_, i);
  }

  // Pushes an item into every open feed of that instrument; false when none is open.
  bool push_quote(const std::string& i, core::Quote q) { return push(quotes_, i, std::move(q)); }
  // The next quote pushed comes after `n` that the connection dropped (a reader behind).
  void drop_quotes(std::uint64_t n) { *quote_drops_ += n; }
  bool push_print(const std::string& i, market::PrintEvent e) { return push(prints_, i, std::move(e)); }
  bool push_bar(const std::string& i, market::BarEvent e) { return push(bars_, i, std::move(e)); }
  bool push_depth(const std::string& i, market::DepthEvent e) { return push(depth_, i, std::move(e)); }
  // Ends every feed of the instrument with a failed read (an exception), this time only.
  void break_feeds(const std::string& i) {
    broken_->store(true);
    end_feeds(i);
  }
  // Ends every feed of the instrument.
  void end_feeds(const std::string& i) {
    std::lock_guard lock(mutex_);
    quotes_.erase(i);
    prints_.erase(i);
    bars_.erase(i);
    depth_.erase(i);
  }
  std::size_t print_feeds(const std::string& i) {
    std::lock_guard lock(mutex_);
    return prints_.count(i) ? prints_[i].size() : 0;
  }

  void set_logged_in(bool v, market::MarketRouter& router) {
    logged_in_ = v;
    router.notify_changed();
  }

  core::MarketCapabilities caps_;
  core::ContractSpec spec_;
  std::function<market::MarketResult<void>()> contract_answer;
  // When set, the only ids contract_details knows, with their specs (a connection that
  // names its contracts by ids of its own); others are unknown.
  std::map<std::string, core::ContractSpec> contracts;
  // What resolve_text names for a typed text (a root: its front month); others unknown,
  // all of them failing with `resolve_error` when set.
  std::map<std::string, std::string> typed;
  std::optional<market::MarketError> resolve_error;
  // The answer of instrument(); unset: unavailable "scripted".
  std::function<market::MarketResult<core::Instrument>(core::InstrumentId)> instrument_answer;
  // The answer of history_prints for [from, to); unset: the default refusal.
  std::function<market::MarketResult<std::vector<core::Print>>(std::int64_t, std::int64_t)> prints_answer;
  std::vector<std::pair<std::int64_t, std::int64_t>> prints_asked;  // under mutex_for_tests()
  std::mutex& mutex_for_tests() { return mutex_; }
  market::MarketResult<market::BarHistory> history = market::BarHistory{};
  // Awaited before each bar history answer when set: a read that takes a while.
  std::function<boost::asio::awaitable<void>()> history_wait;
  // Awaited before each print history answer of [from, to) when set.
  std::function<boost::asio::awaitable<void>(std::int64_t, std::int64_t)> prints_wait;
  // The timeframe of each bar history request, in order.
  std::vector<core::Timeframe> history_requests;
  core::Timestamp health_time;
  core::Timestamp quote_time;  // the time of every quote answered
  std::atomic<int> contract_calls{0};
  std::atomic<int> quote_calls{0};
  std::uint32_t depth_levels_asked = 0;

 private:
  template <class T>
  using Senders = std::map<std::string, std::vector<async::MpscSender<T>>>;

  template <class T>
  market::MarketResult<market::FeedPtr<T>> open(Senders<T>& senders, const std::string& i,
                                                std::shared_ptr<std::atomic<std::uint64_t>> dropped = {}) {
    auto [tx, rx] = async::make_mpsc<T>();
    std::lock_guard lock(mutex_);
    senders[i].push_back(std::move(tx));
    broken_->store(false);  // the feeds opened after a break end as usual
    return market::FeedPtr<T>(std::make_unique<ScriptedFeed<T>>(std::move(rx), std::move(dropped), broken_));
  }
  template <class T>
  bool push(Senders<T>& senders, const std::string& i, T item) {
    std::lock_guard lock(mutex_);
    bool any = false;
    auto& list = senders[i];
    for (auto it = list.begin(); it != list.end();) {
      if (it->send(item)) {
        any = true;
        ++it;
      } else {
        it = list.erase(it);
      }
    }
    return any;
  }

  std::string id_;
  std::atomic<bool> logged_in_{true};
  std::mutex mutex_;
  Senders<core::Quote> quotes_;
  std::shared_ptr<std::atomic<std::uint64_t>> quote_drops_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> broken_ = std::make_shared<std::atomic<bool>>(false);
  Senders<market::PrintEvent> prints_;
  Senders<market::BarEvent> bars_;
  Senders<market::DepthEvent> depth_;
};

}  // namespace corvane::testing
