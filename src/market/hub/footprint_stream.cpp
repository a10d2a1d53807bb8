/*
 * Keeps a FootprintSeries current from prints and publishes its bars on the bus.
 * footprint_stream_task takes the guards, waits for the contract and runs a FootprintTask, whose
 * loop serves three sources: trade batches, changes of the past and the forming bar's turn. load()
 * folds recorded prints into a fresh builder and on_batch() pushes live ones on top; taken_, the
 * last print number the builder accounts for, keeps a batch from being folded again after a load.
 */
#include "market/hub/footprint_stream.hpp"

#include <algorithm>
#include <limits>
#include <random>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "core/bar_buckets.hpp"
#include "core/json/json.hpp"
#include "market/hub/hub_guards.hpp"
#include "market/hub/market_retry.hpp"

namespace corvane::market {

namespace json = core::json;

std::string footprint_scope(const StreamKey& key) {
  return fmt::format("{} {} {}", key.instrument, key.tf.to_string(), key.row_ticks);
}

std::string footprint_update_text(const FootprintUpdate& update) {
  std::string out;
  // The reserve is an estimate that spares regrowth: 50 cells reserve 1,760 bytes.
  out.reserve(160 + update.bar.cells.size() * 32);
  json::append_text(update, out);
  return out;
}

// Leaves the bar's changed cells unclaimed, so a new subscriber's read takes nothing from the next
// partial update. The two mutexes are held one after the other, never together, and the text is
// written outside both.
std::optional<std::string> forming_footprint_json(FootprintSeries& series) {
  std::optional<CompactFootprint> bar;
  {
    std::lock_guard lock(series.builder_mutex);
    if (const auto& open = series.builder.open_bar()) bar = open->levels_out();
  }
  if (!bar) return std::nullopt;
  std::string source;
  {
    std::lock_guard lock(series.source_mutex);
    source = series.source;
  }
  return footprint_update_text(
      FootprintUpdate{series.instrument, series.tf, std::move(*bar), false, false, series.last_seq.load(), {source}});
}

// ---------------------------------------------------------------- fold

boost::asio::awaitable<MarketResult<PrintsFold>> fold_prints(MarketHub& hub, std::shared_ptr<InstrumentLive> live,
                                                             std::string instrument, std::int64_t from,
                                                             std::int64_t to, bool open_end, PrintVisitor step) {
  // An open-ended walk from the newest instant still reads what came after it.
  if (open_end && to <= from) to = from + 1;
  // The captured references point at this coroutine's parameters, which its frame keeps across the
  // wait; `hub` itself must be kept alive by the caller.
  WindowRead read = [&hub, &instrument, &live](std::int64_t a, std::optional<std::int64_t> b, std::uint64_t limit) {
    return hub.read_prints(std::numeric_limits<std::int64_t>::min(), instrument, a, b, limit, live);
  };
  auto scan = co_await scan_windows(read, instrument, from, to, open_end, step);
  if (!scan) co_return std::unexpected(std::move(scan.error()));
  co_return PrintsFold{scan->seq, !scan->gaps.empty(), scan->filling};
}

// ---------------------------------------------------------------- task

namespace {

constexpr std::chrono::milliseconds kFormingBarEvery{25};

// Counts the task among the instrument's Footprint streams while it lives.
struct FootprintCount {
  std::shared_ptr<InstrumentLive> live;
  explicit FootprintCount(std::shared_ptr<InstrumentLive> l) : live(std::move(l)) { ++live->footprint_streams; }
  ~FootprintCount() { --live->footprint_streams; }
  // A copy would count down at its end without ever having counted up.
  FootprintCount(const FootprintCount&) = delete;
  FootprintCount& operator=(const FootprintCount&) = delete;
};

// What load() returns: the builder with the bar still open, the bars that closed during the fold,
// and the print number reached. `seq` stays 0 when the hub is gone or the fold failed, so no later
// batch is taken for one already folded.
struct Load {
  FootprintBuilder builder;
  std::vector<CompactFootprint> closed;
  std::uint64_t seq = 0;
  bool incomplete = false;
};

class FootprintTask {
 public:
  // The row height is row_ticks times the tick size: 4 ticks of 0.25 make rows of 1.00. A
  // row_ticks of 0 counts as 1, and a product that cannot be formed falls back to one tick.
  FootprintTask(FootprintStart& start, core::ContractSpec contract)
      : s_(start),
        calendar_(contract.sessions),
        row_(core::ExactDecimal(std::max<std::uint32_t>(start.key.row_ticks, 1))
                 .checked_mul(contract.tick_size)
                 .value_or(contract.tick_size)),
        scope_(host::EventKey::Id{footprint_scope(start.key)}) {}

