// The MCP endpoint as an HTTP handler: the browser and token refusals, the stored-client
// token look-up by SHA-256, the MCP methods, tool visibility and tool calls.
#include <gtest/gtest.h>

#include <boost/beast/http/field.hpp>

#include "async/blocking.hpp"
#include "runtime/mcp/mcp_clients.hpp"
#include "runtime/mcp/mcp_endpoint.hpp"
#include "store/store.hpp"
#include "runtime/ws_fixture.hpp"

namespace corvane::runtime::testing {
namespace {

namespace http = boost::beast::http;
using mcp::HttpRequest;
using mcp::HttpResponse;

// Any text can serve as a token in these tests, because the table holds only its SHA-256 and the
// rows are inserted directly, not through add_client.
constexpr std::string_view kToken = "mcp_token_one";
constexpr std::string_view kReadOnlyToken = "mcp_token_two";

// Fixture that hands requests straight to handle_mcp, with no socket between. The endpoint knows
// callers from two places: clients loaded from the store, here one supervised and one read-only,
// and principals held in memory, here agent_token.
class McpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = store::Store::open_temp();
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
    auto conn = store_->conn();
    ASSERT_TRUE(conn);
    auto insert = (*conn)->prepare(
        "INSERT INTO mcp_clients (client_id, name, kind, token_hash, policy, created_at) VALUES (?1, ?2, 'custom', ?3, ?4, 0)");
    ASSERT_TRUE(insert);
    // The hashes need names of their own: the parameters below are string_views into them and must
    // stay valid while execute runs.
    std::string h1 = mcp::sha256_hex(kToken), h2 = mcp::sha256_hex(kReadOnlyToken);
    ASSERT_TRUE(insert->execute({std::string_view("client-1"), std::string_view("One"), std::string_view(h1),
                                 std::string_view("supervised")}));
    ASSERT_TRUE(insert->execute({std::string_view("client-2"), std::string_view("Two"), std::string_view(h2),
                                 std::string_view("read_only")}));
    endpoint_.invoker = rt_.invoker;
    endpoint_.principals = std::make_shared<mcp::McpPrincipals>();
    endpoint_.principals->insert("agent_token", core::Origin::external("agent-x"));
    // Loaded after the inserts, so that the registry knows both tokens.
    auto loaded = mcp::McpClients::load(*store_, *pool_, rt_.clock, {"/c", {"mcp-stdio"}}, std::nullopt);
    ASSERT_TRUE(loaded) << loaded.error();
    endpoint_.clients = *loaded;
    endpoint_.server = std::make_shared<mcp::McpServer>(rt_.invoker, rt_.registry, nullptr);
  }

  // Sends one request and waits for its response. The defaults make it a POST from client-1, so a
  // test names only what it changes; nullopt for auth or protocol_version leaves the header out
  // altogether.
  HttpResponse post(std::string body, std::optional<std::string> auth = std::string("Bearer ") + std::string(kToken),
                    http::verb verb = http::verb::post, bool origin = false,
                    std::optional<std::string> protocol_version = std::nullopt) {
    HttpRequest req{verb, "/mcp", 11};
    if (protocol_version) req.set("MCP-Protocol-Version", *protocol_version);
    if (auth) req.set(http::field::authorization, *auth);
    if (origin) req.set(http::field::origin, "http://127.0.0.1:5173");
    req.body() = std::move(body);
    // Sets Content-Length from the body, so it has to come after the body is assigned.
    req.prepare_payload();
    std::optional<HttpResponse> out;
    boost::asio::co_spawn(
        rt_.io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await mcp::handle_mcp(endpoint_, std::move(req))); },
        boost::asio::detached);
    // Tests post many times on one io_context, which stays stopped after running out of work until
    // it is restarted.
    rt_.io.restart();
    while (!out) rt_.io.run_one();
    return std::move(*out);
  }

  // Members are destroyed from the last to the first, so endpoint_ lets go of its pointers before
  // the store, the pool and the runtime go.
  TestRuntime rt_;
  std::shared_ptr<async::BlockingPool> pool_ = std::make_shared<async::BlockingPool>(1);
  std::optional<store::Store> store_;
  mcp::McpEndpoint endpoint_;
};

