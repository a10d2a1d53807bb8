/*
 * Reads an instrument's prints, filters or joins them on request, and lays them out as columns for
 * the answer. GetTradesHandler::run resolves the instrument, checks the input and subscribes
 * before it reads. It then takes one of three paths, chosen by whether `from`, a minimum size or
 * joining is asked for. Each path fills the same row list, oldest first, and the same ReadState,
 * so the code that builds the output does not depend on the path taken.
 */
#include "market/orderflow/trades_tool.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <limits>

#include "host/invoker.hpp"
#include "market/io/compact_rows.hpp"
#include "market/orderflow/big_trade_model.hpp"
#include "market/orderflow/big_trades.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/print_scan.hpp"

namespace corvane::market {
namespace {

host::ToolErrorInfo invalid(std::string message) {
  return host::ToolErrorInfo{host::ToolErrorCode::invalid_input, std::move(message)};
}

// One second, added to the call's start as the end of a windowed read without `to`, so prints
// stamped slightly ahead of that start are still read.
constexpr std::int64_t kForwardSlackNs = 1'000'000'000;

// What the reads hand back besides their rows.
struct ReadState {
  std::vector<store::TimeSpan> gaps;
  bool filling = false;
  // Set when the rows may not hold everything asked for: a limit was reached, the reading budget
  // ran out, or one time filled a whole chunk.
  bool truncated = false;
  std::optional<core::AggressorSource> aggressor_source;
};

// Removes gaps that start at or after `end` and shortens one that crosses it: with an end of 35,
// the gap 30 to 40 becomes 30 to 35, and one starting at 35 goes.
void cut_gaps(std::vector<store::TimeSpan>& gaps, std::int64_t end) {
  std::erase_if(gaps, [&](const store::TimeSpan& g) { return g.first >= end; });
  for (auto& g : gaps) g.second = std::min(g.second, end);
}

}  // namespace

host::ToolResult<std::uint32_t> check_trades_input(const GetTradesInput& in, const core::Origin& origin) {
  const std::uint32_t limit = in.limit.value_or(kTradesDefaultLimit);
  if (limit < 1 || limit > kTradesMaxLimit)
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kLimitRange), kTradesMaxLimit)));
  // The caller's own limit comes after the general one, so an agent asking for 20,000 is told the
  // general range, while 5,000 gets the agent message.
  if (!origin.is_user() && limit > kTradesAgentLimit)
    return std::unexpected(invalid(fmt::format(fmt::runtime(flow_text::kAgentPrints), kTradesAgentLimit)));
  if (in.from && in.to && in.from->ns >= in.to->ns) return std::unexpected(invalid(std::string(flow_text::kFromBeforeTo)));
  return limit;
}

