// The UI WebSocket over loopback: the hello proof, the six methods, batches and errors,
// subscriptions with their numbering, the hello deadline on a fake clock, binary
// frames, the frame limit and the shutdown close.
#include <gtest/gtest.h>

#include <thread>

#include "runtime/ws/ws_protocol.hpp"
#include "runtime/ws_fixture.hpp"

namespace corvane::runtime::testing {
namespace {

using namespace std::chrono_literals;

using WsTest = WsServerTest;

std::size_t pos(const std::string& text, std::string_view key) { return text.find(fmt::format("\"{}\":", key)); }

TEST_F(WsTest, HelloAnswersTheResultKeysInOrderAndToolCountMatchesTheList) {
  WsClient c(server.port());
  auto text = c.hello();
  auto answer = js(text);
  ASSERT_TRUE(answer.find("result")) << text;
  std::vector<std::string_view> order = {"serverVersion", "protocolVersion", "connectionId", "environment",
                                         "serverTime",    "defaultLayoutId", "capabilities"};
  std::size_t last = 0;
  for (auto k : order) {
    auto p = pos(text, k);
    ASSERT_NE(p, std::string::npos) << k;
    EXPECT_GT(p, last) << k;
    last = p;
  }
  const auto& r = *answer.find("result");
  EXPECT_EQ(r.find("protocolVersion")->as_uint(), 1u);
  EXPECT_EQ(r.find("connectionId")->as_string(), "conn-1");
  EXPECT_TRUE(r.find("environment")->is_null());
  EXPECT_EQ(json::to_text(*r.find("serverTime")), std::to_string(rt.clock->utc_now().ns));
  EXPECT_FALSE(r.find("token"));
  const auto& caps = *r.find("capabilities");
  EXPECT_EQ(json::to_text(*caps.find("methods")),
            R"(["session.hello","tools.list","tools.invoke","subscribe","unsubscribe","approvals.resolve"])");
  EXPECT_EQ(json::to_text(*caps.find("topics")), R"(["health"])");

  c.send(R"({"jsonrpc":"2.0","id":2,"method":"tools.list"})");
  auto list = c.read_json();
  EXPECT_EQ(list.find("id")->as_uint(), 2u);
  EXPECT_EQ(list.find("result")->as_array().size(), caps.find("toolCount")->as_uint());
  EXPECT_EQ(caps.find("toolCount")->as_uint(), 3u);
}

TEST_F(WsTest, RefusedHellosCloseTheConnection) {
  struct Case {
    std::string frame;
    std::string id;
    std::string credential;
  };
  std::vector<Case> cases = {
      {R"({"jsonrpc":"2.0","id":5,"method":"session.hello","params":{"token":"tss_wrong"}})", "5", "invalid"},
      {R"({"jsonrpc":"2.0","id":6,"method":"session.hello","params":{"token":")" + std::string(68, 'b') + R"("}})",
       "6", "invalid"},
      {R"({"jsonrpc":"2.0","id":7,"method":"session.hello","params":{}})", "7", "missing"},
      {R"({"jsonrpc":"2.0","id":8,"method":"session.hello","params":{"ticket":"tst_x"}})", "8", "missing"},
      {R"({"jsonrpc":"2.0","id":9,"method":"tools.list"})", "null", "missing"},
      {R"(not json)", "null", "missing"},
      // Unproven frames are read from their text: a repeated key is refused, though a
      // value tree would keep the last `method` and take this for a hello.
      {R"({"jsonrpc":"2.0","id":10,"method":"tools.list","method":"session.hello","params":{"token":")" + rt.ws->token +
           R"("}})",
       "null", "missing"},
      {R"([{"jsonrpc":"2.0","id":11,"method":"session.hello","params":{"token":")" + rt.ws->token + R"("}}])", "null",
       "missing"},
  };
  for (const auto& c : cases) {
    WsClient client(server.port());
    client.send(c.frame);
    auto text = client.read();
    ASSERT_TRUE(text) << c.frame;
    EXPECT_EQ(*text, R"({"jsonrpc":"2.0","id":)" + c.id +
                         R"(,"error":{"code":-32001,"message":"this connection's session.hello needs the runtime's token","data":{"credential":")" +
                         c.credential + R"("}}})")
        << c.frame;
    EXPECT_FALSE(client.read()) << c.frame;
  }
}

