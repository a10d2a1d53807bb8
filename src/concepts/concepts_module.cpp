/*
 * Computes an instrument's price levels from its serving connection, in four parts that can each
 * be missing. The part functions, used by the loop and the snapshot, resolve the connection anew
 * on every call; levels_for resolves it once and reuses it for all its steps. Both ways share the
 * prior-day and initial-balance steps and gather their results in a ConceptParts, which
 * compose_concept_levels turns into one update. ConceptsModule puts the tool and the topic on top
 * of the same shared state.
 */
#include "concepts/concepts_module.hpp"

#include <fmt/format.h>

#include "concepts/concept_messages.hpp"
#include "concepts/concept_steps.hpp"
#include "concepts/concepts_topic.hpp"
#include "concepts/initial_balance.hpp"
#include "concepts/level_parts.hpp"
#include "host/invoker.hpp"
#include "market/contract_reader.hpp"

namespace corvane::concepts {
namespace {

constexpr std::uint32_t kDailyBars = 3;

// The prior day from the serving connection's newest daily bars.
boost::asio::awaitable<std::optional<ConceptPart>> prior_day_step(const market::ProviderPtr& connection,
                                                                  const core::InstrumentId& id) {
  market::BarHistoryRequest request;
  request.instrument = id.str();
  request.tf = core::Timeframe{1, core::TimeUnit::sessions};
  request.count = kDailyBars;
  auto history = co_await connection->history_bars(std::move(request));
  // A failed read gives the same empty result as bars that yield no prior day, so callers cannot
  // tell the two apart.
  if (!history) co_return std::nullopt;
  co_return prior_day_levels(id, history->bars, history->last_bar_open);
}

// Hands compute_initial_balance the session calendar, the time, the window length and a minute-bar
// reader bound to this connection, then wraps the levels it returns as one part. An empty answer
// becomes no part at all, so a part from here holds at least one level.
boost::asio::awaitable<std::optional<ConceptPart>> initial_balance_step(const ConceptsState& state,
                                                                        const market::ProviderPtr& connection,
                                                                        const core::InstrumentId& id,
                                                                        core::SessionCalendar calendar) {
  const auto now = state.clock->utc_now();
  // The window length is read anew on each computation, so a changed setting takes effect on the
  // next pass; without a callback it is 30 minutes.
  const std::uint32_t minutes = state.ib_minutes ? state.ib_minutes() : 30;
  auto router = state.router;
  // The reader is itself a coroutine and reaches its captures through the closure object, so
  // whoever calls it must keep that object until the returned awaitable has ended. Router,
  // connection and id are captured by value, so the closure does not refer to this function's
  // parameters.
  MinuteBarRead read = [router, connection, id](core::Timestamp from, core::Timestamp to, std::uint32_t limit)
      -> boost::asio::awaitable<std::optional<std::vector<core::Bar>>> {
    market::BarHistoryRequest request;
    request.instrument = id.str();
    request.tf = core::Timeframe{1, core::TimeUnit::minutes};
    request.from = from;
    request.to = to;
    request.count = limit;
    auto bars = co_await router->read_bars(std::move(request), connection, market::HistoryMode::Default);
    // A failed read is an empty optional, distinct from a successful read that found no bars,
    // which is an empty vector.
    if (!bars) co_return std::nullopt;
    co_return std::move(bars->bars);
  };
  auto levels = co_await compute_initial_balance(id, calendar, now, minutes, std::move(read));
  if (levels.empty()) co_return std::nullopt;
  ConceptPart part;
  // The part takes its time from the first level; front() is valid only because the empty case
  // returned above.
  part.as_of = levels.front().source.as_of;
  part.levels = std::move(levels);
  co_return part;
}

// The serving connection's contract of the instrument, for the profile and IB steps.
boost::asio::awaitable<market::MarketResult<std::pair<market::ProviderPtr, core::ContractSpec>>> contract_of(
    const ConceptsState& state, const core::InstrumentId& id) {
  auto connection = co_await state.router->resolve(id.str());
  if (!connection) co_return std::unexpected(connection.error());
  auto spec = co_await market::spec_of(**connection, id);
  if (!spec) co_return std::unexpected(spec.error());
  // The connection is returned with its spec so that the caller reads data from the same
  // connection whose tick size and sessions it applies.
  co_return std::pair{*connection, std::move(*spec)};
}

using OptionalPart = market::MarketResult<std::optional<ConceptPart>>;

// The common body of session_part and period_part. It has three outcomes that callers treat
// differently: an error makes the levels loop keep the part's last value, a success without a part
// clears it, and a success with a part replaces it.
boost::asio::awaitable<OptionalPart> profile_part(const ConceptsState& state, core::InstrumentId id, bool periods) {
  // Without a profile store this is a success with no part, not an error, and no connection is
  // resolved for it.
  if (!state.profiles) co_return std::nullopt;
  auto contract = co_await contract_of(state, id);
  if (!contract) co_return std::unexpected(contract.error());
  // The context holds a bare pointer to the profile store, so the state must stay alive until the
  // await below has ended.
  ProfileStepContext context{state.profiles.get(), std::string(contract->first->id()), id,
                             contract->second.tick_size, contract->second.sessions, state.clock->utc_now()};
  // Each await in a statement of its own: g++ 12 mishandles the result of a co_await inside
  // a conditional expression (two objects end up owning one buffer).
  market::MarketResult<ConceptPart> part = std::unexpected(market::MarketError::unavailable(""));
  // Both branches overwrite the starting error, so its empty text never reaches a caller.
  if (periods) part = co_await period_profile_levels(std::move(context));
  else part = co_await session_profile_levels(std::move(context));
  if (!part) co_return std::unexpected(part.error());
  if (part->levels.empty()) co_return std::nullopt;
  co_return std::move(*part);
}

}  // namespace

// Turns either empty outcome of prior_day_step into one unavailable error, which makes the loop
// keep the prior day it already has.
boost::asio::awaitable<market::MarketResult<ConceptPart>> prior_day_part(const ConceptsState& state,
                                                                         core::InstrumentId id) {
  auto connection = co_await state.router->resolve(id.str());
  if (!connection) co_return std::unexpected(connection.error());
  auto part = co_await prior_day_step(*connection, id);
  if (!part)
    co_return std::unexpected(
        market::MarketError::unavailable(fmt::format(fmt::runtime(text::kNoCompletedSession), id.str())));
  co_return std::move(*part);
}

boost::asio::awaitable<OptionalPart> session_part(const ConceptsState& state, core::InstrumentId id) {
  co_return co_await profile_part(state, std::move(id), false);
}

boost::asio::awaitable<OptionalPart> period_part(const ConceptsState& state, core::InstrumentId id) {
  co_return co_await profile_part(state, std::move(id), true);
}

// Drops the reason when the connection or its spec cannot be had: the return type has no room for
// an error, so callers see only that there is no initial balance.
boost::asio::awaitable<std::optional<ConceptPart>> initial_balance_part(const ConceptsState& state,
                                                                        core::InstrumentId id) {
  auto contract = co_await contract_of(state, id);
  if (!contract) co_return std::nullopt;
  co_return co_await initial_balance_step(state, contract->first, id, contract->second.sessions);
}

// Runs the steps one after the other, without the time limits the topic's snapshot sets, so the
// answer takes as long as all of them together. Only a failed instrument lookup returns early;
// later failures leave their part out, and the answer is an error only when no update can be
// composed.
boost::asio::awaitable<host::ToolResult<protocol::LevelsUpdate>> levels_for(const ConceptsState& state,
                                                                           std::string instrument) {
  auto id = co_await market::instrument_named(*state.router, std::move(instrument));
  if (!id) co_return std::unexpected(id.error().into_tool_error());
  ConceptParts parts;
  auto connection = co_await state.router->resolve(id->str());
  if (connection) {
    parts.prior_day = co_await prior_day_step(*connection, *id);
    // Without a spec there is no tick size or session calendar, so the profiles and the initial
    // balance are skipped while the prior day already read still counts.
    if (auto spec = co_await market::spec_of(**connection, *id)) {
      if (state.profiles) {
        ProfileStepContext context{state.profiles.get(), std::string((*connection)->id()), *id, spec->tick_size,
                                   spec->sessions, state.clock->utc_now()};
        // A part that failed, or answered no levels, is left out.
        const auto kept = [](market::MarketResult<ConceptPart> part) -> std::optional<ConceptPart> {
          if (!part || part->levels.empty()) return std::nullopt;
          return std::move(*part);
        };
        // The context is passed without a move because the second call needs it again;
        // profile_part makes just one call and can move it.
        parts.sessions = kept(co_await session_profile_levels(context));
        parts.periods = kept(co_await period_profile_levels(context));
      }
      parts.initial_balance = co_await initial_balance_step(state, *connection, *id, spec->sessions);
    }
  }
  auto update = compose_concept_levels(*id, parts);
  if (!update) {
    // Nothing computable; a connection that could not be had says why.
    if (!connection) co_return std::unexpected(connection.error().into_tool_error());
    co_return std::unexpected(update.error().into_tool_error());
  }
  co_return std::move(*update);
}

host::ToolFuture<protocol::LevelsUpdate> GetConceptLevelsHandler::run(Input input, host::ToolContext&) const {
  // The coroutine keeps its own reference to the state, so the state lives through the awaits even
  // if the handler is destroyed meanwhile.
  auto state = state_;
  co_return co_await levels_for(*state, std::move(input.instrument));
}

std::optional<std::string> GetConceptLevelsHandler::summary(const Output& out) const {
  return fmt::format("{} levels for {}", out.levels.size(), out.instrument.str());
}

host::ToolSpec get_levels_spec() {
  // The description quotes label endings that come from the templates in concept_messages.hpp:
  // kForming filled with 12 and 30 gives "(forming, 12 of 30 min)", and kRecordedPart gives
  // "(recorded part)". A change to those templates needs the same change here.
  return host::ToolSpec::make("concepts.get_levels", "Get computed levels", host::ToolRisk::read)
      .with_description(
          "Levels Corvane computes from the instrument's own market data (not vendor intelligence): prior-day high "
          "(pdh), low (pdl) and close (pdc) of the last completed session; and the volume profile's point of control "
          "and value area (one-tick rows, 70% of the volume) of the current session (poc, vah, val; developing, a "
          "few seconds behind the tape), the prior session (ppoc, pvah, pval), the last five sessions together "
          "(cpoc, cvah, cval), the current and prior trading week (wpoc, wvah, wval; pwpoc, pwvah, pwval: the "
          "sessions whose trade dates fall in one Monday-to-Sunday week) and the current and prior month (mpoc, "
          "mvah, mval; pmpoc, pmvah, pmval), measured from every print, all in group vp. A chart draws one set as "
          "lines with a levels layer {group: \"vp\", fields: [\"wpoc\", \"wvah\", \"wval\"]}; "
          "market.get_volume_profile mode week or month gives the whole profile. A label ending (recorded part) was "
          "measured from the prints Corvane recorded, not the whole span (the connection keeps no trade history). "
          "The initial balance (group ib, keys corvane.ib.*): the high, low and mid of the first 30 or 60 minutes "
          "after the instrument's regular-session open (setting chart.initialBalanceMinutes) and 50% and 100% of its "
          "range above the high and below the low, the same lines the charts draw; a label ending (forming, 12 of 30 "
          "min) means the window is still running, and one ending with a date is an earlier session's, before "
          "today's regular open. Markets without a regular session have none. Source Corvane · Concepts.")
      .with_activity_label("Computed levels")
      .with_result_view("levels");
}

std::expected<void, host::RegisterError> ConceptsModule::register_tools(host::ToolRegistry& registry) {
  return registry.register_tool(
      host::make_tool(get_levels_spec(), std::make_shared<const GetConceptLevelsHandler>(state_)));
}

std::vector<std::shared_ptr<host::Topic>> ConceptsModule::topics(const host::ModuleContext& context) {
  // A new subscriber waits at most this long for each of the three slower parts.
  constexpr auto kSnapshotLimit = std::chrono::milliseconds(1500);
  // The task registry belongs to the module, so topics made by separate calls would still share
  // one loop per instrument.
  return {std::make_shared<ConceptsTopic>(state_, context.bus, watchers_, context.executor, kSnapshotLimit)};
}

}  // namespace corvane::concepts
