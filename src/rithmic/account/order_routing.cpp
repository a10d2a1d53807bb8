/*
 * Sends new orders, cancels, modifies and late brackets to Rithmic's order plant and writes the
 * outcome into the shared account table. Each request passes the session rules and goes out
 * through send_order_request, which sorts the result into answered, refused (nothing is working)
 * or failed (Rithmic may have it). A new send is entered in the guards under its reference before
 * the wait and leaves them when it settles; an unknown outcome is remembered, so a repeat is
 * turned away. Cancels and modifies go through confirm_change and are guarded by order id instead.
 * The table's callbacks contain no await, so code after a wait looks its orders up again.
 */
#include "rithmic/account/order_routing.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/generated_id.hpp"
#include "core/text.hpp"
#include "rithmic/account/brackets.hpp"
#include "rithmic/account/notifications.hpp"
#include "rithmic/proto/order.pb.h"
#include "rithmic/session_state.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
namespace rp = corvane::rprotocol;

namespace {

// The result points into the table, so it may be used only inside the callback that handed the
// table over. Null means the table has no such account, which can happen between two callbacks of
// the same operation.
RithmicAccount* find_account(AccountTable& accounts, const core::AccountId& id) {
  for (auto& a : accounts)
    if (a.entry.account_id == id) return &a;
  return nullptr;
}

// Picks the largest of the three units that divides the duration evenly, so nothing is rounded:
// 5,000,000,000 ns gives "5s", 1,500,000,000 ns gives "1500ms" and 1,500 ns gives "1500ns". Zero
// gives "0s".
std::string seconds_text(std::chrono::nanoseconds d) {
  const auto ns = d.count();
  if (ns % 1'000'000'000 == 0) return fmt::format("{}s", ns / 1'000'000'000);
  if (ns % 1'000'000 == 0) return fmt::format("{}ms", ns / 1'000'000);
  return fmt::format("{}ns", ns);
}

// The user tag of a submission: its base, marked "-ro" when it only reduces.
std::string reduce_only_tag(std::string base, bool reduce_only) {
  // The ending is added once: "abc" becomes "abc-ro", and a reference that already ends in "-ro"
  // stays as it is, so a caller that passes back a marked tag reaches the same guard entry.
  if (reduce_only && !base.ends_with("-ro")) base += "-ro";
  return base;
}

// Clears a send's in-flight mark when the send ends without its settlement (an error on
// the way, or the waiting task cut off), so that a reference never stays in flight.
class InFlight {
 public:
  // Takes over a mark that guards->enter has already set for this account and reference; it sets
  // none itself. The broker is kept as a plain pointer, so it must outlive this object. The
  // submitting coroutines see to that by holding a shared_ptr parameter, which is destroyed after
  // their locals.
  InFlight(RithmicBroker& broker, core::AccountId account, std::string reference)
      : broker_(&broker), account_(std::move(account)), reference_(std::move(reference)) {}
  // One mark has one owner. A copy would clear it a second time, perhaps when a later send under
  // the same reference has already set it again.
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  // Runs `action` on the account (when it is still there), clears the mark, replays the
  // reports held back meanwhile, and publishes what changed, under the write lock.
  template <class F>
  auto settle(F&& action) {
    // Emptying broker_ first makes this a one-time step: the destructor then finds null and does
    // nothing. For the same reason settle must not be called twice on one object.
    auto* broker = std::exchange(broker_, nullptr);
    auto& c = broker->connection();
    const auto now = c.clock()->utc_now();
    return c.change([&](AccountTable& accounts, Events& events) {
      auto* account = find_account(accounts, account_);
      // The mark is cleared even when the account has left the table, because the guards know it
      // by text. Clearing, action and replay share one callback, so no other change to the table
      // comes between them.
      c.guards()->leave(account_.text(), reference_);
      using R = decltype(action(*account, events));
      // With the account gone, an action without a result is skipped silently, while one with a
      // result reports no_account. A result type must therefore be constructible from an
      // unexpected BrokerError.
      if constexpr (std::is_void_v<R>) {
        if (!account) return;
        action(*account, events);
        replay_held_reports(*account, c.connection_id(), now, events);
      } else {
        if (!account) return R(std::unexpected(broker::BrokerError::no_account(account_)));
        auto result = action(*account, events);
        // The replay follows the action so that the held reports meet the order, basket and tag
        // the action has just recorded. The result was copied before it, so an action that wants
        // the replayed state in its result has to replay by itself, as record_placed_order does.
        replay_held_reports(*account, c.connection_id(), now, events);
        return result;
      }
    });
  }

  // No answer came: the send may be working. It settles as unconfirmed under its
  // reference, so that nothing sends it again, and is kept for a restart before the
  // error tells the user so.
  asio::awaitable<broker::BrokerError> unconfirmed(std::string_view what, std::string label, std::string why,
                                                   std::string intent = {}) {
    // The connection and the guards are fetched before settle, which empties broker_; nothing
    // after that call may go through broker_.
    auto& c = broker_->connection();
    spdlog::warn("corvane_rithmic::broker: rithmic {} not confirmed; not sent again provider={} why={}", what,
                 c.connection_id(), why);
    // The intent describes what was ordered, independent of the tag. submit_order passes one so
    // that a retry under a fresh tag is still recognised; bracket legs have a fixed reference and
    // leave it empty.
    UnconfirmedSend send{reference_, label, c.clock()->utc_now(), false, std::move(intent)};
    auto guards = c.guards();
    const std::string account = account_.text();
    // The unconfirmed entry is added in the same locked step that clears the in-flight mark. With
    // two separate steps, a repeat could slip in between and find neither of them.
    settle([&](RithmicAccount& a, Events&) { a.guards->add_unconfirmed(account, send); });
    // settle has already run the lambda that reads `send`, so it can be moved from here. The wait
    // comes before the error is returned: when the caller hears of the doubt, the record has been
    // handed over for keeping.
    co_await guards->keep(account, std::move(send));
    co_return broker::BrokerError::sent_unknown(unconfirmed_send_text(label));
  }

  ~InFlight() {
    // Reached on an early return, an exception or the destruction of a suspended coroutine. The
    // empty action changes no order, but the reports held back during the send are still replayed.
    if (broker_) settle([](RithmicAccount&, Events&) {});
  }

