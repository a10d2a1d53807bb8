/*
 * Builds the texts, JSON objects and errors that the invoker answers with, and bounds its waits.
 * pending_approval_answer puts the sentence from pending_text into the object for the caller and
 * returns beside it the part that later look-ups use. No state is kept between calls, and the
 * present time comes from the caller.
 */
#include "host/invoker_answers.hpp"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace corvane::host {

namespace json = core::json;

std::string pending_text(const Approval& a, core::Timestamp now) {
  // Whole seconds: the fraction is dropped.
  std::int64_t secs_total = a.stale_at.ns / 1'000'000'000LL;
  // Division truncates towards zero, so a time before the epoch is moved down: -1.5 s gives -1,
  // then -2.
  if (a.stale_at.ns % 1'000'000'000LL < 0) --secs_total;
  const auto tp = std::chrono::sys_seconds{std::chrono::seconds{secs_total}};
  const auto day = std::chrono::floor<std::chrono::days>(tp);
  const std::chrono::year_month_day ymd{day};
  const std::chrono::hh_mm_ss hms{tp - day};
  const auto time = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                hms.hours().count(), hms.minutes().count(), hms.seconds().count());
  std::int64_t seconds = 0;
  if (a.stale_at > now) {
    const auto diff = a.stale_at.ns - now.ns;
    // Rounded up, so 1.2 s left reads as 2 and the text does not say 0 while time remains.
    seconds = diff / 1'000'000'000LL + (diff % 1'000'000'000LL != 0 ? 1 : 0);
  }
  std::string trades;
  if (a.max_ticks && a.instrument) {
    // Checked first because the subtraction is unsigned: 3 of 5 trades seen leave 2, and 6 of 5
    // leave 0.
    const auto n = a.ticks_seen >= *a.max_ticks ? 0u : *a.max_ticks - a.ticks_seen;
    trades = fmt::format(", or until {} more trades on {}, whichever comes first", n, a.instrument->str());
  }
  return fmt::format(
      "Drafted, not sent: it waits for the user's approval in Corvane until {} ({} s from now){}. If they have "
      "not approved it by then, it expires and nothing is sent.",
      time, seconds, trades);
}

std::pair<json::Value, PendingApproval> pending_approval_answer(const Approval& a, core::Timestamp now) {
  json::Object o{
      {"approvalId", json::Value(a.id)},
      {"draftId", a.draft_id ? json::Value(*a.draft_id) : json::Value(nullptr)},
      {"message", json::Value(pending_text(a, now))},
      {"previewHash", json::Value(a.preview_hash)},
      {"staleAt", json::Value(static_cast<long long>(a.stale_at.ns))},
      {"status", json::Value("pending_approval")},
  };
  return {json::Value(std::move(o)), PendingApproval{a.id, a.draft_id, a.preview_hash, a.stale_at}};
}

ToolErrorInfo late_refusal() {
  return ToolErrorInfo(ToolErrorCode::rejected, std::string(kLateRefusal))
      .with_details(json::Object{{"code", "late"}, {"outcome", "late"}, {"sent", false}})
      .with_retryable(false);
}

ToolErrorInfo task_failed(std::string_view tool, std::string_view error) {
  spdlog::error("[corvane_tools::invoker] tool task failed tool={} error={}", tool, error);
  // The cause goes to the log only; the caller gets a general text.
  return ToolErrorInfo(ToolErrorCode::internal, std::string(tool) + " failed unexpectedly").with_retryable(false);
}

async::Duration saturating_ms(std::uint64_t ms) {
  // Equals 946,080,000,000 ms, which fits a signed 64-bit count even in nanoseconds.
  constexpr std::uint64_t kMax = 30ULL * 365 * 24 * 3600 * 1000;
  return std::chrono::milliseconds(std::min(ms, kMax));
}

}  // namespace corvane::host
