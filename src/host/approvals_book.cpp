/*
 * Takes an approval from request to outcome, then delivers the answer of the call it allowed. In
 * Approvals, create stores a pending entry, check_resolve vets an answer, and finish or supersede
 * ends the entry. Age, trades or cancel_origin can end it sooner, so those two test the status
 * again under the lock. An entry leaves pending at most once. In ApprovedExecutions,
 * register_execution hands out a guard whose complete sends the answer to the readers that lookup
 * gives out.
 */
#include "host/approvals_book.hpp"

#include <algorithm>
#include <limits>

#include "core/generated_id.hpp"

namespace corvane::host {

std::string ApprovalError::message() const {
  switch (kind) {
    case Kind::not_found: return "approval " + approval_id + " not found";
    case Kind::not_the_user: return "only the user can resolve approvals";
    case Kind::own_request: return "an agent can never approve its own request";
    case Kind::hash_mismatch: return "preview hash mismatch: the approval changed since it was shown";
    case Kind::already_resolved: return "approval already " + std::string(approval_status_title(status));
    case Kind::stale: return "approval is stale; ask for a fresh preview";
    case Kind::edit_without_input: return "edit requires replacement input";
  }
  return "approval refused";
}

// An origin that is neither an agent nor external counts as the user, the one kind check_resolve
// lets through.
Resolver Resolver::from_origin(const core::Origin& o) {
  if (auto* a = o.agent()) return Resolver::agent(a->session_id.text());
  if (o.external()) return Resolver{Kind::external, {}};
  return Resolver::user();
}

// Affects only approvals built afterwards: build_locked copies the limits into each approval, so
// those already in the table keep theirs.
void Approvals::set_settings(StalenessSettings s) {
  std::lock_guard lock(settings_mutex_);
  settings_ = s;
}

StalenessSettings Approvals::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

Approval Approvals::build_locked(std::string id, const ApprovalRequest& req, core::Timestamp t) const {
  // Takes settings_mutex_ and releases it. create and supersede get here before they lock mutex_,
  // so the two mutexes are never held together.
  const auto s = settings();
  Approval a;
  a.id = std::move(id);
  a.kind = req.kind;
  a.status = ApprovalStatus::pending;
  a.origin = req.origin;
  if (auto* ag = req.origin.agent()) a.session_id = ag->session_id.text();
  a.call_id = req.call_id;
  a.tool = req.tool;
  a.risk = req.risk;
  a.input = req.input;
  a.preview = req.preview;
  // Ties an answer to what was shown: check_resolve refuses any other hash.
  a.preview_hash = preview_hash(req.tool, req.input, req.preview);
  a.draft_id = req.draft_id;
  a.environment = req.environment;
  a.instrument = req.instrument;
  a.created_at = t;
  a.stale_at = core::Timestamp{t.ns + s.stale_after_ns};
  if (req.kind == ApprovalKind::financial) a.max_ticks = s.max_ticks;
  a.replaces = req.replaces;
  return a;
}

// The caller holds mutex_ and has checked that the approval is pending. ended_at starts the
// retention window that take_stale measures.
void Approvals::end_locked(Slot& s, ApprovalStatus status, core::Timestamp now) {
  s.approval.status = status;
  s.ended_at = now;
}

Approval Approvals::create(const ApprovalRequest& request, core::Timestamp t) {
  auto a = build_locked(core::new_prefixed_id("apr_"), request, t);
  std::lock_guard lock(mutex_);
  table_.insert_or_assign(a.id, Slot{a, {}});
  return a;
}

std::optional<Approval> Approvals::get(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return std::nullopt;
  return it->second.approval;
}

std::vector<Approval> Approvals::list() const {
  std::vector<Approval> out;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, s] : table_)
      if (s.approval.status == ApprovalStatus::pending) out.push_back(s.approval);
  }
  // The id breaks ties, since the table's own order is unspecified.
  std::sort(out.begin(), out.end(), [](const Approval& a, const Approval& b) {
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.id < b.id;
  });
  return out;
}

std::vector<Approval> Approvals::take_stale(core::Timestamp now) {
  std::vector<Approval> out;
  std::lock_guard lock(mutex_);
  // Strictly greater: with the default window of one hour, an approval that ended exactly an hour
  // ago stays. Pending ones are kept at any age.
  std::erase_if(table_, [&](const auto& kv) {
    return kv.second.approval.status != ApprovalStatus::pending && now.ns - kv.second.ended_at.ns > retention_ns_;
  });
  for (auto& [id, s] : table_) {
    if (s.approval.status == ApprovalStatus::pending && s.approval.is_stale_at(now)) {
      // Ended with the current time, so it stays for a window and a late answer gets
      // already_resolved, not not_found.
      end_locked(s, ApprovalStatus::stale, now);
      out.push_back(s.approval);
    }
  }
  return out;
}

