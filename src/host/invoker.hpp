#pragma once
// The invoker: the one road of every tool call. It looks the tool up, honours an
// idempotency key and a deadline, asks the admission decision, checks the input,
// applies the call guards, and then runs the handler under its timeout, starts a
// financial execution that outlives its caller, or turns the call into an approval
// request. Every ending is recorded once through the observer, and refusals are
// answers, never errors.
//
// Threading: one Invoker is shared (by shared_ptr) by every task; every member is safe
// from any thread. Its tables each have their own mutex, held for one look-up or
// update and never across an await; approval resolutions are serialised by one
// asynchronous lock.
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "core/origin.hpp"
#include "host/admission.hpp"
#include "host/approval.hpp"
#include "host/approvals_book.hpp"
#include "host/call_record.hpp"
#include "host/guards.hpp"
#include "host/idempotency.hpp"
#include "host/origin_policy.hpp"
#include "host/tool.hpp"
#include "host/tool_registry.hpp"

namespace corvane::host {

// Shared services that handlers find by type.
using Extensions = std::unordered_map<std::type_index, std::shared_ptr<void>>;

class ToolContext {
 public:
  std::string call_id;
  std::optional<std::string> session_id;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> approval_id;
  std::optional<std::string> draft_id;
  core::Origin origin;
  Extensions extensions;
  core::Timestamp started_at;

  template <class T>
  std::shared_ptr<T> extension() const {
    auto it = extensions.find(std::type_index(typeid(T)));
    if (it == extensions.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }
};

// How the invoker reports. Must not block; never fails towards the invoker.
class InvokerObserver {
 public:
  virtual ~InvokerObserver() = default;
  virtual void call_started(const ToolCallRecord& record) = 0;
  virtual void call_finished(const ToolCallRecord& record) = 0;
  // A quiet call ended; its input is null and its input hash empty.
  virtual void quiet_finished(const ToolCallRecord& record) = 0;
  virtual void approval_changed(const ApprovalsEvent& event, bool store) = 0;
  virtual void draft_changed(const DraftInfo& draft) = 0;
};

struct ToolCall {
  std::optional<core::Timestamp> deadline;
  std::string name;
  std::optional<std::string> idempotency_key;
  std::optional<std::string> call_id;
  core::Origin origin;
  core::json::Value input;
  InvokeSurface surface;
};

// The settings the invoker reads; the runtime fills them from `agent.` and
// `approvals.` settings (see invoker_settings.hpp) and replaces them on change.
struct InvokerSettings {
  GuardSettings guards;
  StalenessSettings staleness;
};

using HandlerTask = async::TaskHandle<ToolResult<ToolReply>>;

struct OutcomeOk {
  core::json::ValueText output;
  std::optional<std::string> summary;
};
struct OutcomeFailed {
  ToolErrorInfo error;
};
struct OutcomeDenied {
  ToolErrorInfo error;
};
struct OutcomePending {
  Approval approval;
};
struct OutcomeTimedOutFinancial {
  ToolErrorInfo error;
  std::shared_ptr<HandlerTask> task;  // still running
};
using CallOutcome = std::variant<OutcomeOk, OutcomeFailed, OutcomeDenied, OutcomePending, OutcomeTimedOutFinancial>;

struct ResolveAnswer {
  Approval approval;
  std::optional<CallResult> result;
  std::optional<Approval> replacement;
};
// Written as {"approval","result","replacement"} in this order, absent members as null.
const core::json::Record& json_decl(core::json::Tag<ResolveAnswer>);

struct ResolveError {
  enum class Kind { approval, invalid_input, unknown_tool, live_draft, refused };
  Kind kind = Kind::approval;
  std::optional<ApprovalError> approval_error;
  std::optional<ToolErrorInfo> tool_error;
  std::string text;  // tool name, live-draft text or refusal text
  std::string message() const;
  int json_rpc_code() const;
};

class Invoker : public std::enable_shared_from_this<Invoker> {
 public:
  static std::shared_ptr<Invoker> make(std::shared_ptr<const ToolRegistry> registry,
                                       std::shared_ptr<InvokerObserver> observer,
                                       std::shared_ptr<async::Clock> clock, boost::asio::any_io_executor executor,
                                       InvokerSettings settings = {});
  // Before the invoker is shared.
  void set_extensions(Extensions extensions) { extensions_ = std::move(extensions); }

  // Runs one call; every refusal or failure is an answer.
  boost::asio::awaitable<CallResult> invoke(ToolCall call);

  // The user's decision on an approval; `resolver` must be the user.
  boost::asio::awaitable<std::expected<ResolveAnswer, ResolveError>> resolve_approval(ApprovalsResolveParams params,
                                                                                       core::Origin resolver);

  // Records every financial call still running as ended with an unknown outcome.
  std::vector<ToolCallRecord> interrupt_on_shutdown();

  std::vector<Approval> expire_stale_approvals();
  std::vector<Approval> note_trades(const std::string& instrument, std::uint32_t count);
  std::vector<Approval> pending_approvals() const { return approvals_.list(); }
  std::optional<Approval> approval(const std::string& id) const { return approvals_.get(id); }
  std::vector<DraftInfo> live_drafts() const;
  std::vector<std::string> tick_watched_instruments() const;
  std::vector<Approval> drop_origin(const core::Origin& origin);
  // Version of the approvals, bumped on every change; receivers wake on it.
  async::WatchReceiver<std::uint64_t> approvals_changes() const { return approvals_version_.subscribe(); }

