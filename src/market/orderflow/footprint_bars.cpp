/*
 * Collects bars from the newest open to the oldest, converting cached ones to the wanted rows and
 * reading prints for runs of missing ones. A read feeds a FootprintBuilder, whose bars pass three
 * steps in a fixed order: drop the ones not asked for, drop the ones a gap touches, then cache and
 * convert the rest. The list is turned round at the end. An open with no prints yields no bar, so
 * callers match bars to opens by time, not by position.
 */
#include "market/orderflow/footprint_bars.hpp"

#include <algorithm>
#include <limits>

#include "core/bar_buckets.hpp"
#include "market/hub/market_hub.hpp"
#include "market/orderflow/gap_filter.hpp"

namespace corvane::market {

namespace {

core::SessionWindow span_of(const FlowBarRequest& r, std::int64_t open) {
  return core::bucket_span(r.calendar, core::Timestamp{open}, r.tf.count, core::bucket_unit(r.tf.unit));
}

}  // namespace

boost::asio::awaitable<MarketResult<FlowBars>> footprint_bars_for_opens(const FlowBarRequest& request,
                                                                       std::span<const std::int64_t> opens) {
  FlowBars out;
  auto& cache = request.hub->flow_bars();
  std::vector<std::optional<std::pair<std::uint32_t, SharedFootprint>>> cached;
  cached.reserve(opens.size());
  // The lookups all happen before the first read, because the grouping below needs to know which
  // neighbours are missing.
  for (const auto open : opens)
    cached.push_back(cache.get(request.source, request.instrument, request.tf, open, request.wanted_rows));
  const core::Price build_row = core::ExactDecimal(static_cast<std::int64_t>(request.build_rows))
                                    .checked_mul(request.tick_size)
                                    .value_or(request.tick_size);
  const FlowBarSpec spec{request.tf, request.calendar};

  std::vector<CompactFootprint> newest_first;
  std::size_t i = opens.size();
  while (i > 0) {
    const std::size_t at = i - 1;
    if (auto& hit = cached[at]) {
      if (!out.aggressor_source) out.aggressor_source = hit->second->aggressor_source;
      newest_first.push_back(take_cached_bar(request.wanted_rows, request.tick_size, hit->first, std::move(hit->second)));
      i = at;
      continue;
    }
    // The budget is tested between reads: with 100 allowed and 90 read, a group of 50 still runs
    // and ends at 140. Cached bars cost nothing and go on being served until the next missing
    // open.
    if (out.prints_read >= request.print_budget) {
      out.truncated = true;
      out.first_handled = at + 1;
      break;
    }
    // The group: this open and the older uncached neighbours within an hour of its end.
    const std::int64_t group_end = span_of(request, opens[at]).end.ns;
    std::size_t first = at;
    std::int64_t group_start = std::min(span_of(request, opens[at]).start.ns, opens[at]);
    while (first > 0 && !cached[first - 1]) {
      const auto open = opens[first - 1];
      const auto start = std::min(span_of(request, open).start.ns, open);
      // Twelve adjoining 5-minute bars make exactly an hour and stay together; a thirteenth ends
      // the group. The newest open is in it regardless, even when its own bucket is longer than an
      // hour.
      if (group_end - start > kFlowGroupSpan) break;
      --first;
      group_start = start;
    }
    FootprintBuilder builder(request.tf, request.calendar, build_row);
    std::vector<CompactFootprint> built;
    PrintVisitor visit = [&builder, &built](const core::Print& p) {
      if (auto bar = builder.push(p)) built.push_back(std::move(*bar));
    };
    auto scan = co_await request.hub->scan_prints(request.instrument, request.connection_floor, group_start, group_end,
                                                  false, visit);
    if (!scan) co_return std::unexpected(std::move(scan.error()));
    // The builder hands a bar over when a print of another bucket arrives, so the last bar has to
    // be fetched from it.
    if (const auto& open = builder.open_bar()) built.push_back(open->levels_out());
    const std::span<const std::int64_t> members = opens.subspan(first, at - first + 1);
    std::erase_if(built, [&](const CompactFootprint& bar) {
      return !std::binary_search(members.begin(), members.end(), bar.t.ns);
    });
    out.prints_read += scan->prints;
    merge_gaps(out.gaps, scan->gaps);
    out.filling = out.filling || scan->filling;
    if (!out.aggressor_source) out.aggressor_source = scan->aggressor_source;
    // This must precede the cache write, or a bar with prints missing would be stored and served
    // later as complete.
    retain_outside_spans(built, spec, std::span<const NanoSpan>(scan->gaps));
    for (auto it = built.rbegin(); it != built.rend(); ++it) {
      auto shared = std::make_shared<CompactFootprint>(std::move(*it));
      const auto end = span_of(request, shared->t.ns).end.ns;
      // The first test keeps the addition from overflowing for a bucket that ends near the largest
      // time. Until the settle time has passed the bar is answered but not stored.
      if (end <= std::numeric_limits<std::int64_t>::max() - kFlowBarSettle && end + kFlowBarSettle <= request.now)
        cache.put(request.source, request.instrument, request.tf, request.build_rows, shared);
      newest_first.push_back(take_cached_bar(request.wanted_rows, request.tick_size, request.build_rows,
                                             std::move(shared)));
    }
    i = first;
  }
  out.bars.assign(std::make_move_iterator(newest_first.rbegin()), std::make_move_iterator(newest_first.rend()));
  co_return out;
}

}  // namespace corvane::market