 private:
  // Doubles as the "not settled yet" flag: null once settle has run.
  RithmicBroker* broker_;
  core::AccountId account_;
  std::string reference_;
};

// Takes the first non-empty id, since a request can have several answers and not all of them need
// carry one. OCO answers are left out because they hold one id per leg; the code that sends pairs
// reads those itself. None means that Rithmic answered without naming an order.
std::optional<std::string> basket_of(const Answers& answers) {
  for (const auto& m : answers) {
    if (const auto* r = dynamic_cast<const rp::ResponseNewOrder*>(m.get()); r && !r->basket_id().empty())
      return r->basket_id();
    if (const auto* r = dynamic_cast<const rp::ResponseBracketOrder*>(m.get()); r && !r->basket_id().empty())
      return r->basket_id();
  }
  return std::nullopt;
}

// The final states. pending_cancel belongs neither here nor in is_open: an order whose cancel was
// taken can still fill, so it is not over, yet it must not be marked for cancelling again.
bool is_done(core::OrderStatus s) {
  using S = core::OrderStatus;
  return s == S::filled || s == S::cancelled || s == S::rejected || s == S::expired;
}

// A held leg counts as open although it has no order of its own at Rithmic yet.
bool is_open(core::OrderStatus s) {
  using S = core::OrderStatus;
  return s == S::pending_submit || s == S::held || s == S::working || s == S::partially_filled;
}

// Everything that is not a limit order counts as a stop, market orders included, so callers must
// rule market orders out first, as linkable_exit does.
LegKind kind_of(core::OrderType type) { return type == core::OrderType::limit ? LegKind::target : LegKind::stop; }
const char* kind_word(LegKind kind) { return kind == LegKind::stop ? "stop" : "target"; }

// Lets a leg of a pair be recognised by its tag alone, even when linked_exit_ids does not list it.
bool is_oco_leg_tag(std::string_view tag) {
  return tag.ends_with("-oco-sl-ro") || tag.ends_with("-oco-tp-ro");
}

// A reduce-only exit with a matching working exit of the other kind that this program
// placed: the two go out again as one OCO pair.
std::optional<core::Order> linkable_exit(const RithmicAccount& a, const core::OrderRequest& r) {
  // The new request must be a priced exit with no bracket of its own. A market exit fills at once
  // and leaves nothing to pair with.
  if (r.order_type == core::OrderType::market || !r.reduce_only || wants_bracket_order(r)) return std::nullopt;
  const auto kind = kind_of(r.order_type);
  for (const auto& [id, o] : a.orders) {
    // An exit with any fill is passed over: the pair would restate its full quantity, which is
    // more than it still has to close.
    if (o.status != core::OrderStatus::working || !o.filled_qty.is_zero()) continue;
    // Without a broker order id there is nothing to cancel, and an order with a parent already
    // belongs to a bracket.
    if (!o.broker_order_id || o.parent_id) continue;
    const auto& q = o.request;
    // Both exits must close the same position in full. A sell stop for 2 pairs with a sell limit
    // for 2 in the same contract, but not with a sell limit for 1.
    if (!q.reduce_only || q.instrument != r.instrument || q.side != r.side || q.qty != r.qty) continue;
    // Two stops or two targets are not a pair, even if their prices differ.
    if (q.order_type == core::OrderType::market || kind_of(q.order_type) == kind) continue;
    // An exit that is already part of a pair stays there; cancelling it for a new link would break
    // up the existing group.
    if (a.linked_exit_ids.contains(id) || (q.client_order_id && is_oco_leg_tag(*q.client_order_id))) continue;
    // tagged_entries leads from tag to order id, so this searches by value. An order without a tag
    // there is left alone, since linking means cancelling it first. The first match in the table's
    // order is taken.
    const bool placed_here = std::any_of(a.tagged_entries.begin(), a.tagged_entries.end(),
                                         [&](const auto& t) { return t.second == id; });
    if (placed_here) return o;
  }
  return std::nullopt;
}

// Plain words of an error inside a longer sentence: no final full stops.
std::string plain(const broker::BrokerError& e) {
  // A refusal carries its words in `refusal` and the other kinds in `text`. "Market closed."
  // becomes "Market closed", so the caller's own full stop does not double it.
  std::string text = e.kind == broker::BrokerError::Kind::refused ? e.refusal.text() : e.text;
  if (e.kind == broker::BrokerError::Kind::not_found) text += " not found";
  while (text.ends_with('.')) text.pop_back();
  return text;
}

// The account's order for `basket`: the one already known (a report may have come first),
// else a new order of `request` with `status`.
core::Order& order_for_basket(RithmicAccount& account, std::string_view connection_id, const std::string& basket,
                              const core::OrderRequest& request, core::OrderStatus status, core::Timestamp now) {
  // The order id is derived from the basket, so an answer and a report about the same basket land
  // on the same entry, whichever comes first.
  const auto id = order_id_for_basket(account, connection_id, basket);
  auto [it, fresh] = account.orders.try_emplace(id);
  auto& order = it->second;
  // An order that is already there keeps its status and request: a report may have moved it to
  // filled, and the caller's starting status would set it back.
  if (fresh) {
    order.id = core::OrderId(id);
    order.request = request;
    order.broker_order_id = basket;
    // Entry is the starting role; attach_bracket overwrites it for the legs it places.
    order.role = core::OrderRole::entry;
    order.environment = account.account.environment;
    order.status = status;
    order.created_at = order.updated_at = now;
  }
  return order;
}

// The refusal of a plain retry of the order sent as `reference` while it is in doubt;
// it names the order once Rithmic has shown it working.
std::string in_doubt_refusal(const RithmicAccount& account, const std::string& reference) {
  // `reference` belongs to the earlier send with the same intent, not to the retry. It leads from
  // tag to order id to order; if a step fails, or the order is no longer open, the general text is
  // used.
  if (auto it = account.tagged_entries.find(reference); it != account.tagged_entries.end())
    if (const auto* order = account.find_order(it->second); order && is_open(order->status))
      return fmt::format("{} It is working at Rithmic as order {}.", order_in_doubt_text(), order->id.text());
  return order_in_doubt_text();
}

}  // namespace

// `why` lands inside the parentheses, so it should be a phrase without a final full stop, such as
// "Rithmic did not answer within 5s".
std::string unconfirmed_change_text(std::string_view why) {
  return fmt::format(
      "Rithmic did not confirm the change ({}). Corvane does not send it again; the order shows what Rithmic has once "
      "the account reconnects.",
      why);
}

// The label opens the sentence, so it has to read as the name of what was sent, such as "The add's
// stop and target".
std::string unconfirmed_send_text(std::string_view label) {
  return fmt::format(
      "{}: Rithmic did not confirm it before the connection was lost, so it may or may not be working. Corvane will "
      "not send it again; it shows here if Rithmic has it once the account reconnects. Check the firm's platform "
      "before sending it again.",
      label);
}

// An answered request may still have been turned down: the refusal sits in the messages' codes.
// The first one found is used; none means that no answer carried a refusal. Callers have to ask
// this before they read basket ids.
std::optional<std::string> answer_refusal(const AccountConnection& c, const Answers& answers) {
  for (const auto& m : answers) {
    if (auto r = reply_refusal(rp_code(*m))) {
      auto text = "Rithmic refused it: " + rithmic_reason_text(r->code, r->text);
      // Rithmic's reason may or may not end its own sentence, so a full stop is added only where
      // there is no closing mark. The redaction comes last and so covers Rithmic's words too.
      if (!text.ends_with('.') && !text.ends_with('!') && !text.ends_with('?')) text += '.';
      return c.redact(text);
    }
  }
  return std::nullopt;
}

// Refused means that nothing is working and the caller may try again. Failed means that the
// request may have arrived, so the caller must record the doubt rather than resend. The request's
// message must not be null. No guard is touched here; that is left to the callers.
asio::awaitable<SendOutcome> send_order_request(RithmicBroker& broker, const core::AccountId& account,
                                                const OrderPlantRequest& request) {
  using K = SendOutcome::Kind;
  auto& c = broker.connection();
  auto plants = c.plants();
  // Without plants there is no connection to send on, and the state's own text tells the user why.
  if (!plants) co_return SendOutcome{K::refused, {}, broker::BrokerError::unavailable(c.state_text()), {}};
  if (!plants->order_handles.contains(account))
    co_return SendOutcome{K::refused, {}, c.account_missing(account), {}};

  // The admitted send: the session's rules for order-changing requests of this account.
  if (auto refusal = c.rules().admit(RequestKind::order_entry, request.template_id, account.text()))
    co_return SendOutcome{K::refused, {}, refusal_error(*refusal), {}};
  // The plant's own request time-out is the session's: the deadline of the wait.
  auto answers = co_await plants->order->request(*request.message);
  // Answered means only that a reply came; whether it was a yes is for answer_refusal to say.
  if (answers) co_return SendOutcome{K::answered, std::move(*answers), {}, {}};
  const auto& e = answers.error();
  // Tested before the error's kind: a request that never left cannot be working, however it
  // failed. Were this test later, a time-out before the send would be taken for a doubtful order
  // and would block a retry.
  if (e.never_sent)
    co_return SendOutcome{K::refused, {}, broker::BrokerError::unavailable(c.redact(e.text())), {}};
  // Sent but not answered in time: Rithmic may have acted on it, so this is a failure and not a
  // refusal. The text has no full stop because it is set into a longer sentence.
  if (e.kind == ClientError::Kind::timed_out)
    co_return SendOutcome{K::failed, {}, {}, "Rithmic did not answer within " + seconds_text(c.request_timeout())};
  // Either Rithmic said no or the request was invalid. Both are definite, so they become refusals
  // and not doubts.
  if (e.kind == ClientError::Kind::rithmic || e.kind == ClientError::Kind::invalid_argument) {
    // An empty code or detail is passed on as absent, so that the reason text does not treat an
    // empty string as something Rithmic said.
    auto text = e.kind == ClientError::Kind::rithmic
                    ? "Rithmic refused it: " + rithmic_reason_text(e.code.empty() ? std::nullopt : std::optional(e.code),
                                                                   e.detail.empty() ? std::nullopt : std::optional(e.detail))
                    : e.text();
    if (!text.ends_with('.') && !text.ends_with('!') && !text.ends_with('?')) text += '.';
    co_return SendOutcome{K::refused, {}, broker::BrokerError::rejected(c.redact(text)), {}};
  }
  // Whatever is left, such as a connection lost during the wait, says nothing about whether the
  // request arrived, so it counts as in doubt.
  co_return SendOutcome{K::failed, {}, {}, c.redact(e.text())};
}

