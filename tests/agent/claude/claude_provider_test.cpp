// The Claude Code provider against a shell-script stand-in for the program, on a fake
// clock: its checks and their failures, its time limits, its sign-in and its installer.
#include "agent/claude/claude_provider.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

namespace fs = std::filesystem;
using core::HealthStatus;
using testing::run_task;
using testing::run_until;

// The stand-in reads what to do from files beside it and logs each run to `calls`.
constexpr const char* kFakeClaude = R"(#!/bin/sh
dir=$(dirname "$0")
echo "$*" >> "$dir/calls"
case "$*" in
  --version) [ -f "$dir/version_sleep" ] && sleep 30; cat "$dir/version" 2>/dev/null; exit $(cat "$dir/version_exit" 2>/dev/null || echo 0) ;;
  "auth status --json") cat "$dir/status"; exit 1 ;;
  "auth login") cat "$dir/login"; [ -f "$dir/login_sleep" ] && sleep 30; read code; echo "$code" > "$dir/code" ;;
esac
)";

// Runs real shell processes but measures the provider's limits on a fake clock, which moves only
// inside after(). The script reads its files anew on each run, so a test can change its behaviour
// without building another provider.
class ClaudeProviderTest : public ::testing::Test {
 public:  // the table's steps arrange the stand-in
  void SetUp() override {
    dir = fs::temp_directory_path() / ("corvane-claude-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "home");
    program = dir / "claude";
    write("claude", kFakeClaude);
    ::chmod(program.c_str(), 0755);
    write("version", "2.1.283 (Claude Code)\n");
    write("status", R"({"loggedIn":true,"subscriptionType":"max"})");
  }
  void TearDown() override {
    // The provider may still hold a running child. Letting go of it first gives the reaping step
    // something to collect before the directory with the script is removed.
    provider.reset();
    async::reap_dropped_children(std::chrono::seconds(5));
    fs::remove_all(dir);
  }
  // Replaces the file's content, and the temporary stream is closed at the end of the statement,
  // so a program started afterwards sees the whole text. An empty text still creates the file,
  // which is enough to switch on version_sleep and login_sleep.
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / name) << text; }
  // A missing file reads as an empty string, so a program that was not run and an empty log look
  // the same here.
  std::string read(const std::string& name) {
    std::ifstream in(dir / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Replaces the current provider, so a reference from an earlier call is dead afterwards. The
  // program path is copied into the configuration here; a test that changes `program` must do so
  // before calling this.
  ClaudeProvider& make(std::optional<fs::path> home = std::nullopt, std::vector<std::string> installer = {}) {
    auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "PATH") return "/usr/bin:/bin";
      return std::nullopt;
    };
    ClaudeConfig c = claude_config({}, dir / "cwd", dir / "sessions", env);
    c.program = program.string();
    c.home = home ? home : std::optional<fs::path>(dir / "home");
    c.installer = std::move(installer);
    provider = std::make_shared<ClaudeProvider>(std::move(c), clock);
    return *provider;
  }
  ProviderHealth check() { return run_task(io, provider->check()); }
  // Starts `op`, waits until it sleeps on the clock, then moves the clock by `by`.
  template <class T>
  T after(boost::asio::awaitable<T> op, std::chrono::seconds by) {
    auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
    EXPECT_TRUE(run_until(io, [&] { return clock->sleepers() > 0; }));
    // Moving the clock before the operation sleeps would also move the point its limit is counted
    // from. The limit would then not be reached, as nothing advances the clock again.
    clock->advance(by);
    EXPECT_TRUE(run_until(io, [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return done.get();
  }

  boost::asio::io_context io;
  // Shared with the provider and created once per test. Calling SetUp again, as the table of
  // failing checks does, does not renew it.
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  fs::path dir;
  fs::path program;
  std::shared_ptr<ClaudeProvider> provider;
};

TEST_F(ClaudeProviderTest, ASignedInProgramIsOkWithItsVersionAndModels) {
  auto& p = make();
  EXPECT_EQ(p.health(), ProviderHealth{});
  EXPECT_EQ(check(), (ProviderHealth{HealthStatus::ok, "Claude \u00b7 Max"}));
  EXPECT_EQ(p.version(), "2.1.283");
  EXPECT_EQ(run_task(io, p.models()).size(), 2u);
  // The sign-in status exited 1 and still counts.
  EXPECT_EQ(read("calls"), "--version\nauth status --json\n");
  run_task(io, p.reset());
  EXPECT_EQ(p.health(), ProviderHealth{});
  EXPECT_EQ(p.version(), std::nullopt);
  // The list depends on what the check learned: two models while its findings are held, four once
  // reset has forgotten them.
  EXPECT_EQ(run_task(io, p.models()).size(), 4u);
}

TEST_F(ClaudeProviderTest, WhatAFailingCheckFinds) {
  const struct {
    const char* name;
    // Receives the fixture and changes a file, its mode or the program path. It runs between SetUp
    // and make(), so the script exists already and the path has not been copied yet.
    std::function<void(ClaudeProviderTest&)> arrange;
    ProviderHealth expected;
    // Separate from health: a program that prints no number is still ok without a version, and one
    // that is signed out keeps the version it printed.
    std::optional<std::string> version;
  } cases[] = {
      {"loggedIn as a string", [](auto& t) { t.write("status", R"({"loggedIn":"true"})"); },
       {HealthStatus::disconnected, "Not signed in"}, "2.1.283"},
      {"status not JSON", [](auto& t) { t.write("status", "Not logged in"); },
       {HealthStatus::disconnected, "Not signed in"}, "2.1.283"},
      {"no version printed", [](auto& t) { t.write("version", "Claude Code\n"); },
       {HealthStatus::ok, "Claude \u00b7 Max"}, std::nullopt},
      {"version run fails", [](auto& t) { t.write("version_exit", "1"); },
       {HealthStatus::down, "Claude Code is installed but did not run"}, std::nullopt},
      {"missing program", [](auto& t) { t.program = t.dir / "nowhere"; },
       {HealthStatus::down, "Claude Code is not installed"}, std::nullopt},
      {"not executable", [](auto& t) { ::chmod(t.program.c_str(), 0644); },
       {HealthStatus::down, "Claude Code did not run: Permission denied"}, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each row gets a new directory, so one row's version_exit or changed mode cannot leak into
    // the next, and SetUp restores the program path. The framework also calls SetUp before the
    // loop and TearDown after it; both tolerate being repeated on an existing or an already
    // removed directory.
    SetUp();
    c.arrange(*this);
    make();
    EXPECT_EQ(check(), c.expected) << c.name;
    EXPECT_EQ(provider->version(), c.version) << c.name;
    TearDown();
  }
}

TEST_F(ClaudeProviderTest, AMissingHomeIsSignedOutWithoutAskingTheProgram) {
  make(dir / "no-such-home");
  EXPECT_EQ(check(), (ProviderHealth{HealthStatus::disconnected, "Not signed in"}));
  // The version is still asked for, so the log has one line. The sign-in status is not, because
  // without a home directory the answer is settled.
  EXPECT_EQ(read("calls"), "--version\n");
}

TEST_F(ClaudeProviderTest, AVersionRunPastTenSecondsIsKilled) {
  write("version_sleep", "");
  make();
  // Exactly ten seconds are enough to reach the limit. The script would sleep for thirty real
  // seconds, so the result has to come from the provider ending the wait.
  EXPECT_EQ(after(provider->check(), std::chrono::seconds(10)),
            (ProviderHealth{HealthStatus::down, "Claude Code did not run: timed out"}));
}

TEST_F(ClaudeProviderTest, ASignInFindsItsPageAndTakesATrimmedCode) {
  // The first line has no address and is passed over. In the second the address ends at the space,
  // so " and more" is not part of the page.
  write("login", "Opening your browser\nOr visit https://example.test/login?x=1 and more\n");
  auto& p = make();
  auto started = run_task(io, p.sign_in());
  ASSERT_TRUE(started) << started.error().shown();
  EXPECT_EQ(started->page, (protocol::AgentSignInPage{"https://example.test/login?x=1", true, true}));
  ASSERT_TRUE(run_task(io, p.submit_code(" 123 ")));
  auto done = std::move(*started->done);
  // Waits for the sign-in to end before reading the file. The script writes the code just before
  // it exits, so an earlier read could find nothing. The spaces around 123 are gone, and the
  // newline comes from the script's echo.
  run_task(io, done.recv());
  EXPECT_EQ(read("code"), "123\n");
  // The program has ended; the slot still holds it until the next sign-in or reset.
  auto late = run_task(io, p.submit_code("456"));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().shown(), "That sign-in ended: sign in again");
}

TEST_F(ClaudeProviderTest, ResetEndsAPendingSignIn) {
  write("login", "https://example.test/a\n");
  write("login_sleep", "");
  auto& p = make();
  auto started = run_task(io, p.sign_in());
  ASSERT_TRUE(started);
  run_task(io, p.reset());
  auto done = std::move(*started->done);
  // A reset must also signal the end of the sign-in; otherwise whoever waits on `done` would hang.
  // A later code gets the same refusal as after a sign-in that ended by itself.
  run_task(io, done.recv());
  auto code = run_task(io, p.submit_code("1"));
  ASSERT_FALSE(code);
  EXPECT_EQ(code.error().shown(), "That sign-in ended: sign in again");
}

TEST_F(ClaudeProviderTest, ASignInWithoutAPageWithinTwentySecondsFails) {
  write("login", "Waiting for something\n");
  // Keeps the program alive after its one line without an address, so it is the twenty second
  // limit and not the end of the output that fails the sign-in.
  write("login_sleep", "");
  make();
  auto started = after(provider->sign_in(), std::chrono::seconds(20));
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().shown(), "Claude Code did not show its sign-in page");
  EXPECT_EQ(started.error().kind(), ProviderError::Kind::failed);
}

TEST_F(ClaudeProviderTest, InstallerOutcomes) {
  // Writes an installer into the test's directory and returns its full path. The execute
  // permission is needed because the file is started directly as a program.
  auto script = [&](const std::string& name, const std::string& body) {
    write(name, "#!/bin/sh\n" + body);
    ::chmod((dir / name).c_str(), 0755);
    return (dir / name).string();
  };
  const struct {
    std::vector<std::string> installer;
    // Empty means success. Otherwise the text names the last line on standard error ("two", not
    // "one"), the exit code when nothing was printed, or the system's error when the installer
    // could not be started.
    std::optional<std::string> error;
  } cases[] = {
      {{}, "Claude Code has no installer on this computer"},
      {{script("ok", "exit 0\n")}, std::nullopt},
      {{script("two", "echo one >&2; echo two >&2; exit 1\n")}, "The Claude Code installer failed: two"},
      {{script("three", "exit 3\n")}, "The Claude Code installer failed: it ended with exit code: 3"},
      {{(dir / "none").string()}, "The Claude Code installer did not start: No such file or directory"},
  };
  for (const auto& c : cases) {
    // The installer is fixed when the provider is built, so each row needs a new one.
    make(std::nullopt, c.installer);
    auto r = run_task(io, provider->install());
    EXPECT_EQ(r ? std::nullopt : std::optional<std::string>(r.error().shown()), c.error);
  }
}

}  // namespace
}  // namespace corvane::agent
