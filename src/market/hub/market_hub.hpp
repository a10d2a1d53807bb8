#pragma once
// MarketHub: where live market data enters the runtime. One publishing task runs per
// stream key (kind, instrument text, parameters), shared by every subscriber; a
// subscriber holds a guard and reads the events on the bus topics ("market.quotes",
// "market.trades", "market.bars", "market.depth", "market.footprint"). Dropping the
// last guard of a key aborts its task. A Depth stream holds its instrument's Book
// stream, a Footprint stream its Trades stream, and a Bars stream a lingering
// subscription of its Trades stream when the connection names aggressor sides.
// Every task reads its connection through a follow stream (market/follow): an ended or
// silent feed, or a routing change, costs a re-subscription, not the task.
//
// The hub keeps one live state per instrument that a Trades, Book or Depth stream uses:
// the tape of recent prints with their numbers and recording epochs, the order book
// watch and the live prints channel. At most 32 live states stay (more only while all
// are held): the least recently used one nobody holds goes first, unwanted before wanted.
//
// Threading: safe from any thread; subscribe() must run inside the task runtime's
// executor context it was built with. Locks are short and never held across a wait;
// order: streams -> instruments -> a live state's own locks (tape before book).
// A guard is never dropped under a list lock, since its drop takes `streams`.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "host/bus.hpp"
#include "market/hub/book_recorder.hpp"
#include "market/hub/depth_archiver.hpp"
#include "market/hub/past_prints.hpp"
#include "market/hub/print_saver.hpp"
#include "market/hub/print_tape.hpp"
#include "market/hub/prints_read.hpp"
#include "market/hub/saved_span_load.hpp"
#include "market/market_router.hpp"
#include "market/orderflow/flow_bar_cache.hpp"
#include "market/orderflow/print_scan.hpp"
#include "market/orderflow/big_trade_detector.hpp"
#include "market/orderflow/big_trade_model.hpp"
#include "market/orderflow/profile_caches.hpp"

namespace corvane::async {
class TaskGroup;
}

namespace corvane::market {

inline constexpr std::string_view kQuotesTopic = "market.quotes";
inline constexpr std::string_view kTradesTopic = "market.trades";
inline constexpr std::string_view kBarsTopic = "market.bars";
inline constexpr std::string_view kDepthTopic = "market.depth";
inline constexpr std::string_view kFootprintTopic = "market.footprint";
inline constexpr std::string_view kHistoryTopic = "market.history";

// Why a subscription to a stopped hub is refused.
inline constexpr std::string_view kHubStoppedText = "the market hub has stopped: the runtime is shutting down";

// Registers the hub's topics on the bus with their capacities (for a hub used without
// its module); a topic already there is kept.
void register_market_topics(host::Bus& bus);

enum class StreamKind : std::uint8_t { quotes, trades, bars, book, depth, footprint };

// Names one live stream. Instrument texts compare byte for byte: "NQ" and "NQZ6.CME"
// are different keys even when one contract serves both.
struct StreamKey {
  StreamKind kind = StreamKind::quotes;
  std::string instrument;
  core::Timeframe tf;          // Bars and Footprint
  std::uint32_t levels = 0;     // Depth only
  std::uint32_t row_ticks = 0;  // Footprint only

  static StreamKey quotes(std::string i) { return {StreamKind::quotes, std::move(i), {}, 0}; }
  static StreamKey trades(std::string i) { return {StreamKind::trades, std::move(i), {}, 0}; }
  static StreamKey bars(std::string i, core::Timeframe tf) { return {StreamKind::bars, std::move(i), tf, 0}; }
  static StreamKey book(std::string i) { return {StreamKind::book, std::move(i), {}, 0}; }
  static StreamKey depth(std::string i, std::uint32_t levels) { return {StreamKind::depth, std::move(i), {}, levels}; }
  static StreamKey footprint(std::string i, core::Timeframe tf, std::uint32_t row_ticks) {
    return {StreamKind::footprint, std::move(i), tf, 0, row_ticks};
  }

