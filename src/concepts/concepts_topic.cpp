/*
 * Answers a new subscription with the levels that can be had in time and joins the subscriber to
 * the instrument's live loop. The snapshot spawns three part tasks, computes the prior day itself,
 * and then collects the tasks against one common deadline. The collected parts go into the reply
 * and also into the loop if this subscriber starts it, so the loop's first comparison is with what
 * was just sent.
 */
#include "concepts/concepts_topic.hpp"

#include <boost/asio/this_coro.hpp>

#include "async/deadline.hpp"
#include "async/task.hpp"
#include "concepts/concept_levels.hpp"
#include "concepts/concept_levels_loop.hpp"
#include "concepts/concept_steps.hpp"
#include "concepts/concepts_module.hpp"

namespace corvane::concepts {
namespace {

constexpr int kUnavailableCode = -32015;

// A part's task's answer once it ended by `deadline`; none when it did not, failed, or
// answered no levels. A late task is left to finish on its own.
template <class T>
boost::asio::awaitable<std::optional<ConceptPart>> within(async::TaskHandle<T>& task, async::Clock& clock,
                                                          async::MonoTime deadline) {
  if (!co_await async::ended_by(task, clock, deadline)) {
    task.detach();
    co_return std::nullopt;
  }
  auto result = co_await task.join();
  if (!result) co_return std::nullopt;
  // The initial balance task yields a bare optional; the session and period tasks wrap theirs in a
  // MarketResult, whose error has to be ruled out first.
  if constexpr (std::is_same_v<T, std::optional<ConceptPart>>) {
    co_return std::move(*result);
  } else {
    if (!*result) co_return std::nullopt;
    co_return std::move(**result);
  }
}

}  // namespace

ConceptsTopic::ConceptsTopic(std::shared_ptr<const ConceptsState> state, std::shared_ptr<host::Bus> bus,
                             std::shared_ptr<async::SharedTasks> watchers, boost::asio::any_io_executor executor,
                             async::Duration limit)
    : state_(std::move(state)),
      bus_(std::move(bus)),
      watchers_(std::move(watchers)),
      executor_(std::move(executor)),
      limit_(limit) {}

std::string ConceptsTopic::name() const { return std::string(kLevelsTopic); }

boost::asio::awaitable<host::SnapshotResult> ConceptsTopic::snapshot(core::json::Value params) {
  auto read = host::read_snapshot_params<InstrumentParams>(params);
  if (!read) co_return std::unexpected(read.error());
  auto state = state_;
  auto resolved = co_await state->router->resolve_text(read->instrument);
  if (!resolved) {
    const auto& e = resolved.error();
    // Only an unavailable market gets its own code; every other lookup failure is reported as
    // invalid parameters.
    co_return std::unexpected(host::SnapshotError{
        e.kind == market::MarketError::Kind::unavailable ? kUnavailableCode : host::kInvalidParamsCode,
        e.to_string()});
  }
  const core::InstrumentId id = *resolved;

  // The three slower parts run on tasks of their own, each with its own limit.
  auto ex = co_await boost::asio::this_coro::executor;
  auto& clock = *state->clock;
  // One instant for all three tasks, fixed before the prior day is awaited: with a limit of 1500
  // ms and a prior day taking 1000 ms, 500 ms remain for them.
  const auto deadline = clock.now() + limit_;
  // The part functions take the state by reference, so each wrapper holds a shared_ptr in its own
  // frame; a task that outlasts the snapshot still has its state. Passing it as a parameter, not a
  // capture, matters because the closure may be gone by then.
  const auto run_session = [](std::shared_ptr<const ConceptsState> s,
                              core::InstrumentId i) -> boost::asio::awaitable<market::MarketResult<std::optional<ConceptPart>>> {
    co_return co_await session_part(*s, std::move(i));
  };
  const auto run_period = [](std::shared_ptr<const ConceptsState> s,
                             core::InstrumentId i) -> boost::asio::awaitable<market::MarketResult<std::optional<ConceptPart>>> {
    co_return co_await period_part(*s, std::move(i));
  };
  const auto run_ib = [](std::shared_ptr<const ConceptsState> s,
                         core::InstrumentId i) -> boost::asio::awaitable<std::optional<ConceptPart>> {
    co_return co_await initial_balance_part(*s, std::move(i));
  };
  auto sessions = async::spawn(ex, run_session(state, id), "concepts.sessions");
  auto periods = async::spawn(ex, run_period(state, id), "concepts.periods");
  auto ib = async::spawn(ex, run_ib(state, id), "concepts.initial_balance");

  ConceptParts parts;
  if (auto part = co_await prior_day_part(*state, id)) parts.prior_day = std::move(*part);
  parts.sessions = co_await within(sessions, clock, deadline);
  parts.periods = co_await within(periods, clock, deadline);
  parts.initial_balance = co_await within(ib, clock, deadline);

  host::SnapshotReply reply;
  // When nothing can be composed the reply carries no first event, but the subscription still goes
  // on and the loop can deliver levels later.
  if (auto update = compose_concept_levels(id, parts)) reply.add_typed(std::move(*update));
  auto bus = bus_;
  auto executor = executor_;
  // Everything is captured by value because the loop outlives this call, and it runs on the
  // topic's executor because later subscribers share it.
  async::SharedTasks::Starter start = [state, bus, executor, id, parts] {
    return async::spawn(executor, ConceptLevels::run(state, bus, id, parts), "concepts.levels");
  };
  std::shared_ptr<async::SharedTaskGuard> guard = watchers_->acquire(id.str(), start);
  reply.attachments.push_back(std::move(guard));
  // The filter must use the same id text as the event key the loop publishes with, or its updates
  // would not match.
  reply.filter = host::EventFilter::Instruments{{id.str()}};
  co_return reply;
}

}  // namespace corvane::concepts
