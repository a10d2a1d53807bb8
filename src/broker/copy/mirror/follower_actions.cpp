/*
 * Carries out one follower's share of a leader's order action and turns the answer into a
 * CopyResult. Modify and cancel first look up the follower's matching orders through
 * follower_copies, while cancel all, flatten and breakeven work by contract, with the leader's
 * instrument text mapped to the follower's own. Each action begins with a `copied` result, which
 * an error or a lack of work then changes. The request's frame is asked right before an order call
 * goes out, so a follower whose wait ran out begins no further one. Answers are recorded in the
 * mirror under the leader's tool name, apart from a rejected breakeven.
 */
#include "broker/copy/mirror/follower_actions.hpp"

#include <algorithm>
#include <variant>

#include <fmt/format.h>

#include "broker/copy/mirror/changes.hpp"
#include "broker/copy/sync/actions.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;
namespace json = core::json;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

// ---- messages ----
constexpr std::string_view kNoCopy = "no matching working order";
constexpr std::string_view kNothingToChange = "nothing to change";
constexpr std::string_view kMoved = "moved {}";
constexpr std::string_view kAddsNothing = "cancelled {}: at {} the new quantity adds nothing";
// Filled with an order's words for a single cancel but with a bare count for cancel all, as in
// "cancelled 3".
constexpr std::string_view kCancelled = "cancelled {}";
constexpr std::string_view kNothingLeft = "nothing left working";
constexpr std::string_view kFlatAlready = "flat already";
constexpr std::string_view kFlatCounts = "flat · closed {} · cancelled {}";
constexpr std::string_view kJoin = " · ";

bool is_leg(const core::Order& o) {
  return o.role == core::OrderRole::stop_loss || o.role == core::OrderRole::take_profit;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += kJoin;
    out += p;
  }
  return out;
}

// The outcome is `copied` from the outset, so a path that finds nothing or fails must change it.
// Returns after `go_on()` turned false hand this back half built; by then the fan-out answers
// `unknown` for the follower.
CopyResult started(const FollowerRequest& r) {
  CopyResult out;
  out.account_id = core::AccountId(r.follower.account_id);
  out.account = r.account_name;
  out.outcome = CopyOutcome::copied;
  return out;
}

// The failure words: the outcome by the error's code, its message without the title.
asio::awaitable<CopyResult> failed(const FollowerRequest& r, CopyResult result, const ToolErrorInfo& error) {
  // Needs the account id that started() filled in. Order ids already in the result stay, so a
  // failure midway still lists what was done before it.
  const auto title = co_await r.road().accounts().account_title(result.account_id);
  result.outcome = sync::outcome_of_error(error.code);
  result.text = sync::message_without_title(error.message, title);
  co_return result;
}

// `copy_of` is the leader's tool, not the call sent: a cancel that stands in for a modify is
// recorded as "orders.modify". `answer` holds the success text or the error.
void record(const FollowerRequest& r, std::string_view copy_of, json::Value input,
            const std::expected<std::string, ToolErrorInfo>& answer) {
  r.mirror->record_follower_call(r.call, r.group, r.leader_name, core::AccountId(r.follower.account_id),
                                         copy_of, std::move(input), answer);
}

// An order's words, prices in the leader contract's format when its facts are known.
std::string words_of(const core::Order& o, const std::optional<core::ContractSpec>& spec) {
  return describe_order(o, spec ? &*spec : nullptr);
}

// The follower's own contract for the leader's instrument text.
asio::awaitable<std::expected<std::string, ToolErrorInfo>> mapped(const FollowerRequest& r, const std::string& text) {
  auto contract = co_await r.mirror->follower_contract(r.follower, text);
  if (!contract) co_return std::unexpected(std::move(contract.error()));
  co_return contract->str();
}

}  // namespace

// Finds the follower's live orders that stand for the leader's order, trying three ways from the
// surest to the weakest: recorded links, then the parent's links for a stop or target, then a
// look-alike on the same contract. An empty list is a normal answer, and an entry without links
// always ends there; an error means the orders or the contract could not be read.
asio::awaitable<std::expected<std::vector<core::Order>, ToolErrorInfo>> follower_copies(CopyMirror& mirror,
                                                                                      const core::Order& leader,
                                                                                      const CopyFollower& follower) {
  const core::AccountId account(follower.account_id);
  const auto linked = mirror.copies_of(leader.id, account);
  std::vector<core::OrderId> parent_links;
  if (leader.parent_id) parent_links = mirror.copies_of(*leader.parent_id, account);
  auto all = co_await mirror.road().broker()->orders(account);
  if (!all) co_return std::unexpected(to_tool_error(all.error()));
  std::vector<core::Order> kept;
  for (auto& o : *all)
    if (core::is_live(o.status)) kept.push_back(std::move(o));
  const auto among = [](const std::vector<core::OrderId>& ids, const core::OrderId& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  };
  std::vector<core::Order> out;
  // Links settle the matter even when none of the linked orders is live any more: the answer is
  // then empty, and the looser matches below can't pick an unrelated order in their place.
  if (!linked.empty()) {
    for (const auto& o : kept)
      if (among(linked, o.id)) out.push_back(o);
    co_return out;
  }
  // A protective leg may have no link of its own while its entry has one; the follower's leg is
  // then the one with the same role under the linked entry. Without a hit the search goes on
  // below.
  if (is_leg(leader) && !parent_links.empty()) {
    for (const auto& o : kept)
      if (o.role == leader.role && o.parent_id && among(parent_links, *o.parent_id)) out.push_back(o);
    if (!out.empty()) co_return out;
  }
  if (is_leg(leader) || leader.request.reduce_only) {
    auto contract = co_await mirror.follower_contract(follower, leader.request.instrument.str());
    if (!contract) co_return std::unexpected(std::move(contract.error()));
    const auto& l = leader.request;
    // Price and quantity are not compared, as a follower's may differ from the leader's. Held
    // orders are left out.
    for (const auto& o : kept)
      if (o.status != core::OrderStatus::held && o.request.instrument == *contract && o.role == leader.role &&
          o.request.side == l.side && o.request.order_type == l.order_type && o.request.reduce_only == l.reduce_only)
        out.push_back(o);
    // A look-alike counts only when it is the sole one. With two sell stops on the contract there
    // is no telling which is the copy, so neither is touched.
    if (out.size() != 1) out.clear();
  }
  co_return out;
}

