/*
 * Answers a request for print bars in one coroutine: it resolves the instrument, checks the input,
 * fetches the contract spec, subscribes to trades, reads the bars and turns them into compact
 * rows. A failing step ends the call with its error, so later steps can rely on the values before
 * them. The tick size and session calendar from the spec decide how the bars are cut.
 */
#include "market/orderflow/print_bars_tool.hpp"

#include <fmt/format.h>

#include "host/invoker.hpp"
#include "market/io/compact_rows.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/print_bars.hpp"

namespace corvane::market {

// Both limits are inclusive. The size is checked first, so a request wrong in both is refused for
// its size.
host::ToolResult<std::uint32_t> check_print_bars_input(const GetPrintBarsInput& in) {
  if (in.bars.size < 1 || in.bars.size > kPrintBarsMaxSize)
    return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::invalid_input,
                                               fmt::format(fmt::runtime(flow_text::kSizeRange), kPrintBarsMaxSize)});
  // The default applies to an absent count; an explicit 0 is refused below.
  const auto sessions = in.sessions.value_or(kPrintBarsDefaultSessions);
  if (sessions < 1 || sessions > kPrintBarsMaxSessions)
    return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::invalid_input, fmt::format(fmt::runtime(flow_text::kSessionsRange), kPrintBarsMaxSessions)});
  return sessions;
}

host::ToolFuture<PrintBarsOutput> GetPrintBarsHandler::run(Input input, host::ToolContext& ctx) const {
  // The copied shared_ptr keeps the hub alive across the suspensions, whatever happens to the
  // handler.
  auto hub = hub_;
  auto resolved = co_await resolve_flow_instrument(hub->router(), input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto fi = std::move(*resolved);
  if (auto ok = require_prints(fi); !ok) co_return std::unexpected(std::move(ok.error()));
  auto sessions = check_print_bars_input(input);
  if (!sessions) co_return std::unexpected(std::move(sessions.error()));
  // The contract spec of the connection serving it now.
  auto serving = co_await hub->router().resolve(fi.id.str());
  if (!serving) co_return std::unexpected(serving.error().into_tool_error());
  auto spec = co_await (*serving)->contract_details(fi.id.str());
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());
  // Held until the call ends: the hub records the instrument for a while after it.
  auto subscription = hub->subscribe_with_wait(StreamKey::trades(fi.id.str()), !ctx.origin.is_user());
  if (!subscription) co_return std::unexpected(subscription.error().into_tool_error());
  // The span ends at the call's start time, so time spent resolving and subscribing does not move
  // it.
  auto read = co_await print_bars_for_sessions(*hub, fi.id.str(), spec->tick_size, spec->sessions, input.bars,
                                               *sessions, ctx.started_at.ns);
  if (!read) co_return std::unexpected(read.error().into_tool_error());
  PrintBarsOutput out;
  out.instrument = fi.id;
  out.bars = input.bars;
  out.price_decimals = spec->price_decimals;
  out.columns = {"t", "o", "h", "l", "c", "v", "bv"};
  out.candles.reserve(read->bars.size());
  for (const auto& bar : read->bars) {
    auto row = compact_bar(bar.bar());
    // The bv column is declared for the whole answer, so a row without buy volume gets zero.
    if (!row.bv) row.bv = 0.0;
    out.candles.push_back(row);
  }
  out.last_bar_open = read->last_bar_open;
  out.gaps = print_gaps(read->gaps);
  out.filling = read->filling;
  co_return out;
}

std::optional<std::string> GetPrintBarsHandler::summary(const Output& out) const {
  return fmt::format("{} · {} bars of {}", out.instrument.str(), out.candles.size(), out.bars.label());
}

}  // namespace corvane::market
