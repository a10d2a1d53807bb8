// A runtime assembled with test tools, driven over its WebSocket and MCP endpoint: the
// tool.calls stream and the audit rows, the core topics' snapshots and refusals, an
// outside client's financial call approved by the user, the once-a-second expiry of an
// approval left alone, cards.get, and the audit rows written before serve ends.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>

#include "async/watch.hpp"
#include "host/audit_rows.hpp"
#include "market/market_router.hpp"
#include "runtime/assembly/runtime.hpp"
#include "runtime/mcp/mcp_endpoint.hpp"
#include "store/settings_repo.hpp"
#include "support/served_runtime.hpp"
#include "http_client.hpp"
#include "test_support.hpp"
#include "ws_fixture.hpp"

namespace corvane::runtime::testing {
namespace {
namespace asio = boost::asio;
using namespace std::chrono_literals;

// The plain token goes in the request header; seed() stores just its SHA-256 in the database.
constexpr std::string_view kMcpToken = "mcp_flow_token";

// Answers once the test opens its gate.
class GateTool final : public host::Tool {
 public:
  // The descriptor is built from spec_, so it depends on spec_ being initialised first, which the
  // order of the members below decides.
  explicit GateTool(std::shared_ptr<async::WatchSender<bool>> gate)
      : spec_(testing::spec("test.slow", host::ToolRisk::read)), descriptor_(host::ToolDescriptor::from_spec(spec_, {}, {})),
        gate_(std::move(gate)) {}
  const host::ToolSpec& spec() const override { return spec_; }
  const host::ToolDescriptor& descriptor() const override { return descriptor_; }
  // Takes any input, so a test can invoke it with none.
  host::ToolResult<void> parse_input(const json::Value&) const override { return {}; }
  host::ToolFuture<host::ToolReply> run(json::Value, host::ToolContext&) const override {
    // Each run has its own receiver and looks at the value before it waits, so a gate opened
    // before the call lets it through at once.
    auto open = gate_->subscribe();
    while (!open.get()) co_await open.changed();
    co_return host::ToolReply{json::Value(json::Object{{"done", json::Value(true)}}), std::nullopt};
  }
  host::ToolFuture<json::Value> preview(json::Value input, host::ToolContext&) const override { co_return input; }
  host::ToolFuture<void> recheck(json::Value, host::ToolContext&) const override { co_return host::ToolResult<void>{}; }
  host::ToolFuture<std::optional<host::ToolTarget>> target(json::Value, host::ToolContext&) const override {
    co_return std::optional<host::ToolTarget>{};
  }

 private:
  host::ToolSpec spec_;
  host::ToolDescriptor descriptor_;
  std::shared_ptr<async::WatchSender<bool>> gate_;
};

// The fixture keeps a pointer to this module after the runtime has taken it, and reaches the order
// tool's call count and the gate through it.
class TestTools final : public host::Module {
 public:
  std::string name() const override { return "test"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override {
    // The first refused registration is returned and the rest are not tried, so a name clash stops
    // the build with its own error.
    if (auto r = registry.register_tool(order); !r) return r;
    if (auto r = registry.register_tool(std::make_shared<EchoTool>(spec("test.echo", host::ToolRisk::read))); !r)
      return r;
    return registry.register_tool(std::make_shared<GateTool>(gate));
  }
  // Its financial risk is what makes an outside client's call wait for approval; `calls` then
  // tells whether the handler ran.
  std::shared_ptr<EchoTool> order = std::make_shared<EchoTool>(spec("test.order", host::ToolRisk::financial));
  std::shared_ptr<async::WatchSender<bool>> gate = std::make_shared<async::WatchSender<bool>>(false);
};

// Runs a whole runtime on three threads while the test thread acts as its clients, over a real
// port. Time comes from a fake clock, so expiry and health periods are crossed by advancing it.
// SetUp seeds the database, builds, copies what the tests need out of the runtime and then gives
// it to the serve task; TearDown undoes this in the opposite order.
class Flow : public ::testing::Test {
 protected:
  // Runs on the data directory before the runtime is built (the MCP clients are read
  // at start): an outside client with a supervised token.
  virtual void seed(const std::filesystem::path& dir) {
    auto opened = store::Store::open_main(dir);
    ASSERT_TRUE(opened.has_value());
    auto conn = opened->store.conn();
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute(
        "INSERT INTO mcp_clients (client_id, name, kind, token_hash, policy, created_at) "
        "VALUES ('client-1', 'Outside', 'custom', ?1, 'supervised', 0)",
        {mcp::sha256_hex(kMcpToken)}));
  }