TEST_F(WsTest, ProtocolErrorsAndBatches) {
  WsClient c(server.port());
  c.hello();
  struct Case {
    std::string frame;
    std::string answer_prefix;
  };
  std::vector<Case> cases = {
      {"[]", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"empty batch"}})"},
      {R"({"jsonrpc":"2.0","id":7,"method":"x"})",
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"method not found: x"}})"},
      {R"({"jsonrpc":"2.0","id":1.5,"method":"tools.list"})",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"invalid request: )"},
      {R"({"jsonrpc":"2.00","id":"a","method":"tools.list"})",
       R"({"jsonrpc":"2.0","id":"a","error":{"code":-32600,"message":"jsonrpc must be \"2.0\""}})"},
      {R"({"jsonrpc":"2.0","method":"nope"})" /* no id: nothing; the next case answers */
       "",
       ""},
      {"{", R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"parse error: )"},
      {R"({"jsonrpc":"2.0","id":3,"method":"tools.invoke","params":{"input":1}})",
       R"({"jsonrpc":"2.0","id":3,"error":{"code":-32602,"message":"invalid params: )"},
      {R"({"jsonrpc":"2.0","id":4,"method":"unsubscribe","params":["sub-9"]})",
       R"({"jsonrpc":"2.0","id":4,"result":{"removed":false}})"},
      {R"({"jsonrpc":"2.0","id":5,"method":"subscribe","params":{"topic":"nope"}})",
       R"({"jsonrpc":"2.0","id":5,"error":{"code":-32003,"message":"unknown topic nope"}})"},
  };
  for (const auto& k : cases) {
    c.send(k.frame);
    if (k.answer_prefix.empty()) continue;
    auto text = c.read();
    ASSERT_TRUE(text) << k.frame;
    EXPECT_EQ(text->substr(0, k.answer_prefix.size()), k.answer_prefix) << k.frame;
  }
  // A batch of notifications answers nothing; a batch of two answers both in order.
  c.send(R"([{"jsonrpc":"2.0","method":"tools.list"},{"jsonrpc":"2.0","id":null,"method":"tools.list"}])");
  c.send(R"([{"jsonrpc":"2.0","id":1,"method":"unsubscribe","params":{"subscriptionId":"x"}},)"
         R"({"jsonrpc":"2.0","id":2,"method":"x"}])");
  EXPECT_EQ(*c.read(), R"([{"jsonrpc":"2.0","id":1,"result":{"removed":false}},)"
                       R"({"jsonrpc":"2.0","id":2,"error":{"code":-32601,"message":"method not found: x"}}])");
  // Binary frames after the proof are refused, and the connection stays.
  c.send_binary("abc");
  EXPECT_EQ(*c.read(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"binary frames are not supported"}})");
  c.send(R"({"jsonrpc":"2.0","id":9,"method":"unsubscribe","params":{"subscriptionId":"x"}})");
  EXPECT_EQ(*c.read(), R"({"jsonrpc":"2.0","id":9,"result":{"removed":false}})");
}

