/*
 * Carries out two actions on a copy group, flattening its accounts at market and bringing
 * followers back to their size against the leader, and registers them as the copy.flatten and
 * copy.resync tools. For each tool, reach names the account and environment to weigh, preview
 * words the action and keeps the accounts it named, and run takes the manage lock, then the group
 * lock, picks the accounts and builds one step for each. After an approval, run sends orders only
 * for accounts the preview kept. The steps' results form a report, which is recorded and published
 * as a note.
 */
#include "broker/copy/sync/actions.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/all_in_order.hpp"
#include "async/deadline.hpp"
#include "async/task.hpp"
#include "broker/copy/manage.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "core/generated_id.hpp"
#include "broker/copy/sync/status.hpp"
#include "broker/lockout/account_lock.hpp"
#include "broker/lockout/lockout.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool_spec.hpp"

namespace corvane::broker::copy::sync {

namespace asio = boost::asio;
namespace json = core::json;

namespace {

// ---- messages ----
constexpr std::string_view kNoteTitle = "{}: copied to {} of {}";
constexpr std::string_view kNoteSkipped = "{} skipped: {}";
// Used for copied, nothing and unknown outcomes alike; only a skipped result gets the word
// "skipped" in its line.
constexpr std::string_view kNoteOther = "{}: {}";
constexpr std::string_view kNotInGroup = "{} is not in {}.";
constexpr std::string_view kLeaderNamed = "{} leads {}; resync puts followers at their size.";
constexpr std::string_view kNoAnswer = "no answer in {} s; check its orders";
constexpr std::string_view kFlatAlready = "flat already";
constexpr std::string_view kFlatCounts = "flat · closed {} · cancelled {}";
// This and kResyncWords serve twice: filled in for the note's title, and handed unfilled to
// action_summary as a runtime pattern. Keep exactly one placeholder in each, since action_summary
// supplies one argument, the group's name.
constexpr std::string_view kFlattenWords = "Flatten {}";
constexpr std::string_view kResyncWords = "Resync {}";
constexpr std::string_view kActionSummary = "{}: copied to {} of {}";
constexpr std::string_view kFlattenPreview = "Flatten {} ({}): cancel {} working orders and close every position at market";
constexpr std::string_view kResyncNone = "Resync {}: no follower is out of sync now; nothing to send";
constexpr std::string_view kResyncOne = "Resync {} in {}: put it at its size";
constexpr std::string_view kResyncMore = "Resync {}: put {} at their size";
constexpr std::string_view kNothingSent = "{}; nothing sent";
// These unread texts end in "nothing sent", so they may be used only before the first cancel or
// order of a follower's resync. Once something has gone out, failures are worded through kThen
// instead.
constexpr std::string_view kLeaderPositionsUnread = "the leader's positions could not be read: {}; nothing sent";
constexpr std::string_view kLeaderOrdersUnread = "the leader's orders could not be read: {}; nothing sent";
constexpr std::string_view kOrdersUnread = "its orders could not be read: {}; nothing sent";
constexpr std::string_view kInSyncAlready = "in sync already";
constexpr std::string_view kOnItsWay = "an order is on its way there; resync once it fills";
constexpr std::string_view kCancelled = "cancelled {}";
constexpr std::string_view kLeaderLocked = "the leader is locked until {}: entries are not copied";
constexpr std::string_view kThen = "{}; then: {}";
// The text makes promises that code below keeps: flatten_targets does not look at the paused flag
// and puts the leader first, and copy_flatten narrows an approved call to the previewed accounts.
// Change them together.
constexpr std::string_view kFlattenDescription =
    "Flattens a copy group at once: the leader and every follower (paused ones too), whole accounts, or the one "
    "account `accountId` names (the leader or a follower; any other is refused). Each cancels its working orders "
    "and closes every position at market, as orders.flatten does, on its own permit; nothing is mirrored, each "
    "account is flattened by itself, and after an approval only the accounts its preview named. The report has "
    "each account's result, the leader's first. An exit, so the user's own call is never covered; from an agent it "
    "asks the user first unless the session is in Full access.";
// Several of these promises rest on code below: resync_group refuses the leader and outsiders,
// copy_resync reads under both locks and filters by the kept preview, and highest_environment
// picks the environment the call is weighed by.
constexpr std::string_view kResyncDescription =
    "Puts a copy group's followers back at their size against the leader's positions now, from fresh reads taken "
    "while no order of the leader's is being copied: every follower out of sync (a paused one only on its own, "
    "with `accountId`; one whose positions cannot be read is listed, nothing sent), or the one follower "
    "`accountId` names. The leader or an account outside the group is refused with nothing sent; a follower still "
    "settling is left alone even when named; after an approval only the followers its preview named. Each order "
    "goes through the follower's own limits, order entry and send permit; one refused is skipped and the others go "
    "on. Weighed as an order on the strictest account it can send to; the user's alone, since it adds risk.";

// Falls back to spdlog's default logger when no logger is registered under this name, so callers
// can use the result without a null check on the named one.
std::shared_ptr<spdlog::logger> copy_log() {
  auto l = spdlog::get("corvane_broker::copy");
  return l ? l : spdlog::default_logger();
}

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode_space(text)); }