TEST_F(McpTest, RefusalsBeforeTheMessage) {
  struct Case {
    std::string name;
    std::optional<std::string> auth;
    http::verb verb;
    bool origin;
    http::status status;
    std::string body;
  };
  const std::string unauthorized = R"({"error":"unauthorized"})";
  // The cases also fix the order of the checks. A GET without a token gets 405 and not 401, and a
  // request with an Origin gets 403 with or without a token, so both are judged before the token.
  // The scheme must read "Bearer" in this case, followed by exactly one space.
  const std::vector<Case> cases = {
      {"no token", std::nullopt, http::verb::post, false, http::status::unauthorized, unauthorized},
      {"lower-case bearer", "bearer " + std::string(kToken), http::verb::post, false, http::status::unauthorized,
       unauthorized},
      {"empty bearer", "Bearer ", http::verb::post, false, http::status::unauthorized, unauthorized},
      {"two spaces", "Bearer  " + std::string(kToken), http::verb::post, false, http::status::unauthorized,
       unauthorized},
      {"unknown token", "Bearer nope", http::verb::post, false, http::status::unauthorized, unauthorized},
      {"origin with token", "Bearer " + std::string(kToken), http::verb::post, true, http::status::forbidden,
       R"({"error":"not from a browser"})"},
      {"origin without token", std::nullopt, http::verb::post, true, http::status::forbidden,
       R"({"error":"not from a browser"})"},
      {"GET", std::nullopt, http::verb::get, false, http::status::method_not_allowed,
       R"({"error":"POST JSON-RPC to /mcp"})"},
      {"DELETE", std::nullopt, http::verb::delete_, false, http::status::method_not_allowed,
       R"({"error":"POST JSON-RPC to /mcp"})"},
  };
  for (const auto& c : cases) {
    // The body is a valid ping each time, so a refusal can only come from the method or the
    // headers.
    auto res = post(R"({"jsonrpc":"2.0","id":1,"method":"ping"})", c.auth, c.verb, c.origin);
    EXPECT_EQ(res.result(), c.status) << c.name;
    EXPECT_EQ(res.body(), c.body) << c.name;
    // HTTP requires a 401 to name its scheme in WWW-Authenticate and a 405 to list the permitted
    // methods in Allow.
    if (c.status == http::status::unauthorized) {
      EXPECT_EQ(res[http::field::www_authenticate], "Bearer") << c.name;
    }
    if (c.status == http::status::method_not_allowed) {
      EXPECT_EQ(res[http::field::allow], "POST") << c.name;
    }
  }
}

TEST_F(McpTest, BodiesThatAreNotOneObject) {
  // A bare 5 or a text is valid JSON but no object, and gets the same parse error as the broken
  // "{". The id is null because there is none to read.
  for (std::string body : {"", "5", "{", "\"text\""}) {
    auto res = post(body);
    EXPECT_EQ(res.result(), http::status::bad_request) << body;
    EXPECT_EQ(res.body(), R"({"error":{"code":-32700,"message":"one JSON-RPC object"},"id":null,"jsonrpc":"2.0"})");
  }
  // One byte over the limit. Blanks alone would not parse either, so 413 in place of 400 shows
  // that the size is judged before the content.
  auto big = post(std::string(mcp::kMaxBodyBytes + 1, ' '));
  EXPECT_EQ(big.result(), http::status::payload_too_large);
}

