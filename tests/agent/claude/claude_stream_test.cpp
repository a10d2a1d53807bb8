// Claude Code's output lines read into provider events, and the answers to its control
// requests, byte for byte.
#include "agent/claude/claude_stream.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "provider_events.hpp"
#include "support/log_capture.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;
namespace pe = provider_event;
using test_events::describe;

// One line of output with the time at which it is read. The brace lists in the tables fill it in
// order, so a line written without a time gets 0.
struct Line {
  std::string json;
  // Matters for thinking blocks, whose duration is the stop line's time minus the start line's:
  // 3000.0 - 1000.5 gives "reasoning 1999.5". Other expected events carry no time, so their lines
  // leave it out.
  double time_ms = 0;
};

// One row of the table: the state of the record before the first line, the lines in reading order,
// and the descriptions of the events they must give together. The two flags come last so that a
// row which needs neither can leave them off.
struct Case {
  const char* name;
  std::vector<Line> lines;
  // The events of the whole row in one flat list, without a mark of which line gave which. A line
  // that must stay silent is tested by the absence of an entry.
  std::vector<std::string> events;
  // Stands for a turn that is being stopped. It turns a result that would otherwise count as
  // completed into "finished interrupted", even when the subtype is "success" and is_error is
  // false.
  bool ending = false;
  // Stands for a turn that got further input while running. A result with terminal_reason
  // "aborted_streaming" then ends just a part of the turn: it gives no event, its usage is kept
  // for the next result, and text streamed before it no longer holds back the next result's text.
  // With ending set as well, the aborted result does finish the turn.
  bool steered = false;
};

// Reads the lines in order into the caller's record and returns the described events. The record
// carries open blocks, the current message and usage from line to line and from call to call, so a
// second call on the same record goes on where the first stopped. The lines must be valid JSON;
// input that does not parse belongs in the piece test, which has its own loop.
std::vector<std::string> read_lines(ClaudeTurnRecord& record, const std::vector<Line>& lines) {
  std::vector<std::string> events;
  for (const auto& line : lines) {
    const auto value = json::parse(line.json);
    EXPECT_TRUE(value.has_value()) << line.json;
    // A line may give no event, one or several, so the events are appended one by one and keep the
    // order in which the reader returned them.
    for (const auto& e : parse_stream(record, *value, line.time_ms)) events.push_back(describe(e));
  }
  return events;
}

// The result text is empty on purpose: a text would add a "message U:result" event when the turn
// has shown none, while this line gives "finished completed" alone.
const std::string kResultOk = R"({"type":"result","subtype":"success","is_error":false,"result":"","uuid":"U"})";
// A bare member without outer braces, to be spliced in before a line's closing brace. It is
// described as "usage 17/7/5/0": 10 + 5 + 2 input tokens with both cache counts included, 7 output
// tokens, then the 5 read from the cache. Two such results in a steered turn add up to 34/14/10/0.
const std::string kUsage10 =
    R"("usage":{"input_tokens":10,"cache_read_input_tokens":5,"cache_creation_input_tokens":2,"output_tokens":7})";