// Returns a pointer into the group passed in, or null when the account is not a follower. The
// pointer is good only while that group lives, which is why resync_group copies the follower out
// before returning.
const CopyFollower* follower_of(const CopyGroup& group, std::string_view account) {
  for (const auto& f : group.followers)
    if (f.account_id == account) return &f;
  return nullptr;
}

// Strips every period at the end, so a message can be followed by "; nothing sent" or joined with
// ". " without doubled punctuation: "no route.." becomes "no route".
std::string without_periods(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += sep;
    out += p;
  }
  return out;
}

// The accounts of a kept preview that are also in the list now, in the list's order.
std::vector<core::AccountId> only_kept(const std::vector<core::AccountId>& accounts,
                                       const std::optional<std::vector<core::AccountId>>& kept) {
  std::vector<core::AccountId> out;
  // An approved call whose preview is no longer kept ends up with no accounts at all, rather than
  // with the whole group.
  if (!kept) return out;
  for (const auto& a : accounts)
    if (std::find(kept->begin(), kept->end(), a) != kept->end()) out.push_back(a);
  return out;
}

// Preview and run both build their key from this form of the input, so the run can find what the
// preview stored. The ids go in as given, not trimmed.
json::Value flatten_key_input(const CopyFlattenInput& input) { return json::to_value(input); }
json::Value resync_key_input(const CopyResyncInput& input) { return json::to_value(input); }

// Runs `work` as a task of its own and waits up to 60 s for it: a send it already
// handed to the order service finishes even when the wait runs out.
asio::awaitable<CopyResult> within_answer_wait(std::shared_ptr<async::Clock> clock, asio::awaitable<CopyResult> work,
                                               core::AccountId account, std::string name) {
  // The work runs on the caller's executor but as a separate task, so it can outlast this wait.
  // Whatever it uses must therefore be owned by its own coroutine frame: flatten_member and
  // resync_follower take their arguments by value or as shared pointers for that reason.
  auto ex = co_await asio::this_coro::executor;
  auto task = async::spawn(ex, std::move(work), "copy.account");
  if (co_await async::ended_by(task, *clock, clock->now() + std::chrono::seconds(kAnswerWaitSeconds))) {
    auto got = co_await task.join();
    if (got) co_return std::move(*got);
  }
  // Reached when the wait ran out and also when the task ended without a value. The outcome is
  // unknown, not skipped, because orders may already have gone out for this account, so the text
  // sends the user to check them.
  CopyResult r;
  r.account_id = std::move(account);
  r.account = std::move(name);
  r.outcome = CopyOutcome::unknown;
  r.text = fmt::format(kNoAnswer, kAnswerWaitSeconds);
  co_return r;
}

// Records the report and publishes its note, for a report with at least one result.
void finish_report(CopyMirror& mirror, const CopyReport& report, const std::string& words) {
  // An empty report arises when an approved call has no kept account left or when no follower
  // takes part in a resync; it leaves neither a record nor a note.
  if (report.results.empty()) return;
  const auto now = mirror.clock()->utc_now();
  mirror.sync().record_report(words, report, now);
  mirror.book().note(report_note_text(report, words, now));
}

// The returned function holds a reference to the name list, so the list must outlive it. Callers
// pass a local that lives in their own coroutine frame.
std::function<std::string(std::string_view)> namer(const AccountNames& names) {
  return [&names](std::string_view id) { return name_or_id(names, id); };
}

}  // namespace

// Lists the accounts that need attention. With three results of which two are copied, the title
// says "copied to 2 of 3" and the detail has one line, for the third. When all are copied there is
// nothing to single out, so every account gets its line.
CopyNote report_note_text(const CopyReport& report, std::string_view words, core::Timestamp ts) {
  std::size_t copied = 0;
  for (const auto& r : report.results) copied += r.outcome == CopyOutcome::copied ? 1 : 0;
  const bool all = copied == report.results.size();
  bool bad = false;
  std::vector<std::string> lines;
  for (const auto& r : report.results) {
    if (!all && r.outcome == CopyOutcome::copied) continue;
    // A result of nothing, such as a follower already in sync, is listed but does not turn the
    // note into an error.
    bad = bad || r.outcome == CopyOutcome::skipped || r.outcome == CopyOutcome::unknown;
    const auto text = without_periods(r.text);
    lines.push_back(r.outcome == CopyOutcome::skipped ? fmt::format(kNoteSkipped, r.account, text)
                                                      : fmt::format(kNoteOther, r.account, text));
  }
  CopyNote note;
  note.group_id = report.group_id;
  note.leader_id = report.leader_id;
  note.title = fmt::format(kNoteTitle, words, copied, report.results.size());
  note.detail = lines.empty() ? std::string() : joined(lines, ". ") + ".";
  note.tone = bad ? "err" : "info";
  note.ts = ts;
  return note;
}

// Joins with commas and a final "and": A, B, C gives "A, B and C", two names give "A and B", and
// an empty list gives an empty string.
std::string join_names(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  if (names.size() == 1) return names.front();
  std::vector<std::string> head(names.begin(), names.end() - 1);
  return joined(head, ", ") + " and " + names.back();
}