  void SetUp() override {
    // The threads start before the build because the test thread blocks on its future below:
    // something else has to drive the coroutine. The work guard keeps run() from returning while
    // there is nothing to do yet.
    for (int i = 0; i < 3; ++i) threads_.emplace_back([this] { io_.run(); });
    seed(dir_.path());
    ServeConfig config;
    config.data_dir = dir_.path();
    config.clock = clock_;
    // A local copy, so the builder captures the shared pointer and not the fixture.
    auto module = tools_;
    std::vector<ModuleBuilder> extra = {[module](const host::ModuleContext&) {
      return std::expected<std::shared_ptr<host::Module>, std::string>(module);
    }};
    // The strand keeps the build's steps from running at the same time on two of the three
    // threads.
    auto built = asio::co_spawn(asio::make_strand(io_),
                                Runtime::build(std::move(config), std::move(extra), io_.get_executor(), blocking_),
                                asio::use_future)
                     .get();
    ASSERT_TRUE(built.has_value()) << built.error();
    // All that the tests use later is taken here, before `built` is moved into the serve task and
    // left empty.
    rt_ = built->get();
    ws_ = rt_->ws;
    port_ = rt_->state->port;
    token_ = rt_->state->token;
    // A store handle of the fixture's own, so that rows can still be read once serve has ended.
    db_.emplace(*rt_->store);
    served_.emplace(io_, std::move(*built));
  }
  void TearDown() override {
    // The stop comes first, while the threads still run io_, as serve needs them to finish. Only
    // then are the guard dropped, the context stopped and the threads joined; a thread destroyed
    // unjoined would end the process.
    stop();
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  void stop() {
    // No result means there is nothing to check: SetUp failed before serving began, or a test has
    // already called stop() and TearDown calls it again.
    const auto result = served_ ? served_->stop() : std::nullopt;
    if (!result) return;
    EXPECT_TRUE(result->has_value()) << result->error();
    // Serve ends after its WebSocket connections: none is left running against a
    // runtime being taken down.
    EXPECT_EQ(ws_->open_connections.get(), 0u);
  }

  // `arguments` is pasted in as it is and must be JSON text; the doubled braces are fmt's escape
  // for single ones. Tools have their MCP names here, with "_" for ".": test_order is test.order.
  // Status 200 is expected for a call that waits for approval as well, since that is told in the
  // body.
  json::Value mcp_call(std::string_view tool, std::string_view arguments = "{}") {
    auto body = fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"tools/call","params":{{"name":"{}","arguments":{}}}}})",
                            tool, arguments);
    auto answer = http_request(port_, http::verb::post, "/mcp",
                               {{"Authorization", "Bearer " + std::string(kMcpToken)},
                                {"Content-Type", "application/json"}},
                               true, std::move(body));
    EXPECT_EQ(answer.status, 200u) << answer.body;
    return js(answer.body);
  }

  // A proven WebSocket of the window.
  std::unique_ptr<WsClient> window() {
    auto c = std::make_unique<WsClient>(port_, true);
    auto hello = js(c->hello(false, token_));
    // Without an accepted hello the later requests would fail for a reason of their own, so it is
    // checked here.
    EXPECT_TRUE(hello.find("result")) << json::to_text(hello);
    return c;
  }

  // Reads frames until the answer with `id`; events met on the way are kept.
  json::Value answer(WsClient& c, int id) {
    // At most 50 frames are read, so a missing answer fails the test and does not loop for ever.
    // Each frame that is not the wanted answer is kept, answers to other ids included; event()
    // later drops those, as they have no params.
    for (int i = 0; i < 50; ++i) {
      auto text = c.read().value_or("");
      auto frame = js(text);
      if (const auto* got = frame.find("id"); got && json::to_text(*got) == std::to_string(id)) {
        // The raw text is kept for expect_key_order, which checks the order on the wire.
        last_text_ = text;
        return frame;
      }
      events_.push_back(std::move(frame));
    }
    ADD_FAILURE() << "no answer " << id;
    return {};
  }
  // The next event's data on `topic`, from what was kept or the socket.
  json::Value event(WsClient& c, std::string_view topic) {
    // Kept frames go first, in the order they arrived. A frame on another topic is thrown away,
    // not put back, so events of two topics must be asked for in the order they come; where that
    // order is open, a test has to read the frames itself.
    for (int i = 0; i < 50; ++i) {
      json::Value frame;
      if (!events_.empty()) {
        frame = std::move(events_.front());
        events_.erase(events_.begin());
      } else {
        frame = c.read_json();
      }
      const auto* params = frame.find("params");
      if (params && params->find("topic") && params->find("topic")->as_string() == topic) return *params->find("data");
    }
    ADD_FAILURE() << "no event on " << topic;
    return {};
  }

  // `sql` selects one text column and has one parameter, ?1. Without a row, or when the column is
  // not readable as text, the result stays empty; of several rows the last one read counts.
  std::optional<std::string> stored_text(const std::string& sql, const std::string& key) {
    auto conn = db_->conn();
    EXPECT_TRUE(conn);
    auto stmt = (*conn)->prepare(sql);
    EXPECT_TRUE(stmt);
    std::optional<std::string> out;
    const store::SqlParam params[] = {key};
    (void)store::collect_rows(*stmt, params, [&](const store::Row& row) -> store::StoreResult<bool> {
      auto text = row.text(0);
      if (text) out = *text;
      return true;
    });
    return out;
  }

  // With approvals.staleAfterSeconds at 5, an outside client's approval approved 7 s
  // later is refused as stale and its call never runs.
  void approve_too_late(WsClient& c) {
    // Ids 40 and 41 stay clear of the low ones the calling tests have used on the same socket.
    c.send(R"({"jsonrpc":"2.0","id":40,"method":"subscribe","params":{"topic":"approvals"}})");
    answer(c, 40);
    // The snapshot is taken off first, so the next event is the request itself.
    event(c, "approvals");
    mcp_call("test_order");
    auto requested = event(c, "approvals");
    const auto& approval = *requested.find("approval");
    // The times are in nanoseconds: 5 s apart is 5,000,000,000, which shows that the setting
    // reached this approval.
    EXPECT_EQ(std::int64_t(approval.find("staleAt")->as_uint() - approval.find("createdAt")->as_uint()), 5'000'000'000);
    clock_->advance(7s);
    // Waiting for this event before resolving makes sure the approval has already expired when the
    // request arrives; without it the answer would depend on which came first.
    EXPECT_EQ(event(c, "approvals").find("type")->as_string(), "stale");  // the expiry timer's
    c.send(fmt::format(R"({{"jsonrpc":"2.0","id":41,"method":"approvals.resolve","params":{{"approvalId":"{}",)"
                       R"("decision":"approve","previewHash":"{}"}}}})",
                       approval.find("id")->as_string(), approval.find("previewHash")->as_string()));
    auto refused = answer(c, 41);
    ASSERT_TRUE(refused.find("error")) << json::to_text(refused);
    // The same code as for an approval that was already decided; the message names the state.
    EXPECT_EQ(refused.find("error")->find("code")->as_int(), -32012);
    EXPECT_EQ(refused.find("error")->find("message")->as_string(), "approval already Stale");
    EXPECT_EQ(tools_->order->calls.load(), 0);
  }

  // Audit rows are queued and written later, so a test waits for the queue before it reads the
  // tables. It goes through rt_ and so belongs before stop().
  void flush_audit() { asio::co_spawn(io_, audit_queue().flush(), asio::use_future).get(); }
  observer::AuditQueue audit_queue() { return rt_->audit->queue(); }

  // The pool goes after the io_context: a request the stop dropped is destroyed with
  // the io_context, and the runtime it holds may still name the pool.
  async::BlockingPool blocking_{2};
  asio::io_context io_;
  // Optional so that TearDown can let go of it before the context itself is destroyed.
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  std::vector<std::thread> threads_;
  TempDir dir_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<TestTools> tools_ = std::make_shared<TestTools>();
  // Not to be used after stop().
  Runtime* rt_ = nullptr;  // owned by the serve task
  std::shared_ptr<ws::WsRuntime> ws_;
  std::uint16_t port_ = 0;
  std::string token_;
  std::optional<store::Store> db_;
  std::optional<corvane::testing::ServedRuntime> served_;
  // Shared by answer() and event() and not split by connection, so a test should keep to one
  // window.
  std::vector<json::Value> events_;
  std::string last_text_;  // the text of the last answer
};

