/*
 * Answers a call for delta bars. It reads the requested bars, puts the earlier bars of the first
 * one's session in front when the sum restarts by session, and measures from prints the bars that
 * carry no buy volume. The joined bars and the measured splits then go to delta_rows, which needs
 * them oldest first together with the count of earlier ones. A failed read ends the call with its
 * error rather than a partial answer.
 */
#include "market/orderflow/delta_tool.hpp"

#include <limits>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "host/invoker.hpp"
#include "market/orderflow/delta_rows.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/footprint_bars.hpp"
#include "market/orderflow/footprint_tool.hpp"

namespace corvane::market {

namespace {
core::Qty plus(const core::Qty& a, const core::Qty& b) { return a.checked_add(b).value_or(a); }
}  // namespace

host::ToolFuture<DeltaOutput> GetDeltaHandler::run(Input input, host::ToolContext& ctx) const {
  auto hub = hub_;
  auto& router = hub->router();
  const bool user = ctx.origin.is_user();
  auto flow_instrument = co_await resolve_flow_instrument(router, input.instrument);
  if (!flow_instrument) co_return std::unexpected(std::move(flow_instrument.error()));
  auto fi = std::move(*flow_instrument);
  if (auto ok = require_prints(fi); !ok) co_return std::unexpected(std::move(ok.error()));
  const auto limit = input.limit.value_or(kDeltaDefaultLimit);
  if (limit < 1 || limit > kDeltaMaxLimit)
    co_return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::invalid_input, fmt::format(fmt::runtime(flow_text::kLimitRange), kDeltaMaxLimit)});
  const auto reset = input.reset.value_or(DeltaReset::session);
  const auto calendar = fi.spec.sessions;
  const auto id = fi.id.str();

  BarHistoryRequest read{id, input.tf, input.from, input.to, limit};
  auto history = co_await router.read_bars(std::move(read), fi.connection, HistoryMode::Flow);
  if (!history) co_return std::unexpected(history.error().into_tool_error());
  const auto& returned = history->bars;

  std::vector<core::Bar> all;
  // Bars counted in sessions are excluded, as they do not start partway through a session and so
  // have no earlier bars to add.
  if (reset == DeltaReset::session && input.tf.unit != core::TimeUnit::sessions && !returned.empty()) {
    const auto first = returned.front().t;
    const auto session = core::session(calendar, core::trade_date(calendar, first));
    if (session && session->open < first) {
      // The range stops one nanosecond before the first returned bar, and the filter below drops
      // any bar at or after it, so no bar enters the sum twice.
      BarHistoryRequest before{id, input.tf, session->open, core::Timestamp{first.ns - 1}, std::nullopt};
      auto earlier = co_await router.read_bars(std::move(before), fi.connection, HistoryMode::Flow);
      if (!earlier) co_return std::unexpected(earlier.error().into_tool_error());
      for (auto& bar : earlier->bars)
        if (bar.t < first) all.push_back(std::move(bar));
    }
  }
  // Taken before the returned bars are appended; delta_rows uses it as the index of the first row
  // to return.
  const std::size_t earlier_count = all.size();
  all.insert(all.end(), returned.begin(), returned.end());

  std::vector<std::int64_t> wanted;
  // Bars with their own buy volume need no prints, so when all have it the subscription and the
  // footprint step are skipped.
  for (const auto& bar : all)
    if (!bar.bv) wanted.push_back(bar.t.ns);

  DeltaOutput out;
  out.instrument = fi.id;
  out.tf = input.tf;
  out.reset = reset;
  out.columns = delta_columns();
  out.last_bar_open = history->last_bar_open;
  out.provider = std::string(fi.connection->id());
  const auto caps = fi.connection->capabilities();
  DeltaSplits splits;
  if (!wanted.empty() && (caps.trades || caps.footprint)) {
    // Held until the call ends: the hub records the instrument for a while after it.
    auto subscription = hub->subscribe_with_wait(StreamKey::trades(id), !user);
    if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());
    FlowBarRequest request;
    request.hub = hub.get();
    request.instrument = id;
    request.source = std::string(fi.connection->id());
    request.tf = input.tf;
    request.tick_size = fi.spec.tick_size;
    request.wanted_rows = kDeltaRowTicks;
    request.build_rows = kDeltaRowTicks;
    request.calendar = calendar;
    request.now = ctx.started_at.ns;
    request.print_budget = kFlowPrintBudget;
    // The lowest possible value, so this floor excludes no time.
    request.connection_floor = std::numeric_limits<std::int64_t>::min();
    auto flow = co_await footprint_bars_for_opens(request, wanted);
    if (!flow) co_return std::unexpected(flow.error().into_tool_error());
    for (const auto& bar : flow->bars) {
      core::Qty buy;
      core::Qty sell;
      // Ask volume is summed as buying and bid volume as selling: cells of 3 bid by 5 ask and 2
      // bid by 1 ask give buy 6, sell 5. Summing over cells keeps the result right however many
      // rows the bar has.
      for (const auto& cell : bar.cells) {
        buy = plus(buy, cell.ask);
        sell = plus(sell, cell.bid);
      }
      splits.emplace(bar.t.ns, std::make_pair(buy, sell));
    }
    out.gaps = print_gaps(flow->gaps);
    out.filling = flow->filling;
    out.aggressor_source = flow->aggressor_source;
  }
  // The connection's declared source fills in when no prints were measured or the measurement
  // named none.
  if (!out.aggressor_source) out.aggressor_source = caps.aggressor_source;
  auto rows = delta_rows(all, earlier_count, splits, reset, calendar);
  out.bars = std::move(rows.rows);
  out.missing = rows.missing;
  out.missing_before = rows.missing_before;
  out.basis = rows.basis;
  co_return out;
}

std::optional<std::string> GetDeltaHandler::summary(const Output& out) const {
  // The last row is the newest bar, so its cumulative delta is the sum at the end of the range.
  if (!out.bars.empty())
    return fmt::format("{} {} · delta {} · cumulative {}", out.instrument.str(), out.tf.to_string(),
                       out.bars.back().delta.to_string(), out.bars.back().cum_delta.to_string());
  if (!out.gaps.empty()) return fmt::format("no delta bars · {} · no tick history here", out.instrument.str());
  return std::nullopt;
}

}  // namespace corvane::market