// Works through the copies one after another. `leader_before` is the leader's order as it stood
// before the change, which both the matching and the follower's new values are worked out from.
asio::awaitable<CopyResult> modify_follower(FollowerRequest r, core::Order leader_before,
                                            orders::io::ModifyOrderInput change) {
  auto result = started(r);
  auto copies = co_await follower_copies(*r.mirror, leader_before, r.follower);
  if (!copies) co_return co_await failed(r, std::move(result), copies.error());
  if (copies->empty()) {
    result.outcome = CopyOutcome::nothing;
    result.text = kNoCopy;
    co_return result;
  }
  // The leader's contract is used just for the wording of prices; words_of copes without it.
  auto spec = co_await r.road().contract_spec(leader_before.request.instrument);
  const auto position = r.mirror->linked_leader_position(leader_before.id);
  std::vector<std::string> said;
  for (const auto& copy : *copies) {
    // Yields one of three: no change for this copy, a cancel because the new quantity comes to
    // nothing at the follower's size, or the modify input to send.
    auto step = follower_modify_change(leader_before, change, copy, r.follower, position);
    if (std::holds_alternative<NoChange>(step)) continue;
    // Asked again for each copy, since the wait can run out while an earlier one is being changed.
    if (!r.frame.go_on()) co_return result;
    if (std::holds_alternative<AddsNothing>(step)) {
      orders::io::CancelOrderInput cancel{copy.request.account_id.text(), copy.id};
      auto done = co_await r.road().cancel(cancel);
      if (done) {
        const auto text = fmt::format(kAddsNothing, words_of(copy, spec), size_words(r.follower));
        record(r, "orders.modify", json::to_value(cancel), text);
        result.orders.push_back(done->id);
        said.push_back(text);
        continue;
      }
      record(r, "orders.modify", json::to_value(cancel), std::unexpected(done.error()));
      // A conflict on this cancel is recorded but does not fail the follower; the loop goes on to
      // the next copy. Other errors end it here, with later copies left as they are.
      if (done.error().code == ToolErrorCode::conflict) continue;
      co_return co_await failed(r, std::move(result), done.error());
    }
    const auto& input = std::get<orders::io::ModifyOrderInput>(step);
    auto moved = co_await r.road().modify(input);
    // Unlike the cancel above, a failed modify ends the follower on any error, conflict included.
    if (!moved) {
      record(r, "orders.modify", json::to_value(input), std::unexpected(moved.error()));
      co_return co_await failed(r, std::move(result), moved.error());
    }
    const auto text = fmt::format(kMoved, words_of(*moved, spec));
    record(r, "orders.modify", json::to_value(input), text);
    result.orders.push_back(moved->id);
    said.push_back(text);
  }
  // Reached when no copy was moved or cancelled: they needed no change or their cancel met a
  // conflict.
  if (said.empty()) {
    result.outcome = CopyOutcome::nothing;
    result.text = kNothingToChange;
  } else {
    result.text = joined(said);
  }
  co_return result;
}

