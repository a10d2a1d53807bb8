// Child processes on the real system: the environment and descriptors a child starts
// with, its own process group, lines and captures bounded, a missing program, and a
// dropped handle that ends even a child that ignores SIGTERM.
#include "async/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <set>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "support/io_loop.hpp"

namespace corvane::async {
namespace {

using testing::run_task;

// Signal 0 delivers nothing and only asks whether the process exists. A zombie still exists, so
// ESRCH here means the child has ended and has also been reaped.
bool gone(int pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// A child running `script` in /bin/sh with both outputs piped. Input keeps its default; a test
// that writes to the child sets `in` itself.
ChildCommand shell(std::string script) {
  ChildCommand c;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script)};
  c.env = {{"PATH", "/usr/bin:/bin"}};
  c.out = ChildStream::pipe;
  c.err = ChildStream::pipe;
  return c;
}

class ChildProcessTest : public ::testing::Test {
 protected:
  // Returns null when the spawn fails. The EXPECT records the failure but does not stop the test,
  // so callers assert on the handle before using it.
  std::unique_ptr<ChildProcess> start(const ChildCommand& c) {
    auto child = ChildProcess::spawn(io.get_executor(), c);
    EXPECT_TRUE(child) << child.error().message();
    return child ? std::move(*child) : nullptr;
  }
  ChildOutput finish(ChildProcess& child) {
    auto out = run_task(io, child.finish());
    EXPECT_TRUE(out);
    return out ? *out : ChildOutput{};
  }
  // Declared in the fixture, so it outlives the child handles local to each test body, which were
  // spawned on its executor.
  boost::asio::io_context io;
};

TEST_F(ChildProcessTest, ExitTextsNameTheCodeOrTheSignal) {
  EXPECT_EQ(exit_text({ChildExit::Kind::code, 3}), "exit code: 3");
  EXPECT_EQ(exit_text({ChildExit::Kind::code, 0xC0000005u}), "exit code: 0xc0000005");
  EXPECT_EQ(exit_text({ChildExit::Kind::signal, 9}), "signal: 9");
}

// The variable set here lives in the test's own environment. Comparing the whole output of `env`
// shows that it did not reach the child, and that the given entries arrive in their order.
TEST_F(ChildProcessTest, TheChildGetsOnlyTheEnvironmentGiven) {
  ::setenv("CORVANE_CHILD_TEST_LEAK", "1", 1);
  ChildCommand c;
  c.program = "env";  // found on the PATH given, not the runtime's
  c.env = {{"PATH", "/usr/bin:/bin"}, {"ONLY", "this one"}};
  c.out = ChildStream::pipe;
  auto child = start(c);
  ASSERT_TRUE(child);
  auto out = finish(*child);
  EXPECT_EQ(out.out, "PATH=/usr/bin:/bin\nONLY=this one\n");
  EXPECT_TRUE(out.exit.success());
  ::unsetenv("CORVANE_CHILD_TEST_LEAK");
}

TEST_F(ChildProcessTest, HoldsNoDescriptorButItsStreamsAndLeadsItsOwnGroup) {
  const int inherited = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(inherited, 0);
  // `exec` replaces the shell, so the pid of the handle is that of `sleep` itself.
  auto c = shell("exec sleep 30");
  c.in = ChildStream::pipe;
  auto child = start(c);
  ASSERT_TRUE(child);
  const int pid = child->pid();
  // Once it sleeps in `sleep` its start-up is over: what it holds then, it was given.
  const auto proc = std::filesystem::path("/proc") / std::to_string(pid);
  // Both conditions are needed: the exe link already names `sleep` while the loader may still have
  // libraries open, and state S alone could be the shell's.
  auto sleeping = [&] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink(proc / "exe", ec);
    std::ifstream stat(proc / "stat");
    std::string pid_field, name, state;
    stat >> pid_field >> name >> state;
    return !ec && exe.filename() == "sleep" && state == "S";
  };
  for (int i = 0; i < 10'000 && !sleeping(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(sleeping());
  std::set<std::string> fds;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path("/proc") / std::to_string(pid) / "fd"))
    fds.insert(e.path().filename().string());
  // `inherited` would show up here as a further number had it passed to the child.
  EXPECT_EQ(fds, (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(::getpgid(pid), pid);
  ::close(inherited);
  child.reset();
  // The limit is shorter than the 30 seconds of sleep, so the child being gone means it was ended,
  // not that it ran out.
  EXPECT_TRUE(reap_dropped_children(std::chrono::seconds(10)));
  EXPECT_TRUE(gone(pid));
}

TEST_F(ChildProcessTest, ADroppedChildThatIgnoresTerminationIsKilled) {
  // An ignored signal stays ignored across exec, so `sleep` ignores SIGTERM as well. Reading
  // "ready" first keeps the drop from coming before the trap.
  auto child = start(shell("trap '' TERM; echo ready; sleep 30; echo late"));
  ASSERT_TRUE(child);
  EXPECT_EQ(run_task(io, child->read_line()), "ready");  // the trap is set
  const int pid = child->pid();
  child.reset();
  EXPECT_TRUE(reap_dropped_children(std::chrono::seconds(10)));
  EXPECT_TRUE(gone(pid));
}

TEST_F(ChildProcessTest, CapturesKeepOneMebibytePerStream) {
  // The first `head` writes 5 x 1,048,576 bytes, more than is kept. The second runs only once the
  // first has ended, so its 3 bytes also show that the full capture did not leave the child
  // blocked.
  auto child = start(shell("head -c 5242880 /dev/zero; head -c 3 /dev/zero >&2"));
  ASSERT_TRUE(child);
  auto out = finish(*child);
  EXPECT_EQ(out.out.size(), kMaxChildCapture);
  EXPECT_EQ(out.err.size(), 3u);
}

TEST_F(ChildProcessTest, LinesLoseTheirEndingsAndAnOverlongOneIsSkipped) {
  auto child = start(shell("printf 'one\\r\\n\\ntwo\\n'; head -c 9437184 /dev/zero | tr '\\0' x; printf '\\nthree\\nlast'"));
  ASSERT_TRUE(child);
  std::vector<std::string> lines;
  while (auto line = run_task(io, child->read_line())) lines.push_back(*line);
  // The empty line counts as a line, not as the end. The 9 MiB of x are left out entirely, and
  // "last" is returned though no newline follows it.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "two", "three", "last"}));
  EXPECT_EQ(child->skipped_lines(), 1u);
  auto exit = run_task(io, child->wait());
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
}

TEST_F(ChildProcessTest, LinesAcrossManyReadsComeWholeAndInOrder) {
  // About 190 KB: lines fall across the reads' boundaries, some ending in a carriage return.
  auto child = start(shell("seq 1 30000 | sed 's/7$/7\\r/'"));
  ASSERT_TRUE(child);
  std::size_t n = 0;
  while (auto line = run_task(io, child->read_line())) {
    ++n;
    ASSERT_EQ(*line, std::to_string(n));
  }
  EXPECT_EQ(n, 30000u);
  EXPECT_EQ(child->skipped_lines(), 0u);
}

TEST_F(ChildProcessTest, ErrorLinesAreCutToWhatIsKept) {
  auto child = start(shell("printf 'one\\r\\n\\n' >&2; head -c 100000 /dev/zero | tr '\\0' x >&2; printf '\\nlast' >&2"));
  ASSERT_TRUE(child);
  std::vector<std::string> lines;
  while (auto line = run_task(io, child->read_error_line(5))) lines.push_back(*line);
  // Of the 100,000 x only the first 5 come back, and the rest do not turn up as further lines.
  // `read_line` differs: it drops an overlong line whole and counts it.
  EXPECT_EQ(lines, (std::vector<std::string>{"one", "", "xxxxx", "last"}));
  auto exit = run_task(io, child->wait());
  ASSERT_TRUE(exit);
  EXPECT_TRUE(exit->success());
  EXPECT_FALSE(child->running());
}

TEST_F(ChildProcessTest, AMissingProgramIsNoSuchFile) {
  // A bare name is searched for on the PATH given, while one with a slash is used as it stands.
  // Both must fail in `spawn` itself, not later as an exit code.
  for (const char* program : {"no-such-program-here", "/no/such/program"}) {
    ChildCommand c;
    c.program = program;
    c.env = {{"PATH", "/usr/bin:/bin"}};
    auto child = ChildProcess::spawn(io.get_executor(), c);
    ASSERT_FALSE(child) << program;
    EXPECT_EQ(child.error(), std::errc::no_such_file_or_directory) << program;
  }
}

TEST_F(ChildProcessTest, InputReachesTheChildAndAGoneChildIsAnError) {
  auto c = shell("read line; echo \"got $line\"");
  c.in = ChildStream::pipe;
  auto child = start(c);
  ASSERT_TRUE(child);
  auto input = child->take_input();
  ASSERT_TRUE(input);
  // The newline is what lets the shell's `read` return: `input` stays open during `finish`, so the
  // child sees no end of input.
  ASSERT_TRUE(input->write("123\n"));
  auto out = finish(*child);
  EXPECT_EQ(out.out, "got 123\n");
  // The reader is gone: an error, never a SIGPIPE.
  EXPECT_FALSE(input->write("more\n"));
}

}  // namespace
}  // namespace corvane::async
