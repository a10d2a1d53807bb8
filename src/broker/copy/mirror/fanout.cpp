/*
 * Carries a leader's order action over to the followers of its copy group and gathers their
 * outcomes into one report. An action locks the group, picks the target followers, runs the
 * leader's own request on the order road and then starts one task for each follower, all sharing
 * one deadline. The lock stays with the action until it returns, so the leader's step and its
 * copies form one unit for the group. Where no copy applies, the leader's action still runs and
 * its answer goes back without a report. The report is recorded before it is attached to the
 * answer or to its error details.
 */
#include "broker/copy/mirror/fanout.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "async/steps_at_once.hpp"
#include "broker/copy/manage.hpp"
#include "broker/copy/mirror/follower_actions.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/copy/sync/actions.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;
namespace json = core::json;
using host::ToolErrorInfo;
namespace io = orders::io;

namespace {

// ---- messages ----
constexpr std::string_view kNoAnswer = "no answer in {} s; check its orders";
// These phrases name the action in the recorded report and in the note, with the placeholder
// filled by an order description or a symbol, as in "Flatten ES".
constexpr std::string_view kMoveWords = "Move {}";
constexpr std::string_view kCancelWords = "Cancel {}";
constexpr std::string_view kCancelAllWords = "Cancel all orders";
constexpr std::string_view kCancelSomeWords = "Cancel {} orders";
constexpr std::string_view kFlattenWords = "Flatten {}";
constexpr std::string_view kFlattenAllWords = "Flatten everything";
constexpr std::string_view kBreakevenWords = "Breakeven {}";
constexpr std::string_view kLeaderUnread = "the leader's position could not be read; nothing copied";

std::shared_ptr<spdlog::logger> copy_log() {
  auto l = spdlog::get("corvane_broker::copy");
  // spdlog gives a null pointer for a name that is not registered, so the default logger stands in
  // and callers can use the result unchecked.
  return l ? l : spdlog::default_logger();
}

// The symbol the account's connection trades for the text, else the text trimmed and
// upper-cased.
std::string symbol_for(const CopyMirror& mirror, const core::AccountId& account, std::string_view text) {
  if (auto id = mirror.road().instrument_for(account.text(), text)) return std::string(id->symbol());
  std::string out(core::trim_unicode_space(text));
  // Only ASCII letters change; other characters pass through as they are, so " es " becomes "ES".
  // The result is used for wording, while the request itself keeps the caller's text.
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// An action's copy run: the group with its lock, the target followers, the names.
struct Run {
  // Holds the group's lock guard, so a Run must stay alive until the last follower has been waited
  // for; letting it go earlier would let another action on the group in between.
  LeaderGroup locked;
  std::vector<CopyFollower> targets;
  AccountNames names;
  std::string leader_name;
};

// The run for an action of `tool` on the account, none when it is not copied.
asio::awaitable<std::optional<Run>> start_run(CopyMirror& mirror, const core::AccountId& account,
                                              std::string_view tool, json::Value input, const LeaderCall& call) {
  // The lock comes before the choice of targets, so followers are picked from the group as it
  // stands under the lock. An early return with no targets drops the guard, and the leader's
  // action then runs without the lock.
  auto locked = co_await lock_leader(mirror, account);
  if (!locked) co_return std::nullopt;
  auto targets = copy_targets(mirror, locked->group, tool, input, call);
  if (targets.empty()) co_return std::nullopt;
  Run run{std::move(*locked), std::move(targets), {}, {}};
  run.names = co_await copy_names_of(mirror, account, run.targets);
  run.leader_name = name_or_id(run.names, account.text());
  co_return run;
}

// Every target follower at once in its frame; the report, recorded and noted.
template <class Action>
asio::awaitable<CopyReport> fan_out(CopyMirror& mirror, const Run& run, const LeaderCall& call,
                                    std::string_view words, Action action) {
  std::vector<FollowerRun> runs;
  runs.reserve(run.targets.size());
  auto frames = FollowerFrame::many(run.targets.size());
  for (std::size_t i = 0; i < run.targets.size(); ++i) {
    const auto& f = run.targets[i];
    // The frame is kept twice: here, so that the waiting side can end it at the deadline, and in
    // the request, where the follower's copy uses it.
    runs.push_back(FollowerRun{frames[i], core::AccountId(f.account_id), name_or_id(run.names, f.account_id)});
  }
  // Each follower's request is made as its copy starts (see FollowerWork).
  auto work = [&](std::size_t i) {
    const auto& f = run.targets[i];
    FollowerRequest request{&mirror,         run.locked.group, f, call, run.leader_name,
                            name_or_id(run.names, f.account_id), std::move(frames[i])};
    return action(std::move(request));
  };
  CopyReport report;
  report.group_id = run.locked.group.id;
  report.group_name = run.locked.group.name;
  report.leader_id = run.locked.group.leader_id;
  report.results = co_await run_followers(mirror.clock(), kLeaderActionWaitSeconds, std::move(runs), std::move(work));
  finish_action_report(mirror, report, words);
  co_return report;
}

// Works for an output type that has a `copies` field; a failed answer carries the same report in
// its error details, so the followers' outcomes are not lost when the leader's action fails.
template <class Out>
void attach(std::expected<Out, ToolErrorInfo>& answer, const CopyReport& report) {
  if (answer) {
    answer->copies = report;
  } else {
    attach_copy_report(answer.error(), report);
  }
}

// The leader's own action under the group's copy lock, then, when the action is copied,
// every target follower's copy whatever the leader's answer, the report attached to it.
template <class Leader, class Follower>
auto leader_then_copies(CopyMirror& mirror, const core::AccountId& account, std::string_view tool,
                        json::Value key, const LeaderCall& call, const std::string& words, Leader& leader,
                        Follower& follower) -> decltype(leader()) {
  // The run is prepared before the leader acts, so the group is already locked and its targets
  // fixed when the leader's request goes out. The key must be the input in the form the preview
  // was kept under, since an approved call looks its followers up by it.
  auto run = co_await start_run(mirror, account, tool, std::move(key), call);
  auto out = co_await leader();
  if (!run) co_return out;
  auto report = co_await fan_out(mirror, *run, call, words, follower);
  attach(out, report);
  co_return out;
}

}  // namespace

std::string no_answer_words(std::int64_t seconds) { return fmt::format(kNoAnswer, seconds); }

// Gives one result for each run, in the order of the runs, whether or not the follower answered in
// time. The wait has a limit but the copies do not: a late one keeps running after this returns,
// and its later result does not reach the report.
asio::awaitable<std::vector<CopyResult>> run_followers(std::shared_ptr<async::Clock> clock,
                                                       std::int64_t wait_seconds, std::vector<FollowerRun> runs,
                                                       FollowerWork work) {
  if (runs.empty()) co_return std::vector<CopyResult>{};
  auto ex = co_await asio::this_coro::executor;
  // Taken before the first task starts, so the time spent starting the tasks counts towards the
  // wait.
  const auto deadline = clock->now() + std::chrono::seconds(wait_seconds);
  // The crash handler owns its own copy of the ids, because a task can fail after this coroutine
  // has returned and the runs are moved from below.
  std::vector<std::string> accounts;
  accounts.reserve(runs.size());
  for (const auto& run : runs) accounts.push_back(run.account.text());
  auto log_crash = [accounts = std::move(accounts)](std::size_t i, std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& x) {
      copy_log()->error("follower copy crashed account={} error={}", accounts[i], x.what());
    } catch (...) {
      copy_log()->error("follower copy crashed account={}", accounts[i]);
    }
  };
  // Each copy is a task of its own on the caller's executor, not cancelled with the
  // caller: a send handed to the order service finishes whatever happens here.
  auto steps = async::StepsAtOnce<CopyResult>::make(runs.size(), std::move(log_crash));
  for (std::size_t i = 0; i < runs.size(); ++i) steps->start(ex, i, work(i));
  // One wait for all: they started together, so their answer waits end together.
  if (!steps->all_ended())
    (void)co_await async::before_deadline(*clock, deadline, steps->async_all_ended(asio::deferred));
  std::vector<CopyResult> results;
  results.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    // Results are taken by index, so one slow follower does not hide the answers of the others:
    // with three followers and the second late, the first and third keep their real outcomes and
    // the second becomes unknown.
    if (auto got = steps->take(i)) {
      results.push_back(std::move(*got));
      continue;
    }
    // The task goes on with what it already handed to the order service; nothing more.
    runs[i].frame.end();
    CopyResult r;
    r.account_id = std::move(runs[i].account);
    r.account = std::move(runs[i].name);
    r.outcome = CopyOutcome::unknown;
    r.text = no_answer_words(wait_seconds);
    results.push_back(std::move(r));
  }
  co_return results;
}

