/*
 * Tracks, per account, the orders and changes whose fate is unknown, so that callers can refuse to
 * send them twice. A reference is in flight between enter and leave; a send left without an answer
 * goes into the unconfirmed list and, by its intent text, into a second list that catches the same
 * order under a new reference. Reports and a read of the order history clear or relax these
 * entries, and the rest lapse with the time window. Each account table is guarded by its
 * SendGuards mutex, and the registry hands out one such object per connection id.
 */
#include "rithmic/account/send_guards.hpp"

#include <algorithm>

namespace corvane::rithmic {

// A time after now counts as recent, so a clock that was set back keeps a guard up. The end is
// exclusive: an age of exactly the window is no longer recent.
bool is_recent(core::Timestamp at, core::Timestamp now) {
  constexpr std::int64_t window = std::chrono::nanoseconds(kUnconfirmedWindow).count();
  return now.ns < at.ns || now.ns - at.ns < window;
}

std::string order_in_doubt_text() {
  return "An order sent as the connection dropped is not confirmed yet; check the firm's platform before adding to it.";
}

std::string change_in_doubt_text() {
  return "The last change of this order was sent as the connection dropped and is not confirmed yet; it can be "
         "changed again once Rithmic reports the order. Check the firm's platform meanwhile.";
}

// Intents are compared as plain text, so the quantity is normalized first to give equal amounts
// one spelling.
std::string order_intent(const core::OrderRequest& request) {
  return intent_text(IntentParts{request.instrument.str(), std::string(core::side_word(request.side)),
                                 request.qty.normalized().to_string()});
}

std::string intent_text(const IntentParts& parts) { return parts.instrument + "|" + parts.side + "|" + parts.qty; }

// Reverses intent_text and insists on exactly two bars with text in all three fields: "X|buy|2" is
// read, while "X|buy", "X||2" and "X|buy|2|3" give none.
std::optional<IntentParts> intent_parts(std::string_view intent) {
  const auto first = intent.find('|');
  if (first == std::string_view::npos) return std::nullopt;
  const auto second = intent.find('|', first + 1);
  if (second == std::string_view::npos || intent.find('|', second + 1) != std::string_view::npos) return std::nullopt;
  IntentParts parts{std::string(intent.substr(0, first)), std::string(intent.substr(first + 1, second - first - 1)),
                    std::string(intent.substr(second + 1))};
  if (parts.instrument.empty() || parts.side.empty() || parts.qty.empty()) return std::nullopt;
  return parts;
}

// False means the reference is already in flight. Such a caller must not call leave, which erases
// by reference alone and would release the first sender's entry.
bool SendGuards::enter(const std::string& account, const std::string& reference) {
  std::lock_guard lock(mutex_);
  return accounts_[account].in_flight.insert(reference).second;
}

void SendGuards::leave(const std::string& account, const std::string& reference) {
  std::lock_guard lock(mutex_);
  if (auto it = accounts_.find(account); it != accounts_.end()) it->second.in_flight.erase(reference);
}

bool SendGuards::any_in_flight(const std::string& account) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(account);
  return it != accounts_.end() && !it->second.in_flight.empty();
}

std::optional<UnconfirmedSend> SendGuards::blocking(const std::string& account, const std::string& reference,
                                                    core::Timestamp now) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return std::nullopt;
  // Until the history has been read, a send blocks its reference however old it is; afterwards it
  // blocks only within the window.
  for (const auto& s : it->second.unconfirmed)
    if (s.reference == reference && (!s.history_checked || is_recent(s.at, now))) return s;
  return std::nullopt;
}

void SendGuards::add_unconfirmed(const std::string& account, UnconfirmedSend send) {
  std::lock_guard lock(mutex_);
  auto& a = accounts_[account];
  if (!send.intent.empty()) {
    // Expired intents are pruned here, measured against the new send's time, which keeps the list
    // from growing. Neither reported nor history_read touches it, so an intent stays in doubt for
    // its full window.
    std::erase_if(a.intents_in_doubt, [&](const auto& held) { return !is_recent(held.at, send.at); });
    a.intents_in_doubt.push_back(Account::HeldIntent{send.intent, send.reference, send.at});
  }
  a.unconfirmed.push_back(std::move(send));
}

