#pragma once
// The hub's stream tasks, one per stream key, and the feed openers they start from.
// Each task runs until its upstream feed ends or its last guard aborts it; a failed
// publish never ends it. Internal to the hub.
//
// Threading: each task runs on its own strand; the tasks share only the hub's
// thread-safe parts (router, bus, feed watch, live states).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/task_group.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/event_records.hpp"

namespace corvane::market {

struct HubStreams {
  std::shared_ptr<MarketRouter> router;
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<async::Clock> clock;
  std::shared_ptr<MarketHub::FeedWatch> feed_watch;
  std::shared_ptr<SavedTrades> print_store;  // none: nothing is saved
  std::shared_ptr<DepthArchiver> depth_archive;  // none: recorded books stay in memory
  // The helper tasks the stream tasks start beside them (pumps, readers, backfills,
  // savers): the hub's stop waits for these too, not only for the streams.
  std::shared_ptr<async::TaskGroup> tasks;
  // The hub itself, for the big-trade threshold refreshes the trade stream starts.
  std::weak_ptr<MarketHub> hub;
};

inline constexpr std::size_t kPrintBatchLimit = 4096;
inline constexpr std::chrono::milliseconds kPrintBatchWait{25};
inline constexpr std::uint32_t kMaxDepthLevels = 100;
// The trade stream's tick: big trades released, settled prints saved, thresholds refreshed.
inline constexpr std::chrono::milliseconds kTradeTick{250};

// Opens the connection's depth feed of at most 100 levels a side (fewer when it offers
// fewer); unsupported "<connection> offers no depth for <instrument>" when it offers none.
MarketResult<FeedPtr<DepthEvent>> open_depth_feed(MarketRouter& router, const std::string& instrument);
// Opens the connection's live bars of the timeframe.
MarketResult<FeedPtr<BarEvent>> open_bar_feed(MarketRouter& router, const std::string& instrument, core::Timeframe tf);

// Reads a print feed in batches: at most 4096 events, handed on at the latest 25 ms
// after the first event of the batch (at once when full); the rest when the feed ends.
class PrintBatcher {
 public:
  // The feed is read by a task of `tasks`.
  PrintBatcher(FeedPtr<PrintEvent> feed, std::shared_ptr<async::Clock> clock, std::shared_ptr<async::TaskGroup> tasks);
  ~PrintBatcher();
  // The next batch; none once the feed has ended and everything was handed on.
  boost::asio::awaitable<std::optional<std::vector<PrintEvent>>> next();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The text of a "market.trades" event, in a buffer sized for its prints.
std::string trades_update_text(const TradesUpdate& update);

// Numbers and records one batch of `source`'s prints, queues them for disk, feeds them to
// the big-trade detector, sends them on the live prints channel and publishes them with
// the big trades they completed on "market.trades". Nothing for an empty batch; the
// batch is left empty. Call from the instrument's trade stream.
void publish_print_batch(HubStreams& s, InstrumentLive& live, const std::string& instrument, const std::string& source,
                         std::vector<core::Print>& prints);
// The big-trade thresholds of the trade date of `asked.as_of` for the instrument served
// by `source`: the hub's model of that date (from its cache, else built from the saved
// and recorded prints), marked provisional when it was built over missing history.
boost::asio::awaitable<BigTradeThresholdAnswer> compute_big_trade_thresholds(MarketHub& hub, std::string instrument,
                                                                            std::string source, BigTradeRefresh asked);

boost::asio::awaitable<void> quote_stream_task(HubStreams s, std::string instrument, FeedPtr<core::Quote> feed);
boost::asio::awaitable<void> trade_stream_task(HubStreams s, std::string instrument, std::string source,
                                               FeedPtr<PrintEvent> feed, std::shared_ptr<InstrumentLive> live,
                                               std::uint64_t epoch);
// `trades` is held, not read: the bar stream keeps its print subscription for as long as it runs.
boost::asio::awaitable<void> bar_stream_task(HubStreams s, std::string instrument, core::Timeframe tf,
                                             std::string source, FeedPtr<BarEvent> feed,
                                             std::optional<HubSubscription> trades);
// Hands the recording's completed minutes (all of them for kFlushAll) to its archive.
void archive_book_minutes(InstrumentLive& live, std::int64_t t);
// Ends the book recording at `t` and hands everything it holds to the archive.
void stop_book_recording(InstrumentLive& live, std::int64_t t);
// Sets the recording's tick size (unless one is set) and calendar from the contract spec.
boost::asio::awaitable<void> learn_book_contract(std::shared_ptr<MarketRouter> router, std::string instrument,
                                                 std::shared_ptr<InstrumentLive> live);
boost::asio::awaitable<void> book_stream_task(HubStreams s, std::string instrument, std::string source,
                                              FeedPtr<DepthEvent> feed, std::shared_ptr<InstrumentLive> live);
// `book_guard` is held, not read: it keeps the book stream running while the depth stream does.
boost::asio::awaitable<void> depth_stream_task(HubStreams s, std::string instrument, std::uint32_t levels,
                                               HubStreamGuard book_guard, async::WatchReceiver<LiveBook> book,
                                               std::shared_ptr<DepthSnapshots> snapshots, std::uint64_t number);
// The text of a "market.depth" event of these book levels.
std::string depth_update_text(const std::string& instrument, core::Timestamp ts, std::uint64_t seq,
                              DepthUpdateKind kind, std::uint32_t levels, const std::vector<BookLevel>& bids,
                              const std::vector<BookLevel>& asks, const std::string& source);

}  // namespace corvane::market
