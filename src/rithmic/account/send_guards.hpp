#pragma once
// What keeps one order from being sent twice: per account, the references of the sends
// under way (in flight) and the sends whose answer never came (unconfirmed). They are
// kept per connection id, not per connection object, so that a replaced login, a login
// switched off and on, and a reconnect all see the same guards.
//
// An unconfirmed send blocks its reference until both hold: 120 s have passed since it
// went out, and an order history read after a reconnect showed no order with its tag
// (Rithmic's own report of the tag clears it at once, the order is then known).
//
// An unconfirmed send also holds back a second order of the same intent (account,
// instrument, side and size) that carries no reference of the caller's own: a plain retry
// gets a fresh tag, so the reference alone would not stop it. That hold lasts the whole
// 120 s window, also once Rithmic has reported the first send: the caller that retries
// may not have seen that report.
//
// A change (modify or cancel) of a known order whose answer never came marks the order in
// doubt until Rithmic's next report of it, an order history read in full, or the 120 s
// window: no further change goes out meanwhile, since it would build on an unknown state.
//
// A restart keeps the unconfirmed sends: the registry's keeper stores each one as it is
// recorded (`keep`), and the sends of the last 120 s come back at start (`restore`)
// before any login, with their reference block and intent hold, until their window ends.
// The changes in doubt and the in-flight sets are not kept: after a restart the order
// history read at login tells every order's state, and no send is under way.
//
// Threading: safe from any thread; one mutex held for a look-up or a change. Callers
// may hold the account table's lock when they call in (never the other way round).
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/orders.hpp"
#include "core/time.hpp"

namespace corvane::rithmic {

// A send whose fate the connection did not learn.
struct UnconfirmedSend {
  std::string reference;  // the user tag it went out with
  std::string label;
  core::Timestamp at;
  bool history_checked = false;  // an order history since showed no order with the tag
  std::string intent;  // order_intent() of a submission; empty for other sends
};

// The preview's "order_in_doubt" words, also the refusal of a second order of the same
// intent while one is unconfirmed.
std::string order_in_doubt_text();
// The refusal of a modify or cancel while the order's last change is unconfirmed.
std::string change_in_doubt_text();

// The intent of a submission: "{instrument}|{side}|{qty}".
std::string order_intent(const core::OrderRequest& request);
// An intent's three parts, as a keeper stores them; none for a text that is no intent.
struct IntentParts {
  std::string instrument;
  std::string side;
  std::string qty;
};
std::optional<IntentParts> intent_parts(std::string_view intent);
std::string intent_text(const IntentParts& parts);

// An unconfirmed send of one account of a connection, as a restart finds it.
struct KeptSend {
  std::string connection;
  std::string account;
  UnconfirmedSend send;
};

// Where the unconfirmed sends are kept across a restart (the runtime's store).
class SendKeeper {
 public:
  virtual ~SendKeeper() = default;
  // Answers once the send is kept; a failure is the keeper's to log (the send then
  // counts for this run only).
  virtual boost::asio::awaitable<void> keep(KeptSend send) = 0;
};

inline constexpr std::chrono::seconds kUnconfirmedWindow{120};

class SendGuards {
 public:
  SendGuards() = default;
  // Guards of the connection `connection_id` whose unconfirmed sends `keeper` keeps.
  SendGuards(std::string connection_id, std::shared_ptr<SendKeeper> keeper)
      : connection_id_(std::move(connection_id)), keeper_(std::move(keeper)) {}

  // Takes the reference into the account's in-flight set; false when it was there.
  bool enter(const std::string& account, const std::string& reference);
  void leave(const std::string& account, const std::string& reference);
  bool any_in_flight(const std::string& account) const;

  // The unconfirmed send that still blocks this reference at `now`, if any.
  std::optional<UnconfirmedSend> blocking(const std::string& account, const std::string& reference,
                                          core::Timestamp now) const;
  void add_unconfirmed(const std::string& account, UnconfirmedSend send);
  // Keeps a send just added where a restart finds it; at once without a keeper.
  boost::asio::awaitable<void> keep(std::string account, UnconfirmedSend send) const;
  // Rithmic reported an order with this tag: the send of the tag (or of the reference the
  // tag extends with "-") is known, no longer unconfirmed.
  void reported(const std::string& account, std::string_view tag);
  // An order history of the account was read in full: what is still unconfirmed was not
  // in it.
  void history_read(const std::string& account);
  // The reference of the newest send of this intent that went unconfirmed less than
  // 120 s before `now`, if any.
  std::optional<std::string> in_doubt_intent(const std::string& account, std::string_view intent,
                                             core::Timestamp now) const;

  // A change of `order` went out and its answer never came.
  void add_unconfirmed_change(const std::string& account, const std::string& order, core::Timestamp at);
  // Whether the last change of `order` is still unconfirmed at `now`.
  bool change_in_doubt(const std::string& account, const std::string& order, core::Timestamp now) const;
  // Rithmic reported the order: its state is known again.
  void order_reported(const std::string& account, const std::string& order);

  // Unconfirmed sends of every account less than 120 s old.
  std::size_t recent_unconfirmed(core::Timestamp now) const;
  // The same for one account.
  std::size_t recent_unconfirmed(const std::string& account, core::Timestamp now) const;

 private:
  struct Account {
    std::set<std::string> in_flight;
    std::vector<UnconfirmedSend> unconfirmed;
    struct HeldIntent {
      std::string intent;
      std::string reference;
      core::Timestamp at;  // when sent
    };
    std::vector<HeldIntent> intents_in_doubt;
    std::map<std::string, core::Timestamp, std::less<>> changes_in_doubt;  // order id -> when sent
  };
  const std::string connection_id_;
  const std::shared_ptr<SendKeeper> keeper_;
  mutable std::mutex mutex_;
  std::map<std::string, Account, std::less<>> accounts_;  // under mutex_
};

// The guards of every connection id of a run. One registry serves every login of the
// run; tests make their own.
class SendGuardRegistry {
 public:
  // Where the guards made from here on keep their unconfirmed sends; set before the
  // first `of`.
  void set_keeper(std::shared_ptr<SendKeeper> keeper);
  std::shared_ptr<SendGuards> of(const std::string& connection_id);
  // The sends kept before a restart, back in their connections' guards; call before the
  // first login. Each counts until its own window ends.
  void restore(const std::vector<KeptSend>& sends);

 private:
  std::mutex mutex_;
  std::shared_ptr<SendKeeper> keeper_;                             // under mutex_
  std::map<std::string, std::shared_ptr<SendGuards>> guards_;  // under mutex_
};

// Whether an unconfirmed send at `at` still counts at `now` (a time in the future counts).
bool is_recent(core::Timestamp at, core::Timestamp now);

}  // namespace corvane::rithmic
