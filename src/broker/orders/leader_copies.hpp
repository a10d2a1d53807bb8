#pragma once
// LeaderCopies: what the order road asks of copy trading when an account acts that may
// lead a copy group: which followers its orders reach, the copies of a new order, a
// change, a cancel, a cancel-all, a flatten, a reverse or a breakeven (each under the
// group's copy lock, the report under `copies` in the leader's answer or error), the
// lock-time cancel of its entries, and the copies a preview of its action names (kept
// for the approval that follows). Copy trading implements it (broker/copy/mirror); the
// broker module hands it to the order service, which holds it for its life.
//
// Without a group that is on, or with no follower left, each action is the order
// service's own. The copies act on the order road the implementation was wired to
// (order_road.hpp). Threading: safe from any thread; the actions are coroutines on the
// caller's executor.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/orders/account_context.hpp"
#include "broker/orders/io.hpp"
#include "core/accounts.hpp"
#include "core/ids.hpp"
#include "core/json/value.hpp"
#include "core/orders.hpp"
#include "core/origin.hpp"

namespace corvane::broker::orders {

// What a follower action's record copies of the leader's call.
struct LeaderCall {
  core::Origin origin;
  std::optional<std::string> session_id;
  std::optional<std::string> approval_id;
  // The leader's tool call: it names a close copied without a leader order.
  std::optional<std::string> call_id;
  // For a call that runs on an approval: the followers its preview listed, in no
  // particular order (empty when no preview is kept, so nothing is copied); none for a
  // call without an approval, which copies to every unpaused follower.
  std::optional<std::vector<core::AccountId>> covered;
  bool covers(const core::AccountId& follower) const {
    return !covered || std::find(covered->begin(), covered->end(), follower) != covered->end();
  }
};

class LeaderCopies {
 public:
  virtual ~LeaderCopies() = default;

  // The unpaused followers of the group that is on and led by the account, in the
  // group's order; none when it leads none.
  virtual std::optional<std::vector<core::AccountId>> followers_of(const core::AccountId& account) const = 0;

  // ---- previews ----
  // The followers a call of `tool` on `input` may copy to: none without an approval
  // (every unpaused follower); with one, those its preview kept (empty when none is).
  virtual std::optional<std::vector<core::AccountId>> covered_by_preview(const std::optional<std::string>& approval_id,
                                                                         std::string_view tool,
                                                                         const core::json::Value& input) const = 0;
  // Keeps the followers a preview of `tool` on `input` covers for its approval and, when
  // there are any, adds them to the written preview ("and N accounts by copy", its
  // `copies`). A preview made while an approval is resolved (`approving`) was never
  // shown with copies: it keeps none and adds nothing.
  virtual boost::asio::awaitable<void> preview_copies(std::string_view tool, const core::json::Value& input,
                                                      core::json::Value& preview, bool approving) = 0;

  // ---- actions ----
  // Places a leader's order (OrderRoad::place) and copies it: under the group's copy
  // lock, from the leader's position read before it. An order whose client order id names
  // one that stands is answered as it stands, without copies; an order refused that would
  // only have closed is still copied (the report in the error's details). Errors come
  // without the account's title.
  virtual ToolFuture<io::SubmitOutput> place(core::OrderRequest request,
                                             std::optional<core::DraftId> draft, LeaderCall call) = 0;
  virtual ToolFuture<io::OrderOutput> modify(io::ModifyOrderInput input, LeaderCall call) = 0;
  virtual ToolFuture<io::OrderOutput> cancel(io::CancelOrderInput input, LeaderCall call) = 0;
  virtual ToolFuture<io::CancelAllOutput> cancel_all(io::CancelAllInput input,
                                                     LeaderCall call) = 0;
  // The followers are flattened whatever the leader's answer.
  virtual ToolFuture<io::FlattenOutput> flatten(io::AccountScopeInput input,
                                                LeaderCall call) = 0;
  virtual ToolFuture<io::BreakevenStopOutput> breakeven(io::BreakevenStopInput input,
                                                        LeaderCall call) = 0;
  virtual ToolFuture<io::ReverseOutput> reverse(io::ReverseInput input, LeaderCall call) = 0;
  // The lock-time cancel of a leader's working entries, their copies on the followers
  // with them; the ids cancelled, failures logged.
  virtual boost::asio::awaitable<std::vector<core::OrderId>> cancel_entries(core::AccountId account,
                                                                            std::vector<core::Order> entries,
                                                                            LeaderCall call) = 0;
};

}  // namespace corvane::broker::orders
