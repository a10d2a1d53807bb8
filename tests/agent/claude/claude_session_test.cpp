// A Claude Code conversation over a scripted program on the fake clock: the input lines
// exactly, when a program is reused or replaced and resumed, what its exit, its standard
// error and a lost conversation tell the service, steering and interrupts, the
// watchdogs, and close.
#include "agent/claude/claude_session.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "agent/claude/claude_provider.hpp"
#include "async/mpsc.hpp"
#include "core/json/json.hpp"
#include "provider_events.hpp"
#include "support/io_loop.hpp"
#include "support/log_capture.hpp"

namespace corvane::agent {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using test_events::describe;
using testing::run_ready;
using testing::run_task;

// A program that prints what the test gives it and keeps what it is written.
class ScriptedClaude final : public ClaudeChild {
 public:
  // Two in-memory channels take the place of the program's output and error pipes. Both ends are
  // kept: the test prints into the senders while the session reads from the receivers. They are
  // optionals because a channel's two ends are created together and then moved into place.
  ScriptedClaude() {
    auto [otx, orx] = async::make_mpsc<std::string>();
    auto [etx, erx] = async::make_mpsc<std::string>();
    out_tx_.emplace(std::move(otx));
    out_rx_.emplace(std::move(orx));
    err_tx_.emplace(std::move(etx));
    err_rx_.emplace(std::move(erx));
  }
  int pid() const override { return 4242; }
  boost::asio::awaitable<std::optional<std::string>> read_line() override {
    auto next = co_await out_rx_->recv();
    // Index 0 holds a line. Anything else means the channel is finished, which the session sees as
    // the end of the program's output.
    if (next.index() != 0) co_return std::nullopt;
    co_return std::get<0>(std::move(next));
  }
  std::uint64_t skipped_lines() const override { return skipped; }
  boost::asio::awaitable<std::optional<std::string>> read_error_line(std::size_t keep) override {
    auto next = co_await err_rx_->recv();
    if (next.index() != 0) co_return std::nullopt;
    co_return std::get<0>(std::move(next)).substr(0, keep);
  }
  bool running() override { return alive; }
  // Takes effect at once, as if the program had ended, but also sets `killed`, so a test can tell
  // a program that was stopped from one that exited by itself.
  void kill() override {
    killed = true;
    end();
  }
  std::expected<void, std::error_code> write(std::string_view text) override {
    // A failed write leaves no trace in `written`, so that list holds just what the program would
    // have received.
    if (fail_writes) return std::unexpected(std::make_error_code(std::errc::broken_pipe));
    written.emplace_back(text);
    return {};
  }

  void print(std::string line) { out_tx_->send(std::move(line)); }
  void print_error(std::string line) { err_tx_->send(std::move(line)); }
  // The program ends by itself.
  void end() {
    // Closing the receivers wakes a read that is waiting. Error lines printed before this call are
    // still delivered, which the tests rely on when they print the last words and then end the
    // program.
    alive = false;
    out_rx_->close();
    err_rx_->close();
  }

  std::vector<std::string> written;
  bool alive = true;
  bool killed = false;
  bool fail_writes = false;
  // A running total and not a count since the last read. A test raises it to stand for an output
  // line that was too long to be delivered.
  std::uint64_t skipped = 0;