TEST_F(WsTest, BatchesAreBoundedInCallsAndAnswerBytes) {
  WsClient c(server.port());
  c.hello();
  auto invoke = [](int id, const std::string& text) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools.invoke","params":{{"name":"test.echo","input":"{}"}}}})",
                       id, text);
  };
  auto batch = [](const std::vector<std::string>& calls) {
    std::string out = "[";
    for (std::size_t i = 0; i < calls.size(); ++i) out += (i ? "," : "") + calls[i];
    return out + "]";
  };
  // The cap leaves room for two small answers.
  c.send(invoke(1, "a"));
  auto one = c.read();
  ASSERT_TRUE(one);
  std::size_t cap = 2 * one->size() + 100;
  rt.ws->max_batch_calls = 3;
  rt.ws->max_batch_answer_bytes = cap;
  int before = rt.echo->calls.load();

  // Over the call cap: refused whole, nothing runs.
  c.send(batch({invoke(1, "a"), invoke(2, "b"), invoke(3, "c"), invoke(4, "d")}));
  EXPECT_EQ(*c.read(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"batch too large: at most 3 calls in one batch"}})");
  EXPECT_EQ(rt.echo->calls.load(), before);

  // An answer that would pass the byte cap: the calls stop there and the error says how far they got.
  c.send(batch({invoke(1, "a"), invoke(2, std::string(one->size(), 'x')), invoke(3, "c")}));
  auto refused = c.read();
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, fmt::format(R"({{"jsonrpc":"2.0","id":null,"error":{{"code":-32603,"message":"batch answer too large: )"
                                  R"(over {} bytes; the first 2 of 3 calls ran, the rest did not"}}}})",
                                  cap));
  EXPECT_EQ(rt.echo->calls.load(), before + 2);

  // The connection goes on, and a batch within both caps is answered whole.
  c.send(batch({invoke(1, "a"), invoke(2, "b")}));
  auto answer = c.read();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->front(), '[');
  EXPECT_NE(answer->find(R"("id":2)"), std::string::npos);
}

TEST_F(WsTest, InvokeRunsTheToolAsTheUser) {
  WsClient c(server.port());
  c.hello();
  c.send(R"({"jsonrpc":"2.0","id":"i","method":"tools.invoke","params":{"name":"test.private","input":{"a":1}}})");
  auto answer = c.read_json();
  const auto& r = *answer.find("result");
  EXPECT_TRUE(r.find("ok")->as_bool()) << json::to_text(answer);
  EXPECT_EQ(json::to_text(*r.find("output")), R"({"echo":{"a":1}})");
}

TEST_F(WsTest, SubscriptionsNumberTheirEventsAfterTheSnapshot) {
  WsClient c(server.port());
  c.hello();
  for (int round = 1; round <= 2; ++round) {
    c.send(R"({"jsonrpc":"2.0","id":1,"method":"subscribe","params":{"topic":"health"}})");
    EXPECT_EQ(*c.read(), fmt::format(R"({{"jsonrpc":"2.0","id":1,"result":{{"subscriptionId":"sub-{}","topic":"health"}}}})", round));
    EXPECT_EQ(*c.read(), fmt::format(R"({{"jsonrpc":"2.0","method":"event","params":{{"topic":"health","seq":0,"subscriptionId":"sub-{}","data":{{"state":0}}}}}})", round));
  }
  rt.bus->publish("health", host::EventKey::Global{}, R"({ "n" : 1 })");
  rt.bus->publish("health", host::EventKey::Global{}, R"({"n":2})");
  // Every event once per subscription, numbered 1, 2 within each; the data unchanged.
  std::map<std::string, std::vector<std::string>> seen;
  for (int i = 0; i < 4; ++i) {
    auto e = c.read_json();
    const auto& p = *e.find("params");
    seen[p.find("subscriptionId")->as_string()].push_back(std::to_string(p.find("seq")->as_uint()) + ":" +
                                                          json::to_text(*p.find("data")));
  }
  std::vector<std::string> expected = {R"(1:{"n":1})", R"(2:{"n":2})"};
  EXPECT_EQ(seen["sub-1"], expected);
  EXPECT_EQ(seen["sub-2"], expected);
  c.send(R"({"jsonrpc":"2.0","id":2,"method":"unsubscribe","params":{"subscriptionId":"sub-1"}})");
  EXPECT_EQ(*c.read(), R"({"jsonrpc":"2.0","id":2,"result":{"removed":true}})");
}

TEST_F(WsTest, EventDataIsSentByteForByte) {
  EXPECT_EQ(ws::emit_ws_event("health", 3, "sub-1", R"({ "b":1,"a" : 2 })"),
            R"({"jsonrpc":"2.0","method":"event","params":{"topic":"health","seq":3,"subscriptionId":"sub-1","data":{ "b":1,"a" : 2 }}})");
}

