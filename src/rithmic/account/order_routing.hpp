#pragma once
// The order paths of a Rithmic login: one sending step for every order-changing request
// (admission under the session's rules, the send, the bounded wait for the answer), the
// settlement that records its result in the account, and the broker operations built on
// them: submit, cancel and modify.
//
// No order is ever sent twice by the program. A send carries a reference (the order's
// user tag) that is in flight from before the send to its settlement; a send whose answer
// never came, or came without an order id, is recorded as unconfirmed and blocks its
// reference and, for a submission, its intent (send_guards.hpp); it fails `sent_unknown`,
// never `unavailable`, which stays for what provably never left. A change (modify,
// cancel, a held leg's move) left unanswered holds the order's next change until Rithmic
// reports it. The settlement always runs, also when the waiting task is cut off, so a
// reference never stays in flight.
//
// Threading: safe from any thread; no lock is held while a request is under way. The
// account table's write lock covers the guards and the settlement, and the orders a
// settlement changes are published under it, in order.
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "rithmic/account/order_requests.hpp"
#include "rithmic/account/rithmic_broker.hpp"

namespace corvane::rithmic {

// What became of one order-plant request.
struct SendOutcome {
  enum class Kind : std::uint8_t { answered, refused, failed };
  Kind kind = Kind::failed;
  Answers answers;           // answered
  broker::BrokerError error;  // refused: nothing was sent
  std::string why;           // failed: why no answer came (secrets replaced)
};

// "Rithmic did not confirm the change ({why}). Corvane does not send it again; ..."
std::string unconfirmed_change_text(std::string_view why);
// "{label}: Rithmic did not confirm it before the connection was lost, so it may or may
// not be working. ..."
std::string unconfirmed_send_text(std::string_view label);
// Rithmic's refusal among the answers, in its words with the login's secrets replaced.
std::optional<std::string> answer_refusal(const AccountConnection& connection, const Answers& answers);

// Admits `request` for the account and sends it on the account's order plant, waiting
// at most the request time-out.
boost::asio::awaitable<SendOutcome> send_order_request(RithmicBroker& broker, const core::AccountId& account,
                                                       const OrderPlantRequest& request);

// send_order_request for a change of an existing order: the answer, or the error.
boost::asio::awaitable<broker::BrokerResult<Answers>> confirm_change(RithmicBroker& broker,
                                                                     const core::AccountId& account,
                                                                     const OrderPlantRequest& request);

boost::asio::awaitable<broker::BrokerResult<core::Order>> submit_order(std::shared_ptr<RithmicBroker> broker,
                                                                       core::OrderRequest request,
                                                                       std::optional<core::DraftId> draft);

boost::asio::awaitable<broker::BrokerResult<core::Order>> cancel_order(std::shared_ptr<RithmicBroker> broker,
                                                                       core::OrderId id);

boost::asio::awaitable<broker::BrokerResult<core::Order>> modify_order(std::shared_ptr<RithmicBroker> broker,
                                                                       core::OrderId id,
                                                                       broker::OrderChanges changes);

// Gives an entry that has filled its own stop and target at Rithmic: one exit order, or
// an OCO pair when both have a price, tagged "{entry}-legs-oco-sl-ro" and "...-tp-ro" so
// that a second attach finds them working. The leg orders, created or found.
boost::asio::awaitable<broker::BrokerResult<std::vector<core::Order>>> attach_bracket(
    std::shared_ptr<RithmicBroker> broker, core::OrderId entry, core::Bracket bracket, core::Qty qty);

// The orders a placed submission records: the entry, and its held stop and target when
// it went out as a bracket. Published entry first. NotFound when the account is gone.
broker::BrokerResult<core::Order> record_placed_order(RithmicAccount& account, std::string_view connection_id,
                                                      const std::string& basket_id, const core::OrderRequest& request,
                                                      const std::string& user_tag,
                                                      const std::optional<core::DraftId>& draft,
                                                      const std::optional<BracketFacts>& bracket, core::Timestamp now,
                                                      Events& events);

// A stop or target held with its entry: the bracket's key and a copy of it.
std::optional<std::pair<std::string, HeldBracket>> find_held_leg(const RithmicAccount& account,
                                                                const core::Order& order);

}  // namespace corvane::rithmic