 private:
  std::optional<async::MpscSender<std::string>> out_tx_, err_tx_;
  std::optional<async::MpscReceiver<std::string>> out_rx_, err_rx_;
};

// The two endings differ in what they leave behind: after a success a new conversation can be
// resumed by a later program, while after this failure it has to be started afresh.
const std::string kDone = R"({"type":"result","subtype":"success","is_error":false,"result":"","uuid":"U"})";
const std::string kFailed = R"({"type":"result","subtype":"error_during_execution","is_error":true,"errors":["bad"]})";

// Plays the program's side and the service's side on one loop and a fake clock. The helpers send,
// print and advance run the loop's ready work before they return, so a test can check events,
// writes and kills directly afterwards without waiting.
class ClaudeSessionTest : public ::testing::Test {
 protected:
  ClaudeSessionTest() {
    dir = fs::temp_directory_path() / ("corvane-claude-session-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    auto [tx, rx] = async::make_mpsc<SessionEventMessage>();
    sink.emplace(std::move(tx));
    source.emplace(std::move(rx));
  }
  ~ClaudeSessionTest() override {
    // Closing ends the session's program and timers. The loop is run once more after the handle is
    // dropped, so that work already queued finishes while the clock, the channel and the other
    // members still exist.
    if (session) run_task(io, session->close());
    session.reset();
    run_ready(io);
    fs::remove_all(dir);
  }

  // The launch function captures this fixture, so a session must not outlive it. Starts are
  // recorded in step: `commands[i]` is the command line that produced `children[i]`.
  ClaudeSessionConfig config() {
    ClaudeConfig provider = claude_config({}, dir / "agents" / "cwd", dir / "agents" / "sessions",
                                          [](const std::string&) { return std::nullopt; });
    provider.args = {"--extra"};
    return {provider, clock,
            [this](const boost::asio::any_io_executor&,
                   const async::ChildCommand& c) -> std::expected<std::shared_ptr<ClaudeChild>, std::error_code> {
              // Checked before anything is recorded, so a refused start adds neither a command nor
              // a child and the indexes stay aligned.
              if (launch_error) return std::unexpected(*launch_error);
              commands.push_back(c);
              children.push_back(std::make_shared<ScriptedClaude>());
              return children.back();
            }};
  }

  // A given thread stands for a stored conversation, and none for a new one. The sender is copied,
  // so several sessions opened in one test report to the same queue. A failed assertion here
  // leaves this helper alone; the calling test goes on with no session of its own.
  void open(std::optional<std::string> thread = std::nullopt) {
    SessionOpenParams p{.session_id = "ses_1",
                        .mcp_url = "http://127.0.0.1:4100/mcp",
                        .mcp_token = "tsk_secret",
                        .thread = std::move(thread),
                        .system_prompt = std::make_shared<const std::string>("Be brief."),
                        .events = *sink};
    auto opened = ClaudeSession::open(config(), std::move(p));
    ASSERT_TRUE(opened) << opened.error().shown();
    session = *opened;
  }

  // Returns the result without asserting on it, so the failure tests can compare the error. An
  // absent model or effort is itself a setting: changing from a named model to none needs another
  // program.
  std::expected<void, ProviderError> send(std::string text, std::optional<std::string> model = std::nullopt,
                                          std::optional<std::string> effort = std::nullopt) {
    TurnInput input{.text = std::move(text), .model = std::move(model), .effort = std::move(effort)};
    auto r = run_task(io, session->send(std::move(input)));
    run_ready(io);
    return r;
  }
  void print(std::string line, std::size_t child = SIZE_MAX) {
    (child == SIZE_MAX ? children.back() : children[child])->print(std::move(line));
    run_ready(io);
  }
  void advance(std::chrono::nanoseconds d) {
    clock->advance(d);
    run_ready(io);
  }
  // The events since the last call.
  std::vector<std::string> events() {
    // Empties the queue, so each call starts where the previous one stopped. Tests that loop over
    // cases call it at the end of a row to keep leftovers out of the next one.
    std::vector<std::string> out;
    while (auto m = source->try_recv()) {
      EXPECT_EQ(m->session_id, "ses_1");
      out.push_back(describe(m->event));
    }
    return out;
  }
  // The last two arguments of a program's command line.
  std::vector<std::string> start_of(std::size_t i) const {
    // Works because the pair that starts or resumes the conversation comes last, after the model
    // and the effort. `at` throws if that program was not started.
    const auto& a = commands.at(i).args;
    return {a[a.size() - 2], a[a.size() - 1]};
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  fs::path dir;
  std::optional<EventSink> sink;
  std::optional<EventSource> source;
  std::optional<std::error_code> launch_error;
  std::vector<async::ChildCommand> commands;
  std::vector<std::shared_ptr<ScriptedClaude>> children;
  std::shared_ptr<ClaudeSession> session;
};

ResolvedAttachment attachment(AttachmentContent kind, std::string mime, std::string bytes) {
  ResolvedAttachment a;
  a.content = kind;
  a.mime_type = std::move(mime);
  a.bytes = std::make_shared<const std::string>(std::move(bytes));
  return a;
}

// Whole lines are compared, so the order of keys is fixed too: they are alphabetical within each
// object. Attachments come before the text. The CSV attachment adds no block, and when nothing
// else remains an empty text block keeps the content from being an empty list.
TEST(ClaudeInputTest, MessageLinesExactly) {
  // Four bytes are one more than a base64 group of three, so "abcd" becomes "YWJjZA==" with two
  // padding signs. The two bytes "%P" need one and become "JVA=".
  const auto image = attachment(AttachmentContent::image, "image/png", "abcd");
  const auto pdf = attachment(AttachmentContent::pdf, "application/pdf", "%P");
  const auto other = attachment(AttachmentContent::text, "text/csv", "a,b");
  const std::string text_block = R"({"text":"Review NQ","type":"text"})";
  const std::string image_block = R"({"source":{"data":"YWJjZA==","media_type":"image/png","type":"base64"},"type":"image"})";
  const auto line = [](const std::string& content) {
    return R"({"message":{"content":[)" + content + R"(],"role":"user"},"parent_tool_use_id":null,"type":"user"})";
  };
  const std::vector<std::pair<TurnInput, std::string>> cases{
      {{.text = "Review NQ"}, line(text_block)},
      {{.text = "", .attachments = {image}}, line(image_block)},
      {{.text = "Review NQ", .attachments = {image, other, pdf}},
       line(image_block + R"(,{"source":{"data":"JVA=","media_type":"application/pdf","type":"base64"},"type":"document"},)" +
            text_block)},
      {{.text = "", .attachments = {other}}, line(R"({"text":"","type":"text"})")},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(user_message_line(input), expected);
  // The only difference from an ordinary message is `priority`, set to "now".
  EXPECT_EQ(steer_message_line({.text = "Review NQ"}),
            R"({"message":{"content":[)" + text_block +
                R"(],"role":"user"},"parent_tool_use_id":null,"priority":"now","type":"user"})");
  EXPECT_EQ(interrupt_request_line("corvane-1"),
            R"({"request":{"subtype":"interrupt"},"request_id":"corvane-1","type":"control_request"})");
}

TEST_F(ClaudeSessionTest, OpeningWritesThePrivateConfigurationAndCloseRemovesIt) {
  open();
  const fs::path file = dir / "agents" / "sessions" / "ses_1.mcp.json";
  EXPECT_EQ(session->mcp_config_path(), file);
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, claude_mcp_config("http://127.0.0.1:4100/mcp", "tsk_secret"));
  // The file holds the token, so its owner alone may read or write it, and the directories down to
  // it are closed to others as well. The comparison covers the nine permission bits exactly, so a
  // looser or a stricter mode both fail.
  for (const auto& [path, mode] : {std::pair{file, 0600u}, {dir / "agents" / "sessions", 0700u},
                                   {dir / "agents" / "cwd", 0700u}, {dir / "agents", 0700u}}) {
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, mode) << path;
  }
  const std::string id = session->thread_id();
  // The conversation's id is a UUID in text form: 32 hex digits and four hyphens. Position 14
  // follows "xxxxxxxx-xxxx-" and holds the version digit, here 7.
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '7');
  EXPECT_TRUE(children.empty());  // no program before the first turn
  run_task(io, session->close());
  EXPECT_FALSE(fs::exists(file));
  // Closing a second time must be harmless, since an owner may close a session that has already
  // been closed.
  run_task(io, session->close());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(ClaudeSessionTest, TheProviderOpensConversationsAndNamesWhatFailed) {
  ClaudeProvider provider(config().provider, clock, config().launch);
  SessionOpenParams p{.session_id = "ses_2", .mcp_url = "http://127.0.0.1:1/mcp", .mcp_token = "tsk_x", .events = *sink};
  auto opened = run_task(io, provider.open_session(p));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(fs::exists(dir / "agents" / "sessions" / "ses_2.mcp.json"));
  run_task(io, (*opened)->close());
  fs::remove_all(dir / "agents" / "sessions");
  // A plain file where the directory belongs makes the next open fail. The earlier conversation is
  // closed first, because its configuration file lived in the directory being replaced.
  std::ofstream(dir / "agents" / "sessions") << "a file";
  auto refused = run_task(io, provider.open_session(p));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ProviderError::Kind::failed);
  EXPECT_TRUE(refused.error().shown().starts_with("state directory: ")) << refused.error().shown();
}

TEST_F(ClaudeSessionTest, ATurnStartsTheProgramAndTheNextReusesIt) {
  open();
  ASSERT_TRUE(send("Review NQ", "claude-fable-5-1", "medium"));
  ASSERT_EQ(commands.size(), 1u);
  const auto& args = commands[0].args;
  EXPECT_EQ(args.front(), "--extra");
  // One extra argument from the configuration, 25 fixed ones, and three pairs for the model, the
  // effort and the conversation: 32 in all.
  EXPECT_EQ(args.size(), 1u + 25u + 6u);
  EXPECT_EQ(std::vector<std::string>(args.end() - 6, args.end()),
            (std::vector<std::string>{"--model", "claude-fable-5-1", "--effort", "medium", "--session-id",
                                      session->thread_id()}));
  EXPECT_EQ(commands[0].cwd, dir / "agents" / "cwd");
  for (const auto& a : args) EXPECT_EQ(a.find("tsk_secret"), std::string::npos);
  for (const auto& [k, v] : commands[0].env) EXPECT_EQ(v.find("tsk_secret"), std::string::npos);
  // The message builder returns the line without its end; the session adds the newline when it
  // writes, since the program reads line by line.
  EXPECT_EQ(children[0]->written, (std::vector<std::string>{user_message_line({.text = "Review NQ"}) + "\n"}));
  print(R"({"type":"system","subtype":"init","session_id":"cs","model":"claude-fable-5-1"})");
  print(kDone);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "thread cs", "model claude-fable-5-1",
                                                "finished completed"}));
  ASSERT_TRUE(send("again", "claude-fable-5-1", "medium"));
  // The same model and effort as before, so the running program takes this turn and no second
  // command appears.
  EXPECT_EQ(commands.size(), 1u);
  print(kDone);
  // Another effort: a new program, resuming the conversation.
  ASSERT_TRUE(send("deeper", "claude-fable-5-1", "high"));
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_TRUE(children[0]->killed);
  EXPECT_EQ(start_of(1), (std::vector<std::string>{"--resume", session->thread_id()}));
  print(kDone);
  // A turn naming no model after one that named it: another program.
  ASSERT_TRUE(send("plain"));
  EXPECT_EQ(commands.size(), 3u);
}