// The result already carries the account's name, so an error that opens with the account title
// would show it twice. The prefix is removed once, at the very start only; an empty title leaves
// the message alone.
std::string message_without_title(std::string message, std::string_view title) {
  const std::string prefix = std::string(title) + ": ";
  if (!title.empty() && message.starts_with(prefix)) message.erase(0, prefix.size());
  return message;
}

// Separates errors after which an order may still have gone through from plain refusals. The four
// codes listed leave the fate open and become unknown; any other code counts as skipped, so a new
// code whose fate is open has to be added here.
CopyOutcome outcome_of_error(host::ToolErrorCode code) {
  switch (code) {
    case host::ToolErrorCode::unavailable:
    case host::ToolErrorCode::timeout:
    case host::ToolErrorCode::outcome_unknown:
    case host::ToolErrorCode::internal: return CopyOutcome::unknown;
    default: return CopyOutcome::skipped;
  }
}

// Works out which accounts a flatten covers, from the book as it stands now. Paused followers are
// included because the flag is not looked at, and the leader goes first, which fixes the order of
// the report. A named account must be the leader or a follower, otherwise the call is rejected.
std::expected<FlattenTargets, host::ToolErrorInfo> flatten_targets(
    const CopyBook& book, const CopyFlattenInput& input, const std::function<std::string(std::string_view)>& name) {
  const auto id = trimmed(input.group_id);
  auto group = book.group(id);
  if (!group) return std::unexpected(no_copy_group(id));
  FlattenTargets out{*group, {}};
  if (!input.account_id) {
    out.accounts.push_back(group->leader_id);
    for (const auto& f : group->followers) out.accounts.emplace_back(f.account_id);
    return out;
  }
  const auto account = trimmed(*input.account_id);
  if (account != group->leader_id.text() && !follower_of(*group, account))
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::rejected,
                                               fmt::format(kNotInGroup, name(account), group->name)));
  out.accounts.emplace_back(account);
  return out;
}

// Checks a resync call against the book. With no account named, the whole group is meant and named
// stays empty. The leader is tested before membership so that it gets its own explanation instead
// of being told it is not in the group.
std::expected<ResyncGroup, host::ToolErrorInfo> resync_group(
    const CopyBook& book, const CopyResyncInput& input, const std::function<std::string(std::string_view)>& name) {
  const auto id = trimmed(input.group_id);
  auto group = book.group(id);
  if (!group) return std::unexpected(no_copy_group(id));
  ResyncGroup out{*group, std::nullopt};
  if (!input.account_id) return out;
  const auto account = trimmed(*input.account_id);
  if (account == group->leader_id.text())
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::rejected,
                                               fmt::format(kLeaderNamed, name(account), group->name)));
  const auto* f = follower_of(*group, account);
  if (!f)
    return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::rejected,
                                               fmt::format(kNotInGroup, name(account), group->name)));
  // Copied by value, since the pointer leads into a group that is local to this function.
  out.named = *f;
  return out;
}

// ---- flatten ----

asio::awaitable<CopyResult> flatten_member(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                           CopyGroup group, std::string leader_name, core::AccountId account,
                                           std::string account_name) {
  // Flattens one account through the order road and turns the answer into a result. Arguments are
  // held by value because the task can outlive the copy_flatten call that started it.
  CopyResult result;
  result.account_id = account;
  result.account = std::move(account_name);
  orders::io::AccountScopeInput scope;
  scope.account_id = account.text();
  auto flat = co_await mirror->road().flatten(scope);
  std::expected<std::string, host::ToolErrorInfo> said;
  if (flat) {
    // An account that had nothing to close or cancel also counts as copied: it is in the state
    // asked for, and the text says so.
    result.outcome = CopyOutcome::copied;
    result.text = flat->cancelled.empty() && flat->closing.empty()
                      ? std::string(kFlatAlready)
                      : fmt::format(kFlatCounts, flat->closing.size(), flat->cancelled.size());
    for (const auto& o : flat->closing) result.orders.push_back(o.id);
    said = result.text;
  } else {
    // The title is looked up only on failure, to cut it from the front of the message. The record
    // below still gets the full error.
    const auto title = co_await mirror->road().accounts().account_title(account);
    result.outcome = outcome_of_error(flat.error().code);
    result.text = message_without_title(flat.error().message, title);
    said = std::unexpected(flat.error());
  }
  // The leader's own flatten is not written down as a follower call; only accounts other than the
  // leader are.
  if (account != group.leader_id) {
    json::Object input;
    input.insert_or_assign("accountId", json::Value(account.text()));
    input.insert_or_assign("instrument", json::Value(nullptr));
    mirror->record_follower_call(call, group, leader_name, account, "copy.flatten",
                                         json::Value(std::move(input)), said);
  }
  co_return result;
}

