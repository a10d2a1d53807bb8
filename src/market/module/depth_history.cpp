/*
 * Turns recorded columns of an order book into per-price statistics for a time range. The handler
 * resolves the instrument, checks the request, subscribes to the book, copies the recorder's
 * columns under its lock and puts archived columns in front of them. The joined view then goes to
 * a plain function that does all the arithmetic without locks or awaits. Columns must be in time
 * order throughout, because each one lasts until the next begins.
 */
#include "market/module/depth_history.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "host/invoker.hpp"
#include "market/module/instrument_lookup.hpp"

namespace corvane::market {

namespace {

// Running sums for one price on one side. `weighted` is size times nanoseconds and `present` is
// nanoseconds with a size above zero, so both become a mean or a share only once divided by the
// recorded time.
struct PriceStat {
  double weighted = 0;
  double max = 0;
  std::uint64_t decreases = 0;
  std::int64_t present = 0;
};

double hundredths(double v) { return std::round(v * 100.0) / 100.0; }

host::ToolErrorInfo invalid(std::string message) {
  return host::ToolErrorInfo{host::ToolErrorCode::invalid_input, std::move(message)};
}

}  // namespace

DepthHistoryOutput depth_history_answer(const BookRecorder::View& view, const DepthHistoryAsk& ask) {
  DepthHistoryOutput out;
  out.price_decimals = ask.price_decimals;
  out.tick = ask.tick.to_f64();
  out.from = core::Timestamp{ask.from};
  out.to = core::Timestamp{ask.to};
  out.recording = view.recording;
  if (view.oldest) out.recorded_from = core::Timestamp{*view.oldest};

  // The ranking below keeps pointers to these values, so nothing may be erased from the map once
  // it is built.
  std::map<std::pair<std::int64_t, bool>, PriceStat> stats;  // (tick, bid)
  std::int64_t recorded = 0;
  const auto& columns = view.columns;
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const auto& column = columns[k];
    // The flagged column adds no time itself, but its start still ends the column before it.
    if (column.flag) continue;  // a gap: nothing was known until the next column
    std::int64_t end = 0;
    if (k + 1 < columns.size()) {
      end = columns[k + 1].time;
    } else if (view.recording) {
      // The newest column of a running recording holds until the column being built begins, or to
      // the end of the range when there is none. Once recording has stopped it counts for a single
      // column length.
      end = view.building.value_or(ask.to);
    } else {
      end = column.time + kColumnNs;
    }
    if (end <= column.time) continue;
    // Only the part inside the range counts: a column from second 5 to 9 with a range starting at
    // second 7 gives 2 seconds.
    const std::int64_t d = std::min(end, ask.to) - std::max(column.time, ask.from);
    if (d <= 0) continue;
    // Added once per column, even one without levels, so a price missing from a column is averaged
    // as zero there. Size 10 during 1 of 4 recorded seconds gives a mean of 2.5 and a presence of
    // 0.25.
    recorded += d;
    for (const auto& level : column.levels) {
      auto& s = stats[{level.key, level.mark}];
      s.weighted += level.size * static_cast<double>(d);
      if (level.size > s.max) s.max = level.size;
      // A column that began before the range may hold decreases from before it, so its count is
      // left out although its size and time are used.
      if (column.time >= ask.from) s.decreases += level.count;
      if (level.size > 0) s.present += d;
    }
  }

  struct Ranked {
    std::int64_t tick;
    bool bid;
    double mean;
    const PriceStat* stat;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(stats.size());
  for (const auto& [key, s] : stats)
    ranked.push_back({key.first, key.second, recorded < 1 ? 0.0 : s.weighted / static_cast<double>(recorded), &s});
  // Largest mean first; equal means go by the lower tick, which keeps the answer the same from
  // call to call.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.mean != b.mean) return a.mean > b.mean;
    return a.tick < b.tick;
  });

  const double tick = ask.tick.to_f64();
  // The bounds become whole ticks, rounded inwards. The slack of a millionth of a tick absorbs
  // division error: a quotient of 400.0000001 still gives 400, not 401, while 400.4 gives 401.
  // Without a bound or a positive tick, that end stays open.
  const std::int64_t lower = ask.price_from && tick > 0 ? static_cast<std::int64_t>(std::ceil(*ask.price_from / tick - 1e-6))
                                                         : std::numeric_limits<std::int64_t>::min();
  const std::int64_t upper = ask.price_to && tick > 0 ? static_cast<std::int64_t>(std::floor(*ask.price_to / tick + 1e-6))
                                                       : std::numeric_limits<std::int64_t>::max();
  for (const auto& r : ranked) {
    // Prices out of bounds are dropped before `top` is counted, so they take no place from those
    // within.
    if (r.tick < lower || r.tick > upper) continue;
    auto& side = r.bid ? out.bids : out.asks;
    // A full side is skipped rather than ending the loop, since the other side may still have
    // room.
    if (side.size() >= ask.top) continue;
    DepthLevelStat stat;
    // Multiplied as exact decimals so that the price carries no binary error; the double product
    // serves only when the exact one fails.
    const auto price = ask.tick.checked_mul(core::ExactDecimal(r.tick));
    stat.price = price ? price->round_dp(ask.price_decimals).to_f64() : static_cast<double>(r.tick) * tick;
    stat.side = r.bid ? RestingSide::bid : RestingSide::ask;
    stat.mean_size = hundredths(r.mean);
    stat.max_size = hundredths(r.stat->max);
    stat.decreases = r.stat->decreases;
    stat.presence = recorded < 1 ? 0.0 : hundredths(static_cast<double>(r.stat->present) / static_cast<double>(recorded));
    side.push_back(stat);
  }
  out.recorded_ms = static_cast<std::uint64_t>(recorded / 1'000'000);
  return out;
}