host::ToolFuture<TradesOutput> GetTradesHandler::run(Input input, host::ToolContext& ctx) const {
  // The coroutine holds its own reference, so the hub stays alive across every suspension whatever
  // happens to the handler.
  auto hub = hub_;
  auto resolved = co_await resolve_flow_instrument(hub->router(), input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto fi = std::move(*resolved);
  auto limit_checked = check_trades_input(input, ctx.origin);
  if (!limit_checked) co_return std::unexpected(std::move(limit_checked.error()));
  const std::uint32_t limit = *limit_checked;
  if (auto ok = require_prints(fi); !ok) co_return std::unexpected(std::move(ok.error()));
  // Held until the call ends: the hub records the instrument for a while after it.
  auto subscription = hub->subscribe_with_wait(StreamKey::trades(fi.id.str()), !ctx.origin.is_user());
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());

  std::optional<core::Qty> min_size;
  std::optional<BigTradeThreshold> threshold;
  if (input.min_size) {
    // An automatic size is worked out from the hub as of the call's start. The threshold is kept
    // too, so the answer can show where the filter came from.
    if (std::holds_alternative<AutoSize>(*input.min_size)) {
      auto found = co_await big_trade_threshold(*hub, fi, ctx.started_at.ns);
      if (!found) co_return std::unexpected(found.error().into_tool_error());
      threshold = *found;
      min_size = found->size;
    } else {
      min_size = std::get<core::Qty>(*input.min_size);
    }
  }
  const bool join = input.aggregate.value_or(false);
  const std::string instrument = fi.id.str();
  const auto& tick = fi.spec.tick_size;
  const std::optional<std::int64_t> from = input.from ? std::optional(input.from->ns) : std::nullopt;
  const std::optional<std::int64_t> to = input.to ? std::optional(input.to->ns) : std::nullopt;

  ReadState state;
  std::vector<TradeRow> rows;
  if (!min_size && !join) {
    auto read = co_await hub->read_prints_for(instrument, from, to, limit);
    if (!read) co_return std::unexpected(read.error().into_tool_error());
    rows = trade_rows(read->prints, tick, std::nullopt, false);
    if (!read->prints.empty()) state.aggressor_source = read->prints.back().aggressor_source;
    state.gaps = std::move(read->gaps);
    state.filling = read->filling;
    // A read that returns exactly `limit` prints counts as truncated, since nothing in it tells
    // whether more were there.
    state.truncated = from && read->prints.size() >= limit;
  } else if (!from) {
    // Newest chunk first; put back in time order at the end.
    std::vector<std::vector<TradeRow>> chunks;
    std::optional<std::int64_t> cursor = to;
    std::uint64_t read_count = 0;
    std::size_t row_count = 0;
    while (true) {
      auto read = co_await hub->read_prints_for(instrument, std::nullopt, cursor, kTradesChunk);
      if (!read) co_return std::unexpected(read.error().into_tool_error());
      // Counts prints as read, before any cut or filter, so the budget bounds the work even when
      // few rows pass.
      read_count += read->prints.size();
      if (chunks.empty() && !read->prints.empty()) state.aggressor_source = read->prints.back().aggressor_source;
      merge_gaps(state.gaps, read->gaps);
      state.filling = state.filling || read->filling;
      const bool full = read->prints.size() >= kTradesChunk;
      std::span<const core::Print> kept(read->prints);
      // A full chunk may begin in the middle of a group of prints sharing one time. The cut drops
      // that part, and the next read, ending at the first kept time, picks it up again.
      if (full) {
        const auto cut = backward_chunk_cut(kept);
        // One time throughout: its prints past the limit cannot be read.
        if (cut.whole_time) state.truncated = true;
        kept = kept.subspan(cut.first_kept);
      }
      if (!kept.empty()) cursor = kept.front().time;
      auto chunk_rows = trade_rows(kept, tick, min_size, join);
      row_count += chunk_rows.size();
      chunks.push_back(std::move(chunk_rows));
      // A short chunk means nothing older is left. This test runs before the budget test, so a
      // call that has enough rows is not marked truncated for its reading. The budget allows
      // 2,000,000 / 20,000 = 100 full chunks.
      if (!full || kept.empty() || row_count >= limit) break;
      if (read_count >= kTradesBackwardBudget) {
        state.truncated = true;
        break;
      }
    }
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) rows.insert(rows.end(), it->begin(), it->end());
    // The last chunk can overshoot, so the surplus is taken from the oldest end: 620 rows with a
    // limit of 500 lose the first 120.
    if (rows.size() > limit) rows.erase(rows.begin(), rows.end() - static_cast<std::ptrdiff_t>(limit));
  } else {
    const std::int64_t end = to ? *to : ctx.started_at.ns + kForwardSlackNs;
    // The scan runs forward, so the ring drops its oldest row for each new one past the limit.
    // Memory stays bounded by `limit`, however long the window is.
    std::deque<TradeRow> ring;
    const auto keep = [&](TradeRow row) {
      if (ring.size() >= limit) {
        ring.pop_front();
        state.truncated = true;
      }
      ring.push_back(std::move(row));
    };
    EventJoiner joiner(tick, true, true);
    const auto keep_event = [&](const std::optional<AggressorEvent>& e) {
      // When joining, the size test applies to the joined event and not to its single prints, so
      // an order made of many small prints can pass.
      if (e && (!min_size || e->size >= *min_size)) keep(trade_row(*e));
    };
    PrintVisitor visit = [&](const core::Print& p) {
      if (join) {
        keep_event(joiner.push(p));
      } else if (!min_size || p.size >= *min_size) {
        keep(trade_row(p));
      }
    };
    auto scan = co_await hub->scan_prints(instrument, std::numeric_limits<std::int64_t>::min(), *from, end, false,
                                          visit);
    if (!scan) co_return std::unexpected(scan.error().into_tool_error());
    // The last event has no later print to close it. Without this step it would be missing from
    // the rows, and it must come before the ring is copied.
    keep_event(joiner.take_open());
    rows.assign(ring.begin(), ring.end());
    state.gaps = std::move(scan->gaps);
    state.filling = scan->filling;
    state.aggressor_source = scan->aggressor_source;
  }

  // Without `to` the gaps are cut at the call's start, not at the slack end, so the extra second
  // is not reported as missing.
  cut_gaps(state.gaps, to ? *to : ctx.started_at.ns);
  TradesOutput out;
  out.instrument = fi.id;
  out.price_decimals = fi.spec.price_decimals;
  out.columns = trade_columns();
  out.aggregated = join;
  if (join) out.columns.push_back("prints");
  out.trades.reserve(rows.size());
  for (const auto& r : rows) {
    out.trades.push_back(CompactTrade{core::Timestamp{r.t}, r.price, r.size, r.side, r.order_key});
    // These two lists run parallel to the trades, one entry per row, and stay empty when the rows
    // are not joined.
    if (join) {
      out.prints.push_back(r.prints);
      out.last.push_back(r.last);
    }
  }
  out.threshold = threshold;
  out.aggressor_source = state.aggressor_source;
  out.gaps = print_gaps(state.gaps);
  // With a `from`, filling matters only while a gap remains inside the window. Without one, the
  // reach of the read is open, so the flag passes through as it is.
  out.filling = state.filling && (!out.gaps.empty() || !from);
  out.truncated = state.truncated;
  out.provider = std::string(fi.connection->id());
  co_return out;
}

std::optional<std::string> GetTradesHandler::summary(const Output& out) const {
  // Counts the rows returned, so joined orders count once each.
  return fmt::format("{} prints · {}", out.trades.size(), out.instrument.str());
}

}  // namespace corvane::market
