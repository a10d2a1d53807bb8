/*
 * Checks how system tools are named, quoted, run, timed and judged, and how a user's SID, a file's
 * privacy and the instructions path are worked out. The judging and SID tests use FakeRunner, a
 * scripted ToolRunner, so they need no Windows tool, while PosixToolRunner is tried on real
 * processes. SidCell keeps state between calls, so its tests count runs to tell a kept answer from
 * a new lookup. OwnerAcl works on real files in a directory made before each test and removed
 * after it.
 */
#include "core/system_tools.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

using namespace std::chrono_literals;

TEST(SystemToolPath, UnderSystem32) {
  EXPECT_EQ(system_tool_path("whoami.exe", std::nullopt), "C:\\Windows\\System32\\whoami.exe");
  EXPECT_EQ(system_tool_path("WindowsPowerShell\\v1.0\\powershell.exe", "D:\\Win"),
            "D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
}

TEST(WindowsCommandLine, EachArgumentStaysWhole) {
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  for (const Case& c : {Case{{"/user", "/fo", "csv", "/nh"}, "whoami.exe /user /fo csv /nh"},
                        Case{{"C:\\Program Files\\x", "/grant:r"}, "whoami.exe \"C:\\Program Files\\x\" /grant:r"},
                        Case{{""}, "whoami.exe \"\""},
                        Case{{"a\"b"}, "whoami.exe \"a\\\"b\""},
                        Case{{"dir\\ with\\"}, "whoami.exe \"dir\\ with\\\\\""},
                        Case{{"C:\\plain\\path"}, "whoami.exe C:\\plain\\path"}}) {
    EXPECT_EQ(windows_command_line("whoami.exe", c.args), c.want);
  }
}

TEST(Utf8Lossy, ReplacesInvalidBytes) {
  EXPECT_EQ(utf8_lossy("ok \xC3\xA9"), "ok \xC3\xA9");
  // 0xFF cannot occur in UTF-8, so it becomes U+FFFD, the bytes EF BF BD. The literals are split
  // because a hex escape would swallow the b as another digit.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

// A runner that answers from a script and counts its runs.
class FakeRunner : public ToolRunner {
 public:
  // Must hold at least one answer before a run, or at() throws.
  std::vector<std::expected<ToolOutput, std::string>> answers;
  std::atomic<int> runs{0};
  std::expected<ToolOutput, std::string> run(const ToolCommand&) override {
    // The last answer repeats once the script is used up: with three answers, the fifth run has i
    // = 4 and gets answers[2].
    const int i = runs++;
    return answers.at(std::min<std::size_t>(i, answers.size() - 1));
  }
};

TEST(RunSystemTool, JudgesTheExit) {
  FakeRunner r;
  // On exit code 0 the output comes back as it is, line end included.
  r.answers = {ToolOutput{0, "line\r\n", ""}};
  EXPECT_EQ(run_system_tool(r, "icacls.exe", {}), "line\r\n");
  // With nothing on stderr, the trimmed stdout explains the failure.
  r.answers = {ToolOutput{5, "  only stdout \n", ""}};
  r.runs = 0;
  EXPECT_EQ(run_system_tool(r, "icacls.exe", {}).error(), "icacls.exe: only stdout");
  // When both streams have text, stderr wins.
  r.answers = {ToolOutput{1, "out", "\tAccess is denied.\r\n"}};
  r.runs = 0;
  EXPECT_EQ(run_system_tool(r, "icacls.exe", {}).error(), "icacls.exe: Access is denied.");
  // A tool that did not start has no exit to judge, so the runner's error passes through without
  // the tool name in front.
  r.answers = {std::unexpected(std::string("cannot start x: No such file or directory"))};
  r.runs = 0;
  EXPECT_EQ(run_system_tool(r, "icacls.exe", {}).error(), "cannot start x: No such file or directory");
}

TEST(Sid, ParsesTheLastCsvField) {
  // The quoted name holds a comma, so splitting at the first comma would return the wrong field.
  EXPECT_EQ(parse_whoami_sid("\"host\\me, the user\",\"S-1-5-21-1-2-3-1001\"\r\n"),
            "S-1-5-21-1-2-3-1001");
  EXPECT_EQ(parse_whoami_sid("S-1-5-18"), "S-1-5-18");
  EXPECT_FALSE(parse_whoami_sid("\"host\\me\",\"X-1-5\""));
  EXPECT_FALSE(parse_whoami_sid("\"host\\me\",\"\""));
  EXPECT_FALSE(parse_whoami_sid(""));
}

TEST(Sid, SuccessIsKeptFailureIsRetried) {
  FakeRunner r;
  // The first run exits with 0 but gives no SID, the second exits with 1. Neither is kept, so the
  // third call looks again; the fourth is answered from the cell and runs stay at 3.
  r.answers = {ToolOutput{0, "\"u\",\"nope\"", ""}, ToolOutput{1, "", "busy"},
               ToolOutput{0, "\"u\",\"S-1-5-21-9\"\r\n", ""}};
  SidCell cell;
  EXPECT_FALSE(cell.get(r));
  EXPECT_FALSE(cell.get(r));
  EXPECT_EQ(cell.get(r), "S-1-5-21-9");
  EXPECT_EQ(cell.get(r), "S-1-5-21-9");
  EXPECT_EQ(r.runs, 3);
}

TEST(Sid, ConcurrentFirstCallsRunOneLookup) {
  FakeRunner r;
  r.answers = {ToolOutput{0, "\"u\",\"S-1-5-21-7\"", ""}};
  SidCell cell;
  std::vector<std::thread> threads;
  std::atomic<int> found{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (cell.get(r) == "S-1-5-21-7") ++found;
    });
  }
  // The threads hold references to the locals here, so they must end before the counts are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(found, 8);
  EXPECT_EQ(r.runs, 1);
}