// Turns the three outcomes into a plain result for requests that change an existing order. The
// error's kind matters to the callers: sent_unknown makes mark_in_doubt block further changes,
// while rejected leaves the order open to another try.
asio::awaitable<broker::BrokerResult<Answers>> confirm_change(RithmicBroker& broker, const core::AccountId& account,
                                                              const OrderPlantRequest& request) {
  auto outcome = co_await send_order_request(broker, account, request);
  switch (outcome.kind) {
    case SendOutcome::Kind::answered:
      if (auto refusal = answer_refusal(broker.connection(), outcome.answers))
        co_return std::unexpected(broker::BrokerError::rejected(*refusal));
      co_return std::move(outcome.answers);
    case SendOutcome::Kind::failed:
      co_return std::unexpected(broker::BrokerError::sent_unknown(unconfirmed_change_text(outcome.why)));
    case SendOutcome::Kind::refused: co_return std::unexpected(std::move(outcome.error));
  }
  // The cases above all return; this line just gives the function an end.
  co_return std::unexpected(broker::BrokerError::unavailable("unreachable"));
}

// Runs inside a change callback after Rithmic has named the basket. It records the entry, its held
// legs and the bracket, then replays the reports that came before the answer. The returned order
// already includes them, so an entry that filled at once comes back with its fill.
broker::BrokerResult<core::Order> record_placed_order(RithmicAccount& account, std::string_view connection_id,
                                                      const std::string& basket_id, const core::OrderRequest& request,
                                                      const std::string& user_tag,
                                                      const std::optional<core::DraftId>& draft,
                                                      const std::optional<BracketFacts>& bracket, core::Timestamp now,
                                                      Events& events) {
  // pending_submit applies only to a new entry; if a report came first, its status stands.
  auto& entry = order_for_basket(account, connection_id, basket_id, request, core::OrderStatus::pending_submit, now);
  const std::string id = entry.id.text();
  // These are set on an order that a report created as well, because that order was not built from
  // `request` and may lack them.
  entry.draft_id = draft;
  entry.request.reduce_only = request.reduce_only;
  entry.request.bracket = request.bracket;
  // This entry makes a repeat safe to ask for: submit_order finds the tag and returns this order
  // instead of sending again. linkable_exit also relies on it to tell which exits were placed
  // here.
  account.tagged_entries[user_tag] = id;

  // Leg events and replayed reports are collected apart so that the entry's event can be published
  // ahead of them; a leg refers to its parent.
  Events changed;
  if (bracket) {
    // The reference, tick size and side have to be filled in before the loop, because leg_price
    // works from this record.
    HeldBracket held;
    held.entry_order_id = id;
    held.entry_tag = user_tag;
    held.stop_ticks = bracket->stop_ticks;
    held.target_ticks = bracket->target_ticks;
    held.reference_price = bracket->reference_price;
    held.tick_size = bracket->tick_size;
    held.entry_side = request.side;
    for (const auto kind : {LegKind::stop, LegKind::target}) {
      const auto ticks = kind == LegKind::stop ? bracket->stop_ticks : bracket->target_ticks;
      // Only legs that were sent get an order: a bracket with 8 stop ticks and no target yields
      // just the "-sl" leg.
      if (!ticks) continue;
      // The leg id is built from the entry's id, for example "X-sl" and "X-tp", so recording the
      // same entry again finds the same legs.
      const auto leg_id = fmt::format("{}-{}", id, kind == LegKind::stop ? "sl" : "tp");
      // The price is worked back from the ticks sent, not taken from the request, because Rithmic
      // holds a whole-tick distance. For a buy at reference 5000 with tick 0.25, a stop of 8 ticks
      // shows as 4998.
      const auto price = core::Price(leg_price(held, kind, *ticks, bracket->reference_price));
      auto leg_req = leg_request(entry, kind, price, request.qty,
                                 request.side == core::Side::buy ? core::Side::sell : core::Side::buy);
      core::Order leg;
      leg.id = core::OrderId(leg_id);
      leg.request = std::move(leg_req->second);
      leg.parent_id = entry.id;
      leg.role = kind == LegKind::stop ? core::OrderRole::stop_loss : core::OrderRole::take_profit;
      // Held, with a parent and no broker order id: find_held_leg recognises a leg by the missing
      // id and the parent, so no basket may be filled in here.
      leg.status = core::OrderStatus::held;
      leg.environment = account.account.environment;
      leg.created_at = leg.updated_at = now;
      // Breakeven and trailing move a stop, so the target leg gets no rules.
      if (kind == LegKind::stop && request.bracket && (request.bracket->breakeven || request.bracket->trail)) {
        core::StopRules rules;
        rules.breakeven = request.bracket->breakeven;
        rules.trail = request.bracket->trail;
        leg.stop_rules = rules;
      }
      // A leg that is already in the table is kept as it stands, and the event is built from the
      // table's version rather than from the new one.
      auto [leg_it, leg_fresh] = account.orders.try_emplace(leg_id, leg);
      (kind == LegKind::stop ? held.stop_leg_id : held.target_leg_id) = leg_id;
      changed.emplace_back(leg_it->second);
    }
    // Stored under the entry's basket once both leg ids are known, and before the replay, so that
    // replayed reports can find the bracket.
    account.held_brackets[basket_id] = std::move(held);
  }
  // Under InFlight::settle the mark is already gone; clearing it here as well keeps this function
  // complete for a caller that holds the mark another way.
  account.guards->leave(account.entry.account_id.text(), user_tag);
  replay_held_reports(account, connection_id, now, changed);
  // Read again after the replay, which may have changed the entry.
  const auto& result = account.orders.at(id);
  events.emplace_back(result);
  for (auto& e : changed) events.push_back(std::move(e));
  return result;
}

// Finds the bracket that holds this leg and returns its entry basket with a copy of the record. As
// soon as a leg has a broker order id it is no longer held, and cancel and modify treat it like an
// ordinary order.
std::optional<std::pair<std::string, HeldBracket>> find_held_leg(const RithmicAccount& account,
                                                                const core::Order& order) {
  if (order.broker_order_id || !order.parent_id) return std::nullopt;
  for (const auto& [key, b] : account.held_brackets) {
    if (b.entry_order_id != order.parent_id->text()) continue;
    // The role selects which leg id to compare. Any other role gives an empty value, which matches
    // nothing.
    const auto& leg = order.role == core::OrderRole::stop_loss     ? b.stop_leg_id
                      : order.role == core::OrderRole::take_profit ? b.target_leg_id
                                                                   : std::optional<std::string>();
    if (leg && *leg == order.id.text()) return std::pair{key, b};
  }
  return std::nullopt;
}

