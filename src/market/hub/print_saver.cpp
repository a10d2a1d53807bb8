#include "market/hub/print_saver.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include "core/bar_buckets.hpp"
#include "core/json/json.hpp"

namespace corvane::market {

std::shared_ptr<PrintStore> PrintStore::create(std::shared_ptr<const store::TickStore> ticks,
                                               async::BlockingPool& pool) {
  return std::shared_ptr<PrintStore>(new PrintStore(std::move(ticks), pool));
}

void PrintStore::on_committed(std::function<void(const SeriesKey&, std::int64_t)> f) {
  std::lock_guard lock(mutex_);
  committed_ = std::move(f);
}

void PrintStore::write_span(const SeriesKey& key, core::SessionCalendar calendar, std::vector<StoredPrint> rows,
                            std::int64_t from, std::int64_t to) {
  if (from >= to || key.source == "replay") return;
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({key, calendar, std::move(rows), from, to});
    if (!writing_) writing_ = start = true;
  }
  if (start) boost::asio::post(pool_->executor(), [self = shared_from_this()] { self->run(); });
}

void PrintStore::run() {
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

StoreResult<void> save_print_span(const store::TickStore& ticks, const SeriesKey& key, core::SessionCalendar calendar,
                                  std::vector<StoredPrint> rows, std::int64_t from, std::int64_t to) {
  if (from >= to || key.source == "replay") return {};
  std::stable_sort(rows.begin(), rows.end(), [](const StoredPrint& a, const StoredPrint& b) { return a.t < b.t; });
  auto row = rows.begin();
  for (const auto& piece : core::trade_date_pieces(calendar, core::Timestamp(from), core::Timestamp(to))) {
    const auto first = std::partition_point(row, rows.end(), [&](const StoredPrint& p) { return p.t < piece.start.ns; });
    const auto last = std::partition_point(first, rows.end(), [&](const StoredPrint& p) { return p.t < piece.end.ns; });
    row = last;
    auto saved = ticks.save_prints(key.tick(), piece.trade_date, std::span<const StoredPrint>(first, last),
                                   piece.start.ns, piece.end.ns);
    if (!saved) return std::unexpected(std::move(saved.error()));
  }
  return {};
}

StoreResult<void> PrintStore::prune_saved_trades(const SeriesKey& key, core::SessionCalendar calendar,
                                                 std::vector<StoredPrint> rows, std::int64_t from, std::int64_t to) {
  if (from >= to || key.source == "replay") return {};
  auto saved = save_print_span(*ticks_, key, calendar, std::move(rows), from, to);
  if (!saved) return saved;
  const auto pieces = core::trade_date_pieces(calendar, core::Timestamp(from), core::Timestamp(to));
  if (pieces.empty()) return {};
  const auto date = pieces.back().trade_date;
  bool newer = false;
  {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = newest_saved_.try_emplace({key.source, key.instrument}, date);
    newer = fresh || it->second < date;
    if (newer) it->second = date;
  }
  if (!newer) return {};
  if (auto pruned = ticks_->prune_days(key.tick(), kept_sessions_.load(), {}); !pruned)
    spdlog::warn("corvane_market::saved: old saved trades were not pruned; instrument={} error={}", key.instrument,
                 pruned.error().to_string());
  return {};
}

void PrintStore::write(Span& span) {
  auto saved = prune_saved_trades(span.key, span.calendar, std::move(span.rows), span.from, span.to);
  if (!saved) {
    spdlog::warn("corvane_market::saved: recorded prints were not saved; instrument={} error={}", span.key.instrument,
                 saved.error().to_string());
    return;
  }
  std::function<void(const SeriesKey&, std::int64_t)> committed;
  {
    std::lock_guard lock(mutex_);
    committed = committed_;
  }
  if (committed) committed(span.key, span.to);
}

void PrintStore::drain() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [&] { return !writing_ && queue_.empty(); });
}

void PrintStore::keep_contract(const SeriesKey& key, const core::ContractSpec& spec) {
  if (key.source == "replay") return;
  core::Instrument instrument;
  instrument.id = spec.instrument;
  instrument.symbol = std::string(spec.instrument.symbol());
  instrument.exchange = std::string(spec.instrument.venue().value_or(""));
  instrument.asset_class = spec.asset_class;
  instrument.root = spec.root;
  instrument.expiry = spec.expiry;
  instrument.tradable = true;
  boost::asio::post(pool_->executor(), [ticks = ticks_, key, text = core::json::to_text(std::pair{instrument, spec})] {
    if (auto kept = ticks->put_contract(key.tick(), text); !kept)
      spdlog::info("corvane_market::saved: a saved contract was not kept; instrument={} error={}", key.instrument,
                   kept.error().to_string());
  });
}

// ---------------------------------------------------------------- saver

void PrintSaver::add(std::span<const core::Print> prints) {
  if (prints.empty()) return;
  if (!watermark) {
    watermark = std::min_element(prints.begin(), prints.end(), [](const auto& a, const auto& b) {
                  return a.time < b.time;
                })->time;
  }
  pending.reserve(pending.size() + prints.size());
  for (const auto& p : prints)
    pending.push_back({p.time, p.price, p.size, p.aggressor, p.aggressor_source, p.order_key});
}

void PrintSaver::flush_settled() {
  if (pending.empty() || !watermark || !store) return;
  const auto newest = std::max_element(pending.begin(), pending.end(), [](const auto& a, const auto& b) {
                        return a.t < b.t;
                      })->t;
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
  store->write_span(key, calendar, std::move(pending), *watermark, newest + 1);
  pending.clear();
}

}  // namespace corvane::market