TEST_F(ClaudeSessionTest, WhenTheConversationIsResumed) {
  // A row runs one turn, ends it with `first_end` and then looks at how the next program is
  // started. A completed or interrupted turn makes a new conversation resumable; a failed first
  // turn does not. A conversation that was stored beforehand stays resumable even after a failure.
  struct Case {
    const char* name;
    std::optional<std::string> thread;
    std::string first_end;
    std::string second_start;
  };
  const std::vector<Case> cases{
      {"a completed turn", std::nullopt, kDone, "--resume"},
      {"a failed turn of a new conversation", std::nullopt, kFailed, "--session-id"},
      {"an interrupted turn", std::nullopt, R"({"type":"result","terminal_reason":"aborted_tools"})", "--resume"},
      {"a stored conversation", "cs-9", kFailed, "--resume"},
  };
  for (const auto& c : cases) {
    // Both lists are emptied so that indexes 0 and 1 mean this row's two programs.
    commands.clear();
    children.clear();
    open(c.thread);
    if (c.thread) {
      EXPECT_EQ(session->thread_id(), *c.thread);
    }
    ASSERT_TRUE(send("one", "m1"));
    EXPECT_EQ(start_of(0).front(), c.thread ? "--resume" : "--session-id") << c.name;
    print(c.first_end);
    // The change from m1 to m2 forces a second program. With the same model the first would be
    // reused and there would be no new command line to look at.
    ASSERT_TRUE(send("two", "m2"));
    EXPECT_EQ(start_of(1).front(), c.second_start) << c.name;
    run_task(io, session->close());
    run_ready(io);
    events();
  }
}

