/*
 * Moves recorded prints from memory to the tick store and decides which saved trade dates may be
 * deleted. PrintSaver gathers batches and hands settled spans to write_span, which queues them; a
 * single pool job takes them in order through run and write, and save_print_span cuts each at
 * trade date borders. When a saved piece moves a series to a newer date, the series is pruned,
 * sparing the dates that protected_days collects from the pins and the pull index.
 */
#include "market/hub/print_saver.hpp"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include "core/bar_buckets.hpp"
#include "core/json/json.hpp"

namespace corvane::market {

namespace {
constexpr std::string_view kReplaySource = "replay";
}  // namespace

// The constructor is private, so make_shared cannot be used; the object must be shared because
// write_span and day_state_for take pointers to it from itself.
std::shared_ptr<SavedTrades> SavedTrades::start(std::shared_ptr<const store::TickStore> ticks,
                                                async::BlockingPool& pool) {
  return std::shared_ptr<SavedTrades>(new SavedTrades(std::move(ticks), pool));
}

void SavedTrades::on_committed(std::function<void(const SeriesKey&, std::int64_t)> f) {
  std::lock_guard lock(mutex_);
  committed_ = std::move(f);
}

void SavedTrades::write_span(const SeriesKey& key, core::SessionCalendar calendar, std::vector<StoredPrint> rows,
                             std::int64_t from, std::int64_t to) {
  if (from >= to || key.source == kReplaySource) return;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({key, calendar, std::move(rows), from, to});
    // The flag changes under the same lock as run's empty test, so a span is either seen by the
    // running job or starts a new one. Three quick calls post one job: the first sets writing_,
    // the others find it set.
    if (!writing_) writing_ = start = true;
  }
  if (start) boost::asio::post(pool_->executor(), [self = shared_from_this()] { self->run(); });
}

void SavedTrades::run() {
  for (;;) {
    Span span;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        writing_ = false;
        idle_.notify_all();
        return;
      }
      span = std::move(queue_.front());
      queue_.pop_front();
    }
    write(span);
  }
}

StoredPrint stored_print(const core::Print& p) {
  return {p.time, p.price, p.size, p.aggressor, p.aggressor_source, p.order_key};
}

std::vector<StoredPrint> stored_prints(std::span<const core::Print> prints) {
  std::vector<StoredPrint> rows;
  rows.reserve(prints.size());
  for (const auto& p : prints) rows.push_back(stored_print(p));
  return rows;
}

// A failure returns at once: pieces already written stay saved and after_piece has run for them,
// but their count is not returned.
StoreResult<std::uint64_t> save_print_span(const store::TickStore& ticks, const SeriesKey& key,
                                           core::SessionCalendar calendar, std::vector<StoredPrint> rows,
                                           std::int64_t from, std::int64_t to,
                                           const std::function<void(core::CalendarDate)>& after_piece) {
  if (from >= to || key.source == kReplaySource) return 0;
  // Recorded and fetched rows come in time order already; only others are sorted.
  const auto by_time = [](const StoredPrint& a, const StoredPrint& b) { return a.t < b.t; };
  if (!std::is_sorted(rows.begin(), rows.end(), by_time)) std::stable_sort(rows.begin(), rows.end(), by_time);
  std::uint64_t written = 0;
  auto row = rows.begin();
  for (const auto& piece : core::trade_date_pieces(calendar, core::Timestamp(from), core::Timestamp(to))) {
    // Each search starts where the last piece ended, which needs sorted rows and ascending pieces.
    // With times 5, 8 and 12 and pieces [0, 10) and [10, 20), the first gets 5 and 8, the second
    // 12.
    const auto first = std::partition_point(row, rows.end(), [&](const StoredPrint& p) { return p.t < piece.start.ns; });
    const auto last = std::partition_point(first, rows.end(), [&](const StoredPrint& p) { return p.t < piece.end.ns; });
    row = last;
    // A piece without rows is still passed on, so that its span can be marked covered.
    auto saved = ticks.save_prints(key.tick(), piece.trade_date, std::span<const StoredPrint>(first, last),
                                   piece.start.ns, piece.end.ns);
    if (!saved) return std::unexpected(std::move(saved.error()));
    written += *saved;
    if (after_piece) after_piece(piece.trade_date);
  }
  return written;
}