TEST(PosixToolRunner, CollectsBothOutputsAndTheExitCode) {
  PosixToolRunner runner;
  auto ok = runner.run({"/bin/sh", {"-c", "printf 'out\\n'; printf err >&2; exit 3"}, 5s});
  ASSERT_TRUE(ok) << ok.error();
  // A nonzero exit is still a result at this level; run_system_tool is what turns it into an
  // error.
  EXPECT_EQ(ok->exit_code, 3);
  EXPECT_EQ(ok->out, "out\n");
  EXPECT_EQ(ok->err, "err");
  // Arguments reach the program untouched: no shell reads them.
  auto echo = runner.run({"/bin/echo", {"$HOME", "a b;rm -rf x"}, 5s});
  ASSERT_TRUE(echo);
  EXPECT_EQ(echo->out, "$HOME a b;rm -rf x\n");
  auto missing = runner.run({"/nonexistent/tool", {}, 5s});
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("/nonexistent/tool"), std::string::npos);
}

TEST(PosixToolRunner, AHungToolIsKilledAtItsLimit) {
  PosixToolRunner runner;
  auto hung = runner.run({"/bin/sleep", {"30"}, 200ms});
  ASSERT_FALSE(hung);
  EXPECT_EQ(hung.error(), "/bin/sleep timed out after 200 ms");
  // Closing its outputs does not let a hung tool escape the limit either.
  auto quiet = runner.run({"/bin/sh", {"-c", "exec >&- 2>&-; sleep 30"}, 200ms});
  ASSERT_FALSE(quiet);
}

class OwnerAcl : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("corvane-acl-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Each call rewrites the same path, so a later call changes the mode of a file returned earlier.
  // The chmod sets the exact mode, which creation alone would leave to the umask.
  std::filesystem::path file(mode_t mode) {
    auto p = dir_ / "f";
    std::ofstream(p) << "x";
    ::chmod(p.c_str(), mode);
    return p;
  }
  std::filesystem::path dir_;
};

TEST_F(OwnerAcl, PrivateOnlyWhenProven) {
  EXPECT_TRUE(check_owner_acl(file(0600)).is_private);
  EXPECT_EQ(check_owner_acl(file(0600)).rules.substr(0, 9), "mode 0600");
  EXPECT_FALSE(check_owner_acl(file(0640)).is_private);
  EXPECT_FALSE(check_owner_acl(file(0604)).is_private);
  EXPECT_FALSE(check_owner_acl(dir_ / "missing").is_private);
  auto link = dir_ / "link";
  std::filesystem::create_symlink(file(0600), link);
  // The target has mode 0600, so a check that followed the link would answer true.
  EXPECT_FALSE(check_owner_acl(link).is_private);
}

TEST(InstructionsPath, DefaultsAndHome) {
  // A blank setting counts as unset.
  EXPECT_EQ(analyst_instructions_path("   ", "/home/t"),
            std::filesystem::path("/home/t/.config/corvane/analyst-instructions.md"));
  EXPECT_EQ(analyst_instructions_path(std::nullopt, std::nullopt),
            std::filesystem::path("~/.config/corvane/analyst-instructions.md"));
  EXPECT_EQ(analyst_instructions_path(" /x/y.md ", "/home/t"), std::filesystem::path("/x/y.md"));
  // Just a leading `~/` is replaced, and then only by a home that is valid UTF-8; other texts stay
  // as written.
  EXPECT_EQ(expand_home("~\\x", "/home/t"), std::filesystem::path("~\\x"));
  EXPECT_EQ(expand_home("~bob/x", "/home/t"), std::filesystem::path("~bob/x"));
  EXPECT_EQ(expand_home("~", "/home/t"), std::filesystem::path("~"));
  EXPECT_EQ(expand_home("~/x", "/bad\xFF"), std::filesystem::path("~/x"));
  EXPECT_EQ(kDefaultInstructionsPath.size(), 41u);
}

}  // namespace
}  // namespace corvane::core
