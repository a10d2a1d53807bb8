// Filing a session's issues: what gh is asked, what its answers become, and a real child
// standing in for gh.
#include "runtime/session_runner/issues.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>

#include <boost/asio/io_context.hpp>

#include "async/child_process.hpp"
#include "async/task.hpp"
#include "runtime/redaction.hpp"
#include "runtime/session_runner/issues_records.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::session_runner {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using Answer = std::expected<std::string, std::string>;

// A gh that answers from a script and keeps every command line it was given.
struct ScriptedGh {
  // Taken from the front, one per call, so the order here is the order of gh runs; a
  // std::unexpected entry plays a run that failed.
  std::deque<Answer> answers;
  // Filled before the answer is looked up, so a call with nothing scripted for it still counts.
  std::vector<std::vector<std::string>> calls;
  // The returned function holds a pointer to this object, which therefore has to outlive every run
  // made through it.
  GhRun run() {
    return [this](std::vector<std::string> args) -> asio::awaitable<Answer> {
      calls.push_back(std::move(args));
      // An unscripted call becomes an ordinary gh failure; front() on an empty deque would be
      // undefined behaviour.
      if (answers.empty()) co_return std::unexpected("no answer scripted");
      // Moved out first, because pop_front destroys the element.
      auto next = std::move(answers.front());
      answers.pop_front();
      co_return next;
    };
  }
};

// Runs one filing to its end on `io`. The body is fixed, and the expected command lines below
// repeat it.
Answer file_with(asio::io_context& io, ScriptedGh& gh, std::string repo, std::string title) {
  return corvane::testing::run_task(io, gh_issues(gh.run(), std::move(repo), std::move(title), "the body"));
}

TEST(SessionIssues, SearchThenCommentOrCreate) {
  asio::io_context io;
  {
    ScriptedGh gh;
    // Issue 3 differs from the wanted title in letter case, while 7 and 9 both match exactly, so
    // the first exact match has to win. The empty second answer belongs to the comment call.
    gh.answers = {R"([{"number":3,"title":"analyst session: chart froze","url":"u3"},
                      {"number":7,"title":"Analyst session: \"Chart\" froze","url":"u7"},
                      {"number":9,"title":"Analyst session: \"Chart\" froze","url":"u9"}])",
                  ""};
    // The comment printed nothing, so u7 can only come from the listed issue.
    EXPECT_EQ(file_with(io, gh, "acme/desk", "Analyst session: \"Chart\" froze"), Answer("u7"));
    ASSERT_EQ(gh.calls.size(), 2u);
    // The title's own double quotes are left out of the search, since they would end the quoted
    // phrase early. The exact title, quotes included, is compared afterwards against what the list
    // returns.
    EXPECT_EQ(gh.calls[0], (std::vector<std::string>{"issue", "list", "--repo", "acme/desk", "--state", "open",
                                                     "--search", "\"Analyst session: Chart froze\" in:title",
                                                     "--json", "number,title,url", "--limit", "30"}));
    EXPECT_EQ(gh.calls[1], (std::vector<std::string>{"issue", "comment", "7", "--repo", "acme/desk", "--body",
                                                     "the body"}));
  }
  {
    // Only a title of another case is open, and the list does not read as issues: a new one.
    for (std::string listed : {R"([{"number":3,"title":"analyst session: x","url":"u3"}])", "not json",
                               R"([{"number":-1,"title":"Analyst session: x","url":"u"}])"}) {
      ScriptedGh gh;
      // The address stands on the last line, after a line ending in CRLF, and comes back without
      // the line break. In the third listing the title matches but the number is -1, which cannot
      // be commented on, so an issue is created there too.
      gh.answers = {listed, "Creating issue in acme/desk\r\nhttps://github.com/acme/desk/issues/12\n"};
      EXPECT_EQ(file_with(io, gh, "acme/desk", "Analyst session: x"), Answer("https://github.com/acme/desk/issues/12"))
          << listed;
      ASSERT_EQ(gh.calls.size(), 2u);
      EXPECT_EQ(gh.calls[1], (std::vector<std::string>{"issue", "create", "--repo", "acme/desk", "--title",
                                                       "Analyst session: x", "--body", "the body"}));
    }
  }
  {
    ScriptedGh gh;
    // An empty list leads to a create. That run succeeds, but its output holds no address, so the
    // result is an error that quotes the output.
    gh.answers = {"[]", "done, but where"};
    EXPECT_EQ(file_with(io, gh, "acme/desk", "t"), Answer(std::unexpected("gh did not say where the issue is: done, but where")));
  }
  {
    ScriptedGh gh;
    // A search that fails is not the same as one that finds nothing: its error passes through
    // unchanged and no create follows.
    gh.answers = {std::unexpected("HTTP 401: Bad credentials")};
    EXPECT_EQ(file_with(io, gh, "acme/desk", "t"), Answer(std::unexpected("HTTP 401: Bad credentials")));
    EXPECT_EQ(gh.calls.size(), 1u);
  }
  // In turn: no slash, two slashes, an empty owner, and a space inside the owner. Each is refused
  // before gh is run at all.
  for (std::string bad : {"acme", "a/b/c", "/desk", "ac me/desk"}) {
    ScriptedGh gh;
    EXPECT_EQ(file_with(io, gh, bad, "t"), Answer(std::unexpected(bad + " is not a repository as owner/name")));
    EXPECT_TRUE(gh.calls.empty()) << bad;
  }
}