// Several rows fix an order of choice for a failed result's message: the first entry of errors
// that is not a diagnostic, else the result text, else a sentence naming the subtype. An error
// that mentions "interrupted" in any case makes the turn interrupted instead, and an error already
// shown from an assistant line leaves "finished failed" without a text, so the user does not read
// it twice.
TEST(ClaudeStreamTest, LinesGiveTheirEvents) {
  // The ids in the expected events tell where a text came from. "A:0" is streamed block 0 of
  // message A, and "m:2" is block 2 when no message start was seen. "B:s1" is content entry 1 of a
  // message that was never streamed, the thinking before it counting as entry 0. "U:result" is the
  // text of the result with uuid U, given just when no text was shown before. A changed id would
  // break the link between a text's deltas and its final message.
  const std::vector<Case> cases{
      {"streamed text, then the same message complete",
       {{R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"A"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hel"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"lo"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})"},
        {R"({"type":"assistant","message":{"id":"A","content":[{"type":"text","text":"Hello"}]}})"}},
       {"activity writing", "delta A:0 Hel", "delta A:0 lo", "message A:0 Hello"}},
      {"a complete message never streamed",
       {{R"({"type":"assistant","parent_tool_use_id":null,"message":{"id":"B","content":[{"type":"thinking","thinking":"  weigh it \n"},{"type":"text","text":"Hi"},{"type":"tool_use","name":"x"}]}})"}},
       {"reasoning - weigh it", "message B:s1 Hi", "activity running_tool"}},
      {"a text block before any message start",
       {{R"({"type":"stream_event","event":{"type":"content_block_start","index":2,"content_block":{"type":"text"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":2,"delta":{"type":"text_delta","text":"x"}}})"}},
       {"activity writing", "delta m:2 x"}},
      {"thinking timed from its start; blank thinking gives nothing",
       {{R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"thinking"}}})", 1000.5},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"thinking_delta","thinking":"Plan"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})", 3000.0},
        {R"({"type":"stream_event","event":{"type":"content_block_start","index":1,"content_block":{"type":"thinking"}}})", 10},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":1,"delta":{"type":"thinking_delta","thinking":" \t"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_stop","index":1}})", 20}},
       {"activity thinking", "reasoning 1999.5 Plan", "activity thinking"}},
      {"deltas and stops without a fitting block",
       {{R"({"type":"stream_event","event":{"type":"content_block_delta","index":5,"delta":{"type":"text_delta","text":"x"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"tool_use"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})"}},
       {"activity running_tool"}},
      {"an empty delta sees no text, so the result's text is shown",
       {{R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":""}}})"},
        {R"({"type":"result","subtype":"success","is_error":false,"result":" R ","uuid":"U"})"}},
       {"activity writing", "message U:result  R ", "finished completed"}},
      {"the result's text after streamed text",
       {{R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"a"}}})"},
        {R"({"type":"result","is_error":false,"result":"a","uuid":"U"})"}},
       {"activity writing", "delta m:0 a", "finished completed"}},
      {"an error result: diagnostics passed over",
       {{R"({"type":"result","subtype":"error_during_execution","is_error":true,"errors":["[ede_diagnostic] x","S went wrong"]})"}},
       {"finished failed error S went wrong"}},
      {"an error naming an interrupt",
       {{R"({"type":"result","is_error":true,"errors":["Request INTERRUPTED by user"]})"}},
       {"finished interrupted"}},
      {"an error without errors or result text",
       {{R"({"type":"result","subtype":"error_max_turns","is_error":true,"result":""})"}},
       {"finished failed error Claude Code stopped (error_max_turns)"}},
      {"the result text as the error",
       {{R"({"type":"result","subtype":"error_x","result":"It broke"})"}},
       {"finished failed error It broke"}},
      {"a four-letter subtype is no error",
       {{R"({"type":"result","subtype":"erro","result":""})"}},
       {"finished completed"}},
      {"a sub-conversation's lines are not shown, its result is read",
       {{R"({"type":"assistant","parent_tool_use_id":"tu_1","message":{"id":"C","content":[{"type":"text","text":"x"}]}})"},
        {R"({"type":"stream_event","parent_tool_use_id":"tu_1","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"},
        {R"({"type":"user","parent_tool_use_id":"tu_1","message":{"content":[{"type":"tool_result"}]}})"},
        {R"({"type":"result","parent_tool_use_id":"tu_1","is_error":false,"result":""})"}},
       {"finished completed"}},
      {"two tool results, one activity",
       {{R"({"type":"user","message":{"content":[{"type":"tool_result"},{"type":"tool_result"}]}})"},
        {R"({"type":"user","message":{"content":[{"type":"text","text":"x"}]}})"},
        {R"({"type":"user","message":{"content":[]}})"}},
       {"activity thinking"}},
      {"initialisation with the runtime's server failed",
       {{R"({"type":"system","subtype":"init","session_id":"cs-1","model":"claude-fable-5-1","mcp_servers":[{"name":"other","status":"failed"},{"name":"corvane","status":"failed"}]})"},
        {R"({"type":"system","subtype":"init","session_id":"","mcp_servers":[{"name":"corvane","status":"connected"}]})"},
        {R"({"type":"system","subtype":"compact_boundary","session_id":"x"})"}},
       {"thread cs-1", "model claude-fable-5-1", "error Claude Code could not reach Corvane's tools", "thread "}},
      {"assistant errors",
       {{R"({"type":"assistant","error":"rate_limit","message":{"id":"D","content":[]}})"},
        {R"({"type":"assistant","error":"rate_limit","message":{"id":"D","content":[{"type":"text","text":"X"},{"type":"text","text":"Y"}]}})"},
        {R"({"type":"assistant","error":"authentication_failed","message":{"content":[{"type":"text","text":"X"}]}})"},
        {R"({"type":"assistant","error":"overloaded"})"},
        {R"({"type":"assistant","error":7,"message":{"id":"E","content":[{"type":"text","text":"read on"}]}})"}},
       {"error Claude's usage limit is reached for now", "error X\nY",
        "error Claude Code is not signed in. Sign in in Settings › Analyst, then ask again.",
        "error Claude Code reported overloaded", "message E:s0 read on"}},
      {"an assistant error, then an error result: failed without a text",
       {{R"({"type":"assistant","error":"rate_limit","message":{"id":"D","content":[]}})"},
        {R"({"type":"result","subtype":"error_during_execution","is_error":true,"errors":["limit"]})"}},
       {"error Claude's usage limit is reached for now", "finished failed"}},
      {"a steered turn sums its two results",
       {{R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"},
        {R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"cut"}}})"},
        {R"({"type":"result","terminal_reason":"aborted_streaming","is_error":false,"result":"cut",)" + kUsage10 + "}"},
        {R"({"type":"result","is_error":false,"result":"fin","uuid":"U2",)" + kUsage10 + "}"}},
       {"activity writing", "delta m:0 cut", "message U2:result fin", "finished completed usage 34/14/10/0"},
       false, true},
      {"an interrupted turn's aborted part ends it",
       {{R"({"type":"result","terminal_reason":"aborted_streaming","is_error":false,"result":"",)" + kUsage10 + "}"}},
       {"finished interrupted usage 17/7/5/0"}, true, true},
      {"an interrupted turn without an error message",
       {{R"({"type":"result","subtype":"success","is_error":false,"result":"half"})"}},
       {"finished interrupted"}, true},
      {"lines that are used nowhere",
       {{"[1,2]"}, {R"({"type":"control_response","response":{}})"}, {R"({"type":7})"}, {R"({"no":"type"})"},
        {R"({"type":"stream_event"})"}, {R"({"type":"stream_event","event":{"index":0}})"}},
       {}},
      {"counts that are not non-negative integers count nothing",
       {{R"({"type":"result","is_error":false,"result":"","usage":{"input_tokens":-3,"output_tokens":2.5,"cache_read_input_tokens":"4"}})"}},
       {"finished completed usage 0/0/0/0"}},
  };
  for (const auto& c : cases) {
    // A fresh record for each row, so that open blocks, seen messages or usage of one row cannot
    // change the next.
    ClaudeTurnRecord record;
    // The flags must be set before the lines are read, since a result line consults them and then
    // clears them.
    record.ending = c.ending;
    record.steered = c.steered;
    // Comparing the full lists also catches extra events and a wrong order, not just missing ones.
    EXPECT_EQ(read_lines(record, c.lines), c.events) << c.name;
  }
}

