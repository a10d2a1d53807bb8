#pragma once
// The stop signal of `serve`: the runtime lives while the desktop shell keeps
// its stdin open (unless detached) and until SIGINT, SIGTERM, SIGHUP or
// SIGQUIT. A line {"event":"updated"} on stdin announces an update; the stop
// then first offers the saved logins to the updated build.
//
// The signal listeners (StopSignals) are made first, before the runtime is built
// and its ready line printed, so that a signal at any moment of the run ends it by
// the orderly stop; one that comes before run() waits for it. run() is awaited
// once on the runtime's executor. The stdin watch is a plain thread named
// "stdin-watch" that blocks on reads and is never joined.
#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "runtime/secrets/secret_store.hpp"

namespace corvane::runtime::cli {

enum class StopCause { stdin_closed, signal };

// True when `line` (one line of stdin) is the update announcement: exactly
// {"event":"updated"} once ASCII white space is stripped from both ends.
bool is_update_line(std::string_view line);

// Reads `fd` line by line until its end or a read error and sets `updated`
// when an announcement comes. Answers when the input is over.
void watch_input(int fd, std::atomic<bool>& updated);

// Offers the saved logins to the updated build when the keyring asks for
// that; no keyring of this platform does, so this only checks.
void hand_over_to_update(const secrets::SecretStore& store);

// The listeners of the four stop signals, in place from the moment this is made:
// from then on those signals no longer end the process by their default action, and
// one that comes is kept until wait() takes it, however early it came. Dropping it
// gives the signals their default action back. Made and dropped outside the
// executor's threads; wait() on that executor, by one caller at a time.
class StopSignals {
 public:
  explicit StopSignals(const boost::asio::any_io_executor& executor);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Completes once one of the signals came (at once when one came already).
  boost::asio::awaitable<void> wait();

 private:
  struct Listeners;
  std::unique_ptr<Listeners> listeners_;
};

class RuntimeShutdown {
 public:
  RuntimeShutdown(std::shared_ptr<StopSignals> signals, secrets::SecretStore store, bool detached,
                  std::shared_ptr<std::atomic<bool>> update_announced, std::function<void()> on_stop,
                  int input_fd = 0)
      : signals_(std::move(signals)),
        store_(std::move(store)),
        detached_(detached),
        update_announced_(std::move(update_announced)),
        on_stop_(std::move(on_stop)),
        input_fd_(input_fd) {}

  // Completes once the runtime is to stop: after the wait, the hand-over when
  // an update was announced, the "shutting down" log and on_stop.
  boost::asio::awaitable<StopCause> run();

 private:
  std::shared_ptr<StopSignals> signals_;
  secrets::SecretStore store_;
  bool detached_;
  std::shared_ptr<std::atomic<bool>> update_announced_;
  std::function<void()> on_stop_;
  int input_fd_;
};

}  // namespace corvane::runtime::cli