std::vector<Approval> Approvals::note_trades(const std::string& instrument, std::uint32_t count, core::Timestamp now) {
  std::vector<Approval> out;
  std::lock_guard lock(mutex_);
  for (auto& [id, s] : table_) {
    auto& a = s.approval;
    if (a.status != ApprovalStatus::pending || !a.instrument || a.instrument->str() != instrument) continue;
    const auto max = std::numeric_limits<std::uint32_t>::max();
    // Adds without wrapping. With ticks_seen at 4'294'967'290 and a count of 10, only 5 fit, so it
    // stops at 4'294'967'295; a plain sum would wrap to 4.
    a.ticks_seen = (max - a.ticks_seen < count) ? max : a.ticks_seen + count;
    if (a.is_stale_at(now)) {
      end_locked(s, ApprovalStatus::stale, now);
      out.push_back(a);
    }
  }
  return out;
}

std::vector<Approval> Approvals::cancel_origin(const core::Origin& origin, core::Timestamp now) {
  std::vector<Approval> out;
  const auto* agent = origin.agent();
  std::lock_guard lock(mutex_);
  for (auto& [id, s] : table_) {
    auto& a = s.approval;
    if (a.status != ApprovalStatus::pending) continue;
    // Approvals of the same agent session match even where the rest of the origin differs.
    const bool same = a.origin == origin || (agent && a.session_id == agent->session_id.text());
    if (!same) continue;
    end_locked(s, ApprovalStatus::cancelled, now);
    out.push_back(a);
  }
  return out;
}

// Vets an answer and returns a copy. On success the approval is still pending; finish or supersede
// has to end it.
ApprovalResult<Approval> Approvals::check_resolve(const std::string& id, ApprovalDecision decision,
                                                  const std::string& hash, const Resolver& resolver,
                                                  core::Timestamp now) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return std::unexpected(ApprovalError{ApprovalError::Kind::not_found, id});
  auto& s = it->second;
  // Tested before status and hash, so a caller other than the user learns nothing about either. An
  // agent gets own_request only for its own session's approval.
  if (resolver.kind != Resolver::Kind::user) {
    const auto* ag = s.approval.origin.agent();
    if (resolver.kind == Resolver::Kind::agent && ag && ag->session_id.text() == resolver.agent_session)
      return std::unexpected(ApprovalError{ApprovalError::Kind::own_request});
    return std::unexpected(ApprovalError{ApprovalError::Kind::not_the_user});
  }
  if (s.approval.status != ApprovalStatus::pending)
    return std::unexpected(ApprovalError{ApprovalError::Kind::already_resolved, id, s.approval.status});
  if (hash != s.approval.preview_hash) return std::unexpected(ApprovalError{ApprovalError::Kind::hash_mismatch});
  // Comes before the staleness test, so the user can still reject an approval whose time is up.
  if (decision == ApprovalDecision::reject) return s.approval;
  if (s.approval.is_stale_at(now)) {
    // The failed attempt itself ends the approval: trying again gives already_resolved with the
    // status stale.
    end_locked(s, ApprovalStatus::stale, now);
    return std::unexpected(ApprovalError{ApprovalError::Kind::stale});
  }
  return s.approval;
}

ApprovalResult<Approval> Approvals::finish(const std::string& id, FinishEnd end,
                                           std::optional<ApprovalResolution> resolution, core::Timestamp now) {
  std::lock_guard lock(mutex_);
  auto it = table_.find(id);
  if (it == table_.end()) return std::unexpected(ApprovalError{ApprovalError::Kind::not_found, id});
  auto& s = it->second;
  // The lock was free since check_resolve, so another caller may have ended it. The first to get
  // here wins.
  if (s.approval.status != ApprovalStatus::pending)
    return std::unexpected(ApprovalError{ApprovalError::Kind::already_resolved, id, s.approval.status});
  const auto status = end == FinishEnd::approve  ? ApprovalStatus::approved
                      : end == FinishEnd::reject ? ApprovalStatus::rejected
                                                 : ApprovalStatus::cancelled;
  end_locked(s, status, now);
  if (resolution) {
    // Overwrites whatever the caller put in by.
    resolution->by = core::Origin::user();
    s.approval.resolution = std::move(resolution);
  }
  return s.approval;
}