// A report with no results leaves no trace. Any other is recorded, and a single outcome other than
// copied, unknown included, also puts a note in the book. Both use one time reading, so the record
// and its note agree.
void finish_action_report(CopyMirror& mirror, const CopyReport& report, std::string_view words) {
  if (report.results.empty()) return;
  const auto now = mirror.clock()->utc_now();
  mirror.sync().record_report(words, report, now);
  const bool all = std::all_of(report.results.begin(), report.results.end(),
                               [](const CopyResult& r) { return r.outcome == CopyOutcome::copied; });
  if (all) return;
  auto note = sync::report_note_text(report, words, now);
  copy_log()->info("copy of a leader action not complete group={} title={}", report.group_id, note.title);
  mirror.book().note(std::move(note));
}

// Creates the details when the error has none, and replaces an earlier "copies" entry. Details
// that are not an object are left untouched, and the report is then absent from the error, though
// it was already recorded.
void attach_copy_report(ToolErrorInfo& error, const CopyReport& report) {
  if (!error.details) error.details = json::Value(json::Object{});
  if (!error.details->is_object()) return;
  error.details->as_object().insert_or_assign("copies", json::to_value(report));
}

// Picks the followers in group order, leaving out the paused ones. For a call with an approval,
// the list is also limited to the accounts kept with its preview, so a follower added after the
// preview is not copied to.
std::vector<CopyFollower> copy_targets(const CopyMirror& mirror, const CopyGroup& group, std::string_view tool,
                                       const json::Value& input, const LeaderCall& call) {
  std::vector<CopyFollower> out;
  std::optional<std::vector<core::AccountId>> kept;
  if (call.approval_id) {
    kept = mirror.kept_preview(copy_preview_key(tool, input));
    // An approved action whose preview is no longer kept goes to no follower, rather than to a
    // list that the approval may not have covered.
    if (!kept) return out;
  }
  for (const auto& f : group.followers) {
    if (f.paused) continue;
    // The preview can only narrow the list: a follower that was in it but has since been paused or
    // removed stays out.
    if (kept && std::find(kept->begin(), kept->end(), core::AccountId(f.account_id)) == kept->end()) continue;
    out.push_back(f);
  }
  return out;
}