TEST_F(ClaudeSessionTest, AProgramThatGoesAwayTellsTheService) {
  struct Case {
    const char* name;
    // Printed in this order just before the exit. Eight lines are remembered: in the row with
    // nine, the first falls out, so its "No conversation found" is not noticed and no lost thread
    // is reported.
    std::vector<std::string> stderr_lines;
    // When false, a stored conversation is opened and its turn is completed before the exit. There
    // is then no turn to stop, so the service hears nothing unless the conversation itself is
    // lost.
    bool during_turn;
    std::vector<std::string> events;
    // A turn cut off in a new conversation leaves nothing to resume. A lost conversation is given
    // up even if it was stored, so the next program starts with a new session id and not with
    // --resume.
    const char* next_start;
  };
  const std::vector<Case> cases{
      {"exits during a turn", {"boom"}, true, {"stopped Claude Code stopped: boom"}, "--session-id"},
      {"says nothing", {}, true, {"stopped Claude Code stopped"}, "--session-id"},
      {"blank lines at the end are passed over", {"first", "last words", "  ", ""}, true,
       {"stopped Claude Code stopped: last words"}, "--session-id"},
      {"only the last 8 lines are kept",
       {"No conversation found with session ID x", "2", "3", "4", "5", "6", "7", "8", "9"}, true,
       {"stopped Claude Code stopped: 9"}, "--session-id"},
      {"finds no conversation", {"Error: No conversation found with session ID: abc", "bye"}, true,
       {"thread lost", "stopped Claude Code stopped: bye"}, "--session-id"},
      {"exits between turns", {"quiet"}, false, {}, "--resume"},
      {"finds no conversation between turns", {"No conversation found"}, false, {"thread lost"}, "--session-id"},
      {"prints a token", {"auth tsk_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"}, true,
       {"stopped Claude Code stopped: auth [redacted]"}, "--session-id"},
  };
  for (const auto& c : cases) {
    commands.clear();
    children.clear();
    open(c.during_turn ? std::nullopt : std::optional<std::string>("cs"));
    ASSERT_TRUE(send("go"));
    if (!c.during_turn) print(kDone);
    // Throws away the events of the turn's start, so the comparison below sees what the exit
    // caused and nothing else.
    events();
    for (const auto& l : c.stderr_lines) children[0]->print_error(l);
    // Ending comes after the error lines: the session needs them to choose the reason it reports
    // and to notice a lost conversation.
    children[0]->end();
    run_ready(io);
    EXPECT_EQ(events(), c.events) << c.name;
    ASSERT_TRUE(send("next"));
    EXPECT_EQ(commands.size(), 2u) << c.name;  // the exited program is replaced
    EXPECT_EQ(start_of(1).front(), c.next_start) << c.name;
    run_task(io, session->close());
    run_ready(io);
    events();
  }
}

