#include "broker/copy/mirror/new_order.hpp"

#include <deque>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "broker/copy/manage.hpp"
#include "broker/copy/mirror/fanout.hpp"
#include "broker/copy/mirror/follower_actions.hpp"
#include "broker/copy/mirror/legs.hpp"
#include "broker/copy/mirror/sizing.hpp"
#include "broker/copy/sync/actions.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/words.hpp"
#include "core/json/canonical.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;
namespace json = core::json;
using core::ExactDecimal;

namespace {

constexpr std::string_view kPartClose = "close";
constexpr std::string_view kPartEntry = "entry";
constexpr std::string_view kPositionUnread = "its position cannot be read now: {}; nothing sent";
constexpr std::string_view kReportTitle = "{}: copied to {} of {}";
constexpr std::string_view kReportLine = "{} {}: {}.";

std::shared_ptr<spdlog::logger> copy_log() {
  auto l = spdlog::get("corvane_broker::copy");
  return l ? l : spdlog::default_logger();
}

std::string outcome_word(CopyOutcome o) {
  switch (o) {
    case CopyOutcome::copied: return "copied";
    case CopyOutcome::skipped: return "skipped";
    case CopyOutcome::nothing: return "nothing";
    case CopyOutcome::unknown: return "unknown";
  }
  return "unknown";
}

}  // namespace

std::string copy_client_order_id(std::string_view leader_order, std::string_view account, std::string_view part) {
  return json::hashed_id("cp_", {leader_order, account, part}, 24);
}

asio::awaitable<void> rebuild_copy_links(CopyMirror& mirror) {
  std::size_t rebuilt = 0;
  for (const auto& group : mirror.book().groups()) {
    auto leader_orders = co_await mirror.router().orders(group.leader_id);
    if (!leader_orders) continue;
    std::erase_if(*leader_orders, [](const core::Order& o) { return !core::is_live(o.status); });
    if (leader_orders->empty()) continue;
    for (const auto& f : group.followers) {
      const core::AccountId account(f.account_id);
      auto orders = co_await mirror.router().orders(account);
      if (!orders) continue;
      for (const auto& leader : *leader_orders)
        for (auto part : {kPartClose, kPartEntry}) {
          const auto id = copy_client_order_id(leader.id.text(), account.text(), part);
          for (const auto& o : *orders)
            if (o.request.client_order_id == id && !mirror.leader_of(account, o.id)) {
              mirror.add_link(leader, std::nullopt, account, o.id, 0, group.id);
              ++rebuilt;
            }
        }
    }
  }
  if (rebuilt > 0) copy_log()->info("copy links rebuilt after start links={}", rebuilt);
  co_await mirror.keep_links();
}

std::optional<CopyNote> copy_report_note(const CopyReport& report, std::string_view leader_words,
                                         core::Timestamp ts) {
  std::size_t copied = 0, counted = 0;
  std::string detail;
  for (const auto& r : report.results) {
    if (r.outcome == CopyOutcome::nothing) continue;
    ++counted;
    if (r.outcome == CopyOutcome::copied) {
      ++copied;
      continue;
    }
    if (!detail.empty()) detail += ' ';
    std::string reason = r.text;
    while (!reason.empty() && reason.back() == '.') reason.pop_back();
    detail += fmt::format(kReportLine, r.account, outcome_word(r.outcome), reason);
  }
  if (copied == counted) return std::nullopt;
  CopyNote note;
  note.group_id = report.group_id;
  note.leader_id = report.leader_id;
  note.title = fmt::format(kReportTitle, leader_words, copied, counted);
  note.detail = std::move(detail);
  note.tone = "err";
  note.ts = ts;
  return note;
}

namespace {

// What every follower's copy of one leader order shares.
struct NewOrderShared {
  CopyMirror* service = nullptr;
  CopyGroup group;
  core::Order leader;
  ExactDecimal leader_before;
  // The leader's position once its order filled whole (what every follower is sized from).
  ExactDecimal leader_after;
  LeaderCall call;
  std::string leader_name;
  AccountNames names;
  bool reverse = false;
  bool leader_placed = true;
  BracketBasis basis;
  // Whether the leader's instrument names one dated contract (the same for every follower).
  bool dated_instrument = false;
  // Whether the leader's order carries a bracket for the followers' entries.
  bool bracketed = false;
  // How many followers the order is copied to: the room for their links is made once.
  std::size_t followers = 0;

