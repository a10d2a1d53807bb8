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

#include "core/time.hpp"

namespace corvane::rithmic {

// A send whose fate the connection did not learn.
struct UnconfirmedSend {
  std::string reference;  // the user tag it went out with
  std::string label;
  core::Timestamp at;
  bool history_checked = false;  // an order history since showed no order with the tag
};

inline constexpr std::chrono::seconds kUnconfirmedWindow{120};

class SendGuards {
 public:
  // Takes the reference into the account's in-flight set; false when it was there.
  bool enter(const std::string& account, const std::string& reference);
  void leave(const std::string& account, const std::string& reference);
  bool any_in_flight(const std::string& account) const;

  // The unconfirmed send that still blocks this reference at `now`, if any.
  std::optional<UnconfirmedSend> blocking(const std::string& account, const std::string& reference,
                                          core::Timestamp now) const;
  void add_unconfirmed(const std::string& account, UnconfirmedSend send);
  // Rithmic reported an order with this tag: the send of the tag (or of the reference the
  // tag extends with "-") is known, no longer unconfirmed.
  void reported(const std::string& account, std::string_view tag);
  // An order history of the account was read in full: what is still unconfirmed was not
  // in it.
  void history_read(const std::string& account);
  // Unconfirmed sends of every account less than 120 s old.
  std::size_t recent_unconfirmed(core::Timestamp now) const;
  // The same for one account.
  std::size_t recent_unconfirmed(const std::string& account, core::Timestamp now) const;

 private:
  struct Account {
    std::set<std::string> in_flight;
    std::vector<UnconfirmedSend> unconfirmed;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Account, std::less<>> accounts_;  // under mutex_
};

// The guards of every connection id of a run. One registry serves every login of the
// run; tests make their own.
class SendGuardRegistry {
 public:
  std::shared_ptr<SendGuards> of(const std::string& connection_id);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SendGuards>> guards_;  // under mutex_
};

// Whether an unconfirmed send at `at` still counts at `now` (a time in the future counts).
bool is_recent(core::Timestamp at, core::Timestamp now);

}  // namespace corvane::rithmic