TEST_F(ClaudeSessionTest, SteeringGoesOnlyIntoARunningTurn) {
  open();
  EXPECT_EQ(*run_task(io, session->steer({.text = "x"})), SteerOutcome::no_turn);  // no program
  ASSERT_TRUE(send("go"));
  EXPECT_EQ(*run_task(io, session->steer({.text = "now this"})), SteerOutcome::taken);
  EXPECT_EQ(children[0]->written.back(), steer_message_line({.text = "now this"}) + "\n");
  print(kDone);
  EXPECT_EQ(*run_task(io, session->steer({.text = "x"})), SteerOutcome::no_turn);  // the turn ended
  ASSERT_TRUE(send("again"));
  EXPECT_TRUE(*run_task(io, session->interrupt()));
  // Taken after the interrupt request was written. At the end the count may have grown by one, for
  // the third turn; a steer that answered no_turn but still wrote its line would make it two.
  const auto written = children[0]->written.size();
  EXPECT_EQ(*run_task(io, session->steer({.text = "x"})), SteerOutcome::no_turn);  // the turn is ending
  print(R"({"type":"result","is_error":false,"result":""})");
  ASSERT_TRUE(send("third"));
  children[0]->end();
  run_ready(io);
  EXPECT_EQ(*run_task(io, session->steer({.text = "x"})), SteerOutcome::no_turn);  // the program exited
  EXPECT_EQ(children[0]->written.size(), written + 1);                            // only "third"
}