struct RecordingFiler final : IssueFiler {
  std::vector<std::tuple<std::string, std::string, std::string>> filed;
  // Each call to file() takes the front one without checking, so a test scripts at least as many
  // answers as the filings it expects.
  std::deque<Answer> answers;
  asio::awaitable<Answer> file(std::string repository, std::string title, std::string body) override {
    filed.emplace_back(std::move(repository), std::move(title), std::move(body));
    auto next = std::move(answers.front());
    answers.pop_front();
    co_return next;
  }
};

// The account id given here is the text that must not show up in a filed body.
host::TradingSessionReport report_of(std::vector<host::SessionIssue> issues) {
  host::TradingSessionReport r;
  r.date = "2026-12-16";
  r.account_id = "paper:desk-1";
  r.account_name = "Desk one";
  r.issues = std::move(issues);
  return r;
}

TEST(SessionIssues, EachIssueComesBackFiledOrWithItsReason) {
  asio::io_context io;
  // A token-shaped string placed in the issue's text, to show that it does not reach the filed
  // body.
  const std::string token = "tsk_" + std::string(64, 'a');
  {
    RecordingFiler filer;
    auto report = report_of({{"Chart froze", "the chart of paper:desk-1 froze, " + token, "analyst", {}, {}},
                             {"Slow", "", "corvane", {}, {}}});
    filer.answers = {Answer("https://github.com/acme/desk/issues/1"), std::unexpected("gh did not answer within a minute")};
    // The repository is padded with spaces and reaches the filer trimmed. The report is updated in
    // place, which is why its issues are read again below.
    corvane::testing::run_task(io, file_issues(filer, report, std::string("  acme/desk "), "ses_1"));
    ASSERT_EQ(filer.filed.size(), 2u);
    // These names refer into filed[0], which stays valid because nothing is filed after this
    // point.
    const auto& [repo, title, body] = filer.filed[0];
    EXPECT_EQ(repo, "acme/desk");
    EXPECT_EQ(title, "Analyst session: Chart froze");
    EXPECT_EQ(body.find(token), std::string::npos) << body;
    EXPECT_EQ(body.find("paper:desk-1"), std::string::npos) << body;
    EXPECT_NE(body.find("- Conversation: ses_1"), std::string::npos);
    ASSERT_EQ(report.issues.size(), 2u);
    EXPECT_EQ(report.issues[0].url, "https://github.com/acme/desk/issues/1");
    EXPECT_EQ(report.issues[1].url, std::nullopt);
    // One failure leaves the other issue's address in place; the reason is kept on the issue that
    // failed.
    EXPECT_EQ(report.issues[1].not_filed, "gh did not answer within a minute");
  }
  // A missing repository and a blank one end alike: the filer is not called, so it needs no
  // scripted answers, and each issue gets the same reason.
  for (std::optional<std::string> none : {std::optional<std::string>(), std::optional<std::string>("   ")}) {
    RecordingFiler filer;
    auto report = report_of({{"A", "", "corvane", {}, {}}, {"B", "", "corvane", {}, {}}});
    corvane::testing::run_task(io, file_issues(filer, report, none, "none"));
    EXPECT_TRUE(filer.filed.empty());
    for (const auto& issue : report.issues) EXPECT_EQ(issue.not_filed, std::string(kNoRepository));
  }
}

