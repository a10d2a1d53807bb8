/*
 * Turns a request for a range of trades into a pull whose days are ready to run. Steps go from
 * cheap to costly: the span is checked without any lookup, then the instrument and its contract
 * are resolved, then the range is laid out as days. The first failure ends the chain and reaches
 * the caller as a PullError. The source found in the second step feeds the third and also supplies
 * the pull's calendar.
 */
#include "market/pull/pull_plan.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "market/history/contract_roll.hpp"
#include "market/hub/print_saver.hpp"
#include "market/module/instrument_lookup.hpp"
#include "market/orderflow/flow_messages.hpp"

namespace corvane::market {

boost::asio::awaitable<std::expected<PullSource, PullError>> resolve_pull_source(MarketRouter& router,
                                                                                std::string instrument) {
  auto found = co_await lookup_instrument(router, std::string(core::trim_unicode_whitespace(instrument)));
  if (!found) co_return std::unexpected(PullError::from_market(found.error()));
  auto spec = co_await found->connection->contract_details(found->instrument.id.str());
  if (!spec) co_return std::unexpected(PullError::from_market(spec.error()));
  // One of the two classes being index is enough to refuse, so a lookup and a contract that
  // disagree cannot let an index through.
  if (spec->asset_class == core::AssetClass::index || found->instrument.asset_class == core::AssetClass::index) {
    co_return std::unexpected(
        PullError::unsupported(fmt::format(fmt::runtime(flow_text::kIndexDoesNotTrade), found->instrument.id.str())));
  }
  co_return PullSource{std::move(found->instrument), std::move(*spec), std::move(found->connection)};
}

boost::asio::awaitable<std::expected<std::vector<core::PullDay>, PullError>> pull_days(
    MarketRouter& router, const core::PullRequest& request, const PullSource& source, core::Timestamp now,
    const std::shared_ptr<SavedTrades>& saved) {
  // The callback holds its own reference to the registry, which keeps it alive while planning is
  // suspended. With a null registry it does nothing and the plan comes out the same.
  KeepContracts keep = [saved](std::string connection, std::vector<core::ContractSpec> specs)
      -> boost::asio::awaitable<void> {
    if (saved) {
      for (const auto& spec : specs) saved->keep_saved_contract(saved_series_key(connection, spec.instrument.str()), spec);
    }
    co_return;
  };
  auto plan = co_await plan_pull_days(request, source.instrument, source.spec, source.connection, router, keep, now);
  if (!plan) co_return std::unexpected(PullError::invalid_request(std::move(plan.error())));
  std::vector<core::PullDay> days;
  days.reserve(plan->days.size());
  for (auto& d : plan->days) {
    // Only an out-of-reach day departs from waiting, so the runner never picks it up as a fresh
    // day.
    core::DayStatus status = core::DayWaiting{};
    if (d.out_of_reach) status = core::DayOutOfReach{};
    days.push_back({d.date, std::move(d.contract), std::move(d.source), status});
  }
  co_return days;
}

boost::asio::awaitable<std::expected<core::RangePull, PullError>> plan_pull(MarketRouter& router,
                                                                          core::PullRequest request,
                                                                          core::Timestamp now,
                                                                          std::shared_ptr<SavedTrades> saved) {
  if (auto span = request.check_span(); !span) co_return std::unexpected(PullError::invalid_pull_span(span.error()));
  auto source = co_await resolve_pull_source(router, request.instrument);
  if (!source) co_return std::unexpected(std::move(source.error()));
  auto days = co_await pull_days(router, request, *source, now, saved);
  if (!days) co_return std::unexpected(std::move(days.error()));
  core::RangePull pull;
  // The id is taken from the request before the next line moves the request away.
  pull.id = request.id();
  pull.request = std::move(request);
  pull.calendar = source->spec.sessions;
  pull.state = core::PullState::running;
  pull.created = now;
  pull.days = std::move(*days);
  co_return pull;
}

}  // namespace corvane::market