namespace {

// The order of an exit that Rithmic took under `basket`: the one it already reported,
// else a new working order of `request`. Reduce-only either way.
core::Order& accepted_exit(RithmicAccount& a, std::string_view connection_id, const std::string& basket,
                           const core::OrderRequest& request, core::Timestamp now) {
  auto& o = order_for_basket(a, connection_id, basket, request, core::OrderStatus::working, now);
  o.request.reduce_only = true;
  return o;
}

// The pair Rithmic accepted: both legs recorded under their baskets and tags; the
// submitted exit is the result.
core::Order record_linked_exits(RithmicAccount& a, std::string_view connection_id,
                                const std::vector<std::pair<LegKind, core::OrderRequest>>& legs,
                                const std::vector<std::string>& baskets, const std::string& base_tag,
                                LegKind submitted, const core::Order& cancelled,
                                const std::optional<core::DraftId>& draft, core::Timestamp now, Events& events) {
  core::Order result;
  // Legs and baskets are matched by position, so the legs must be in the order in which they were
  // sent, stop first.
  for (std::size_t i = 0; i < legs.size() && i < baskets.size(); ++i) {
    const auto& [kind, request] = legs[i];
    const auto tag = oco_leg_tag(base_tag, kind);
    auto& o = accepted_exit(a, connection_id, baskets[i], request, now);
    const auto id = o.id.text();
    // The leg tag replaces the request's own reference, so is_oco_leg_tag can see that the order
    // belongs to a pair.
    o.request.client_order_id = tag;
    if (kind != submitted) {
      // The other leg is the cancelled exit under a new order id. It takes over the draft and the
      // stop rules; otherwise a trailing stop would stop trailing once it was linked.
      o.draft_id = cancelled.draft_id;
      o.stop_rules = cancelled.stop_rules;
    } else {
      o.draft_id = draft;
    }
    // Keeps linkable_exit from picking this leg for another pair.
    a.linked_exit_ids.insert(id);
    a.tagged_entries[tag] = id;
    if (kind == submitted) result = o;
    events.emplace_back(o);
  }
  return result;
}

// put_back is set only where the old exit's cancel is complete and the pair is known not to be
// working. In doubt it stays false, since placing the old exit again could leave more exits
// working than the position needs.
struct LinkOutcome {
  broker::BrokerResult<core::Order> result;
  bool put_back = false;  // the cancelled exit must go out again alone
};

// Cancels the working exit and sends both exits as one OCO pair.
asio::awaitable<LinkOutcome> link_exits(std::shared_ptr<RithmicBroker> broker, const core::OrderRequest& request,
                                        const std::optional<core::DraftId>& draft, const std::string& tag,
                                        const core::Order& working) {
  auto& c = broker->connection();
  const auto& account = request.account_id;
  using R = broker::BrokerResult<core::Order>;
  // Both templates the link needs are checked before anything is cancelled. Otherwise the cancel
  // could go through and the pair be refused, leaving the position without its exit.
  for (const int t : {328, 316})
    if (auto refusal = c.rules().verdict(RequestKind::order_entry, t, account.text()))
      co_return LinkOutcome{R(std::unexpected(refusal_error(*refusal)))};
  auto plants = c.plants();
  if (!plants) co_return LinkOutcome{R(std::unexpected(broker::BrokerError::unavailable(c.state_text())))};
  // The route is looked up before the cancel for the same reason: a failure up to here leaves the
  // working exit untouched.
  auto destination = destination_for(*plants, account, request.instrument);
  if (!destination) co_return LinkOutcome{R(std::unexpected(destination.error()))};

  auto cancelled = co_await confirm_change(*broker, account,
                                           build_cancel_request(destination->account, *working.broker_order_id));
  if (!cancelled) co_return LinkOutcome{R(std::unexpected(cancelled.error()))};

  const auto word = kind_word(kind_of(working.request.order_type));
  // An accepted cancel is not yet a cancelled order, and a fill can still cross it. The code
  // therefore waits, for at most one request time-out, until the order reaches a final state.
  const auto deadline = c.clock()->now() + c.request_timeout();
  core::Order last = working;
  while (true) {
    // Looks at the order every 10 ms and holds no lock while it sleeps, so reports can get in. The
    // loop also ends if the order leaves the table; `last` then keeps the state seen before.
    auto seen = broker->order(working.id);
    if (seen) last = *seen;
    if (!seen || is_done(last.status) || c.clock()->now() >= deadline) break;
    co_await c.clock()->sleep_for(std::chrono::milliseconds(10));
  }
  if (!is_done(last.status)) {
    // The cancel went out and Rithmic took it: the exit may be gone any moment, so it is
    // shown as being cancelled and the user is told so, never "nothing sent".
    const auto now = c.clock()->utc_now();
    c.change([&](AccountTable& accounts, Events& events) {
      auto* a = find_account(accounts, account);
      auto* o = a ? a->find_order(working.id.text()) : nullptr;
      // If the order ended between the last look and this callback, its final status stays.
      if (o && is_open(o->status)) {
        o->status = core::OrderStatus::pending_cancel;
        o->updated_at = now;
        events.emplace_back(*o);
      }
    });
    co_return LinkOutcome{R(std::unexpected(broker::BrokerError::sent_unknown(fmt::format(
        "Rithmic took the cancel of the {0} to link it with this exit but did not confirm it: the {0} may be gone. "
        "This exit was not sent. Check the {0} on the chart and on the firm's platform.",
        word))))};
  }
  // Any fill stops the link, even a part of the quantity: the position has shrunk and the pair
  // would still ask for the full size.
  if (!last.filled_qty.is_zero())
    co_return LinkOutcome{R(std::unexpected(broker::BrokerError::rejected(
        fmt::format("The {} filled as it was being linked with this exit; nothing sent.", word))))};

  const auto submitted = kind_of(request.order_type);
  std::vector<std::pair<LegKind, core::OrderRequest>> legs{{submitted, request},
                                                          {kind_of(working.request.order_type), working.request}};
  // build_oco_request expects the stop first. If a target was submitted while a stop was working,
  // the list starts as target, stop and is turned round here.
  if (legs[0].first != LegKind::stop) std::swap(legs[0], legs[1]);
  auto built = build_oco_request(legs[0].second, oco_leg_tag(tag, legs[0].first), legs[1].second,
                                 oco_leg_tag(tag, legs[1].first), *destination);
  // From here on the old exit is gone, so a definite failure asks the caller to place it again.
  if (!built) co_return LinkOutcome{R(std::unexpected(built.error())), true};

  const auto label = request.restatement() + " and its other exit";
  auto outcome = co_await send_order_request(*broker, account, *built);
  // The lambda is a coroutine that captures by reference, so it has to be awaited while this frame
  // is alive, as both uses do. It leaves the in-flight mark alone; submit_order clears that after
  // link_exits returns, when the unconfirmed entry is already in place.
  const auto unconfirmed = [&](std::string why) -> asio::awaitable<LinkOutcome> {
    spdlog::warn("corvane_rithmic::broker: rithmic linked exits not confirmed; not sent again provider={} why={}",
                 c.connection_id(), why);
    UnconfirmedSend send{tag, label, c.clock()->utc_now()};
    c.guards()->add_unconfirmed(account.text(), send);
    co_await c.guards()->keep(account.text(), std::move(send));
    co_return LinkOutcome{R(std::unexpected(broker::BrokerError::sent_unknown(unconfirmed_send_text(label))))};
  };
  switch (outcome.kind) {
    case SendOutcome::Kind::refused: co_return LinkOutcome{R(std::unexpected(std::move(outcome.error))), true};
    // The pair may be working, so the old exit does not go back.
    case SendOutcome::Kind::failed: co_return co_await unconfirmed(outcome.why);
    case SendOutcome::Kind::answered: break;
  }
  // One leg refused and the other taken leaves the other working: not a refusal of both.
  const rp::ResponseOCOOrder* answer = nullptr;
  for (const auto& m : outcome.answers)
    if (const auto* r = dynamic_cast<const rp::ResponseOCOOrder*>(m.get()); r && r->basket_id_size() > 0) answer = r;
  if (auto refusal = answer_refusal(c, outcome.answers)) {
    if (answer) co_return co_await unconfirmed(*refusal);
    // A refusal with no basket id in any answer means that neither leg was taken, so the old exit
    // can go back.
    co_return LinkOutcome{R(std::unexpected(broker::BrokerError::rejected(*refusal))), true};
  }
  if (!answer || answer->basket_id_size() != 2)
    co_return LinkOutcome{R(std::unexpected(broker::BrokerError::sent_unknown(
        "Rithmic took the linked stop and target but sent no order ids; they show here once Rithmic reports them.")))};
  const std::vector<std::string> baskets(answer->basket_id().begin(), answer->basket_id().end());
  const auto now = c.clock()->utc_now();
  auto recorded = c.change([&](AccountTable& accounts, Events& events) -> R {
    auto* a = find_account(accounts, account);
    if (!a) return std::unexpected(broker::BrokerError::no_account(account));
    // `last` is passed rather than `working`, so the draft and stop rules are those seen most
    // recently before the cancel completed.
    return record_linked_exits(*a, c.connection_id(), legs, baskets, tag, submitted, last, draft, now, events);
  });
  if (recorded) spdlog::info("corvane_rithmic::broker: rithmic stop and target linked as one group provider={}",
                             c.connection_id());
  co_return LinkOutcome{std::move(recorded)};
}

}  // namespace

