// fake-rithmic as a separate process: it prints its port, and our client reads its
// directory; the control address drives it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "rithmic/directory.hpp"
#include "support/io_loop.hpp"

// Starts the server program as a child process with its standard output on a pipe, takes the port
// from the first line it prints, then asks that port for its systems through RithmicDirectory.
// Child owns the process and the pipe's read end, so a failed assertion that returns early still
// ends and reaps the process.
extern char** environ;

namespace corvane::rithmic {
namespace {

struct Child {
  pid_t pid = -1;
  int out = -1;
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
    if (out >= 0) close(out);
  }
};

TEST(FakeProgram, PrintsItsPortAndServesTheDirectory) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  const char* argv[] = {CORVANE_FAKE_RITHMIC_PROGRAM, "--port", "0", "--interval-ms", "0", nullptr};
  Child child;
  ASSERT_EQ(posix_spawn(&child.pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // The child now holds the write end. If the parent kept its copy, a child that exits without
  // printing would leave read() waiting instead of returning 0.
  close(fds[1]);
  child.out = fds[0];

  std::string line;
  char ch;
  while (read(child.out, &ch, 1) == 1 && ch != '\n') line.push_back(ch);
  ASSERT_EQ(line.rfind("{\"port\":", 0), 0u) << line;
  // The prefix {"port": is 8 characters long, so the digits start at index 8, and stoi stops at
  // the first character after them.
  const int port = std::stoi(line.substr(8));
  ASSERT_GT(port, 0);

  boost::asio::io_context io;
  RithmicDirectory directory(io.get_executor(), async::system_clock());
  auto systems = testing::run_task(io, directory.system_info("ws://127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(systems) << systems.error().text();
  EXPECT_EQ(systems->front(), "Rithmic Test");
}

}  // namespace
}  // namespace corvane::rithmic
