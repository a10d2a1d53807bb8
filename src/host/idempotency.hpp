#pragma once
// Runs a call at most once per (origin key, idempotency key): a repeat gets the first
// call's answer, waits for it while the first call runs, or, when the first call was
// interrupted while it executed a financial action, learns that its outcome is unknown.
// Settled entries age out 600 s after their time.
// Threading: the store is safe from any thread; one mutex, held for the sweep, look-up
// and change only. A guard is owned by one call (or the execution task it is handed to).
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "async/watch.hpp"
#include "core/time.hpp"
#include "host/call_record.hpp"

namespace corvane::host {

using AnswerSender = async::WatchSender<std::optional<CallResult>>;
using AnswerReader = async::WatchReceiver<std::optional<CallResult>>;

// Reads the one answer of a channel: the answer, or none when the channel closed
// without one. Cancellable.
boost::asio::awaitable<std::optional<CallResult>> read_answer(AnswerReader reader);

class IdempotencyStore;

class IdempotencyGuard {
 public:
  IdempotencyGuard(IdempotencyGuard&&) noexcept = default;
  IdempotencyGuard& operator=(IdempotencyGuard&&) = delete;
  ~IdempotencyGuard();

  // From here the call may have acted: abandoning the guard settles the key as
  // interrupted instead of releasing it.
  void mark_executing() { executing_ = true; }
  // Keeps the answer for the key (keep) or releases the key; every waiter gets it.
  void finish(const CallResult& answer, bool keep, core::Timestamp now);

 private:
  friend class IdempotencyStore;
  IdempotencyGuard(std::string key, std::shared_ptr<IdempotencyStore> store, std::unique_ptr<AnswerSender> sender,
                   core::Timestamp started_at)
      : key_(std::move(key)), store_(std::move(store)), sender_(std::move(sender)), started_at_(started_at) {}
  std::string key_;
  std::shared_ptr<IdempotencyStore> store_;
  std::unique_ptr<AnswerSender> sender_;
  core::Timestamp started_at_;
  bool executing_ = false;
  bool done_ = false;
};

inline constexpr std::int64_t kIdempotencyRetentionNs = 600'000'000'000LL;

class IdempotencyStore : public std::enable_shared_from_this<IdempotencyStore> {
 public:
  struct Settled {
    CallResult answer;
  };
  struct InFlight {
    AnswerReader reader;
  };
  using Begin = std::variant<Settled, InFlight, IdempotencyGuard>;

  static std::shared_ptr<IdempotencyStore> make() { return std::shared_ptr<IdempotencyStore>(new IdempotencyStore()); }

  Begin begin(const std::string& origin_key, const std::string& key, core::Timestamp now);
  std::size_t size() const;

 private:
  friend class IdempotencyGuard;
  IdempotencyStore() = default;
  struct Entry {
    std::optional<AnswerReader> in_flight;  // set while running
    std::optional<CallResult> settled;
    core::Timestamp at;
  };
  void settle(const std::string& key, CallResult answer, core::Timestamp at);
  void release(const std::string& key);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace corvane::host