  // A part's words ("Buy 2 NQZ6 market"): besides the leader's side, type and prices they
  // name only the part's size and contract, and most followers send the same ones, so
  // the first few are kept. Follower tasks may run on several threads: the kept words
  // are read and added under the lock, and stay where they are (room for all is made up
  // front), so a view of them lasts as long as this.
  std::string_view part_words(const core::OrderRequest& part) const {
    {
      std::lock_guard lock(words_mutex_);
      for (const auto& k : kept_words_)
        if (k.qty == part.qty && k.instrument == part.instrument) return k.words;
    }
    auto words = describe_request(part, nullptr);
    std::lock_guard lock(words_mutex_);
    for (const auto& k : kept_words_)
      if (k.qty == part.qty && k.instrument == part.instrument) return k.words;
    if (kept_words_.size() == kept_words_.capacity()) {
      overflow_words_.push_back(std::move(words));
      return overflow_words_.back();
    }
    return kept_words_.emplace_back(KeptWords{part.qty, part.instrument, std::move(words)}).words;
  }
  NewOrderShared() { kept_words_.reserve(kKeptWords); }

 private:
  static constexpr std::size_t kKeptWords = 8;
  struct KeptWords {
    core::Qty qty;
    core::InstrumentId instrument;
    std::string words;
  };
  mutable std::mutex words_mutex_;
  mutable std::vector<KeptWords> kept_words_;       // under words_mutex_
  mutable std::deque<std::string> overflow_words_;  // under words_mutex_: past the kept ones
};

// A reverse's flatten of the follower's own position on its contract. A frame of its own:
// with every follower's copy alive at once, the frame of a plain copy holds none of it.
// The references live in the caller's frame, which awaits this at once.
asio::awaitable<CopyResult> flatten_for_reverse(const NewOrderShared& shared, const CopyFollower& follower,
                                                const std::string& shown, const FollowerFrame& frame,
                                                const core::InstrumentId& contract) {
  FollowerRequest request{shared.service, shared.group, follower, shared.call, shared.leader_name, shown, frame};
  co_return co_await flatten_follower(std::move(request), contract.str(), "orders.reverse");
}

// One follower's copy: its contract, (for a reverse its flatten there,) its position,
// its parts, the close then the entry, each checked against the frame before it goes.
// `listed`: the follower's entry in the shared names (none when they do not list it);
// `shown`: its name as the names give it.
asio::awaitable<CopyResult> copy_to_follower(std::shared_ptr<const NewOrderShared> shared, CopyFollower follower,
                                             const AccountEntry* listed, std::string shown, FollowerFrame frame) {
  auto& mirror = *shared->service;
  const auto& group = shared->group;
  const auto& leader = shared->leader;
  const auto& r = leader.request;
  const auto leader_key = leader.id.text();
  const core::AccountId account(follower.account_id);
  CopyResult result;
  result.account_id = account;
  result.account = std::move(shown);
  const auto skip = [&](std::string text) {
    result.outcome = CopyOutcome::skipped;
    result.text = std::move(text);
  };
  if (!listed) {
    skip("not connected");
  } else if (listed->cannot_follow) {
    skip(*listed->cannot_follow);
  }
  if (result.outcome == CopyOutcome::skipped) co_return result;
  // The follower's own contract (its micro when it trades micros); nothing goes without it.
  // Mapped before (a dated contract): read at once, as follower_contract would.
  std::optional<core::InstrumentId> kept;
  if (shared->dated_instrument) kept = mirror.kept_follower_contract(follower, r.instrument.str());
  if (!kept) {
    auto mapped = co_await mirror.follower_contract(follower, r.instrument.str());
    if (!mapped) {
      result.outcome = sync::outcome_of_error(mapped.error().code);
      std::string text = mapped.error().message;
      while (!text.empty() && text.back() == '.') text.pop_back();
      result.text = std::move(text);
      co_return result;
    }
    kept = std::move(*mapped);
  }
  const core::InstrumentId contract = std::move(*kept);
  // Kept for the sync check. The mapping of a dated contract is kept there by
  // follower_contract itself.
  if (!shared->dated_instrument &&
      mirror.sync().cached_contract(sync::ContractKeyView{follower.account_id, r.instrument.str(), follower.micro}) !=
          contract.str())
    mirror.sync().remember_contract(sync::ContractKey{account, r.instrument.str(), follower.micro}, contract.str());

  // What the follower's steps said, joined by "; " (an empty first piece leaves none).
  std::string said;
  const auto say = [&said](std::string piece) {
    if (said.empty()) {
      said = std::move(piece);
    } else {
      said += "; ";
      said += piece;
    }
  };
  if (shared->reverse) {
    // A reverse: the follower's own position there goes first, whatever it is.
    if (!frame.go_on()) co_return result;
    auto flat = co_await flatten_for_reverse(*shared, follower, result.account, frame, contract);
    if (flat.outcome != CopyOutcome::copied) co_return flat;
    result.orders = flat.orders;
    say(flat.text);
  }

  core::Qty held;
  if (auto p = co_await mirror.road().broker()->position(account, contract); !p) {
    skip(fmt::format(kPositionUnread, p.error().display()));
    co_return result;
  } else if (*p) {
    held = (*p)->qty;
  }
  const auto& leader_before = shared->leader_before;
  const auto parts = follower_order_parts_after(leader_before, shared->leader_after, held, follower);
  if (parts.closing.is_zero() && parts.opening.is_zero()) {
    result.outcome = CopyOutcome::nothing;
    result.text = nothing_sent_words(leader_before, r.side, r.qty, r.reduce_only, held, follower,
                                     contract.symbol());
    co_return result;
  }

  bool failed = false;
  // What the copy read for its first send is not read again by the order road: the
  // follower's order-entry check, and the position until a part has been sent.
  orders::PlaceReads reads{listed->gate, held};
  // The close goes first: the entry of a reverse opens only once the old side is gone.
  // Past the answer wait nothing more is sent. Each part is sent in this frame: a
  // coroutine of its own would cost every follower one more frame and resumption.
  for (int step = 0; step < 2; ++step) {
    const bool closing = step == 0;
    const ExactDecimal& qty = closing ? parts.closing : parts.opening;
    if (failed || qty.is_zero() || !frame.go_on()) continue;
    // Made only for a bracketed entry: with every follower's frame alive at once, a part
    // without one leaves its room in the frame untouched.
    std::optional<FollowerBracket> moved;
    if (!closing && shared->bracketed)
      moved = co_await follower_bracket(mirror, leader, shared->basis, account, contract);
    const auto part_word = closing ? kPartClose : kPartEntry;
    const auto make_part = [&] {
      core::OrderRequest part = r;
      part.account_id = account;
      part.instrument = contract;
      part.qty = qty;
      part.reduce_only = closing;
      part.bracket = moved ? moved->bracket : std::nullopt;
      part.client_order_id = copy_client_order_id(leader_key, account.text(), part_word);
      return part;
    };
    auto part = make_part();
    const auto words = shared->part_words(part);
    // The request is handed over whole unless a recorded call still needs it; one asked
    // for after all (recording began during the send) is made again, the same request.
    const bool keep_part = mirror.records_calls();
    auto send = keep_part ? mirror.road().place(part, std::nullopt, reads)
                          : mirror.road().place(std::move(part), std::nullopt, reads);
    auto placed = co_await std::move(send);
    reads.position.reset();
    std::string piece;
    if (placed) {
      const auto& o = placed->order;
      mirror.note_own_order(o.id);
      if (shared->leader_placed)
        mirror.add_link(leader, leader_before, account, o.id, shared->followers, shared->group.id);
      if (moved && moved->legs) co_await mirror.settle_legs(o, std::move(*moved->legs));
      result.orders.push_back(o.id);
      piece = placed_part_words(words, closing, o.status, o.request.bracket || !placed->bracket.empty());
    } else {
      failed = true;
      // Its fate is unknown: resync leaves the contract alone until it shows or 60 s pass.
      if (placed.error().code == host::ToolErrorCode::outcome_unknown)
        mirror.note_unknown_send(account, contract,
                                 keep_part ? *part.client_order_id
                                           : copy_client_order_id(leader_key, account.text(), part_word));
      piece = placed.error().message;
    }
    // The answer as recorded: the words just said, or the error.
    if (mirror.records_calls()) {
      std::expected<std::string, host::ToolErrorInfo> answer;
      if (placed) {
        answer = piece;
      } else {
        answer = std::unexpected(placed.error());
      }
      if (!keep_part) part = make_part();
      mirror.record_follower_call(shared->call, group, shared->leader_name, account,
                                  shared->reverse ? "orders.reverse" : "orders.submit", json::to_value(part), answer);
    }
    say(std::move(piece));
  }
  result.outcome = failed ? (result.orders.empty() ? CopyOutcome::skipped : CopyOutcome::unknown)
                          : CopyOutcome::copied;
  result.text = std::move(said);
  co_return result;
}

}  // namespace