// A batch is answered as the request's protocol version says: 2025-03-26 (or no version
// named) has batches, the later versions refuse them as an invalid request.
TEST_F(McpTest, Batches) {
  // Three elements give two answers: the middle one has no id, so it is a notification and gets
  // none. The answers keep the order of the requests, and an id comes back with its type, number
  // or text.
  const std::string two = R"([{"id":1,"method":"ping"},{"method":"notifications/initialized"},{"id":"b","method":"nope"}])";
  const std::string pong = R"({"id":1,"jsonrpc":"2.0","result":{}})";
  const std::string nope = R"({"error":{"code":-32601,"message":"unknown method nope"},"id":"b","jsonrpc":"2.0"})";
  struct Case {
    std::string name;
    std::optional<std::string> version;
    std::string body;
    http::status status;
    std::string answer;
  };
  // Inside an accepted batch an error belongs to its element: the 5 gets an error with a null id,
  // the ping after it is still answered, and the status stays 200. A batch of notifications alone
  // has nothing to answer and gives 202 without a body. An empty or refused batch gives 400 and a
  // single error object, not an array.
  const std::vector<Case> cases = {
      {"2025-03-26", "2025-03-26", two, http::status::ok, "[" + pong + "," + nope + "]"},
      {"no version named", std::nullopt, two, http::status::ok, "[" + pong + "," + nope + "]"},
      {"notifications only", "2025-03-26", R"([{"method":"a"},{"method":"b"}])", http::status::accepted, ""},
      {"an element that is not an object", "2025-03-26", R"([5,{"id":2,"method":"ping"}])", http::status::ok,
       R"([{"error":{"code":-32600,"message":"not a JSON-RPC object"},"id":null,"jsonrpc":"2.0"},{"id":2,"jsonrpc":"2.0","result":{}}])"},
      {"empty", "2025-03-26", "[]", http::status::bad_request,
       R"({"error":{"code":-32600,"message":"empty batch"},"id":null,"jsonrpc":"2.0"})"},
      {"2025-06-18", "2025-06-18", two, http::status::bad_request,
       R"({"error":{"code":-32600,"message":"MCP 2025-06-18 has no batches: send one JSON-RPC object"},"id":null,"jsonrpc":"2.0"})"},
      {"2025-11-25", "2025-11-25", two, http::status::bad_request,
       R"({"error":{"code":-32600,"message":"MCP 2025-11-25 has no batches: send one JSON-RPC object"},"id":null,"jsonrpc":"2.0"})"},
  };
  for (const auto& c : cases) {
    auto res = post(c.body, std::string("Bearer ") + std::string(kToken), http::verb::post, false, c.version);
    EXPECT_EQ(res.result(), c.status) << c.name;
    EXPECT_EQ(res.body(), c.answer) << c.name;
  }
}

TEST_F(McpTest, Methods) {
  struct Case {
    std::string body;
    std::string answer;  // the whole body, or a prefix ending in "..."
  };
  // Errors of the JSON-RPC layer travel with status 200. An id of null still counts as an id, so
  // that ping is answered. Tools are called by their exposed name, test_echo; the dotted test.echo
  // is unknown, and a private tool gets the same answer as a missing one. Missing arguments become
  // an empty object, while an array is passed on as it is.
  const std::vector<Case> cases = {
      {R"({"id":null,"method":"ping"})", R"({"id":null,"jsonrpc":"2.0","result":{}})"},
      {R"({"id":1,"method":"resources/list"})",
       R"({"error":{"code":-32601,"message":"unknown method resources/list"},"id":1,"jsonrpc":"2.0"})"},
      {R"({"id":2,"method":"tools/call","params":{"name":"test.echo"}})",
       R"({"error":{"code":-32602,"message":"no tool test.echo"},"id":2,"jsonrpc":"2.0"})"},
      {R"({"id":3,"method":"tools/call","params":{"name":"test_private"}})",
       R"({"error":{"code":-32602,"message":"no tool test_private"},"id":3,"jsonrpc":"2.0"})"},
      {R"({"id":4,"method":"tools/call","params":{}})",
       R"({"error":{"code":-32602,"message":"tools/call needs a name"},"id":4,"jsonrpc":"2.0"})"},
      {R"({"id":5,"method":"tools/call","params":{"name":"test_echo"}})",
       R"({"id":5,"jsonrpc":"2.0","result":{"content":[{"text":"{\"echo\":{}}","type":"text"}],"isError":false,"structuredContent":{"echo":{}}}})"},
      {R"({"id":6,"method":"tools/call","params":{"name":"test_echo","arguments":[1]}})",
       R"({"id":6,"jsonrpc":"2.0","result":{"content":[{"text":"{\"echo\":[1]}","type":"text"}],"isError":false,"structuredContent":{"echo":[1]}}})"},
  };
  for (const auto& c : cases) {
    auto res = post(c.body);
    EXPECT_EQ(res.result(), http::status::ok) << c.body;
    EXPECT_EQ(res.body(), c.answer) << c.body;
  }
  // The origin comes from the client_id of the row whose hash matched the token, so this follows
  // the caller's identity from the header down to the tool.
  EXPECT_EQ(rt_.echo->last_origin, "external:client-1");
}