  bool operator==(const StreamKey& o) const {
    if (kind != o.kind || instrument != o.instrument) return false;
    if (kind == StreamKind::bars) return tf.count == o.tf.count && tf.unit == o.tf.unit;
    if (kind == StreamKind::depth) return levels == o.levels;
    if (kind == StreamKind::footprint) return tf == o.tf && row_ticks == o.row_ticks;
    return true;
  }
};

struct StreamKeyHash {
  std::size_t operator()(const StreamKey& k) const;
};

// The running streams: one entry per key with its subscriber count and task.
class StreamRegistry {
 public:
  struct Entry {
    std::uint64_t subscribers = 0;
    async::TaskHandle<void> task;
  };
  std::mutex mutex;
  std::unordered_map<StreamKey, Entry, StreamKeyHash> entries;

  // The subscriber count of a key; 0 when absent.
  std::uint64_t subscribers(const StreamKey& key);
  bool running(const StreamKey& key);
};

// Keeps one subscription of a stream. Dropping it lowers the count; the last drop
// removes the entry and aborts the task. Safe to drop from any thread.
class HubStreamGuard {
 public:
  HubStreamGuard() = default;
  HubStreamGuard(StreamKey key, std::weak_ptr<StreamRegistry> registry)
      : key_(std::move(key)), registry_(std::move(registry)) {}
  HubStreamGuard(HubStreamGuard&& o) noexcept = default;
  HubStreamGuard& operator=(HubStreamGuard&& o) noexcept {
    if (this != &o) {
      release();
      key_ = std::move(o.key_);
      registry_ = std::move(o.registry_);
    }
    return *this;
  }
  ~HubStreamGuard() { release(); }
  const StreamKey& key() const { return key_; }
  void release();

 private:
  StreamKey key_;
  std::weak_ptr<StreamRegistry> registry_;
};

// Released subscriptions kept alive for a while: the passive ones in `entries` (at
// most four), and the timer task of every released one, passive or not, by its seq.
// Once the hub has stopped nothing lingers: the timers were ended with the streams, and
// a subscription released afterwards lets its guard go at once.
struct LingerList {
  struct Entry {
    StreamKey key;
    std::shared_ptr<HubStreamGuard> guard;
    std::uint64_t seq = 0;
  };
  std::mutex mutex;
  std::deque<Entry> entries;
  std::uint64_t next_seq = 0;
  std::map<std::uint64_t, async::TaskHandle<void>> timers;
  bool stopped = false;
};

// A subscription that keeps its stream for a while after release: 60 s when passive
// (in the hub's linger list), 600 s otherwise; not past the hub's stop.
class HubSubscription {
 public:
  HubSubscription() = default;
  HubSubscription(HubSubscription&&) noexcept = default;
  HubSubscription& operator=(HubSubscription&& o) noexcept {
    if (this != &o) {
      release();
      guard_ = std::move(o.guard_);
      lingering_ = std::move(o.lingering_);
      passive_ = o.passive_;
      linger_ = o.linger_;
      executor_ = std::move(o.executor_);
      clock_ = std::move(o.clock_);
      helpers_ = std::move(o.helpers_);
    }
    return *this;
  }
  ~HubSubscription() { release(); }
  const StreamKey& key() const { return guard_->key(); }

 private:
  friend class MarketHub;
  void release();
  std::shared_ptr<HubStreamGuard> guard_;
  std::shared_ptr<LingerList> lingering_;
  bool passive_ = false;
  std::chrono::nanoseconds linger_{0};
  std::optional<boost::asio::any_io_executor> executor_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<async::TaskGroup> helpers_;  // counts the timer, so the hub's stop waits for it
};

// One batch on an instrument's live prints channel.
struct PrintBatch {
  std::string source;
  std::vector<core::Print> prints;
  std::uint64_t last_seq = 0;
  std::uint64_t epoch = 0;
};
using PrintBatchPtr = std::shared_ptr<const PrintBatch>;

// The order book an instrument's Book stream keeps: none yet, open, or stopped.
struct OpenBook {
  std::shared_ptr<const BookSnapshot> book;
  std::string source;
  std::uint64_t generation = 0;
};
struct StoppedBook {
  core::Timestamp at;
  std::uint64_t generation = 0;
  std::string source;
};
using LiveBook = std::variant<std::monostate, OpenBook, StoppedBook>;

struct FootprintSeries;

// The latest state of a Depth or Footprint stream, from which a late subscriber's first
// view is built: the book a Depth stream published last, or a Footprint stream's series.
// `number` names the stream start that wrote it.
struct SnapshotSlot {
  std::vector<BookLevel> bids;
  std::vector<BookLevel> asks;
  std::uint64_t seq = 0;
  core::Timestamp ts;
  std::uint64_t number = 0;
  std::shared_ptr<FootprintSeries> footprint;
};
struct DepthSnapshots {
  std::mutex mutex;
  std::unordered_map<StreamKey, SnapshotSlot, StreamKeyHash> slots;
};

inline constexpr std::size_t kTapeCapacity = 100'000;
inline constexpr std::size_t kPrintsChannelCapacity = 1024;

// The live state of one instrument. Shared; the hub's map holds one reference.
class InstrumentLive final : public SavedLoadHost {
 public:
  explicit InstrumentLive(std::string instrument = {});

