// The Codex app-server as a real child process: a shell stand-in that answers the
// handshake, records what it was started with, and is ended by a reset, also when it
// ignores SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "agent/codex/codex_provider.hpp"
#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

namespace fs = std::filesystem;
using core::HealthStatus;
using testing::run_task;

// Answers the three requests of the handshake by their ids (the first after a line past
// the 8 MiB bound, which is skipped), then reads until its input ends. The first argument after "app-server" names what it does with SIGTERM.
constexpr const char* kFakeCodex = R"sh(#!/bin/sh
[ "$2" = "ignore-term" ] && trap '' TERM
echo "$*" > args.txt
env | sort > env.txt
[ -e /proc/self/fd/2 ] && readlink /proc/self/fd/2 > stderr.txt
echo $$ > pid.txt
read l; head -c 9000000 /dev/zero | tr '\0' x; echo; echo '{"id":1,"result":{"userAgent":"codex/0.9.1 (Linux)"}}'
read l
read l; echo '{"id":2,"result":{"config":{"mcp_servers":{"github":{}}}}}'
read l; printf '%s\r\n' '{"id":3,"result":{"account":{"type":"apiKey"}}}'
while true; do read l || sleep 1; done
)sh";

class CodexChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("corvane-codex-child-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir / "home");
    std::ofstream(dir / "codex") << kFakeCodex;
    ::chmod((dir / "codex").c_str(), 0755);
    std::ofstream(dir / "home" / "config.toml") << "env_key = \"FAKE_CODEX_KEY\"\nenv_key = \"RITHMIC_PASSWORD\"\n";
  }
  void TearDown() override {
    provider.reset();
    async::reap_dropped_children(std::chrono::seconds(5));
    fs::remove_all(dir);
  }
  CodexProvider& make(std::vector<std::string> args) {
    auto env = [](const std::string& name) -> std::optional<std::string> {
      if (name == "PATH") return "/usr/bin:/bin";
      if (name == "FAKE_CODEX_KEY") return "k1";
      if (name == "RITHMIC_PASSWORD") return "secret";
      return std::nullopt;
    };
    ProviderSettings settings;
    settings.binary_path = (dir / "codex").string();
    settings.config_dir = (dir / "home").string();
    settings.args = std::move(args);
    provider = std::make_shared<CodexProvider>(codex_config(settings, dir / "agents" / "cwd", "0.1.0", env), clock);
    return *provider;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  fs::path dir;
  std::shared_ptr<CodexProvider> provider;
};

TEST_F(CodexChildTest, TheAppServerStartsInItsFolderWithItsEnvironment) {
  auto& p = make({"--quiet"});
  EXPECT_EQ(run_task(io, p.check()), (ProviderHealth{HealthStatus::ok, "API key"}));
  EXPECT_EQ(p.version(), "0.9.1");
  const auto cwd = dir / "agents" / "cwd";
  EXPECT_EQ(read(cwd / "args.txt"), "app-server --quiet\n");
  EXPECT_EQ(read(cwd / "env.txt"), "CODEX_HOME=" + (dir / "home").string() + "\nFAKE_CODEX_KEY=k1\nPATH=/usr/bin:/bin\nPWD=" +
                                       cwd.string() + "\n");  // the shell's own PWD names its folder
  EXPECT_EQ(read(cwd / "stderr.txt"), "/dev/null\n");
  EXPECT_EQ(std::to_string(*p.server_pid()) + "\n", read(cwd / "pid.txt"));
}

TEST_F(CodexChildTest, AResetEndsTheProgramEvenWhenItIgnoresSigterm) {
  for (const char* mode : {"plain", "ignore-term"}) {
    auto& p = make({mode});
    ASSERT_EQ(run_task(io, p.check()).status, HealthStatus::ok) << mode;
    const int pid = *p.server_pid();
    run_task(io, p.reset());
    EXPECT_EQ(p.server_pid(), std::nullopt);
    // The read loop sees the output end once the program is gone (SIGKILL after 2 s for
    // the one that ignores SIGTERM), then lets go of it.
    ASSERT_TRUE(testing::run_until(io, [&] { return p.health().status == HealthStatus::down; })) << mode;
    ASSERT_TRUE(async::reap_dropped_children(std::chrono::seconds(5))) << mode;
    EXPECT_NE(::kill(pid, 0), 0) << mode;
    provider.reset();
  }
}

}  // namespace
}  // namespace corvane::agent