BookRecorder::View with_archived(BookRecorder::View memory, ArchivedDepth archived, std::int64_t from) {
  BookRecorder::View out = std::move(memory);
  // Applied even when no archived columns came back, so the answer can still tell how far back the
  // recording goes.
  if (archived.earliest && (!out.oldest || *archived.earliest < *out.oldest)) out.oldest = archived.earliest;
  if (archived.columns.empty()) return out;
  auto& kept = archived.columns;
  // From the last archived column that starts at or before `from`.
  auto first = std::upper_bound(kept.begin(), kept.end(), from,
                                [](std::int64_t t, const store::DepthColumn& c) { return t < c.time; });
  // Steps back to the column in force at `from`. With starts 10, 20, 30 and `from` 25, the search
  // finds 30, this moves to 20, and 10 is erased. If every start is later than `from`, nothing is
  // dropped.
  if (first != kept.begin()) --first;
  kept.erase(kept.begin(), first);
  // At least one column is left after the erase, so back() is valid. Where both sources cover the
  // same time, the archived columns win.
  const std::int64_t last = kept.back().time;
  for (auto& column : out.columns)
    if (column.time > last) kept.push_back(std::move(column));
  out.columns = std::move(kept);
  return out;
}

// Every check of the request comes before the subscription, so a rejected call does not start a
// recording.
host::ToolFuture<DepthHistoryOutput> GetDepthHistoryHandler::run(Input input, host::ToolContext& ctx) const {
  auto hub = hub_;
  auto resolved = co_await resolve_tool_instrument(hub->router(), std::move(input.instrument));
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const std::string id = resolved->instrument.id.str();
  const auto top = input.top.value_or(10);
  if (top < 1 || top > kMaxDepthHistoryTop)
    co_return std::unexpected(invalid(fmt::format("top must be 1..={}", kMaxDepthHistoryTop)));
  auto connection = resolved->connection;
  if (!connection->capabilities().depth_levels)
    co_return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unsupported,
                                                  fmt::format("{} offers no depth for {}", connection->id(), id)});
  auto spec = co_await connection->contract_details(id);
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());

  const std::int64_t to = input.to ? input.to->ns : ctx.started_at.ns;
  std::int64_t from = 0;
  if (input.from) {
    from = input.from->ns;
  } else if (to < std::numeric_limits<std::int64_t>::min() + kDefaultDepthHistorySpanNs) {
    co_return std::unexpected(invalid("from must be before to"));
  } else {
    from = to - kDefaultDepthHistorySpanNs;
  }
  if (from >= to) co_return std::unexpected(invalid("from must be before to"));

  // Held until the call ends; the hub keeps recording the book for its linger time after.
  auto subscription = hub->subscribe_with_wait(StreamKey::book(id), !ctx.origin.is_user());
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());

  BookRecorder::View view;
  // Without live state the view stays empty and the archive alone can fill it. The lock ends with
  // this block, so it is never held across the await below.
  if (auto live = hub->instrument_state(id)) {
    std::lock_guard lock(live->recorder_mutex);
    if (!live->recorder.tick_size()) live->recorder.set_tick_size(spec->tick_size);
    view = live->recorder.read(from, to);
  }
  // Older columns than the memory holds come from the archive; a failed read leaves the
  // answer to the memory alone.
  auto archiver = hub->depth_archive();
  auto source = hub->source_for(id);
  if (archiver && source) {
    // A minute before the one holding `from` (the first instants of the range have none).
    constexpr std::int64_t kLowest = std::numeric_limits<std::int64_t>::min() + 2 * store::kDepthMinuteNs;
    // The guard leaves two minutes of room, one for rounding down and one for the subtraction. A
    // `from` of 10:05:30 reads from 10:04:00.
    const std::int64_t start =
        from < kLowest ? std::numeric_limits<std::int64_t>::min() : store::depth_minute_of(from) - store::kDepthMinuteNs;
    // The archive is read only up to where the memory begins, or to the end of the range when the
    // memory has nothing earlier.
    const std::int64_t end = view.oldest && *view.oldest < to ? *view.oldest : to;
    auto archived = co_await archiver->read(*source, resolved->instrument.id, start, end);
    if (archived) {
      view = with_archived(std::move(view), std::move(*archived), from);
    } else {
      spdlog::debug("corvane_market::depth_history: the depth archive was not read id={} error={}", id,
                    archived.error());
    }
  }
  // Column keys are tick counts, so the recorder's own tick size must come first when they are
  // turned back into prices.
  DepthHistoryAsk ask{from, to, input.price_from, input.price_to, top, spec->price_decimals,
                      view.tick ? *view.tick : spec->tick_size};
  auto out = depth_history_answer(view, ask);
  out.instrument = resolved->instrument.id;
  out.provider = std::string(connection->id());
  co_return out;
}

std::optional<std::string> GetDepthHistoryHandler::summary(const Output& out) const {
  return fmt::format("{} bids, {} asks · {}", out.bids.size(), out.asks.size(), out.instrument.str());
}

}  // namespace corvane::market
