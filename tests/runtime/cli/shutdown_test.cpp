/*
 * Tests how a runtime comes to stop, through real pipes standing for stdin and real signals raised
 * in the test process. The first two tests cover the line matcher and the blocking reader that
 * sets the updated flag. The others start the stop coroutine on an io_context and run it to
 * completion, where the completion handler stores the cause and the callback passed to the
 * constructor sets `stopped`. Those handlers write to locals of the test by reference, so the loop
 * must be run before the results are checked.
 */
#include <csignal>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "runtime/cli/shutdown.hpp"

namespace corvane::runtime::cli {
namespace {

// White space around the object is allowed, but inside it the bytes must match: one space after
// the colon is enough to refuse the line.
TEST(UpdateLine, OnlyTheExactObject) {
  for (std::string_view yes : {R"({"event":"updated"})", " \t{\"event\":\"updated\"}\r", "{\"event\":\"updated\"}\f"})
    EXPECT_TRUE(is_update_line(yes)) << yes;
  for (std::string_view no : {R"({"event": "updated"})", R"({"event":"updated","x":1})", R"({"event":"update"})", ""})
    EXPECT_FALSE(is_update_line(no)) << no;
}

TEST(WatchInput, SeesAnAnnouncementAmongOtherLines) {
  struct Case {
    std::string input;
    bool updated;
  } cases[] = {
      {"hello\n{\"event\":\"updated\"}\r\nbye\n", true},
      {"{\"event\":\"updated\"}", true},  // a last line without a line end
      {"{\"event\": \"updated\"}\n", false},
      {std::string(100000, 'x') + "{\"event\":\"updated\"}\n", false},
      {"", false},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The write needs its own thread: the case of 100000 bytes is more than a pipe usually holds
    // (65536 on Linux), so it would block until `watch_input` reads. Closing the write end is what
    // lets `watch_input` return and the join follow.
    std::thread writer([&] {
      (void)!::write(fds[1], c.input.data(), c.input.size());
      ::close(fds[1]);
    });
    std::atomic<bool> updated{false};
    watch_input(fds[0], updated);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(updated.load(), c.updated) << c.input.substr(0, 40);
  }
}

struct Outcome {
  std::optional<StopCause> cause;
  bool stopped = false;
};

TEST(RuntimeShutdown, StdinClosingStops) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string line = "{\"event\":\"updated\"}\r\n";
  // This short line fits in the pipe's buffer, so it can be written before there is a reader,
  // without a thread.
  ASSERT_EQ(::write(fds[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fds[1]);
  auto updated = std::make_shared<std::atomic<bool>>(false);
  Outcome run;
  boost::asio::io_context io;
  RuntimeShutdown shutdown(std::make_shared<StopSignals>(io.get_executor()), secrets::SecretStore::in_memory(), false,
                           updated, [&] { run.stopped = true; }, fds[0]);
  boost::asio::co_spawn(io, shutdown.run(), [&](std::exception_ptr, StopCause c) { run.cause = c; });
  io.run();
  ::close(fds[0]);
  EXPECT_EQ(run.cause, StopCause::stdin_closed);
  EXPECT_TRUE(run.stopped);
  EXPECT_TRUE(updated->load());
}

TEST(RuntimeShutdown, DetachedIgnoresStdinButNotSignals) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[1]);  // stdin already at its end
  auto updated = std::make_shared<std::atomic<bool>>(false);
  Outcome run;
  boost::asio::io_context io;
  RuntimeShutdown shutdown(std::make_shared<StopSignals>(io.get_executor()), secrets::SecretStore::in_memory(), true,
                           updated, [&] { run.stopped = true; }, fds[0]);
  boost::asio::co_spawn(io, shutdown.run(), [&](std::exception_ptr, StopCause c) { run.cause = c; });
  // `run` would block here, since the coroutine is still waiting for a signal; `poll` returns.
  io.poll();  // everything ready has run: the closed stdin is not watched
  EXPECT_FALSE(run.cause);
  ::raise(SIGTERM);
  io.run();
  ::close(fds[0]);
  EXPECT_EQ(run.cause, StopCause::signal);
  EXPECT_TRUE(run.stopped);
}

// The listeners are in place once made: a signal that comes before the stop is awaited
// (while the runtime is still being built) waits for it, and the stop then ends at once.
TEST(RuntimeShutdown, ASignalBeforeTheStopIsAwaitedIsKeptForIt) {
  // The listeners must exist before the raise, or the default action of these signals would end
  // the test process.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signal);
    auto updated = std::make_shared<std::atomic<bool>>(false);
    Outcome run;
    boost::asio::io_context io;
    RuntimeShutdown shutdown(std::make_shared<StopSignals>(io.get_executor()), secrets::SecretStore::in_memory(),
                             true, updated, [&] { run.stopped = true; });
    ::raise(signal);
    boost::asio::co_spawn(io, shutdown.run(), [&](std::exception_ptr, StopCause c) { run.cause = c; });
    io.run();
    EXPECT_EQ(run.cause, StopCause::signal);
    EXPECT_TRUE(run.stopped);
  }
}

}  // namespace
}  // namespace corvane::runtime::cli
