/*
 * Keeps one instrument's levels current in an endless coroutine. Each pass copies the last
 * accepted set, overwrites the parts it read again, and accepts the copy only when same_levels
 * finds a difference. The parts are read one after the other, and two stamps local to the
 * coroutine decide when the slower ones are due.
 */
#include "concepts/concept_levels_loop.hpp"

#include <chrono>
#include <optional>

#include "async/interval.hpp"
#include "concepts/concept_steps.hpp"
#include "concepts/concepts_module.hpp"

namespace corvane::concepts {
namespace {

using namespace std::chrono_literals;
constexpr auto kBeat = 5s;
constexpr auto kPriorDayGap = 60s;
constexpr auto kPeriodGap = 60s;

}  // namespace

boost::asio::awaitable<void> ConceptLevels::run(std::shared_ptr<const ConceptsState> state,
                                                std::shared_ptr<host::Bus> bus, core::InstrumentId id,
                                                ConceptParts start) {
  auto clock = state->clock;
  const auto started = clock->now();
  async::Interval beat(clock, kBeat, async::MissedTick::skip, started + kBeat);
  auto prior_day_stamp = started;
  std::optional<async::MonoTime> period_stamp;
  if (start.periods) period_stamp = started;
  ConceptParts published = std::move(start);
  // Without sessions in the start, the first pass runs at once instead of waiting for the beat.
  bool pass_now = !published.sessions;

  for (;;) {
    if (!pass_now) co_await beat.tick();
    pass_now = false;
    ConceptParts working = published;
    if (clock->now() - prior_day_stamp >= kPriorDayGap) {
      // Stamped before the read, so a failed read also waits out the minute; the period stamp
      // below is set only on success.
      prior_day_stamp = clock->now();
      if (auto part = co_await prior_day_part(*state, id)) working.prior_day = std::move(*part);
    }
    if (auto part = co_await session_part(*state, id)) working.sessions = std::move(*part);
    if (!period_stamp || clock->now() - *period_stamp >= kPeriodGap) {
      if (auto part = co_await period_part(*state, id)) {
        period_stamp = clock->now();
        working.periods = std::move(*part);
      }
    }
    // Assigned even when empty: this step reports failure and absence alike, so the old lines are
    // cleared.
    working.initial_balance = co_await initial_balance_part(*state, id);
    if (ConceptParts::same_levels(working, published)) continue;
    published = std::move(working);
    // Nothing present: nothing to send, but remembered so the next levels go out.
    if (auto update = compose_concept_levels(id, published))
      bus->publish_typed(kLevelsTopic, host::EventKey::Instrument{id.str()}, std::move(*update));
  }
}

}  // namespace corvane::concepts