  // The tape of the newest prints with the marks of the current recording, and whether
  // that recording is still on; both under `tape_mutex`.
  std::mutex tape_mutex;
  PrintTape tape;
  bool recording_on = false;
  // The number of the current recording's first print (none before the first).
  std::uint64_t recording_first_seq() const {
    return tape.recording_start() ? tape.recording_start()->first_seq : 0;
  }
  std::optional<std::int64_t> recording_first_time() const {
    return tape.recording_start() ? tape.recording_start()->first_time : std::nullopt;
  }
  std::optional<std::int64_t> recording_feed_start() const {
    return tape.recording_start() ? tape.recording_start()->feed_start : std::nullopt;
  }
  // What the ring let go of, ended recordings and backfilled prints; taken after
  // `tape_mutex` when both are held.
  std::mutex recorded_mutex;
  PastPrints recorded;
  // The current recording's prints on their way to disk; taken after `tape_mutex`
  // when both are held, never before it.
  std::mutex saver_mutex;
  std::optional<PrintSaver> saver;

  async::Sender<PrintBatchPtr> prints;
  async::WatchSender<LiveBook> book{LiveBook{}};
  std::atomic<std::uint64_t> book_bytes{0};
  // The recording of the book while its Book stream runs.
  mutable std::mutex recorder_mutex;
  BookRecorder recorder;

  std::mutex older_mutex;
  OlderReadState older;

  // The detector of big trades in the live prints (orderflow/big_trade_detector.hpp),
  // fed by the trade stream; taken alone, never with another lock of the live state.
  std::mutex big_trades_mutex;
  BigTradeDetector big_trades;
  // The latest big trades the detector handed out, oldest first (none without any).
  std::vector<BigTrade> latest_big_trades();

  std::atomic<std::uint64_t> trades_starts{0};  // the instrument's running trade streams
  // The saved days this instrument's reads hold, pinned against pruning while a trade
  // stream of it runs; let go when its last one ends.
  std::mutex pins_mutex;
  std::map<std::tuple<std::string, std::string, core::CalendarDate>, DayPin> day_pins;
  // Lowers the trade stream count (never below 0); the last one lets the day pins go.
  void end_trade_stream();
  // When the trade stream's feed last started or connected; reads wait a moment after
  // it for the first prints of the new recording.
  std::mutex started_mutex;
  std::optional<async::MonoTime> trades_started_at;
  std::atomic<std::uint64_t> background_reads{0};
  // The instrument's running footprint streams: while there is one, the session
  // backfill keeps the router's foreground count raised instead of giving way to it.
  std::atomic<std::uint64_t> footprint_streams{0};
  // Moves when prints are added to the instrument's past (a backfill ended), so that
  // whoever waits on it looks again.
  async::WatchSender<std::uint64_t> past_changed{0};
  std::uint64_t last_used = 0;  // under the hub's instruments lock
  bool wanted = false;          // under the hub's instruments lock; never cleared