TEST_F(ClaudeSessionTest, InterruptsAreAnsweredOrTheProgramIsKilled) {
  open();
  EXPECT_FALSE(*run_task(io, session->interrupt()));  // nothing runs
  ASSERT_TRUE(send("go"));
  // Makes the interrupt request fail to reach the program. The turn is marked as being interrupted
  // all the same, so the successful result that follows is reported as interrupted, with its
  // usage.
  children[0]->fail_writes = true;
  EXPECT_TRUE(*run_task(io, session->interrupt()));  // a failed write still counts
  children[0]->fail_writes = false;
  print(R"({"type":"result","is_error":false,"result":"","usage":{"input_tokens":3,"output_tokens":1}})");
  // The turn has already ended, so the time limit set by the interrupt must no longer count. If it
  // did, it would kill a program that is ready for the next turn.
  advance(kClaudeInterruptLimit);
  EXPECT_FALSE(children[0]->killed);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "finished interrupted usage 3/1/0/0"}));

  ASSERT_TRUE(send("again"));
  EXPECT_TRUE(*run_task(io, session->interrupt()));
  const std::string sent = children[0]->written.back();
  EXPECT_TRUE(sent.starts_with(R"({"request":{"subtype":"interrupt"},"request_id":"corvane-)")) << sent;
  // Eight characters for "corvane-" and 36 for a UUID.
  EXPECT_EQ(json::parse(sent)->find("request_id")->as_string().size(), 8u + 36u);
  // One millisecond short of the limit the program must still run, and the next millisecond ends
  // it, which fixes the limit exactly.
  advance(kClaudeInterruptLimit - std::chrono::milliseconds(1));
  EXPECT_FALSE(children[0]->killed);
  advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(children[0]->killed);
  // No result arrived before the kill, so this ending has no usage figures, unlike the first one.
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "finished interrupted"}));  // no Stopped
  ASSERT_TRUE(send("third"));
  EXPECT_EQ(commands.size(), 2u);
  EXPECT_EQ(start_of(1).front(), "--resume");
}

TEST_F(ClaudeSessionTest, AWaitingProgramIsStoppedAfterTenMinutes) {
  open();
  ASSERT_TRUE(send("go"));
  print(kDone);
  // The idle limit starts when a turn ends. The new turn arrives one second before it; moving the
  // clock by that second afterwards would hit the old limit if it had not been cancelled.
  advance(kClaudeIdleLimit - std::chrono::seconds(1));
  ASSERT_TRUE(send("in time"));  // keeps the program, and its watchdog no longer counts
  EXPECT_EQ(commands.size(), 1u);
  advance(std::chrono::seconds(1));
  EXPECT_FALSE(children[0]->killed);
  print(kDone);
  // A full limit with no turn stops the program. The event list below shows that the service is
  // not told, and the next turn simply gets a new program.
  advance(kClaudeIdleLimit);
  EXPECT_TRUE(children[0]->killed);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "finished completed", "activity thinking",
                                                "finished completed"}));
  ASSERT_TRUE(send("later"));
  EXPECT_EQ(commands.size(), 2u);
}

TEST_F(ClaudeSessionTest, ATurnSilentForFifteenMinutesEndsAsInterrupted) {
  open();
  ASSERT_TRUE(send("go"));
  // The silence is measured from the last output and not from the turn's start. A line after ten
  // minutes restarts it, so at 10 + 14 = 24 minutes the program still runs, and at 25 it has been
  // silent for fifteen and is killed.
  advance(std::chrono::minutes(10));
  print(R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"thinking"}}})");
  advance(std::chrono::minutes(14));
  EXPECT_FALSE(children[0]->killed);
  advance(std::chrono::minutes(1));
  EXPECT_TRUE(children[0]->killed);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "activity thinking", "finished interrupted"}));
}

