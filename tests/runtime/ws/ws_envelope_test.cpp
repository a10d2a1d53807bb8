// The window's JSON-RPC texts over loopback, frame in and answer out: the request
// envelope (ids, version, missing and extra keys, the array form, batches) and the
// parameter records of the six methods.
#include <gtest/gtest.h>

#include "runtime/ws/ws_protocol.hpp"
#include "runtime/ws_fixture.hpp"

namespace corvane::runtime::testing {
namespace {

using WsEnvelopeTest = WsServerTest;

// One exchange of a table that check_rows plays over a single connection: the frame to send and
// the answer text it must bring back.
struct Row {
  std::string frame;
  std::string answer;  // the whole answer text, or a part of it when `part`
  // Defaults to an exact match, so most rows can be written with two values. Rows whose answer
  // holds parts the test doesn't fix pass true as the third.
  bool part = false;
};

// Builds the whole error answer as text. Both the id and the message go in as raw JSON: a text id
// is passed with its quotes, as in "\"s\"", and quotes inside the message must already be escaped
// by the caller. When the id can't be taken from the frame, callers pass the bare word null.
std::string refused(std::string_view id, int code, std::string_view message) {
  // Doubled braces are fmt's escape for single ones, so the four at the end close the error object
  // and then the answer.
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"error":{{"code":{},"message":"{}"}}}})", id, code, message);
}

// Each frame is followed by its answer; frames without an answer are not in these tables.
void check_rows(WsClient& c, const std::vector<Row>& rows) {
  // The rows share one connection, so a row also shows that the refusals before it left the
  // connection usable.
  for (const auto& row : rows) {
    // Strictly one read for each send. A frame that brings no answer would make the read take a
    // later row's answer and put the remaining comparisons out of step.
    c.send(row.frame);
    auto text = c.read();
    // A failed ASSERT returns from check_rows only, not from the test that called it; the steps
    // after the table still run. It also guards the dereferences below.
    ASSERT_TRUE(text) << row.frame;
    if (row.part) EXPECT_NE(text->find(row.answer), std::string::npos) << row.frame << "\n" << *text;
    else EXPECT_EQ(*text, row.answer) << row.frame;
  }
}

// Carries the brace that closes the whole answer as well as the one for the result, so text put in
// front of it opens the object and must not close it. It is handed to fmt as an argument, which is
// why its braces are single.
constexpr std::string_view kRemovedFalse = R"("result":{"removed":false}})";

