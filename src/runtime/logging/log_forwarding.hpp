#pragma once
// Forwarding of the runtime's own log lines to the analytics service's log intake.
//
// A LogForwarder is a switch, a slot holding the sending end of one bounded queue (2000
// records) and a per-minute counter (600 lines a minute, by the queue's clock). Its sink
// sits among the logging outputs: for every line it reads the switch, then the target
// and level filter, and only then copies the sending end, counts the line and queues a
// record without waiting. The sender (Telemetry) drains the queue on the task runtime.
// The process has one forwarder (process_log_forwarder); tests make their own.
//
// Never forwarded: the telemetry's own lines and those of our HTTP server, HTTP client
// and WebSocket code, which sending logs would feed back into itself.
//
// What a restart loses: the queued records (telemetry may lose them).
//
// Threading: safe from any thread. The switch is atomic; the slot sits under a
// reader-writer lock taken to copy or replace it; the counter under a short mutex.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <spdlog/common.h>
#include <spdlog/sinks/sink.h>

#include "async/clock.hpp"
#include "async/mpsc.hpp"
#include "core/time.hpp"

namespace corvane::runtime {

inline constexpr std::size_t kLogQueueRoom = 2000;
inline constexpr std::uint32_t kLogLinesPerMinute = 600;

struct LogRecord {
  core::Timestamp time;
  spdlog::level::level_enum level = spdlog::level::info;
  std::string target;
  std::string message;
};

// Whether a line of `target` at `level` may be forwarded at all.
bool forwards_log_target(std::string_view target, spdlog::level::level_enum level);

namespace detail {
struct LogQueueShared {
  std::atomic<std::size_t> waiting{0};
  std::shared_ptr<async::Clock> clock;
};
}  // namespace detail

// The receiving end of a log queue: Closed once the queue was replaced (or the
// forwarder closed it) and drained.
class LogQueueReceiver {
 public:
  LogQueueReceiver(async::MpscReceiver<LogRecord> rx, std::shared_ptr<detail::LogQueueShared> shared)
      : rx_(std::move(rx)), shared_(std::move(shared)) {}
  // The next record, or none once the queue is closed and empty.
  boost::asio::awaitable<std::optional<LogRecord>> recv();
  // Waits until a record is queued or the queue is closed, taking nothing. Cancellable.
  boost::asio::awaitable<void> ready() { return rx_.ready(); }
  // Without waiting: a queued record, or none (after ready(): none means closed).
  std::optional<LogRecord> try_recv();
  // Names this queue to close_queue.
  const void* id() const { return shared_.get(); }

 private:
  async::MpscReceiver<LogRecord> rx_;
  std::shared_ptr<detail::LogQueueShared> shared_;
};

class LogForwarder {
 public:
  void set_on(bool on) { on_.store(on, std::memory_order_relaxed); }
  bool on() const { return on_.load(std::memory_order_relaxed); }

  // A fresh queue in the slot (the one there before closes); its minute follows `clock`.
  LogQueueReceiver open_queue(std::shared_ptr<async::Clock> clock);
  // Empties the slot when it holds the queue `id` names, which closes that queue.
  void close_queue(const void* id);

  // One line, on the thread that logs it.
  void forward(const spdlog::details::log_msg& msg);

 private:
  struct Slot {
    async::MpscSender<LogRecord> tx;
    std::shared_ptr<detail::LogQueueShared> shared;
  };

  std::atomic<bool> on_{false};
  std::shared_mutex slot_mutex_;
  std::optional<Slot> slot_;  // under slot_mutex_
  std::mutex minute_mutex_;
  std::int64_t minute_ = -1;  // under minute_mutex_
  std::uint32_t lines_ = 0;   // under minute_mutex_
};

LogForwarder& process_log_forwarder();

// The logging output that hands every line to `forwarder`.
spdlog::sink_ptr log_forwarding_sink(LogForwarder& forwarder);

}  // namespace corvane::runtime