  // Begins a recording epoch served by `source` whose feed starts at `feed_start`
  // (Feed::starts_at); answers its number. A recording still on is sealed first.
  std::uint64_t begin_recording(std::string source, std::optional<std::int64_t> feed_start = std::nullopt);
  // Ends recording `epoch`: its prints move to the recorded store and its saver
  // hands everything it holds to disk. A stale epoch changes nothing.
  void end_recording(std::uint64_t epoch);
  // Marks the store as recording (a trade stream started on a connection that
  // does not replay saved data); never cleared.
  void start_keeping();
  // None when no recording runs; else the earliest time from which the hub holds
  // every print up to now (none until known), and whether the backfill runs.
  struct Coverage {
    std::optional<std::int64_t> start;
    bool backfilling = false;
  };
  std::optional<Coverage> recording_coverage();
  // Numbers and keeps one batch; answers the number of its last print, the epoch and
  // the aggressor source after it.
  struct Pushed {
    std::uint64_t last_seq = 0;
    std::uint64_t epoch = 0;
    std::optional<core::AggressorSource> aggressor_source;
  };
  Pushed push(const std::vector<core::Print>& batch);
  // Queues a published batch for disk, when a saver is installed.
  void save(std::span<const core::Print> batch);
  // Hands the settled prints to disk (the trade stream's tick).
  void flush_saver();
  // Puts a new saver in place, finishing the one it replaces.
  void install_saver(PrintSaver saver);

  // The held prints of [from, to) (absent bounds unbounded), at most `limit` of the
  // newest, oldest first: the recorded store's, then the current recording's ring.
  struct Recorded {
    std::optional<std::int64_t> start;  // the recording holds every print from here on
    bool backfilling = false;
    std::vector<core::Print> prints;
    std::uint64_t seq = 0;  // the tape's last number
  };
  Recorded recorded_prints(std::string_view instrument, std::optional<std::int64_t> from,
                           std::optional<std::int64_t> to, std::optional<std::size_t> limit);
  std::uint64_t estimated_bytes();

  // The saved-prints loader's view of this instrument.
  std::uint64_t live_trade_streams() const override { return trades_starts.load(); }
  std::mutex& past_mutex() override { return older_mutex; }
  OlderReadState& older_read() override { return older; }
  SavedReadGate saved_read_gate() const override;
};

class MarketHub : public std::enable_shared_from_this<MarketHub> {
 public:
  static std::shared_ptr<MarketHub> create(std::shared_ptr<MarketRouter> router, std::shared_ptr<host::Bus> bus,
                                           boost::asio::any_io_executor executor,
                                           std::shared_ptr<async::Clock> clock);
  ~MarketHub();

  // Joins the key's stream, starting it (and the stream it feeds on) when it does not
  // run. A non-passive subscriber marks the instrument's live state wanted. Refused
  // (unavailable) once the hub has been shut down or stopped.
  MarketResult<HubStreamGuard> subscribe(const StreamKey& key, bool passive = false);
  // The same, kept for a while after release.
  MarketResult<HubSubscription> subscribe_with_wait(const StreamKey& key, bool passive);

  std::shared_ptr<InstrumentLive> instrument_state(const std::string& instrument);
  // The "market.depth" event of kind "snapshot" that the Depth stream of (instrument,
  // levels) published last, with the serving connection as source; none when that
  // stream has published nothing or no connection serves the instrument.
  std::optional<std::string> current_depth(const std::string& instrument, std::uint32_t levels);
  // The "market.footprint" event of the forming bar of a running Footprint stream (the
  // whole bar); none before its first load or without a forming bar.
  std::optional<std::string> current_footprint(const StreamKey& key);
  // Whether older prints of the instrument are still missing (gaps left, or a read
  // waits for its retry); false without a live state.
  bool is_filling(const std::string& instrument);
  // Whether a read of the instrument's past prints runs now: a background read, the
  // older-prints read, or the session backfill of the current recording.
  bool is_backfilling(const std::string& instrument);
  MarketResult<std::string> source_for(std::string_view instrument) const;
  // Waits until the watch holds an open book; none when it closes.
  static boost::asio::awaitable<std::shared_ptr<const BookSnapshot>> wait_for_book(
      async::WatchReceiver<LiveBook>& book);
  // The connection's health, with the note of a feed that went quiet or a gap being filled.
  core::ProviderHealth provider_health(const MarketDataProvider& connection);