// Cancels the matching copies one by one, each recorded on its own, so a failure midway leaves the
// earlier cancels done and on record.
asio::awaitable<CopyResult> cancel_follower(FollowerRequest r, core::Order leader) {
  auto result = started(r);
  auto copies = co_await follower_copies(*r.mirror, leader, r.follower);
  if (!copies) co_return co_await failed(r, std::move(result), copies.error());
  if (copies->empty()) {
    result.outcome = CopyOutcome::nothing;
    result.text = kNoCopy;
    co_return result;
  }
  auto spec = co_await r.road().contract_spec(leader.request.instrument);
  std::vector<std::string> said;
  for (const auto& copy : *copies) {
    if (!r.frame.go_on()) co_return result;
    orders::io::CancelOrderInput cancel{copy.request.account_id.text(), copy.id};
    auto done = co_await r.road().cancel(cancel);
    if (!done) {
      record(r, "orders.cancel", json::to_value(cancel), std::unexpected(done.error()));
      // As in modify_follower, a conflict is passed over and the remaining copies still get their
      // cancel.
      if (done.error().code == ToolErrorCode::conflict) continue;
      co_return co_await failed(r, std::move(result), done.error());
    }
    const auto text = fmt::format(kCancelled, words_of(copy, spec));
    record(r, "orders.cancel", json::to_value(cancel), text);
    result.orders.push_back(done->id);
    said.push_back(text);
  }
  // When every cancel met a conflict the outcome stays `copied`, with words saying nothing is
  // left; `nothing` is kept for a follower without a matching order.
  result.text = said.empty() ? std::string(kNothingLeft) : joined(said);
  co_return result;
}

// Sends one cancel-all for the follower's account rather than matching single orders, so it also
// reaches orders that are no copies of the leader's. Without an instrument the call is not
// narrowed to a contract.
asio::awaitable<CopyResult> cancel_all_follower(FollowerRequest r, orders::io::CancelAllInput leader) {
  auto result = started(r);
  orders::io::CancelAllInput input;
  input.account_id = r.follower.account_id;
  input.keep_protection = leader.keep_protection;
  if (leader.instrument) {
    auto contract = co_await mapped(r, *leader.instrument);
    if (!contract) co_return co_await failed(r, std::move(result), contract.error());
    input.instrument = *contract;
  }
  if (!r.frame.go_on()) co_return result;
  auto done = co_await r.road().cancel_all(input);
  if (!done) {
    record(r, "orders.cancel_all", json::to_value(input), std::unexpected(done.error()));
    co_return co_await failed(r, std::move(result), done.error());
  }
  for (const auto& o : done->cancelled) result.orders.push_back(o.id);
  // Zero cancelled orders is still a success and reads "cancelled 0".
  result.text = fmt::format(kCancelled, done->cancelled.size());
  record(r, "orders.cancel_all", json::to_value(input), result.text);
  co_return result;
}

// The caller passes `copy_of`, the tool name the call is recorded under, where the other actions
// have theirs fixed. Without an instrument the flatten covers the whole account.
asio::awaitable<CopyResult> flatten_follower(FollowerRequest r, std::optional<std::string> instrument,
                                             std::string copy_of) {
  auto result = started(r);
  orders::io::AccountScopeInput input;
  input.account_id = r.follower.account_id;
  if (instrument) {
    auto contract = co_await mapped(r, *instrument);
    if (!contract) co_return co_await failed(r, std::move(result), contract.error());
    input.instrument = *contract;
  }
  if (!r.frame.go_on()) co_return result;
  auto flat = co_await r.road().flatten(input);
  if (!flat) {
    record(r, copy_of, json::to_value(input), std::unexpected(flat.error()));
    co_return co_await failed(r, std::move(result), flat.error());
  }
  // Lists the closing orders; the cancelled ones appear only as a number in the text.
  for (const auto& o : flat->closing) result.orders.push_back(o.id);
  // One closing order and two cancels give "flat · closed 1 · cancelled 2"; with neither, the
  // follower was flat before.
  result.text = flat->cancelled.empty() && flat->closing.empty()
                    ? std::string(kFlatAlready)
                    : fmt::format(kFlatCounts, flat->closing.size(), flat->cancelled.size());
  record(r, copy_of, json::to_value(input), result.text);
  co_return result;
}

// The leader's offset is passed on in ticks, while the stop price is left to the follower's own
// breakeven call.
asio::awaitable<CopyResult> breakeven_follower(FollowerRequest r, orders::io::BreakevenStopInput leader) {
  auto result = started(r);
  auto contract = co_await mapped(r, leader.instrument);
  if (!contract) co_return co_await failed(r, std::move(result), contract.error());
  orders::io::BreakevenStopInput input;
  input.account_id = r.follower.account_id;
  input.instrument = *contract;
  input.offset_ticks = leader.offset_ticks;
  if (!r.frame.go_on()) co_return result;
  auto done = co_await r.road().breakeven(input, true);
  if (!done) {
    // Nothing to move there (no position, every stop there already, the market not past
    // the price): nothing for this follower, and nothing sent to record.
    if (done.error().code == ToolErrorCode::rejected) {
      // failed() is used for its wording, with the account title taken off; the outcome it chose
      // from the error code is then replaced.
      auto out = co_await failed(r, std::move(result), done.error());
      out.outcome = CopyOutcome::nothing;
      co_return out;
    }
    record(r, "orders.breakeven", json::to_value(input), std::unexpected(done.error()));
    co_return co_await failed(r, std::move(result), done.error());
  }
  // A stop newly placed comes first in the list, ahead of those that were moved.
  if (done->placed) result.orders.push_back(done->placed->id);
  for (const auto& o : done->moved) result.orders.push_back(o.id);
  result.text = done->summary;
  record(r, "orders.breakeven", json::to_value(input), result.text);
  co_return result;
}

}  // namespace corvane::broker::copy
