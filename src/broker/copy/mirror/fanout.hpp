#pragma once
// The group level of copying a leader's action: the frame every follower copy runs in
// (its own task under an answer wait: 15 s for a leader order action, 60 s for resync
// and group flatten), all followers of one action at once, their results in the group's
// order, the report recorded in the copy sync and, when not every follower copied, one
// copy note; and the copied forms of the order tools' actions (modify, cancel, cancel
// all, flatten, breakeven), each under the group's copy lock from before the leader's
// action to the recorded report, the report under `copies` in the leader's answer.
//
// When a follower's wait runs out its result is `unknown` ("no answer in 15 s; check its
// orders"): a send already handed to the order service is never cancelled (it finishes,
// is recorded, linked and noted as the mirror's own), but no later step of that follower
// starts (`FollowerFrame::go_on`).
//
// Threading: coroutines on the runtime's executor; each follower copy is a task of its
// own on the caller's executor (no strand of its own: a copy runs one step at a time),
// so what a copy shares lives in the thread-safe mirror.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/mutex.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/model.hpp"
#include "broker/orders/account_context.hpp"
#include "broker/orders/io.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker::copy {

inline constexpr std::int64_t kLeaderActionWaitSeconds = 15;

// "no answer in {} s; check its orders".
std::string no_answer_words(std::int64_t seconds);

// Whether a follower copy may still start its next step: false once its answer wait ran
// out. Copies of the frame share one flag.
class FollowerFrame {
 public:
  FollowerFrame() = default;

  // `count` frames of their own whose flags sit in one block: a fan-out makes them all at
  // once, and one allocation for the lot spares each follower a small block of its own
  // that lives as long as the action does.
  static std::vector<FollowerFrame> many(std::size_t count) {
    std::vector<FollowerFrame> out;
    out.reserve(count);
    if (count == 0) return out;
    const std::shared_ptr<std::atomic<bool>[]> block = std::make_shared_for_overwrite<std::atomic<bool>[]>(count);
    for (std::size_t i = 0; i < count; ++i) {
      block[i].store(false, std::memory_order_relaxed);
      out.push_back(FollowerFrame(std::shared_ptr<std::atomic<bool>>(block, &block[i])));
    }
    return out;
  }

  bool go_on() const { return !over_->load(); }
  void end() const { over_->store(true); }

 private:
  explicit FollowerFrame(std::shared_ptr<std::atomic<bool>> over) : over_(std::move(over)) {}

  std::shared_ptr<std::atomic<bool>> over_ = std::make_shared<std::atomic<bool>>(false);
};

// One follower's copy as the fan-out knows it before it starts: its frame and who it is.
struct FollowerRun {
  FollowerFrame frame;
  core::AccountId account;
  std::string name;
};

// The work of run `i`, made right before it starts: most copies end before they first
// wait, so a fan-out made this way holds one follower's coroutine at a time (reused from
// the last one's memory) where coroutines made up front would all be alive at once.
using FollowerWork = std::move_only_function<boost::asio::awaitable<CopyResult>(std::size_t)>;

// Starts every run as a task of its own, all at once (each runs on the calling thread
// until it first waits, see async::StepsAtOnce), and waits up to `wait_seconds` for them (one
// deadline for all, as they start together); the results in the runs' order. `work` is
// called once for each run, in order, only while the runs start.
// A run not done by then has its frame ended (no later step starts) and answers `unknown`
// with the no-answer words, as does one whose task crashed.
boost::asio::awaitable<std::vector<CopyResult>> run_followers(std::shared_ptr<async::Clock> clock,
                                                              std::int64_t wait_seconds,
                                                              std::vector<FollowerRun> runs, FollowerWork work);

// Records the report under the action's words and publishes one note (`report_note_text`)
// when a result is not `copied`; nothing for an empty report.
void finish_action_report(CopyMirror& mirror, const CopyReport& report, std::string_view words);

// `copies` in an error's details: an object's member "copies" set (details made an
// empty object when there were none); other details stay. Code, message and the
// retryable flag never change.
void attach_copy_report(host::ToolErrorInfo& error, const CopyReport& report);

// The followers an action of `tool` with `input` is copied to: the unpaused followers of
// the group in its order; after an approval only those its kept preview named (none
// when no preview is kept under the key).
std::vector<CopyFollower> copy_targets(const CopyMirror& mirror, const CopyGroup& group, std::string_view tool,
                                       const core::json::Value& input, const LeaderCall& call);

// The enabled group the account leads with its copy lock held, the group read again
// once the lock is held; none when it leads none.
struct LeaderGroup {
  CopyGroup group;
  async::AsyncMutex::Guard guard;
};
boost::asio::awaitable<std::optional<LeaderGroup>> lock_leader(CopyMirror& mirror, const core::AccountId& account);

// The copied leader actions. Without a group that is on, or with no follower left, each
// is the order service's own action.
orders::ToolFuture<orders::io::OrderOutput> modify_with_copies(CopyMirror& mirror,
                                                               orders::io::ModifyOrderInput input, LeaderCall call);
orders::ToolFuture<orders::io::OrderOutput> cancel_with_copies(CopyMirror& mirror,
                                                               orders::io::CancelOrderInput input, LeaderCall call);
orders::ToolFuture<orders::io::CancelAllOutput> cancel_all_with_copies(CopyMirror& mirror,
                                                                       orders::io::CancelAllInput input,
                                                                       LeaderCall call);
// Holds the group's copy lock too (a leader flatten never runs beside a resync or a
// group flatten of its group); the followers are flattened whatever the leader's answer.
orders::ToolFuture<orders::io::FlattenOutput> flatten_with_copies(CopyMirror& mirror,
                                                                  orders::io::AccountScopeInput input,
                                                                  LeaderCall call);
orders::ToolFuture<orders::io::BreakevenStopOutput> breakeven_with_copies(CopyMirror& mirror,
                                                                          orders::io::BreakevenStopInput input,
                                                                          LeaderCall call);

// A reverse: the leader's own, then each follower's own position on its contract
// flattened and the leader's new side opened at its size (one report).
orders::ToolFuture<orders::io::ReverseOutput> reverse_with_copies(CopyMirror& mirror,
                                                                  orders::io::ReverseInput input, LeaderCall call);

// When the leader's position could not be read before its order: nothing is sent to any
// follower, each reads `unknown` "the leader's position could not be read; nothing
// copied"; the report is recorded and noted, a warning logged.
boost::asio::awaitable<CopyReport> unread_report(CopyMirror& mirror, const CopyGroup& group,
                                                 std::vector<CopyFollower> targets, const core::Order& leader,
                                                 std::string error);

// The lock-time cancel of an account's working entries: each through the cancel fan-out
// (its copies on the followers go too); the ids cancelled, failures logged.
boost::asio::awaitable<std::vector<core::OrderId>> cancel_entries_with_copies(CopyMirror& mirror,
                                                                              core::AccountId account,
                                                                              std::vector<core::Order> entries,
                                                                              LeaderCall call);

}  // namespace corvane::broker::copy