// Claims the reference, tries to link the order with a matching exit, and otherwise builds, sends
// and records it. The arguments are taken by value because the coroutine uses them after its
// waits. Calling again with the same client_order_id returns the recorded order instead of sending
// a second one.
asio::awaitable<broker::BrokerResult<core::Order>> submit_order(std::shared_ptr<RithmicBroker> broker,
                                                                core::OrderRequest request,
                                                                std::optional<core::DraftId> draft) {
  auto& c = broker->connection();
  const auto& account = request.account_id;
  const int template_id = wants_bracket_order(request) ? 330 : 312;
  // An early question to the rules, before a reference is claimed or another exit cancelled. The
  // send itself still has to pass `admit` in send_order_request.
  if (auto refusal = c.rules().verdict(RequestKind::order_entry, template_id, account.text()))
    co_return std::unexpected(refusal_error(*refusal));

  // Without a reference from the caller, each call gets a new one, so a retry cannot be recognised
  // by its tag; the intent below fills that gap.
  const std::string base = request.client_order_id && !request.client_order_id->empty()
                               ? *request.client_order_id
                               : core::new_prefixed_id("ord_");
  // This one tag is the key in the guards, the key in tagged_entries and the user tag sent to
  // Rithmic, so all three have to use the marked form.
  const std::string tag = reduce_only_tag(base, request.reduce_only);
  const std::string label = request.restatement();
  const bool own_reference = request.client_order_id && !request.client_order_id->empty();
  const std::string intent = order_intent(request);
  const auto now = c.clock()->utc_now();

  using Guarded = std::optional<broker::BrokerResult<core::Order>>;
  // All the checks and the claim on the reference happen in one change callback, so two
  // submissions with the same tag cannot both get through. An empty return means that the claim
  // succeeded.
  auto guarded = c.change([&](AccountTable& accounts, Events&) -> Guarded {
    auto* a = find_account(accounts, account);
    // An empty table means that the accounts are not loaded, so the connection's state is
    // reported; otherwise this one account is unknown.
    if (!a)
      return broker::BrokerResult<core::Order>(std::unexpected(
          accounts.empty() ? broker::BrokerError::unavailable(c.state_text()) : broker::BrokerError::no_account(account)));
    // The known order comes back as it stands now. The new request is not compared with it: the
    // reference alone decides.
    if (auto it = a->tagged_entries.find(tag); it != a->tagged_entries.end())
      if (const auto* known = a->find_order(it->second)) return broker::BrokerResult<core::Order>(*known);
    // An earlier send under this tag is still unconfirmed, so sending again might double the
    // order.
    if (a->guards->blocking(account.text(), tag, now))
      return broker::BrokerResult<core::Order>(
          std::unexpected(broker::BrokerError::sent_unknown(unconfirmed_send_text(label))));
    // A plain retry of an order in doubt carries a fresh tag: its intent holds it back.
    if (!own_reference)
      if (auto held = a->guards->in_doubt_intent(account.text(), intent, now))
        return broker::BrokerResult<core::Order>(
            std::unexpected(broker::BrokerError::rejected(in_doubt_refusal(*a, *held))));
    // Comes last because it sets the mark: the returns above leave nothing to clear.
    if (!a->guards->enter(account.text(), tag))
      return broker::BrokerResult<core::Order>(
          std::unexpected(broker::BrokerError::rejected("This order is being sent already.")));
    return std::nullopt;
  });
  if (guarded) co_return std::move(*guarded);
  // Created only after the claim succeeded. If it existed earlier, a refused duplicate would clear
  // the mark of the send that is still on its way.
  InFlight in_flight(*broker, account, tag);

  auto working = c.read([&](const AccountTable& accounts) -> std::optional<core::Order> {
    for (const auto& a : accounts)
      if (a.entry.account_id == account) return linkable_exit(a, request);
    return std::nullopt;
  });
  if (working) {
    auto linked = co_await link_exits(broker, request, draft, tag, *working);
    // Clears the mark before the old exit is submitted again below. Whatever link_exits left in
    // doubt is already in the guards, so the reference is not left uncovered.
    in_flight.settle([](RithmicAccount&, Events&) {});
    if (!linked.put_back) co_return std::move(linked.result);
    // put_back is only ever set together with an error, so reading the error is valid here.
    const auto link_error = linked.result.error();
    spdlog::warn("corvane_rithmic::broker: rithmic exit not linked; its other exit goes back alone provider={} error={}",
                 c.connection_id(), link_error.display());
    auto again = working->request;
    // A new reference is needed: the old tag still leads to the cancelled order, and submit_order
    // would return that instead of sending. Having a reference of its own also spares this order
    // the intent check.
    again.client_order_id = core::new_prefixed_id("ord_");
    auto put_back = co_await submit_order(broker, std::move(again), working->draft_id);
    // The old exit is working again, but the exit the user asked for was not placed, so the link's
    // error is still the result.
    if (put_back) co_return std::move(linked.result);
    spdlog::warn("corvane_rithmic::broker: rithmic exit not placed back provider={} error={}", c.connection_id(),
                 put_back.error().display());
    // Neither exit is working now, so the message gives both reasons. `plain` strips their full
    // stops because they stand inside one sentence.
    co_return std::unexpected(broker::BrokerError::rejected(
        fmt::format("{}. Its other exit was cancelled to be linked and could not be placed back: {}. Place it again.",
                    plain(link_error), plain(put_back.error()))));
  }

  auto plants = c.plants();
  // The early returns from here on leave the mark to in_flight's destructor, so the same reference
  // can be submitted again.
  if (!plants) co_return std::unexpected(broker::BrokerError::unavailable(c.state_text()));
  auto destination = destination_for(*plants, account, request.instrument);
  if (!destination) co_return std::unexpected(destination.error());
  // The tick size and reference price let build_order_request turn bracket prices into tick
  // distances.
  const auto market = co_await broker->contract_tick(request.instrument, request.side);
  auto built = build_order_request(request, tag, *destination, market);
  if (!built) co_return std::unexpected(built.error());

  auto outcome = co_await send_order_request(*broker, account, *built);
  switch (outcome.kind) {
    case SendOutcome::Kind::refused: co_return std::unexpected(std::move(outcome.error));
    case SendOutcome::Kind::failed:
      // The intent goes along here, so that a retry without a reference is held back as well.
      co_return std::unexpected(co_await in_flight.unconfirmed("order", label, outcome.why, intent));
    case SendOutcome::Kind::answered: break;
  }
  if (auto refusal = answer_refusal(c, outcome.answers))
    co_return std::unexpected(broker::BrokerError::rejected(*refusal));
  const auto basket = basket_of(outcome.answers);
  if (!basket) {
    // Rithmic took it, so it may be working: a retry must meet the unconfirmed send.
    UnconfirmedSend send{tag, label, c.clock()->utc_now(), false, intent};
    // The same step as in InFlight::unconfirmed, written out because the message differs: here
    // Rithmic did answer and only the order id is absent.
    in_flight.settle([&](RithmicAccount& a, Events&) { a.guards->add_unconfirmed(account.text(), send); });
    co_await c.guards()->keep(account.text(), std::move(send));
    co_return std::unexpected(broker::BrokerError::sent_unknown(
        "Rithmic took the order but sent no order id; it shows here once Rithmic reports it."));
  }
  const auto at = c.clock()->utc_now();
  co_return in_flight.settle([&](RithmicAccount& a, Events& events) {
    // The bracket passed on is the one that was built and sent, in whole ticks, not the prices of
    // the request.
    return record_placed_order(a, c.connection_id(), *basket, request, tag, draft, built->bracket, at, events);
  });
}

