// Claude Code conversations with the stand-in program run for real: one program for the
// turns of a conversation, an overlong output line skipped, a token printed on standard
// error never shown, and close ending the program's whole process group.
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/claude/claude_provider.hpp"
#include "async/mpsc.hpp"
#include "provider_events.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"

namespace corvane::agent {
namespace {

namespace fs = std::filesystem;
using test_events::describe;
using testing::run_task;
using testing::run_until;

// Four characters of prefix and 64 hex digits, 68 in all. The tests search the program's arguments
// for this exact text and expect its error output to show a replacement instead.
const std::string kToken = "tsk_" + std::string(64, 'a');

// Gone, or a zombie nobody reaped yet: no longer running either way.
bool ended(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  // The stat entry disappears once a process has been reaped; the stream then fails to open and
  // the text stays empty, which counts as ended.
  if (text.empty()) return true;
  // The command name stands in parentheses and may itself contain one, so the last `)` is the
  // reliable mark. In "42 (a) b) Z 1" the state letter is two characters after it; searching from
  // the front would find "b" instead.
  const auto paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z';
}

// Collects the number after `"key":` from each line that has it, in file order. A missing file
// gives an empty list, so callers can poll before the program has written anything. For "pid" the
// number starts six characters after the match: three for the key, two quotes and the colon. The
// key must be followed by a number, since std::stoi throws otherwise.
std::vector<int> pids_in(const fs::path& file, const std::string& key) {
  std::vector<int> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const auto at = line.find("\"" + key + "\":");
    if (at != std::string::npos) out.push_back(std::stoi(line.substr(at + key.size() + 3)));
  }
  return out;
}

class ClaudeProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests running side by side out of each other's files.
    // The removal that follows clears what an earlier process with the same id may have left.
    dir = fs::temp_directory_path() / ("corvane-claude-program-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "home");
    // The lookup function answers for PATH alone, so other variables of the person running the
    // tests do not reach the configuration through it.
    ClaudeConfig c = claude_config({}, dir / "agents" / "cwd", dir / "agents" / "sessions",
                                   [](const std::string& name) -> std::optional<std::string> {
                                     if (name == "PATH") return "/usr/bin:/bin:/usr/local/bin";
                                     return std::nullopt;
                                   });
    c.program = CORVANE_FAKE_CLAUDE;
    c.home = dir / "home";
    provider = std::make_shared<ClaudeProvider>(std::move(c), async::system_clock());
    auto [tx, rx] = async::make_mpsc<SessionEventMessage>();
    source.emplace(std::move(rx));
    SessionOpenParams p{.session_id = "ses_1",
                        .mcp_url = "http://127.0.0.1:1/mcp",
                        .mcp_token = kToken,
                        .system_prompt = std::make_shared<const std::string>("Be brief."),
                        .events = std::move(tx)};
    auto opened = run_task(io, provider->open_session(std::move(p)));
    // A fatal failure here makes the test framework skip the test body but still run TearDown,
    // which is why TearDown checks the session before closing it.
    ASSERT_TRUE(opened);
    session = *opened;
  }
  void TearDown() override {
    // Close needs the loop and a live session, so it comes first. The handles are dropped next,
    // then the children are reaped, and the directory goes last because the program writes its
    // records below it.
    if (session) run_task(io, session->close());
    session.reset();
    provider.reset();
    async::reap_dropped_children(std::chrono::seconds(5));
    fs::remove_all(dir);
  }

  // Sends `text` and collects the events up to the turn's end (or the program's stop).
  std::vector<std::string> turn(std::string text) {
    EXPECT_TRUE(run_task(io, session->send({.text = std::move(text)})));
    return rest_of_turn();
  }
  std::vector<std::string> rest_of_turn() {
    std::vector<std::string> events;
    // Drains the queue on each poll and then looks at the last event alone, so the end of the turn
    // must be the last event of a drain. The check for an empty list protects back() before the
    // first event arrives.
    EXPECT_TRUE(run_until(io, [&] {
      while (auto m = source->try_recv()) events.push_back(describe(m->event));
      return !events.empty() && (events.back().starts_with("finished") || events.back().starts_with("stopped"));
    }));
    return events;
  }

  boost::asio::io_context io;
  fs::path dir;
  std::shared_ptr<ClaudeProvider> provider;
  std::optional<EventSource> source;
  std::shared_ptr<AgentSession> session;
};