StoreResult<std::uint64_t> SavedTrades::save_trades_by_day(const SeriesKey& key, core::SessionCalendar calendar,
                                                           std::vector<StoredPrint> rows, std::int64_t from,
                                                           std::int64_t to) {
  // The series is pruned when its newest saved date moves forward during this run;
  // its first piece since start-up only records the date (the start-up prune covers it).
  const auto after_piece = [&](core::CalendarDate date) {
    bool newer = false;
    {
      std::lock_guard lock(newest_mutex_);
      // If day 1 is the first date seen, try_emplace only stores it. A piece of day 2 then
      // replaces it and asks for a prune, while another of day 1 or 2 changes nothing.
      auto [it, fresh] = newest_days_.try_emplace({key.source, key.instrument}, date);
      if (!fresh && it->second < date) {
        it->second = date;
        newer = true;
      }
    }
    if (!newer) return;
    // Runs after newest_mutex_ is released, since pruning takes the pin and index locks and blocks
    // on the store.
    if (auto pruned = prune_saved_trades(key); !pruned)
      spdlog::warn("corvane_market::saved: old saved trades were not pruned; instrument={} error={}", key.instrument,
                   pruned.error().to_string());
  };
  return save_print_span(*ticks_, key, calendar, std::move(rows), from, to, after_piece);
}

std::set<core::CalendarDate> SavedTrades::protected_days(const SeriesKey& key) const {
  std::set<core::CalendarDate> out;
  const Series series{key.source, key.instrument};
  {
    std::lock_guard lock(pins_mutex_);
    if (auto it = pins_.find(series); it != pins_.end())
      for (const auto& [date, uses] : it->second) out.insert(date);
  }
  pull_index_.add_days_of(series, out);
  return out;
}

StoreResult<std::vector<core::CalendarDate>> SavedTrades::prune_saved_trades(const SeriesKey& key) {
  const auto spared = protected_days(key);
  auto deleted = ticks_->prune_days(key.tick(), static_cast<std::size_t>(kept_sessions_.load()), spared);
  if (deleted && !deleted->empty())
    spdlog::info("corvane_market::saved: old saved trades pruned; instrument={} days={}", key.instrument,
                 deleted->size());
  return deleted;
}

StoreResult<std::uint64_t> SavedTrades::prune_all_saved_trades() {
  auto series = ticks_->summary();
  if (!series) return std::unexpected(std::move(series.error()));
  std::uint64_t total = 0;
  for (const auto& s : *series) {
    if (!core::InstrumentId::parse(s.instrument)) continue;
    auto deleted = prune_saved_trades(saved_series_key(s.source, s.instrument));
    if (!deleted) return std::unexpected(std::move(deleted.error()));
    total += deleted->size();
  }
  return total;
}

DayPin SavedTrades::day_state_for(const SeriesKey& key, core::CalendarDate date) {
  {
    std::lock_guard lock(pins_mutex_);
    // A count, so two pins on one day protect it until both are released; the first release lowers
    // it from 2 to 1.
    ++pins_[{key.source, key.instrument}][date];
  }
  DayPin pin;
  pin.key_ = key;
  pin.date_ = date;
  pin.registry_ = weak_from_this();
  return pin;
}

void SavedTrades::unpin(const SeriesKey& key, core::CalendarDate date) {
  std::lock_guard lock(pins_mutex_);
  auto series = pins_.find({key.source, key.instrument});
  if (series == pins_.end()) return;
  auto day = series->second.find(date);
  if (day == series->second.end()) return;
  // protected_days takes a date's presence as protection whatever its count, so an entry that
  // reaches 0 must be erased; an emptied series goes with it.
  if (--day->second == 0) series->second.erase(day);
  if (series->second.empty()) pins_.erase(series);
}

void SavedIndex::put(std::string_view pull_id, SavedDays days) {
  std::lock_guard lock(mutex_);
  pulls_.insert_or_assign(std::string(pull_id), std::move(days));
}

void SavedIndex::remove(std::string_view pull_id) {
  std::lock_guard lock(mutex_);
  if (auto it = pulls_.find(pull_id); it != pulls_.end()) pulls_.erase(it);
}

void SavedIndex::add_days_of(const std::pair<std::string, std::string>& series,
                             std::set<core::CalendarDate>& out) const {
  std::lock_guard lock(mutex_);
  for (const auto& [pull, days] : pulls_)
    if (auto it = days.find(series); it != days.end()) out.insert(it->second.begin(), it->second.end());
}

DayPin& DayPin::operator=(DayPin&& o) noexcept {
  if (this != &o) {
    // The pin held until now is given up first, while key_ and date_ still name it; overwriting
    // them earlier would unpin the wrong day.
    release();
    key_ = std::move(o.key_);
    date_ = o.date_;
    registry_ = std::move(o.registry_);
    o.registry_.reset();
  }
  return *this;
}

void DayPin::release() {
  // Emptying registry_ first makes a second release do nothing, so an explicit call followed by
  // the destructor lowers the count once.
  auto registry = std::exchange(registry_, {}).lock();
  if (registry) registry->unpin(key_, date_);
}