ApprovalResult<std::pair<Approval, Approval>> Approvals::supersede(const std::string& old_id, const std::string& new_id,
                                                                   const ApprovalRequest& request,
                                                                   std::optional<std::string> note,
                                                                   core::Timestamp now) {
  auto req = request;
  req.replaces = old_id;
  auto fresh = build_locked(new_id, req, now);  // reads the settings before the table lock
  std::lock_guard lock(mutex_);
  auto it = table_.find(old_id);
  if (it == table_.end()) return std::unexpected(ApprovalError{ApprovalError::Kind::not_found, old_id});
  auto& s = it->second;
  if (s.approval.status != ApprovalStatus::pending)
    return std::unexpected(ApprovalError{ApprovalError::Kind::already_resolved, old_id, s.approval.status});
  // A stale approval can't be edited into a fresh one; it ends here and the replacement already
  // built is dropped.
  if (s.approval.is_stale_at(now)) {
    end_locked(s, ApprovalStatus::stale, now);
    return std::unexpected(ApprovalError{ApprovalError::Kind::stale});
  }
  end_locked(s, ApprovalStatus::superseded, now);
  s.approval.resolution = ApprovalResolution{ApprovalDecision::edit, core::Origin::user(), std::move(note), now};
  s.approval.replaced_by = new_id;
  auto old = s.approval;
  // Done in the same lock hold that ended the old one, so no reader finds the old superseded and
  // the new missing.
  table_.insert_or_assign(new_id, Slot{fresh, {}});
  return std::pair{std::move(old), std::move(fresh)};
}

std::size_t Approvals::size() const {
  std::lock_guard lock(mutex_);
  return table_.size();
}

// ---- ApprovedExecutions ----

ExecutionGuard ApprovedExecutions::register_execution(const std::string& approval_id) {
  auto sender = std::make_unique<AnswerSender>(std::nullopt);
  auto reader = sender->subscribe();
  {
    std::lock_guard lock(mutex_);
    // Replacing an entry drops its sender, which closes the earlier channel.
    entries_.insert_or_assign(approval_id, Entry{false, {}, std::move(sender), std::move(reader)});
  }
  // The guard shares ownership, so this object outlives a running call. shared_from_this needs an
  // owning shared_ptr, which make provides.
  return ExecutionGuard(approval_id, shared_from_this());
}

// A settled entry still gives a reader until it is swept, so a late caller can get the answer.
std::optional<AnswerReader> ApprovedExecutions::lookup(const std::string& approval_id) const {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(approval_id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.reader;
}

void ApprovedExecutions::complete(const std::string& approval_id, const CallResult& answer) {
  const auto now = clock_->utc_now();
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(approval_id); it != entries_.end()) {
    if (it->second.sender) it->second.sender->send(answer);
    it->second.settled = true;
    it->second.settled_at = now;
  }
  // Unsettled entries are never swept, however long the call runs. Settled ones can outlast the
  // window, since the sweep runs only here.
  std::erase_if(entries_, [&](const auto& kv) {
    return kv.second.settled && now.ns - kv.second.settled_at.ns > retention_ns_;
  });
}

// Drops the sender with no answer sent, which closes the channel for its readers.
void ApprovedExecutions::abandon(const std::string& approval_id) {
  std::lock_guard lock(mutex_);
  entries_.erase(approval_id);
}

void ApprovedExecutions::set_retention(std::int64_t retention_ns) {
  std::lock_guard lock(mutex_);
  retention_ns_ = retention_ns;
}

std::size_t ApprovedExecutions::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

// disarmed_ is set after the owner's call returns, so if that throws, the destructor still tries
// to answer.
void ExecutionGuard::complete(const CallResult& answer) {
  if (disarmed_ || !owner_) return;
  owner_->complete(approval_id_, answer);
  disarmed_ = true;
}

void ExecutionGuard::abandon() {
  if (disarmed_ || !owner_) return;
  owner_->abandon(approval_id_);
  disarmed_ = true;
}

// Last resort when the holder left without an answer, say by an exception: waiters get
// outcome_unknown. It is not retryable, because the call may have taken effect. A moved-from guard
// is disarmed and does nothing.
ExecutionGuard::~ExecutionGuard() {
  if (disarmed_ || !owner_) return;
  complete(CallResult::failure(
      ToolErrorInfo(ToolErrorCode::outcome_unknown,
                    "the approved call (approval " + approval_id_ +
                        ") was interrupted before its result was recorded; its outcome is unknown: check orders "
                        "and the activity log (tool.calls) before trying again")
          .with_retryable(false)));
}

}  // namespace corvane::host