boost::asio::awaitable<void> SendGuards::keep(std::string account, UnconfirmedSend send) const {
  if (!keeper_) co_return;
  // The local copy keeps the keeper alive across the wait. No lock is held here, and the in-memory
  // list is not changed; add_unconfirmed does that.
  auto keeper = keeper_;
  // Named before the wait: g++ 12 destroys a braced temporary in a co_await twice.
  KeptSend kept{connection_id_, std::move(account), std::move(send)};
  co_await keeper->keep(std::move(kept));
}

void SendGuards::reported(const std::string& account, std::string_view tag) {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return;
  // A tag also confirms a send when it extends the reference after a hyphen: for "a1", both "a1"
  // and "a1-2" match but "a12" does not. The size test comes first so that the index stays in
  // range.
  std::erase_if(it->second.unconfirmed, [tag](const UnconfirmedSend& s) {
    return tag == s.reference ||
           (tag.size() > s.reference.size() && tag.starts_with(s.reference) && tag[s.reference.size()] == '-');
  });
}

void SendGuards::history_read(const std::string& account) {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return;
  // Sends are marked rather than erased, so a recent one goes on blocking until its window ends,
  // whereas changes in doubt are dropped at once.
  for (auto& s : it->second.unconfirmed) s.history_checked = true;
  it->second.changes_in_doubt.clear();
}

std::optional<std::string> SendGuards::in_doubt_intent(const std::string& account, std::string_view intent,
                                                       core::Timestamp now) const {
  if (intent.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return std::nullopt;
  const auto& held = it->second.intents_in_doubt;
  // Searched from the back, so the reference of the send added last is returned when several share
  // the intent.
  for (auto h = held.rbegin(); h != held.rend(); ++h)
    if (h->intent == intent && is_recent(h->at, now)) return h->reference;
  return std::nullopt;
}

void SendGuards::add_unconfirmed_change(const std::string& account, const std::string& order, core::Timestamp at) {
  std::lock_guard lock(mutex_);
  // A further change of the same order overwrites the time and so restarts its window.
  accounts_[account].changes_in_doubt[order] = at;
}

bool SendGuards::change_in_doubt(const std::string& account, const std::string& order, core::Timestamp now) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return false;
  const auto change = it->second.changes_in_doubt.find(order);
  return change != it->second.changes_in_doubt.end() && is_recent(change->second, now);
}

void SendGuards::order_reported(const std::string& account, const std::string& order) {
  std::lock_guard lock(mutex_);
  if (auto it = accounts_.find(account); it != accounts_.end()) it->second.changes_in_doubt.erase(order);
}

std::size_t SendGuards::recent_unconfirmed(core::Timestamp now) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  for (const auto& [id, a] : accounts_)
    n += std::count_if(a.unconfirmed.begin(), a.unconfirmed.end(),
                       [now](const UnconfirmedSend& s) { return is_recent(s.at, now); });
  return n;
}

std::size_t SendGuards::recent_unconfirmed(const std::string& account, core::Timestamp now) const {
  std::lock_guard lock(mutex_);
  const auto it = accounts_.find(account);
  if (it == accounts_.end()) return 0;
  return std::count_if(it->second.unconfirmed.begin(), it->second.unconfirmed.end(),
                       [now](const UnconfirmedSend& s) { return is_recent(s.at, now); });
}

void SendGuardRegistry::set_keeper(std::shared_ptr<SendKeeper> keeper) {
  std::lock_guard lock(mutex_);
  keeper_ = std::move(keeper);
}

std::shared_ptr<SendGuards> SendGuardRegistry::of(const std::string& connection_id) {
  std::lock_guard lock(mutex_);
  auto& slot = guards_[connection_id];
  // The keeper is handed over only on creation, so set_keeper has no effect on guards that already
  // exist; call it before the first of or restore.
  if (!slot) slot = std::make_shared<SendGuards>(connection_id, keeper_);
  return slot;
}

// The registry lock must not be held here, because of takes it for each entry. Restored sends
// block their references until history_read runs for the account, even when they are older than
// the window.
void SendGuardRegistry::restore(const std::vector<KeptSend>& sends) {
  for (const auto& kept : sends) {
    auto send = kept.send;
    send.history_checked = false;  // no order history of this run has been read yet
    of(kept.connection)->add_unconfirmed(kept.account, std::move(send));
  }
}

}  // namespace corvane::rithmic