// Where each key first appears in `text`, in the order given; fails when one is missing
// or out of order.
void expect_key_order(const std::string& text, std::initializer_list<std::string_view> keys) {
  // Each search starts where the previous key was found, so a key that also occurs earlier does
  // not count. In the approval's answer, "result" opens the envelope, yet the "result" near the
  // end of the list must be found after "replaces".
  std::size_t last = 0;
  for (auto k : keys) {
    auto at = text.find(fmt::format("\"{}\":", k), last);
    ASSERT_NE(at, std::string::npos) << k << " in " << text;
    last = at;
  }
}

TEST_F(Flow, ToolCallsAreStreamedAndAudited) {
  auto c = window();
  // With replay off no snapshot comes, so the first event is the call's "started".
  c->send(R"({"jsonrpc":"2.0","id":2,"method":"subscribe","params":{"topic":"tool.calls","replay":false}})");
  EXPECT_TRUE(answer(*c, 2).find("result"));
  c->send(R"({"jsonrpc":"2.0","id":3,"method":"tools.invoke","params":{"name":"test.echo","input":{"x":1}}})");
  auto invoked = answer(*c, 3);
  auto call_id = invoked.find("result")->find("callId")->as_string();
  // The events may reach the socket before or after the answer; either way they are read in order,
  // from events_ or from the socket.
  auto started = event(*c, "tool.calls");
  auto finished = event(*c, "tool.calls");
  EXPECT_EQ(started.find("phase")->as_string(), "started");
  EXPECT_EQ(finished.find("phase")->as_string(), "finished");
  EXPECT_EQ(finished.find("call")->find("callId")->as_string(), call_id);
  EXPECT_EQ(finished.find("call")->find("status")->as_string(), "ok");
  // The row is written behind the answer, so the read below has to wait for the queue.
  flush_audit();
  EXPECT_EQ(stored_text("SELECT status FROM tool_calls WHERE call_id = ?1", call_id), "ok");

  // A filter on another kind of caller forwards none of the user's calls.
  c->send(R"({"jsonrpc":"2.0","id":4,"method":"subscribe","params":{"topic":"tool.calls","params":{"origin":"external"},"replay":false}})");
  auto external_only = answer(*c, 4).find("result")->find("subscriptionId")->as_string();
  c->send(R"({"jsonrpc":"2.0","id":5,"method":"tools.invoke","params":{"name":"test.echo"}})");
  answer(*c, 5);
  // The first subscription is still open and gets both events of the second call, started and
  // finished. Reading them shows that the call was published while the filtered subscription
  // existed.
  for (int i = 0; i < 2; ++i) {
    auto e = event(*c, "tool.calls");
    (void)e;
  }
  // The subscription id does not exist; the request serves just as a point to read up to. Whatever
  // was forwarded before its answer is now in events_.
  c->send(R"({"jsonrpc":"2.0","id":6,"method":"unsubscribe","params":{"subscriptionId":"x"}})");
  answer(*c, 6);
  for (const auto& e : events_)
    EXPECT_NE(e.find("params")->find("subscriptionId")->as_string(), external_only) << json::to_text(e);
}