// The book is read twice because waiting for the lock can take time. The first read only finds
// which lock to take; the second decides, so a group that was deleted, switched off or given
// another leader during the wait yields none.
asio::awaitable<std::optional<LeaderGroup>> lock_leader(CopyMirror& mirror, const core::AccountId& account) {
  auto found = mirror.book().leader_group(account);
  if (!found) co_return std::nullopt;
  auto guard = co_await mirror.lock_group(found->id);
  // The group as it stands once the lock is held.
  auto group = mirror.book().group(found->id);
  if (!group || !group->enabled || group->leader_id != account) co_return std::nullopt;
  co_return LeaderGroup{std::move(*group), std::move(guard)};
}

// Unlike a cancel, a change that fails for the leader is not copied: the followers would otherwise
// move away from an order that stayed where it was.
orders::ToolFuture<io::OrderOutput> modify_with_copies(CopyMirror& mirror, io::ModifyOrderInput input,
                                                       LeaderCall call) {
  const core::AccountId account(input.account_id);
  // The order as it was before the change: what the followers' changes are worked from.
  auto before = mirror.road().broker()->order(input.order_id);
  // Another account's order counts as unknown here, so no group is locked and nothing is copied;
  // the request still goes to the road, which gives the answer.
  if (before && before->request.account_id != account) before.reset();
  std::optional<Run> run;
  if (before) run = co_await start_run(mirror, account, "orders.modify", json::to_value(input), call);
  auto changed = co_await mirror.road().modify(input);
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  std::expected<io::OrderOutput, ToolErrorInfo> out(io::OrderOutput{std::move(*changed), std::nullopt});
  if (!run) co_return out;
  // Needs the order both before and after the change, which is why it waits for the leader's
  // success. It runs under the group's lock and ahead of the followers' own changes.
  mirror.shift_pending_legs(*before, out->order);
  auto spec = co_await mirror.road().contract_spec(before->request.instrument);
  const auto words = fmt::format(kMoveWords, describe_order(*before, spec ? &*spec : nullptr));
  auto action = [&](FollowerRequest r) {
    return modify_follower(std::move(r), *before, input);
  };
  auto report = co_await fan_out(mirror, *run, call, words, action);
  attach(out, report);
  co_return out;
}

