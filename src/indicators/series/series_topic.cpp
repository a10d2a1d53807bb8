/*
 * Turns a subscriber's parameters into one opening event plus the objects that keep its series
 * alive. A start resolves the instrument and the study, takes the shared frame entry and its
 * follow, makes the frame reach far enough back, registers the series want, loads order flow and
 * openings, then runs a frame job whose message becomes the reply. The constructor builds the
 * registry that spawns live tasks, with closures that reach the service through a weak pointer. A
 * start touches the frame under the entry's lock, in two short scopes that end before the long
 * loads.
 */
#include "indicators/series/series_topic.hpp"

#include <limits>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "indicators/cache/frame_entry.hpp"
#include "indicators/frame/openings.hpp"
#include "indicators/series/live_series.hpp"
#include "indicators/series/refresh.hpp"
#include "indicators/series/series_messages.hpp"
#include "indicators/series/series_publisher.hpp"
#include "market/module/instrument_lookup.hpp"

namespace corvane::indicators {

namespace {

constexpr int kUnavailableCode = -32015;
constexpr int kInternalCode = -32603;
// Used twice when no `from` is given: as the number of bars the frame is asked to hold, and as the
// distance from the newest bar at which order flow starts.
constexpr std::uint64_t kSnapshotBars = 1'500;

// Absent inputs and an empty map both give an empty object, so the two requests hash to the same
// series key.
core::json::Value inputs_object(const std::optional<InputValues>& inputs) {
  core::json::Object o;
  if (inputs)
    for (const auto& [k, v] : *inputs) o.insert_or_assign(k, v);
  return core::json::Value(std::move(o));
}

}  // namespace

bool frame_covers(const BarFrame& f, const BackWant& want) {
  const auto rows = f.rows.rows();
  // Tested before the want itself: a frame at the cap passes even when its first bar is later than
  // the wanted time.
  if (rows.size() >= SeriesCache::kMaxFrameBars) return true;
  const bool complete = f.history_start.kind == HistoryStart::Kind::complete;
  // With 800 rows and 1,500 wanted the count fails, and the answer rests on whether the history is
  // complete.
  if (want.kind == BackWant::Kind::bars) return rows.size() >= want.bars || complete;
  if (!rows.empty() && rows.front().time <= want.since) return true;
  // Covers a wanted time that falls in a gap: with history from 100, a first bar at 130 and a want
  // of 120, the row test fails but 100 <= 120 holds.
  if (f.history_start.kind == HistoryStart::Kind::from) return f.history_start.time <= want.since;
  return complete;
}

namespace {

// Keeps the message as it is, but folds each code other than `unavailable` into the internal one.
host::SnapshotError failure(const host::ToolErrorInfo& e) {
  return {e.code == host::ToolErrorCode::unavailable ? kUnavailableCode : kInternalCode, e.message};
}

// The io_context behind the subscriber's executor (a plain or stranded io_context
// executor), so that a dropped want is released on a task there; none otherwise.
boost::asio::io_context* io_of(const boost::asio::any_io_executor& ex) {
  using Io = boost::asio::io_context::executor_type;
  // `target` matches the exact stored type and gives null otherwise, so each form of wrapping
  // needs its own test.
  if (const auto* e = ex.target<Io>()) return &e->context();
  if (const auto* s = ex.target<boost::asio::strand<Io>>()) return &s->get_inner_executor().context();
  if (const auto* s = ex.target<boost::asio::strand<boost::asio::any_io_executor>>()) {
    const auto& inner = s->get_inner_executor();
    // A strand over a type-erased executor hides the context one level deeper, hence the second
    // unwrapping.
    if (const auto* e = inner.target<Io>()) return &e->context();
  }
  return nullptr;
}

}  // namespace

// `from` is not hashed, so subscribers that differ just in their first bar share a key.
std::string series_key(const SeriesParams& p, const std::string& instrument) {
  core::json::Object o;
  o.insert_or_assign("s", core::json::Value(instrument));
  if (p.print_bars)
    o.insert_or_assign("tf", core::json::to_value(*p.print_bars));
  else
    o.insert_or_assign("tf", core::json::Value(p.tf.to_string()));
  // Print bars ignore the session, as they do in `snapshot`; the two tests must agree, or one key
  // could name series over different frames.
  const bool rth = !p.print_bars && p.session == market::SessionFilter::rth;
  o.insert_or_assign("h", core::json::Value(std::string(rth ? "rth" : "all")));
  o.insert_or_assign("i", core::json::Value(p.indicator));
  // This is the version asked for, not the one resolved: a pinned version and "latest" get
  // different keys even when they lead to the same code.
  o.insert_or_assign("v", p.version ? core::json::Value(static_cast<std::uint64_t>(*p.version)) : core::json::Value());
  o.insert_or_assign("in", inputs_object(p.inputs));
  return "series:" + core::json::canonical_json_sha256(core::json::Value(std::move(o)));
}

SeriesTopic::SeriesTopic(std::shared_ptr<IndicatorService> service, boost::asio::any_io_executor executor,
                         std::shared_ptr<async::Clock> clock)
    : service_(std::move(service)) {
  // The tasks hold the service weakly through these closures' captures only as long as
  // they run; the registry is the topic's.
  LiveSources sources;
  sources.cache = service_->series();
  sources.bus = service_->bus();
  if (service_->hub()) sources.market = std::make_shared<HubLiveMarket>(service_->hub());
  sources.clock = clock ? std::move(clock) : async::system_clock();
  // The closures below lock this on each call and give nothing once the service is gone.
  std::weak_ptr<IndicatorService> weak = service_;
  sources.market_changes = [weak]() -> std::optional<async::WatchReceiver<std::uint64_t>> {
    auto s = weak.lock();
    if (!s || !s->router()) return std::nullopt;
    return s->router()->routing_generation();
  };
  sources.indicator_changes = [weak]() -> std::optional<async::Receiver<std::string>> {
    auto s = weak.lock();
    if (!s) return std::nullopt;
    return s->custom_changes();
  };
  // The locked pointer lives in the coroutine, so the service outlasts the refresh that borrows it
  // by reference.
  sources.refresh = [weak](EntryPtr entry, std::string reference) -> boost::asio::awaitable<void> {
    auto s = weak.lock();
    if (!s) co_return;
    co_await refresh_series_studies(*s, std::move(entry), std::move(reference));
  };
  registry_ = SeriesTasks::create([sources = std::move(sources), executor](const FrameKey&, EntryPtr entry) {
    return spawn_live_series(executor, sources, std::move(entry));
  });
}

// Errors before the follow is acquired are returned directly; later ones go through `fail`, which
// also releases the entry.
boost::asio::awaitable<host::SnapshotResult> SeriesTopic::snapshot(core::json::Value raw) {
  auto params = host::read_snapshot_params<SeriesParams>(raw);
  if (!params) co_return std::unexpected(std::move(params.error()));
  const SeriesParams& p = *params;

  auto resolved = co_await market::resolve_snapshot_instrument(*service_->router(), p.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  // The resolved id replaces the subscriber's text from here on, so an id and a symbol of one
  // instrument lead to the same frame and key.
  const std::string instrument = resolved->instrument.id.str();

  const bool rth = !p.print_bars && p.session == market::SessionFilter::rth;
  std::variant<core::Timeframe, core::PrintBars> bars = p.tf;
  if (p.print_bars) bars = *p.print_bars;
  // The frame key leaves the study out: different indicators over the same bars share one entry.
  const FrameKey key{instrument, bars, static_cast<std::uint8_t>(rth ? 1 : 0)};
  const BarSpec spec = co_await service_->frame_settings(instrument, bars, rth);

  auto study = co_await service_->study_for(p.indicator, p.version, inputs_object(p.inputs));
  if (!study) co_return std::unexpected(host::SnapshotError{host::kInvalidParamsCode, study.error().message});
  const StudyKey key_of_study = study_key(*study);
  const std::string name = series_key(p, instrument);

  const std::shared_ptr<SeriesCache>& cache = service_->series();
  EntryPtr entry = cache->frame_entry(key, spec);
  // Read before `acquire`, so that it describes the entry as it was before this start's own
  // follow.
  const bool first = entry->live_tasks.load() == 0;
  std::shared_ptr<LiveFollow> follow = registry_->acquire(key, entry);

  // From here on a failure gives the follow (and the want, once taken) back.
  auto fail = [&](host::SnapshotError e) -> host::SnapshotResult {
    // Moves the entry away, so a caller must return at once and not use it again.
    cache->release_frame(std::move(entry));
    return std::unexpected(std::move(e));
  };

  const BackWant want = p.from ? BackWant::Since(p.from->ns) : BackWant::Bars(kSnapshotBars);
  // A series whose values restart each period and that starts inside one is computed from
  // that period's open, so its first values are those of the whole period.
  std::optional<std::int64_t> opened;
  // With a period that opens at 09:30 and a `from` of 11:00, `opened` is 09:30; a `from` exactly
  // on the open leaves it empty.
  if (p.from && !p.print_bars)
    if (const auto period = study->study->period())
      if (const auto o = period_open(spec, p.from->ns, *period); o && *o < p.from->ns) opened = *o;
  bool covered = false;
  {
    auto guard = co_await entry->lock.lock();
    const BarFrame& f = entry->frame;
    // Print bars count as covered once there is a source and one row; clock bars must also reach
    // the want and, when set, the period's open.
    covered = f.source && f.rows.size() > 0 &&
              (p.print_bars || (frame_covers(f, want) && (!opened || frame_covers(f, BackWant::Since(*opened)))));
  }
  if (covered) {
    // Nothing was following this frame, so its newest bars may be behind; the flag records that
    // instead of awaiting a fill here.
    if (first) entry->catch_up_pending.store(true);
  } else {
    auto filled = co_await cache->fill_frame(entry, first);
    if (!filled) co_return fail(failure(filled.error()));
    auto extended = co_await cache->extend_back(entry, want);
    if (!extended) co_return fail(failure(extended.error()));
    if (opened) {
      // Goes further back than the extension above, since `opened` is set just when it lies before
      // `from`.
      auto warmed = co_await cache->extend_back(entry, BackWant::Since(*opened));
      if (!warmed) co_return fail(failure(warmed.error()));
    }
  }

  std::optional<std::int64_t> flow_start;
  {
    auto guard = co_await entry->lock.lock();
    BarFrame& f = entry->frame;
    // Must come before the hold and the job, which both refer to the series by this name.
    f.want_series(name, p, key_of_study, study->study);
    const auto rows = f.rows.rows();
    // Without a `from`, 2,000 rows give `rows[500]` and 900 rows give `rows[0]`; no rows leave
    // `flow_start` empty and order flow is not loaded.
    if (p.from)
      flow_start = p.from->ns;
    else if (!rows.empty())
      flow_start = rows[rows.size() > kSnapshotBars ? rows.size() - kSnapshotBars : 0].time;
  }
  auto ex = co_await boost::asio::this_coro::executor;
  // From here the hold owns the release of the want, so a failure below gives it back when the
  // hold is dropped.
  auto hold = std::make_shared<SeriesHold>(name, entry, io_of(ex));

  const PrintNeed need = study->study->print_need();
  // When both starts are set `opened` is the earlier, so the flow covers the whole period the
  // study computes over.
  if (need.kind != PrintNeed::Kind::none && (opened || flow_start))
    co_await cache->load_order_flow(entry, need, opened ? *opened : *flow_start);
  if (auto rule = study->study->opening_rule()) co_await cache->load_openings(entry, rule);

  SnapshotSeries job{name, p.from ? std::optional<std::int64_t>(p.from->ns) : std::nullopt};
  auto snap = co_await cache->run_frame_job(entry, std::move(job));
  if (!snap.second) co_return fail(host::SnapshotError{kInternalCode, series_messages::kDidNotStart});

  entry->changed.notify_one();
  host::SnapshotReply reply;
  reply.filter = host::EventFilter::Id{name};
  reply.events.push_back(series_message_text(instrument, snap.first, *snap.second));
  reply.attachments.push_back(std::move(hold));
  reply.attachments.push_back(std::move(follow));
  // Ends the start's own claim; the hold has kept its own pointer to the entry.
  cache->release_frame(std::move(entry));
  co_return reply;
}

}  // namespace corvane::indicators
