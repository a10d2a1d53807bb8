// The JSON form of session events: the envelope's key order, the shapes' nulls and the
// one key that is left out, and reading every shape back.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "agent/event.hpp"
#include "core/json/json.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;

// The expected text is compared whole, so key order, explicit nulls and number format all count.
// The name only labels a failure.
struct WriteCase {
  const char* name;
  AgentEvent event;
  const char* json;
};

TEST(AgentEventCodec, ShapesWriteTheirKeysInOrderWithNulls) {
  // Fields a case leaves out keep their defaults, so the texts also pin those, such as risk "read"
  // and outcome "ok". An unset result is the key that disappears; other unset values are written
  // as null. Durations are floating point, so 3 comes out as 3.0, and infinity, which JSON cannot
  // express, becomes null. Object data is written with sorted keys: b before a on input gives a
  // before b.
  const std::vector<WriteCase> cases = {
      {"user message without attachments", UserMessage{.text = "hi"},
       R"({"type":"user_message","text":"hi","attachments":[]})"},
      {"finished call without result", ToolCallFinished{.call_id = "c1", .tool = "chart_get_state", .duration_ms = 3},
       R"({"type":"tool_call_finished","callId":"c1","tool":"chart_get_state","risk":"read","outcome":"ok",)"
       R"("resultSummary":null,"artifactRefs":[],"durationMs":3.0,"error":null})"},
      {"finished call with result",
       ToolCallFinished{.call_id = "c1", .tool = "t", .duration_ms = 1.5, .result = std::string("done")},
       R"({"type":"tool_call_finished","callId":"c1","tool":"t","risk":"read","outcome":"ok",)"
       R"("resultSummary":null,"artifactRefs":[],"durationMs":1.5,"error":null,"result":"done"})"},
      {"finished call of non-finite duration",
       ToolCallFinished{.call_id = "c", .tool = "t", .duration_ms = std::numeric_limits<double>::infinity()},
       R"({"type":"tool_call_finished","callId":"c","tool":"t","risk":"read","outcome":"ok",)"
       R"("resultSummary":null,"artifactRefs":[],"durationMs":null,"error":null})"},
      {"reasoning without duration", ReasoningSummary{.text = "r"},
       R"({"type":"reasoning_summary","text":"r","durationMs":null})"},
      {"turn of 2000 ms", TurnFinished{.turn_id = "S1-t1", .duration_ms = 2000, .tool_calls = 2},
       R"({"type":"turn_finished","turnId":"S1-t1","end":"completed","durationMs":2000.0,"toolCalls":2})"},
      {"status with only a state", Status{.state = AgentActivity::running_tool},
       R"({"type":"status","state":"running_tool","text":null,"step":null,"totalSteps":null})"},
      {"approval without draft", ApprovalRequested{.approval_id = "a1", .tool = "orders_submit"},
       R"({"type":"approval_requested","approvalId":"a1","draftId":null,"tool":"orders_submit","kind":"modify"})"},
      {"artifact without data", Artifact{.artifact_id = "x", .kind = "table", .title = "T"},
       R"({"type":"artifact","artifactId":"x","kind":"table","title":"T","data":null})"},
      {"artifact with object data",
       Artifact{.artifact_id = "x", .kind = "k", .title = "T", .data = *json::parse(R"({"b":1,"a":[2]})")},
       R"({"type":"artifact","artifactId":"x","kind":"k","title":"T","data":{"a":[2],"b":1}})"},
      {"error of a free code", Error{.code = "provider_crashed", .message = "it stopped", .retryable = true},
       R"({"type":"error","code":"provider_crashed","message":"it stopped","retryable":true})"},
      {"assistant message with a block",
       AssistantMessage{.message_id = "m",
                        .text = "t",
                        .blocks = {ContentBlock{.kind = protocol::Epistemic::observed, .text = "b", .rows = {{"a", "1"}}}}},
       R"({"type":"assistant_message","messageId":"m","text":"t","blocks":[{"kind":"observed","title":null,)"
       R"("text":"b","sourceCallId":null,"rows":[["a","1"]]}]})"},
  };
  // The check is non-fatal, so one wrong shape does not hide the results of those after it.
  for (const auto& c : cases) EXPECT_EQ(json::to_text(c.event), c.json) << c.name;
}

TEST(AgentEventCodec, EnvelopeLeadsWithItsPlaceAndNestsTheEvent) {
  // The envelope has its own turnId, separate from the one inside the event. It is unset here and
  // written as null even though the nested event names a turn.
  AgentEventEnvelope e{.session_id = core::SessionId("S1"), .seq = 7, .ts = core::Timestamp(42),
                       .event = TurnStarted{.turn_id = "S1-t1"}};
  EXPECT_EQ(json::to_text(e), R"({"sessionId":"S1","seq":7,"ts":42,"turnId":null,"event":{"type":"turn_started","turnId":"S1-t1"}})");
  e.turn_id = "S1-t1";
  // Reads the envelope back and writes it again with turnId now set. Comparing the two texts
  // covers each written field at once, and the type name confirms that the right event shape was
  // chosen.
  auto back = json::from_text<AgentEventEnvelope>(json::to_text(e));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(json::to_text(*back), json::to_text(e));
  EXPECT_EQ(event_type(back->event), "turn_started");
}

TEST(AgentEventCodec, EveryShapeReadsBackAsWritten) {
  // Each text must already be in the exact form the writer produces, with keys in its order and
  // nulls spelled out, because the result is compared character by character. A shape with an
  // optional key in another place would read correctly and still fail.
  const std::vector<std::string> texts = {
      R"({"type":"user_message","text":"hi","attachments":[{"kind":"file","label":"a.txt","id":"att_1","mimeType":"text/plain","sizeBytes":3}]})",
      R"({"type":"assistant_delta","messageId":"m","text":"pie"})",
      R"({"type":"plan","steps":[{"text":"look","status":"in_progress"}]})",
      R"({"type":"tool_call_started","callId":"c","tool":"t","risk":"financial","args":{"x":[1,2]},"title":null})",
      R"({"type":"approval_resolved","approvalId":"a","status":"rejected"})",
      R"({"type":"suggestions","items":[{"label":"Go","tool":"chart_set_viewport","input":{"bars":5}}]})",
      R"({"type":"turn_finished","turnId":"S1-t1","end":"loop_guard","durationMs":1.5,"toolCalls":0})",
  };
  for (const auto& t : texts) {
    auto e = json::from_text<AgentEvent>(t);
    // Fatal, because the next line dereferences the result, which holds no event when reading
    // failed.
    ASSERT_TRUE(e) << t << ": " << e.error().message;
    EXPECT_EQ(json::to_text(*e), t);
  }
  // An unknown type is an error, not a skipped or empty event. The test looks for the part that
  // names the type, so words around it may differ.
  auto unknown = json::from_text<AgentEvent>(R"({"type":"telepathy"})");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error().message.find("unknown variant `telepathy`"), std::string::npos) << unknown.error().message;
}

}  // namespace
}  // namespace corvane::agent