namespace {

// The refusal of a change while the order's last change is unconfirmed.
std::optional<broker::BrokerError> change_in_doubt(const AccountConnection& c, const core::AccountId& account,
                                                   const core::OrderId& order) {
  if (!c.guards()->change_in_doubt(account.text(), order.text(), c.clock()->utc_now())) return std::nullopt;
  return broker::BrokerError::rejected(change_in_doubt_text());
}

// A change that may have reached Rithmic leaves the order in doubt until its next report.
broker::BrokerError mark_in_doubt(const AccountConnection& c, const core::AccountId& account,
                                  const core::OrderId& order, broker::BrokerError error) {
  // Only an unknown outcome blocks the order; a refused change altered nothing. The error is
  // handed back unchanged so that callers can wrap it in their return.
  if (error.kind == broker::BrokerError::Kind::sent_unknown) {
    spdlog::warn("corvane_rithmic::broker: rithmic order change not confirmed; the order takes no change until "
                 "Rithmic reports it provider={} order={}",
                 c.connection_id(), order.text());
    c.guards()->add_unconfirmed_change(account.text(), order.text(), c.clock()->utc_now());
  }
  return error;
}

// Returns a copy made under the read lock. It can go stale, so cancel_order asks again after
// taking in reports.
std::optional<std::pair<std::string, HeldBracket>> held_leg_of(const AccountConnection& c, const core::Order& order) {
  return c.read([&](const AccountTable& accounts) -> std::optional<std::pair<std::string, HeldBracket>> {
    for (const auto& a : accounts)
      if (a.entry.account_id == order.request.account_id) return find_held_leg(a, order);
    return std::nullopt;
  });
}

// A held leg whose entry has filled: Rithmic has placed it under a basket of its own by
// now, so the reports that already arrived are taken in first. The order as it then
// stands; none when it is gone.
std::optional<core::Order> refresh_held_leg(RithmicBroker& broker, core::Order order) {
  auto& c = broker.connection();
  if (!order.parent_id || !held_leg_of(c, order)) return order;
  const auto entry = broker.order(*order.parent_id);
  // While the entry has no fill, its legs exist at Rithmic only as part of the bracket, so there
  // are no leg orders to take in.
  if (!entry || entry->filled_qty.is_zero()) return order;
  const auto now = c.clock()->utc_now();
  const auto& account = order.request.account_id;
  c.change([&](AccountTable& accounts, Events& events) {
    if (auto* a = find_account(accounts, account)) take_in_legs_by_price(*a, now, events);
  });
  // Read again because the step above may have given the leg a basket of its own; it then no
  // longer counts as held.
  return broker.order(order.id);
}

bool mentions_level(std::string_view text) { return core::ascii_lower(text).find("level") != std::string::npos; }

// Moves a stop or target that Rithmic holds with its entry: the bracket's level for that
// leg goes to the tick distance of the asked price, and the leg shows the whole-tick
// price Rithmic then holds.
asio::awaitable<broker::BrokerResult<core::Order>> move_held_leg(std::shared_ptr<RithmicBroker> broker,
                                                                 core::Order order, std::string basket,
                                                                 HeldBracket held, broker::OrderChanges changes) {
  auto& c = broker->connection();
  const auto& account = order.request.account_id;
  // Restating the present size is accepted, so a caller may send the full set of values with only
  // the price changed.
  if (changes.qty && *changes.qty != order.request.qty)
    co_return std::unexpected(
        broker::BrokerError::unsupported("A bracket's leg takes the entry's size; change the entry instead."));
  const auto kind = order.role == core::OrderRole::stop_loss ? LegKind::stop : LegKind::target;
  // A stop is moved by its stop price and a target by its limit price. If the one that applies is
  // absent, the order comes back unchanged and nothing is sent.
  const auto& asked = kind == LegKind::stop ? changes.stop_price : changes.limit_price;
  if (!asked) co_return std::move(order);
  const int template_id = kind == LegKind::stop ? 334 : 332;
  if (auto refusal = c.rules().verdict(RequestKind::order_entry, template_id, account.text()))
    co_return std::unexpected(refusal_error(*refusal));

  // Once the entry filled, Rithmic measures the legs from the fill.
  core::ExactDecimal reference = held.reference_price;
  // Remembered for the error text below, which differs once the distance is measured from a fill.
  bool from_fill = false;
  if (const auto entry = broker->order(core::OrderId(held.entry_order_id));
      entry && !entry->filled_qty.is_zero() && entry->avg_fill_price) {
    reference = *entry->avg_fill_price;
    from_fill = true;
  }
  // With a buy filled at 5000, tick 0.25 and a stop asked at 4998.30, the distance is 1.70, or 6.8
  // ticks. It goes out as 7, which puts the stop at 4998.25. A price on the wrong side of the
  // reference gives an error.
  const auto ticks = leg_ticks(held.entry_side, kind, reference, *asked, held.tick_size);
  if (!ticks) {
    // After a fill the limit is temporary: a bracket distance cannot cross the fill price, but the
    // leg will soon be an order of its own. The user is therefore told to try again rather than
    // that the price is wrong.
    if (from_fill)
      co_return std::unexpected(broker::BrokerError::unavailable(fmt::format(
          "Rithmic has not reported this {}'s own order yet; until it does it moves only on its side of the fill at "
          "{}. Try again in a moment.",
          kind_word(kind), reference.normalized().to_string())));
    co_return std::unexpected(ticks.error());
  }
  const auto recorded = kind == LegKind::stop ? held.stop_ticks : held.target_ticks;
  // The level is named by the distance last recorded for the leg: a stop held at 8 ticks and moved
  // to 12 asks for level 8 with 12 ticks. Without a recorded distance the new one serves for both.
  const std::int32_t level = recorded.value_or(*ticks);

  auto plants = c.plants();
  if (!plants) co_return std::unexpected(broker::BrokerError::unavailable(c.state_text()));
  // The iterator points into `plants` and is used again after a wait, so `plants` has to stay
  // alive in this frame.
  const auto handle = plants->order_handles.find(account);
  if (handle == plants->order_handles.end()) co_return std::unexpected(c.account_missing(account));
  auto built = build_bracket_level_request(handle->second, basket, *ticks, kind, level);
  if (!built) co_return std::unexpected(built.error());
  if (auto doubt = change_in_doubt(c, account, order.id)) co_return std::unexpected(std::move(*doubt));
  auto confirmed = co_await confirm_change(*broker, account, *built);
  // A second request is allowed only after a definite refusal whose text mentions a level. After
  // an unknown outcome the first may have worked, and a level of 1 has nothing else to fall back
  // on.
  if (!confirmed && confirmed.error().kind == broker::BrokerError::Kind::rejected && level != 1 &&
      mentions_level(confirmed.error().text)) {
    // Rithmic numbers the levels its own way; the first level is the one a bracket of one
    // stop and one target has.
    spdlog::warn("corvane_rithmic::broker: rithmic refused a bracket level by its ticks; asking for the first level "
                 "provider={}",
                 c.connection_id());
    auto first = build_bracket_level_request(handle->second, basket, *ticks, kind, 1);
    if (!first) co_return std::unexpected(first.error());
    confirmed = co_await confirm_change(*broker, account, *first);
  }
  if (!confirmed) co_return std::unexpected(mark_in_doubt(c, account, order.id, std::move(confirmed.error())));

  c.change([&](AccountTable& accounts, Events&) {
    auto* a = find_account(accounts, account);
    if (!a) return;
    // The new distance names the level in the next move, so it has to be recorded as soon as
    // Rithmic confirms. If the bracket has left the table meanwhile, there is nothing to update.
    if (auto it = a->held_brackets.find(basket); it != a->held_brackets.end())
      (kind == LegKind::stop ? it->second.stop_ticks : it->second.target_ticks) = *ticks;
  });
  const auto price = core::Price(leg_price(held, kind, *ticks, reference));
  (kind == LegKind::stop ? order.request.stop_price : order.request.limit_price) = price;
  order.updated_at = c.clock()->utc_now();
  c.store_order(order);
  co_return std::move(order);
}

}  // namespace