// The followers' copies are cancelled even when the leader's cancel fails, for example because its
// order has just filled, provided the broker listed the order under this account beforehand.
orders::ToolFuture<io::OrderOutput> cancel_with_copies(CopyMirror& mirror, io::CancelOrderInput input,
                                                       LeaderCall call) {
  const core::AccountId account(input.account_id);
  auto run = co_await start_run(mirror, account, "orders.cancel", json::to_value(input), call);
  std::optional<core::Order> leader;
  // Read before the cancel goes out, so that the description and the followers' work start from
  // the order as it stood then.
  if (run) leader = mirror.road().broker()->order(input.order_id);
  // Another account's order is refused below and never copied.
  if (leader && leader->request.account_id != account) leader.reset();
  auto cancelled = co_await mirror.road().cancel(input);
  std::expected<io::OrderOutput, ToolErrorInfo> out;
  if (cancelled) {
    out = io::OrderOutput{std::move(*cancelled), std::nullopt};
  } else {
    out = std::unexpected(std::move(cancelled.error()));
  }
  // An order the broker does not know is not copied.
  if (!run || !leader) co_return out;
  auto spec = co_await mirror.road().contract_spec(leader->request.instrument);
  const auto words = fmt::format(kCancelWords, describe_order(*leader, spec ? &*spec : nullptr));
  auto action = [&](FollowerRequest r) {
    return cancel_follower(std::move(r), *leader);
  };
  auto report = co_await fan_out(mirror, *run, call, words, action);
  attach(out, report);
  co_return out;
}

// The optional instrument narrows the wording and the followers' work alike, since they get the
// same input as the leader. Their copies run even if the leader's own cancel-all returns an error.
orders::ToolFuture<io::CancelAllOutput> cancel_all_with_copies(CopyMirror& mirror,
                                                               io::CancelAllInput input, LeaderCall call) {
  const core::AccountId account(input.account_id);
  const auto words = input.instrument
                         ? fmt::format(kCancelSomeWords, symbol_for(mirror, account, *input.instrument))
                         : std::string(kCancelAllWords);
  auto leader = [&] { return mirror.road().cancel_all(input); };
  auto follower = [&](FollowerRequest r) { return cancel_all_follower(std::move(r), input); };
  co_return co_await leader_then_copies(mirror, account, "orders.cancel_all", json::to_value(input), call, words,
                                        leader, follower);
}

orders::ToolFuture<io::FlattenOutput> flatten_with_copies(CopyMirror& mirror,
                                                          io::AccountScopeInput input, LeaderCall call) {
  const core::AccountId account(input.account_id);
  const auto words = input.instrument
                         ? fmt::format(kFlattenWords, symbol_for(mirror, account, *input.instrument))
                         : std::string(kFlattenAllWords);
  auto leader = [&] { return mirror.road().flatten(input); };
  // Followers get the instrument text and the tool name rather than the whole input, which names
  // the leader's account.
  auto follower = [&](FollowerRequest r) { return flatten_follower(std::move(r), input.instrument, "orders.flatten"); };
  co_return co_await leader_then_copies(mirror, account, "orders.flatten", json::to_value(input), call, words,
                                        leader, follower);
}

