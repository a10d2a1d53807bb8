/*
 * Three independent guards, each a table under its own mutex. TurnGuards counts steps and calls
 * per origin key and keeps recent answers, which remember_answer stores and cached_answer serves.
 * RateLimiter refills a token bucket at each check and takes one token from it. LiveDrafts records
 * who holds an account and instrument until the approval is released or replaced. A refusal is a
 * GuardError, worded by message(); an empty optional from a count, check or reserve means the
 * caller may go on.
 */
#include "host/guards.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "host/tool_registry.hpp"

namespace corvane::host {

std::string plain_decimal(double v) {
  // The fixed form of a large or tiny double is long, 309 digits for 1e308, and 400 characters
  // hold it.
  char buf[400];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (res.ec != std::errc{}) return fmt::format("{}", v);
  return std::string(buf, res.ptr);
}

// Picks the text by the kind of error held. For a held draft the approval id stays in the value
// and is left out of the text.
std::string GuardError::message() const {
  struct Visitor {
    std::string operator()(const StepLimit& e) const {
      return fmt::format("step limit reached: {} steps per turn", e.limit);
    }
    std::string operator()(const CallLimit& e) const {
      return fmt::format("tool-call limit reached: {} calls per turn", e.limit);
    }
    std::string operator()(const RateLimit& e) const {
      return fmt::format("rate limit for {}: {}/s", e.tool, plain_decimal(e.per_second));
    }
    std::string operator()(const LiveDraftHeld& e) const {
      return fmt::format("a live draft {} already exists for {} {}; resolve it first", e.draft_id, e.account,
                         e.instrument);
    }
  };
  return std::visit(Visitor{}, value);
}

// ---- TurnGuards ----

std::string TurnGuards::answer_key(std::string_view tool, std::string_view hash) {
  std::string k(tool);
  k += '\n';
  k += hash;
  return k;
}

// Cuts at the first newline, so a tool name must not contain one. The view points into `key` and
// is good only as long as that string.
std::string_view TurnGuards::tool_of(const std::string& key) {
  return std::string_view(key).substr(0, key.find('\n'));
}

// Zeroes the counters but leaves the cached answers, which therefore carry over from one turn to
// the next until their window ends.
void TurnGuards::begin_turn(const std::string& origin_key) {
  std::lock_guard lock(table_mutex_);
  auto& t = turns_[origin_key];
  t.steps = 0;
  t.calls = 0;
}

std::optional<GuardError> TurnGuards::count_step(const std::string& origin_key, std::uint32_t* count) {
  // Read before the table lock is taken, so the two mutexes are never held together.
  const auto limit = settings().max_steps_per_turn;
  std::lock_guard lock(table_mutex_);
  auto& t = turns_[origin_key];
  // A refused step is not counted and leaves `count` untouched. With a limit of 20, the 20th step
  // is accepted and reports 20; the 21st is refused. A limit of 0 refuses every step.
  if (t.steps >= limit) return GuardError{StepLimit{limit}};
  ++t.steps;
  if (count) *count = t.steps;
  return std::nullopt;
}

std::optional<GuardError> TurnGuards::count_call(const std::string& origin_key, std::uint32_t* count) {
  const auto limit = settings().max_tool_calls_per_turn;
  std::lock_guard lock(table_mutex_);
  auto& t = turns_[origin_key];
  if (t.calls >= limit) return GuardError{CallLimit{limit}};
  ++t.calls;
  if (count) *count = t.calls;
  return std::nullopt;
}

std::optional<CallResult> TurnGuards::cached_answer(const std::string& origin_key, std::string_view tool,
                                                    std::string_view input_hash, core::Timestamp now) {
  // Capped before the cast: a larger unsigned window would become negative and make fresh answers
  // look expired.
  const auto window = static_cast<std::int64_t>(std::min<std::uint64_t>(settings().dedup_window_ns, INT64_MAX));
  std::lock_guard lock(table_mutex_);
  auto it = turns_.find(origin_key);
  if (it == turns_.end()) return std::nullopt;
  auto& answers = it->second.answers;
  // Sweeps this origin's answers before the look-up, so an expired one cannot be served. With a
  // window of 10 s, an answer stored at 0 s is dropped at exactly 10 s.
  std::erase_if(answers, [&](const auto& kv) { return now.ns - kv.second.at.ns >= window; });
  auto a = answers.find(answer_key(tool, input_hash));
  if (a == answers.end()) return std::nullopt;
  return a->second.answer;
}

void TurnGuards::remember_answer(const std::string& origin_key, std::string_view tool,
                                 std::string_view input_hash, CallResult answer, core::Timestamp at) {
  std::lock_guard lock(table_mutex_);
  turns_[origin_key].answers.insert_or_assign(answer_key(tool, input_hash), CachedAnswer{at, std::move(answer)});
}

void TurnGuards::drop_read_answers(const ToolRegistry& registry) {
  std::lock_guard lock(table_mutex_);
  for (auto& [origin, turn] : turns_) {
    std::erase_if(turn.answers, [&](const auto& kv) {
      auto tool = registry.get(tool_of(kv.first));
      // An answer whose tool the registry does not find is kept.
      return tool && tool->spec().risk == ToolRisk::read;
    });
  }
}

void TurnGuards::drop_answers_of(std::span<const std::string> tools) {
  std::lock_guard lock(table_mutex_);
  for (auto& [origin, turn] : turns_) {
    std::erase_if(turn.answers, [&](const auto& kv) {
      auto name = tool_of(kv.first);
      return std::find(tools.begin(), tools.end(), name) != tools.end();
    });
  }
}

// Removes counters and answers together; the next count for this key starts from zero.
void TurnGuards::forget_origin(const std::string& origin_key) {
  std::lock_guard lock(table_mutex_);
  turns_.erase(origin_key);
}

void TurnGuards::set_settings(GuardSettings settings) {
  std::lock_guard lock(settings_mutex_);
  settings_ = settings;
}

GuardSettings TurnGuards::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

// ---- RateLimiter ----

namespace {
double seconds_between(async::MonoTime from, async::MonoTime to) {
  // A clock reading at or before the last one counts as no time, so a refill cannot take tokens
  // away.
  if (to <= from) return 0;
  return std::chrono::duration<double>(to - from).count();
}
constexpr std::size_t kSweepEvery = 256;
}  // namespace

// A new bucket starts full. With 2 per second and a burst of 5, five calls at one instant pass and
// leave 0 tokens; the sixth is refused, and after 0.5 s one token is back and a call passes. A
// burst of 0 refuses every call.
std::optional<GuardError> RateLimiter::check(std::string_view tool, std::string_view origin_key,
                                             double per_second, std::uint32_t burst, async::MonoTime now) {
  std::string key(tool);
  key += '\n';
  key += origin_key;
  std::lock_guard lock(mutex_);
  // Runs on the 256th check since the last sweep, and before the look-up, because it may erase
  // this very bucket.
  if (++checks_since_sweep_ >= kSweepEvery) sweep_full_locked(now);
  auto [it, fresh] = buckets_.try_emplace(std::move(key), Bucket{static_cast<double>(burst), now, per_second, burst});
  auto& b = it->second;
  // The current rate and burst are stored because the sweep has no caller to give them. A changed
  // rate applies to the whole time since the last check.
  b.per_second = per_second;
  b.burst = burst;
  b.tokens = std::min(static_cast<double>(burst), b.tokens + seconds_between(b.last, now) * per_second);
  b.last = now;
  if (b.tokens >= 1) {
    b.tokens -= 1;
    return std::nullopt;
  }
  return GuardError{RateLimit{std::string(tool), per_second}};
}

// A bucket that has refilled to its burst is the same as no bucket: dropping it keeps
// the table as small as the set of callers that are actually being limited.
void RateLimiter::sweep_full_locked(async::MonoTime now) {
  checks_since_sweep_ = 0;
  std::erase_if(buckets_, [&](const auto& kv) {
    const auto& b = kv.second;
    // The refill is worked out but not stored: a bucket that stays keeps its tokens and time, so
    // its next check counts the elapsed time once.
    return b.tokens + seconds_between(b.last, now) * b.per_second >= static_cast<double>(b.burst);
  });
}

std::size_t RateLimiter::bucket_count() const {
  std::lock_guard lock(mutex_);
  return buckets_.size();
}

// ---- LiveDrafts ----

GuardError LiveDrafts::held(const Holder& h) {
  return GuardError{LiveDraftHeld{h.key.account, h.key.instrument, h.draft_id, h.approval_id}};
}

std::optional<GuardError> LiveDrafts::find(const LiveDraftKey& key) const {
  std::lock_guard lock(mutex_);
  auto it = holders_.find(map_key(key));
  if (it == holders_.end()) return std::nullopt;
  return held(it->second);
}

std::optional<GuardError> LiveDrafts::reserve(const LiveDraftKey& key, std::string draft_id,
                                              std::string approval_id) {
  std::lock_guard lock(mutex_);
  // Look-up and claim are one step under the lock, so two callers cannot both win a key. An
  // existing holder is left as it was, and even a repeat with the same draft is refused.
  auto [it, fresh] = holders_.try_emplace(map_key(key), Holder{key, std::move(draft_id), std::move(approval_id)});
  if (!fresh) return held(it->second);
  return std::nullopt;
}

std::optional<GuardError> LiveDrafts::reserve_replacing(const LiveDraftKey& key, std::string_view replaced_approval_id,
                                                        std::string draft_id, std::string approval_id) {
  std::lock_guard lock(mutex_);
  auto mk = map_key(key);
  // A key held by another approval is refused before anything changes, so the replaced approval
  // keeps its claim.
  if (auto it = holders_.find(mk); it != holders_.end() && it->second.approval_id != replaced_approval_id)
    return held(it->second);
  // The replaced approval may hold a different key. If it held instrument X and the new draft is
  // for Y, X becomes free and Y goes to the new approval.
  std::erase_if(holders_, [&](const auto& kv) { return kv.second.approval_id == replaced_approval_id; });
  holders_.insert_or_assign(std::move(mk), Holder{key, std::move(draft_id), std::move(approval_id)});
  return std::nullopt;
}

// Matches on the approval, not the key, so releasing an approval that was already replaced leaves
// its successor's claim alone.
void LiveDrafts::release(std::string_view approval_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(holders_, [&](const auto& kv) { return kv.second.approval_id == approval_id; });
}

}  // namespace corvane::host