ToolFuture<CopyActionOutput> copy_flatten(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                          CopyFlattenInput input) {
  // The manage lock comes before the group lock, the same order as in copy_resync and its preview.
  // Taking them the other way round in one place could leave two calls waiting for each other.
  auto manage = co_await mirror->lock_manage();
  auto names = co_await copy_accounts(*mirror);
  // A failed name lookup does not stop the flatten; the list is left empty and name_or_id is asked
  // with that.
  AccountNames listed = names ? std::move(*names) : AccountNames{};
  auto targets = flatten_targets(mirror->book(), input, namer(listed));
  if (!targets) co_return std::unexpected(std::move(targets.error()));
  auto group_guard = co_await mirror->lock_group(targets->group.id);
  auto accounts = std::move(targets->accounts);
  // The result is the overlap of the group now and the preview then: if the preview named A, B and
  // C, and the group now holds A, C and D, only A and C are flattened. D was never shown to the
  // user, and B has left.
  if (call.approval_id) {
    const auto kept = mirror->kept_preview(copy_preview_key("copy.flatten", flatten_key_input(input)));
    accounts = only_kept(accounts, kept);
  }
  const auto& group = targets->group;
  const auto leader_name = name_or_id(listed, group.leader_id.text());
  // An asio awaitable does not start until it is awaited, so building this list sends nothing. The
  // work begins in all_in_order below, while both locks are still held.
  std::vector<asio::awaitable<CopyResult>> steps;
  for (const auto& a : accounts) {
    auto shown = name_or_id(listed, a.text());
    steps.push_back(within_answer_wait(mirror->clock(), flatten_member(mirror, call, group, leader_name, a, shown), a,
                                       shown));
  }
  CopyActionOutput out;
  out.report.group_id = group.id;
  out.report.group_name = group.name;
  out.report.leader_id = group.leader_id;
  out.report.results = co_await async::all_in_order(std::move(steps));
  // The list is empty when an approval left no account, and front() must not be called then. With
  // an account named there is at most one result, so its name titles the note.
  if (!out.report.results.empty()) {
    const auto& what = input.account_id ? out.report.results.front().account : group.name;
    finish_report(*mirror, out.report, fmt::format(kFlattenWords, what));
  }
  copy_log()->info("copy group flattened group={} accounts={}", group.id, out.report.results.size());
  co_return out;
}

// Words what a flatten would do and keeps the account list for the approved run. Nothing is sent.
// The lock covers only reading the book and storing the list, so that both come from the same
// state of the group; the text is built after it is released.
ToolFuture<json::Value> copy_flatten_preview(std::shared_ptr<CopyMirror> mirror, CopyFlattenInput input) {
  auto names = co_await copy_accounts(*mirror);
  AccountNames listed = names ? std::move(*names) : AccountNames{};
  std::vector<std::string> shown;
  std::string group_name;
  {
    auto manage = co_await mirror->lock_manage();
    auto targets = flatten_targets(mirror->book(), input, namer(listed));
    if (!targets) co_return std::unexpected(std::move(targets.error()));
    mirror->keep_preview(copy_preview_key("copy.flatten", flatten_key_input(input)), targets->accounts);
    for (const auto& a : targets->accounts) shown.push_back(name_or_id(listed, a.text()));
    group_name = targets->group.name;
  }
  json::Object preview;
  preview.insert_or_assign("restatement", json::Value(fmt::format(kFlattenPreview, join_names(shown), group_name,
                                                         shown.size() == 1 ? "its" : "their")));
  co_return json::Value(std::move(preview));
}

// ---- resync ----

namespace {

// Relies on the order of the enum: each status declared before filled counts as still working. A
// status added to the enum must go on the right side of filled.
bool unfinished(core::OrderStatus s) { return s < core::OrderStatus::filled; }

// The resync order of one step: market, no client order id; open steps with the
// bracket, close steps reduce-only.
core::OrderRequest resync_order(const core::AccountId& account, const core::InstrumentId& instrument, core::Side side,
                                core::Qty qty, std::optional<core::Bracket> bracket, bool closing) {
  core::OrderRequest r;
  r.account_id = account;
  r.instrument = instrument;
  r.side = side;
  r.qty = qty;
  r.order_type = core::OrderType::market;
  r.reduce_only = closing;
  if (!closing) r.bracket = std::move(bracket);
  return r;
}

}  // namespace

