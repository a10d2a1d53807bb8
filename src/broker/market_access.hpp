#pragma once
// MarketAccess: the paper broker's market side in a running runtime, read through the
// market router. Contract facts and quotes come from the connection that serves an
// instrument; the quote and print streams are follow streams (market/follow), so a
// paper instrument keeps its data across a reconnect or a routing change.
//
// One quote pump and one print pump run per instrument while anyone reads its streams:
// each reads its follow stream, keeps the instrument's latest quote and data time, and
// hands every record to the readers. A pump ends at its first record after its last
// reader left, or when its follow stream ends; the next stream asked for starts another.
//
// `fallback`, when given, answers for instruments no connection serves (the development
// feed file); it never stands in front of a connection that serves the instrument.
//
// Threading: safe from any thread; the pumps run on the executor given.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "async/task.hpp"
#include "broker/connection.hpp"
#include "broker/market_port.hpp"
#include "market/market_router.hpp"

namespace corvane::broker {

class MarketAccess final : public PaperMarket,
                           public MarketPrices,
                           public std::enable_shared_from_this<MarketAccess> {
 public:
  static constexpr std::size_t kStreamCapacity = 4096;

  static std::shared_ptr<MarketAccess> create(boost::asio::any_io_executor executor,
                                              std::shared_ptr<market::MarketRouter> router,
                                              std::shared_ptr<async::Clock> clock,
                                              std::shared_ptr<PaperMarket> fallback = nullptr);
  ~MarketAccess() override;

  // The contract facts of the serving connection; an expired contract is not tradable.
  boost::asio::awaitable<MarketResult<ContractFacts>> contract(core::InstrumentId instrument) override;
  // The serving connection's latest quote, else the pump's; keeps the instrument's quote
  // pump running from then on, as current_quote does.
  boost::asio::awaitable<std::optional<core::Quote>> latest_quote(core::InstrumentId instrument) override;
  // None while a logged-in connection serves the instrument and its print feed is up.
  std::optional<std::string> price_problem(const core::InstrumentId& instrument) const override;
  // The time of the newest quote or print the pumps passed on.
  std::optional<core::Timestamp> last_data_time(const core::InstrumentId& instrument) const override;
  MarketResult<async::Receiver<core::Quote>> quote_stream(const core::InstrumentId& instrument) override;
  MarketResult<async::Receiver<MarketPrint>> print_stream(const core::InstrumentId& instrument) override;

  // The live accounts' prices: the pump's latest quote; asking keeps the instrument's
  // quote pump running from then on (a reader is held for it).
  std::optional<core::Quote> current_quote(const core::InstrumentId& instrument) override;
  boost::asio::awaitable<std::optional<core::Quote>> quote(core::InstrumentId instrument) override;

  // Whether a connection serves the instrument now (by lookup, never a search).
  bool routed(const core::InstrumentId& instrument) const;

  struct Private {};
  MarketAccess(Private, boost::asio::any_io_executor executor, std::shared_ptr<market::MarketRouter> router,
               std::shared_ptr<async::Clock> clock, std::shared_ptr<PaperMarket> fallback);

 private:
  // One kind of stream of an instrument: its channel while its pump runs.
  template <class T>
  struct Stream {
    std::optional<async::Sender<T>> channel;
    async::TaskHandle<void> pump;
    bool running = false;
    // Which pump the channel belongs to: a pump that ends drops its own channel only.
    std::uint64_t round = 0;
  };
  struct Feed {
    Stream<core::Quote> quotes;
    Stream<MarketPrint> prints;
    std::optional<core::Quote> latest;
    std::optional<core::Timestamp> data_time;
    bool prints_dropped = false;
  };
  // A reader of the instrument's stream, starting its pump (outside the lock: a pump may
  // run at once on this thread) when none runs.
  template <class T, class Follow, class Pump>
  MarketResult<async::Receiver<T>> open_stream(const std::string& instrument, Stream<T> Feed::*which,
                                                      Follow follow, Pump pump, std::string name);
  static boost::asio::awaitable<void> pump_quotes(std::weak_ptr<MarketAccess> weak, std::string instrument,
                                                  std::uint64_t round, market::FeedPtr<core::Quote> feed,
                                                  async::Sender<core::Quote> out);
  static boost::asio::awaitable<void> pump_prints(std::weak_ptr<MarketAccess> weak, std::string instrument,
                                                  std::uint64_t round, market::FeedPtr<market::PrintEvent> feed,
                                                  async::Sender<MarketPrint> out);
  // A pump's last step: the channel it fed is dropped, so that its readers see it end.
  void pump_ended(const std::string& instrument, bool quotes, std::uint64_t round);
  void note_time(const std::string& instrument, core::Timestamp at);  // takes mutex_

  boost::asio::any_io_executor executor_;
  std::shared_ptr<market::MarketRouter> router_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<PaperMarket> fallback_;
  mutable std::mutex mutex_;  // guards feeds_; never held across a wait
  std::map<std::string, Feed> feeds_;
  // The readers that keep the pumps of current_quote's instruments running.
  std::map<std::string, async::Receiver<core::Quote>> kept_;
};

}  // namespace corvane::broker