  // The instrument's prints of [from, to) (absent bounds unbounded; with a limit the
  // newest), from the recording, the saved days before it, or the connection when the
  // instrument is not recorded; with the session time known to be missing. `reach`:
  // how far back a background read of older prints may be asked for (none: never).
  boost::asio::awaitable<MarketResult<PrintsRead>> read_prints(std::optional<std::int64_t> reach,
                                                               std::string instrument,
                                                               std::optional<std::int64_t> from,
                                                               std::optional<std::int64_t> to,
                                                               std::optional<std::uint64_t> limit,
                                                               std::shared_ptr<InstrumentLive> live);
  // The same for the tools and the "market.trades" snapshot: the instrument's live
  // state if it has one, no bound on the older prints asked for.
  boost::asio::awaitable<MarketResult<PrintsRead>> read_prints_for(std::string instrument,
                                                                   std::optional<std::int64_t> from,
                                                                   std::optional<std::int64_t> to,
                                                                   std::optional<std::uint64_t> limit);
  // The windowed read of the order-flow tools (orderflow/print_scan.hpp) over the
  // instrument's live state (if any): every print of [from, to) in time order through
  // `visit` (with `open_end`, also those after `to`), with the gaps cut to the windows and
  // merged. `pull_from` is handed to every read as its reach.
  boost::asio::awaitable<MarketResult<PrintScan>> scan_prints(std::string instrument,
                                                              std::optional<std::int64_t> pull_from,
                                                              std::int64_t from, std::int64_t to, bool open_end,
                                                              PrintVisitor visit);
  // Starts the background read of older prints of a claimed span; until one is set,
  // prints reads claim nothing and only report their gaps.
  using OlderReadStarter =
      std::function<void(std::shared_ptr<InstrumentLive>, const SavedSeries&, store::TimeSpan claimed)>;
  void set_older_reads(OlderReadStarter start) { older_reads_ = std::move(start); }
  // The hub's own starter: reads the claimed span's missing pieces from the serving
  // connection, newest half hour first, and saves them.
  void spawn_older_trades_read(const std::shared_ptr<InstrumentLive>& live, const SavedSeries& key);

  // Makes the recorded set follow `instruments`: the prints of each listed instrument
  // are recorded (its trades stream runs) until a later call leaves it out, whether or
  // not anything else watches it. Instruments already recorded keep their
  // subscription; texts are compared exactly. Answers the recorded instruments, sorted;
  // one whose stream cannot start is left out (and tried again on the next call).
  std::vector<std::string> record_instruments(const std::vector<std::string>& instruments);

  // Stops every stream, lingering subscription and older-trades read and ends every
  // recording, so the recordings' savers hand what they hold to the print store and the
  // book recordings their minutes to the depth archive. The tasks are only asked to
  // stop: each ends at its next step on its own strand. From then on every subscribe is
  // refused (unavailable) and a released subscription lingers no more.
  void shutdown();
  // shutdown(), then waits until every stream task, every helper task the streams
  // started (feed readers and pumps, backfills, savers) and every older-trades read has
  // ended: at most `bound` for all, with a warning naming those still running. For the
  // runtime's shutdown: these tasks hold the router, and one still waiting when the task
  // threads stop would keep the router, its connections and their feeds alive in a
  // cycle with itself.
  boost::asio::awaitable<void> stop(std::chrono::nanoseconds bound = std::chrono::seconds(5));

  // The store recorded prints are saved to; set once at start-up, before streams run.
  void set_print_store(std::shared_ptr<SavedTrades> store);
  std::shared_ptr<SavedTrades> print_store() const;
  // The archive recorded book minutes go to; set once at start-up when the depth store
  // is open (a later call replaces it for the book streams started after it).
  void set_depth_archive(std::shared_ptr<DepthArchiver> archive);
  std::shared_ptr<DepthArchiver> depth_archive() const;

  // The shared cache of finished footprint bars (orderflow/flow_bar_cache.hpp).
  FlowBarCache& flow_bars() { return *flow_bars_; }
  // The volume profile tool's piece caches (orderflow/profile_caches.hpp).
  ProfilePieceCaches& profile_pieces() { return *profile_pieces_; }
  // The big-trade models of recent trade dates (orderflow/big_trade_model.hpp).
  BigTradeModelCache& big_trade_models() { return *big_trade_models_; }