// Brings one follower to its size in a fixed order: check that everything needed can be read,
// cancel orphaned copies, then for each differing instrument cancel stray entries and run the
// steps. The first error ends the work for this follower, and what was done before it stays in the
// text and the order list.
asio::awaitable<CopyResult> resync_follower(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                            std::shared_ptr<const ResyncInputs> inputs, ResyncTarget target,
                                            std::string account_name) {
  const auto& group = inputs->group;
  const core::AccountId account(target.follower.account_id);
  CopyResult result;
  result.account_id = account;
  result.account = std::move(account_name);
  // Returns a copy of the result, including the order ids gathered so far.
  const auto answer = [&](CopyOutcome outcome, std::string text) {
    result.outcome = outcome;
    result.text = std::move(text);
    return result;
  };
  // A verdict text means there is nothing to do for this follower. It is reported before any read
  // or send; only an unreadable follower counts as unknown.
  if (auto said = resync_verdict_text(target))
    co_return answer(target.verdict == ResyncVerdict::unreadable ? CopyOutcome::unknown : CopyOutcome::nothing,
                     std::move(*said));
  if (!inputs->leader_positions)
    co_return answer(CopyOutcome::unknown,
                     fmt::format(kLeaderPositionsUnread, without_periods(inputs->leader_positions.error())));
  if (!inputs->leader_orders)
    co_return answer(CopyOutcome::unknown,
                     fmt::format(kLeaderOrdersUnread, without_periods(inputs->leader_orders.error())));
  // From here to the first cancel, every failure returns with nothing sent. The comparison uses
  // the leader's positions shared by all followers, so each is measured against the same reading.
  auto holdings = co_await compare_follower(*mirror, target.follower, *inputs->leader_positions);
  if (!holdings) co_return answer(CopyOutcome::unknown, fmt::format(kNothingSent, holdings.error()));
  auto orders = co_await mirror->router().orders(account);
  if (!orders)
    co_return answer(CopyOutcome::unknown,
                     fmt::format(kOrdersUnread, without_periods(to_tool_error(orders.error()).message)));
  // Holdings already at their target are dropped. A follower holding 2 with a target of 3 stays in
  // the list; one holding 3 with a target of 3 does not.
  std::vector<CopyHolding> differing;
  for (const auto& h : *holdings)
    if (h.qty != h.target_qty) differing.push_back(h);
  // Copies left working with no leader order: they can fill with nothing to follow.
  const auto orphans = mirror->orphans(group.leader_id, account);
  if (differing.empty() && orphans.empty()) co_return answer(CopyOutcome::nothing, std::string(kInSyncAlready));

  const auto recent = mirror->recent_own_orders();
  // Ids of the follower's unfinished orders that are live copies of leader orders. They go to
  // resync_steps together with the order list, so it can tell them from other working orders.
  std::set<std::string> linked;
  for (const auto& o : *orders)
    if (unfinished(o.status) && mirror->is_live_copy(account, o.id)) linked.insert(o.id.text());

  std::vector<std::string> said;
  std::vector<std::string> passed_over;
  // Ends the follower's work with an error without hiding earlier steps: after one cancel the text
  // reads "cancelled X; then: message". The outcome follows the error alone, even when earlier
  // steps went through. Like the other coroutine lambdas here it captures by reference, so it must
  // be awaited before this function returns.
  const auto fail = [&](const host::ToolErrorInfo& error) -> asio::awaitable<CopyResult> {
    const auto title = co_await mirror->road().accounts().account_title(account);
    auto message = message_without_title(error.message, title);
    result.outcome = outcome_of_error(error.code);
    result.text = said.empty() ? std::move(message) : fmt::format(kThen, joined(said, " · "), message);
    co_return result;
  };
  const auto record = [&](json::Value input, const std::expected<std::string, host::ToolErrorInfo>& outcome) {
    mirror->record_follower_call(call, group, inputs->leader_name, account, "copy.resync", std::move(input), outcome);
  };
  // Cancels one of the follower's orders: its text, none when it finished meanwhile
  // (passed over), or the error.
  std::set<std::string> cancelled_here;
  const auto cancel_one =
      [&](const core::Order& o) -> asio::awaitable<std::optional<std::expected<std::string, host::ToolErrorInfo>>> {
    orders::io::CancelOrderInput cancel{account.text(), o.id};
    auto cancelled = co_await mirror->road().cancel(cancel);
    // A conflict means the order finished before the cancel arrived. It is neither recorded nor
    // treated as a failure, and the callers move on to the next order.
    if (!cancelled && cancelled.error().code == host::ToolErrorCode::conflict) co_return std::nullopt;
    std::expected<std::string, host::ToolErrorInfo> text;
    if (cancelled) text = fmt::format(kCancelled, describe_request(o.request, nullptr));
    else text = std::unexpected(cancelled.error());
    record(json::to_value(cancel), text);
    if (text) {
      result.orders.push_back(o.id);
      // The order list was read before the cancels and still shows this order as working. The set
      // keeps the stray-entry loop below from cancelling it a second time.
      cancelled_here.insert(o.id.text());
    }
    co_return text;
  };
  // Orphans go first, before any order is sent: one that filled during the steps would move the
  // position away from the size being restored.
  for (const auto& o : orphans) {
    auto text = co_await cancel_one(o);
    if (!text) continue;
    if (!*text) co_return co_await fail(text->error());
    said.push_back(**text);
  }
  const auto send = [&](core::OrderRequest request,
                        bool closing) -> asio::awaitable<std::expected<std::string, host::ToolErrorInfo>> {
    // A client order id of its own, so a send whose fate is unknown can be told apart
    // when it shows later.
    request.client_order_id = core::new_prefixed_id("rs_");
    auto placed = co_await mirror->road().place(request, std::nullopt);
    std::expected<std::string, host::ToolErrorInfo> text;
    if (placed) {
      const auto& o = placed->order;
      // Noted as soon as the order is accepted, before the record is written and before any
      // further step for this follower.
      mirror->note_own_order(o.id);
      result.orders.push_back(o.id);
      text = placed_part_words(describe_request(o.request, nullptr), closing, o.status,
                               o.request.bracket || !placed->bracket.empty());
    } else {
      // Remembers the instrument and client order id when it is not known whether the order
      // arrived. unknown_send_pending reads this before steps are planned, so that the same
      // quantity is not sent twice.
      if (placed.error().code == host::ToolErrorCode::outcome_unknown)
        mirror->note_unknown_send(account, request.instrument, *request.client_order_id);
      text = std::unexpected(placed.error());
    }
    record(json::to_value(request), text);
    co_return text;
  };

  for (const auto& holding : differing) {
    // No steps means the instrument has to wait, either because an earlier send is still
    // unaccounted for or because resync_steps gives none. It is passed over and named at the end,
    // while the other instruments go on.
    auto steps = mirror->unknown_send_pending(account, holding.instrument, *orders)
                     ? std::nullopt
                     : resync_steps(holding, *orders, recent, linked);
    if (!steps) {
      passed_over.emplace_back(holding.instrument.symbol());
      continue;
    }
    // Clears the follower's working entries in this instrument before the steps, since a later
    // fill would add to the size being set. Child orders, reduce-only orders, orders in a
    // non-entry role and live copies of the leader's orders are left in place.
    for (const auto& o : *orders) {
      if (o.request.instrument != holding.instrument || !unfinished(o.status)) continue;
      if (o.role != core::OrderRole::entry || o.parent_id || o.request.reduce_only) continue;
      if (cancelled_here.contains(o.id.text()) || mirror->is_live_copy(account, o.id)) continue;
      auto text = co_await cancel_one(o);
      if (!text) continue;
      if (!*text) co_return co_await fail(text->error());
      said.push_back(**text);
    }
    for (const auto& step : *steps) {
      // Closing everything goes through flatten, scoped to this one instrument, so the account's
      // other positions are untouched.
      if (step.kind == ResyncStep::Kind::close_all) {
        orders::io::AccountScopeInput scope{account.text(), holding.instrument.str()};
        auto flat = co_await mirror->road().flatten(scope);
        std::expected<std::string, host::ToolErrorInfo> text;
        if (flat) {
          for (const auto& o : flat->closing) result.orders.push_back(o.id);
          text = std::string(holding.instrument.symbol()) + " " +
                 (flat->cancelled.empty() && flat->closing.empty()
                      ? std::string(kFlatAlready)
                      : fmt::format(kFlatCounts, flat->closing.size(), flat->cancelled.size()));
        } else {
          text = std::unexpected(flat.error());
        }
        record(json::to_value(scope), text);
        if (!text) co_return co_await fail(text.error());
        said.push_back(*text);
      } else if (step.kind == ResyncStep::Kind::open) {
        // The time is read again for each opening step, because earlier steps take time and a lock
        // can begin or end meanwhile. Only opening steps are held back by the leader's lock;
        // closing steps still go out. With no lockout service the check is passed over.
        const auto now = mirror->clock()->utc_now();
        if (auto lock = mirror->road().lockout() ? mirror->road().lockout()->active_lock(group.leader_id, now) : std::nullopt) {
          // The lock's end as the lock refusals word it: "16:00", with the weekday when a day or more away.
          const auto until = lockout::lock_time_words(lock->until, now, mirror->road().lockout()->zone());
          co_return co_await fail(host::ToolErrorInfo(host::ToolErrorCode::rejected, fmt::format(kLeaderLocked, until)));
        }
        // The bracket is looked up among the leader's orders on the exit side: for a step that
        // buys, the leader's sell orders. Without a matching leader instrument the order goes out
        // with no bracket.
        std::optional<core::Bracket> bracket;
        if (holding.leader_instrument)
          bracket = leader_bracket_prices(*inputs->leader_orders, *holding.leader_instrument,
                                          step.side == core::Side::buy ? core::Side::sell : core::Side::buy);
        auto text = co_await send(resync_order(account, holding.instrument, step.side, step.qty, bracket, false), false);
        if (!text) co_return co_await fail(text.error());
        said.push_back(*text);
      } else {
        // Closing steps carry no bracket and are reduce-only, so they cannot open a position on
        // the other side if the holding shrank in the meantime.
        auto text = co_await send(resync_order(account, holding.instrument, step.side, step.qty, std::nullopt, true),
                                  true);
        if (!text) co_return co_await fail(text.error());
        said.push_back(*text);
      }
    }
  }
  // If nothing was done, the whole result is nothing. Otherwise the waiting instruments are added
  // to the text, as in "sent words · A, B: an order is on its way there", and the result still
  // counts as copied.
  if (!passed_over.empty()) {
    if (said.empty()) co_return answer(CopyOutcome::nothing, std::string(kOnItsWay));
    said.push_back(joined(passed_over, ", ") + ": " + std::string(kOnItsWay));
  }
  co_return answer(CopyOutcome::copied, joined(said, " · "));
}

