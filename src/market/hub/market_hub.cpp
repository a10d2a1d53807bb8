/*
 * Shares one running task per stream key among its subscribers and ends the task when the last
 * guard goes. A subscribe joins the key's registry entry or starts its task; keys built from
 * another stream join that one first and pass its guard to their own task. What the streams gather
 * for an instrument sits in a live state that can outlast them and is evicted to stay within
 * limits. Locks nest in one order: streams, live states, tape, then recorded prints or saver.
 * Guards go after the streams lock is off, because dropping one takes it. Shutdown first closes
 * the door to new work, then aborts tasks and ends recordings.
 */
#include "market/hub/market_hub.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/co_spawn.hpp>
#include "core/calendar.hpp"
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "async/task_group.hpp"
#include "market/follow/follow_stream.hpp"
#include "market/hub/footprint_stream.hpp"
#include "market/hub/hub_streams.hpp"

namespace corvane::market {

// A topic the bus already has is skipped and keeps its capacity, so the call can be repeated.
void register_market_topics(host::Bus& bus) {
  for (auto [name, capacity] : {std::pair{kQuotesTopic, 8192}, std::pair{kTradesTopic, 8192},
                                std::pair{kBarsTopic, 8192}, std::pair{kDepthTopic, 2048},
                                std::pair{kFootprintTopic, 256}})
    if (!bus.has_topic(name)) (void)bus.register_topic(std::string(name), capacity, 0);
}

// Only the fields that matter for the kind are mixed in: two quote keys that differ just in
// timeframe hash alike. For bars, a count of 5 with a unit value of 1 adds 5 * 8 + 1 = 41; the
// factor 8 keeps count and unit apart while unit values stay below 8.
std::size_t StreamKeyHash::operator()(const StreamKey& k) const {
  std::size_t h = std::hash<std::string>{}(k.instrument) * 31 + static_cast<std::size_t>(k.kind);
  if (k.kind == StreamKind::bars) h = h * 31 + k.tf.count * 8 + static_cast<std::size_t>(k.tf.unit);
  if (k.kind == StreamKind::depth) h = h * 31 + k.levels;
  if (k.kind == StreamKind::footprint)
    h = (h * 31 + k.tf.count * 8 + static_cast<std::size_t>(k.tf.unit)) * 31 + k.row_ticks;
  return h;
}

std::uint64_t StreamRegistry::subscribers(const StreamKey& key) {
  std::lock_guard lock(mutex);
  auto it = entries.find(key);
  return it == entries.end() ? 0 : it->second.subscribers;
}

// An entry can outlive its task: when the upstream feed ends, the task finishes while subscribers
// still hold the entry. So finding the key is not enough, and join_stream makes the same test
// before it restarts a task.
bool StreamRegistry::running(const StreamKey& key) {
  std::lock_guard lock(mutex);
  auto it = entries.find(key);
  return it != entries.end() && it->second.task.valid() && !it->second.task.is_finished();
}

// Letting go of the registry pointer first makes a second release do nothing. The guard holds the
// registry weakly, so one that outlives the hub's registry has nothing to count down.
void HubStreamGuard::release() {
  auto registry = registry_.lock();
  registry_.reset();
  if (!registry) return;
  async::TaskHandle<void> task;
  {
    std::lock_guard lock(registry->mutex);
    auto it = registry->entries.find(key_);
    // end_streams clears the entries while guards may still be out; their later release ends here.
    if (it == registry->entries.end()) return;
    // With two subscribers the first release goes from 2 to 1 and returns; the second reaches 0
    // and takes the task out with its entry, so the next join starts a new one.
    if (--it->second.subscribers > 0) return;
    task = std::move(it->second.task);
    registry->entries.erase(it);
  }
  // Aborted after the lock is off: the task's frame may hold a guard of another stream, as a depth
  // task holds its book's, and releasing that guard takes the same lock.
  task.abort();
}

namespace {

// The timer of a released subscription: after `linger` it lets go of its guard (`held`
// for a non-passive one, the list's entry of its seq for a passive one) and of its own
// handle. Aborted by the hub's shutdown, it lets go of `held` with its frame.
boost::asio::awaitable<void> linger_timer(std::weak_ptr<LingerList> weak, std::uint64_t seq,
                                          std::chrono::nanoseconds linger, std::shared_ptr<async::Clock> clock,
                                          std::shared_ptr<HubStreamGuard> held) {
  co_await clock->sleep_for(linger);
  // The list is held weakly, so a sleeping timer does not keep it alive.
  auto list = weak.lock();
  if (!list) co_return;
  std::shared_ptr<HubStreamGuard> expired;  // dropped after the lock: a drop takes `streams`
  async::TaskHandle<void> self;
  {
    std::lock_guard lock(list->mutex);
    // The timer removes its own handle; otherwise the map would gain one for each release and keep
    // it until shutdown.
    if (auto it = list->timers.find(seq); it != list->timers.end()) {
      self = std::move(it->second);
      list->timers.erase(it);
    }
    // No entry with this seq means a non-passive release, whose guard goes with `held`, or a
    // passive one already dropped by a newer release of its key or by the list's limit.
    auto it = std::find_if(list->entries.begin(), list->entries.end(), [&](const auto& e) { return e.seq == seq; });
    if (it != list->entries.end()) {
      expired = std::move(it->guard);
      list->entries.erase(it);
    }
  }
}

}  // namespace

// Lets the guard linger instead of dropping it at once, so that a subscriber who comes back soon
// finds the stream still running. A non-passive guard moves into its timer's frame; a passive one
// goes into the shared list, where it can be dropped before its time. A second call finds no guard
// and returns.
void HubSubscription::release() {
  if (!guard_) return;
  // Declared before the lock below, so whatever is let go here drops after it: a drop
  // takes `streams`.
  auto guard = std::move(guard_);
  auto list = std::move(lingering_);
  auto helpers = std::move(helpers_);
  std::vector<std::shared_ptr<HubStreamGuard>> dropped;
  if (linger_.count() == 0 || !executor_ || !clock_ || !list || !helpers) return;  // the guard drops here
  auto clock = std::move(clock_);
  std::lock_guard lock(list->mutex);
  // After shutdown nothing may linger. The guard is still in its local here and drops once the
  // lock below it in scope is released.
  if (list->stopped) return;
  const auto seq = ++list->next_seq;
  std::shared_ptr<HubStreamGuard> held;  // what the timer keeps: a non-passive guard
  if (passive_) {
    // One passive guard per key is enough to keep its stream running. The newer replaces the
    // older, so the wait starts again; the older timer later finds no entry with its seq.
    auto same = std::find_if(list->entries.begin(), list->entries.end(),
                             [&](const auto& e) { return e.key == guard->key(); });
    if (same != list->entries.end()) {
      dropped.push_back(std::move(same->guard));
      list->entries.erase(same);
    }
    // The braces are evaluated left to right, so the key is read before the guard is moved out.
    list->entries.push_back({guard->key(), std::move(guard), seq});
    // The front is the entry released longest ago. With A, B, C and D lingering, releasing E makes
    // five and A is dropped.
    while (list->entries.size() > 4) {
      dropped.push_back(std::move(list->entries.front().guard));
      list->entries.pop_front();
    }
  } else {
    held = std::move(guard);
  }
  // Under the lock, so that the handle is in the list before the timer can look for it.
  auto body = linger_timer(list, seq, linger_, std::move(clock), std::move(held));
  list->timers.emplace(seq, helpers->spawn(*executor_, std::move(body), "hub linger"));
}

// ---------------------------------------------------------------- live state

InstrumentLive::InstrumentLive(std::string instrument)
    : tape(std::move(instrument), kTapeCapacity),
      prints(async::make_broadcast<PrintBatchPtr>(kPrintsChannelCapacity).first) {}

// Counts one trade stream less and lets the day pins go with the last. `n` keeps the count from
// before the decrement: 2 leaves 1 and the pins stay, 1 leaves 0 and they go. At 0 nothing is
// subtracted, so the count cannot wrap.
void InstrumentLive::end_trade_stream() {
  // Declared outside the lock's scope, so the pins are destroyed after pins_mutex is free.
  std::map<std::tuple<std::string, std::string, core::CalendarDate>, DayPin> released;
  {
    // Under the pins lock, so that no pin is taken for a stream that just ended.
    std::lock_guard lock(pins_mutex);
    auto n = trades_starts.load();
    while (n > 0 && !trades_starts.compare_exchange_weak(n, n - 1)) {
    }
    if (n <= 1) released.swap(day_pins);
  }
}

namespace {

// The tape's entries of the running recording, oldest first, copied.
std::vector<PackedPrint> recording_tail(const InstrumentLive& live) {
  // Call with tape_mutex held; the tape is read entry by entry.
  const auto& tape = live.tape;
  std::vector<PackedPrint> tail;
  const std::uint64_t first = live.recording_first_seq();
  std::size_t i = 0;
  // Skips entries of earlier recordings still in the ring. With a first entry of 1000 and a
  // recording begun at 1400, the copy starts at index 400; if the ring holds only 300 entries, it
  // starts at 300 and the tail is empty. When the recording's own start has left the ring, i stays
  // 0 and the whole ring is its tail.
  if (first > tape.first_seq())
    i = static_cast<std::size_t>(std::min<std::uint64_t>(first - tape.first_seq(), tape.size()));
  tail.reserve(tape.size() - i);
  for (; i < tape.size(); ++i) tail.push_back(tape.at(i));
  return tail;
}

}  // namespace

// Starts a new recording on the tape and returns its epoch, which end_recording needs back. One
// still running is sealed first under its own epoch, while recording_tail can still tell its
// entries by their first sequence number.
std::uint64_t InstrumentLive::begin_recording(std::string source, std::optional<std::int64_t> feed_start) {
  std::lock_guard lock(tape_mutex);
  if (recording_on) {
    const auto tail = recording_tail(*this);
    std::lock_guard past(recorded_mutex);
    recorded.seal(tape.recording(), tail);
  }
  recording_on = true;
  return tape.start_recording(std::move(source), feed_start);
}

void InstrumentLive::end_recording(std::uint64_t epoch) {
  std::optional<PrintSaver> ended;
  {
    std::lock_guard lock(tape_mutex);
    // A stream that ends late must not end its successor's recording: epoch 7 arriving while the
    // tape is at 8 does nothing. A second end of the same epoch stops here too, which happens when
    // shutdown ended it before the task's frame went.
    if (tape.recording() != epoch || !recording_on) return;
    {
      const auto tail = recording_tail(*this);
      std::lock_guard past(recorded_mutex);
      recorded.seal(epoch, tail);
    }
    {
      std::lock_guard s(saver_mutex);
      ended = std::move(saver);
      // A moved-from optional still counts as filled, so without the reset save() would go on
      // adding to the emptied saver.
      saver.reset();
    }
    recording_on = false;
  }
  // Finished after the tape lock is off, so that pushes and reads do not wait for it.
  if (ended) ended->finish();
}

// Has to come before start_stream sets the backfill mark, which it does only when this flag is on.
void InstrumentLive::start_keeping() {
  std::lock_guard past(recorded_mutex);
  recorded.recording = true;
}

// Tells from when the running recording has its prints and whether its backfill is still under
// way; none without a recording. The start is that of the older stretch joined to it, else of a
// non-empty pending one, else its own first print.
std::optional<InstrumentLive::Coverage> InstrumentLive::recording_coverage() {
  std::lock_guard lock(tape_mutex);
  if (!recording_on) return std::nullopt;
  std::lock_guard past(recorded_mutex);
  const auto e = tape.recording();
  Coverage out;
  // The epoch comparisons keep marks left by an earlier recording from counting for this one.
  if (recorded.joined == e && recorded.older) out.start = recorded.older->from;
  else if (recorded.pending && recorded.pending_epoch == e && recorded.pending->from < recorded.pending->to)
    out.start = recorded.pending->from;
  else out.start = recording_first_time();
  // The start can only move later here, never earlier: a start of 1000 with live_held_from 1500
  // becomes 1500, with 800 it stays 1000. Without a start, live_held_from is taken as it is.
  if (recorded.live_epoch == e && recorded.live_held_from && (!out.start || *out.start <= *recorded.live_held_from))
    out.start = recorded.live_held_from;
  out.backfilling = recorded.backfill_mark == e;
  return out;
}

// What the full ring gives up to make room comes back in `left` and is appended to the recorded
// prints under the same tape lock. A reader holding both locks therefore finds such a print in one
// place or the other. The returned numbers are read under that lock too, so they belong to this
// batch.
InstrumentLive::Pushed InstrumentLive::push(const std::vector<core::Print>& batch) {
  std::lock_guard lock(tape_mutex);
  std::vector<PackedPrint> left;
  tape.push(batch, left);
  // Prints of an ended recording that leave the tape were sealed with it.
  if (recording_on && !left.empty()) {
    std::lock_guard past(recorded_mutex);
    recorded.append_live(tape.recording(), left);
  }
  return {tape.sequence(), tape.recording(), tape.last_aggressor_source()};
}

std::vector<BigTrade> InstrumentLive::latest_big_trades() {
  std::lock_guard lock(big_trades_mutex);
  return big_trades.latest();
}

// Without a saver, as when no print store is set, the batch is not queued for disk.
void InstrumentLive::save(std::span<const core::Print> batch) {
  std::lock_guard lock(saver_mutex);
  if (saver) saver->add(batch);
}

void InstrumentLive::flush_saver() {
  std::lock_guard lock(saver_mutex);
  if (saver) saver->flush_settled();
}

// The saver in place is finished before it is replaced, so that the prints it still holds are
// handed over and not lost with it.
void InstrumentLive::install_saver(PrintSaver next) {
  std::lock_guard lock(saver_mutex);
  if (saver) saver->finish();
  saver = std::move(next);
}

// Puts together the rows of [from, to) from two places: the ring with the newest prints and the
// recorded chunks with the older ones. Both are read under both locks, so a print moving from one
// to the other is neither missed nor doubled. Rows are built after the locks are off, so that a
// long read does not hold up pushes.
InstrumentLive::Recorded InstrumentLive::recorded_prints(std::string_view instrument, std::optional<std::int64_t> from,
                                                         std::optional<std::int64_t> to,
                                                         std::optional<std::size_t> limit) {
  Recorded out;
  std::vector<PackedPrint> ring_part;  // newest first
  std::vector<ChunkView> views;
  std::string source;
  std::optional<core::AggressorSource> default_source;
  {
    std::lock_guard lock(tape_mutex);
    std::lock_guard past(recorded_mutex);
    source = tape.source().value_or("");
    default_source = tape.last_aggressor_source();
    out.seq = tape.sequence();
    if (recording_on) {
      const auto e = tape.recording();
      const std::uint64_t first_seq = recording_first_seq();
      // The start is chosen as in recording_coverage; a change to one has to be made in both, or a
      // read and the saved-read gate would disagree.
      std::optional<std::int64_t> w;
      if (recorded.joined == e && recorded.older) w = recorded.older->from;
      else if (recorded.pending && recorded.pending_epoch == e && recorded.pending->from < recorded.pending->to)
        w = recorded.pending->from;
      else w = recording_first_time();
      out.start = w;
      if (recorded.live_epoch == e && recorded.live_held_from && (!w || *recorded.live_held_from >= *w))
        out.start = recorded.live_held_from;
      out.backfilling = recorded.backfill_mark == e;
      const std::size_t cap = limit.value_or(std::numeric_limits<std::size_t>::max());
      // Walks from the newest entry back and stops at the recording's first entry or at the limit.
      // The index runs one above the entry read, because an unsigned i counted down past 0 would
      // wrap.
      for (std::size_t i = tape.size(); i > 0 && tape.first_seq() + (i - 1) >= first_seq && ring_part.size() < cap;
           --i) {
        const PackedPrint& p = tape.at(i - 1);
        // Entries outside the window are skipped instead of ending the walk, so a print whose time
        // is out of order does not hide those behind it.
        if (to && p.time >= *to) continue;
        if (from && p.time < *from) continue;
        ring_part.push_back(p);
      }
      const std::uint64_t oldest = tape.first_seq();
      // When the ring alone fills the limit the chunks are not looked at.
      if (!limit || ring_part.size() < *limit)
        views = recorded.window_views(RecordingMarks{e, first_seq, recording_first_time(), oldest});
    } else {
      // Ending a recording sealed its tail into the chunks, so they answer alone; reading the ring
      // as well would give those prints twice.
      views = recorded.window_views(std::nullopt);
    }
  }
  std::optional<std::size_t> left;
  // The walk stopped at the limit, so this cannot go below 0. A limit of 500 with 120 rows from
  // the ring leaves 380 for the chunks.
  if (limit) left = *limit - ring_part.size();
  out.prints = rows_from_views(views, from, to, left, instrument, source, default_source);
  out.prints.reserve(out.prints.size() + ring_part.size());
  // ring_part is newest first; walking it backwards appends it oldest first, after the older rows
  // of the chunks.
  for (auto it = ring_part.rbegin(); it != ring_part.rend(); ++it)
    out.prints.push_back(print_row_from_tape(*it, instrument, default_source, source));
  return out;
}

// ensure_live_state evicts by this figure, and 0 marks a state that holds nothing. Ring and chunks
// are counted under both locks, so a print on its way between them counts once.
std::uint64_t InstrumentLive::estimated_bytes() {
  std::uint64_t bytes = 0;
  {
    std::lock_guard lock(tape_mutex);
    bytes += tape.size() * sizeof(PackedPrint);
    std::lock_guard past(recorded_mutex);
    bytes += recorded.held() * sizeof(PackedPrint);
  }
  return bytes + book_bytes.load();
}

// Decides how far saved prints may be read beside the recording: without a bound when none runs,
// not yet while its backfill is under way, else with the recording's start as the bound. The cast
// is needed because recording_coverage locks mutexes and is not const.
SavedReadGate InstrumentLive::saved_read_gate() const {
  auto coverage = const_cast<InstrumentLive&>(*this).recording_coverage();
  if (!coverage) return SavedReadOpen{};
  if (coverage->backfilling) return SavedReadBusy{};
  return SavedReadOpen{coverage->start};
}

// ---------------------------------------------------------------- hub

MarketHub::MarketHub(std::shared_ptr<MarketRouter> router, std::shared_ptr<host::Bus> bus,
                     boost::asio::any_io_executor ex, std::shared_ptr<async::Clock> clock)
    : router_(std::move(router)),
      bus_(std::move(bus)),
      executor_(std::move(ex)),
      clock_(std::move(clock)),
      stream_helpers_(std::make_shared<async::TaskGroup>()) {}

// The hub has to be owned by a shared_ptr, since the streams it starts are given weak_from_this().
std::shared_ptr<MarketHub> MarketHub::create(std::shared_ptr<MarketRouter> router, std::shared_ptr<host::Bus> bus,
                                             boost::asio::any_io_executor executor,
                                             std::shared_ptr<async::Clock> clock) {
  auto hub =
      std::shared_ptr<MarketHub>(new MarketHub(std::move(router), std::move(bus), std::move(executor), std::move(clock)));
  // The callback is stored in the hub itself; a strong pointer here would keep the hub alive for
  // good.
  hub->set_older_reads([weak = std::weak_ptr<MarketHub>(hub)](std::shared_ptr<InstrumentLive> live,
                                                               const SavedSeries& key, store::TimeSpan) {
    if (auto h = weak.lock()) h->spawn_older_trades_read(live, key);
  });
  return hub;
}

MarketHub::~MarketHub() { shutdown(); }

// Makes the recorded set match the list. With A and B recorded and B and C asked for, A's guard
// goes, B's stream runs on untouched and C is subscribed. An instrument that cannot be subscribed
// is left out of the answer and tried again on the next call that names it.
std::vector<std::string> MarketHub::record_instruments(const std::vector<std::string>& instruments) {
  std::lock_guard lock(recorded_mutex_);
  std::erase_if(recorded_, [&](const auto& entry) {
    return std::find(instruments.begin(), instruments.end(), entry.first) == instruments.end();
  });
  for (const auto& instrument : instruments) {
    // Also catches an instrument named twice in the list.
    if (recorded_.contains(instrument)) continue;
    auto joined = subscribe(StreamKey::trades(instrument), false);
    if (!joined) {
      spdlog::debug("corvane_market::hub: not recording instrument={} error={}", instrument, joined.error().to_string());
      continue;
    }
    recorded_.emplace(instrument, std::move(*joined));
  }
  std::vector<std::string> out;
  out.reserve(recorded_.size());
  for (const auto& [instrument, _] : recorded_) out.push_back(instrument);
  return out;
}

// Aborts without waiting for the tasks to end, which is what a destructor can do; stop() is the
// one that waits.
void MarketHub::shutdown() { (void)end_streams(); }

boost::asio::awaitable<void> MarketHub::stop(std::chrono::nanoseconds bound) {
  auto tasks = end_streams();
  // One deadline for all the waits, not one each: with a bound of 2 s, a first task that takes 1.5
  // s leaves 0.5 s for the other streams and the helpers together.
  const auto deadline = clock_->now() + bound;
  std::size_t running = 0;
  for (auto& [key, task] : tasks) {
    if (co_await async::ended_by(task, *clock_, deadline)) continue;
    ++running;
    spdlog::warn("corvane_market::hub: stream task still running at shutdown; instrument={}", key.instrument);
  }
  // The helpers were aborted with the streams that hold them; their ends come later.
  const auto helpers = co_await stream_helpers_->wait_until(*clock_, deadline);
  for (const auto& name : helpers)
    spdlog::warn("corvane_market::hub: stream helper task still running at shutdown; task={}", name);
  running += helpers.size();
  if (running > 0) spdlog::warn("corvane_market::hub: stream tasks left running at shutdown; count={}", running);
}

// Ends everything the hub runs and returns the aborted stream tasks it took from the registry, for
// stop() to wait on. Each handle list is emptied as it is taken, so a second call, as from the
// destructor after stop(), finds none left to abort.
std::vector<std::pair<StreamKey, async::TaskHandle<void>>> MarketHub::end_streams() {
  {
    std::lock_guard lock(recorded_mutex_);
    recorded_.clear();
  }
  std::deque<LingerList::Entry> lingering;
  std::map<std::uint64_t, async::TaskHandle<void>> timers;
  {
    std::lock_guard lock(lingering_->mutex);
    // Set under the lock that guards the lists: a release at the same moment either has its entry
    // in the swap below or sees the flag and does not linger.
    lingering_->stopped = true;
    lingering.swap(lingering_->entries);
    timers.swap(lingering_->timers);
  }
  for (auto& [seq, timer] : timers) timer.abort();
  // Cleared outside the list's lock, as each guard dropped here takes the streams lock.
  lingering.clear();
  std::vector<std::pair<StreamKey, async::TaskHandle<void>>> tasks;
  {
    std::lock_guard lock(streams_->mutex);
    // Set under the lock join_stream starts tasks with, so no stream can be started after the
    // entries are taken.
    stopped_ = true;
    for (auto& [key, entry] : streams_->entries)
      if (entry.task.valid()) tasks.emplace_back(key, std::move(entry.task));
    streams_->entries.clear();
  }
  for (auto& [key, t] : tasks) t.abort();
  std::vector<async::TaskHandle<void>> older;
  {
    std::lock_guard lock(older_tasks_mutex_);
    older.swap(older_tasks_);
  }
  for (auto& t : older) t.abort();
  // The aborted tasks end their recordings when their frames go, which may be later;
  // ending them here hands every saver's prints to the store now.
  std::vector<std::shared_ptr<InstrumentLive>> states;
  {
    // The pointers are copied so that the recordings are ended without holding up lookups of live
    // states.
    std::lock_guard lock(instruments_mutex_);
    for (auto& [_, live] : instruments_) states.push_back(live);
  }
  for (auto& live : states) {
    std::uint64_t epoch = 0;
    {
      std::lock_guard lock(live->tape_mutex);
      epoch = live->tape.recording();
    }
    // If the stream's own end got in first, or no recording was running, this returns without
    // doing anything.
    live->end_recording(epoch);
    stop_book_recording(*live, clock_->utc_now().ns);
  }
  return tasks;
}

// Counts for trade streams started from now on; one already running keeps the store it was given
// at its start.
void MarketHub::set_print_store(std::shared_ptr<SavedTrades> store) {
  std::lock_guard lock(print_store_mutex_);
  print_store_ = std::move(store);
}

std::shared_ptr<SavedTrades> MarketHub::print_store() const {
  std::lock_guard lock(print_store_mutex_);
  return print_store_;
}

// As with the print store, a running book stream keeps the archive it started with.
void MarketHub::set_depth_archive(std::shared_ptr<DepthArchiver> archive) {
  std::lock_guard lock(depth_archive_mutex_);
  depth_archive_ = std::move(archive);
}

std::shared_ptr<DepthArchiver> MarketHub::depth_archive() const {
  std::lock_guard lock(depth_archive_mutex_);
  return depth_archive_;
}

// Joins the stream and, for a non-passive subscriber, marks the instrument's live state as wanted.
// ensure_live_state does that only when a stream starts; a stream first started by a passive
// subscriber and joined here later would otherwise stay first in line for eviction.
MarketResult<HubStreamGuard> MarketHub::subscribe(const StreamKey& key, bool passive) {
  auto guard = join_stream(key, passive);
  if (!guard) return guard;
  if (!passive && (key.kind == StreamKind::trades || key.kind == StreamKind::book || key.kind == StreamKind::depth ||
                   key.kind == StreamKind::footprint)) {
    std::lock_guard lock(instruments_mutex_);
    if (auto it = instruments_.find(key.instrument); it != instruments_.end()) it->second->wanted = true;
  }
  return guard;
}

// The same join, but the result carries what HubSubscription::release needs to keep the stream
// running for a while after it is let go.
MarketResult<HubSubscription> MarketHub::subscribe_with_wait(const StreamKey& key, bool passive) {
  auto guard = subscribe(key, passive);
  if (!guard) return std::unexpected(std::move(guard.error()));
  HubSubscription sub;
  sub.guard_ = std::make_shared<HubStreamGuard>(std::move(*guard));
  sub.lingering_ = lingering_;
  sub.passive_ = passive;
  sub.linger_ = passive ? std::chrono::nanoseconds(kPassiveLinger) : std::chrono::nanoseconds(kLinger);
  sub.executor_ = executor_;
  sub.clock_ = clock_;
  sub.helpers_ = stream_helpers_;
  return sub;
}

// Returns a guard that counts as one subscriber of the key. The stream a key is built from is
// joined before the streams lock is taken, since that join takes the same lock. `feeder` outlives
// the locked block for the same reason.
MarketResult<HubStreamGuard> MarketHub::join_stream(const StreamKey& key, bool passive) {
  Feeder feeder;
  if (key.kind == StreamKind::depth) {
    auto book = join_stream(StreamKey::book(key.instrument), passive);
    if (!book) return book;
    feeder = std::move(*book);
  } else if (key.kind == StreamKind::footprint) {
    // Footprints are built from prints whose aggressor side is known.
    auto connection = router_->provider_for(key.instrument);
    if (!connection) return std::unexpected(std::move(connection.error()));
    const auto caps = (*connection)->capabilities();
    if (!caps.trades || !caps.aggressor_source)
      return std::unexpected(MarketError::unsupported(
          fmt::format("{} offers no footprint for {}", (*connection)->id(), key.instrument)));
    auto trades = join_stream(StreamKey::trades(key.instrument), passive);
    if (!trades) return trades;
    feeder = std::move(*trades);
  } else if (key.kind == StreamKind::bars) {
    // The print subscription is an extra for bars: when the connection replays saved data, does
    // not tell the aggressor side or refuses the trades, the bars start without it.
    if (auto connection = router_->provider_for(key.instrument); connection && !(*connection)->replays_saved_data()) {
      auto caps = (*connection)->capabilities();
      if (caps.trades && caps.aggressor_source) {
        if (auto trades = subscribe_with_wait(StreamKey::trades(key.instrument), passive)) feeder = std::move(*trades);
      }
    }
  }
  {
    std::lock_guard lock(streams_->mutex);
    if (stopped_) return std::unexpected(MarketError::unavailable(std::string(kHubStoppedText)));
    auto it = streams_->entries.find(key);
    if (it != streams_->entries.end()) {
      // The upstream feed ended while subscribers still held the entry. The task is started anew
      // in place and the count carries on: two old holders and this one make 3. If the start
      // fails, entry and count stay as they were.
      if (!it->second.task.valid() || it->second.task.is_finished()) {
        auto task = start_stream(key, feeder, passive);
        if (!task) return std::unexpected(std::move(task.error()));
        it->second.task = std::move(*task);
      }
      ++it->second.subscribers;
    } else {
      auto task = start_stream(key, feeder, passive);
      if (!task) return std::unexpected(std::move(task.error()));
      streams_->entries.emplace(key, StreamRegistry::Entry{1, std::move(*task)});
    }
  }
  // A feeder the start did not take (the key was running) is released here, after the lock.
  return HubStreamGuard(key, streams_);
}

// Runs with the streams lock held, so no guard may be dropped in here. A kind that needs the
// feeder moves it into its task and leaves monostate behind; on an error before that it stays with
// join_stream, which drops it after unlocking.
MarketResult<async::TaskHandle<void>> MarketHub::start_stream(const StreamKey& key, Feeder& feeder, bool passive) {
  HubStreams streams{router_, bus_, clock_, feed_watch_, nullptr, nullptr, stream_helpers_, weak_from_this()};
  const FollowContext follow{router_, clock_, stream_helpers_};
  switch (key.kind) {
    case StreamKind::quotes: {
      auto feed = follow_quotes(follow, key.instrument);
      if (!feed) return std::unexpected(std::move(feed.error()));
      // A quote goes from the connection's reader to the bus on the thread that read it:
      // the stream task and its feed's reader continue that thread's steps.
      return async::spawn(async::continuing(executor_), quote_stream_task(streams, key.instrument, std::move(*feed)),
                          "quotes");
    }
    case StreamKind::trades: {
      auto connection = router_->provider_for(key.instrument);
      if (!connection) return std::unexpected(std::move(connection.error()));
      std::string source((*connection)->id());
      auto feed = follow_trades(follow, key.instrument);
      if (!feed) return std::unexpected(std::move(feed.error()));
      auto live = ensure_live_state(key.instrument, passive);
      // A connection that replays saved data records nothing and saves nothing.
      if (!(*connection)->replays_saved_data()) {
        live->start_keeping();
        streams.print_store = print_store();
      }
      // Begun before the task is spawned, so that whoever joins next, such as a footprint, already
      // reads this recording's epoch.
      const auto epoch = live->begin_recording(source, (*feed)->starts_at());
      // The task starts the backfill of the session before the recording; it counts as
      // running from here on, so that a prints read before the task runs does not take
      // the session for unread and start a read of older prints beside the backfill.
      {
        std::lock_guard past(live->recorded_mutex);
        if (live->recorded.recording) live->recorded.backfill_mark = epoch;
      }
      return async::spawn(executor_,
                          trade_stream_task(streams, key.instrument, std::move(source), std::move(*feed), live, epoch),
                          "trades");
    }
    case StreamKind::bars: {
      auto connection = router_->provider_for(key.instrument);
      if (!connection) return std::unexpected(std::move(connection.error()));
      auto feed = follow_bars(follow, key.instrument, key.tf);
      if (!feed) return std::unexpected(std::move(feed.error()));
      std::optional<HubSubscription> trades;
      if (auto* sub = std::get_if<HubSubscription>(&feeder)) trades = std::move(*sub);
      // The variant would otherwise still hold the moved-from subscription.
      feeder = std::monostate{};
      return async::spawn(executor_,
                          bar_stream_task(streams, key.instrument, key.tf, std::string((*connection)->id()),
                                          std::move(*feed), std::move(trades)),
                          "bars");
    }
    case StreamKind::book: {
      auto connection = router_->provider_for(key.instrument);
      if (!connection) return std::unexpected(std::move(connection.error()));
      auto feed = follow_depth(follow, key.instrument);
      if (!feed) return std::unexpected(std::move(feed.error()));
      auto live = ensure_live_state(key.instrument, passive);
      streams.depth_archive = depth_archive();
      return async::spawn(executor_,
                          book_stream_task(streams, key.instrument, std::string((*connection)->id()),
                                           std::move(*feed), live),
                          "book");
    }
    case StreamKind::depth: {
      auto* book_guard = std::get_if<HubStreamGuard>(&feeder);
      if (!book_guard)
        return std::unexpected(MarketError::unavailable(fmt::format("no book feed for {}", key.instrument)));
      auto live = ensure_live_state(key.instrument, passive);
      // Subscribed here and not in the task, so that a book change between now and the task's
      // first step is not missed.
      auto rx = live->book.subscribe();
      HubStreamGuard guard = std::move(*book_guard);
      feeder = std::monostate{};
      {
        std::lock_guard lock(snapshots_->mutex);
        // The snapshot of an earlier run of this key goes, so that current_depth answers none
        // until the new run has stored its own.
        snapshots_->slots.erase(key);
      }
      return async::spawn(executor_,
                          depth_stream_task(streams, key.instrument, key.levels, std::move(guard), std::move(rx),
                                            snapshots_, ++stream_counter_),
                          "depth");
    }
    case StreamKind::footprint: {
      auto* trades_guard = std::get_if<HubStreamGuard>(&feeder);
      if (!trades_guard)
        return std::unexpected(MarketError::unavailable(fmt::format("no footprint source for {}", key.instrument)));
      auto connection = router_->provider_for(key.instrument);
      if (!connection) return std::unexpected(std::move(connection.error()));
      auto live = ensure_live_state(key.instrument, passive);
      // Both receivers are taken before the epoch is read, so a batch or a change that comes after
      // the read is already waiting for the task.
      auto prints = live->prints.subscribe();
      auto past = live->past_changed.subscribe();
      std::uint64_t epoch = 0;
      {
        std::lock_guard lock(live->tape_mutex);
        epoch = live->tape.recording();
      }
      {
        std::lock_guard lock(snapshots_->mutex);
        snapshots_->slots.erase(key);
      }
      FootprintStart start{streams,
                           weak_from_this(),
                           key,
                           std::string((*connection)->id()),
                           std::move(*trades_guard),
                           snapshots_,
                           ++stream_counter_,
                           std::move(live),
                           std::move(prints),
                           std::move(past),
                           epoch};
      feeder = std::monostate{};
      return async::spawn(executor_, footprint_stream_task(std::move(start)), "footprint");
    }
  }
  return std::unexpected(MarketError::unsupported("unknown stream kind"));
}

// Returns the instrument's live state or makes one, first evicting others to stay within the
// limits. Evicted states move to `freed`, which was declared before the lock, so that their memory
// is given back once it is off.
std::shared_ptr<InstrumentLive> MarketHub::ensure_live_state(const std::string& instrument, bool passive) {
  std::vector<std::shared_ptr<InstrumentLive>> freed;  // released after the lock
  std::lock_guard lock(instruments_mutex_);
  const std::uint64_t stamp = ++use_counter_;
  if (auto it = instruments_.find(instrument); it != instruments_.end()) {
    it->second->last_used = stamp;
    if (!passive) it->second->wanted = true;
    return it->second;
  }
  // Clean-up: unheld live states that hold nothing go first.
  for (auto it = instruments_.begin(); it != instruments_.end();) {
    // A use count of 1 means the map is the only owner: no stream or reader is working with the
    // state.
    if (it->second.use_count() == 1 && it->second->estimated_bytes() == 0) {
      freed.push_back(std::move(it->second));
      it = instruments_.erase(it);
    } else {
      ++it;
    }
  }
  auto total_bytes = [&] {
    std::uint64_t sum = 0;
    for (auto& [_, live] : instruments_) sum += live->estimated_bytes();
    return sum;
  };
  // The count is tested with >= because one state is about to be added; the bytes with > because
  // the new state starts empty.
  while (!instruments_.empty() && (instruments_.size() >= kMaxLiveStates || total_bytes() > kMaxLiveBytes)) {
    auto victim = instruments_.end();
    for (auto it = instruments_.begin(); it != instruments_.end(); ++it) {
      if (it->second.use_count() != 1) continue;
      // A passive request may not push out what a real subscriber wanted.
      if (passive && it->second->wanted) continue;
      // false sorts before true, so an unwanted state goes before a wanted one however recently it
      // was used: (false, 90) before (true, 12). Among equals the older stamp goes.
      if (victim == instruments_.end() ||
          std::pair(it->second->wanted, it->second->last_used) < std::pair(victim->second->wanted, victim->second->last_used))
        victim = it;
    }
    // Nothing may be evicted, so the new state is added over the limit instead of being refused.
    if (victim == instruments_.end()) break;
    freed.push_back(std::move(victim->second));
    instruments_.erase(victim);
  }
  auto live = std::make_shared<InstrumentLive>(instrument);
  live->last_used = stamp;
  live->wanted = !passive;
  instruments_.emplace(instrument, live);
  return live;
}

std::size_t MarketHub::live_state_count() {
  std::lock_guard lock(instruments_mutex_);
  return instruments_.size();
}

// Looking a state up counts as use and moves it back in the eviction order. While the caller holds
// the pointer the state cannot be evicted.
std::shared_ptr<InstrumentLive> MarketHub::instrument_state(const std::string& instrument) {
  std::lock_guard lock(instruments_mutex_);
  auto it = instruments_.find(instrument);
  if (it == instruments_.end()) return nullptr;
  it->second->last_used = ++use_counter_;
  return it->second;
}

namespace {
std::shared_ptr<InstrumentLive> find_live(std::mutex& mutex,
                                          std::unordered_map<std::string, std::shared_ptr<InstrumentLive>>& states,
                                          const std::string& instrument) {
  // Unlike instrument_state this leaves the use stamp alone, so asking for status does not keep a
  // state from being evicted.
  std::lock_guard lock(mutex);
  auto it = states.find(instrument);
  return it == states.end() ? nullptr : it->second;
}
}  // namespace

// The slot is copied under the lock and the text built after it, so that depth streams storing new
// snapshots do not wait for the formatting. None until a stream of exactly this instrument and
// level count has stored a snapshot.
std::optional<std::string> MarketHub::current_depth(const std::string& instrument, std::uint32_t levels) {
  std::optional<SnapshotSlot> slot;
  {
    std::lock_guard lock(snapshots_->mutex);
    if (auto it = snapshots_->slots.find(StreamKey::depth(instrument, levels)); it != snapshots_->slots.end())
      slot = it->second;
  }
  if (!slot) return std::nullopt;
  auto source = source_for(instrument);
  if (!source) return std::nullopt;
  return depth_update_text(instrument, slot->ts, slot->seq, DepthUpdateKind::snapshot, levels, slot->bids, slot->asks,
                           *source);
}

std::optional<std::string> depth_resync_snapshot(const std::weak_ptr<MarketHub>& hub, const std::string& instrument,
                                                 std::uint32_t levels) {
  auto h = hub.lock();
  if (!h) return std::nullopt;
  // An exception while the text is built is logged and answered with none, so it does not reach
  // the caller.
  try {
    return h->current_depth(instrument, levels);
  } catch (const std::exception& e) {
    spdlog::error("corvane_host::topic: resync serialization failed error={}", e.what());
    return std::nullopt;
  }
}

std::optional<std::string> MarketHub::current_footprint(const StreamKey& key) {
  std::shared_ptr<FootprintSeries> series;
  {
    std::lock_guard lock(snapshots_->mutex);
    // Only the pointer is copied under the lock; a slot without a footprint gives none, like a
    // missing slot.
    if (auto it = snapshots_->slots.find(key); it != snapshots_->slots.end()) series = it->second.footprint;
  }
  if (!series) return std::nullopt;
  return forming_footprint_json(*series);
}

// True while older prints are still owed, through gaps left or a read that waits its turn. A read
// that is running counts for is_backfilling instead.
bool MarketHub::is_filling(const std::string& instrument) {
  auto live = find_live(instruments_mutex_, instruments_, instrument);
  if (!live) return false;
  std::lock_guard lock(live->older_mutex);
  return live->older.gaps_left || std::holds_alternative<OlderReadWaiting>(live->older.status);
}

// True while a read is at work: a background read, a read of older prints or the recording's own
// backfill. The older lock is released before recording_coverage takes the tape lock, so the two
// are not nested.
bool MarketHub::is_backfilling(const std::string& instrument) {
  auto live = find_live(instruments_mutex_, instruments_, instrument);
  if (!live) return false;
  if (live->background_reads.load() != 0) return true;
  {
    std::lock_guard lock(live->older_mutex);
    if (std::holds_alternative<OlderReadRunning>(live->older.status)) return true;
  }
  auto coverage = live->recording_coverage();
  return coverage && coverage->backfilling;
}

MarketResult<std::string> MarketHub::source_for(std::string_view instrument) const {
  auto connection = router_->provider_for(instrument);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return std::string((*connection)->id());
}

boost::asio::awaitable<std::shared_ptr<const BookSnapshot>> MarketHub::wait_for_book(
    async::WatchReceiver<LiveBook>& book) {
  // Changes to a state other than an open book are passed over and the wait goes on; null once the
  // watch reports no further change.
  for (;;) {
    if (!co_await book.changed()) co_return nullptr;
    auto value = book.get_and_update();
    if (auto* open = std::get_if<OpenBook>(&value)) co_return open->book;
  }
}

void MarketHub::FeedWatch::touch(const std::string& instrument, core::SessionCalendar calendar, async::MonoTime now) {
  std::lock_guard lock(mutex);
  last_data[instrument] = {now, calendar};
}

// Lowers a connection's own "ok" to degraded when an instrument it serves has gone quiet during
// trading hours, or else while a gap is being filled. Any other status is passed on unchanged.
core::ProviderHealth MarketHub::provider_health(const MarketDataProvider& connection) {
  auto health = connection.health();
  if (health.status != core::HealthStatus::ok) return health;
  std::optional<std::chrono::nanoseconds> longest;
  {
    std::lock_guard lock(feed_watch_->mutex);
    const auto now = clock_->now();
    for (const auto& [instrument, last] : feed_watch_->last_data) {
      // A touch stamped after `now` was read counts as no idle time instead of a negative one.
      const auto idle = now > last.first ? now - last.first : std::chrono::nanoseconds(0);
      const auto open = core::time_into_segment(last.second, health.checked_at);
      if (!open) continue;
      // Silence counts from the start of the open segment at the earliest. Last data 17 hours ago
      // with the market open for 10 s gives 10 s, which is under the 30 s limit; once it has been
      // open for 45 s, it gives 45 s and counts.
      const auto silence = std::min<std::chrono::nanoseconds>(idle, *open);
      if (silence < std::chrono::seconds(30)) continue;
      // Another connection's quiet instruments do not count against this one.
      auto serving = router_->provider_for(instrument);
      if (!serving || (*serving)->id() != health.provider_id) continue;
      if (!longest || silence > *longest) longest = silence;
    }
    // The gap message is given only without a long silence; with both, the silence is what gets
    // reported.
    if (!longest) {
      if (auto it = feed_watch_->filling.find(health.provider_id); it != feed_watch_->filling.end() && it->second) {
        health.status = core::HealthStatus::degraded;
        health.message = "Reconnected. Filling the gap.";
      }
      return health;
    }
  }
  health.status = core::HealthStatus::degraded;
  // The cast cuts to whole seconds: 42.9 s reads as 42.
  health.message = fmt::format("No data for {} seconds. Reconnecting.",
                               std::chrono::duration_cast<std::chrono::seconds>(*longest).count());
  return health;
}

}  // namespace corvane::market
