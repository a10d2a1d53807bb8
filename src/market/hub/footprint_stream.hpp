#pragma once
// The footprint stream: the footprint bars of one instrument, timeframe and row size
// on "market.footprint", built from prints alone. At its start, and whenever its bars
// may have missed prints (a new recording epoch, a lagging receiver, a change of the
// past after an incomplete load), it folds the prints of the forming bar from the
// hub's recording, the saved days or the connection; between those loads it folds the
// batches the trade stream sends on the live state's prints channel. A closed bar goes
// out at once; the forming bar at most every 25 ms, in full when it is new and then as
// partial updates carrying only its changed cells.
//
// Threading: the task runs on its own strand. Its FootprintSeries is shared with the
// topic's snapshot: the builder and the source each sit behind their own short mutex,
// `last_seq` is written by the task alone. Nothing is published under a lock.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "market/hub/hub_streams.hpp"
#include "market/orderflow/footprint_builder.hpp"

namespace corvane::market {

// The bars of a running Footprint stream, as its snapshot slot holds them.
struct FootprintSeries {
  FootprintSeries(std::string instrument, core::Timeframe tf, std::string source, FootprintBuilder builder)
      : instrument(std::move(instrument)), tf(tf), source(std::move(source)), builder(std::move(builder)) {}
  const std::string instrument;
  const core::Timeframe tf;
  std::mutex source_mutex;
  std::string source;  // under source_mutex
  std::mutex builder_mutex;
  FootprintBuilder builder;  // under builder_mutex
  std::atomic<std::uint64_t> last_seq{0};
};

// The text key of a Footprint stream's events: instrument, timeframe and row ticks
// joined by single blanks ("NQZ6.CME 5m 4").
std::string footprint_scope(const StreamKey& key);

// The text of one "market.footprint" event, in a buffer sized for its cells.
std::string footprint_update_text(const FootprintUpdate& update);
// The forming bar of a series in full, as the event a new subscriber gets first; none
// without a forming bar.
std::optional<std::string> forming_footprint_json(FootprintSeries& series);

// What a walk over the prints of a span found besides the prints.
struct PrintsFold {
  std::uint64_t seq = 0;    // the tape's newest print number at the last read
  bool incomplete = false;  // the reads left gaps in the span
  bool filling = false;     // some read said the hub was still filling the span
};

inline constexpr std::uint64_t kFoldReadLimit = kScanReadLimit;

// Walks the instrument's prints of [from, to) (with `open_end`: up to the newest print)
// with the order-flow windowed read (orderflow/print_scan.hpp) over the stream's own
// live state, handing each print to `step` in time order; every missing span is asked
// for. Fails with the read's error, or when one second holds 250,000 prints or more;
// what was handed to `step` before stays handed.
boost::asio::awaitable<MarketResult<PrintsFold>> fold_prints(MarketHub& hub, std::shared_ptr<InstrumentLive> live,
                                                             std::string instrument, std::int64_t from,
                                                             std::int64_t to, bool open_end, PrintVisitor step);

// What MarketHub::start_stream hands a Footprint task.
struct FootprintStart {
  HubStreams streams;
  std::weak_ptr<MarketHub> hub;
  StreamKey key;
  std::string source;
  HubStreamGuard trades_guard;
  std::shared_ptr<DepthSnapshots> snapshots;
  std::uint64_t number = 0;
  std::shared_ptr<InstrumentLive> live;
  async::Receiver<PrintBatchPtr> prints;
  async::WatchReceiver<std::uint64_t> past;
  std::uint64_t epoch = 0;
};

// Runs until the contract look-up fails for good; writes no log line. However it ends,
// its snapshot slot goes (unless a newer start of the key put its own) and its Trades
// guard is dropped.
boost::asio::awaitable<void> footprint_stream_task(FootprintStart start);

}  // namespace corvane::market