TEST_F(Flow, CoreTopicSnapshotsAndRefusals) {
  auto c = window();
  struct Case {
    std::string params;
    std::string expected;  // the answer's error, or "" for a result
  };
  // -32602 is JSON-RPC's code for invalid params. The refused ones have a number where an id
  // should be text, or text where an object should be. An account without drafts is no error.
  const std::vector<Case> cases = {
      {R"({"topic":"tool.calls","params":{"sessionId":5}})", "-32602"},
      {R"({"topic":"tool.calls","params":"all"})", "-32602"},
      {R"({"topic":"drafts","params":{"accountId":7}})", "-32602"},
      {R"({"topic":"approvals"})", ""},
      {R"({"topic":"drafts","params":{"accountId":"acc-without-drafts"}})", ""},
      {R"({"topic":"notifications"})", ""},
  };
  int id = 10;
  for (const auto& k : cases) {
    // Ids run from 11 to 16, so each answer is matched to its own case.
    c->send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"subscribe","params":{}}})", ++id, k.params));
    auto a = answer(*c, id);
    if (k.expected.empty()) {
      EXPECT_TRUE(a.find("result")) << k.params << " " << json::to_text(a);
      continue;
    }
    ASSERT_TRUE(a.find("error")) << k.params;
    EXPECT_EQ(json::to_text(*a.find("error")->find("code")), k.expected) << k.params;
    // The prefix is checked and the rest left open, as the detail differs by case.
    EXPECT_EQ(a.find("error")->find("message")->as_string().rfind("invalid params: ", 0), 0u) << k.params;
  }
  // One snapshot event in all: the empty list of approvals. It may come after a later
  // request's answer, so it is read from the socket when that answer came first.
  c->send(R"({"jsonrpc":"2.0","id":99,"method":"unsubscribe","params":{"subscriptionId":"x"}})");
  answer(*c, 99);
  if (events_.empty()) events_.push_back(c->read_json());
  // The accepted drafts and notifications subscriptions must add nothing here: with nothing to
  // show they send no snapshot, while approvals sends its empty list.
  ASSERT_EQ(events_.size(), 1u);
  const auto& data = *events_[0].find("params")->find("data");
  EXPECT_EQ(data.find("type")->as_string(), "snapshot");
  EXPECT_TRUE(data.find("pending")->as_array().empty());
  // A snapshot has number 0 on its subscription.
  EXPECT_EQ(events_[0].find("params")->find("seq")->as_uint(), 0u);
}

