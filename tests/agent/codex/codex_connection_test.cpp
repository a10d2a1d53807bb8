// The line protocol with a Codex app-server, against a scripted program on a fake clock:
// answers matched by id, the program's own requests refused, notifications queued in
// order, the 60 s limit and the program's exit.
#include "agent/codex/codex_connection.hpp"

#include <array>
#include <future>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "scripted_codex.hpp"
#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;
using testing::run_ready;
using testing::run_until;

json::Value parse(std::string_view text) { return *json::parse(text); }

class CodexConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = async::make_mpsc<CodexNotice>();
    notices.emplace(std::move(rx));
    auto loop = [](std::shared_ptr<CodexConnection> c, CodexNoticeSender tx) -> boost::asio::awaitable<void> {
      co_await c->run(std::move(tx));
    };
    loop_done = boost::asio::co_spawn(io, loop(connection, std::move(tx)), boost::asio::use_future);
  }
  void TearDown() override {
    link->end();
    run_until(io, [&] { return loop_done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  }
  std::future<CodexConnection::Reply> request(std::string method) {
    auto f = boost::asio::co_spawn(io, connection->request(std::move(method), json::Value::object()), boost::asio::use_future);
    run_ready(io);
    return f;
  }
  CodexConnection::Reply finish(std::future<CodexConnection::Reply>& f) {
    EXPECT_TRUE(run_until(io, [&] { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    return f.get();
  }
  std::vector<CodexNotice> queued() {
    run_ready(io);
    std::vector<CodexNotice> out;
    while (auto n = notices->try_recv()) out.push_back(std::move(*n));
    return out;
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<ScriptedLink> link = std::make_shared<ScriptedLink>();
  std::shared_ptr<CodexConnection> connection = std::make_shared<CodexConnection>(link, clock);
  std::optional<async::MpscReceiver<CodexNotice>> notices;
  std::future<void> loop_done;
};

TEST_F(CodexConnectionTest, ARequestIsOneCompactLineAndTakesItsOwnAnswer) {
  auto first = request("thread/start");
  auto second = request("model/list");
  EXPECT_EQ(link->written(), (std::vector<json::Value>{parse(R"({"id":1,"method":"thread/start","params":{}})"),
                                                       parse(R"({"id":2,"method":"model/list","params":{}})")}));
  // Dropped: a text id, a fractional id, an id nobody waits for, a line that is no
  // object or no JSON. Then the answers in the other order; an error wins over a result.
  for (const char* line : {R"({"id":"2","result":1})", R"({"id":2.5,"result":1})", R"({"id":9,"result":1})", "[2]",
                           "not json", R"({"id":2,"result":{"data":[]},"error":{"code":1,"message":"boom"}})",
                           R"({"jsonrpc":"2.0","id":1})"})
    link->print(line);
  EXPECT_EQ(finish(second), CodexConnection::Reply(std::unexpected(std::string("boom"))));
  EXPECT_EQ(finish(first), CodexConnection::Reply(json::Value()));

  auto third = request("account/read");
  link->print(R"({"id":3,"error":{"code":1}})");
  EXPECT_EQ(finish(third), CodexConnection::Reply(std::unexpected(std::string("error"))));
}

TEST_F(CodexConnectionTest, ARequestUnansweredFor60SecondsTimesOutAndItsLateAnswerIsDropped) {
  auto f = request("initialize");
  clock->advance(std::chrono::seconds(59));
  run_ready(io);
  EXPECT_EQ(f.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  clock->advance(std::chrono::seconds(1));
  EXPECT_EQ(finish(f), CodexConnection::Reply(std::unexpected(std::string("initialize: timed out"))));
  link->print(R"({"id":1,"result":{}})");
  EXPECT_TRUE(queued().empty());
}

TEST_F(CodexConnectionTest, TheProgramsOwnRequestsAreRefused) {
  const struct {
    const char* request;
    const char* answer;
  } cases[] = {
      {R"({"id":7,"method":"applyPatchApproval","params":{}})", R"({"id":7,"result":{"decision":"denied"}})"},
      {R"({"id":8,"method":"execCommandApproval"})", R"({"id":8,"result":{"decision":"denied"}})"},
      {R"({"id":9,"method":"item/commandExecution/requestApproval"})", R"({"id":9,"result":{"decision":"decline"}})"},
      {R"({"id":10,"method":"item/fileChange/requestApproval"})", R"({"id":10,"result":{"decision":"decline"}})"},
      {R"({"id":11,"method":"mcpServer/elicitation/request"})", R"({"id":11,"result":{"action":"decline"}})"},
      {R"({"id":"x-1","method":"tool/call"})",
       R"({"id":"x-1","error":{"code":-32601,"message":"not supported by Corvane"}})"},
      {R"({"id":1.5,"method":"anything"})", R"({"id":1.5,"error":{"code":-32601,"message":"not supported by Corvane"}})"},
  };
  for (const auto& c : cases) link->print(c.request);
  run_ready(io);
  std::vector<json::Value> expected;
  for (const auto& c : cases) expected.push_back(parse(c.answer));
  EXPECT_EQ(link->written(), expected);
  EXPECT_TRUE(queued().empty());
}

TEST_F(CodexConnectionTest, NotificationsQueueInOrderWithNullForMissingParams) {
  link->print(R"({"method":"thread/started","params":{"threadId":"t"}})");
  link->print(R"({"method":5,"params":{}})");
  link->print(R"({"method":"account/updated"})");
  auto got = queued();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].method, "thread/started");
  EXPECT_EQ(got[0].params, parse(R"({"threadId":"t"})"));
  EXPECT_EQ(got[1].method, "account/updated");
  EXPECT_TRUE(got[1].params.is_null());
}

TEST_F(CodexConnectionTest, PiecesOfAnAnswerAreReadBrieflyWhenTheyFit) {
  link->print(R"({"method":"item/agentMessage/delta","params":{"threadId":"t","turnId":"u","itemId":"m","delta":"Hi"}})");
  link->print(R"({"params":{"delta":"x","threadId":"t"},"method":"item/agentMessage/delta"})");
  // What does not fit is read whole, and the thread registry applies its defaults.
  link->print(R"({"method":"item/agentMessage/delta","params":{"threadId":"t","itemId":7,"delta":"y"}})");
  link->print(R"({"method":"item/agentMessage/delta","params":{"itemId":"m"}})");
  link->print(R"({"id":4,"method":"item/agentMessage/delta","params":{"threadId":"t"}})");
  // A null id is still an id: a request, refused.
  link->print(R"({"id":null,"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"z"}})");
  // Not an object: skipped, whatever its elements.
  link->print(R"([null,"item/agentMessage/delta",["t","m","w"]])");
  link->print(R"({"method":"item/agentMessage/delta","params":["t","u","m","v"]})");
  auto got = queued();
  ASSERT_EQ(got.size(), 5u);
  ASSERT_TRUE(got[0].delta);
  EXPECT_EQ((std::array{got[0].delta->thread_id, got[0].delta->item_id, got[0].delta->text}),
            (std::array<std::string, 3>{"t", "m", "Hi"}));
  ASSERT_TRUE(got[1].delta);
  EXPECT_EQ(got[1].delta->item_id, "");
  for (std::size_t i : {2u, 3u}) {
    EXPECT_FALSE(got[i].delta);
    EXPECT_EQ(got[i].method, "item/agentMessage/delta");
    EXPECT_TRUE(got[i].params.is_object());
  }
  // Params as an array are no delta: the notice goes on whole, for the registry to ignore.
  EXPECT_FALSE(got[4].delta);
  EXPECT_TRUE(got[4].params.is_array());
  // The ones with an id are requests of the program's, refused.
  EXPECT_EQ(link->written(),
            (std::vector<json::Value>{parse(R"({"id":4,"error":{"code":-32601,"message":"not supported by Corvane"}})"),
                                      parse(R"({"id":null,"error":{"code":-32601,"message":"not supported by Corvane"}})")}));
}

// The brief reading gives a delta only where the whole reading would give the same texts:
// escapes unescaped, null texts empty; a repeated member (whose last value the whole
// reading keeps), an unknown member or a line that breaks anywhere is left to the whole
// reading, which queues it as a notice or skips it.
TEST_F(CodexConnectionTest, ABriefDeltaIsOneTheWholeReadingWouldGiveAlike) {
  struct Case {
    std::string_view line;
    std::optional<std::array<std::string, 3>> delta;  // none: a whole notice, or nothing
    bool queued = true;
  };
  using Texts = std::array<std::string, 3>;
  const std::vector<Case> cases = {
      {R"( { "method" : "item/agentMessage/delta", "params" : { "delta" : "a\n\"b\u00e9", "threadId" : "t" } } )",
       Texts{"t", "", "a\n\"bé"}},
      {R"({"method":"item/agentMessage/delta","params":{"threadId":"t","turnId":null,"itemId":null,"delta":null}})",
       Texts{"t", "", ""}},
      {R"({"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"a","delta":"b"}})", std::nullopt},
      {R"({"method":"item/agentMessage/delta","method":"item/agentMessage/delta","params":{"threadId":"t"}})",
       std::nullopt},
      {R"({"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"a","extra":1}})", std::nullopt},
      {R"({"method":"item/agentMessage/delta","params":{"threadId":"t","turnId":7,"delta":"a"}})", std::nullopt},
      {R"({"method":"thread/started","params":{"threadId":"t"}})", std::nullopt},
      {R"({"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"a"}} x)", std::nullopt, false},
      {"{\"method\":\"item/agentMessage/delta\",\"params\":{\"threadId\":\"t\",\"delta\":\"\xff\"}}", std::nullopt,
       false},
      {R"({"method":"item/agentMessage/delta","params":{"threadId":"t","delta":"a"})", std::nullopt, false},
  };
  for (const auto& c : cases) {
    link->print(std::string(c.line));
    auto got = queued();
    ASSERT_EQ(got.size(), c.queued ? 1u : 0u) << c.line;
    if (!c.queued) continue;
    if (c.delta) {
      ASSERT_TRUE(got[0].delta) << c.line;
      EXPECT_EQ((Texts{got[0].delta->thread_id, got[0].delta->item_id, got[0].delta->text}), *c.delta) << c.line;
    } else {
      EXPECT_FALSE(got[0].delta) << c.line;
      const json::Value whole = parse(c.line);
      EXPECT_EQ(got[0].method, whole.find("method")->as_string()) << c.line;
      EXPECT_EQ(got[0].params, *whole.find("params")) << c.line;
    }
  }
}

TEST_F(CodexConnectionTest, AnExitFailsEveryWaitingRequestAndIsQueuedOnce) {
  auto first = request("turn/start");
  auto second = request("turn/steer");
  link->end();
  const CodexConnection::Reply exited(std::unexpected(std::string("codex app-server exited")));
  EXPECT_EQ(finish(first), exited);
  EXPECT_EQ(finish(second), exited);
  auto got = queued();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "corvane/exited");
  EXPECT_TRUE(link->closed);
  // Later requests fail at once, without waiting out the limit.
  auto late = request("turn/interrupt");
  EXPECT_EQ(finish(late), exited);
}

}  // namespace
}  // namespace corvane::agent