TEST_F(WsTest, ASilentSocketIsClosedAfterTheHelloDeadline) {
  WsClient c(server.port());
  // Let the connection task start its deadline on the fake clock.
  for (int i = 0; i < 2'000'000 && rt.clock->sleepers() == 0; ++i) std::this_thread::yield();
  ASSERT_EQ(rt.clock->sleepers(), 1u);
  rt.clock->advance(9s);
  rt.clock->advance(1s);
  EXPECT_FALSE(c.read());
}

TEST_F(WsTest, AProvenSocketOutlivesTheDeadline) {
  WsClient c(server.port());
  c.hello();
  rt.clock->advance(11s);
  c.send(R"({"jsonrpc":"2.0","id":1,"method":"unsubscribe","params":{"subscriptionId":"x"}})");
  EXPECT_EQ(*c.read(), R"({"jsonrpc":"2.0","id":1,"result":{"removed":false}})");
}

TEST_F(WsTest, BinaryBeforeTheHelloIsIgnored) {
  WsClient c(server.port());
  c.send_binary("x");
  auto answer = js(c.hello());
  EXPECT_TRUE(answer.find("result"));
}

TEST_F(WsTest, FramesAboveTheLimitEndTheConnection) {
  WsClient c(server.port());
  c.hello();
  std::string big(ws::kMaxFrameBytes + 1, ' ');
  boost::system::error_code ec;
  c.stream().text(true);
  c.stream().write(boost::asio::buffer(big), ec);
  EXPECT_FALSE(c.read());
}

TEST_F(WsTest, ShutdownClosesWithGoingAway) {
  WsClient c(server.port());
  c.hello();
  rt.shutdown_tx->send(true);
  EXPECT_FALSE(c.read());
  EXPECT_EQ(c.last_error, boost::beast::websocket::error::closed);
  EXPECT_EQ(c.stream().reason().code, 1001);
  EXPECT_EQ(std::string(c.stream().reason().reason.data(), c.stream().reason().reason.size()), "runtime shutting down");
}

// A client that takes no frames is dropped once a write has waited past the limit:
// the writer's one timer closes the socket, and the connection ends although the client
// never reads and never closes. (The limit is made short; only the end is checked.)
TEST_F(WsTest, AClientThatTakesNoFramesIsDroppedAfterTheWriteLimit) {
  rt.ws->write_timeout = 500ms;
  WsClient c(server.port(), false, 4096);
  c.hello();
  c.send(R"({"jsonrpc":"2.0","id":1,"method":"subscribe","params":{"topic":"health"}})");
  ASSERT_TRUE(c.read());  // the answer
  ASSERT_TRUE(c.read());  // the snapshot
  ASSERT_EQ(rt.ws->open_connections.get(), 1);
  // Events keep coming until the socket's buffers are full and a write waits; a
  // deadline only keeps a broken limit from hanging the test.
  const std::string big = R"({"fill":")" + std::string(32 * 1024, 'x') + R"("})";
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (rt.ws->open_connections.get() > 0 && std::chrono::steady_clock::now() < give_up) {
    rt.bus->publish("health", host::EventKey::Global{}, big);
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(rt.ws->open_connections.get(), 0);
}

// A client that reads nothing for a while: events past the outgoing queue wait in the
// forwarder for room, then go out in the order they were published. What the bus dropped
// meanwhile shows as one skipped number per gap; consecutive numbers are always
// consecutive events, and the newest event always arrives.
TEST_F(WsTest, EventsPastAFullQueueWaitForRoomAndKeepTheirOrder) {
  WsClient c(server.port(), false, 4096);
  c.hello();
  c.send(R"({"jsonrpc":"2.0","id":1,"method":"subscribe","params":{"topic":"health"}})");
  ASSERT_TRUE(c.read());  // the answer
  ASSERT_TRUE(c.read());  // the snapshot
  // Large enough that the socket's buffers hold far fewer than the queue does.
  const std::string fill(4096, 'x');
  const int events = 3 * static_cast<int>(ws::kOutgoingCapacity);
  for (int n = 1; n <= events; ++n) {
    rt.bus->publish("health", host::EventKey::Global{}, fmt::format(R"({{"n":{},"fill":"{}"}})", n, fill));
    if (n % 16 == 0) std::this_thread::sleep_for(1ms);
  }
  std::uint64_t last_seq = 0;
  std::int64_t last_n = 0;
  int gaps = 0;
  while (last_n < events) {
    auto e = c.read_json();
    const auto* params = e.find("params");
    ASSERT_NE(params, nullptr);
    const auto seq = params->find("seq")->as_uint();
    const auto n = static_cast<std::int64_t>(params->find("data")->find("n")->as_uint());
    if (seq == last_seq + 1) {
      ASSERT_EQ(n, last_n + 1) << "event " << seq;
    } else {
      ASSERT_EQ(seq, last_seq + 2) << "one skipped number per gap";
      ASSERT_GT(n, last_n + 1);
      ++gaps;
    }
    last_seq = seq;
    last_n = n;
  }
  EXPECT_EQ(last_n, events);
  // The queue and the socket held what they could; the bus's 64 events lapped past.
  EXPECT_GT(gaps, 0);
  EXPECT_GT(last_seq, ws::kOutgoingCapacity);
}

// A client that sends requests but reads none of their answers is closed once its
// unsent answers pass their bound, long before the write limit (left at 30 s) would
// drop it. Events never count: only answers do.
TEST_F(WsTest, AClientThatReadsNoAnswersIsClosedAtTheBound) {
  WsClient c(server.port(), false, 4096);
  c.hello();
  const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools.invoke","params":{"name":"test.echo","input":")" +
                           std::string(1024 * 1024, 'x') + R"("}})";
  const std::string batch = "[" + call + "," + call + "]";
  // Each batch answers 2 MiB; the bound is passed within a few dozen. A deadline only
  // keeps a broken bound from hanging the test.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  int sent = 0;
  while (rt.ws->open_connections.get() > 0 && sent < 200 && std::chrono::steady_clock::now() < give_up) {
    try {
      c.send(batch);
      ++sent;
    } catch (const boost::system::system_error&) {
      break;  // the server closed the connection
    }
  }
  for (int i = 0; i < 20'000'000 && rt.ws->open_connections.get() > 0; ++i) std::this_thread::yield();
  EXPECT_EQ(rt.ws->open_connections.get(), 0);
  EXPECT_LT(sent, 200);
}