TEST_F(ClaudeSessionTest, CloseDuringATurnStopsTheProgramQuietly) {
  open();
  ASSERT_TRUE(send("go"));
  // This line would become the reason in a stop event if the program ended by itself. After a
  // close it must not appear, and neither must an end for the running turn.
  children[0]->print_error("dying");
  run_task(io, session->close());
  run_ready(io);
  EXPECT_TRUE(children[0]->killed);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking"}));
  EXPECT_FALSE(fs::exists(session->mcp_config_path()));
  EXPECT_EQ(clock->sleepers(), 0u);  // no watchdog outlives the conversation
}

TEST_F(ClaudeSessionTest, ControlRequestsAreAnsweredBeforeTheNextLine) {
  open();
  ASSERT_TRUE(send("go"));
  // Printed on the child directly and not through the fixture's helper, so the loop does not run
  // yet. The three lines are waiting together when it does, and the request must still be answered
  // before the turn ends.
  children[0]->print(
      R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"Bash"}})");
  children[0]->print("not json at all");
  print(kDone);
  // The turn's own message is the first write and the answer is the second. The line that is not
  // JSON causes neither a write nor an event.
  ASSERT_EQ(children[0]->written.size(), 2u);
  EXPECT_EQ(children[0]->written[1],
            R"({"response":{"request_id":"r1","response":{"behavior":"deny","message":"Only Corvane's tools are available here."},"subtype":"success"},"type":"control_response"})"
            "\n");
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "finished completed"}));
}

TEST_F(ClaudeSessionTest, StartAndWriteFailures) {
  open();
  // A missing program has its own wording; other start errors carry the system's text. Neither
  // failure leaves the session stuck: once the error is cleared, the same session sends normally.
  launch_error = std::make_error_code(std::errc::no_such_file_or_directory);
  EXPECT_EQ(send("go"), std::unexpected(ProviderError::refused("Claude Code is not installed")));
  launch_error = std::make_error_code(std::errc::permission_denied);
  EXPECT_EQ(send("go"), std::unexpected(ProviderError::refused("Claude Code did not start: Permission denied")));
  launch_error.reset();
  ASSERT_TRUE(send("go"));
  print(kDone);
  // The program is still alive but takes no input. The send fails, and the turn must not count as
  // started, or the interrupt below would find something to interrupt.
  children[0]->fail_writes = true;
  EXPECT_EQ(send("again"), std::unexpected(ProviderError::failed("Claude Code did not take the message: Broken pipe")));
  EXPECT_FALSE(*run_task(io, session->interrupt()));  // the turn is not running
}

TEST_F(ClaudeSessionTest, OutputThatIsNotUtf8StopsTheProgram) {
  open();
  ASSERT_TRUE(send("go"));
  children[0]->print_error("bad \xff byte");  // not kept
  children[0]->print_error("last words");
  // The byte 0xC3 opens a two-byte character, but a quote follows instead of a continuation byte,
  // so the line is not valid UTF-8. During a turn this kills the program and is reported as a stop
  // with its last error line.
  print("{\"type\":\"x\",\"t\":\"\xc3\"}");
  EXPECT_TRUE(children[0]->killed);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "stopped Claude Code stopped: last words"}));
  ASSERT_TRUE(send("idle next"));
  print(kDone);
  print("\xfe");  // between turns: no event, and the next turn has a new program
  EXPECT_TRUE(children[1]->killed);
  ASSERT_TRUE(send("again"));
  EXPECT_EQ(commands.size(), 3u);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "finished completed", "activity thinking"}));
}

TEST_F(ClaudeSessionTest, AnOverlongOutputLineIsWarnedOfOnce) {
  testing::LogCapture logs;
  open();
  ASSERT_TRUE(send("go"));
  // Set before the next line is printed, so the session finds the higher total when it reads that
  // line. The turn still completes, and the warning appears once.
  children[0]->skipped = 1;
  print(kDone);
  EXPECT_EQ(logs.lines_with("over 8 MiB was skipped").size(), 1u);
  EXPECT_EQ(events(), (std::vector<std::string>{"activity thinking", "finished completed"}));
}

}  // namespace
}  // namespace corvane::agent