  // Counted when a live state is made or evicted; for tests and the health view.
  std::size_t live_state_count();
  std::shared_ptr<StreamRegistry> registry() const { return streams_; }
  MarketRouter& router() { return *router_; }
  const std::shared_ptr<MarketRouter>& router_handle() const { return router_; }
  std::shared_ptr<async::Clock> clock() const { return clock_; }
  // The task runtime the hub was built with.
  const boost::asio::any_io_executor& executor() const { return executor_; }

  static constexpr std::size_t kMaxLiveStates = 32;
  static constexpr std::uint64_t kMaxLiveBytes = 134'217'728;
  static constexpr std::chrono::milliseconds kLinger{600'000};
  static constexpr std::chrono::milliseconds kPassiveLinger{60'000};

  // When each instrument last received data, and the bar catch-ups per connection.
  struct FeedWatch {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<async::MonoTime, core::SessionCalendar>> last_data;
    std::unordered_map<std::string, std::uint64_t> filling;
    void touch(const std::string& instrument, core::SessionCalendar calendar, async::MonoTime now);
  };

  // Ensures the instrument has a live state, evicting as needed.
  std::shared_ptr<InstrumentLive> ensure_live_state(const std::string& instrument, bool passive);

 private:
  MarketHub(std::shared_ptr<MarketRouter> router, std::shared_ptr<host::Bus> bus, boost::asio::any_io_executor ex,
            std::shared_ptr<async::Clock> clock);
  using Feeder = std::variant<std::monostate, HubStreamGuard, HubSubscription>;
  MarketResult<HubStreamGuard> join_stream(const StreamKey& key, bool passive);
  // shutdown()'s work; answers the stream tasks it aborted.
  std::vector<std::pair<StreamKey, async::TaskHandle<void>>> end_streams();
  MarketResult<async::TaskHandle<void>> start_stream(const StreamKey& key, Feeder& feeder, bool passive);

  std::shared_ptr<MarketRouter> router_;
  std::shared_ptr<host::Bus> bus_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<StreamRegistry> streams_ = std::make_shared<StreamRegistry>();
  bool stopped_ = false;  // under streams_->mutex: shutdown() has run
  std::shared_ptr<LingerList> lingering_ = std::make_shared<LingerList>();
  std::shared_ptr<FeedWatch> feed_watch_ = std::make_shared<FeedWatch>();
  std::shared_ptr<async::TaskGroup> stream_helpers_;  // see HubStreams::tasks
  // The older-trades reads running, counted among the helpers: they hold the router.
  std::mutex older_tasks_mutex_;
  std::vector<async::TaskHandle<void>> older_tasks_;
  std::mutex instruments_mutex_;
  std::unordered_map<std::string, std::shared_ptr<InstrumentLive>> instruments_;
  std::atomic<std::uint64_t> use_counter_{0};
  std::atomic<std::uint64_t> stream_counter_{0};
  std::shared_ptr<DepthSnapshots> snapshots_ = std::make_shared<DepthSnapshots>();
  std::shared_ptr<FlowBarCache> flow_bars_ = std::make_shared<FlowBarCache>(kFlowBarCacheBudget);
  std::shared_ptr<ProfilePieceCaches> profile_pieces_ = std::make_shared<ProfilePieceCaches>(kProfileCacheBudget);
  std::shared_ptr<BigTradeModelCache> big_trade_models_ = std::make_shared<BigTradeModelCache>();
  struct PrintsReader;
  friend struct PrintsReader;
  OlderReadStarter older_reads_;
  mutable std::mutex print_store_mutex_;
  std::shared_ptr<SavedTrades> print_store_;
  mutable std::mutex depth_archive_mutex_;
  std::shared_ptr<DepthArchiver> depth_archive_;
  // Taken before any other hub lock.
  std::mutex recorded_mutex_;
  std::map<std::string, HubStreamGuard> recorded_;  // under recorded_mutex_
};

// The resync function of a "market.depth" subscription: the depth stream's current
// book of (instrument, levels) as a "snapshot" event; none while no depth stream of
// it runs, the connection cannot be named, or the hub is gone. A failed write is
// logged "resync serialization failed". Safe from any thread.
std::optional<std::string> depth_resync_snapshot(const std::weak_ptr<MarketHub>& hub, const std::string& instrument,
                                                 std::uint32_t levels);

}  // namespace corvane::market
