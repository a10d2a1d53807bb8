#include "runtime/cli/shutdown.hpp"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/logging/logging.hpp"

namespace corvane::runtime::cli {
namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

bool is_update_line(std::string_view line) {
  constexpr std::string_view ws = " \t\n\f\r";
  auto b = line.find_first_not_of(ws);
  if (b == std::string_view::npos) return false;
  return line.substr(b, line.find_last_not_of(ws) - b + 1) == R"({"event":"updated"})";
}

void watch_input(int fd, std::atomic<bool>& updated) {
  // Only lines short enough to be the announcement are kept; longer ones are
  // read through and ignored.
  constexpr std::size_t kKeep = 1 << 16;
  std::string line;
  bool too_long = false;
  auto end_line = [&] {
    if (!too_long && is_update_line(line)) updated.store(true);
    line.clear();
    too_long = false;
  };
  char buf[4096];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of input; a read error counts as one
    for (std::size_t i = 0; i < static_cast<std::size_t>(n); ++i) {
      if (buf[i] == '\n') {
        end_line();
      } else if (line.size() < kKeep) {
        line.push_back(buf[i]);
      } else {
        too_long = true;
      }
    }
  }
  end_line();
}

void hand_over_to_update(const secrets::SecretStore& store) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    log("corvane_runtime::cli")->warn("the update cannot take the saved logins over error={}", ec.message());
    return;
  }
  // The Secret Service does not tie secrets to the program that wrote them,
  // so the updated build reads them as they are; nothing to hand over.
  if (!store.keyring() || !store.keyring()->hand_over()) return;
  log("corvane_runtime::handover")
      ->warn("the update cannot take the saved logins over: it will ask for each once error={}",
             "this keyring's hand-over is not supported");
}

struct StopSignals::Listeners {
  explicit Listeners(const asio::any_io_executor& executor) : set(executor, SIGINT, SIGTERM, SIGHUP) {
    set.add(SIGQUIT);
  }
  asio::signal_set set;
};

StopSignals::StopSignals(const asio::any_io_executor& executor) : listeners_(std::make_unique<Listeners>(executor)) {}

StopSignals::~StopSignals() = default;

asio::awaitable<void> StopSignals::wait() { co_await listeners_->set.async_wait(asio::use_awaitable); }

asio::awaitable<StopCause> RuntimeShutdown::run() {
  auto ex = co_await asio::this_coro::executor;
  using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  auto closed = std::make_shared<Channel>(ex, 1);

  auto wait_stdin = [&]() -> asio::awaitable<void> {
    if (detached_) {
      co_await closed->async_receive(asio::use_awaitable);  // never sent: only a signal stops us
      co_return;
    }
    try {
      std::thread([closed, flag = update_announced_, fd = input_fd_] {
        pthread_setname_np(pthread_self(), "stdin-watch");
        watch_input(fd, *flag);
        closed->try_send(boost::system::error_code{});
      }).detach();
    } catch (const std::system_error& e) {
      log("corvane_runtime::cli")->warn("cannot watch stdin; lifetime coupling disabled error={}", e.what());
    }
    co_await closed->async_receive(asio::use_awaitable);
    // Started under nohup or with stdin from /dev/null, the runtime would otherwise
    // stop right after its ready line without a word.
    log("corvane_runtime::cli")
        ->info("stdin closed: stopping (serve --detached keeps running when stdin closes)");
  };

  auto wait_signal = [&]() -> asio::awaitable<void> {
    co_await signals_->wait();
    log("corvane_runtime::cli")->info("signal received");
  };

  auto which = co_await (wait_stdin() || wait_signal());
  closed->close();
  StopCause cause = which.index() == 0 ? StopCause::stdin_closed : StopCause::signal;

  if (update_announced_->load()) hand_over_to_update(store_);
  log("corvane_runtime")->info("shutting down");
  if (on_stop_) on_stop_();
  co_return cause;
}

}  // namespace corvane::runtime::cli