orders::ToolFuture<io::BreakevenStopOutput> breakeven_with_copies(CopyMirror& mirror,
                                                                  io::BreakevenStopInput input, LeaderCall call) {
  const core::AccountId account(input.account_id);
  const auto words = fmt::format(kBreakevenWords, symbol_for(mirror, account, input.instrument));
  auto leader = [&] { return mirror.road().breakeven(input, true); };
  auto follower = [&](FollowerRequest r) { return breakeven_follower(std::move(r), input); };
  co_return co_await leader_then_copies(mirror, account, "orders.breakeven", json::to_value(input), call, words,
                                        leader, follower);
}

// Does not use the shared run-then-copy path, because the followers' work depends on the leader's
// answer: the entry to copy exists only after the reverse has succeeded. An error therefore
// returns with no report.
orders::ToolFuture<io::ReverseOutput> reverse_with_copies(CopyMirror& mirror, io::ReverseInput input,
                                                          LeaderCall call) {
  const core::AccountId account(input.account_id);
  auto locked = co_await lock_leader(mirror, account);
  std::vector<CopyFollower> targets;
  if (locked) targets = copy_targets(mirror, locked->group, "orders.reverse", json::to_value(input), call);
  auto out = co_await mirror.road().reverse(input);
  // Copied only once the leader's new side went out: its entry is what the followers open.
  if (!out || targets.empty()) co_return out;
  // Moving the group out leaves the guard in `locked`, so the lock is held until this coroutine
  // ends, through the followers' orders as well.
  auto report = co_await copy_new_order_to(mirror, std::move(locked->group), std::move(targets), out->entry,
                                           core::ExactDecimal(), call, true);
  out->copies = std::move(report);
  co_return out;
}

// Reports every given target as unknown without sending anything to it, for a leader's order whose
// position read failed. The report still goes through the usual recording, and since none of its
// results is copied, any target at all leads to a note.
asio::awaitable<CopyReport> unread_report(CopyMirror& mirror, const CopyGroup& group,
                                          std::vector<CopyFollower> targets, const core::Order& leader,
                                          std::string error) {
  copy_log()->warn("{} account={} error={}", kLeaderUnread, leader.request.account_id.text(), error);
  const auto names = co_await copy_names_of(mirror, group.leader_id, targets);
  CopyReport report;
  report.group_id = group.id;
  report.group_name = group.name;
  report.leader_id = group.leader_id;
  for (const auto& f : targets) {
    CopyResult r;
    r.account_id = core::AccountId(f.account_id);
    r.account = name_or_id(names, f.account_id);
    r.outcome = CopyOutcome::unknown;
    r.text = kLeaderUnread;
    report.results.push_back(std::move(r));
  }
  auto spec = co_await mirror.road().contract_spec(leader.request.instrument);
  finish_action_report(mirror, report, describe_request(leader.request, spec ? &*spec : nullptr));
  co_return report;
}

// Cancels one entry at a time, each with its own group lock and its own report, and returns the
// ids of those the leader's cancel succeeded for. A failure is logged and skipped: if the second
// of three fails, the first and third ids come back. Follower outcomes do not affect the list.
asio::awaitable<std::vector<core::OrderId>> cancel_entries_with_copies(CopyMirror& mirror,
                                                                       core::AccountId account,
                                                                       std::vector<core::Order> entries,
                                                                       LeaderCall call) {
  std::vector<core::OrderId> out;
  for (const auto& o : entries) {
    io::CancelOrderInput input{account.text(), o.id};
    auto done = co_await cancel_with_copies(mirror, input, call);
    if (!done) {
      copy_log()->warn("lock: entry not cancelled account={} order={} error={}", account.text(), o.id.text(),
                       done.error().message);
      continue;
    }
    out.push_back(o.id);
  }
  co_return out;
}

}  // namespace corvane::broker::copy