TEST_F(WsEnvelopeTest, IdsAreEchoedOrRefusedAsTheEnvelopeReadsThem) {
  WsClient c(server.port());
  c.hello();
  auto unsub = [](std::string_view id_member) {
    // The id member comes with its own trailing comma, so an empty argument leaves a valid frame
    // with no id at all. No subscription "x" is made here, hence the answer is "removed":false
    // whenever the id is accepted.
    return fmt::format(R"({{"jsonrpc":"2.0",{}"method":"unsubscribe","params":{{"subscriptionId":"x"}}}})",
                       id_member);
  };
  auto removed = [](std::string_view id) { return fmt::format(R"({{"jsonrpc":"2.0","id":{},{})", id, kRemovedFalse); };
  // One message covers every id of the wrong kind: a float, a boolean, an array, an object, or an
  // integer out of range.
  constexpr std::string_view kNoVariant = "invalid request: data did not match any variant of untagged enum RequestId";
  // The integer limit is tested from both sides: 9223372036854775807, the largest signed 64-bit
  // value, is echoed, and one more is refused. A refused id is answered with null, as there is no
  // readable id to echo. In the escape row the id reads as a, backslash, quote, b, A; writing it
  // again escapes the backslash and the quote but leaves the A plain.
  check_rows(c, {
                    {unsub(R"("id":-5,)"), removed("-5")},
                    {unsub(R"("id":"abc",)"), removed(R"("abc")")},
                    // A text id is echoed as the text it reads as, escapes written again.
                    {unsub(R"("id":"",)"), removed(R"("")")},
                    {unsub(R"("id":"a\\\"b\u0041",)"), removed(R"("a\\\"bA")")},
                    {unsub(R"("id":9223372036854775807,)"), removed("9223372036854775807")},
                    {unsub(R"("id":1.0,)"), refused("null", -32600, kNoVariant)},
                    {unsub(R"("id":9223372036854775808,)"), refused("null", -32600, kNoVariant)},
                    {unsub(R"("id":true,)"), refused("null", -32600, kNoVariant)},
                    {unsub(R"("id":[],)"), refused("null", -32600, kNoVariant)},
                    {unsub(R"("id":{},)"), refused("null", -32600, kNoVariant)},
                    // An extra member is skipped with its value.
                    {R"({"jsonrpc":"2.0","id":3,"meta":{"x":[1]},"method":"unsubscribe","params":["x"]})",
                     removed("3")},
                });
  // Without an id, or with a null one, nothing is answered: the next frame's answer comes first.
  c.send(unsub(""));
  c.send(unsub(R"("id":null,)"));
  // This frame is a marker: had either of the two before it been answered, the read below would
  // get that answer instead of id 4, so silence is shown without waiting for a timeout.
  c.send(unsub(R"("id":4,)"));
  EXPECT_EQ(*c.read(), removed("4"));
}

TEST_F(WsEnvelopeTest, VersionKindAndMissingKeysAreInvalidRequests) {
  WsClient c(server.port());
  c.hello();
  // Which id comes back depends on how far reading got. A wrong version string is noticed after
  // the envelope has been read, so ids 2 and "s" are echoed; a missing or mistyped member fails
  // the envelope itself, so ids 1, 3, 4 and 5 turn into null. A wrong version without an id is
  // still answered, unlike a valid request without one. Text that isn't JSON gets -32700 instead
  // of -32600.
  check_rows(
      c, {
             {R"({"jsonrpc":2.0,"id":1,"method":"tools.list"})",
              refused("null", -32600, "invalid request: invalid type: floating point `2.0`, expected a string")},
             {R"({"jsonrpc":"2","id":2,"method":"tools.list"})", refused("2", -32600, R"(jsonrpc must be \"2.0\")")},
             {R"({"jsonrpc":"2.0 ","id":"s","method":"tools.list"})",
              refused(R"("s")", -32600, R"(jsonrpc must be \"2.0\")")},
             {R"({"jsonrpc":"2.0.0","method":"tools.list"})", refused("null", -32600, R"(jsonrpc must be \"2.0\")")},
             {R"({"id":3})", refused("null", -32600, "invalid request: missing field `jsonrpc`")},
             {R"({"jsonrpc":"2.0","id":4})", refused("null", -32600, "invalid request: missing field `method`")},
             {R"({"jsonrpc":"2.0","id":5,"method":7})",
              refused("null", -32600, "invalid request: invalid type: integer `7`, expected a string")},
             {R"("tools.list")",
              refused("null", -32600,
                      R"(invalid request: invalid type: string \"tools.list\", expected struct RpcRequest)")},
             {"7", refused("null", -32600, "invalid request: invalid type: integer `7`, expected struct RpcRequest")},
             {"hello", refused("null", -32700, "parse error: expected value at line 1 column 1")},
         });
}

TEST_F(WsEnvelopeTest, AnArrayFrameIsABatchWhoseElementsMayBePositional) {
  WsClient c(server.port());
  c.hello();
  // A positional request: jsonrpc, id, method, params; id and params may be left off the end.
  c.send(R"([["2.0",7,"tools.list"]])");
  // Checked by structure, since the tool list itself is not fixed by this test; the answer to a
  // batch of one is still an array.
  auto listed = js(*c.read());
  ASSERT_TRUE(listed.is_array());
  ASSERT_EQ(listed.as_array().size(), 1u);
  EXPECT_EQ(json::to_text(listed.as_array()[0]["id"]), "7");
  EXPECT_TRUE(listed.as_array()[0]["result"].is_array());
  // In the first row the element with a null id adds nothing to the answer array, so two requests
  // give one answer. The "invalid length 2" is not the number of elements given: ["2.0"] and ["x"]
  // hold one each, and 2 is the zero-based place of the method, the first element that can't be
  // left off. For too many elements the number is the count, 5. Refusals inside a batch keep the
  // order of its elements.
  check_rows(
      c, {
             {R"([["2.0",8,"unsubscribe",["x"]],["2.0",null,"unsubscribe",{"subscriptionId":"y"}]])",
              fmt::format(R"([{{"jsonrpc":"2.0","id":8,{}])", kRemovedFalse)},
             {R"([["2.0"]])",
              "[" +
                  refused("null", -32600,
                          "invalid request: invalid length 2, expected struct RpcRequest with 4 elements") +
                  "]"},
             {R"([["2.0",1,"tools.list",null,5]])",
              "[" + refused("null", -32600, "invalid request: invalid length 5, expected fewer elements in array") +
                  "]"},
             // The bare four elements are a batch of four invalid requests, not a request.
             {R"(["2.0",9,"unsubscribe",["x"]])",
              "[" +
                  refused("null", -32600,
                          R"(invalid request: invalid type: string \"2.0\", expected struct RpcRequest)") +
                  "," +
                  refused("null", -32600, "invalid request: invalid type: integer `9`, expected struct RpcRequest") +
                  "," +
                  refused("null", -32600,
                          R"(invalid request: invalid type: string \"unsubscribe\", expected struct RpcRequest)") +
                  "," +
                  refused("null", -32600,
                          "invalid request: invalid length 2, expected struct RpcRequest with 4 elements") +
                  "]"},
         });
}

TEST_F(WsEnvelopeTest, ParameterRecordsReadTheirKeysAndArrayForms) {
  WsClient c(server.port());
  c.hello();
  // The second argument is the tail of the frame, starting with its comma, so an empty one leaves
  // the params member out.
  auto call = [](std::string_view method, std::string_view params) {
    return fmt::format(R"({{"jsonrpc":"2.0","id":1,"method":"{}"{}}})", method, params);
  };
  // Parameter errors come after the envelope was read, so the id 1 that call always sends is
  // echoed, under code -32602.
  auto invalid = [](std::string_view message) { return refused("1", -32602, fmt::format("invalid params: {}", message)); };
  // The tool's answer: an input left null reaches the tool as {}.
  auto echoed = [](std::string_view input) {
    // Only the end of the answer, down to its last brace, so rows using it must set part. For the
    // input {} it gives "ok":true,"output":{"echo":{}},"status":"ok"}}.
    return fmt::format(R"("ok":true,"output":{{"echo":{}}},"status":"ok"}}}})", input);
  };
  // Null params count as absent and report the first missing field, while a string is a type
  // error. The surface may be null, empty or an array, but a null inside it for armed is refused.
  // Missing fields are reported in order: approvalId first, then decision once approvalId is
  // there. Decisions match by exact spelling and case. For the protocol version, 1.0 fails by
  // type, while -1 and 4294967296, one past the largest u32, fail by value.
  check_rows(
      c,
      {
          {call("subscribe", R"(,"params":{})"), invalid("missing field `topic`")},
          {call("subscribe", ""), invalid("missing field `topic`")},
          {call("unsubscribe", R"(,"params":null)"), invalid("missing field `subscriptionId`")},
          {call("tools.invoke", ""), invalid("missing field `name`")},
          {call("tools.invoke", R"(,"params":null)"), invalid("missing field `name`")},
          {call("tools.invoke", R"(,"params":"test.echo")"),
           invalid(R"(invalid type: string \"test.echo\", expected struct ToolsInvokeParams)")},
          // An extra key is skipped; positional params read name, then input.
          {call("tools.invoke", R"(,"params":{"name":"test.echo","input":{"a":1},"extra":[true]})"),
           echoed(R"({"a":1})"), true},
          {call("tools.invoke", R"(,"params":["test.echo",{"b":2}])"), echoed(R"({"b":2})"), true},
          {call("tools.invoke", R"(,"params":{"name":"test.echo"})"), echoed("{}"), true},
          {call("tools.invoke", R"(,"params":{"name":"test.echo","surface":{}})"), echoed("{}"), true},
          {call("tools.invoke", R"(,"params":{"name":"test.echo","surface":[true]})"), echoed("{}"), true},
          {call("tools.invoke", R"(,"params":{"name":"test.echo","surface":null})"), echoed("{}"), true},
          {call("tools.invoke", R"(,"params":{"name":"test.echo","surface":{"armed":null}})"),
           invalid("invalid type: null, expected a boolean")},
          {call("tools.invoke", R"(,"params":{"name":"test.echo","surface":5})"),
           invalid("invalid type: integer `5`, expected struct InvokeSurface")},
          {call("tools.invoke", R"(,"params":{"name":"test.echo","surface":"armed"})"),
           invalid(R"(invalid type: string \"armed\", expected struct InvokeSurface)")},
          // A date deadline is midnight UTC of that day, long before the fake clock's now.
          {call("tools.invoke", R"(,"params":{"name":"test.echo","deadline":"1970-01-02"})"),
           R"("details":{"code":"late","outcome":"late","sent":false})", true},
          {call("approvals.resolve", R"(,"params":{"approvalId":"a","decision":"Approve","previewHash":"h"})"),
           invalid("unknown variant `Approve`, expected one of `approve`, `reject`, `edit`")},
          {call("approvals.resolve", R"(,"params":{"approvalId":"a","decision":"approved","previewHash":"h"})"),
           invalid("unknown variant `approved`, expected one of `approve`, `reject`, `edit`")},
          {call("approvals.resolve", R"(,"params":{"approvalId":"a","decision":5,"previewHash":"h"})"),
           invalid("invalid type: integer `5`, expected string or map")},
          {call("approvals.resolve", R"(,"params":{"approvalId":"a"})"), invalid("missing field `decision`")},
          {call("approvals.resolve", R"(,"params":{})"), invalid("missing field `approvalId`")},
          {call("session.hello", R"(,"params":{"protocolVersion":1.0})"),
           invalid("invalid type: floating point `1.0`, expected u32")},
          {call("session.hello", R"(,"params":{"protocolVersion":-1})"),
           invalid("invalid value: integer `-1`, expected u32")},
          {call("session.hello", R"(,"params":{"protocolVersion":4294967296})"),
           invalid("invalid value: integer `4294967296`, expected u32")},
          {call("session.hello", R"(,"params":{"client":{"version":"1"}})"), invalid("missing field `name`")},
      });
}

TEST_F(WsEnvelopeTest, AHelloWithNothingGivenAnswersWithoutTheOptionalKeys) {
  WsClient c(server.port());
  c.hello();
  // Four ways of giving nothing: no params, null, an empty object and an empty array. They must
  // all be answered alike.
  for (std::string_view params : {"", R"(,"params":null)", R"(,"params":{})", R"(,"params":[])"}) {
    c.send(fmt::format(R"({{"jsonrpc":"2.0","id":2,"method":"session.hello"{}}})", params));
    auto text = *c.read();
    // Searching backwards from position 0 can only match at the start, so this is a prefix check
    // that stops before the version's value.
    EXPECT_EQ(text.rfind(R"({"jsonrpc":"2.0","id":2,"result":{"serverVersion":)", 0), 0u) << text;
    // The environment stays in the answer as null, unlike the keys checked next, which must be
    // left out entirely.
    EXPECT_NE(text.find(R"("environment":null,"serverTime":)"), std::string::npos) << text;
    // The quotes and the colon are part of the search, so the same word inside a value doesn't
    // count as the key.
    for (std::string_view key : {"reloadTicket", "token", "pulseMs"})
      EXPECT_EQ(text.find(fmt::format("\"{}\":", key)), std::string::npos) << key << " in " << text;
  }
  // Topics in byte order; the tool count leaves hidden tools out.
  c.send(R"({"jsonrpc":"2.0","id":3,"method":"session.hello"})");
  auto caps = js(*c.read())["result"]["capabilities"];
  EXPECT_EQ(json::to_text(caps["topics"]), R"(["health"])");
  // Compared as text, so the order of the methods is fixed along with their names; adding or
  // moving one means changing this list.
  EXPECT_EQ(json::to_text(caps["methods"]),
            R"(["session.hello","tools.list","tools.invoke","subscribe","unsubscribe","approvals.resolve"])");
}

}  // namespace
}  // namespace corvane::runtime::testing
