#pragma once
// The call guards: per-caller turns with step and call limits and a short cache of
// answers (the loop guard), a token bucket per (tool, caller) for rate-limited tools, and
// the rule of one live financial draft per account and instrument.
// Threading: every class here is safe from any thread; each operation holds its own
// lock for one look-up or update, never across an await, never two locks at once.
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "async/clock.hpp"
#include "core/time.hpp"
#include "host/call_record.hpp"

namespace corvane::host {

class ToolRegistry;

struct GuardSettings {
  std::uint64_t dedup_window_ns = 10'000'000'000ULL;
  std::uint32_t max_steps_per_turn = 20;
  std::uint32_t max_tool_calls_per_turn = 40;
  friend bool operator==(const GuardSettings&, const GuardSettings&) = default;
};

struct StepLimit {
  std::uint32_t limit = 0;
};
struct CallLimit {
  std::uint32_t limit = 0;
};
struct RateLimit {
  std::string tool;
  double per_second = 0;
};
struct LiveDraftHeld {
  std::string account;
  std::string instrument;
  std::string draft_id;
  std::string approval_id;
};
struct GuardError {
  std::variant<StepLimit, CallLimit, RateLimit, LiveDraftHeld> value;
  std::string message() const;
};

class TurnGuards {
 public:
  explicit TurnGuards(GuardSettings settings) : settings_(settings) {}

  void begin_turn(const std::string& origin_key);
  std::optional<GuardError> count_step(const std::string& origin_key, std::uint32_t* count = nullptr);
  std::optional<GuardError> count_call(const std::string& origin_key, std::uint32_t* count = nullptr);
  std::optional<CallResult> cached_answer(const std::string& origin_key, std::string_view tool,
                                          std::string_view input_hash, core::Timestamp now);
  void remember_answer(const std::string& origin_key, std::string_view tool, std::string_view input_hash,
                       CallResult answer, core::Timestamp at);
  void drop_read_answers(const ToolRegistry& registry);
  void drop_answers_of(std::span<const std::string> tools);
  void forget_origin(const std::string& origin_key);
  void set_settings(GuardSettings settings);
  GuardSettings settings() const;

 private:
  struct CachedAnswer {
    core::Timestamp at;
    CallResult answer;
  };
  struct TurnState {
    std::unordered_map<std::string, CachedAnswer> answers;  // tool + "\n" + input hash
    std::uint32_t steps = 0;
    std::uint32_t calls = 0;
  };
  static std::string answer_key(std::string_view tool, std::string_view hash);
  static std::string_view tool_of(const std::string& key);

  mutable std::mutex settings_mutex_;
  GuardSettings settings_;
  std::mutex table_mutex_;
  std::unordered_map<std::string, TurnState> turns_;
};

class RateLimiter {
 public:
  std::optional<GuardError> check(std::string_view tool, std::string_view origin_key, double per_second,
                                  std::uint32_t burst, async::MonoTime now);
  std::size_t bucket_count() const;

 private:
  struct Bucket {
    double tokens = 0;
    async::MonoTime last;
    double per_second = 0;
    std::uint32_t burst = 0;
  };
  void sweep_full_locked(async::MonoTime now);

  mutable std::mutex mutex_;
  std::unordered_map<std::string, Bucket> buckets_;
  std::size_t checks_since_sweep_ = 0;
};

struct LiveDraftKey {
  std::string account;
  std::string instrument;  // "*" when the target names none
  static LiveDraftKey make(std::string account, const std::optional<std::string>& instrument) {
    return LiveDraftKey{std::move(account), instrument ? *instrument : std::string("*")};
  }
  friend bool operator==(const LiveDraftKey&, const LiveDraftKey&) = default;
};

class LiveDrafts {
 public:
  std::optional<GuardError> find(const LiveDraftKey& key) const;
  std::optional<GuardError> reserve(const LiveDraftKey& key, std::string draft_id, std::string approval_id);
  std::optional<GuardError> reserve_replacing(const LiveDraftKey& key, std::string_view replaced_approval_id,
                                              std::string draft_id, std::string approval_id);
  void release(std::string_view approval_id);

 private:
  struct Holder {
    LiveDraftKey key;
    std::string draft_id;
    std::string approval_id;
  };
  static std::string map_key(const LiveDraftKey& k) { return k.account + '\n' + k.instrument; }
  static GuardError held(const Holder& h);
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Holder> holders_;
};

// The shortest decimal that reads back as the same double, never with an exponent.
std::string plain_decimal(double v);

}  // namespace corvane::host
