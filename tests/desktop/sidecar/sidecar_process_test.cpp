// The supervisor with real children: the fake runtime prints ready lines through a pipe,
// reads the update notice from its stdin, and ends when its stdin closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop/sidecar/sidecar.hpp"
#include "desktop/sidecar_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace testing;

// Starts actual processes and judges them by the state the supervisor publishes, so pipes,
// ready-line parsing and exit statuses are tested together. `fake_runtime` creates a supervisor in
// the starting state and spawns at once; the environment pairs tell the child what to print and
// where to log its input. Tests then wait for a matching state, or read it directly where the
// preceding call must already have settled it. The last test checks only the wording of exit
// statuses.
std::shared_ptr<Sidecar> fake_runtime(std::vector<std::pair<std::string, std::string>> envs,
                                      std::chrono::nanoseconds ready_timeout = 60s, std::uint32_t max_restarts = 5) {
  auto s = Sidecar::create(SidecarConfig{CORVANE_FAKE_RUNTIME, {"serve", "--port", "0"}, std::move(envs), ready_timeout,
                                         max_restarts},
                           SidecarStarting{});
  s->spawn_runtime();
  return s;
}

bool ready_on(const SidecarState& st, std::uint16_t port) {
  auto* r = std::get_if<SidecarReady>(&st);
  // In any state but ready the pointer is null, which gives false.
  return r && r->port == port;
}

TEST(SidecarProcess, AcceptsReadyLinesThroughThePipe) {
  struct Case {
    const char* name;
    std::string out;
    std::uint16_t port;
  };
  const Case cases[] = {
      {"with version", "{\"event\":\"ready\",\"port\":4571,\"token\":\"t\",\"version\":\"0.1.0\"}\n", 4571},
      {"spaces and CR LF", "  {\"token\":\"t\", \"port\": 4572, \"event\":\"ready\"} \r\n", 4572},
      {"array form", "[\"ready\",4573,\"t\"]\n", 4573},
      {"a second line replaces the first",
       "{\"event\":\"ready\",\"port\":4574,\"token\":\"a\"}\n{\"event\":\"ready\",\"port\":4575,\"token\":\"b\"}\n", 4575},
  };
  std::vector<std::shared_ptr<Sidecar>> running;
  // Every child starts before the first wait, so their startup times overlap.
  for (const auto& c : cases) running.push_back(fake_runtime({{"FAKE_RUNTIME_STDOUT", c.out}}));
  for (std::size_t i = 0; i < running.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // In the last case port 4574 may appear first; the wait continues until 4575.
    EXPECT_TRUE(wait_state(*running[i], [&](const SidecarState& st) { return ready_on(st, cases[i].port); }));
  }
  for (auto& s : running) s->stop_sidecar(3s);
}

// A line that is not a ready line leaves the start waiting: the watchdog kills the child,
// and with no restarts allowed the supervisor gives up with the kill's status.
TEST(SidecarProcess, IgnoresLinesThatAnnounceNoRuntime) {
  // In order: port zero, an empty token, another event, text after the object, and a port above
  // the 16-bit limit of 65535.
  const char* lines[] = {
      "{\"event\":\"ready\",\"port\":0,\"token\":\"t\"}\n",
      "{\"event\":\"ready\",\"port\":4580,\"token\":\"\"}\n",
      "{\"event\":\"launch\",\"port\":4580,\"token\":\"t\"}\n",
      "{\"event\":\"ready\",\"port\":4580,\"token\":\"t\"} trailing\n",
      "{\"event\":\"ready\",\"port\":70000,\"token\":\"t\"}\n",
  };
  std::vector<std::shared_ptr<Sidecar>> running;
  // With a one-second timeout and zero restarts, the first kill is final.
  for (const char* line : lines) running.push_back(fake_runtime({{"FAKE_RUNTIME_STDOUT", line}}, 1s, 0));
  for (std::size_t i = 0; i < running.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(wait_state(*running[i], [](const SidecarState& st) {
      return st == SidecarState{SidecarFailed{"corvane-runtime exited (signal: 9); gave up after 0 restarts in 10 minutes"}};
    }));
  }
}

TEST(SidecarProcess, UpdatedNoticeReachesTheRuntimeBeforeItStops) {
  // The process id keeps test processes running at the same time from sharing a log.
  const auto log = std::filesystem::temp_directory_path() /
                   ("corvane-fake-runtime-stdin-" + std::to_string(::getpid()) + ".log");
  std::filesystem::remove(log);
  auto s = fake_runtime({{"FAKE_RUNTIME_STDOUT", ready_text(4590)}, {"FAKE_RUNTIME_STDIN_LOG", log.string()}});
  ASSERT_TRUE(wait_state(*s, [](const SidecarState& st) { return ready_on(st, 4590); }));
  s->send_updated_notice();
  // Stopped must hold as soon as the call returns, so the log is read without a further wait.
  EXPECT_EQ(s->state(), SidecarState{SidecarStopped{}});
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "{\"event\":\"updated\"}\n");
  std::filesystem::remove(log);
}

TEST(SidecarProcess, AProgramThatIsMissingFailsTheStart) {
  auto s = Sidecar::create(SidecarConfig{"/nonexistent/corvane-runtime", {"serve"}}, SidecarStarting{});
  s->spawn_runtime();
  // Read without waiting: a failed launch is reported before spawn_runtime returns.
  EXPECT_EQ(s->state(),
            SidecarState{SidecarFailed{"could not start /nonexistent/corvane-runtime: No such file or directory"}});
}

TEST(ExitStatusText, CodesSignalsAndBitThirtyOne) {
  EXPECT_EQ(status_text({ExitStatus::Kind::code, 3}), "exit code: 3");
  EXPECT_EQ(status_text({ExitStatus::Kind::code, 0x7fffffff}), "exit code: 2147483647");
  // Codes with bit 31 set print in hex; 0x7fffffff, just below, is the largest printed in decimal.
  EXPECT_EQ(status_text({ExitStatus::Kind::code, 0xc0000005}), "exit code: 0xc0000005");
  EXPECT_EQ(status_text({ExitStatus::Kind::signal, 9}), "signal: 9");
}

}  // namespace
}  // namespace corvane::desktop