TEST_F(McpTest, InitializeNegotiatesTheProtocolVersion) {
  // A known version is echoed. An unknown one, or a number in place of a text, is answered with
  // 2025-06-18 and not with an error, though the newest version accepted is 2025-11-25.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"("2025-06-18")", "2025-06-18"}, {R"("2025-03-26")", "2025-03-26"}, {R"("2025-11-25")", "2025-11-25"},
      {R"("2024-11-05")", "2025-06-18"}, {"20250326", "2025-06-18"}};
  for (const auto& [given, answered] : cases) {
    // The given text is spliced in as raw JSON, which is why the cases carry their own quotes and
    // one of them can be a bare number.
    auto res = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":)" + given + "}}");
    auto v = js(res.body());
    const auto& r = *v.find("result");
    EXPECT_EQ(r.find("protocolVersion")->as_string(), answered) << given;
    EXPECT_EQ(json::to_text(*r.find("serverInfo")), R"({"name":"corvane","title":"Corvane","version":"0.1.0"})");
    EXPECT_EQ(json::to_text(*r.find("capabilities")), R"({"tools":{"listChanged":false}})");
    // Fixes the length of the instructions, so an edit that changes it has to change this number
    // too.
    EXPECT_EQ(r.find("instructions")->as_string().size(), 600u);
  }
}

TEST_F(McpTest, NotificationsAndAnswersAreAcceptedAndNotRun) {
  // What counts is the shape of the message. Without an id it is a notification, even when it
  // names tools/call; with a result or an error it is an answer, even though it has an id. Neither
  // gets a body back.
  for (std::string body : {R"({"jsonrpc":"2.0","method":"tools/call","params":{"name":"test_echo"}})",
                           R"({"method":"notifications/initialized"})", R"({"jsonrpc":"2.0","id":4,"result":{}})",
                           R"({"jsonrpc":"2.0","id":5,"error":{"code":1,"message":"no"}})"}) {
    auto res = post(body);
    EXPECT_EQ(res.result(), http::status::accepted) << body;
    EXPECT_TRUE(res.body().empty()) << body;
  }
  // The first body named a real tool, so a count of 0 shows that a call sent as a notification is
  // dropped and not run silently.
  EXPECT_EQ(rt_.echo->calls.load(), 0);
  // An id without a method, a result or an error is neither a request nor an answer. It is
  // refused, and the error carries the id back.
  EXPECT_EQ(post(R"({"jsonrpc":"2.0","id":6})").body(),
            R"({"error":{"code":-32600,"message":"not a JSON-RPC request: no method"},"id":6,"jsonrpc":"2.0"})");
}

TEST_F(McpTest, ProtocolVersionHeader) {
  // Sends the same authorized ping each time, so the result depends on the version header alone;
  // nullopt sends no such header.
  auto with = [&](std::optional<std::string> version) {
    HttpRequest req{http::verb::post, "/mcp", 11};
    req.set(http::field::authorization, "Bearer " + std::string(kToken));
    if (version) req.set("MCP-Protocol-Version", *version);
    req.body() = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
    req.prepare_payload();
    std::optional<HttpResponse> out;
    boost::asio::co_spawn(
        rt_.io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await mcp::handle_mcp(endpoint_, std::move(req))); },
        boost::asio::detached);
    rt_.io.restart();
    while (!out) rt_.io.run_one();
    return std::move(*out);
  };
  for (const char* ok : {"2025-06-18", "2025-03-26", "2025-11-25"}) EXPECT_EQ(with(ok).result(), http::status::ok) << ok;
  EXPECT_EQ(with(std::nullopt).result(), http::status::ok);
  // The header has to match a supported version in full: "2025-06-1" is only the start of one and
  // is refused. Unlike initialize, which falls back to a version of its own, this check answers
  // 400.
  for (const char* bad : {"2024-01-01", "", "2025-06-1"}) {
    auto res = with(bad);
    EXPECT_EQ(res.result(), http::status::bad_request) << bad;
    EXPECT_EQ(res.body(), R"({"error":{"code":-32600,"message":"unsupported MCP-Protocol-Version )" + std::string(bad) +
                              R"("},"id":null,"jsonrpc":"2.0"})");
  }
}