// Success means that Rithmic took the cancel, not that the order is gone: it comes back as
// pending_cancel until a report ends it. An order that is already final is returned as it is, so
// cancelling twice does no harm.
asio::awaitable<broker::BrokerResult<core::Order>> cancel_order(std::shared_ptr<RithmicBroker> broker,
                                                                core::OrderId id) {
  auto& c = broker->connection();
  auto order = broker->order(id);
  if (!order) co_return std::unexpected(broker::BrokerError::no_order(id));
  if (is_done(order->status)) co_return std::move(*order);
  const auto account = order->request.account_id;

  if (held_leg_of(c, *order)) {
    const auto entry = order->parent_id ? broker->order(*order->parent_id) : std::nullopt;
    // After a fill the leg has to be cancelled under its own basket. The reports are taken in
    // first to learn it; if the leg still counts as held, there is no id to cancel by yet.
    if (entry && !entry->filled_qty.is_zero()) {
      order = refresh_held_leg(*broker, std::move(*order));
      if (!order) co_return std::unexpected(broker::BrokerError::no_order(id));
      if (held_leg_of(c, *order))
        co_return std::unexpected(broker::BrokerError::unavailable(
            "Rithmic has not reported this leg's own order yet; cancel it again in a moment."));
    }
  }
  if (held_leg_of(c, *order) && order->parent_id) {
    const auto entry = broker->order(*order->parent_id);
    // While the entry is open, the leg cannot be cancelled apart from it.
    if (entry && is_open(entry->status))
      co_return std::unexpected(broker::BrokerError::unsupported(
          "Rithmic holds the stop and target with the entry: cancel the entry to cancel its bracket, or move the "
          "leg."));
    // The leg has no basket of its own, so there is nothing to send; only the local order is
    // closed.
    order->status = core::OrderStatus::cancelled;
    order->reason = "Its entry was cancelled.";
    order->updated_at = c.clock()->utc_now();
    c.store_order(*order);
    co_return std::move(*order);
  }

  if (auto refusal = c.rules().verdict(RequestKind::order_entry, 316, account.text()))
    co_return std::unexpected(refusal_error(*refusal));
  if (!order->broker_order_id) co_return std::unexpected(broker::BrokerError::no_order(id));
  auto plants = c.plants();
  if (!plants) co_return std::unexpected(broker::BrokerError::unavailable(c.state_text()));
  const auto handle = plants->order_handles.find(account);
  if (handle == plants->order_handles.end()) co_return std::unexpected(c.account_missing(account));
  // Asked last before the send, so that an earlier change with an unknown outcome is not followed
  // by another.
  if (auto doubt = change_in_doubt(c, account, id)) co_return std::unexpected(std::move(*doubt));
  auto confirmed = co_await confirm_change(*broker, account, build_cancel_request(handle->second, *order->broker_order_id));
  if (!confirmed) co_return std::unexpected(mark_in_doubt(c, account, id, std::move(confirmed.error())));

  const auto now = c.clock()->utc_now();
  auto after = c.change([&](AccountTable& accounts, Events& events) -> std::optional<core::Order> {
    auto* a = find_account(accounts, account);
    auto* held = a ? a->find_order(id.text()) : nullptr;
    if (!held) return std::nullopt;
    // A report may have ended the order while the answer was on its way; the final status then
    // stands and no event is added.
    if (is_open(held->status)) {
      held->status = core::OrderStatus::pending_cancel;
      held->updated_at = now;
      events.emplace_back(*held);
    }
    return *held;
  });
  if (after) co_return std::move(*after);
  // The order has left the table, so the earlier copy is returned with the new status and is not
  // stored again.
  order->status = core::OrderStatus::pending_cancel;
  order->updated_at = now;
  co_return std::move(*order);
}

// An ordinary order is restated in full with the changes merged in. A leg that is still held with
// its entry has no order to restate and goes to move_held_leg, which shifts the bracket's level
// instead.
asio::awaitable<broker::BrokerResult<core::Order>> modify_order(std::shared_ptr<RithmicBroker> broker,
                                                                core::OrderId id, broker::OrderChanges changes) {
  auto& c = broker->connection();
  auto order = broker->order(id);
  if (!order) co_return std::unexpected(broker::BrokerError::no_order(id));
  // A done order is not refused here: Rithmic answers for its own orders.
  order = refresh_held_leg(*broker, std::move(*order));
  if (!order) co_return std::unexpected(broker::BrokerError::no_order(id));
  if (auto leg = held_leg_of(c, *order))
    co_return co_await move_held_leg(broker, std::move(*order), std::move(leg->first), std::move(leg->second),
                                     std::move(changes));

  const auto account = order->request.account_id;
  if (auto refusal = c.rules().verdict(RequestKind::order_entry, 314, account.text()))
    co_return std::unexpected(refusal_error(*refusal));
  // A modify names the order by its basket, so an order that has none cannot be changed.
  if (!order->broker_order_id) co_return std::unexpected(broker::BrokerError::no_order(id));
  auto plants = c.plants();
  if (!plants) co_return std::unexpected(broker::BrokerError::unavailable(c.state_text()));
  const auto handle = plants->order_handles.find(account);
  if (handle == plants->order_handles.end()) co_return std::unexpected(c.account_missing(account));
  auto built = build_modify_request(handle->second, *order, changes);
  if (!built) co_return std::unexpected(built.error());
  if (auto doubt = change_in_doubt(c, account, id)) co_return std::unexpected(std::move(*doubt));
  auto confirmed = co_await confirm_change(*broker, account, *built);
  if (!confirmed) co_return std::unexpected(mark_in_doubt(c, account, id, std::move(confirmed.error())));

  // Rithmic took the change: the order shows it at once; Rithmic's next report has the
  // last word. An order that ended meanwhile stays as it ended.
  const auto now = c.clock()->utc_now();
  // Fields that were not changed are filled from the order as it was when the request was built,
  // so the table shows what was sent. Changing only the limit price keeps the old quantity and
  // stop price.
  const auto qty = changes.qty.value_or(order->request.qty);
  const auto limit = changes.limit_price ? changes.limit_price : order->request.limit_price;
  const auto stop = changes.stop_price ? changes.stop_price : order->request.stop_price;
  auto after = c.change([&](AccountTable& accounts, Events& events) -> std::optional<core::Order> {
    auto* a = find_account(accounts, account);
    auto* held = a ? a->find_order(id.text()) : nullptr;
    if (!held) return std::nullopt;
    if (!is_done(held->status)) {
      held->request.qty = qty;
      held->request.limit_price = limit;
      held->request.stop_price = stop;
      held->updated_at = now;
      events.emplace_back(*held);
    }
    return *held;
  });
  // If the order has left the table, the copy from before the change is returned.
  co_return std::move(after ? *after : *order);
}