TEST_F(Flow, AnOutsideFinancialCallRunsOnlyOnceTheUserApproves) {
  auto c = window();
  c->send(R"({"jsonrpc":"2.0","id":2,"method":"subscribe","params":{"topic":"approvals"}})");
  answer(*c, 2);
  EXPECT_EQ(event(*c, "approvals").find("type")->as_string(), "snapshot");

  // The MCP call does not block until the user decides: it returns at once with a text saying that
  // it waits.
  auto pending = mcp_call("test_order", R"({"qty":1})");
  EXPECT_NE(json::to_text(pending).find("waits for the user's approval"), std::string::npos) << json::to_text(pending);
  EXPECT_EQ(tools_->order->calls.load(), 0);

  auto requested = event(*c, "approvals");
  ASSERT_EQ(requested.find("type")->as_string(), "requested") << json::to_text(requested);
  // A reference into `requested`, which must stay unchanged as long as `approval` is used; the
  // second resolve below still reads the hash from it.
  const auto& approval = *requested.find("approval");
  auto approval_id = approval.find("id")->as_string();
  EXPECT_EQ(approval.find("origin")->find("kind")->as_string(), "external");

  // The decision carries the hash from the event along with the id, tying it to the preview that
  // was shown.
  c->send(fmt::format(R"({{"jsonrpc":"2.0","id":3,"method":"approvals.resolve","params":{{"approvalId":"{}",)"
                      R"("decision":"approve","previewHash":"{}"}}}})",
                      approval_id, approval.find("previewHash")->as_string()));
  auto resolved = answer(*c, 3);
  ASSERT_TRUE(resolved.find("result")) << json::to_text(resolved);
  // Checked on the raw text of the answer just read, so no other answer() may come between.
  expect_key_order(last_text_, {"approval", "id", "kind", "status", "origin", "sessionId", "callId", "tool", "risk",
                                "input", "preview", "previewHash", "draftId", "environment", "instrument",
                                "createdAt", "staleAt", "maxTicks", "ticksSeen", "resolution", "replacedBy",
                                "replaces", "result", "replacement"});
  EXPECT_EQ(resolved.find("result")->find("approval")->find("status")->as_string(), "approved");
  // Approving runs the held call, and its outcome comes back in the same answer: the outer result
  // belongs to the request, the inner one to the tool.
  EXPECT_EQ(resolved.find("result")->find("result")->find("status")->as_string(), "ok");
  EXPECT_EQ(tools_->order->calls.load(), 1);
  EXPECT_EQ(event(*c, "approvals").find("type")->as_string(), "resolved");

  // The same approval again: refused, and the handler does not run a second time.
  c->send(fmt::format(R"({{"jsonrpc":"2.0","id":4,"method":"approvals.resolve","params":{{"approvalId":"{}",)"
                      R"("decision":"approve","previewHash":"{}"}}}})",
                      approval_id, approval.find("previewHash")->as_string()));
  EXPECT_EQ(answer(*c, 4).find("error")->find("code")->as_int(), -32012);
  // Still 1: an approval is used up by its first decision, so a repeated click cannot place a
  // second order.
  EXPECT_EQ(tools_->order->calls.load(), 1);
  flush_audit();
  EXPECT_EQ(stored_text("SELECT status FROM approvals WHERE approval_id = ?1", approval_id), "approved");
}