// A piece of text or thinking is read without its value tree when it has the usual form;
// any other line is parsed whole. Both ways give the same events and leave the record the
// same, which the blocks' ends show.
TEST(ClaudeStreamTest, PiecesReadBrieflyGiveWhatTheValueTreeGives) {
  // Starts with a comma and ends with the brace that closes the whole line, so it fits directly
  // behind the closed event object.
  const std::string tail = R"(,"parent_tool_use_id":null,"session_id":"S","uuid":"U"})";
  // Both arguments are pasted in as raw JSON, not as values, which lets a row write an index as
  // "1" in quotes, 1.0 or -1, or a piece as an array. In the row "not JSON" the piece lacks its
  // own closing brace, so the following braces each close one level too few and the line stays
  // open at its end.
  const auto piece = [&](const std::string& delta, const std::string& index = "0") {
    // The single brace after the piece closes the event; the one in the tail closes the line.
    return R"({"type":"stream_event","event":{"type":"content_block_delta","index":)" + index + R"(,"delta":)" +
           delta + "}" + tail;
  };
  struct PieceCase {
    const char* name;
    std::string line;
    // True means that parse_stream_piece returns a value, even an empty list: the line was
    // understood and shows nothing. False means that it returns none and the caller has to parse
    // the line whole.
    bool brief;  // read without the value tree
    // What both ways must give for this line, whichever of them the flag above names.
    std::vector<std::string> events;
  };
  // The rows share two records and run in order, so each delta shown for block 0 also adds to the
  // text checked at the end; a new row of that kind changes the final expectation. An index that
  // is not a non-negative integer falls back to 0, which is why "1", 1.0 and -1 all give "delta
  // A:0". Of a repeated key the last value counts, so "c" is shown and "b" is lost. The row with
  // 200 nested arrays gives nothing although its text is fine, because the JSON parser refuses the
  // line.
  const std::vector<PieceCase> cases{
      {"text", piece(R"({"type":"text_delta","text":"Hel"})"), true, {"delta A:0 Hel"}},
      {"escaped text", piece(R"({"type":"text_delta","text":"\"lo\" \u00e9\n"})"), true, {"delta A:0 \"lo\" \xc3\xa9\n"}},
      {"spaced out", R"( { "type" : "stream_event" , "event" : { "index" : 0 , "type" : "content_block_delta" ,)"
                     R"( "delta" : { "text" : "!" , "type" : "text_delta" } } } )", true, {"delta A:0 !"}},
      {"no keys beside the event", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                                   R"("delta":{"type":"text_delta","text":"?"}}})", true, {"delta A:0 ?"}},
      {"thinking", piece(R"({"type":"thinking_delta","thinking":"Plan"})", "1"), true, {}},
      {"text for a thinking block", piece(R"({"type":"text_delta","text":"x"})", "1"), true, {}},
      {"thinking for a text block", piece(R"({"type":"thinking_delta","thinking":"x"})"), true, {}},
      {"empty text", piece(R"({"type":"text_delta","text":""})"), true, {}},
      {"null text", piece(R"({"type":"text_delta","text":null})"), true, {}},
      {"a block not open", piece(R"({"type":"text_delta","text":"x"})", "9"), true, {}},
      {"tool input", piece(R"({"type":"input_json_delta","partial_json":"{\"a\""})", "2"), true, {}},
      {"signature", piece(R"({"type":"signature_delta","signature":"c2ln"})", "1"), true, {}},
      {"a sub-conversation's", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                               R"("delta":{"type":"text_delta","text":"x"}},"parent_tool_use_id":"toolu_1"})",
       true, {}},
      // Parsed whole:
      {"an unknown key", piece(R"({"type":"text_delta","text":"a","extra":1})"), false, {"delta A:0 a"}},
      {"a repeated key", piece(R"({"type":"text_delta","text":"b","text":"c"})"), false, {"delta A:0 c"}},
      {"an index as text", piece(R"({"type":"text_delta","text":"d"})", R"("1")"), false, {"delta A:0 d"}},
      {"an index as a fraction", piece(R"({"type":"text_delta","text":"e"})", "1.0"), false, {"delta A:0 e"}},
      {"a negative index", piece(R"({"type":"text_delta","text":"f"})", "-1"), false, {"delta A:0 f"}},
      {"a session id of another type", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                                       R"("delta":{"type":"text_delta","text":"g"}},"session_id":7})",
       false, {"delta A:0 g"}},
      {"a parent of another type", R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,)"
                                   R"("delta":{"type":"text_delta","text":"x"}},"parent_tool_use_id":5})",
       false, {}},
      {"a type as a word object", R"({"type":{"stream_event":null},"event":{"type":"content_block_delta",)"
                                  R"("index":0,"delta":{"type":"text_delta","text":"x"}}})", false, {}},
      {"an array line", R"(["stream_event",{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}])",
       false, {}},
      {"a piece as an array", piece(R"(["text_delta","x"])"), false, {}},
      {"a piece's text of another type", piece(R"({"type":"text_delta","text":5})"), false, {}},
      {"a deep unknown member", piece(R"({"type":"text_delta","text":"x","deep":)" + std::string(200, '[') +
                                      std::string(200, ']') + "}"),
       false, {}},
      {"not JSON", piece(R"({"type":"text_delta","text":"x")"), false, {}},
      {"another event", R"({"type":"stream_event","event":{"type":"content_block_stop","index":2}})", false, {}},
  };
  // Opens the blocks the rows refer to: 0 for text, 1 for thinking and 2 for tool use, all in
  // message A. Index 9 stays unopened for the row that needs a missing block. The thinking block
  // starts at time 0, which the closing lines count from.
  const std::vector<Line> opening{
      {R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"A"}}})"},
      {R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"},
      {R"({"type":"stream_event","event":{"type":"content_block_start","index":1,"content_block":{"type":"thinking"}}})"},
      {R"({"type":"stream_event","event":{"type":"content_block_start","index":2,"content_block":{"type":"tool_use"}}})"}};
  // Read the way a caller would: the brief reader first, the value tree when that declines.
  ClaudeTurnRecord brief;
  // Fed the same lines through the value tree alone, as the measure for the other record.
  ClaudeTurnRecord whole;
  // The events of the opening are dropped here, since the table above already covers them; just
  // the state left in the records is wanted.
  read_lines(brief, opening);
  read_lines(whole, opening);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    // Takes the raw text of the line, not a parsed value; sparing that parse is the point of the
    // brief way.
    auto pieces = parse_stream_piece(brief, c.line);
    // Checks the way taken apart from the events. Without it, a brief reader that declined
    // everything would still pass, because the fallback gives the same events.
    EXPECT_EQ(pieces.has_value(), c.brief);
    // A line that is not valid JSON leaves this without a value, so no events are collected and
    // the row expects an empty list.
    if (!pieces)
      if (auto value = json::parse(c.line)) pieces = parse_stream(brief, *value, 0);
    if (pieces)
      for (const auto& e : *pieces) got.push_back(describe(e));
    EXPECT_EQ(got, c.events);
    // The same line goes through the value tree into the other record. Both lists are held against
    // the row's events, so they also agree with each other.
    std::vector<std::string> from_tree;
    if (auto value = json::parse(c.line))
      for (const auto& e : parse_stream(whole, *value, 0)) from_tree.push_back(describe(e));
    EXPECT_EQ(from_tree, c.events);
  }
  // Stopping a block gives its whole collected text, which makes the hidden state of the records
  // visible. Block 2 needs no stop here, as the last row has already sent it.
  const std::vector<Line> closing{{R"({"type":"stream_event","event":{"type":"content_block_stop","index":0}})"},
                                  {R"({"type":"stream_event","event":{"type":"content_block_stop","index":1}})", 5}};
  // Kept in a variable because the stops close the blocks: reading them a second time from this
  // record would give nothing.
  const auto ends = read_lines(brief, closing);
  EXPECT_EQ(ends, read_lines(whole, closing));
  // Block 0 collected Hel, the escaped piece with its line break, then !, ?, a, c, d, e, f and g.
  // The x pieces are missing because they were refused, belonged to a sub-conversation or did not
  // fit their block. The thinking block holds just Plan and lasted 5 - 0 = 5.0.
  EXPECT_EQ(ends, (std::vector<std::string>{"message A:0 Hel\"lo\" \xc3\xa9\n!?acdefg", "reasoning 5.0 Plan"}));
}

