/*
 * Carries one tool call from its arrival to its reported answer. invoke finds the tool, claims an
 * idempotency key, then checks deadline, admission, input, cache and guards in that order before
 * it runs the handler, starts a financial task or asks for approval. conclude_call turns an
 * outcome into the answer: finish_call closes and reports the record, then the remembered answers
 * are brought up to date. A financial handler that passes its timeout is answered at once, and
 * watch_late_outcome reports the same call again when it ends. That watcher holds the shared
 * Services, not the Invoker.
 */
#include "host/invoker.hpp"

#include <algorithm>
#include <chrono>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "core/generated_id.hpp"
#include "core/json/declare.hpp"
#include "core/json/canonical.hpp"
#include "host/audit_mask.hpp"
#include "host/invoker_answers.hpp"

namespace corvane::host {

namespace json = core::json;
using boost::asio::awaitable;

namespace {

constexpr std::string_view kLog = "[corvane_tools::invoker]";

// A reading at or before the start counts as 0, so no negative duration reaches a record. The
// fraction is kept: 1500 microseconds give 1.5.
double elapsed_ms(async::MonoTime start, async::MonoTime now) {
  if (now <= start) return 0;
  return std::chrono::duration<double, std::milli>(now - start).count();
}

// Success and pending outcomes carry no error and give a default-constructed one; finish_call asks
// only for the other three kinds.
ToolErrorInfo error_of(const CallOutcome& o) {
  if (auto* f = std::get_if<OutcomeFailed>(&o)) return f->error;
  if (auto* d = std::get_if<OutcomeDenied>(&o)) return d->error;
  if (auto* t = std::get_if<OutcomeTimedOutFinancial>(&o)) return t->error;
  return ToolErrorInfo();
}

// The flag tells the caller whether waiting helps: invoke passes false for a count_call refusal
// and true for a rate limit.
ToolErrorInfo guard_refusal(ToolErrorCode code, const GuardError& e, bool retryable) {
  return ToolErrorInfo(code, e.message()).with_retryable(retryable);
}

// Only an agent origin yields a session; for other origins the record's session stays empty.
std::optional<std::string> session_of(const core::Origin& o) {
  if (auto* a = o.agent()) return a->session_id.text();
  return std::nullopt;
}

// The record is whole again on return. finish_call needs that, because it may copy the record for
// the late watcher afterwards.
void report(InvokerObserver& observer, ToolCallRecord& record, bool quiet) {
  if (!quiet) {
    observer.call_finished(record);
    return;
  }
  // The record goes out without its input and hash, which are lent back afterwards
  // rather than the record copied whole.
  struct Lent {
    ToolCallRecord& record;
    json::Value input;
    std::string hash;
    // Giving the members back in a destructor also covers an exception that leaves quiet_finished.
    ~Lent() {
      record.input = std::move(input);
      record.input_hash = std::move(hash);
    }
  } lent{record, std::exchange(record.input, json::Value()), std::exchange(record.input_hash, std::string())};
  observer.quiet_finished(record);
}


}  // namespace

// The role of text depends on the kind: a tool name for unknown_tool, the whole sentence for
// live_draft and refused, and a fallback where approval or invalid_input comes without its error
// object.
std::string ResolveError::message() const {
  switch (kind) {
    case Kind::approval: return approval_error ? approval_error->message() : text;
    case Kind::invalid_input: return "invalid edited input: " + (tool_error ? tool_error->to_string() : text);
    case Kind::unknown_tool: return "tool " + text + " is not registered";
    case Kind::live_draft: return text;
    case Kind::refused: return text;
  }
  return text;
}

// An approval error is mapped by its inner kind, so stale gives -32011 and hash_mismatch -32010.
// The fallback, also used when the inner error is absent, is -32602, the invalid params code of
// JSON-RPC.
int ResolveError::json_rpc_code() const {
  switch (kind) {
    case Kind::approval:
      if (!approval_error) return -32602;
      switch (approval_error->kind) {
        case ApprovalError::Kind::not_found: return -32004;
        case ApprovalError::Kind::not_the_user:
        case ApprovalError::Kind::own_request: return -32002;
        case ApprovalError::Kind::hash_mismatch: return -32010;
        case ApprovalError::Kind::stale: return -32011;
        case ApprovalError::Kind::already_resolved: return -32012;
        case ApprovalError::Kind::edit_without_input: return -32602;
      }
      return -32602;
    case Kind::invalid_input: return -32602;
    case Kind::unknown_tool: return -32004;
    case Kind::live_draft: return -32013;
    case Kind::refused: return -32602;
  }
  return -32602;
}

// Members are written in the order declared here. The static is built on first use and lives to
// the end of the program, so the returned reference stays valid.
const json::Record& json_decl(json::Tag<ResolveAnswer>) {
  static const json::Record r =
      json::record<ResolveAnswer>("ResolveAnswer", "The outcome of approvals.resolve.")
          .field("approval", &ResolveAnswer::approval, "The approval as the resolution left it.")
          .field("result", &ResolveAnswer::result, "The answer of the approved call, or null.")
          .field("replacement", &ResolveAnswer::replacement, "The new pending approval of an edit, or null.");
  return r;
}

// The private constructor is out of reach of make_shared. The object must be owned by a
// shared_ptr, because invoke and resolve_approval call shared_from_this.
std::shared_ptr<Invoker> Invoker::make(std::shared_ptr<const ToolRegistry> registry,
                                       std::shared_ptr<InvokerObserver> observer, std::shared_ptr<async::Clock> clock,
                                       boost::asio::any_io_executor executor, InvokerSettings settings) {
  return std::shared_ptr<Invoker>(
      new Invoker(std::move(registry), std::move(observer), std::move(clock), std::move(executor), settings));
}

namespace {
// Results of approved executions are kept for dedup_window_ns, but for no less than 600 s: a
// window of 30 s gives 600 s, one of 900 s gives 900 s. The cap before the cast keeps a huge
// unsigned window from turning negative.
std::int64_t execution_retention(const GuardSettings& g) {
  const std::int64_t floor = 600'000'000'000LL;
  const auto w = static_cast<std::int64_t>(std::min<std::uint64_t>(g.dedup_window_ns, INT64_MAX));
  return std::max(floor, w);
}
}  // namespace

Invoker::Invoker(std::shared_ptr<const ToolRegistry> registry, std::shared_ptr<InvokerObserver> observer,
                 std::shared_ptr<async::Clock> clock, boost::asio::any_io_executor executor, InvokerSettings settings)
    : registry_(std::move(registry)),
      services_(std::make_shared<Services>()),
      idempotency_(IdempotencyStore::make()),
      approvals_(settings.staleness),
      guards_(settings.guards) {
  services_->observer = std::move(observer);
  // Copied, not moved, because the approved executions take the same clock two lines below.
  services_->clock = clock;
  services_->executor = std::move(executor);
  services_->approved = ApprovedExecutions::make(std::move(clock), execution_retention(settings.guards));
}

// Both stores must change together, or results of approved executions could be dropped while the
// longer window still applies.
void Invoker::set_guard_settings(GuardSettings settings) {
  guards_.set_settings(settings);
  services_->approved->set_retention(execution_retention(settings));
}

// ---------------------------------------------------------------------------------------
// The pipeline

awaitable<CallResult> Invoker::invoke(ToolCall call) {
  // Keeps the Invoker, and with it the services and tables used below, alive across every
  // suspension.
  auto self = shared_from_this();
  auto& clock = *services_->clock;
  const auto start = clock.now();
  const auto started_at = clock.utc_now();
  // Done before hashing, so a call with null input and one with an empty object get the same hash
  // and share a cached answer.
  if (call.input.is_null()) call.input = json::Value::object();
  const auto origin_key = call.origin.key();

  ToolCallRecord record;
  record.call_id = call.call_id ? *call.call_id : core::new_call_id();
  record.tool = call.name;
  // A placeholder until the tool is found; an unknown tool is reported with this risk.
  record.risk = ToolRisk::read;
  record.origin = call.origin;
  record.session_id = session_of(call.origin);
  // Hashed from the input as it came, before masking, since the hash identifies repeated calls.
  // The canonical form makes the order of object keys irrelevant.
  record.input_hash = json::canonical_json_sha256(call.input);
  record.status = ToolCallStatus::running;
  record.started_at = started_at;
  record.idempotency_key = call.idempotency_key;

  auto tool = registry_->get(call.name);
  if (!tool) {
    // With no ToolSpec there is no redaction list to apply, so an empty one is passed. This ending
    // comes before any key is claimed.
    record.input = audit_input(call.input, {}, record.input_hash);
    co_return conclude_call(record, start,
                            OutcomeFailed{ToolErrorInfo(ToolErrorCode::unknown_tool,
                                                        "unknown tool " + json::msg::clipped(call.name))},
                            false);
  }
  // Read in place: the tool, held to the end of the call, keeps its ToolSpec.
  const ToolSpec& spec = tool->spec();
  record.risk = spec.risk;
  record.input = audit_input(call.input, spec.redact, record.input_hash);
  // A call by another origin is reported in full even when the tool is marked quiet.
  const bool quiet = spec.quiet && call.origin.is_user();

  std::optional<IdempotencyGuard> slot;
  if (call.idempotency_key) {
    // Claimed before the deadline check, so a repeat of a settled call still gets its answer when
    // it arrives late.
    auto claim = co_await claim_key(record, origin_key, *call.idempotency_key, spec.timeout_ms, quiet);
    if (claim.answer) co_return std::move(*claim.answer);
    if (claim.conflict) co_return conclude_call(record, start, OutcomeFailed{std::move(*claim.conflict)}, quiet);
    if (claim.slot) slot.emplace(std::move(*claim.slot));
  }

  // Every ending from here completes the held slot.
  auto end = [&](CallOutcome outcome) -> CallResult {
    auto answer = conclude_call(record, start, std::move(outcome), quiet);
    // Refusals finish the slot too; worth_keeping tells the store whether the answer may be
    // replayed.
    if (slot) slot->finish(answer, answer.worth_keeping(), services_->clock->utc_now());
    return answer;
  };

  // A deadline equal to the present moment already counts as passed.
  if (call.deadline && clock.utc_now() >= *call.deadline) co_return end(OutcomeFailed{late_refusal()});

  const auto policy = policies_.get(origin_key);

  ToolContext ctx;
  ctx.call_id = record.call_id;
  ctx.session_id = record.session_id;
  ctx.idempotency_key = call.idempotency_key;
  ctx.origin = call.origin;
  ctx.extensions = extensions_;
  ctx.started_at = started_at;

  std::optional<ToolTarget> target;
  // A target the tool refuses (an unknown account) ends the call before any approval or
  // draft is made of it; an input that does not read fails below, after the admission.
  std::optional<ToolErrorInfo> refused_target;
  if (spec.risk != ToolRisk::read) {
    auto t = co_await tool->target(call.input, ctx);
    // Three results are told apart: a target, a success without one, and an error.
    if (t && *t) target = std::move(**t);
    else if (!t && t.error().code != ToolErrorCode::invalid_input) refused_target = std::move(t.error());
  }

  const auto decision = decide(spec, call.origin, policy, call.surface, target);
  // A denial comes before the input and target errors are returned, so a denied origin learns
  // nothing about either.
  if (auto* deny = std::get_if<AdmitDeny>(&decision)) {
    co_return end(OutcomeDenied{ToolErrorInfo(ToolErrorCode::permission_denied, deny_message(deny->reason, spec.name))
                                    .with_retryable(false)});
  }

  // The parsed value is dropped; this only checks, and the handler gets the raw input.
  if (auto parsed = tool->parse_input(call.input); !parsed) co_return end(OutcomeFailed{std::move(parsed.error())});
  if (refused_target) co_return end(OutcomeFailed{std::move(*refused_target)});

  if (!call.origin.is_user()) {
    // Looked up before count_call and the rate limit, so a repeat answered from the cache is
    // charged to neither.
    if (auto cached = guards_.cached_answer(origin_key, spec.name, record.input_hash, started_at)) {
      auto answer = co_await answer_from_resolution(record, std::move(*cached), quiet);
      // This road does not pass through end, so the slot has to be finished by hand.
      if (slot) slot->finish(answer, answer.worth_keeping(), services_->clock->utc_now());
      co_return answer;
    }
    if (auto refused = guards_.count_call(origin_key))
      co_return end(OutcomeDenied{guard_refusal(ToolErrorCode::loop_guard, *refused, false)});
  }
  if (spec.rate_limit) {
    // Counted per tool and origin, at the monotonic time the call arrived. Unlike the loop guard,
    // this applies to the user as well.
    if (auto refused = rate_limiter_.check(spec.name, origin_key, spec.rate_limit->per_second,
                                           spec.rate_limit->burst, start))
      co_return end(OutcomeDenied{guard_refusal(ToolErrorCode::rate_limited, *refused, true)});
  }

  // Reached only by calls that passed every check; a refused call is reported as finished without
  // having been reported as started.
  if (!quiet) services_->observer->call_started(record);

  if (auto* approve = std::get_if<AdmitApprove>(&decision)) {
    auto outcome = co_await request_approval(tool, call.input, ctx, approve->financial, target);
    co_return end(std::move(outcome));
  }
  if (spec.risk != ToolRisk::financial) {
    auto outcome = co_await run_with_timeout(tool, std::move(call.input), std::move(ctx));
    co_return end(std::move(outcome));
  }
  // Must happen while this frame still owns the slot, which the next statement moves into the
  // task.
  if (slot) slot->mark_executing();
  // The task receives its own copy of the record and the duty to finish the slot, so end must not
  // be called after this point.
  auto task = start_financial_execution(tool, std::move(call.input), std::move(ctx), record, start, quiet, std::move(slot), std::nullopt,
                                        std::nullopt);
  co_return co_await await_financial_task(std::move(task));
}

// Closes and reports the call first, then updates the remembered answers. The order of those
// updates matters: the drops come before the call's own answer is stored, so it is not swept away
// with them.
CallResult Invoker::conclude_call(ToolCallRecord& record, async::MonoTime start, CallOutcome outcome, bool quiet) {
  auto answer = finish_call(services_, record, start, std::move(outcome), quiet, std::nullopt);
  auto tool = registry_->get(record.tool);
  // A change that succeeded may make earlier read answers outdated. A tool that is no longer
  // registered is treated as one that changes things, because its risk cannot be read.
  if (answer.status == ToolCallStatus::ok && !quiet && (!tool || tool->spec().risk != ToolRisk::read))
    guards_.drop_read_answers(*registry_);
  if (answer.ok && tool && !tool->spec().invalidates.empty()) guards_.drop_answers_of(tool->spec().invalidates);
  // Stored under the same origin, tool and hash that invoke looks up. User calls are left out
  // because invoke skips the look-up for them, and approved runs because their answer is reached
  // through the approval.
  if (answer.worth_keeping() && !record.approved_by && !record.origin.is_user())
    guards_.remember_answer(record.origin.key(), record.tool, record.input_hash, answer, record.started_at);
  return answer;
}

// Static and fed with Services alone, so it needs no living Invoker. It fills the record and the
// answer side by side from one outcome.
CallResult Invoker::finish_call(const std::shared_ptr<Services>& services, ToolCallRecord& record,
                                async::MonoTime start, CallOutcome outcome, bool quiet,
                                std::optional<DraftInfo> draft) {
  {
    std::lock_guard lock(services->in_flight_mutex);
    // Taken out before the report, so a call is no longer listed as running once its end is
    // announced. Erasing an id that was not listed does nothing.
    services->in_flight.erase(record.call_id);
  }
  record.duration_ms = elapsed_ms(start, services->clock->now());
  record.finished_at = services->clock->utc_now();

  CallResult answer;
  answer.call_id = record.call_id;
  answer.duration_ms = *record.duration_ms;
  answer.deduped = record.deduped;
  std::shared_ptr<HandlerTask> late;
  if (auto* ok = std::get_if<OutcomeOk>(&outcome)) {
    record.status = ToolCallStatus::ok;
    record.error.reset();
    if (ok->summary) record.summary = ok->summary;
    answer.ok = true;
    answer.status = ToolCallStatus::ok;
    answer.output = std::move(ok->output);
  } else if (auto* pending = std::get_if<OutcomePending>(&outcome)) {
    record.status = ToolCallStatus::pending_approval;
    record.error.reset();
    record.summary = "awaiting approval " + pending->approval.id;
    record.approval_id = pending->approval.id;
    auto [object, part] = pending_approval_answer(pending->approval, services->clock->utc_now());
    // A pending approval counts as ok: the request was accepted, though the handler has not run.
    // The status tells it apart from a result.
    answer.ok = true;
    answer.status = ToolCallStatus::pending_approval;
    answer.output = std::move(object);
    answer.approval = std::move(part);
  } else {
    // Failures and financial timeouts both become error; only an explicit denial becomes denied.
    const bool denied = std::holds_alternative<OutcomeDenied>(outcome);
    record.status = denied ? ToolCallStatus::denied : ToolCallStatus::error;
    record.error = error_of(outcome);
    answer.ok = false;
    answer.status = record.status;
    answer.error = record.error;
    if (auto* t = std::get_if<OutcomeTimedOutFinancial>(&outcome)) late = std::move(t->task);
  }
  report(*services->observer, record, quiet);
  // Spawned after the report, so the observer hears of the timeout before it can hear of the late
  // ending. The watcher gets a copy of the record and takes over the draft.
  if (late) {
    async::spawn(services->executor, watch_late_outcome(services, record, start, quiet, std::move(draft), late),
                 "late outcome " + record.call_id)
        .detach();
  }
  return answer;
}

// Follows a handler past its timeout and corrects the record with what really happened. The caller
// already has its answer, so the result reaches only the observer and the draft.
awaitable<void> Invoker::watch_late_outcome(std::shared_ptr<Services> services, ToolCallRecord record,
                                            async::MonoTime start, bool quiet, std::optional<DraftInfo> draft,
                                            std::shared_ptr<HandlerTask> task) {
  // Waits without a limit, since the timeout has already been answered.
  auto result = co_await task->join();
  task.reset();
  auto& clock = *services->clock;
  record.finished_at = clock.utc_now();
  record.duration_ms = elapsed_ms(start, clock.now());
  const auto late_text = fmt::format("ended {:.0f} ms after it started, past its timeout", *record.duration_ms);
  // The outer error means the task itself broke off, the inner one that the handler ran and
  // returned a failure.
  if (!result) {
    record.status = ToolCallStatus::error;
    record.error = task_failed(record.tool, result.error().message.empty() ? "aborted" : result.error().message);
    record.summary = late_text;
  } else if (*result) {
    record.status = ToolCallStatus::ok;
    record.error.reset();
    record.summary = late_text;
  } else {
    record.status = ToolCallStatus::error;
    record.error = result->error();
    record.summary = late_text;
  }
  spdlog::warn("{} a financial call that timed out has ended tool={} call={} status={}", kLog, record.tool,
               record.call_id, tool_call_status_text(record.status));
  // Second report for this call_id: an observer must let it replace the timeout reported earlier.
  report(*services->observer, record, quiet);
  if (draft) {
    // Only the fields of a bare answer are filled; settle_draft reads just ok and error, so the
    // output is left out.
    CallResult answer;
    answer.ok = record.status == ToolCallStatus::ok;
    answer.status = record.status;
    answer.call_id = record.call_id;
    answer.duration_ms = *record.duration_ms;
    answer.error = record.error;
    settle_draft(*services->observer, std::move(*draft), answer);
  }
}

}  // namespace corvane::host
