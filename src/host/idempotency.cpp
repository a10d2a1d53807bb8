/*
 * Tracks each origin and key as one entry, either running or settled. The first begin creates the
 * entry and returns a guard; a repeat gets the settled answer or a reader for read_answer. The
 * guard ends the run once, in finish or its destructor, by settling or releasing the entry before
 * waiters are woken.
 */
#include "host/idempotency.hpp"

namespace corvane::host {

boost::asio::awaitable<std::optional<CallResult>> read_answer(AnswerReader reader) {
  for (;;) {
    if (auto v = reader.get_and_update()) co_return v;
    if (!co_await reader.changed()) {
      // Closed; a value may have come with the close.
      co_return reader.get();
    }
  }
}

IdempotencyStore::Begin IdempotencyStore::begin(const std::string& origin_key, const std::string& key,
                                                core::Timestamp now) {
  std::string k = origin_key;
  k += '\n';
  k += key;
  std::lock_guard lock(mutex_);
  // Only settled entries age out. Dropping a running one would let a repeat start the call again.
  std::erase_if(entries_, [&](const auto& kv) {
    return kv.second.settled && now.ns - kv.second.at.ns >= kIdempotencyRetentionNs;
  });
  if (auto it = entries_.find(k); it != entries_.end()) {
    if (it->second.settled) return Settled{*it->second.settled};
    return InFlight{*it->second.in_flight};
  }
  auto sender = std::make_unique<AnswerSender>(std::nullopt);
  // A reader made before any value, so a late waiter still sees the answer.
  entries_.emplace(k, Entry{sender->subscribe(), std::nullopt, now});
  return IdempotencyGuard(std::move(k), shared_from_this(), std::move(sender), now);
}

std::size_t IdempotencyStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void IdempotencyStore::settle(const std::string& key, CallResult answer, core::Timestamp at) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(key, Entry{std::nullopt, std::move(answer), at});
}

void IdempotencyStore::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  entries_.erase(key);
}

void IdempotencyGuard::finish(const CallResult& answer, bool keep, core::Timestamp now) {
  if (done_ || !store_) return;
  // Set first so that the destructor does not end the entry a second time.
  done_ = true;
  if (keep) store_->settle(key_, answer, now);
  else store_->release(key_);
  sender_->send(answer);
  sender_.reset();
}

IdempotencyGuard::~IdempotencyGuard() {
  // A moved-from guard has no store and does nothing.
  if (done_ || !store_ || !sender_) return;
  done_ = true;
  if (executing_) {
    auto answer = CallResult::failure(
        ToolErrorInfo(ToolErrorCode::outcome_unknown,
                      "the call holding this idempotency key was interrupted while it executed; its outcome is "
                      "unknown: check orders and the activity log (tool.calls) before trying again")
            .with_details(core::json::Object{{"outcome", "unknown"}})
            .with_retryable(false));
    // Stamped with the start time: a call begun at 0 s and interrupted at 100 s can be swept from
    // 600 s, not 700 s.
    store_->settle(key_, answer, started_at_);
    sender_->send(std::move(answer));
  } else {
    store_->release(key_);
  }
  // Closes the channel; after a release no value was sent, so read_answer gives its waiters none.
  sender_.reset();
}

}  // namespace corvane::host