  OriginPolicy origin_policy(const core::Origin& origin) const { return policies_.get(origin); }
  void set_origin_policy(const core::Origin& origin, OriginPolicy policy) { policies_.set(origin, std::move(policy)); }

  TurnGuards& turn_guards() { return guards_; }
  void set_guard_settings(GuardSettings settings);
  void set_staleness(StalenessSettings settings) { approvals_.set_settings(settings); }

 private:
  struct InFlightEntry {
    ToolCallRecord record;
    std::optional<std::string> approval_id;
    std::optional<DraftInfo> draft;
  };
  // What every call and spawned task holds.
  struct Services {
    std::shared_ptr<InvokerObserver> observer;
    std::shared_ptr<async::Clock> clock;
    boost::asio::any_io_executor executor;
    std::shared_ptr<ApprovedExecutions> approved;
    std::mutex in_flight_mutex;
    std::unordered_map<std::string, InFlightEntry> in_flight;
  };

  Invoker(std::shared_ptr<const ToolRegistry> registry, std::shared_ptr<InvokerObserver> observer,
          std::shared_ptr<async::Clock> clock, boost::asio::any_io_executor executor, InvokerSettings settings);

  boost::asio::awaitable<CallOutcome> run_with_timeout(std::shared_ptr<Tool> tool, core::json::Value input,
                                                       ToolContext ctx);
  static CallOutcome outcome_from_join(const std::string& tool, HandlerTask::Result result);
  static CallResult finish_call(const std::shared_ptr<Services>& services, ToolCallRecord& record,
                                async::MonoTime start, CallOutcome outcome, bool quiet, std::optional<DraftInfo> draft);
  static boost::asio::awaitable<void> watch_late_outcome(std::shared_ptr<Services> services, ToolCallRecord record,
                                                         async::MonoTime start, bool quiet,
                                                         std::optional<DraftInfo> draft,
                                                         std::shared_ptr<HandlerTask> task);
  CallResult conclude_call(ToolCallRecord& record, async::MonoTime start, CallOutcome outcome, bool quiet);

  async::TaskHandle<CallResult> start_financial_execution(std::shared_ptr<Tool> tool, core::json::Value input,
                                                          ToolContext ctx,
                                                          ToolCallRecord record, async::MonoTime start, bool quiet,
                                                          std::optional<IdempotencyGuard> slot,
                                                          std::optional<ExecutionGuard> execution,
                                                          std::optional<DraftInfo> draft);
  static boost::asio::awaitable<CallResult> financial_task(std::shared_ptr<Invoker> self, std::shared_ptr<Tool> tool,
                                                           core::json::Value input, ToolContext ctx, ToolCallRecord record,
                                                           async::MonoTime start, bool quiet,
                                                           std::optional<IdempotencyGuard> slot,
                                                           std::optional<ExecutionGuard> execution,
                                                           std::optional<DraftInfo> draft);
  static boost::asio::awaitable<CallResult> await_financial_task(async::TaskHandle<CallResult> task);

  boost::asio::awaitable<CallOutcome> request_approval(const std::shared_ptr<Tool>& tool, const core::json::Value& input,
                                                       const ToolContext& ctx, bool financial,
                                                       const std::optional<ToolTarget>& target);
  boost::asio::awaitable<CallResult> answer_from_resolution(ToolCallRecord record, CallResult earlier, bool quiet);

  // Claims or replays an idempotency key: a settled answer, or a held slot.
  struct KeyClaim {
    std::optional<CallResult> answer;  // the call ends with it (already reported)
    std::optional<IdempotencyGuard> slot;
    std::optional<ToolErrorInfo> conflict;
  };
  boost::asio::awaitable<KeyClaim> claim_key(ToolCallRecord& record, const std::string& origin_key,
                                             const std::string& key, std::uint64_t timeout_ms, bool quiet);

  void announce_approval(const ApprovalsEvent& event, bool store);
  std::optional<DraftInfo> settle_approval(const Approval& approval, const ApprovalsEvent& event);
  static void settle_draft(InvokerObserver& observer, DraftInfo draft, const CallResult& answer);

  boost::asio::awaitable<std::expected<std::tuple<Approval, Approval, std::optional<ToolTarget>>, ResolveError>>
  replace_approval(const Approval& old, std::optional<std::string> note, core::json::Value input, core::Timestamp now);
  void move_draft(const Approval& old, const Approval& fresh, const std::optional<ToolTarget>& target);
  boost::asio::awaitable<CallResult> run_approved(Approval approval, std::optional<std::string> idempotency_key,
                                                  ExecutionGuard execution, std::optional<DraftInfo> draft);
  ToolContext context_for(const Approval& approval, core::Timestamp started_at) const;

  std::shared_ptr<const ToolRegistry> registry_;
  std::shared_ptr<Services> services_;
  std::shared_ptr<IdempotencyStore> idempotency_;
  Extensions extensions_;
  Approvals approvals_;
  async::WatchSender<std::uint64_t> approvals_version_{0};
  mutable std::mutex drafts_mutex_;
  std::unordered_map<std::string, DraftInfo> pending_drafts_;  // approval id -> draft
  TurnGuards guards_;
  RateLimiter rate_limiter_;
  LiveDrafts live_drafts_;
  OriginPolicies policies_;
  async::AsyncMutex resolution_lock_;
};

}  // namespace corvane::host