  boost::asio::awaitable<void> run() {
    auto first = co_await load(std::nullopt);
    series_ = std::make_shared<FootprintSeries>(s_.key.instrument, s_.key.tf, s_.source, std::move(first.builder));
    taken_ = first.seq;
    series_->last_seq = first.seq;
    incomplete_ = first.incomplete;
    {
      // Replaces the whole slot, whatever an older task of the key left there. The number is what
      // StreamRegistration compares when it decides whether the slot is still this task's to
      // remove.
      std::lock_guard lock(s_.snapshots->mutex);
      auto& slot = s_.snapshots->slots[s_.key];
      slot = SnapshotSlot{};
      slot.number = s_.number;
      slot.footprint = series_;
    }
    // Dirty with a deadline of now, so the loaded bar is due on the first pass.
    dirty_ = true;
    deadline_ = clock().now();
    std::minstd_rand pick(static_cast<std::uint_fast32_t>(s_.number));
    for (;;) {
      bool ready[3] = {s_.prints.is_ready(), s_.past.has_changed(), dirty_ && clock().now() >= deadline_};
      if (!ready[0] && !ready[1] && !ready[2]) {
        co_await wait_any();
        continue;
      }
      // The branch looked at first changes at random, so no source starves the others.
      const auto offset = static_cast<int>(pick() % 3);
      // One branch runs per pass and the flags are then read afresh. With offset 2 the order tried
      // is 2, 0, 1.
      bool reload = false;
      for (int i = 0; i < 3; ++i) {
        const int branch = (offset + i) % 3;
        if (!ready[branch]) continue;
        if (branch == 0) {
          if (!on_batch(reload)) co_return;
        } else if (branch == 1) {
          (void)s_.past.get_and_update();
          // Only a load that left gaps can gain from a change of the past; after a complete one
          // the change is just marked as seen.
          reload = incomplete_;
        } else {
          publish_forming();
        }
        break;
      }
      if (reload) co_await rebuild();
    }
  }

 private:
  async::Clock& clock() { return *s_.streams.clock; }

  // Waits until a batch, a change of the past or (while the forming bar changed) its
  // turn is due.
  boost::asio::awaitable<void> wait_any() {
    namespace asio = boost::asio;
    auto ex = co_await asio::this_coro::executor;
    auto batch = asio::bind_executor(ex, s_.prints.async_ready(asio::deferred));
    auto past = asio::bind_executor(ex, s_.past.async_wait_changed(asio::deferred));
    // The timer is armed only while the forming bar has something to send, so an idle stream
    // sleeps until a batch or a change of the past.
    if (dirty_) {
      auto turn = asio::bind_executor(ex, clock().async_sleep_until(deadline_, asio::deferred));
      auto [order, a, b, c] = co_await asio::experimental::make_parallel_group(std::move(batch), std::move(past),
                                                                               std::move(turn))
                                  .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      // The first operation to finish cancels the others, so a single aborted result is normal.
      // When all were aborted the wait itself was cancelled, and the exception ends the task.
      if (a == asio::error::operation_aborted && b == asio::error::operation_aborted &&
          c == asio::error::operation_aborted)
        throw boost::system::system_error(asio::error::operation_aborted);
    } else {
      auto [order, a, b] = co_await asio::experimental::make_parallel_group(std::move(batch), std::move(past))
                               .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
      if (a == asio::error::operation_aborted && b == asio::error::operation_aborted)
        throw boost::system::system_error(asio::error::operation_aborted);
    }
  }

