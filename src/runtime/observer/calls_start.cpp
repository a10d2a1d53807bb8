/*
 * Builds the call pipeline from the bottom up, so each part receives the ones it reports to: the
 * sink gets the audit queue, the invoker gets the sink. The expiry loop and the recording callback
 * hold only weak pointers, so neither keeps the pipeline alive. Stopping runs from the invoker
 * down to the audit writer.
 */
#include "runtime/observer/calls_start.hpp"

#include "async/interval.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/settings/invoker_target.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::observer {

namespace asio = boost::asio;

Calls start_calls(CallsParts parts) {
  Calls calls;
  calls.registry = std::make_shared<host::ToolRegistry>();
  calls.audit.emplace(AuditWriter::start(parts.executor, *parts.blocking, sqlite_audit_store(parts.db), parts.clock));
  calls.sink = std::make_shared<EventSink>(parts.bus, calls.registry, calls.audit->queue(), std::move(parts.usage));
  calls.invoker = host::Invoker::make(calls.registry, calls.sink, parts.clock, parts.executor,
                                      settings::invoker_settings_at_start(*parts.settings));
  settings::follow_invoker_settings(parts.settings, calls.invoker);
  return calls;
}

std::function<void(const host::ToolCallRecord&)> record_own_calls(std::weak_ptr<EventSink> sink) {
  return [sink = std::move(sink)](const host::ToolCallRecord& record) {
    // Once the sink is gone, the record is dropped silently.
    if (auto live = sink.lock()) live->call_finished(record);
  };
}

namespace {

asio::awaitable<void> expire_stale_approvals_every_second(std::weak_ptr<host::Invoker> invoker,
                                                         std::shared_ptr<async::Clock> clock) {
  async::Interval interval(clock, std::chrono::seconds(1), async::MissedTick::skip, clock->now());
  while (true) {
    co_await interval.tick();
    // Locked after the tick and released before the next one, so the wait never keeps the invoker
    // alive; once it is gone, the next tick ends the task.
    auto live = invoker.lock();
    if (!live) co_return;
    (void)live->expire_stale_approvals();
  }
}

}  // namespace

async::TaskHandle<void> start_approval_expiry(asio::any_io_executor executor, std::weak_ptr<host::Invoker> invoker,
                                              std::shared_ptr<async::Clock> clock) {
  return async::spawn(executor, expire_stale_approvals_every_second(std::move(invoker), std::move(clock)),
                      "approval expiry");
}

asio::awaitable<void> stop_calls(host::Invoker& invoker, AuditWriter& audit) {
  // Must come before the audit shutdown, which closes the queue: rows sent after that are dropped
  // without a report.
  if (auto interrupted = invoker.interrupt_on_shutdown(); !interrupted.empty())
    log("corvane_runtime")
        ->warn("financial calls interrupted by shutdown; recorded as outcome unknown calls={}", interrupted.size());
  co_await audit.shutdown();
}

}  // namespace corvane::runtime::observer