// One program runs several turns on one record, so a result has to clear what belongs to the turn
// and keep what belongs to the conversation.
TEST(ClaudeStreamTest, AResultResetsTheTurnButKeepsTheSeenMessages) {
  ClaudeTurnRecord record;
  // Set by hand, as none of the lines below would set it; otherwise the check that it is cleared
  // would prove nothing.
  record.ending = true;
  // Before the result, these lines leave message A current, a text block open without a stop, and
  // an error seen. The result brings usage along, so the checks below have something to find if
  // the reset misses a field.
  read_lines(record,
             {{R"({"type":"stream_event","event":{"type":"message_start","message":{"id":"A"}}})"},
              {R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"},
              {R"({"type":"assistant","error":"rate_limit"})"},
              {R"({"type":"result","is_error":false,"result":"",)" + kUsage10 + "}"}});
  // The usage went out with the finished event; left in the record, it would be added to the next
  // turn's counts.
  EXPECT_FALSE(record.usage);
  EXPECT_FALSE(record.current_message);
  // Block 0 was never stopped, so it is the result that drops it. A block left open could take up
  // deltas of the next turn.
  EXPECT_TRUE(record.open_blocks.empty());
  EXPECT_FALSE(record.ending || record.steered || record.text_seen || record.error_seen);
  // Must outlive the turn, because the complete form of a streamed message would otherwise be
  // shown as a new one.
  EXPECT_TRUE(record.seen_messages.contains("A"));
  // The next turn of the same program: the complete message A is known as streamed.
  EXPECT_EQ(read_lines(record, {{R"({"type":"assistant","message":{"id":"A","content":[{"type":"text","text":"x"}]}})"},
                                {kResultOk}}),
            (std::vector<std::string>{"finished completed"}));
}

// The answers are compared as text, so key order and spacing count. Keys come out sorted: the
// input {"z":1,"a":[true,null]} returns as {"a":[true,null],"z":1}. The request id is echoed with
// its own type, 7 staying a number, and is null when the request has none.
TEST(ClaudeStreamTest, ControlAnswersByteForByte) {
  // A tool is allowed when its name starts with "mcp__corvane__"; "mcp__corvane_", one underscore
  // short, is denied, as is a name that is not a string. A denial still has the outer subtype
  // "success", since that reports that the request was answered, not what was decided. Requests of
  // another kind, or without a request object, get an empty response so that they too are
  // answered.
  const std::vector<std::pair<std::string, std::string>> cases{
      {R"({"type":"control_request","request_id":"r1","request":{"subtype":"can_use_tool","tool_name":"mcp__corvane__chart.add_layer","input":{"z":1,"a":[true,null]}}})",
       R"({"response":{"request_id":"r1","response":{"behavior":"allow","updatedInput":{"a":[true,null],"z":1}},"subtype":"success"},"type":"control_response"})"},
      {R"({"type":"control_request","request_id":7,"request":{"subtype":"can_use_tool","tool_name":"mcp__corvane__x"}})",
       R"({"response":{"request_id":7,"response":{"behavior":"allow","updatedInput":{}},"subtype":"success"},"type":"control_response"})"},
      {R"({"type":"control_request","request_id":"r2","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{"command":"rm -rf /"}}})",
       R"({"response":{"request_id":"r2","response":{"behavior":"deny","message":"Only Corvane's tools are available here."},"subtype":"success"},"type":"control_response"})"},
      {R"({"type":"control_request","request_id":"r3","request":{"subtype":"can_use_tool","tool_name":"mcp__corvane_"}})",
       R"({"response":{"request_id":"r3","response":{"behavior":"deny","message":"Only Corvane's tools are available here."},"subtype":"success"},"type":"control_response"})"},
      {R"({"type":"control_request","request_id":"r4","request":{"subtype":"can_use_tool","tool_name":5}})",
       R"({"response":{"request_id":"r4","response":{"behavior":"deny","message":"Only Corvane's tools are available here."},"subtype":"success"},"type":"control_response"})"},
      {R"({"type":"control_request","request_id":"r5","request":{"subtype":"hook_callback"}})",
       R"({"response":{"request_id":"r5","response":{},"subtype":"success"},"type":"control_response"})"},
      {R"({"type":"control_request","request":"odd"})",
       R"({"response":{"request_id":null,"response":{},"subtype":"success"},"type":"control_response"})"},
  };
  for (const auto& [request, answer] : cases) EXPECT_EQ(control_answer(*json::parse(request)), answer) << request;
}

// The subtype alone decides whether a line is logged: the second line has an unrelated type and is
// still logged, the third has the type "system" but another subtype and is not.
TEST(ClaudeStreamTest, AnInitialisationLineIsLoggedWithTheServerStatusAndTools) {
  // Has to exist before the calls below, so that it catches what they log.
  testing::LogCapture logs;
  for (const char* line :
       {R"({"type":"system","subtype":"init","tools":["a","b"],"mcp_servers":[{"name":"corvane","status":"failed"}]})",
        R"({"type":"anything","subtype":"init","mcp_servers":[{"name":"corvane"}]})",
        R"({"type":"system","subtype":"other"})"})
    log_claude_init("ses_1", *json::parse(line));
  const auto lines = logs.lines_with("claude code started");
  // Stops the test when the count differs, because the checks below index both entries. Three
  // lines went in and two are expected.
  ASSERT_EQ(lines.size(), 2u);
  // The status comes from the server entry named corvane, the 2 from the length of the tools
  // array.
  EXPECT_NE(lines[0].find("session=ses_1 mcp=failed tools=2"), std::string::npos) << lines[0];
  // An entry without a status is logged as absent, and a line without a tools array as 0 tools.
  EXPECT_NE(lines[1].find("mcp=absent tools=0"), std::string::npos) << lines[1];
}

}  // namespace
}  // namespace corvane::agent