  // A batch of the trade stream; false when the channel closed.
  bool on_batch(bool& reload) {
    auto got = s_.prints.try_recv();
    if (!got) return true;
    if (std::holds_alternative<async::Closed>(*got)) return false;
    // The receiver lost batches, so the builder has a hole that only a reload can fill.
    if (std::holds_alternative<async::Lagged>(*got)) {
      reload = true;
      return true;
    }
    const auto& batch = std::get<0>(*got);
    if (batch->epoch != s_.epoch) {
      // A new recording: its prints are in the recording, which the reload reads.
      s_.epoch = batch->epoch;
      std::lock_guard lock(series_->source_mutex);
      series_->source = batch->source;
      reload = true;
      return true;
    }
    if (batch->last_seq <= taken_) return true;  // a load already held these prints
    std::vector<CompactFootprint> closed;
    {
      std::lock_guard lock(series_->builder_mutex);
      for (const auto& p : batch->prints)
        if (auto bar = series_->builder.push(p)) closed.push_back(std::move(*bar));
      taken_ = batch->last_seq;
      series_->last_seq = taken_;
    }
    // Closed bars go out ahead of the bar that follows them, which waits for its turn.
    for (auto& bar : closed) publish(std::move(bar), true, false);
    dirty_ = true;
    return true;
  }

  // The forming bar's turn: in full when it is new, else its changed cells.
  void publish_forming() {
    std::optional<CompactFootprint> bar;
    bool partial = false;
    {
      std::lock_guard lock(series_->builder_mutex);
      if (auto& open = series_->builder.open_bar()) {
        // shown_ names the bar subscribers already hold in full, so its changed cells are enough;
        // with no changed cells nothing is sent.
        if (shown_ == open->open_time) {
          if (!open->changed.empty()) {
            const auto changed = open->take_changed();
            bar = open->levels_out(&changed);
            partial = true;
          }
        } else {
          (void)open->take_changed();
          // The full bar holds every cell, so the changes collected so far were dropped above;
          // kept, they would be sent again in the first partial.
          bar = open->levels_out();
          shown_ = open->open_time;
        }
      }
    }
    if (bar) publish(std::move(*bar), false, partial);
    dirty_ = false;
    // Counted from now and not from the old deadline, so a late turn is not followed by a burst.
    deadline_ = clock().now() + kFormingBarEvery;
  }

  // Rebuilds the forming bar from the recording; bars that closed meanwhile go out.
  boost::asio::awaitable<void> rebuild() {
    // Starting at the old open bar, not the newest one, completes bars that ended during the gap.
    // With a 5-minute bar open from 10:00 and a reload at 10:07, the 10:00 bar is finished and
    // published and the 10:05 bar stays forming.
    std::optional<std::int64_t> start;
    {
      std::lock_guard lock(series_->builder_mutex);
      if (const auto& open = series_->builder.open_bar()) start = open->open_time;
    }
    auto loaded = co_await load(start);
    {
      std::lock_guard lock(series_->builder_mutex);
      series_->builder = std::move(loaded.builder);
      taken_ = loaded.seq;
      series_->last_seq = loaded.seq;
    }
    incomplete_ = loaded.incomplete;
    for (auto& bar : loaded.closed) publish(std::move(bar), true, false);
    // The cells subscribers hold may no longer match the rebuilt bar, so it goes out in full next.
    // deadline_ is left as it was, which keeps the spacing.
    shown_.reset();
    dirty_ = true;
  }