TEST_F(McpTest, ToolListsFollowTheCallersPolicy) {
  auto names = [&](std::string auth) {
    auto v = js(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", auth).body());
    std::vector<std::string> out;
    for (const auto& t : v.find("result")->find("tools")->as_array()) out.push_back(t.find("name")->as_string());
    return out;
  };
  EXPECT_EQ(names("Bearer " + std::string(kToken)), (std::vector<std::string>{"test_change", "test_echo"}));
  // A read-only caller is not shown the tool that changes state, so the list already reflects what
  // the policy lets it use.
  EXPECT_EQ(names("Bearer " + std::string(kReadOnlyToken)), (std::vector<std::string>{"test_echo"}));
  // agent_token is found among the principals and not in the store, and the fixture sets no policy
  // for its origin; it sees both tools.
  EXPECT_EQ(names("Bearer agent_token"), (std::vector<std::string>{"test_change", "test_echo"}));
  auto v = js(post(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})").body());
  const auto& tools = v.find("result")->find("tools")->as_array();
  // Comparing the whole text pins every field a client sees. The name has an underscore while the
  // title keeps the dotted form, and the sentence after "A test tool." differs for tools that
  // change state and tools that only read.
  EXPECT_EQ(json::to_text(tools[0]),
            R"({"annotations":{"destructiveHint":false,"idempotentHint":true,"openWorldHint":false,)"
            R"("readOnlyHint":false,"title":"Test test.change"},"description":"A test tool. Changes Corvane state; may )"
            R"(require the user's approval.","inputSchema":{"properties":{},"type":"object"},"name":"test_change",)"
            R"("title":"Test test.change"})");
  EXPECT_EQ(tools[1].find("description")->as_string(), "A test tool. Read-only.");
  EXPECT_TRUE(tools[1].find("annotations")->find("readOnlyHint")->as_bool());
}

TEST_F(McpTest, ExposureFollowsThePatterns) {
  // One origin serves all cases: each round sets its policy anew, and visible_tools has to follow
  // it without a new server.
  const core::Origin origin = core::Origin::external("agent-x");
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& [name, _] : endpoint_.server->visible_tools(origin)) out.push_back(name);
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    std::vector<std::string> blocked;
    std::optional<std::vector<std::string>> allowed;
    host::SessionMode mode;
    V visible;
  };
  // Patterns are matched against the dotted names. "test.*" covers everything under test, but
  // "test" alone covers only a tool of exactly that name, and "tes.*" and "*.echo" match neither
  // tool: a star stands for what follows a whole segment. For allowed, nullopt sets no limit while
  // an empty list allows nothing. Neither "*" under read_only nor naming test.private under
  // full_access shows a tool that is otherwise hidden.
  const Case cases[] = {
      {{}, std::nullopt, host::SessionMode::supervised, V{"test_change", "test_echo"}},
      {{"test.*"}, std::nullopt, host::SessionMode::supervised, V{}},
      {{"test"}, std::nullopt, host::SessionMode::supervised, V{"test_change", "test_echo"}},
      {{"tes.*", "*.echo"}, std::nullopt, host::SessionMode::supervised, V{"test_change", "test_echo"}},
      {{"test.echo"}, std::nullopt, host::SessionMode::supervised, V{"test_change"}},
      {{}, std::vector<std::string>{}, host::SessionMode::supervised, V{}},
      {{}, std::vector<std::string>{"*"}, host::SessionMode::read_only, V{"test_echo"}},
      {{}, std::vector<std::string>{"test.change", "test.private"}, host::SessionMode::full_access,
       V{"test_change"}},
  };
  for (const auto& c : cases) {
    host::OriginPolicy policy;
    policy.blocked = c.blocked;
    policy.allowed = c.allowed;
    policy.mode = c.mode;
    rt_.invoker->set_origin_policy(origin, policy);
    EXPECT_EQ(names(), c.visible);
  }
}