namespace {

// A fresh sync of the group (both locks held by the caller) and the followers that
// take part, in group order, each with its verdict.
asio::awaitable<std::vector<ResyncTarget>> plan_entries(CopyMirror& mirror, const ResyncGroup& target) {
  const std::vector<CopyGroup> groups{target.group};
  auto snapshot = co_await sync_groups(mirror, groups);
  std::vector<ResyncTarget> entries;
  // The last argument tells resync_target whether the follower was named. Followers for which it
  // returns no target get no entry, and so no line in the report.
  if (target.named) {
    if (auto t = resync_target(*target.named, snapshot, true)) entries.push_back(std::move(*t));
  } else {
    for (const auto& f : target.group.followers)
      if (auto t = resync_target(f, snapshot, false)) entries.push_back(std::move(*t));
  }
  co_return entries;
}

}  // namespace

// Plans under both locks, reads the leader once, and runs one resync_follower for each entry. The
// locks are held until all steps have answered or run out of their wait.
ToolFuture<CopyActionOutput> copy_resync(std::shared_ptr<CopyMirror> mirror, LeaderCall call,
                                         CopyResyncInput input) {
  auto names = co_await copy_accounts(*mirror);
  AccountNames listed = names ? std::move(*names) : AccountNames{};
  auto manage = co_await mirror->lock_manage();
  auto target = resync_group(mirror->book(), input, namer(listed));
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto group_guard = co_await mirror->lock_group(target->group.id);
  // Done before planning and under the group lock, so that the plan and the follower steps work
  // from rebuilt links. Asking takes the request, so it must be followed by the rebuild.
  if (mirror->take_links_rebuild()) co_await rebuild_copy_links(*mirror);
  auto entries = co_await plan_entries(*mirror, *target);
  if (call.approval_id) {
    // Only the followers the approved preview named, and in the group now, are resynced.
    const auto kept = mirror->kept_preview(copy_preview_key("copy.resync", resync_key_input(input)));
    std::erase_if(entries, [&](const ResyncTarget& t) {
      // Entries with another verdict send nothing and only report why, so they stay in the report
      // even after an approval. With no kept preview, every follower that would get orders is
      // removed.
      if (t.verdict != ResyncVerdict::resync) return false;
      return !kept || std::find(kept->begin(), kept->end(), core::AccountId(t.follower.account_id)) == kept->end();
    });
  }
  const auto& group = target->group;
  auto inputs = std::make_shared<ResyncInputs>();
  inputs->group = group;
  inputs->leader_name = name_or_id(listed, group.leader_id.text());
  // A failed read of the leader is stored as an error instead of ending the call; each follower
  // that needed it then reports the reason in its own result.
  inputs->leader_positions = co_await read_positions(mirror->router(), group.leader_id);
  if (auto o = co_await mirror->router().orders(group.leader_id)) inputs->leader_orders = std::move(*o);
  else inputs->leader_orders = std::unexpected(to_tool_error(o.error()).message);
  // Shared as const because several follower tasks read it, and a task that outlasts its wait
  // keeps it alive after this call has returned.
  std::shared_ptr<const ResyncInputs> shared = inputs;

  std::vector<asio::awaitable<CopyResult>> steps;
  for (const auto& entry : entries) {
    const core::AccountId a(entry.follower.account_id);
    auto shown = name_or_id(listed, a.text());
    steps.push_back(within_answer_wait(mirror->clock(), resync_follower(mirror, call, shared, entry, shown), a, shown));
  }
  CopyActionOutput out;
  out.report.group_id = group.id;
  out.report.group_name = group.name;
  out.report.leader_id = group.leader_id;
  out.report.results = co_await async::all_in_order(std::move(steps));
  finish_report(*mirror, out.report, fmt::format(kResyncWords, group.name));
  copy_log()->info("copy group resynced group={} followers={}", group.id, out.report.results.size());
  co_return out;
}