// Places the exits of an entry that has already filled. They go out as working orders of their
// own, not as a held bracket, and are recorded as children of the entry. Calling again while legs
// are live returns those legs.
asio::awaitable<broker::BrokerResult<std::vector<core::Order>>> attach_bracket(std::shared_ptr<RithmicBroker> broker,
                                                                               core::OrderId entry_id,
                                                                               core::Bracket bracket, core::Qty qty) {
  using R = broker::BrokerResult<std::vector<core::Order>>;
  auto& c = broker->connection();
  const auto entry = broker->order(entry_id);
  if (!entry) co_return R(std::unexpected(broker::BrokerError::no_order(entry_id)));
  if (entry->role != core::OrderRole::entry || entry->filled_qty.is_zero())
    co_return R(std::unexpected(broker::BrokerError::rejected("Legs are attached to an entry that has filled.")));
  const auto& account = entry->request.account_id;
  const auto exit_side = entry->request.side == core::Side::buy ? core::Side::sell : core::Side::buy;

  // Distances are measured from the fill, once both it and the tick are known.
  const auto market = co_await broker->contract_tick(entry->request.instrument, entry->request.side);
  // Needs both the fill price and the tick size; if either is missing or the resolving fails, the
  // bracket is used as it was given.
  if (entry->avg_fill_price && market.tick_size)
    if (auto resolved = bracket.resolve_ticks(*entry->avg_fill_price, *market.tick_size, entry->request.side))
      bracket = std::move(*resolved);
  if (!rithmic_symbol_exchange(entry->request.instrument.str()))
    co_return R(std::unexpected(broker::BrokerError::unsupported(
        fmt::format("{} is not a Rithmic contract", entry->request.instrument.str()))));
  if (auto whole = whole_contracts(qty); !whole) co_return R(std::unexpected(whole.error()));

  std::vector<std::pair<LegKind, core::OrderRequest>> legs;
  // The stop goes in first, because build_oco_request and the matching of baskets below depend on
  // that order. A bracket without a price for a leg adds none.
  if (auto leg = leg_request(*entry, LegKind::stop, bracket.stop_loss, qty, exit_side)) legs.push_back(std::move(*leg));
  if (auto leg = leg_request(*entry, LegKind::target, bracket.take_profit, qty, exit_side))
    legs.push_back(std::move(*leg));
  if (legs.empty()) co_return R(std::unexpected(broker::BrokerError::rejected("No stop and no target to attach.")));

  // The reference is fixed for the entry, not new for each call, so a second call for the same
  // entry meets the guards and live legs of the first.
  const std::string reference = entry_id.text() + "-legs";
  const std::string label = "The add's stop and target";
  auto plants = c.plants();
  if (!plants) co_return R(std::unexpected(broker::BrokerError::unavailable(c.state_text())));
  auto destination = destination_for(*plants, account, entry->request.instrument);
  if (!destination) co_return R(std::unexpected(destination.error()));
  // A single leg goes as a plain order and two as an OCO pair. Both ways use the same leg tags, so
  // the search for live legs works for either.
  auto built = legs.size() == 1
                   ? build_order_request(legs[0].second, oco_leg_tag(reference, legs[0].first), *destination, {})
                   : build_oco_request(legs[0].second, oco_leg_tag(reference, legs[0].first), legs[1].second,
                                       oco_leg_tag(reference, legs[1].first), *destination);
  if (!built) co_return R(std::unexpected(built.error()));
  // Asked only now because the template depends on how many legs there are.
  if (auto refusal = c.rules().verdict(RequestKind::order_entry, built->template_id, account.text()))
    co_return R(std::unexpected(refusal_error(*refusal)));

  const auto now = c.clock()->utc_now();
  auto guarded = c.change([&](AccountTable& accounts, Events&) -> std::optional<R> {
    auto* a = find_account(accounts, account);
    if (!a) return R(std::unexpected(broker::BrokerError::no_account(account)));
    std::vector<core::Order> working;
    for (const auto kind : {LegKind::stop, LegKind::target})
      if (auto leg = live_oco_leg(*a, reference, kind)) working.push_back(std::move(*leg));
    // One live leg is enough to stop the send: placing both again would double the one that is
    // still there.
    if (!working.empty()) return R(std::move(working));
    if (a->guards->blocking(account.text(), reference, now))
      return R(std::unexpected(broker::BrokerError::sent_unknown(unconfirmed_send_text(label))));
    if (!a->guards->enter(account.text(), reference))
      return R(std::unexpected(broker::BrokerError::rejected("These legs are being sent already.")));
    return std::nullopt;
  });
  if (guarded) co_return std::move(*guarded);
  // As in submit_order, created only after the reference was claimed, so a refused call leaves the
  // other send's mark in place.
  InFlight in_flight(*broker, account, reference);

  auto outcome = co_await send_order_request(*broker, account, *built);
  switch (outcome.kind) {
    case SendOutcome::Kind::refused: co_return R(std::unexpected(std::move(outcome.error)));
    case SendOutcome::Kind::failed:
      co_return R(std::unexpected(co_await in_flight.unconfirmed("legs", label, outcome.why)));
    case SendOutcome::Kind::answered: break;
  }
  if (auto refusal = answer_refusal(c, outcome.answers)) co_return R(std::unexpected(broker::BrokerError::rejected(*refusal)));
  std::vector<std::string> baskets;
  for (const auto& m : outcome.answers) {
    // One leg is answered with a single id and a pair with a list; the first answer that carries
    // ids ends the search.
    if (const auto* single = dynamic_cast<const rp::ResponseNewOrder*>(m.get()); single && !single->basket_id().empty())
      baskets.push_back(single->basket_id());
    else if (const auto* pair = dynamic_cast<const rp::ResponseOCOOrder*>(m.get()); pair && pair->basket_id_size() > 0)
      baskets.assign(pair->basket_id().begin(), pair->basket_id().end());
    if (!baskets.empty()) break;
  }
  if (baskets.size() != legs.size())
    co_return R(std::unexpected(broker::BrokerError::sent_unknown(
        "Rithmic took the stop and target but sent no order ids; they show here once Rithmic reports them.")));

  const auto at = c.clock()->utc_now();
  co_return in_flight.settle([&](RithmicAccount& a, Events& events) -> R {
    std::vector<core::Order> out;
    // The sizes were compared above, so each leg has its basket at the same position.
    for (std::size_t i = 0; i < legs.size(); ++i) {
      const auto& [kind, request] = legs[i];
      auto& o = accepted_exit(a, c.connection_id(), baskets[i], request, at);
      const auto id = o.id.text();
      // Replaces the entry role given to new orders. With both a parent and a broker order id, the
      // leg is an ordinary order for cancel and modify, while linkable_exit passes it over.
      o.role = kind == LegKind::stop ? core::OrderRole::stop_loss : core::OrderRole::take_profit;
      o.parent_id = entry_id;
      // As with held brackets, breakeven and trailing go to the stop only.
      if (kind == LegKind::stop && (bracket.breakeven || bracket.trail)) {
        core::StopRules rules;
        rules.breakeven = bracket.breakeven;
        rules.trail = bracket.trail;
        o.stop_rules = rules;
      }
      // live_oco_leg is asked for this reference and kind on the next call, so the leg is recorded
      // under the tag it was sent with.
      a.tagged_entries[oco_leg_tag(reference, kind)] = id;
      events.emplace_back(o);
      out.push_back(o);
    }
    return out;
  });
}

}  // namespace corvane::rithmic
