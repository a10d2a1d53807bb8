// The approval side of the invoker: approval requests, answers from earlier calls,
// settling approvals and drafts, and the user's resolution of an approval.
#include <algorithm>
#include <chrono>
#include <limits>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "core/generated_id.hpp"
#include "core/json/canonical.hpp"
#include "host/audit_mask.hpp"
#include "host/invoker.hpp"
#include "host/invoker_answers.hpp"

namespace corvane::host {

namespace json = core::json;
using boost::asio::awaitable;
using namespace boost::asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

// Takes its arguments by value, so the spawned task owns the tool, the input and the context.
// request_approval may return on a timeout while this is still winding down.
awaitable<ToolResult<json::Value>> preview_task(std::shared_ptr<Tool> tool, json::Value input, ToolContext ctx) {
  co_return co_await tool->preview(std::move(input), ctx);
}

// Any status outside the three named gives cancelled. A replaced approval does not come through
// here, because move_draft carries its draft over to the new approval.
DraftStatus draft_status_for(ApprovalStatus s) {
  switch (s) {
    case ApprovalStatus::approved: return DraftStatus::approved;
    case ApprovalStatus::rejected: return DraftStatus::rejected;
    case ApprovalStatus::stale: return DraftStatus::stale;
    default: return DraftStatus::cancelled;
  }
}

// Compares against the room left before adding, so the sum cannot wrap: with b = 1000, any a above
// the maximum less 1000 gives the maximum.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Approval requests

awaitable<CallOutcome> Invoker::request_approval(const std::shared_ptr<Tool>& tool, const json::Value& input,
                                                 const ToolContext& ctx, bool financial,
                                                 const std::optional<ToolTarget>& target) {
  // The handler is not run in this method. It renders a preview, stores the approval with it and
  // answers pending; run_approved does the work once the user has agreed.
  const auto& spec = tool->spec();
  std::optional<LiveDraftKey> key;
  if (financial && target) {
    key = LiveDraftKey::make(target->account_id, target->instrument);
    // An early look that spares a useless preview. It does not settle the matter, since another
    // call may take the same account and instrument while the preview runs; the reservation
    // further down does.
    if (auto held = live_drafts_.find(*key)) {
      co_return OutcomeDenied{ToolErrorInfo(ToolErrorCode::loop_guard, held->message())
                                  .with_details(json::Object{{"rule", "one_live_draft"}})
                                  .with_retryable(false)};
    }
  }

  // The preview runs as a task of its own so that an overrunning one can be stopped.
  auto& clock = *services_->clock;
  auto services = services_;
  // A timeout of 0 is treated as 1 ms.
  const std::uint64_t ms = std::max<std::uint64_t>(spec.timeout_ms, 1);
  async::AbortOnDrop<ToolResult<json::Value>> preview(
      async::spawn(services_->executor, preview_task(tool, input, ctx), "preview " + spec.name));
  // The cap of 30 years keeps a huge timeout from overflowing when it is added to the clock.
  const auto limit = std::chrono::milliseconds(std::min<std::uint64_t>(ms, 30ULL * 365 * 24 * 3600 * 1000));
  const bool ended = co_await async::ended_by(preview.handle(), clock, clock.now() + limit);
  // A preview that finished just as the limit passed is still used, hence the second test. On a
  // real overrun the return destroys the AbortOnDrop holder, which stops the task.
  if (!ended && !preview.handle().is_finished()) {
    co_return OutcomeFailed{
        ToolErrorInfo(ToolErrorCode::timeout, spec.name + " preview timed out").with_retryable(true)};
  }
  auto joined = co_await preview.handle().join();
  // The outer result tells whether the task came to a normal end, the inner one whether the tool
  // could make a preview. The tool's own error is passed on unchanged.
  if (!joined) co_return OutcomeFailed{task_failed(spec.name, joined.error().message)};
  if (!*joined) co_return OutcomeFailed{std::move(joined->error())};
  json::Value shown = std::move(**joined);

  std::optional<std::string> draft_id;
  // Given to every financial request, even one without a target. A DraftInfo is kept only when
  // there is a key, so such a request has a draft id but no entry in pending_drafts_.
  if (financial) draft_id = core::new_prefixed_id("d_");

  ApprovalRequest req;
  req.call_id = ctx.call_id;
  req.tool = spec.name;
  req.draft_id = draft_id;
  if (target) {
    req.instrument = target->instrument_id();
    req.environment = target->environment;
  }
  req.origin = ctx.origin;
  // The approval keeps the input itself, unmasked, because run_approved later executes exactly
  // this value.
  req.input = input;
  req.preview = shown;
  req.kind = financial ? ApprovalKind::financial : ApprovalKind::modify;
  req.risk = spec.risk;
  // Dated from the start of the call, not from the end of the preview.
  auto approval = approvals_.create(req, ctx.started_at);

  if (key) {
    // The reservation needs the approval's id, so the approval has to exist first. If another call
    // took the place meanwhile, the new approval is cancelled again before anyone has been told of
    // it.
    if (auto held = live_drafts_.reserve(*key, *draft_id, approval.id)) {
      (void)approvals_.finish(approval.id, FinishEnd::cancel, std::nullopt, services_->clock->utc_now());
      co_return OutcomeDenied{ToolErrorInfo(ToolErrorCode::loop_guard, held->message()).with_retryable(false)};
    }
  }
  announce_approval(ApprovalRequested{approval}, true);
  if (key) {
    DraftInfo draft;
    draft.draft_id = *draft_id;
    draft.approval_id = approval.id;
    draft.tool = spec.name;
    draft.account = target->account_id;
    draft.environment = target->environment;
    draft.instrument = target->instrument_id();
    draft.preview = shown;
    draft.status = DraftStatus::live;
    draft.origin = ctx.origin;
    draft.created_at = approval.created_at;
    draft.stale_at = approval.stale_at;
    // The observer is called before the mutex is taken; drafts_mutex_ is not recursive, so a
    // callback that asked for live_drafts under it would deadlock.
    services_->observer->draft_changed(draft);
    std::lock_guard lock(drafts_mutex_);
    // Keyed by approval id, not draft id, because every later step that ends or replaces an
    // approval knows only the former.
    pending_drafts_.insert_or_assign(approval.id, std::move(draft));
  }
  co_return OutcomePending{std::move(approval)};
}

// ---------------------------------------------------------------------------------------
// Answers from settled calls

awaitable<CallResult> Invoker::answer_from_resolution(ToolCallRecord record, CallResult earlier, bool quiet) {
  auto& clock = *services_->clock;
  auto services = services_;
  CallResult answer = earlier;
  std::optional<std::string> summary = "served from cache";
  std::optional<std::string> approval_id;

  std::optional<Approval> current;
  if (earlier.approval) current = approvals_.get(earlier.approval->approval_id);
  if (current) {
    // Expiry is applied when someone looks. An overdue approval is settled here first, so the
    // caller is not told to wait for a decision that can no longer be made.
    if (current->status == ApprovalStatus::pending && current->is_stale_at(clock.utc_now())) {
      expire_stale_approvals();
      current = approvals_.get(current->id);
    }
    // Follows the chain of edits to the newest approval: if A was replaced by B and B by C, the
    // answer speaks of C. The limit of 32 steps ends the walk even if the links formed a ring.
    for (int hops = 0; current && current->status == ApprovalStatus::superseded && current->replaced_by && hops < 32;
         ++hops) {
      auto next = approvals_.get(*current->replaced_by);
      if (!next) break;
      current = std::move(next);
      if (current->status == ApprovalStatus::pending && current->is_stale_at(clock.utc_now())) {
        expire_stale_approvals();
        current = approvals_.get(current->id);
      }
    }
    const auto& a = *current;
    json::Object details{{"approval", json::Value(a.id)},
                         {"approvalStatus", json::Value(approval_status_text(a.status))},
                         {"draftId", a.draft_id ? json::Value(*a.draft_id) : json::Value(nullptr)}};
    const auto status_word = std::string(approval_status_text(a.status));
    // Nothing of the remembered answer is kept from here on; each case fills in a fresh one.
    answer = CallResult{};
    switch (a.status) {
      case ApprovalStatus::pending: {
        auto [object, part] = pending_approval_answer(a, clock.utc_now());
        answer.ok = true;
        answer.status = ToolCallStatus::pending_approval;
        answer.output = std::move(object);
        answer.approval = std::move(part);
        break;
      }
      case ApprovalStatus::approved: {
        std::optional<CallResult> got;
        bool timed_out = false;
        std::uint64_t bound = 1000;
        // The wait lasts as long as the tool may run plus one second, so a timeout of 30000 ms
        // gives 31000. Without a registered tool it is the bare second.
        if (auto t = registry_->get(a.tool)) bound = saturating_add(t->spec().timeout_ms, 1000);
        // The status can be approved while the handler still runs. With no reader to be found,
        // both got and timed_out stay unset and the last branch answers.
        if (auto reader = services_->approved->lookup(a.id)) {
          // Whichever side ends first cancels the other. Index 0 is the execution's answer, index
          // 1 the clock.
          auto raced = co_await (read_answer(std::move(*reader)) ||
                                 clock.sleep_until(clock.now() + std::chrono::milliseconds(std::min<std::uint64_t>(
                                                                     bound, 30ULL * 365 * 24 * 3600 * 1000))));
          if (raced.index() == 0) got = std::get<0>(std::move(raced));
          else timed_out = true;
        }
        if (got) {
          answer = std::move(*got);
        } else if (timed_out) {
          answer.status = ToolCallStatus::error;
          answer.error = ToolErrorInfo(ToolErrorCode::timeout,
                                       fmt::format("the user approved this request (approval {}); its execution was "
                                                   "still running after {} ms. Check the activity log (tool.calls) "
                                                   "for its result instead of calling again",
                                                   a.id, bound))
                             .with_details(details)
                             .with_retryable(true);
        } else {
          answer.status = ToolCallStatus::error;
          answer.error = ToolErrorInfo(ToolErrorCode::unavailable,
                                       "the user approved this request (approval " + a.id +
                                           "), but its result is no longer known here; check the activity log "
                                           "(tool.calls) before trying again")
                             .with_details(details)
                             .with_retryable(true);
        }
        break;
      }
      case ApprovalStatus::rejected:
        answer.status = ToolCallStatus::denied;
        answer.error = ToolErrorInfo(ToolErrorCode::permission_denied,
                                     "the user rejected this request (approval " + a.id + "); nothing was executed")
                           .with_details(details)
                           .with_retryable(false);
        break;
      // Covers approvals that ended without a decision, such as stale or cancelled ones, and a
      // superseded one where the walk stopped early.
      default:
        answer.status = ToolCallStatus::error;
        answer.error = ToolErrorInfo(ToolErrorCode::stale,
                                     "approval " + a.id + " is " + status_word +
                                         " without a decision; nothing was executed")
                           .with_details(details)
                           .with_retryable(false);
        break;
    }
    summary = "served from cache: approval " + a.id + " is " + status_word;
    approval_id = a.id;
  }

  // Overwrites the identity of the earlier call, also in an answer taken from an approved
  // execution, so the caller sees its own call_id. The duration is 0 because no handler ran for
  // this call.
  answer.call_id = record.call_id;
  answer.duration_ms = 0;
  answer.deduped = true;
  record.status = answer.status;
  record.deduped = true;
  record.finished_at = clock.utc_now();
  record.duration_ms = 0;
  record.error = answer.error;
  record.summary = summary;
  // Links the record to the approval that was found last, which after an edit is not the one named
  // in the remembered answer.
  if (approval_id) record.approval_id = approval_id;
  if (!quiet) services_->observer->call_finished(record);
  co_return answer;
}

// ---------------------------------------------------------------------------------------
// Approvals and drafts

void Invoker::announce_approval(const ApprovalsEvent& event, bool store) {
  services_->observer->approval_changed(event, store);
  approvals_version_.modify([](std::uint64_t& v) { ++v; });
}

// The common end of an approval, to be called after its status has changed. It frees the account
// and instrument for a new draft, announces the event and takes the draft out. The draft is
// returned so that an approved run can later give it its final status.
std::optional<DraftInfo> Invoker::settle_approval(const Approval& approval, const ApprovalsEvent& event) {
  live_drafts_.release(approval.id);
  announce_approval(event, true);
  std::optional<DraftInfo> draft;
  {
    std::lock_guard lock(drafts_mutex_);
    // Extracting under the lock hands the draft to one caller only; a second settlement of the
    // same approval finds none and reports no draft change.
    if (auto node = pending_drafts_.extract(approval.id)) draft = std::move(node.mapped());
  }
  if (!draft) return std::nullopt;
  draft->status = draft_status_for(approval.status);
  services_->observer->draft_changed(*draft);
  return draft;
}

// Gives a draft its last status once the approved call has ended. outcome_unknown is kept apart
// from failed, because the order may have gone out.
void Invoker::settle_draft(InvokerObserver& observer, DraftInfo draft, const CallResult& answer) {
  if (answer.ok) draft.status = DraftStatus::submitted;
  else if (answer.error && answer.error->code == ToolErrorCode::outcome_unknown) draft.status = DraftStatus::unconfirmed;
  else draft.status = DraftStatus::failed;
  draft.error = answer.error;
  observer.draft_changed(draft);
}

std::vector<Approval> Invoker::expire_stale_approvals() {
  // take_stale returns the approvals it has ended, so each of them still needs its draft and
  // reservation settled here.
  auto stale = approvals_.take_stale(services_->clock->utc_now());
  for (const auto& a : stale) settle_approval(a, ApprovalWentStale{a});
  return stale;
}

// Counts trades towards the limit of each waiting approval; those that reach it end the same way
// as those that run out of time.
std::vector<Approval> Invoker::note_trades(const std::string& instrument, std::uint32_t count) {
  auto stale = approvals_.note_trades(instrument, count, services_->clock->utc_now());
  for (const auto& a : stale) settle_approval(a, ApprovalWentStale{a});
  return stale;
}

std::vector<DraftInfo> Invoker::live_drafts() const {
  std::vector<DraftInfo> out;
  {
    std::lock_guard lock(drafts_mutex_);
    for (const auto& [id, d] : pending_drafts_)
      if (d.status == DraftStatus::live) out.push_back(d);
  }
  // The map has no order of its own, so drafts are sorted by age. The draft id breaks ties and
  // keeps the list the same from one call to the next.
  std::sort(out.begin(), out.end(), [](const DraftInfo& a, const DraftInfo& b) {
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.draft_id < b.draft_id;
  });
  return out;
}

std::vector<std::string> Invoker::tick_watched_instruments() const {
  std::vector<std::string> out;
  // Only approvals with a trade limit and an instrument need their trades counted.
  for (const auto& a : approvals_.list())
    if (a.max_ticks && a.instrument) out.push_back(a.instrument->str());
  std::sort(out.begin(), out.end());
  // unique removes neighbours only, which is why the sort comes first: B, A, B becomes A, B, B and
  // then A, B.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Clears what is held for an origin that has gone. Its approvals are settled first, so observers
// and drafts hear of the cancellation, then its guard counters and its policy are removed.
std::vector<Approval> Invoker::drop_origin(const core::Origin& origin) {
  auto cancelled = approvals_.cancel_origin(origin, services_->clock->utc_now());
  for (const auto& a : cancelled) settle_approval(a, ApprovalResolved{a});
  guards_.forget_origin(origin.key());
  policies_.drop(origin.key());
  return cancelled;
}

// Rebuilds the context from the stored approval, as the requesting call is long over.
ToolContext Invoker::context_for(const Approval& approval, core::Timestamp started_at) const {
  ToolContext ctx;
  ctx.call_id = approval.call_id;
  ctx.session_id = approval.session_id;
  ctx.approval_id = approval.id;
  ctx.draft_id = approval.draft_id;
  // The tool acts for the origin that made the request, not for the user who approved it.
  ctx.origin = approval.origin;
  ctx.extensions = extensions_;
  ctx.started_at = started_at;
  return ctx;
}

// ---------------------------------------------------------------------------------------
// Resolution

namespace {
// Wraps an approval error so that json_rpc_code and message can answer by its inner kind.
ResolveError approval_refusal(ApprovalError e) {
  ResolveError r;
  r.kind = ResolveError::Kind::approval;
  r.approval_error = std::move(e);
  return r;
}
ResolveError refusal(ResolveError::Kind kind, std::string text, std::optional<ToolErrorInfo> error = std::nullopt) {
  ResolveError r;
  r.kind = kind;
  r.text = std::move(text);
  r.tool_error = std::move(error);
  return r;
}
}  // namespace

awaitable<std::expected<ResolveAnswer, ResolveError>> Invoker::resolve_approval(ApprovalsResolveParams params,
                                                                                 core::Origin resolver) {
  // Checks the decision and then takes one of three roads: reject ends the approval, edit replaces
  // it with a new pending one, and approve rechecks the input and runs the call. Approve may bring
  // changed input, which first replaces the approval and then runs without a second question.
  auto self = shared_from_this();
  // Held until this coroutine ends, so a second decision on the same approval waits and is then
  // checked against the state the first one left.
  auto lock = co_await resolution_lock_.lock();
  auto& clock = *services_->clock;
  const auto now = clock.utc_now();

  auto checked = approvals_.check_resolve(params.approval_id, params.decision, params.preview_hash,
                                          Resolver::from_origin(resolver), now);
  if (!checked) {
    if (checked.error().kind == ApprovalError::Kind::stale) {
      // check_resolve only reports that the time has run out. The settlement here releases the
      // reservation and updates the draft, while the resolver still gets the stale error.
      if (auto a = approvals_.get(params.approval_id)) settle_approval(*a, ApprovalWentStale{*a});
    }
    co_return std::unexpected(approval_refusal(checked.error()));
  }
  Approval approval = std::move(*checked);
  // The resolver's origin has been judged by check_resolve, so the decision is recorded as the
  // user's.
  ApprovalResolution resolution{params.decision, core::Origin::user(), params.note, now};

  if (params.decision == ApprovalDecision::reject) {
    auto done = approvals_.finish(approval.id, FinishEnd::reject, resolution, now);
    if (!done) co_return std::unexpected(approval_refusal(done.error()));
    settle_approval(*done, ApprovalResolved{*done});
    co_return ResolveAnswer{std::move(*done), std::nullopt, std::nullopt};
  }

  if (params.decision == ApprovalDecision::edit) {
    if (!params.input) co_return std::unexpected(approval_refusal(ApprovalError{ApprovalError::Kind::edit_without_input}));
    auto replaced = co_await replace_approval(approval, params.note, *params.input, now);
    if (!replaced) co_return std::unexpected(std::move(replaced.error()));
    // The old approval is announced as resolved before the new one is requested, then the draft
    // moves over. No handler runs: the edit needs a decision of its own.
    auto& [old, fresh, target] = *replaced;
    announce_approval(ApprovalResolved{old}, true);
    announce_approval(ApprovalRequested{fresh}, true);
    move_draft(old, fresh, target);
    co_return ResolveAnswer{old, std::nullopt, fresh};
  }

  // approve
  if (params.deadline && clock.utc_now() >= *params.deadline)
    co_return std::unexpected(refusal(ResolveError::Kind::refused, std::string(kLateRefusal)));
  if (params.input) {
    auto tool = registry_->get(approval.tool);
    if (!tool) co_return std::unexpected(refusal(ResolveError::Kind::unknown_tool, approval.tool));
    // Checked here and once more in replace_approval; doing it first keeps unreadable input away
    // from recheck.
    if (auto parsed = tool->parse_input(*params.input); !parsed)
      co_return std::unexpected(refusal(ResolveError::Kind::invalid_input, {}, parsed.error()));
    {
      auto ctx = context_for(approval, now);
      // Asks the tool whether the call still holds at the time of the decision. A refusal leaves
      // the approval pending, since nothing has been finished yet.
      auto rechecked = co_await tool->recheck(*params.input, ctx);
      if (!rechecked) co_return std::unexpected(refusal(ResolveError::Kind::refused, rechecked.error().message));
    }
    auto replaced = co_await replace_approval(approval, params.note, *params.input, now);
    if (!replaced) co_return std::unexpected(std::move(replaced.error()));
    auto& [old, fresh, target] = *replaced;
    announce_approval(ApprovalResolved{old}, true);
    move_draft(old, fresh, target);
    // From here on the new approval is the one that is finished and run. It was not announced as
    // requested, because settle_approval below announces it already resolved.
    approval = fresh;
  } else if (auto tool = registry_->get(approval.tool)) {
    auto ctx = context_for(approval, now);
    auto rechecked = co_await tool->recheck(approval.input, ctx);
    if (!rechecked) co_return std::unexpected(refusal(ResolveError::Kind::refused, rechecked.error().message));
  }

  // Registered before the approval turns approved. Otherwise a repeated call could see the
  // approved status, find no execution and answer that the result is unknown.
  auto execution = services_->approved->register_execution(approval.id);
  auto done = approvals_.finish(approval.id, FinishEnd::approve, resolution, now);
  if (!done) {
    // The decision did not take effect, so no run will follow and the registration is given up.
    execution.abandon();
    co_return std::unexpected(approval_refusal(done.error()));
  }
  // Returns the draft with status approved; run_approved passes it on until the answer decides
  // between submitted, unconfirmed and failed.
  auto draft = settle_approval(*done, ApprovalResolved{*done});
  auto result = co_await run_approved(*done, params.idempotency_key, std::move(execution), std::move(draft));
  co_return ResolveAnswer{std::move(*done), std::move(result), std::nullopt};
}

// Runs the stored input as a new call with its own record. On every road the answer must reach the
// execution, for callers waiting in answer_from_resolution, and the draft, for its last status.
awaitable<CallResult> Invoker::run_approved(Approval approval, std::optional<std::string> idempotency_key,
                                            ExecutionGuard execution, std::optional<DraftInfo> draft) {
  auto& clock = *services_->clock;
  auto services = services_;
  const auto start = clock.now();
  const auto started_at = clock.utc_now();

  ToolCallRecord record;
  record.call_id = core::new_call_id();
  record.tool = approval.tool;
  record.risk = approval.risk;
  record.origin = approval.origin;
  record.session_id = approval.session_id;
  record.input_hash = json::canonical_json_sha256(approval.input);
  // Masked without a redaction list for now, so the record is complete even if the tool is not
  // found; replaced as soon as the ToolSpec is known.
  record.input = audit_input(approval.input, {}, record.input_hash);
  record.status = ToolCallStatus::running;
  record.started_at = started_at;
  record.idempotency_key = idempotency_key;
  record.approval_id = approval.id;
  // Also makes conclude_call skip remembering the answer under the requesting origin.
  record.approved_by = approval.id;

  std::optional<IdempotencyGuard> slot;
  // Completes everything this run holds: slot, execution and draft. The financial road moves all
  // three into its task, so this must not be called after that.
  auto finish_run = [&](CallOutcome outcome) -> CallResult {
    auto answer = conclude_call(record, start, std::move(outcome), false);
    if (slot) slot->finish(answer, answer.worth_keeping(), services_->clock->utc_now());
    execution.complete(answer);
    if (draft) settle_draft(*services_->observer, std::move(*draft), answer);
    return answer;
  };

  auto tool = registry_->get(approval.tool);
  if (!tool) {
    co_return finish_run(OutcomeFailed{
        ToolErrorInfo(ToolErrorCode::unknown_tool, "tool " + approval.tool + " is no longer registered")});
  }
  record.input = audit_input(approval.input, tool->spec().redact, record.input_hash);
  if (idempotency_key) {
    // The key came with the user's decision, so it is claimed under "user" and cannot collide with
    // keys of the origin that asked for the approval.
    auto claim = co_await claim_key(record, "user", *idempotency_key, tool->spec().timeout_ms, false);
    if (claim.answer) {
      // The key was settled by an earlier call, so the handler does not run again. There is no
      // slot to finish, but the execution and the draft still need this answer.
      execution.complete(*claim.answer);
      if (draft) settle_draft(*services_->observer, std::move(*draft), *claim.answer);
      co_return std::move(*claim.answer);
    }
    if (claim.conflict) co_return finish_run(OutcomeFailed{std::move(*claim.conflict)});
    if (claim.slot) slot.emplace(std::move(*claim.slot));
  }
  services_->observer->call_started(record);
  auto ctx = context_for(approval, started_at);
  // context_for put in the id of the requesting call; the run is reported under its own id, and
  // the tool must see the same one.
  ctx.call_id = record.call_id;
  ctx.idempotency_key = idempotency_key;
  if (tool->spec().risk == ToolRisk::financial) {
    // Marked before the slot is moved away in the next statement.
    if (slot) slot->mark_executing();
    // The task takes slot, execution and draft, because it may outlive the wait below and must
    // then complete them itself.
    auto task = start_financial_execution(tool, approval.input, std::move(ctx), record, start, false, std::move(slot),
                                          std::move(execution), std::move(draft));
    co_return co_await await_financial_task(std::move(task));
  }
  auto outcome = co_await run_with_timeout(tool, approval.input, std::move(ctx));
  co_return finish_run(std::move(outcome));
}

// Makes the approval that takes the place of an edited one. Everything that can refuse the new
// input (parsing, target, preview, reservation) comes before supersede, so a refusal leaves the
// old approval undecided.
awaitable<std::expected<std::tuple<Approval, Approval, std::optional<ToolTarget>>, ResolveError>>
Invoker::replace_approval(const Approval& old, std::optional<std::string> note, json::Value input, core::Timestamp now) {
  auto tool = registry_->get(old.tool);
  if (!tool) co_return std::unexpected(refusal(ResolveError::Kind::unknown_tool, old.tool));
  if (auto parsed = tool->parse_input(input); !parsed)
    co_return std::unexpected(refusal(ResolveError::Kind::invalid_input, {}, parsed.error()));
  auto ctx = context_for(old, now);
  std::optional<ToolTarget> target;
  // A failed look-up is an error of the input, while a success without a target is allowed and
  // leaves target empty.
  if (auto t = co_await tool->target(input, ctx); !t)
    co_return std::unexpected(refusal(ResolveError::Kind::invalid_input, {}, t.error()));
  else if (*t)
    target = std::move(**t);
  auto shown = co_await tool->preview(input, ctx);
  if (!shown) co_return std::unexpected(refusal(ResolveError::Kind::invalid_input, {}, shown.error()));

  // Chosen here and not by the store, because the reservation made before supersede already has to
  // name the new approval.
  const auto new_id = core::new_prefixed_id("apr_");
  bool moved = false;
  if (old.kind == ApprovalKind::financial && target && old.draft_id) {
    auto key = LiveDraftKey::make(target->account_id, target->instrument);
    // Passes the place from the old approval to the new one under the same draft id, also when the
    // edit moves to another account or instrument. Another draft on that target refuses the edit.
    if (auto held = live_drafts_.reserve_replacing(key, old.id, *old.draft_id, new_id))
      co_return std::unexpected(refusal(ResolveError::Kind::live_draft, held->message()));
    moved = true;
  }
  ApprovalRequest req;
  req.call_id = old.call_id;
  req.tool = old.tool;
  req.origin = old.origin;
  req.kind = old.kind;
  req.risk = old.risk;
  req.draft_id = old.draft_id;
  // Origin, kind, risk and draft id are carried over, so an edit changes what is asked but not who
  // asks or how it is classed.
  req.replaces = old.id;
  req.input = input;
  req.preview = std::move(*shown);
  // Where the new input names no instrument or environment, the values of the old approval stay.
  req.instrument = target && target->instrument ? target->instrument_id() : old.instrument;
  req.environment = target && target->environment ? target->environment : old.environment;
  auto pair = approvals_.supersede(old.id, new_id, req, std::move(note), now);
  if (!pair) {
    // The new approval did not come into being, so the reservation made in its name is given up.
    live_drafts_.release(new_id);
    if (pair.error().kind == ApprovalError::Kind::stale) {
      // The old approval ran out of time while target and preview were awaited; it is settled like
      // any other stale one.
      if (auto a = approvals_.get(old.id)) settle_approval(*a, ApprovalWentStale{*a});
    }
    co_return std::unexpected(approval_refusal(pair.error()));
  }
  // The edited request has no target, or the old one had no draft id, so no reservation was passed
  // on and the old one has to be freed.
  if (old.kind == ApprovalKind::financial && !moved) live_drafts_.release(old.id);
  co_return std::tuple{std::move(pair->first), std::move(pair->second), std::move(target)};
}

// Keeps one draft, with its id and creation time, across an edit: it is filed under the new
// approval and shows the new preview and expiry. Without the new key, settle_approval would not
// find it when the fresh approval ends.
void Invoker::move_draft(const Approval& old, const Approval& fresh, const std::optional<ToolTarget>& target) {
  std::optional<DraftInfo> draft;
  {
    std::lock_guard lock(drafts_mutex_);
    if (auto node = pending_drafts_.extract(old.id)) draft = std::move(node.mapped());
  }
  // Approvals without a target have no draft entry, and neither does one whose draft has already
  // been settled.
  if (!draft) return;
  draft->approval_id = fresh.id;
  draft->preview = fresh.preview;
  draft->stale_at = fresh.stale_at;
  if (target) {
    draft->account = target->account_id;
    draft->instrument = target->instrument_id();
    // Like the approval itself, the draft keeps its old environment when the new target names
    // none.
    if (target->environment) draft->environment = target->environment;
  }
  // Called between the two locked sections, so the observer does not run under drafts_mutex_.
  services_->observer->draft_changed(*draft);
  std::lock_guard lock(drafts_mutex_);
  pending_drafts_.insert_or_assign(fresh.id, std::move(*draft));
}

}  // namespace corvane::host