void SavedTrades::write(Span& span) {
  auto saved = save_trades_by_day(span.key, span.calendar, std::move(span.rows), span.from, span.to);
  if (!saved) {
    spdlog::warn("corvane_market::saved: recorded trades were not saved; instrument={} error={}", span.key.instrument,
                 saved.error().to_string());
    return;
  }
  // Copied under the lock but called outside it, so the callback can itself call write_span, which
  // locks mutex_, without deadlock.
  std::function<void(const SeriesKey&, std::int64_t)> committed;
  {
    std::lock_guard lock(mutex_);
    committed = committed_;
  }
  if (committed) committed(span.key, span.to);
}

void SavedTrades::drain() {
  std::unique_lock lock(mutex_);
  // Both tests are needed: while the last span is being saved the queue is already empty, but
  // writing_ is still true.
  idle_.wait(lock, [&] { return !writing_ && queue_.empty(); });
}

void SavedTrades::keep_saved_contract(const SeriesKey& key, const core::ContractSpec& spec) {
  if (key.source == kReplaySource) return;
  core::Instrument instrument;
  instrument.id = spec.instrument;
  instrument.symbol = std::string(spec.instrument.symbol());
  instrument.exchange = std::string(spec.instrument.venue().value_or(""));
  instrument.asset_class = spec.asset_class;
  instrument.root = spec.root;
  instrument.expiry = spec.expiry;
  instrument.tradable = true;
  // The text is built here, on the calling thread; the job owns the store pointer, the key and the
  // text, so it does not need the registry to stay alive.
  boost::asio::post(pool_->executor(), [ticks = ticks_, key, text = core::json::to_text(std::pair{instrument, spec})] {
    if (auto kept = ticks->put_contract(key.tick(), text); !kept)
      spdlog::warn("corvane_market::saved: a saved contract was not kept; instrument={} error={}", key.instrument,
                   kept.error().to_string());
  });
}

// Either integer kind is accepted, but a negative value leaves n empty: -5 gives 60, 0 and 1 give
// 2, and 3 stays 3.
std::uint64_t saved_trade_sessions(const core::json::Value* value) {
  constexpr std::uint64_t kDefault = 60;
  if (value == nullptr) return kDefault;
  std::optional<std::uint64_t> n;
  if (value->kind() == core::json::Kind::unsigned_int) n = value->as_uint();
  if (value->kind() == core::json::Kind::signed_int && value->as_int() >= 0)
    n = static_cast<std::uint64_t>(value->as_int());
  if (!n) return kDefault;
  return *n < 3 ? 2 : *n;
}

void apply_saved_trade_sessions(SavedTrades& registry, const core::json::Value* value) {
  // Set first, because the prune reads the limit from the registry.
  registry.set_kept_sessions(saved_trade_sessions(value));
  if (auto pruned = registry.prune_all_saved_trades(); !pruned)
    spdlog::warn("corvane_market::saved: old saved trades were not pruned; error={}", pruned.error().to_string());
}

// ---------------------------------------------------------------- saver

void PrintSaver::add(std::span<const core::Print> prints) {
  if (prints.empty()) return;
  if (!watermark) {
    // The minimum rather than the first print's time, since a batch is not required to be in time
    // order.
    watermark = std::min_element(prints.begin(), prints.end(), [](const auto& a, const auto& b) {
                  return a.time < b.time;
                })->time;
  }
  pending.reserve(pending.size() + prints.size());
  for (const auto& p : prints) pending.push_back(stored_print(p));
}

// With the watermark at 10 and pending times 10, 12 and 12, the print at 10 goes out as [10, 12),
// both prints at 12 stay, and the watermark becomes 12.
void PrintSaver::flush_settled() {
  if (pending.empty() || !watermark || !store) return;
  const auto newest = std::max_element(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
                        return a.t < b.t;
                      })->t;
  // Happens when all pending prints share the watermark's time; the span would be empty, and
  // write_span drops the rows of an empty span.
  if (*watermark >= newest) return;
  std::vector<StoredPrint> settled;
  std::vector<StoredPrint> rest;
  for (auto& p : pending) (p.t < newest ? settled : rest).push_back(std::move(p));
  pending = std::move(rest);
  store->write_span(key, calendar, std::move(settled), *watermark, newest);
  watermark = newest;
}

void PrintSaver::finish() {
  if (pending.empty() || !watermark || !store) return;
  const auto newest = std::max_element(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
                        return a.t < b.t;
                      })->t;
  // The end is exclusive, so one is added to take in the newest moment: prints left at 12 with the
  // watermark at 12 go out as [12, 13).
  store->write_span(key, calendar, std::move(pending), *watermark, newest + 1);
  pending.clear();
}

}  // namespace corvane::market