TEST_F(ClaudeProgramTest, TurnsOfAConversationShareOneProgram) {
  testing::LogCapture logs;
  const auto first = turn("Review NQ\n@flood 20000000\n@say Looking at it");
  // These are prefixes because the message ids are not known beforehand. The size is asserted
  // before the loop, since both `expected[i]` and `first[8]`, the finished message, rely on there
  // being ten events.
  const std::vector<std::string> expected{"activity thinking",
                                          "thread " + session->thread_id(),
                                          "model claude-fable-5-1",
                                          "error Claude Code could not reach Corvane's tools",
                                          "activity writing",
                                          "delta msg_",
                                          "delta msg_",
                                          "delta msg_",
                                          "message msg_",
                                          "finished completed usage 10/5/0/0"};
  ASSERT_EQ(first.size(), expected.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(first[i].starts_with(expected[i])) << first[i];
  EXPECT_TRUE(first[8].ends_with(" Looking at it")) << first[8];
  // The oversized line is dropped and the turn goes on: it leaves one warning in the log and no
  // entry in the event list.
  EXPECT_EQ(logs.lines_with("over 8 MiB was skipped").size(), 1u);
  // The same figures as for the first turn, although one program served both: usage is reported
  // per turn and not summed over the program's life.
  EXPECT_EQ(turn("@say again").back(), "finished completed usage 10/5/0/0");
  const auto runs = pids_in(dir / "home" / "runs.jsonl", "pid");
  ASSERT_EQ(runs.size(), 1u);
  std::ifstream cmdline("/proc/" + std::to_string(runs[0]) + "/cmdline");
  std::string args((std::istreambuf_iterator<char>(cmdline)), {});
  // Finding a known option first proves that the command line was really read. With an empty text
  // the token check below would pass without showing anything.
  EXPECT_NE(args.find("--session-id"), std::string::npos);
  EXPECT_EQ(args.find(kToken), std::string::npos);
}

TEST_F(ClaudeProgramTest, SteeringAndInterruptsReachTheProgram) {
  const auto inputs = dir / "home" / "inputs.jsonl";
  // Waits until the program has recorded the sleeping turn as input. Steering or interrupting
  // earlier would race with the program taking up that turn.
  const auto sleeping = [&] {
    return run_until(io, [&] {
      std::ifstream in(inputs);
      std::string all((std::istreambuf_iterator<char>(in)), {});
      return all.find("@sleep") != std::string::npos;
    });
  };
  ASSERT_TRUE(run_task(io, session->send({.text = "@sleep 60000\n@say never"})));
  ASSERT_TRUE(sleeping());
  EXPECT_EQ(*run_task(io, session->steer({.text = "@say steered"})), SteerOutcome::taken);
  auto steered = rest_of_turn();
  ASSERT_GE(steered.size(), 2u);
  EXPECT_TRUE(steered[steered.size() - 2].ends_with(" steered")) << steered[steered.size() - 2];
  EXPECT_EQ(steered.back(), "finished completed usage 20/10/0/0");  // both parts of the turn

  // The file still holds the first "@sleep", so without this removal the next call to sleeping()
  // would return at once, before the second turn had arrived.
  fs::remove(inputs);
  ASSERT_TRUE(run_task(io, session->send({.text = "@sleep 60000"})));
  ASSERT_TRUE(sleeping());
  EXPECT_TRUE(*run_task(io, session->interrupt()));
  EXPECT_EQ(rest_of_turn().back(), "finished interrupted usage 10/5/0/0");
}

TEST_F(ClaudeProgramTest, AProgramThatStopsNamesItsLastErrorLineWithoutTheToken) {
  // The exit status 3 does not appear in the stop text: the last error line gives the reason, and
  // the token is replaced before that line becomes an event.
  EXPECT_EQ(turn("@stderr boom $TOKEN\n@exit 3").back(), "stopped Claude Code stopped: boom [redacted]");
}

TEST_F(ClaudeProgramTest, CloseEndsTheProgramAndWhatItStarted) {
  ASSERT_TRUE(run_task(io, session->send({.text = "@grandchild\n@sleep 60000"})));
  const auto grandchildren = dir / "home" / "grandchildren.jsonl";
  // Closing before the grandchild has been recorded would test nothing about it, and reading its
  // id with `.at(0)` would throw.
  ASSERT_TRUE(run_until(io, [&] { return !pids_in(grandchildren, "child").empty(); }));
  const int program = pids_in(dir / "home" / "runs.jsonl", "pid").at(0);
  const int grandchild = pids_in(grandchildren, "child").at(0);
  run_task(io, session->close());
  session.reset();
  // The configuration file must be gone as soon as close has finished, so this is checked
  // directly. The processes may take a moment longer to end and are polled for.
  EXPECT_FALSE(fs::exists(dir / "agents" / "sessions" / "ses_1.mcp.json"));
  EXPECT_TRUE(run_until(io, [&] { return ended(program) && ended(grandchild); }));
}

}  // namespace
}  // namespace corvane::agent