// A real child in gh's place, written as a shell script.
struct GhProgram : ::testing::Test {
  // The process id keeps test processes running side by side out of each other's folder.
  fs::path dir = fs::temp_directory_path() / ("corvane-gh-" + std::to_string(::getpid()));
  asio::io_context io;
  // The minute's limit runs on this clock, so the test of a hanging gh need not wait in real time.
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }

  std::string script(const std::string& name, const std::string& body) {
    const auto path = dir / name;
    // The stream is a temporary, closed at the end of this statement. Linux refuses to execute a
    // file that is still open for writing, so it must be closed before the script runs.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    ::chmod(path.c_str(), 0700);
    return path.string();
  }
  GhRun runner(std::map<std::string, std::string> vars) {
    // The scripts' folder is the whole PATH, so a gh installed on the machine is not found.
    // emplace keeps a PATH that the caller has already given.
    vars.emplace("PATH", dir.string());
    // The lookup owns a copy of the map, so it stays valid after this method returns.
    return gh_runner([vars](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    }, clock);
  }
  Answer run(GhRun run, std::vector<std::string> args) {
    return corvane::testing::run_task(io, run(std::move(args)));
  }
};

TEST_F(GhProgram, AnswersAndFailures) {
  // Brackets show where each argument starts and ends: "a b" stays one argument and "$HOME;x"
  // arrives unexpanded, so no shell reads the command line. The trailing line with a space shows
  // that the output's end is trimmed.
  const auto echo = script("echo-args", R"(for a in "$@"; do printf '[%s]' "$a"; done; echo; echo " ")");
  EXPECT_EQ(run(runner({{"CORVANE_GH_BIN", echo}}), {"issue", "a b", "$HOME;x"}), Answer("[issue][a b][$HOME;x]"));
  // With nothing on stderr, the exit code has to serve as the reason.
  const auto quiet = script("quiet", "exit 1");
  EXPECT_EQ(run(runner({{"CORVANE_GH_BIN", quiet}}), {}), Answer(std::unexpected("gh ended with exit code: 1")));
  // When stderr has text, that text, trimmed, is the reason in place of the exit code.
  const auto loud = script("loud", "echo '  HTTP 404: Not Found  ' >&2; exit 4");
  EXPECT_EQ(run(runner({{"CORVANE_GH_BIN", loud}}), {}), Answer(std::unexpected("HTTP 404: Not Found")));
  // Blank: gh from the PATH, here a folder without it.
  EXPECT_EQ(run(runner({{"CORVANE_GH_BIN", "  "}}), {}),
            Answer(std::unexpected("gh could not run (No such file or directory): install the GitHub CLI and sign "
                                   "in with gh auth login")));
  // The folder on the PATH now holds a gh, and an empty CORVANE_GH_BIN falls back to it as the
  // blank one did.
  script("gh", "echo from-path");
  EXPECT_EQ(run(runner({{"CORVANE_GH_BIN", ""}}), {}), Answer("from-path"));
  // The runtime's own variables never reach it.
  const auto env = script("show-env", "/usr/bin/env");
  // GH_TOKEN is passed on to the child while the other variable is held back, although the lookup
  // would return both.
  const auto printed = run(runner({{"CORVANE_GH_BIN", env}, {"RITHMIC_PASSWORD", "hunter22"}, {"GH_TOKEN", "ght"}}), {});
  ASSERT_TRUE(printed);
  EXPECT_EQ(printed->find("hunter22"), std::string::npos);
  EXPECT_NE(printed->find("GH_TOKEN=ght"), std::string::npos);
}

TEST_F(GhProgram, AGhThatHangsIsKilledAfterAMinute) {
  const auto pid_file = dir / "pid";
  // exec puts sleep in the shell's own process, so the pid written is that of the process that
  // hangs. Without it, killing the shell could leave sleep running.
  const auto hang = script("hang", "echo $$ > " + pid_file.string() + "; exec /bin/sleep 300");
  const auto gh = runner({{"CORVANE_GH_BIN", hang}});
  // Spawned rather than run to its end, so that the test can move the clock while gh is still
  // being waited for.
  auto task = async::spawn(io.get_executor(), gh({}));
  // Both conditions matter: time advanced before the timer is waiting would not count towards its
  // minute, and the child must have started for its end to be checked.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return clock->sleepers() > 0 && fs::exists(pid_file); }));
  clock->advance(std::chrono::seconds(59));
  corvane::testing::run_ready(io);
  EXPECT_FALSE(task.is_finished());
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return task.is_finished(); }));
  // The outer result tells whether the task itself ended properly, the inner one is gh's answer.
  auto result = corvane::testing::run_task(io, task.join());
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, Answer(std::unexpected("gh did not answer within a minute")));
  // Killed, not left behind.
  int pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  // A killed child that has not been reaped still has its process entry, and kill with signal 0
  // would succeed on it.
  EXPECT_TRUE(async::reap_dropped_children(std::chrono::seconds(5)));
  // Signal 0 delivers nothing and just tests whether the process exists; non-zero means it is
  // gone.
  EXPECT_NE(::kill(pid, 0), 0);
}

}  // namespace
}  // namespace corvane::runtime::session_runner