TEST_F(Flow, AnApprovalLeftAloneExpiresAndQueuedRowsOutliveTheStop) {
  auto c = window();
  c->send(R"({"jsonrpc":"2.0","id":2,"method":"subscribe","params":{"topic":"approvals"}})");
  answer(*c, 2);
  event(*c, "approvals");
  mcp_call("test_order");
  auto requested = event(*c, "approvals");
  auto approval_id = requested.find("approval")->find("id")->as_string();
  clock_->advance(61s);  // past the default 60 s; the expiry timer ticks every second
  // Reading the event waits for the timer's tick in real time; advancing the clock alone does not
  // mean the expiry has been handled.
  auto stale = event(*c, "approvals");
  EXPECT_EQ(stale.find("type")->as_string(), "stale");
  EXPECT_EQ(stale.find("approval")->find("id")->as_string(), approval_id);
  EXPECT_EQ(tools_->order->calls.load(), 0);

  // Records queued right before the stop are stored before serve ends.
  c.reset();
  host::ToolCallRecord last;
  last.call_id = "call_queued_at_stop";
  last.tool = "test.echo";
  last.origin = core::Origin::user();
  last.status = host::ToolCallStatus::ok;
  // Sent without a flush, so the row can be in the table afterwards just if the stop empties the
  // queue.
  audit_queue().send(host::to_tool_call_row(last));
  stop();
  // Read through the fixture's own store handle, as the runtime has gone with the serve task.
  EXPECT_EQ(stored_text("SELECT status FROM approvals WHERE approval_id = ?1", approval_id), "stale");
  EXPECT_EQ(stored_text("SELECT status FROM tool_calls WHERE call_id = ?1", "call_queued_at_stop"), "ok");
}

TEST_F(Flow, StalenessSetWhileRunningIsApplied) {
  auto c = window();
  // Set through the tool on a running runtime; approve_too_late then sees approvals made with 5 s
  // in place of the default 60 s, without a restart.
  c->send(R"({"jsonrpc":"2.0","id":2,"method":"tools.invoke","params":{"name":"settings.set","input":{"key":"approvals.staleAfterSeconds","value":5}}})");
  auto set = answer(*c, 2);
  ASSERT_EQ(set.find("result")->find("status")->as_string(), "ok") << json::to_text(set);
  approve_too_late(*c);
}

// Puts the setting in the database before the runtime is built, so the value has to come from the
// read at start and not from a change notice.
class FlowWithStoredStaleness : public Flow {
 protected:
  void seed(const std::filesystem::path& dir) override {
    // The base's outside client is still needed: approve_too_late makes its call with that
    // client's token.
    Flow::seed(dir);
    auto opened = store::Store::open_main(dir);
    ASSERT_TRUE(opened.has_value());
    ASSERT_TRUE(store::SettingsRepo(opened->store).put("approvals.staleAfterSeconds", json::Value(5), 0));
  }
};

TEST_F(FlowWithStoredStaleness, StalenessStoredBeforeStartIsRead) {
  auto c = window();
  approve_too_late(*c);
}

