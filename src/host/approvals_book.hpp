#pragma once
// The approvals book (every approval of the process, by id, with the rules of resolving
// them) and the approved executions through which an approved call's one answer reaches
// every caller that waits for it.
// Threading: safe from any thread; each class has its own mutex, held for one
// operation, never across an await.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "async/clock.hpp"
#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "host/approval.hpp"
#include "host/idempotency.hpp"

namespace corvane::host {

struct StalenessSettings {
  std::optional<std::uint32_t> max_ticks = 1000;
  std::int64_t stale_after_ns = 60'000'000'000LL;
  friend bool operator==(const StalenessSettings&, const StalenessSettings&) = default;
};

struct ApprovalRequest {
  std::string call_id;
  std::string tool;
  std::optional<std::string> draft_id;
  std::optional<core::InstrumentId> instrument;
  std::optional<std::string> replaces;
  core::Origin origin;
  core::json::Value input;
  core::json::Value preview;
  ApprovalKind kind = ApprovalKind::modify;
  ToolRisk risk = ToolRisk::modify;
  std::optional<core::Environment> environment;
};

struct ApprovalError {
  enum class Kind { not_found, not_the_user, own_request, hash_mismatch, already_resolved, stale, edit_without_input };
  Kind kind = Kind::not_found;
  std::string approval_id;                               // for not found
  ApprovalStatus status = ApprovalStatus::pending;       // for already resolved
  std::string message() const;
};

// Who resolves: the user, or a caller that never may (an agent session, by its
// session id, or an outside client).
struct Resolver {
  enum class Kind { user, agent, external };
  Kind kind = Kind::user;
  std::string agent_session;  // for an agent
  static Resolver user() { return {}; }
  static Resolver agent(std::string session) { return Resolver{Kind::agent, std::move(session)}; }
  static Resolver from_origin(const core::Origin& o);
};

enum class FinishEnd { approve, reject, cancel };

template <class T>
using ApprovalResult = std::expected<T, ApprovalError>;

class Approvals {
 public:
  explicit Approvals(StalenessSettings settings, std::int64_t retention_ns = 3'600'000'000'000LL)
      : settings_(settings), retention_ns_(retention_ns) {}

  void set_settings(StalenessSettings s);
  StalenessSettings settings() const;

  Approval create(const ApprovalRequest& request, core::Timestamp t);
  std::optional<Approval> get(const std::string& id) const;
  std::vector<Approval> list() const;
  // Pending approvals stale at `now` become stale. Also forgets approvals that ended
  // longer ago than the retention window, so the book does not grow for ever.
  std::vector<Approval> take_stale(core::Timestamp now);
  std::vector<Approval> note_trades(const std::string& instrument, std::uint32_t count, core::Timestamp now);
  std::vector<Approval> cancel_origin(const core::Origin& origin, core::Timestamp now);

  ApprovalResult<Approval> check_resolve(const std::string& id, ApprovalDecision decision,
                                         const std::string& preview_hash, const Resolver& resolver,
                                         core::Timestamp now);
  ApprovalResult<Approval> finish(const std::string& id, FinishEnd end, std::optional<ApprovalResolution> resolution,
                                  core::Timestamp now);
  ApprovalResult<std::pair<Approval, Approval>> supersede(const std::string& old_id, const std::string& new_id,
                                                          const ApprovalRequest& request,
                                                          std::optional<std::string> note, core::Timestamp now);
  std::size_t size() const;

 private:
  struct Slot {
    Approval approval;
    core::Timestamp ended_at;  // meaningful once not pending
  };
  Approval build_locked(std::string id, const ApprovalRequest& request, core::Timestamp t) const;
  void end_locked(Slot& s, ApprovalStatus status, core::Timestamp now);

  mutable std::mutex settings_mutex_;
  StalenessSettings settings_;
  std::int64_t retention_ns_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Slot> table_;
};

class ApprovedExecutions;

// Held by whoever runs an approved call; its answer goes to every waiter.
class ExecutionGuard {
 public:
  ExecutionGuard(ExecutionGuard&& o) noexcept
      : approval_id_(std::move(o.approval_id_)), owner_(std::move(o.owner_)), disarmed_(std::exchange(o.disarmed_, true)) {}
  ExecutionGuard& operator=(ExecutionGuard&&) = delete;
  ~ExecutionGuard();
  void complete(const CallResult& answer);
  void abandon();
  const std::string& approval_id() const { return approval_id_; }

 private:
  friend class ApprovedExecutions;
  ExecutionGuard(std::string id, std::shared_ptr<ApprovedExecutions> owner)
      : approval_id_(std::move(id)), owner_(std::move(owner)) {}
  std::string approval_id_;
  std::shared_ptr<ApprovedExecutions> owner_;
  bool disarmed_ = false;
};

class ApprovedExecutions : public std::enable_shared_from_this<ApprovedExecutions> {
 public:
  static std::shared_ptr<ApprovedExecutions> make(std::shared_ptr<async::Clock> clock, std::int64_t retention_ns) {
    return std::shared_ptr<ApprovedExecutions>(new ApprovedExecutions(std::move(clock), retention_ns));
  }
  ExecutionGuard register_execution(const std::string& approval_id);
  std::optional<AnswerReader> lookup(const std::string& approval_id) const;
  void complete(const std::string& approval_id, const CallResult& answer);
  void abandon(const std::string& approval_id);
  void set_retention(std::int64_t retention_ns);
  std::size_t size() const;

 private:
  ApprovedExecutions(std::shared_ptr<async::Clock> clock, std::int64_t retention_ns)
      : clock_(std::move(clock)), retention_ns_(retention_ns) {}
  struct Entry {
    bool settled = false;
    core::Timestamp settled_at;
    std::unique_ptr<AnswerSender> sender;
    AnswerReader reader;
  };
  std::shared_ptr<async::Clock> clock_;
  mutable std::mutex mutex_;
  std::int64_t retention_ns_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace corvane::host
