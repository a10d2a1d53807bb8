/*
 * Turns log events into a bounded in-memory record of recent problems. The sink filters each
 * event, shortens its text and pushes the result into the ring, from which callers copy the newest
 * entries. The sink's inherited mutex serializes logging, while the ring's own mutex also covers
 * readers.
 */
#include "runtime/logging/recent_errors.hpp"

#include <chrono>
#include <mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "core/text.hpp"
#include "core/unicode_space.hpp"

namespace corvane::runtime {

namespace {

// The first `chars` characters of `text` (whole characters, no mark).

class RecentErrorsSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit RecentErrorsSink(RecentErrors& into) : into_(into) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    if (!RecentErrors::keeps(msg.level, target)) return;
    RecentProblem problem;
    // Copied because the message only borrows its logger name and payload, which need not outlive
    // this call.
    problem.target = std::string(target);
    problem.text = core::first_chars(std::string_view(msg.payload.data(), msg.payload.size()), RecentErrors::kMessageChars);
    problem.level = msg.level >= spdlog::level::err ? ProblemLevel::error : ProblemLevel::warn;
    problem.at = core::Timestamp{
        std::chrono::duration_cast<std::chrono::nanoseconds>(msg.time.time_since_epoch()).count()};
    into_.push(std::move(problem));
  }
  void flush_() override {}

 private:
  // Not owned: the record must outlive the sink.
  RecentErrors& into_;
};

}  // namespace

RecentErrors& RecentErrors::process() {
  static RecentErrors* errors = new RecentErrors;  // outlives static destructors: logged into at exit
  return *errors;
}

void RecentErrors::push(RecentProblem problem) {
  std::lock_guard lock(mutex_);
  if (ring_.size() == kCapacity) ring_.pop_front();
  ring_.push_back(std::move(problem));
}

std::vector<RecentProblem> RecentErrors::last(std::size_t n) const {
  std::lock_guard lock(mutex_);
  // Clamped so the start iterator cannot fall before begin(): with 3 held, n = 10 copies 3 and n =
  // 0 copies none.
  const std::size_t take = std::min(n, ring_.size());
  return {ring_.end() - static_cast<std::ptrdiff_t>(take), ring_.end()};
}

bool RecentErrors::keeps(spdlog::level::level_enum level, std::string_view target) {
  // Matched by equality, so spdlog's off, which ranks above critical, is not kept.
  if (level == spdlog::level::err || level == spdlog::level::critical) return true;
  return level == spdlog::level::warn && target.starts_with("corvane");
}

spdlog::sink_ptr recent_errors_sink(RecentErrors& into) { return std::make_shared<RecentErrorsSink>(into); }

}  // namespace corvane::runtime