asio::awaitable<CopyReport> copy_new_order_to(CopyMirror& mirror, CopyGroup group,
                                              std::vector<CopyFollower> targets, const core::Order& leader,
                                              ExactDecimal leader_before, LeaderCall call, bool reverse,
                                              bool leader_placed) {
  const auto& leader_account = leader.request.account_id;
  auto shared = std::make_shared<NewOrderShared>();
  shared->service = &mirror;
  shared->group = std::move(group);
  shared->leader = leader;
  shared->leader_before = leader_before;
  shared->leader_after =
      position_after(leader_before, leader.request.side, leader.request.qty, leader.request.reduce_only);
  shared->call = std::move(call);
  shared->reverse = reverse;
  shared->leader_placed = leader_placed;
  shared->followers = targets.size();
  shared->names = co_await copy_accounts_of(mirror, leader_account, targets);
  shared->leader_name = name_or_id(shared->names, leader_account.text());
  const auto& r = leader.request;
  shared->dated_instrument = CopyMirror::names_one_contract(r.instrument.str());
  shared->bracketed = r.bracket && !orders::bracket_is_empty(*r.bracket);
  const auto spec = co_await mirror.road().contract_spec(r.instrument);
  const auto leader_words = describe_request(r, spec ? &*spec : nullptr);
  shared->basis = co_await bracket_basis(mirror, leader);

  CopyReport report;
  report.group_id = shared->group.id;
  report.group_name = shared->group.name;
  report.leader_id = leader_account;

  // Every follower at once, each in its own frame under the answer wait.
  std::vector<FollowerRun> runs;
  runs.reserve(targets.size());
  std::vector<const AccountEntry*> listed;
  listed.reserve(targets.size());
  auto frames = FollowerFrame::many(targets.size());
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const auto& follower = targets[i];
    // Looked up once: its name for the report, its entry for the copy.
    const auto entry = shared->names.find(follower.account_id);
    listed.push_back(entry == shared->names.end() ? nullptr : &entry->second);
    runs.push_back(FollowerRun{frames[i], core::AccountId(follower.account_id),
                               listed.back() ? listed.back()->name : follower.account_id});
  }
  // Each follower's copy is made as it starts (see FollowerWork).
  auto work = [&](std::size_t i) {
    std::string shown = listed[i] ? listed[i]->name : targets[i].account_id;
    return copy_to_follower(shared, std::move(targets[i]), listed[i], std::move(shown), std::move(frames[i]));
  };
  report.results = co_await run_followers(mirror.clock(), kLeaderActionWaitSeconds, std::move(runs), std::move(work));
  // The links are kept before the leader's tool answers: a restart right after it still
  // finds its copies. (A copy placed after its answer wait is kept by the next write.)
  co_await mirror.keep_links();

  if (leader_placed) start_fill_note(mirror, report, leader, shared->leader_name, shared->basis);
  // Each follower's last action and the group's activity, for copy.sync.
  mirror.sync().record_report(leader_words, report, mirror.clock()->utc_now());
  if (auto note = copy_report_note(report, leader_words, mirror.clock()->utc_now())) {
    copy_log()->info("copy of a leader order not complete group={} leader_order={} title={}", report.group_id,
                     leader.id.text(), note->title);
    mirror.book().note(std::move(*note));
  }
  co_return report;
}

asio::awaitable<std::optional<CopyReport>> copy_new_order(CopyMirror& mirror, const core::Order& leader,
                                                          ExactDecimal leader_before, LeaderCall call) {
  auto locked = co_await lock_leader(mirror, leader.request.account_id);
  if (!locked) co_return std::nullopt;
  std::vector<CopyFollower> targets;
  targets.reserve(locked->group.followers.size());
  // An approval copies only to the followers its preview listed.
  for (const auto& f : locked->group.followers)
    if (!f.paused && call.covers(core::AccountId(f.account_id))) targets.push_back(f);
  if (targets.empty()) co_return std::nullopt;
  co_return co_await copy_new_order_to(mirror, std::move(locked->group), std::move(targets), leader, leader_before,
                                       std::move(call), false);
}

}  // namespace corvane::broker::copy