TEST(McpPrincipalsTest, SessionTokens) {
  mcp::McpPrincipals principals;
  const auto s15 = core::Origin::agent(core::SessionId("S15"), "codex");
  const auto s16 = core::Origin::agent(core::SessionId("S16"), "codex");
  // Two tokens for the same session but different agents, so that the revoke below has more than
  // one to remove.
  auto a = principals.mint(s15), b = principals.mint(core::Origin::agent(core::SessionId("S15"), "claude-code"));
  auto c = principals.mint(s16);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->size(), 68u);
  EXPECT_EQ(principals.lookup(*a), s15);
  std::string upper = *a;
  // Look-up is by exact text: neither a change of case nor a token cut by its last character is
  // accepted.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(ch));
  EXPECT_FALSE(principals.lookup(upper));
  EXPECT_FALSE(principals.lookup(a->substr(0, 67)));
  // Revoking goes by session and not by token or agent: both S15 tokens stop working at once, and
  // the one of S16 goes on.
  principals.revoke_session(core::SessionId("S15"));
  EXPECT_FALSE(principals.lookup(*a));
  EXPECT_FALSE(principals.lookup(*b));
  EXPECT_EQ(principals.lookup(*c), s16);
  // An unknown session is no error and leaves the other tokens alone.
  principals.revoke_session(core::SessionId("S99"));
  EXPECT_EQ(principals.lookup(*c), s16);
}

TEST(McpToolResult, Texts) {
  // Builds a CallResult from the parts that matter here and gives the MCP result as text, so each
  // case below compares the complete answer.
  auto result = [](host::ToolCallStatus status, json::Value output, std::optional<host::ToolErrorInfo> error = {},
                   std::optional<std::string> approval = {}) {
    host::CallResult r;
    r.status = status;
    r.ok = status == host::ToolCallStatus::ok;
    r.output = std::move(output);
    r.error = std::move(error);
    if (approval) {
      r.approval.emplace();
      r.approval->approval_id = *approval;
    }
    return json::to_text(mcp::mcp_tool_result(r));
  };
  using S = host::ToolCallStatus;
  const host::ToolErrorInfo missing(host::ToolErrorCode::not_found, "no such order");
  // The output is always repeated as text, but structuredContent appears only when it is an
  // object: the array below comes as text alone, and a null output becomes the text "ok".
  EXPECT_EQ(result(S::ok, json::Object{{"a", 1}}),
            R"({"content":[{"text":"{\"a\":1}","type":"text"}],"isError":false,"structuredContent":{"a":1}})");
  EXPECT_EQ(result(S::ok, json::Value()), R"({"content":[{"text":"ok","type":"text"}],"isError":false})");
  EXPECT_EQ(result(S::ok, *json::parse("[1,2]")), R"({"content":[{"text":"[1,2]","type":"text"}],"isError":false})");
  EXPECT_EQ(result(S::error, json::Value(), missing),
            R"({"content":[{"text":"NotFound: no such order","type":"text"}],"isError":true})");
  // With no error attached there is nothing to quote, so error and denied both read "refused";
  // with one, the text is the code's name and the message.
  EXPECT_EQ(result(S::error, json::Value()), R"({"content":[{"text":"refused","type":"text"}],"isError":true})");
  EXPECT_EQ(result(S::denied, json::Value()), R"({"content":[{"text":"refused","type":"text"}],"isError":true})");
  EXPECT_EQ(result(S::denied, json::Value(), missing),
            R"({"content":[{"text":"NotFound: no such order","type":"text"}],"isError":true})");
  // Waiting for approval is not an error, so isError stays false and the text itself has to tell
  // the caller to wait and not to retry. The tool's own message comes first, then the approval id.
  EXPECT_EQ(result(S::pending_approval, json::Object{{"message", "Drafted a buy."}}, std::nullopt, "ap_1"),
            R"({"content":[{"text":"Drafted a buy. The user approves or rejects it in Corvane (approval ap_1). Tell )"
            R"(the user it waits for them until then, and do not retry.","type":"text"}],"isError":false})");
  // A message that is not a text is ignored in favour of a fixed opening. This result has no
  // approval either, and still gives a usable text.
  EXPECT_TRUE(result(S::pending_approval, json::Object{{"message", 5}}).find("Drafted, not sent. The user") !=
              std::string::npos);
}

}  // namespace
}  // namespace corvane::runtime::testing