  // The prints from the start of the forming bar (or the given start) up to the newest.
  boost::asio::awaitable<Load> load(std::optional<std::int64_t> start) {
    const auto& instrument = s_.key.instrument;
    std::optional<std::int64_t> quoted;
    if (auto quote = co_await s_.streams.router->quote(instrument); quote && quote->ts.ns != 0) quoted = quote->ts.ns;
    std::optional<std::int64_t> newest;
    {
      std::lock_guard lock(s_.live->tape_mutex);
      if (!s_.live->tape.empty()) newest = s_.live->tape.back().time;
    }
    // The clock counts only when there is neither a quote nor a print. In a closed market the bar
    // is therefore that of the last quote or trade, not an empty one at the present time.
    std::int64_t end = s_.streams.clock->utc_now().ns;
    if (quoted && newest) end = std::max(*quoted, *newest);
    else if (quoted) end = *quoted;
    else if (newest) end = *newest;
    const auto unit = core::bucket_unit(s_.key.tf.unit);
    const std::int64_t bar_start =
        start ? *start : core::bucket_start(calendar_, core::Timestamp(end), s_.key.tf.count, unit).ns;
    // A bucket whose span begins before `bar_start` is read from the span's start, so its early
    // prints are not missed.
    const std::int64_t from =
        std::min(bar_start, core::bucket_span(calendar_, core::Timestamp(bar_start), s_.key.tf.count, unit).start.ns);
    Load out{FootprintBuilder(s_.key.tf, calendar_, row_), {}, 0, false};
    std::function<void(const core::Print&)> fold_step = [&out](const core::Print& p) {
      if (auto bar = out.builder.push(p)) out.closed.push_back(std::move(*bar));
    };
    // The hub is held for the length of the load, because fold_prints takes it by reference.
    // Without a hub the builder stays empty and the load counts as incomplete.
    auto hub = s_.hub.lock();
    if (!hub) {
      out.incomplete = true;
      co_return out;
    }
    auto folded = co_await fold_prints(*hub, s_.live, instrument, from, end, true, std::move(fold_step));
    if (folded) {
      out.seq = folded->seq;
      out.incomplete = folded->incomplete;
    } else {
      // What was folded stays; every later batch of the epoch is folded on top, and the
      // next change of the past loads again.
      out.incomplete = true;
    }
    co_return out;
  }

  void publish(CompactFootprint bar, bool closed, bool partial) {
    std::string source;
    {
      std::lock_guard lock(series_->source_mutex);
      source = series_->source;
    }
    s_.streams.bus->publish_typed(kFootprintTopic, scope_,
                                  FootprintUpdate{series_->instrument, series_->tf, std::move(bar), closed, partial,
                                                  series_->last_seq.load(), {std::move(source)}},
                                  &footprint_update_text);
  }

  // Refers to the start in footprint_stream_task's frame, which outlives this object.
  FootprintStart& s_;
  core::SessionCalendar calendar_;
  core::Price row_;
  host::EventKey scope_;
  std::shared_ptr<FootprintSeries> series_;
  std::uint64_t taken_ = 0;
  bool incomplete_ = false;
  // Open time of the forming bar last sent in full; empty makes the next one go out in full.
  std::optional<std::int64_t> shown_;
  bool dirty_ = false;
  async::MonoTime deadline_{};
};

}  // namespace

// Both guards are made before the first wait, so an abort during the contract look-up undoes them
// too. The slot guard may precede the slot itself, since it removes only a slot that carries its
// number.
boost::asio::awaitable<void> footprint_stream_task(FootprintStart start) {
  const FootprintCount count(start.live);
  const StreamRegistration slot(start.key, start.snapshots, start.number);
  auto contract = co_await contract_with_retries(*start.streams.router, start.key.instrument, *start.streams.clock);
  if (!contract) co_return;
  FootprintTask task(start, std::move(*contract));
  co_await task.run();
}

}  // namespace corvane::market
