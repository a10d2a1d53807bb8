/*
 * Runs the stdio bridge between real pipes and a fake runtime, and checks both what it writes back
 * and what the runtime saw. A test writes a discovery file naming the fake's port and a process
 * id, then feeds lines of JSON-RPC to run(). The bridge reads the file, probes /healthz, and posts
 * each message to /mcp, where answer() picks the reply from the method name. Most tests go through
 * bridge(), which feeds all input before the bridge starts; the last test runs it on a thread and
 * talks to it line by line.
 */
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "runtime/fake_runtime.hpp"
#include "runtime/mcp_stdio/bridge.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::mcp_stdio {
namespace {
namespace fs = std::filesystem;
using runtime::testing::FakeReply;
using runtime::testing::FakeRuntime;
using runtime::testing::SeenRequest;
using runtime::testing::TempDir;

// The exact reply line when no runtime can be reached. The id is part of the text, so requests
// compared with it must use id 7.
constexpr std::string_view kNotRunning =
    R"({"error":{"code":-32000,"message":"Corvane isn’t running. Open Corvane, then try again."},"id":7,"jsonrpc":"2.0"})"
    "\n";

// How run() ended, and everything it wrote.
struct Bridged {
  std::expected<void, std::string> result;
  std::string out;
};

// Plays one whole session on the calling thread. Nobody reads the output until run() has returned,
// so all replies must fit in the pipe; that is why it is enlarged to 1 << 20 bytes, without which
// long output could block run() for good.
Bridged bridge(const fs::path& dir, std::optional<std::string> token, const std::string& input) {
  int in[2], out[2];
  if (::pipe(in) != 0 || ::pipe(out) != 0) std::abort();
  // Nothing is reading yet, so the input must fit in the pipe too. The write end is closed next,
  // which lets run() see the end of its input.
  if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) std::abort();
  ::close(in[1]);
  ::fcntl(out[1], F_SETPIPE_SZ, 1 << 20);
  auto result = run(dir, std::move(token), in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  std::string text;
  char buf[4096];
  // Ends when read() gives 0, which needs the write end closed first.
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  return {std::move(result), std::move(text)};
}

// Port and process id are set separately so that a test can make one of them wrong. The file is
// closed by the time this returns.
void write_discovery(const fs::path& dir, unsigned port, std::uint64_t pid) {
  std::ofstream(dir / "discovery.json") << R"({"port":)" << port << R"(,"pid":)" << pid
                                        << R"(,"version":"0.1.0"})";
}

// A runtime that answers health, requests (200, echoing the id), notifications
// (202) and a few special methods.
FakeReply answer(const SeenRequest& r) {
  // Answered before the body is parsed, because the probe has an empty one.
  if (r.target == "/healthz") return {200, R"({"status":"ok","version":"9.9.9"})"};
  auto msg = core::json::parse(r.body).value();
  const auto* method = msg.find("method");
  // A missing method, or one that isn't a string, becomes "" and gets the ordinary answer.
  std::string m = method && method->is_string() ? method->as_string() : "";
  if (m == "refuse") return {401, R"({"error":"unauthorized"})"};
  if (m == "garbage") return {200, "<html>"};
  // Spaces at both ends and a byte that is not UTF-8: AnswersOfTheRuntime expects them trimmed and
  // replaced in the error message.
  if (m == "crash") return {500, "  boom \xff\n"};
  if (m == "bad") return {400, R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"one JSON-RPC object"}})"};
  const auto* id = msg.find("id");
  if (!id) return {202, ""};
  // The keys are out of order, so the sorted output the tests expect shows that the bridge prints
  // the answer anew and doesn't copy it through.
  return {200, R"({"result":{"z":1,"a":[true]},"jsonrpc":"2.0","id":)" + core::json::print(*id) + "}"};
}

TEST(Bridge, WithoutTokenNoConnectionIsMade) {
  TempDir tmp;
  FakeRuntime fake(answer);
  write_discovery(tmp.path(), fake.port(), ::getpid());
  // A token of only spaces counts as not set. Just the request with id 7 gets the error; the
  // second line is a notification and stays unanswered.
  auto r = bridge(tmp.path(), "   ", "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/list\"}\n{\"method\":\"n\"}\n");
  ASSERT_TRUE(r.result);
  EXPECT_EQ(r.out,
            R"({"error":{"code":-32000,"message":"CORVANE_MCP_TOKEN is not set. Connect this agent in Corvane (Settings › Analyst › Use Corvane from your agent) and use the setup it gives."},"id":7,"jsonrpc":"2.0"})"
            "\n");
  // Not even the health probe was sent, though a runtime was there to answer it.
  EXPECT_TRUE(fake.seen().empty());
}