TEST(WsAnswers, AnswersAreTheResponsesAndBatchesNotTheNotifications) {
  EXPECT_TRUE(ws::is_answer_text(R"({"jsonrpc":"2.0","id":1,"result":{}})"));
  EXPECT_TRUE(ws::is_answer_text(ws::error_text("null", -32600, "x")));
  EXPECT_TRUE(ws::is_answer_text(R"([{"jsonrpc":"2.0","id":1,"result":{}}])"));
  EXPECT_FALSE(ws::is_answer_text(ws::emit_ws_event("health", 1, "sub-1", "{}")));
  EXPECT_FALSE(ws::is_answer_text(ws::pulse_notification(1000, 1000)));
}

// A long output is kept by reference in the answer, not copied; the bytes are those of
// the result written whole, whatever the result around it holds.
TEST(WsAnswers, ALongToolOutputIsSplicedIntoTheAnswerWrittenWhole) {
  auto printed = [](std::size_t size) {
    return json::ValueText::from_printed("\"" + std::string(size - 2, 'x') + "\"");
  };
  auto result = [](json::ValueText output, std::string call_id = "call_1") {
    host::CallResult r;
    r.ok = true;
    r.status = host::ToolCallStatus::ok;
    r.call_id = std::move(call_id);
    r.duration_ms = 1.5;
    r.output = std::move(output);
    return r;
  };
  const std::size_t at_least = ws::kSplicedOutputBytes;
  struct Case {
    std::string name;
    std::string id;
    host::CallResult result;
    bool spliced;
  };
  std::vector<Case> cases = {
      {"a short output is copied", "1", result(json::Value(json::Object{{"a", json::Value(1)}})), false},
      {"one byte short of the bound", "2", result(printed(at_least - 1)), false},
      {"at the bound", "3", result(printed(at_least)), true},
      {"a text id", R"("abc")", result(printed(4 * at_least)), true},
      // The output itself holds a null member of the same name.
      {"an output with its own output member", "4",
       result(json::Value(json::Object{{"output", json::Value()}, {"pad", json::Value(std::string(at_least, 'p'))}})),
       true},
      // Another member's text names it too (escaped there).
      {"a call id naming the member", "5", result(printed(at_least), R"(call_"output":null)"), true},
  };
  // A pending answer: the approval written before the output.
  auto pending = result(printed(2 * at_least));
  pending.status = host::ToolCallStatus::pending_approval;
  pending.approval = host::PendingApproval{"ap_1", std::nullopt, "hash", core::Timestamp(7)};
  cases.push_back({"a pending answer", "6", pending, true});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string want = R"({"jsonrpc":"2.0","id":)" + c.id + R"(,"result":)" + json::to_text(c.result) + "}";
    const auto got = ws::tool_answer_text(c.id, c.result);
    EXPECT_EQ(got.spliced(), c.spliced);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(got.str(), want);
    EXPECT_TRUE(ws::is_answer_text(got.head()));
  }
}

