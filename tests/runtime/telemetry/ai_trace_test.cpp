// An analyst turn as trace, generation and spans: what each event carries, how the
// agent's calls become the turn's spans, and what the consent leaves of them.
#include <gtest/gtest.h>

#include "core/version.hpp"
#include "runtime/telemetry/ai_trace.hpp"
#include "runtime/telemetry/telemetry_peer.hpp"

namespace corvane::runtime::telemetry {
namespace {

using corvane::agent::TurnEnd;
using corvane::agent::TurnSummary;

// Each call returns a generator with its own counter, starting at id-0. This makes the expected
// ids predictable: the trace takes id-0, the generation id-1, and the spans id-2 and id-3 in the
// order of the calls.
std::function<std::string()> counting_ids() {
  return [n = 0]() mutable { return "id-" + std::to_string(n++); };
}

TEST(AiTrace, ATurnGivesATraceAGenerationAndOneSpanPerCall) {
  TurnSummary turn;
  turn.session_id = "ses_1";
  turn.provider = "claude-code";
  turn.model = "opus";
  // In order: input, output, cache-read and reasoning tokens. The zero at the end must still be
  // sent as 0, unlike a turn without usage, which has no token fields.
  turn.usage = corvane::agent::TurnUsage{10, 20, 5, 0};
  turn.latency = std::chrono::milliseconds(2500);
  turn.turn_end = TurnEnd::completed;
  const ToolCallSpan spans[] = {{"chart.get_state", 0.25, host::ToolCallStatus::ok},
                                {"orders.submit", 0.0, host::ToolCallStatus::denied}};
  auto events = ai_trace_events(turn, spans, counting_ids());
  // One trace, one generation and two spans, one for each call.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].name, "$ai_trace");
  // Whole objects are compared, so an extra or missing property fails. The latency of 2500 ms
  // appears as 2.5 because these properties are in seconds.
  EXPECT_EQ(events[0].properties, parse(R"({"$ai_trace_id":"id-0","$ai_session_id":"ses_1",
      "agent_provider":"claude-code","$ai_span_name":"analyst turn","$ai_latency":2.5,"$ai_is_error":false,
      "$ai_error":null,"turn_end":"completed","tool_calls":2,"tools_called":["chart.get_state","orders.submit"]})"));
  // The generation names the trace as its parent and keeps the turn's provider word in
  // agent_provider, while $ai_provider carries the vendor's word for it.
  EXPECT_EQ(events[1].name, "$ai_generation");
  EXPECT_EQ(events[1].properties, parse(R"({"$ai_trace_id":"id-0","$ai_session_id":"ses_1",
      "agent_provider":"claude-code","$ai_parent_id":"id-0","$ai_span_id":"id-1","$ai_span_name":"model",
      "$ai_provider":"anthropic","$ai_model":"opus","$ai_latency":2.5,"$ai_is_error":false,"$ai_error":null,
      "effort":null,"turn_end":"completed","tool_calls":2,"tools_called":["chart.get_state","orders.submit"],
      "$ai_input_tokens":10,"$ai_output_tokens":20,"$ai_cache_read_input_tokens":5,"$ai_reasoning_tokens":0})"));
  // Spans hang under the trace, not the generation.
  EXPECT_EQ(events[3].name, "$ai_span");
  // A denied call is an error for its span even though the turn itself completed without one, and
  // outcome tells a denial apart from other errors.
  EXPECT_EQ(events[3].properties, parse(R"({"$ai_trace_id":"id-0","$ai_session_id":"ses_1",
      "agent_provider":"claude-code","$ai_parent_id":"id-0","$ai_span_id":"id-3","$ai_span_name":"orders.submit",
      "$ai_latency":0.0,"$ai_is_error":true,"outcome":"denied"})"));
}

TEST(AiTrace, FailuresProvidersAndMissingCounts) {
  struct Case {
    std::string provider;
    TurnEnd end;
    std::optional<std::string> error;
    std::string provider_word;
    bool is_error;
    std::optional<std::size_t> error_chars;  // none: null
  };
  // Only the failed turns are errors here. A turn ended by the loop guard or interrupted is not,
  // yet the interrupted one still passes on its text of 7 characters. Longer texts are cut at 200.
  const Case cases[] = {
      {"codex", TurnEnd::failed, std::string(300, 'x'), "openai", true, 200},
      // Characters, not bytes: 300 two-byte letters give 200 letters.
      {"local", TurnEnd::failed, [] { std::string s; for (int i = 0; i < 300; ++i) s += "\xc3\xa9"; return s; }(),
       "local", true, 200},
      {"claude-code", TurnEnd::loop_guard, std::nullopt, "anthropic", false, std::nullopt},
      {"claude-code", TurnEnd::interrupted, std::string("stopped"), "anthropic", false, 7},
  };
  for (const auto& c : cases) {
    TurnSummary turn;
    turn.session_id = "ses_2";
    turn.provider = c.provider;
    turn.turn_end = c.end;
    turn.error = c.error;
    auto events = ai_trace_events(turn, {}, counting_ids());
    // With no calls there are no spans, which leaves the trace and the generation.
    ASSERT_EQ(events.size(), 2u) << c.provider;
    const Value& gen = events[1].properties;
    EXPECT_EQ(gen.find("$ai_provider")->as_string(), c.provider_word);
    EXPECT_EQ(*gen.find("$ai_is_error"), Value(c.is_error));
    EXPECT_EQ(*gen.find("tool_calls"), Value(0));
    EXPECT_EQ(*gen.find("tools_called"), Value::array());
    // Counts that the turn does not have are left out, whereas a missing model is present as null.
    EXPECT_EQ(gen.find("$ai_input_tokens"), nullptr);
    EXPECT_TRUE(gen.find("$ai_model")->is_null());
    for (const auto& e : events) {
      const Value* error = e.properties.find("$ai_error");
      if (!c.error_chars) {
        EXPECT_TRUE(error->is_null());
        continue;
      }
      std::size_t chars = 0;
      // In UTF-8 the bytes after the first of a character have 10 as their top bits, so leaving
      // them out counts characters. For the two-byte letter, 0xc3 counts and 0xa9 does not: 400
      // bytes give 200.
      for (unsigned char ch : error->as_string()) chars += (ch & 0xc0) != 0x80;
      EXPECT_EQ(chars, *c.error_chars) << c.provider;
    }
  }
}

TEST_F(Peer, AnAgentsCallsBecomeItsNextTurnsSpansOnlyWhileUsageIsShared) {
  // Reports one finished call. The duration is in milliseconds, so 1500.0 has to come out as a
  // span latency of 1.5 seconds.
  auto call = [&](std::string tool, core::Origin origin, host::ToolCallStatus status) {
    host::ToolCallRecord record;
    record.tool = std::move(tool);
    record.origin = std::move(origin);
    record.status = status;
    record.duration_ms = 1500.0;
    telemetry->tool_call_event(record);
  };
  auto turn = [&](std::string session) {
    TurnSummary t;
    t.session_id = std::move(session);
    t.provider = "codex";
    telemetry->ai_trace_event(t);
  };
  const auto codex = core::Origin::agent(core::SessionId("ses_a"), "codex");
  // Same provider, different session: calls must be collected by session, or this one's call would
  // end up in the first session's turn.
  const auto other = core::Origin::agent(core::SessionId("ses_b"), "codex");

  // Made while usage is off: no span, and the turn sends nothing.
  telemetry->set_consent(true, std::nullopt);
  // If this call were kept despite the consent, the turn of the same session further down would
  // show three spans instead of two.
  call("chart.get_state", codex, host::ToolCallStatus::ok);
  turn("ses_a");
  EXPECT_TRUE(received().empty());

  telemetry->set_consent(true, true);
  call("chart.get_state", codex, host::ToolCallStatus::ok);
  call("orders.cancel_all", codex, host::ToolCallStatus::ok);
  call("chart.get_state", other, host::ToolCallStatus::ok);
  // A call by the user belongs to no agent session, so it may not appear among the spans of any
  // turn.
  call("chart.get_state", core::Origin::user(), host::ToolCallStatus::ok);
  turn("ses_a");
  auto all = received();
  std::vector<std::string> names;
  for (const auto& e : all) names.push_back(e.find("event")->as_string());
  // The cancellation is an event of its own, sent at the call and hence ahead of the turn. The
  // same call appears again as the second span, after the chart call made before it.
  EXPECT_EQ(names, (std::vector<std::string>{"order cancelled", "$ai_trace", "$ai_generation", "$ai_span", "$ai_span"}));
  EXPECT_EQ(*all[0].find("properties")->find("agent_provider"), Value("codex"));
  EXPECT_EQ(*all[3].find("properties")->find("$ai_latency"), Value(1.5));
  EXPECT_EQ(*all[4].find("properties")->find("$ai_span_name"), Value("orders.cancel_all"));
  // Starts at 1 to pass over the order event and look only at the events of the turn.
  for (std::size_t i = 1; i < all.size(); ++i)
    EXPECT_EQ(*all[i].find("properties")->find("runtime_version"), Value(std::string(core::kVersion)));

  // The list went with the turn; the other session keeps its own until usage goes off.
  turn("ses_a");
  // Switching usage off throws away the call still held for ses_b. The turn made meanwhile sends
  // nothing, and the one after usage returns has no calls left to report.
  telemetry->set_consent(true, std::nullopt);
  turn("ses_b");
  telemetry->set_consent(true, true);
  turn("ses_b");
  all = received();
  // The five from before plus a trace and a generation for each of the two turns sent since. Index
  // 5 is the trace of ses_a and index 7 that of ses_b.
  ASSERT_EQ(all.size(), 9u);
  EXPECT_EQ(*all[5].find("properties")->find("tool_calls"), Value(0));
  EXPECT_EQ(*all[7].find("properties")->find("tool_calls"), Value(0));

  telemetry->trading_session_ended(3);
  all = received();
  ASSERT_EQ(all.size(), 10u);
  EXPECT_EQ(all.back().find("event")->as_string(), "analyst session ended");
  // The argument 3 arrives as the number of issues.
  EXPECT_EQ(*all.back().find("properties")->find("issues"), Value(3));
  EXPECT_EQ(*all.back().find("properties")->find("kind"), Value("trading"));
}

}  // namespace
}  // namespace corvane::runtime::telemetry
