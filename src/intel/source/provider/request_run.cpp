// One request of a level source run end to end: due or not, one call at a time, counted
// against its pool, sent, read, and its outcome recorded under its address.
#include <spdlog/spdlog.h>

#include "core/clock.hpp"
#include "core/decimal.hpp"
#include "core/instant_math.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/select/selector.hpp"

namespace corvane::intel {

namespace {

using std::chrono::seconds;

// Filled in while mutex_ is free and then written to the state in one locked block. An answer is
// set only when kind is empty.
struct Outcome {
  std::optional<FailureKind> kind;  // none: success
  std::string message;
  std::shared_ptr<const core::json::Value> answer;
  std::optional<std::string> body;  // kept for the raw answer store
};

// The parser's error is dropped, so the caller can say only that the body was not JSON.
std::optional<core::json::Value> read_json(std::string_view body) {
  auto parsed = core::json::parse(body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Called for statuses outside 200 to 299. Whatever is not named here, such as 302, 404 or 500,
// counts as failed and gets the ordinary backoff.
FailureKind kind_of_status(std::uint16_t status) {
  if (status == 401) return FailureKind::key_refused;
  if (status == 400 || status == 403) return FailureKind::refused;
  if (status == 429) return FailureKind::rate_limited;
  return FailureKind::failed;
}

}  // namespace

// Checks is_due before queueing, to leave early, and again once it holds the call lock. No
// co_await happens while mutex_ is held, so readers such as health() do not wait for the network.
boost::asio::awaitable<void> LevelSourceProvider::run_request(SourceRequest request) const {
  {
    std::lock_guard lock(mutex_);
    if (!is_due(state_, request, clock_->utc_now())) co_return;
  }
  // Held to the end of the coroutine, the raw store included, so runs take turns and each one sees
  // the recorded outcome of the one before.
  auto call_turn = co_await call_lock_.lock();
  {
    std::lock_guard lock(mutex_);
    const auto now = clock_->utc_now();
    // Another run may have answered this address while this one waited.
    if (!is_due(state_, request, now)) co_return;
    const auto today = spec_.limits.quota_day(now);
    // An existing pool is left as it is; a new one starts at 0 calls today and goes to 1 below.
    auto pool = state_.pools.try_emplace(request.pool, PoolState{std::nullopt, today, 0, 0}).first;
    // The first call of a new quota day restarts the count at 1, itself included. Counting comes
    // before sending, so a call that times out is counted too.
    if (pool->second.day != today) {
      pool->second.day = today;
      pool->second.calls = 1;
    } else {
      ++pool->second.calls;
    }
    state_.asked = true;
  }

  const auto started = clock_->now();
  auto sent = co_await transport_->send(prepare_call(request));
  const double elapsed_ms =
      std::chrono::duration<double, std::milli>(clock_->now() - started).count();
  // Taken after the call, so retry times and pool blocks run from its end, not its start.
  const auto now = clock_->utc_now();
  const bool in_window = WindowSpec::contains(spec_.schedule.window, now);

  Outcome outcome;
  std::optional<std::uint16_t> status;
  if (!sent) {
    outcome.kind = FailureKind::failed;
    if (sent.error().kind == HttpFailure::Kind::timed_out) {
      // The limit is in milliseconds, and scaling by 3 places makes it seconds: 1500 becomes 1.5.
      const auto limit = core::ExactDecimal::from_scaled(spec_.limits.timeout_ms.value_or(8000), 3).normalized();
      outcome.message = fmt::format("{} did not answer within {} s.", spec_.vendor, limit.to_string());
    } else {
      outcome.message = fmt::format("Could not reach {}: {}.", spec_.vendor, redacted(sent.error().text));
    }
  } else {
    status = sent->status;
    if (sent->status < 200 || sent->status > 299) {
      auto said = vendor_error_message(sent->body, spec_.limits.error_message.value_or("error"));
      // The vendor's words pass through redacted() because the message goes on to the log and to
      // the source's health.
      if (said) said = redacted(std::move(*said));
      outcome.kind = kind_of_status(sent->status);
      outcome.message = http_status_text(spec_.vendor, sent->status, said);
    } else if (auto json = read_json(sent->body); !json) {
      outcome.kind = FailureKind::failed;
      outcome.message = fmt::format("{} sent something that is not JSON.", spec_.vendor);
    } else {
      outcome.answer = std::make_shared<const core::json::Value>(std::move(*json));
      // The body is moved out only here, after parsing has read it.
      if (spec_.record_raw) outcome.body = std::move(sent->body);
    }
  }

  {
    std::lock_guard lock(mutex_);
    // Recorded for failed calls as well as good ones.
    state_.latency_ms = elapsed_ms;
    auto& rs = state_.requests[request.address];
    rs.status = status;
    auto& pool = state_.pools[request.pool];
    if (!outcome.kind) {
      // Ends the run of rate limits. blocked_until stays, as it lapses by time.
      pool.strikes = 0;
      rs.answer = outcome.answer;
      rs.answered_at = now;
      rs.in_window_at_answer = in_window;
      rs.asked_off_hours = !in_window;
      rs.failure.reset();
      // The old blob id belongs to the answer just replaced; a new one is set below once the body
      // is stored.
      rs.raw.reset();
    } else {
      // The first wait is at least 1 s, and the longest is never below the first: settings of 5
      // and 3 give 5 and 5.
      const std::uint32_t first = std::max<std::uint32_t>(spec_.limits.backoff_seconds.value_or(2), 1);
      const std::uint32_t longest = std::max(first, spec_.limits.backoff_max_seconds.value_or(900));
      if (*outcome.kind == FailureKind::key_refused) state_.key_error = outcome.message;
      if (*outcome.kind == FailureKind::rate_limited) {
        // A rate limit waits from at least 60 s, so with the default 2 s and 900 s settings the
        // delay runs between 60 s and 900 s.
        const std::uint32_t wait = std::max<std::uint32_t>(first, 60);
        ++pool.strikes;
        pool.blocked_until = core::saturating_add(
            now, core::backoff_delay({seconds(wait), seconds(std::max(wait, longest)), 0.0}, pool.strikes));
      }
      if (!in_window) rs.asked_off_hours = true;
      // Failures of different kinds add to the same row; only a good answer clears it. The
      // previous answer is kept throughout.
      const std::uint32_t strikes = rs.failure ? rs.failure->strikes + 1 : 1;
      // Stays zero for a rate limit, where the pool's block does the waiting for each request that
      // shares the pool.
      std::chrono::nanoseconds wait{0};
      if (*outcome.kind == FailureKind::refused) wait = core::backoff_delay({seconds(21600), seconds(86400), 0.0}, strikes);
      else if (*outcome.kind != FailureKind::rate_limited) wait = core::backoff_delay({seconds(first), seconds(longest), 0.0}, strikes);
      rs.failure = RequestFailure{*outcome.kind, outcome.message, core::saturating_add(now, wait), strikes};
    }
  }
  if (outcome.kind) {
    spdlog::warn("corvane_intel::source::provider: levels source request failed; source={} request={} why={}",
                 spec_.id, request.address, outcome.message);
  }

  // The parsed answer is already visible by now. The call lock is still held, so the id that comes
  // back belongs to that same answer.
  if (outcome.body && raw_answers_) {
    auto store = raw_answers_;
    auto kept = co_await store->keep(std::move(*outcome.body), "application/json",
                                     fmt::format("{}:{}", spec_.id, request.address));
    std::lock_guard lock(mutex_);
    state_.requests[request.address].raw = std::move(kept);
  }
  // The call lock goes with `call_turn`.
}

}  // namespace corvane::intel