// Plans as the run does, with the same locks and a fresh sync, but sends nothing. Only followers
// with the resync verdict are kept and shown; settling or unreadable ones would get no order.
ToolFuture<json::Value> copy_resync_preview(std::shared_ptr<CopyMirror> mirror, CopyResyncInput input) {
  auto names = co_await copy_accounts(*mirror);
  AccountNames listed = names ? std::move(*names) : AccountNames{};
  std::vector<core::AccountId> accounts;
  std::string group_name;
  {
    auto manage = co_await mirror->lock_manage();
    auto target = resync_group(mirror->book(), input, namer(listed));
    if (!target) co_return std::unexpected(std::move(target.error()));
    auto group_guard = co_await mirror->lock_group(target->group.id);
    auto entries = co_await plan_entries(*mirror, *target);
    for (const auto& e : entries)
      if (e.verdict == ResyncVerdict::resync) accounts.emplace_back(e.follower.account_id);
    group_name = target->group.name;
    // An empty list is kept too: a run approved after that preview finds no follower it may send
    // to, even if one has drifted since.
    mirror->keep_preview(copy_preview_key("copy.resync", resync_key_input(input)), accounts);
  }
  std::vector<std::string> shown;
  for (const auto& a : accounts) shown.push_back(name_or_id(listed, a.text()));
  std::string words;
  if (shown.empty()) words = fmt::format(kResyncNone, group_name);
  else if (shown.size() == 1) words = fmt::format(kResyncOne, shown.front(), group_name);
  else words = fmt::format(kResyncMore, group_name, join_names(shown));
  json::Object preview;
  preview.insert_or_assign("restatement", json::Value(std::move(words)));
  co_return json::Value(std::move(preview));
}

// ---- reach ----

namespace {

// Finds the greatest environment among the accounts by the enum's order, so a call is weighed by
// its strictest account. One account with no known environment makes the whole answer empty
// instead of being left out, as it could be the strictest.
std::optional<core::Environment> highest_environment(const CopyMirror& mirror,
                                                     const std::vector<core::AccountId>& accounts) {
  std::optional<core::Environment> best;
  for (const auto& a : accounts) {
    auto env = mirror.road().account_environment(a);
    if (!env) return std::nullopt;
    if (!best || *env > *best) best = env;
  }
  return best;
}

}  // namespace