TEST(Bridge, NotRunning) {
  TempDir tmp;
  FakeRuntime fake(answer);
  const std::string request = "{\"id\":7,\"method\":\"m\"}\n";
  // No discovery file.
  EXPECT_EQ(bridge(tmp.path(), "tok", request).out, kNotRunning);
  // A discovery file that is not a record.
  std::ofstream(tmp.path() / "discovery.json") << R"({"port":"x"})";
  EXPECT_EQ(bridge(tmp.path(), "tok", request).out, kNotRunning);
  // A live port but a pid that is gone: the token is never sent there.
  write_discovery(tmp.path(), fake.port(), 2147483646);
  EXPECT_EQ(bridge(tmp.path(), "tok", request).out, kNotRunning);
  // The fake was listening on that port, so a bridge that looked at the port alone would have left
  // a request here.
  EXPECT_TRUE(fake.seen().empty());
  // A live pid but nobody on the port.
  unsigned closed_port;
  {
    // Lives only for this block: it supplies a port number that was just in use and has nobody
    // behind it afterwards.
    FakeRuntime gone(answer);
    closed_port = gone.port();
  }
  write_discovery(tmp.path(), closed_port, ::getpid());
  EXPECT_EQ(bridge(tmp.path(), "tok", request).out, kNotRunning);
}

