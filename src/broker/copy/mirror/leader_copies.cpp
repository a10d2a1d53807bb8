// The copy mirror as the order road's leader copies: each of the order road's asks
// answered by the group-level copy of the action (fanout.hpp, new_order.hpp).
#include <algorithm>
#include <cassert>

#include "broker/copy/mirror/fanout.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/mirror/new_order.hpp"
#include "broker/copy/mirror/sizing.hpp"

namespace corvane::broker::copy {

namespace io = orders::io;
using host::ToolErrorInfo;

orders::OrderRoad& CopyMirror::road() const {
  auto* road = road_.load();
  assert(road && "a mirror copies only once wired to its order road");
  return *road;
}

std::optional<std::vector<core::AccountId>> CopyMirror::followers_of(const core::AccountId& account) const {
  auto group = book_->leader_group(account);
  if (!group) return std::nullopt;
  std::vector<core::AccountId> out;
  for (const auto& f : group->followers)
    if (!f.paused) out.emplace_back(f.account_id);
  return out;
}

boost::asio::awaitable<void> CopyMirror::preview_copies(std::string_view tool, const core::json::Value& input,
                                                        core::json::Value& preview, bool approving) {
  if (approving) {
    keep_preview(copy_preview_key(tool, input), {});
    co_return;
  }
  co_await preview_copies(tool, input, preview);
}

orders::ToolFuture<io::SubmitOutput> CopyMirror::place(core::OrderRequest request,
                                                       std::optional<core::DraftId> draft, LeaderCall call) {
  // What copying needs from before the send: the leader's position, and whether the
  // client order id names an order already there (a retried call: its copies were sized
  // from the position the first run left, so none are made again).
  // The group's copy lock is held from before that read to the end of the copies, so two
  // leader orders never size their copies from the same position.
  auto& service = road();
  auto locked = co_await lock_leader(*this, request.account_id);
  if (!locked) co_return co_await service.place(std::move(request), std::move(draft));
  // The standing order is the answer as it stands: its checks were made when it went out.
  core::ExactDecimal before;
  std::optional<std::string> unread;  // why the leader's position could not be read
  if (auto p = co_await service.broker()->position(request.account_id, request.instrument); !p) {
    unread = p.error().display();
  } else if (*p) {
    before = (*p)->qty;
  }
  if (request.client_order_id) {
    if (auto all = co_await service.broker()->orders(request.account_id)) {
      auto standing = std::ranges::find_if(*all, [&](const core::Order& o) {
        return o.request.client_order_id == request.client_order_id && !o.parent_id;
      });
      if (standing != all->end()) {
        io::SubmitOutput out;
        out.order = *standing;
        for (const auto& o : *all)
          if (o.parent_id == out.order.id) out.bracket.push_back(o);
        co_return out;
      }
    }
  }

  auto placed = co_await service.place(request, std::move(draft));
  std::vector<CopyFollower> targets;
  for (const auto& f : locked->group.followers)
    if (!f.paused && call.covers(core::AccountId(f.account_id))) targets.push_back(f);
  if (!placed) {
    // An order that would only have closed is still copied: the followers close their
    // share of what the leader meant to close. Anything that would have opened is not.
    const auto parts = split_order(before, request.side, request.qty, request.reduce_only);
    if (unread || targets.empty() || parts.closing.is_zero() || !parts.opening.is_zero()) co_return placed;
    core::Order meant;
    meant.id = core::OrderId(call.call_id.value_or(request.client_order_id.value_or("")));
    meant.request = request;
    meant.created_at = service.clock()->utc_now();
    auto report =
        co_await copy_new_order_to(*this, std::move(locked->group), std::move(targets), meant, before, std::move(call), false, false);
    attach_copy_report(placed.error(), report);
    co_return placed;
  }
  if (!targets.empty() && unread) {
    // Sized from a position not known, a copy could open or close the wrong amount.
    placed->copies = co_await unread_report(*this, locked->group, std::move(targets), placed->order, *unread);
  } else if (!targets.empty()) {
    placed->copies = co_await copy_new_order_to(*this, std::move(locked->group), std::move(targets), placed->order, before,
                                                std::move(call), false);
  }
  co_return placed;
}

orders::ToolFuture<io::OrderOutput> CopyMirror::modify(io::ModifyOrderInput input,
                                                       LeaderCall call) {
  return modify_with_copies(*this, std::move(input), std::move(call));
}

orders::ToolFuture<io::OrderOutput> CopyMirror::cancel(io::CancelOrderInput input,
                                                       LeaderCall call) {
  return cancel_with_copies(*this, std::move(input), std::move(call));
}

orders::ToolFuture<io::CancelAllOutput> CopyMirror::cancel_all(io::CancelAllInput input, LeaderCall call) {
  return cancel_all_with_copies(*this, std::move(input), std::move(call));
}

orders::ToolFuture<io::FlattenOutput> CopyMirror::flatten(io::AccountScopeInput input, LeaderCall call) {
  return flatten_with_copies(*this, std::move(input), std::move(call));
}

orders::ToolFuture<io::BreakevenStopOutput> CopyMirror::breakeven(io::BreakevenStopInput input, LeaderCall call) {
  return breakeven_with_copies(*this, std::move(input), std::move(call));
}

orders::ToolFuture<io::ReverseOutput> CopyMirror::reverse(io::ReverseInput input,
                                                          LeaderCall call) {
  return reverse_with_copies(*this, std::move(input), std::move(call));
}

boost::asio::awaitable<std::vector<core::OrderId>> CopyMirror::cancel_entries(core::AccountId account,
                                                                              std::vector<core::Order> entries,
                                                                              LeaderCall call) {
  return cancel_entries_with_copies(*this, std::move(account), std::move(entries), std::move(call));
}

}  // namespace corvane::broker::copy