// Tells the host what a resync could touch, from the book alone, with no lock and no membership
// check; the run itself refuses a wrong account. A paused follower counts only when named,
// matching what the run would send to.
std::optional<host::ToolTarget> copy_resync_reach(const CopyMirror& mirror, const CopyResyncInput& input) {
  auto group = mirror.book().group(trimmed(input.group_id));
  if (!group) return std::nullopt;
  host::ToolTarget t;
  std::vector<core::AccountId> touched;
  if (input.account_id) {
    t.account_id = trimmed(*input.account_id);
    touched.emplace_back(t.account_id);
  } else {
    t.account_id = group->leader_id.text();
    for (const auto& f : group->followers)
      if (!f.paused) touched.emplace_back(f.account_id);
    // With every follower paused the list would be empty and give no environment, so the leader
    // stands in.
    if (touched.empty()) touched.push_back(group->leader_id);
  }
  t.run_direct = false;
  t.environment = highest_environment(mirror, touched);
  return t;
}

// Unlike the resync reach, this counts the leader and paused followers too, because a flatten
// covers them, and it sets run_direct.
std::optional<host::ToolTarget> copy_flatten_reach(const CopyMirror& mirror,
                                                   const CopyFlattenInput& input) {
  auto group = mirror.book().group(trimmed(input.group_id));
  if (!group) return std::nullopt;
  host::ToolTarget t;
  std::vector<core::AccountId> touched;
  if (input.account_id) {
    t.account_id = trimmed(*input.account_id);
    touched.emplace_back(t.account_id);
  } else {
    t.account_id = group->leader_id.text();
    touched.push_back(group->leader_id);
    for (const auto& f : group->followers) touched.emplace_back(f.account_id);
  }
  t.run_direct = true;
  t.environment = highest_environment(mirror, touched);
  return t;
}

// ---- tools ----

namespace {

template <class In>
using ActionHandler = host::ServiceHandler<CopyMirror, In, CopyActionOutput>;

LeaderCall leader_call(const host::ToolContext& ctx) { return LeaderCall{ctx.origin, ctx.session_id, ctx.approval_id}; }

// The verb is a pattern chosen by the handler, so fmt cannot check it at compile time and needs
// fmt::runtime. With "Flatten {}", group G and two of three copied, the summary is "Flatten G:
// copied to 2 of 3".
std::string action_summary(const CopyReport& report, std::string_view verb) {
  std::size_t copied = 0;
  for (const auto& r : report.results) copied += r.outcome == CopyOutcome::copied ? 1 : 0;
  return fmt::format(kActionSummary, fmt::format(fmt::runtime(verb), report.group_name), copied, report.results.size());
}

// Links the copy.flatten tool to the functions above and holds no logic of its own. The run passes
// on the context's approval id, which is what makes copy_flatten limit itself to the previewed
// accounts.
class FlattenHandler : public ActionHandler<CopyFlattenInput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input in, host::ToolContext& ctx) const {
    // A local copy of the shared pointer sits in the coroutine frame, so the mirror stays alive
    // until the run is over.
    auto mirror = service_;
    co_return co_await copy_flatten(mirror, leader_call(ctx), std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return action_summary(out.report, kFlattenWords); }
  host::ToolFuture<json::Value> preview(Input in, host::ToolContext&) const {
    auto mirror = service_;
    co_return co_await copy_flatten_preview(mirror, std::move(in));
  }
  host::ToolFuture<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    co_return copy_flatten_reach(*service_, in);
  }
};

// The same wiring for copy.resync. Both handlers take their constructor from ServiceHandler, so
// they are built from the mirror alone.
class ResyncHandler : public ActionHandler<CopyResyncInput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input in, host::ToolContext& ctx) const {
    auto mirror = service_;
    co_return co_await copy_resync(mirror, leader_call(ctx), std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return action_summary(out.report, kResyncWords); }
  host::ToolFuture<json::Value> preview(Input in, host::ToolContext&) const {
    auto mirror = service_;
    co_return co_await copy_resync_preview(mirror, std::move(in));
  }
  host::ToolFuture<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    co_return copy_resync_reach(*service_, in);
  }
};

}  // namespace

// Registers flatten first and stops at the first error, in which case resync is not registered.
// Both handlers share one mirror, and with it the same locks, kept previews and book.
std::expected<void, host::RegisterError> register_action_tools(host::ToolRegistry& registry,
                                                               std::shared_ptr<CopyMirror> mirror) {
  auto flatten = host::ToolSpec::make("copy.flatten", "Flatten a copy group", host::ToolRisk::financial)
                     .with_description(std::string(kFlattenDescription))
                     .with_activity_label("Flatten a copy group");
  if (auto r = registry.register_tool(host::make_tool(std::move(flatten), std::make_shared<const FlattenHandler>(mirror)));
      !r)
    return r;
  // Marked user-only, unlike flatten, because a resync can open positions and so add risk, as its
  // description tells the caller.
  auto resync = host::ToolSpec::make("copy.resync", "Resync copy followers", host::ToolRisk::financial)
                    .with_description(std::string(kResyncDescription))
                    .with_activity_label("Resync copy followers")
                    .with_user_only();
  return registry.register_tool(host::make_tool(std::move(resync), std::make_shared<const ResyncHandler>(mirror)));
}

}  // namespace corvane::broker::copy::sync
