/*
 * Turns a tool's input into what an order-flow read needs and sums up what that read covered. The
 * instrument is resolved first, since require_prints looks at its spec and connection; the checked
 * number of days feeds load_floor, and day_coverage measures a span against the gaps left in it.
 * Failures come back as tool errors in the result, so callers must test it before using the value.
 */
#include "market/orderflow/flow_frame.hpp"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "market/module/instrument_lookup.hpp"
#include "market/orderflow/flow_messages.hpp"
#include "market/orderflow/trading_spans.hpp"

namespace corvane::market {

boost::asio::awaitable<host::ToolResult<FlowInstrument>> resolve_flow_instrument(MarketRouter& router,
                                                                                  std::string text) {
  auto id = co_await router.resolve_text(std::move(text));
  if (!id) co_return std::unexpected(id.error().into_tool_error());
  auto connection = co_await router.resolve(id->str());
  if (!connection) co_return std::unexpected(connection.error().into_tool_error());
  // The spec is asked of the connection that will serve the prints, so its figures belong to that
  // source.
  auto spec = co_await (*connection)->contract_details(id->str());
  if (!spec) co_return std::unexpected(spec.error().into_tool_error());
  co_return FlowInstrument{std::move(*id), std::move(*spec), std::move(*connection)};
}

host::ToolResult<void> require_prints(const FlowInstrument& instrument) {
  // The index test comes first so that an index gets its own message, whatever its connection
  // offers.
  if (instrument.spec.asset_class == core::AssetClass::index)
    return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unsupported,
                                               fmt::format(fmt::runtime(flow_text::kIndexDoesNotTrade),
                                                           instrument.id.str())});
  const auto caps = instrument.connection->capabilities();
  if (!caps.trades && !caps.footprint)
    return std::unexpected(host::ToolErrorInfo{
        host::ToolErrorCode::unsupported,
        fmt::format(fmt::runtime(flow_text::kNoPrints), instrument.connection->id(), instrument.id.str())});
  return {};
}

host::ToolResult<std::uint32_t> check_days_to_load(std::optional<std::uint32_t> days) {
  const auto n = days.value_or(kDefaultDaysToLoad);
  // An absent value becomes 2, while 0 and 61 are refused rather than clamped.
  if (n < 1 || n > kMaxDaysToLoad)
    return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::invalid_input,
                                               fmt::format(fmt::runtime(flow_text::kDaysToLoadRange), kMaxDaysToLoad)});
  return n;
}

std::int64_t load_floor(core::SessionCalendar calendar, std::int64_t now, std::uint32_t days) {
  const auto sessions = core::recent_sessions(calendar, core::Timestamp{now}, days);
  // With no session known the floor is now, which leaves an empty span to load.
  if (sessions.empty()) return now;
  return sessions.front().open.ns;
}

PrintsLoaded day_coverage(core::SessionCalendar calendar, std::span<const store::TimeSpan> gaps, std::int64_t from,
                          std::int64_t to, bool stalled) {
  PrintsLoaded out;
  // Trading windows of the span by trade date, in date order.
  std::map<core::CalendarDate, std::vector<store::TimeSpan>> dates;
  // A trade date can have several windows; grouping them makes it count once, and a gap in one
  // window is enough to make the date not held.
  for (const auto& w : open_spans_between(calendar, from, to))
    dates[core::trade_date(calendar, core::Timestamp{w.first})].push_back(w);
  for (const auto& [date, windows] : dates) {
    ++out.sessions;
    const bool touched = std::any_of(windows.begin(), windows.end(), [&](const store::TimeSpan& w) {
      // Both spans are half open, so a gap 10 to 20 leaves a window 20 to 30 untouched, while a
      // gap 10 to 21 touches it.
      return std::any_of(gaps.begin(), gaps.end(),
                         [&](const store::TimeSpan& g) { return g.first < w.second && g.second > w.first; });
    });
    if (!touched) ++out.held;
  }
  out.refused = stalled && out.held < out.sessions;
  return out;
}

std::vector<PrintGap> print_gaps(std::span<const store::TimeSpan> gaps) {
  std::vector<PrintGap> out;
  out.reserve(gaps.size());
  for (const auto& g : gaps) out.push_back({core::Timestamp{g.first}, core::Timestamp{g.second}});
  return out;
}

}  // namespace corvane::market