TEST_F(Flow, HealthAndCapabilitiesAnswerSnapshotsAndHealthFollowsItsPeriod) {
  auto c = window();
  c->send(R"({"jsonrpc":"2.0","id":2,"method":"subscribe","params":{"topic":"capabilities"}})");
  answer(*c, 2);
  // Read as text and not through event(), since the key order is checked on what was sent.
  auto caps = c->read().value_or("");
  EXPECT_NE(caps.find(R"("seq":0)"), std::string::npos) << caps;
  expect_key_order(caps, {"methods", "topics", "toolCount", "market", "intel", "mcp", "agents"});

  c->send(R"({"jsonrpc":"2.0","id":3,"method":"subscribe","params":{"topic":"health","replay":false}})");
  answer(*c, 3);
  auto first = event(*c, "health");
  // The runtime reports on itself as the first provider.
  const auto& own = first.find("providers")->as_array().at(0);
  EXPECT_EQ(own.find("displayName")->as_string(), "Corvane runtime 0.1.0");
  EXPECT_EQ(own.find("status")->as_string(), "ok");
  auto checked = own.find("checkedAt")->as_uint();
  // Exactly one period of the health topic, so the next timed publication is due.
  clock_->advance(5s);
  // The first publication may come just after the snapshot; the next one is 5 s later.
  auto at = [](const json::Value& e) { return e.find("providers")->as_array().at(0).find("checkedAt")->as_uint(); };
  auto next = event(*c, "health");
  // An equal checkedAt means this was the first publication, made before the clock moved. The one
  // after it carries the new time, 5,000,000,000 ns later.
  if (at(next) == checked) next = event(*c, "health");
  EXPECT_EQ(at(next), checked + 5'000'000'000u);
}

TEST_F(Flow, AChangeOfTheMarketRouterPublishesCapabilitiesAndHealth) {
  auto c = window();
  c->send(R"({"jsonrpc":"2.0","id":2,"method":"subscribe","params":{"topic":"capabilities"}})");
  answer(*c, 2);
  event(*c, "capabilities");  // the snapshot
  c->send(R"({"jsonrpc":"2.0","id":3,"method":"subscribe","params":{"topic":"health"}})");
  answer(*c, 3);
  event(*c, "health");  // the snapshot
  // Called directly, as a provider coming or going would need more set up; the notice alone must
  // cause both publications.
  rt_->market_router->notify_changed();
  // Nothing was published on either topic before the change: the next event of each is
  // the change's. Each subscription forwards on its own, so the window may get them in
  // either order.
  std::optional<json::Value> caps;
  std::optional<json::Value> health;
  // event() does not fit here: waiting for one topic, it would throw away the other's event if
  // that came first. This loop keeps the first of each and gives up after 50 frames.
  for (int i = 0; i < 50 && (!caps || !health); ++i) {
    auto frame = c->read_json();
    const auto* params = frame.find("params");
    if (!params || !params->find("topic")) continue;
    auto topic = params->find("topic")->as_string();
    if (topic == "capabilities" && !caps) caps = *params->find("data");
    if (topic == "health" && !health) health = *params->find("data");
  }
  ASSERT_TRUE(caps && health);
  EXPECT_TRUE(caps->find("topics")) << json::to_text(*caps);
  EXPECT_TRUE(health->find("providers")) << json::to_text(*health);
}

TEST_F(Flow, ASlowInvokeDoesNotHoldBackALaterList) {
  auto c = window();
  c->send(R"({"jsonrpc":"2.0","id":2,"method":"tools.invoke","params":{"name":"test.slow"}})");
  c->send(R"({"jsonrpc":"2.0","id":3,"method":"tools.list"})");
  // The gate is still shut, so the invoke cannot have answered. If requests of one socket were
  // handled strictly one after another, the list would wait behind it and this read would get
  // nothing.
  auto first = c->read_json();
  EXPECT_EQ(first.find("id")->as_uint(), 3u);
  // Opening the gate also lets the waiting call end before the runtime is stopped.
  tools_->gate->send(true);
  EXPECT_EQ(answer(*c, 2).find("result")->find("status")->as_string(), "ok");
}

TEST_F(Flow, CardsGet) {
  auto c = window();
  host::Card card;
  card.id = "card-1";
  card.updated_at = core::Timestamp{1};
  rt_->cards->upsert(card);
  card.updated_at = core::Timestamp{2};
  // The second upsert has the same id and must replace the first: the last case expects updatedAt
  // 2 and not 1.
  rt_->cards->upsert(card);
  struct Case {
    std::string input;
    std::string status;
    std::string code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"{}", "error", "invalid_input", ""},
      {R"({"cardId":"card-9"})", "error", "not_found", "no card card-9"},
      {R"({"cardId":"card-1"})", "ok", "", ""},
  };
  int id = 1;
  for (const auto& k : cases) {
    c->send(fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools.invoke","params":{{"name":"cards.get","input":{}}}}})",
                        ++id, k.input));
    auto answered = answer(*c, id);
    const auto& result = *answered.find("result");
    // A tool's failure comes inside a successful JSON-RPC result, as status "error" with its own
    // code, so the frame is looked up under "result" in all three cases.
    EXPECT_EQ(result.find("status")->as_string(), k.status) << k.input;
    if (k.status == "ok") {
      EXPECT_EQ(result.find("output")->find("updatedAt")->as_uint(), 2u);
      continue;
    }
    EXPECT_EQ(result.find("error")->find("code")->as_string(), k.code) << k.input;
    // An empty message in the table means the wording is not checked, just the code.
    if (!k.message.empty()) {
      EXPECT_EQ(result.find("error")->find("message")->as_string(), k.message);
    }
  }
}

}  // namespace
}  // namespace corvane::runtime::testing
