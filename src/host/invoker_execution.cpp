// The invoker's handler runs: a handler under its time limit, and the financial calls
// that run on as their own task so that a timed-out caller cannot stop them halfway.
#include <algorithm>
#include <chrono>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/bounded_run.hpp"
#include "async/deadline.hpp"
#include "host/invoker.hpp"
#include "host/invoker_answers.hpp"

namespace corvane::host {

namespace json = core::json;
using boost::asio::awaitable;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kLog = "[corvane_tools::invoker]";

// Owns the tool, the input and the context in its own frame, because the coroutine can stay
// suspended after the code that started it has gone. Its result has two layers once joined: how
// the task ended, and inside that the tool's own answer or error.
awaitable<ToolResult<ToolReply>> handler_body(std::shared_ptr<Tool> tool, json::Value input, ToolContext ctx) {
  auto out = co_await tool->run(std::move(input), ctx);
  // Drops this reference before the result is delivered, so whoever receives the result does not
  // find the tool still held by a finished frame.
  tool.reset();
  co_return out;
}

// The answer when a non-financial handler outlasts both its timeout and the grace after the abort.
// The handler may still be running when the caller reads it.
CallOutcome not_stopped_at_timeout(const std::string& name, std::uint64_t ms) {
  spdlog::error("{} tool did not stop when cancelled at its timeout tool={}", kLog, name);
  return OutcomeFailed{ToolErrorInfo(ToolErrorCode::timeout,
                                     fmt::format("{} timed out after {} ms and did not stop when cancelled", name, ms))
                           .with_retryable(true)};
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Timed handler execution

CallOutcome Invoker::outcome_from_join(const std::string& tool, HandlerTask::Result result) {
  // The outer result must be tested first: it is empty when the task was aborted or failed, and
  // reading the tool's answer through it would then be invalid. Only a task that ran to its end
  // has an inner result, which is either the tool's own error or its output and summary.
  if (!result) return OutcomeFailed{task_failed(tool, result.error().aborted() ? "cancelled" : result.error().message)};
  if (!*result) return OutcomeFailed{std::move(result->error())};
  return OutcomeOk{std::move((*result)->output), std::move((*result)->summary)};
}

awaitable<CallOutcome> Invoker::run_with_timeout(std::shared_ptr<Tool> tool, json::Value input, ToolContext ctx) {
  const auto& spec = tool->spec();
  // A configured timeout of 0 becomes 1 ms, so the messages and the deadline both use at least 1.
  const std::uint64_t ms = std::max<std::uint64_t>(spec.timeout_ms, 1);
  // Copied, not referenced: the tool is moved into the handler below and released there, so the
  // spec reference must not be used after that move. The financial flag is copied for the same
  // reason.
  const std::string name = spec.name;
  const bool financial = spec.risk == ToolRisk::financial;
  auto& clock = *services_->clock;
  auto services = services_;  // keeps the clock alive across the waits
  // A handler aborted at its timeout that ended within the grace after it: a timeout
  // when the abort stopped it, else what it answered.
  const auto stopped_at_timeout = [&name, ms](HandlerTask::Result joined) -> CallOutcome {
    // Only an abort counts as a timeout here. With a 5000 ms limit, a handler that answers at 5300
    // ms despite the abort still has its answer returned.
    if (!joined && joined.error().aborted()) {
      return OutcomeFailed{
          ToolErrorInfo(ToolErrorCode::timeout, fmt::format("{} timed out after {} ms and was stopped", name, ms))
              .with_retryable(true)};
    }
    return outcome_from_join(name, std::move(joined));
  };

  // A read handler runs on the caller's own strand, within the caller's turn: most
  // answer at once, and a task, a strand and a timer of its own would cost more than
  // the work. Only one that waits is raced against its timeout.
  if (spec.risk == ToolRisk::read) {
    auto body = handler_body(std::move(tool), std::move(input), std::move(ctx));
    // The deadline is absolute and taken from the injected clock. The last duration matches the
    // one second of grace that the spawned path gives below.
    auto run = co_await async::run_bounded(std::move(body), clock, clock.now() + saturating_ms(ms), 1s, "tool " + name);
    using End = async::BoundedRun<ToolResult<ToolReply>>::End;
    if (run.end == End::in_time) co_return outcome_from_join(name, std::move(*run.result));
    if (run.end == End::stopped) co_return stopped_at_timeout(std::move(*run.result));
    // Neither in time nor stopped, so there is no result to read.
    co_return not_stopped_at_timeout(name, ms);
  }

  // The others may wait on the outside world for long, so they get a strand of their
  // own on the runtime's pool.
  auto task = std::make_shared<HandlerTask>(async::spawn(
      services_->executor, handler_body(std::move(tool), std::move(input), std::move(ctx)), "tool " + name));
  // Stops a non-financial handler whenever this run ends or is abandoned.
  struct AbortGuard {
    // Null for a financial call, which turns the destructor into a no-op and lets the call run on.
    std::shared_ptr<HandlerTask> task;
    // Being a destructor, it also covers the coroutine being destroyed while suspended at a wait,
    // which no code after that wait could do.
    ~AbortGuard() {
      if (task && !task->is_finished()) task->abort();
    }
  } guard{financial ? nullptr : task};

  // Waiting takes nothing from the task, so a handler that ends just as the timer fires
  // keeps its result for the join below.
  const bool ended = co_await async::ended_by(*task, clock, clock.now() + saturating_ms(ms));
  // The second test catches a task that finished between the timer firing and this line. Without
  // it, a completed financial call would be reported as having an unknown outcome.
  if (ended || task->is_finished()) {
    auto joined = co_await task->join();
    co_return outcome_from_join(name, std::move(joined));
  }

  // Must come before the abort below. The task handle travels with the error, so the receiver can
  // still follow the call to its real end; the error is not retryable because a second attempt
  // could repeat an effect that already happened.
  if (financial) {
    spdlog::warn("{} financial call timed out; its outcome is unknown tool={} timeout_ms={}", kLog, name, ms);
    auto error = ToolErrorInfo(ToolErrorCode::outcome_unknown,
                               fmt::format("{} timed out after {} ms; outcome unknown \u2014 check orders before "
                                           "retrying. The call was not stopped, so it may still take effect; the "
                                           "activity log (tool.calls) shows its outcome once it ends",
                                           name, ms))
                     .with_details(json::Object{{"outcome", "unknown"}, {"timeoutMs", json::Value(ms)}})
                     .with_retryable(false);
    co_return OutcomeTimedOutFinancial{std::move(error), task};
  }

  // The abort is followed by a bounded wait, since a handler may take time to react to it or not
  // react at all.
  task->abort();
  if (co_await async::ended_by(*task, clock, clock.now() + 1s)) {
    auto joined = co_await task->join();
    co_return stopped_at_timeout(std::move(joined));
  }
  co_return not_stopped_at_timeout(name, ms);
}

// ---------------------------------------------------------------------------------------
// Financial execution

async::TaskHandle<CallResult> Invoker::start_financial_execution(std::shared_ptr<Tool> tool, json::Value input,
                                                                 ToolContext ctx,
                                                                 ToolCallRecord record, async::MonoTime start,
                                                                 bool quiet, std::optional<IdempotencyGuard> slot,
                                                                 std::optional<ExecutionGuard> execution,
                                                                 std::optional<DraftInfo> draft) {
  {
    // Registered before the task is spawned, so a shutdown cannot miss a call that has already
    // begun. The record and draft are copied here because both are moved into the task below, and
    // the lock is released before spawning.
    std::lock_guard lock(services_->in_flight_mutex);
    services_->in_flight.insert_or_assign(record.call_id, InFlightEntry{record, record.approved_by, draft});
  }
  // The task holds a shared pointer to the invoker, so it can finish its bookkeeping even if the
  // caller has dropped its own.
  return async::spawn(services_->executor,
                      financial_task(shared_from_this(), std::move(tool), std::move(input), std::move(ctx), std::move(record), start,
                                     quiet, std::move(slot), std::move(execution), std::move(draft)),
                      "financial call");
}

// Runs the handler, turns its outcome into the recorded answer, then hands that one answer to the
// idempotency slot, the execution guard and the draft. All of this happens inside the task, so it
// does not depend on a caller still waiting.
awaitable<CallResult> Invoker::financial_task(std::shared_ptr<Invoker> self, std::shared_ptr<Tool> tool,
                                              json::Value input, ToolContext ctx, ToolCallRecord record,
                                              async::MonoTime start, bool quiet, std::optional<IdempotencyGuard> slot,
                                              std::optional<ExecutionGuard> execution,
                                              std::optional<DraftInfo> draft) {
  auto outcome = co_await self->run_with_timeout(std::move(tool), std::move(input), std::move(ctx));
  // finish_call consumes the draft, but settling it needs the answer that finish_call returns,
  // hence the copy.
  auto kept_draft = draft;
  auto answer = finish_call(self->services_, record, start, std::move(outcome), quiet, std::move(draft));
  if (slot) slot->finish(answer, answer.worth_keeping(), self->services_->clock->utc_now());
  if (execution) execution->complete(answer);
  if (kept_draft) settle_draft(*self->services_->observer, std::move(*kept_draft), answer);
  co_return answer;
}

// A task that ended without a result may already have acted on the outside world, so its failure
// is reported as an unknown outcome and not as an ordinary retryable error.
awaitable<CallResult> Invoker::await_financial_task(async::TaskHandle<CallResult> task) {
  auto joined = co_await task.join();
  if (joined) co_return std::move(*joined);
  spdlog::error("{} financial execution task ended without a result error={}", kLog,
                joined.error().aborted() ? std::string("cancelled") : joined.error().message);
  co_return CallResult::failure(
      ToolErrorInfo(ToolErrorCode::outcome_unknown,
                    "the call was interrupted before its result was recorded; its outcome is unknown: check orders "
                    "and the activity log (tool.calls) before trying again")
          .with_retryable(false));
}

std::vector<ToolCallRecord> Invoker::interrupt_on_shutdown() {
  const auto now = services_->clock->utc_now();
  std::unordered_map<std::string, InFlightEntry> taken;
  {
    // Swapping the whole map out keeps the lock short, and the observer and approval calls below
    // run without it. A second call finds the map empty and returns nothing, unless new calls were
    // registered meanwhile.
    std::lock_guard lock(services_->in_flight_mutex);
    taken.swap(services_->in_flight);
  }
  std::vector<ToolCallRecord> out;
  for (auto& [id, entry] : taken) {
    auto error = ToolErrorInfo(ToolErrorCode::outcome_unknown,
                               "the runtime stopped while " + entry.record.tool +
                                   " was running; its outcome is unknown: check orders before trying again")
                     .with_details(json::Object{{"outcome", "unknown"}, {"reason", "shutdown"}})
                     .with_retryable(false);
    // A reference into the taken entry, so the edits below complete the record that was stored
    // when the call started.
    auto& r = entry.record;
    r.status = ToolCallStatus::error;
    r.error = error;
    r.finished_at = now;
    r.summary = "interrupted when the runtime stopped";
    spdlog::warn("{} financial call interrupted by shutdown; outcome unknown tool={} call={}", kLog, r.tool, r.call_id);
    services_->observer->call_finished(r);
    auto answer = CallResult::failure(error);
    answer.call_id = r.call_id;
    // The same failure goes to the approval and to the draft, so neither is left waiting on a call
    // that will not report back.
    if (entry.approval_id) services_->approved->complete(*entry.approval_id, answer);
    if (entry.draft) settle_draft(*services_->observer, std::move(*entry.draft), answer);
    // The move comes last because the log line, the observer and the answer's call id all read the
    // record first.
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace corvane::host