TEST_F(WsTest, LongAnswersArriveWholeAndLeaveNothingUnsent) {
  WsClient c(server.port());
  c.hello();
  auto invoke = [](int id, std::size_t size, char letter) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools.invoke","params":{{"name":"test.echo","input":"{}"}}}})",
                       id, std::string(size, letter));
  };
  auto echoed = [](const json::Value& answer) { return json::to_text(*answer.find("result")->find("output")); };
  // More answer bytes in all than a client may leave unread: each must count as sent
  // once written, or the connection is closed at the bound.
  const std::size_t size = 1024 * 1024;
  for (int i = 1; i <= 20; ++i) {
    c.send(invoke(i, size, static_cast<char>('a' + i)));
    auto answer = c.read_json();
    ASSERT_EQ(answer.find("id")->as_uint(), static_cast<std::uint64_t>(i));
    ASSERT_EQ(echoed(answer), fmt::format(R"({{"echo":"{}"}})", std::string(size, static_cast<char>('a' + i))));
  }
  // A batch of long answers is joined whole, and a short answer follows it.
  c.send("[" + invoke(30, 20000, 'q') + "," + invoke(31, 30000, 'r') + "]");
  auto batch = c.read_json();
  ASSERT_EQ(batch.as_array().size(), 2u);
  EXPECT_EQ(echoed(batch.as_array()[0]), fmt::format(R"({{"echo":"{}"}})", std::string(20000, 'q')));
  EXPECT_EQ(echoed(batch.as_array()[1]), fmt::format(R"({{"echo":"{}"}})", std::string(30000, 'r')));
  c.send(invoke(32, 3, 's'));
  EXPECT_EQ(echoed(c.read_json()), R"({"echo":"sss"})");
  EXPECT_EQ(rt.ws->open_connections.get(), 1u);
}

TEST_F(WsTest, PulseCountsFromTheConnectionStart) {
  WsClient c(server.port());
  auto hello = js(c.hello(true));
  EXPECT_EQ(hello.find("result")->find("pulseMs")->as_uint(), 0u);
  for (int i = 0; i < 2'000'000 && rt.clock->sleepers() == 0; ++i) std::this_thread::yield();
  rt.clock->advance(1s);
  EXPECT_EQ(*c.read(), R"({"jsonrpc":"2.0","method":"session.pulse","params":{"everyMs":1000,"ms":1000}})");
}

TEST(WsClassify, OwnTaskForBatchesAndSlowMethods) {
  struct Case {
    std::string_view text;
    bool own;
  };
  const Case cases[] = {
      {"[1]", true},
      {R"({"method":"tools.invoke"})", true},
      {R"( { "id" : {"method":"x"}, "params":[1,"]"], "method" : "subscribe" })", true},
      {R"({"jsonrpc":"2.0","method":"approvals.resolve","id":1})", true},
      {R"({"method":"tools.list"})", false},
      {R"({"method":"tools.invoke\u0000"})", false},
      {R"({"id":"method","method":"unsubscribe"})", false},
      {"nonsense", false},
      {R"({"method":)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ws::runs_in_own_task(c.text), c.own) << c.text;
}

}  // namespace
}  // namespace corvane::runtime::testing