TEST(Bridge, ForwardsWithExactHeadAndSortedKeys) {
  TempDir tmp;
  FakeRuntime fake(answer);
  write_discovery(tmp.path(), fake.port(), ::getpid());
  // The lines are a request ending in CRLF, an empty one, a blank one, a notification and a bare
  // number. The two empty ones are skipped and the rest forwarded, but only the request has an id
  // and so gets a reply.
  auto r = bridge(tmp.path(), "tok-1", "{\"method\":\"m\",\"id\":1,\"jsonrpc\":\"2.0\"}\r\n\n  \t\n{\"method\":\"note\"}\n42\n");
  ASSERT_TRUE(r.result) << r.result.error();
  EXPECT_EQ(r.out, "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"a\":[true],\"z\":1}}\n");

  auto seen = fake.seen();
  ASSERT_EQ(seen.size(), 4u);  // one probe, then the three messages
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/healthz");
  using H = std::vector<std::pair<std::string, std::string>>;
  const std::string host = "127.0.0.1:" + std::to_string(fake.port());
  // Compared as a list, so the order of the headers counts as well. The probe carries no
  // Authorization: the token is held back until the runtime has answered.
  EXPECT_EQ(seen[0].headers, (H{{"Host", host},
                                {"Accept", "application/json, text/event-stream"},
                                {"Content-Type", "application/json"},
                                {"Content-Length", "0"},
                                {"Connection", "close"}}));
  const auto& post = seen[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/mcp");
  // The same message as on the input line, with its keys sorted.
  EXPECT_EQ(post.body, R"({"id":1,"jsonrpc":"2.0","method":"m"})");
  EXPECT_EQ(post.headers, (H{{"Host", host},
                             {"Accept", "application/json, text/event-stream"},
                             {"Content-Type", "application/json"},
                             {"Content-Length", std::to_string(post.body.size())},
                             {"Connection", "close"},
                             {"Authorization", "Bearer tok-1"}}));
}

TEST(Bridge, Batches) {
  TempDir tmp;
  FakeRuntime fake(answer);
  write_discovery(tmp.path(), fake.port(), ::getpid());
  // Three lines: a batch of three requests, a batch of notifications only, and an empty batch.
  // Replies inside a batch keep the order of its requests.
  auto r = bridge(tmp.path(), "tok",
                  "[{\"id\":1,\"method\":\"a\"},{\"id\":2,\"method\":\"b\"},{\"id\":3,\"method\":\"c\"}]\n"
                  "[{\"method\":\"n1\"},{\"method\":\"n2\"}]\n[]\n");
  ASSERT_TRUE(r.result);
  // Lines are answered as they finish, so the two replies may come in either order.
  const std::string batch =
      "[{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"a\":[true],\"z\":1}},"
      "{\"id\":2,\"jsonrpc\":\"2.0\",\"result\":{\"a\":[true],\"z\":1}},"
      "{\"id\":3,\"jsonrpc\":\"2.0\",\"result\":{\"a\":[true],\"z\":1}}]\n";
  const std::string empty = "{\"error\":{\"code\":-32600,\"message\":\"empty batch\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
  EXPECT_TRUE(r.out == batch + empty || r.out == empty + batch)
      << "a batch of notifications gets no answer; an empty batch gets an error: " << r.out;
}

TEST(Bridge, AnswersOfTheRuntime) {
  TempDir tmp;
  FakeRuntime fake(answer);
  write_discovery(tmp.path(), fake.port(), ::getpid());
  // One input line and the whole output expected for it. An empty output means a notification, for
  // which even a failed answer is dropped; the last row is the exception, handled in the loop.
  struct Case {
    std::string line;
    std::string out;
  } cases[] = {
      {R"({"id":7,"method":"refuse"})",
       R"({"error":{"code":-32000,"message":"Corvane refused this agent’s token: it was revoked, or belongs to another Corvane. Connect the agent again in Corvane (Settings › Analyst)."},"id":7,"jsonrpc":"2.0"})"
       "\n"},
      {R"({"id":7,"method":"garbage"})",
       R"({"error":{"code":-32603,"message":"Corvane’s answer was not JSON"},"id":7,"jsonrpc":"2.0"})"
       "\n"},
      {R"({"id":7,"method":"crash"})",
       R"({"error":{"code":-32000,"message":"Corvane answered HTTP 500: boom �"},"id":7,"jsonrpc":"2.0"})"
       "\n"},
      {R"({"id":7,"method":"bad"})",
       R"({"error":{"code":-32700,"message":"one JSON-RPC object"},"id":null,"jsonrpc":"2.0"})"
       "\n"},
      {R"({"method":"bad"})", ""},
      {R"({"method":"refuse"})", ""},
      {"{oops", ""},  // the reader's own wording follows "not JSON: "
  };
  for (const auto& c : cases) {
    // Each case starts a new bridge, so none depends on the state another left.
    auto r = bridge(tmp.path(), "tok", c.line + "\n");
    ASSERT_TRUE(r.result);
    if (c.line == "{oops") {
      // rfind with position 0 can match only at the start, so this compares the beginning of the
      // line.
      EXPECT_EQ(r.out.rfind(R"({"error":{"code":-32700,"message":"not JSON: )", 0), 0u) << r.out;
    } else {
      EXPECT_EQ(r.out, c.out) << c.line;
    }
  }
}

TEST(Bridge, RefusedTokenKeepsTheRuntimeVerified) {
  TempDir tmp;
  FakeRuntime fake(answer);
  write_discovery(tmp.path(), fake.port(), ::getpid());
  // One bridge, two messages one after another: the probe runs once.
  auto r = bridge(tmp.path(), "tok", "[{\"id\":1,\"method\":\"refuse\"},{\"id\":2,\"method\":\"m\"}]\n");
  ASSERT_TRUE(r.result);
  auto seen = fake.seen();
  // Were the refusal to make the bridge forget its check, a second /healthz would come before the
  // second message and make four.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].target, "/healthz");
  EXPECT_EQ(seen[1].target, "/mcp");
  EXPECT_EQ(seen[2].target, "/mcp");
}

TEST(Bridge, OutputFailure) {
  TempDir tmp;
  ::signal(SIGPIPE, SIG_IGN);
  // SIGPIPE is ignored above because writing to a pipe without a reader would otherwise kill the
  // test process; ignored, it makes the write fail with an error that run() can report.
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  std::string input = "{\"id\":7}\n";
  ASSERT_EQ(::write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(in[1]);
  ::close(out[0]);  // nobody reads the replies
  // There is no discovery file, so the reply would be the not-running error. That it can't be
  // written must end in a failed result.
  auto r = run(tmp.path(), "tok", in[0], out[1]);
  ::close(in[0]);
  ::close(out[1]);
  EXPECT_FALSE(r);
}

TEST(Bridge, EmptyInput) {
  TempDir tmp;
  // Input that ends at once is a normal finish, even without a token: the missing token is
  // reported only in reply to a request.
  auto r = bridge(tmp.path(), std::nullopt, "");
  EXPECT_TRUE(r.result);
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace corvane::runtime::mcp_stdio

#include <future>

namespace corvane::runtime::mcp_stdio {
namespace {

// One stream of every kind of line, fed one line at a time while the bridge runs: each
// request is answered, each bad line gets its parse error (id null), and the bridge is
// still reading afterwards.
TEST(Bridge, BadLinesInOneStreamLoseNothing) {
  TempDir tmp;
  FakeRuntime fake(answer);
  write_discovery(tmp.path(), fake.port(), ::getpid());
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  // Carries run()'s result out of the thread, and lets the loop below ask whether run() has
  // returned yet.
  std::promise<std::expected<void, std::string>> done;
  auto finished = done.get_future();
  std::thread bridge_thread([&] { done.set_value(run(tmp.path(), "tok", in[0], out[1])); });

  std::string pending;
  // Returns one line of output without its newline and keeps any bytes after it in pending for the
  // next call. It blocks until a line is there, and gives "<closed>" at the end of the stream or
  // on a read error.
  auto next_line = [&] {
    char buf[4096];
    for (std::size_t nl; (nl = pending.find('\n')) == std::string::npos;) {
      auto n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) return std::string("<closed>");
      pending.append(buf, static_cast<std::size_t>(n));
    }
    auto nl = pending.find('\n');
    std::string line = pending.substr(0, nl);
    pending.erase(0, nl + 1);
    return line;
  };
  const std::string ok = R"(,"jsonrpc":"2.0","result":{"a":[true],"z":1}})";
  const std::string not_utf8 = R"({"error":{"code":-32700,"message":"not JSON: the line is not valid UTF-8"},"id":null,"jsonrpc":"2.0"})";
  // The padding is 2 << 20 = 2097152 bytes, more than the pipe holds by default, so the write
  // below finishes only because the bridge reads at the same time.
  const std::string big = R"({"id":4,"method":"m","params":{"pad":")" + std::string(2 << 20, 'x') + R"("}})";
  struct Case {
    std::string line;
    std::string reply;  // empty: no reply; a prefix when it ends in "..."
  } cases[] = {
      {R"({"id":1,"method":"m"})", R"({"id":1)" + ok},
      {"\xff\xfe{\"id\":2}", not_utf8},
      {R"({"id":3,"method":"m"})", R"({"id":3)" + ok},
      {"", ""},
      {"   \t", ""},
      {big, R"({"id":4)" + ok},
      {"{\"id\":5,\"method\":\"caf\xc3\"}", not_utf8},  // a sequence cut short
      {"not json at all", R"({"error":{"code":-32700,"message":"not JSON: ...)"},
      {R"({"id":6,"method":"m"})", R"({"id":6)" + ok},
  };
  for (const auto& c : cases) {
    std::string line = c.line + "\n";
    ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Doesn't wait for silence. A reply that should not have come would be read as the next case's
    // and fail there.
    if (c.reply.empty()) continue;
    auto got = next_line();
    if (c.reply.ends_with("...")) {
      // Drops the three dots and compares only what stands before them.
      EXPECT_TRUE(got.starts_with(c.reply.substr(0, c.reply.size() - 3))) << got;
    } else {
      EXPECT_EQ(got, c.reply) << c.line.substr(0, 40);
    }
    // A wait of zero seconds only looks: timeout means that run() is still going, ready that it
    // has returned.
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the bridge stopped";
  }
  ::close(in[1]);
  // The input was closed just above, which is what lets run() return; with it open, this would
  // wait forever.
  bridge_thread.join();
  auto result = finished.get();
  EXPECT_TRUE(result) << result.error();
  ::close(out[1]);
  // With the bridge finished and the last write end closed, the read meets the end of the stream
  // at once unless an extra line was left.
  EXPECT_EQ(next_line(), "<closed>");  // nothing more was written
  ::close(in[0]);
  ::close(out[0]);
  // The requests are ids 1, 3, 4 and 6. The bridge answers the lines it can't read by itself, so
  // they never reach the runtime.
  EXPECT_EQ(fake.seen().size(), 5u);  // one probe, then the four requests
}

}  // namespace
}  // namespace corvane::runtime::mcp_stdio
