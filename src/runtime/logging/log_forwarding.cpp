/*
 * Carries log lines from the threads that log them to one reader, dropping a line rather than
 * waiting for room. The slot and the receiver share a counter of waiting records: forward raises
 * it before sending, and the receiver lowers it after taking one. Replacing or closing a queue
 * takes the slot's sender out under the lock and destroys it after the lock is released.
 */
#include "runtime/logging/log_forwarding.hpp"

#include <array>
#include <chrono>
#include <variant>

#include <spdlog/details/log_msg.h>

namespace corvane::runtime {
namespace asio = boost::asio;

// Exclusions match by prefix and come before the general "corvane" rule, so
// "corvane_runtime::ws::x" is refused even at error. Other libraries pass from warn up: "asio" at
// info is refused, at warn forwarded.
bool forwards_log_target(std::string_view target, spdlog::level::level_enum level) {
  static constexpr std::array<std::string_view, 4> kNever{"corvane_runtime::telemetry", "corvane_runtime::server",
                                                          "corvane_runtime::ws", "corvane_runtime::net"};
  // spdlog ranks off above critical, so the lower bound alone would let it through.
  if (level < spdlog::level::info || level == spdlog::level::off) return false;
  for (auto prefix : kNever)
    if (target.starts_with(prefix)) return false;
  if (target.starts_with("corvane")) return true;
  return level >= spdlog::level::warn;
}

asio::awaitable<std::optional<LogRecord>> LogQueueReceiver::recv() {
  auto got = co_await rx_.recv();
  if (std::holds_alternative<async::Closed>(got)) co_return std::nullopt;
  shared_->waiting.fetch_sub(1, std::memory_order_relaxed);
  co_return std::move(std::get<0>(got));
}

std::optional<LogRecord> LogQueueReceiver::try_recv() {
  auto got = rx_.try_recv();
  if (got) shared_->waiting.fetch_sub(1, std::memory_order_relaxed);
  return got;
}

LogQueueReceiver LogForwarder::open_queue(std::shared_ptr<async::Clock> clock) {
  auto [tx, rx] = async::make_mpsc<LogRecord>();
  auto shared = std::make_shared<detail::LogQueueShared>();
  // A null clock falls back to the system clock, so forward can read it unchecked.
  shared->clock = clock ? std::move(clock) : async::system_clock();
  std::optional<Slot> old;
  {
    std::unique_lock lock(slot_mutex_);
    old = std::exchange(slot_, Slot{std::move(tx), shared});
  }
  // The old sending end goes outside the lock: its queue closes and wakes its reader.
  old.reset();
  return LogQueueReceiver(std::move(rx), std::move(shared));
}

void LogForwarder::close_queue(const void* id) {
  std::optional<Slot> old;
  {
    std::unique_lock lock(slot_mutex_);
    // The comparison keeps a late close by an old reader from removing the newer queue that
    // replaced its own.
    if (slot_ && slot_->shared.get() == id) old = std::exchange(slot_, std::nullopt);
  }
}

void LogForwarder::forward(const spdlog::details::log_msg& msg) {
  if (!on()) return;
  const std::string_view target(msg.logger_name.data(), msg.logger_name.size());
  if (!forwards_log_target(target, msg.level)) return;
  std::optional<Slot> slot;
  {
    std::shared_lock lock(slot_mutex_);
    if (!slot_) return;
    // Copying the slot lets the clock, the counting and the send run without holding the lock.
    slot = *slot_;
  }
  const auto now = slot->shared->clock->utc_now();
  {
    const std::int64_t minute = now.ns / 60'000'000'000;
    std::lock_guard lock(minute_mutex_);
    if (minute == minute_) {
      // The 600th line of a minute passes and the 601st is dropped. Lines later refused for a full
      // queue have still used up their share.
      if (++lines_ > kLogLinesPerMinute) return;
    } else {
      minute_ = minute;
      lines_ = 1;
    }
  }
  // Reserving before sending keeps the reader from lowering the counter first and wrapping it
  // below zero. With 1999 waiting the line gets in; with 2000 it gives its place back.
  if (slot->shared->waiting.fetch_add(1, std::memory_order_relaxed) >= kLogQueueRoom) {
    slot->shared->waiting.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  // The message's views are valid only during the logging call, so the record owns copies.
  LogRecord record{now, msg.level, std::string(target), std::string(msg.payload.data(), msg.payload.size())};
  if (!slot->tx.send(std::move(record))) slot->shared->waiting.fetch_sub(1, std::memory_order_relaxed);
}

LogForwarder& process_log_forwarder() {
  static LogForwarder* forwarder = new LogForwarder;  // outlives static destructors: used at exit
  return *forwarder;
}

namespace {

// Keeps a bare pointer, so the forwarder must outlive the sink. Patterns and formatters are
// ignored because records carry the unformatted message.
class ForwardingSink final : public spdlog::sinks::sink {
 public:
  explicit ForwardingSink(LogForwarder& forwarder) : forwarder_(&forwarder) {}
  void log(const spdlog::details::log_msg& msg) override { forwarder_->forward(msg); }
  void flush() override {}
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

 private:
  LogForwarder* forwarder_;
};

}  // namespace

spdlog::sink_ptr log_forwarding_sink(LogForwarder& forwarder) { return std::make_shared<ForwardingSink>(forwarder); }

}  // namespace corvane::runtime
