// Reading a Claude Code conversation's output: 50,000 stream-JSON lines as the program
// prints them (mostly text deltas, with the message starts and stops, tool uses, tool
// results, complete messages and results around them), each read into provider events as
// the turn loop reads it (a piece of text briefly, any other line parsed whole), beside
// the same lines parsed into value trees alone and Boost.JSON parsing them.
#include <benchmark/benchmark.h>

#include <boost/json.hpp>
#include <string>
#include <vector>

#include "agent/claude/claude_stream.hpp"
#include "core/json/json.hpp"
#include "median_ratios.hpp"

namespace bench {

namespace agent = corvane::agent;
namespace json = corvane::core::json;

constexpr int kLines = 50'000;
// Starts with a comma and ends with the brace that closes the outermost object, so each line built
// below must leave that one object open.
constexpr const char* kTail = R"(,"parent_tool_use_id":null,"session_id":"0193f2a4-7c1e-7b2d-9a41-5e6f7a8b9c0d","uuid":"c0ffee00-1234-4abc-8def-0123456789ab"})";

// Builds the same lines on each call. A full message takes 208 lines: two to open, 200 deltas, six
// to close. After the init line, 240 of them make 49,921 lines, and the next gets only 69 deltas
// before the limit below stops it.
std::vector<std::string> recorded_stream() {
  const std::vector<std::string> words{"The", " NQ", " contract", " opened", " above", " yesterday's", " value",
                                       " area", " high,", " and", " the", " first", " pullback", " held", " 21,480.25",
                                       " on", " rising", " delta.", "\n\n", " Watch"};
  std::vector<std::string> lines;
  lines.reserve(kLines);
  lines.push_back(
      R"({"type":"system","subtype":"init","cwd":"/data/agents/cwd","session_id":"0193f2a4-7c1e-7b2d-9a41-5e6f7a8b9c0d","tools":["mcp__corvane__chart.add_layer","mcp__corvane__market.quote"],"mcp_servers":[{"name":"corvane","status":"connected"}],"model":"claude-fable-5-1","permissionMode":"dontAsk"})");
  int message = 0;
  while (lines.size() < kLines) {
    const std::string id = "msg_01" + std::to_string(100000 + message++);
    lines.push_back(R"({"type":"stream_event","event":{"type":"message_start","message":{"id":")" + id +
                    R"(","type":"message","role":"assistant","model":"claude-fable-5-1","content":[],"usage":{"input_tokens":3,"output_tokens":1}}})" +
                    kTail);
    // With no std::string such as id in the expression, both operands would be character pointers,
    // which cannot be added; hence the conversion of the tail.
    lines.push_back(
        R"({"type":"stream_event","event":{"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})" +
        std::string(kTail));
    // Stops eight lines short of the total to leave room for the six closing lines. The word list
    // has 20 entries, so a full message goes through it ten times.
    for (int d = 0; d < 200 && lines.size() < kLines - 8; ++d)
      lines.push_back(
          R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":")" +
          words[static_cast<std::size_t>(d) % words.size()] + R"("}})" + kTail);
    lines.push_back(R"({"type":"stream_event","event":{"type":"content_block_stop","index":0})" + std::string(kTail));
    lines.push_back(
        R"({"type":"stream_event","event":{"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"toolu_01","name":"mcp__corvane__market.quote","input":{}}})" +
        std::string(kTail));
    lines.push_back(R"({"type":"stream_event","event":{"type":"content_block_stop","index":1})" + std::string(kTail));
    lines.push_back(R"({"type":"assistant","message":{"id":")" + id +
                    R"(","role":"assistant","content":[{"type":"text","text":"The NQ contract opened above."},{"type":"tool_use","id":"toolu_01","name":"mcp__corvane__market.quote","input":{"symbol":"NQH7"}}]})" +
                    kTail);
    lines.push_back(
        R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_01","content":[{"type":"text","text":"{\"last\":21480.25}"}]}]})" +
        std::string(kTail));
    lines.push_back(
        R"({"type":"result","subtype":"success","is_error":false,"duration_ms":5120,"num_turns":2,"result":"The NQ contract opened above.","total_cost_usd":0.0123,"usage":{"input_tokens":1200,"cache_read_input_tokens":5400,"cache_creation_input_tokens":300,"output_tokens":410}})" +
        std::string(kTail));
  }
  // The loop tests the size only between messages and can overshoot. Here a last message without
  // deltas starts at 49,998 lines and ends at 50,006; the cut keeps just its two opening lines.
  lines.resize(kLines);
  return lines;
}

void BM_ParseStream(benchmark::State& state) {
  const auto lines = recorded_stream();
  std::size_t events = 0;
  for (auto _ : state) {
    // Both readers below work on this one record, so the lines have to go through in order, and a
    // new one per pass keeps a pass from starting with what the previous one left.
    agent::ClaudeTurnRecord record;
    double t = 0;
    for (const auto& line : lines) {
      // A made-up clock that moves by one per line, including lines the brief reader handles
      // without needing the time.
      t += 1.0;
      // As the turn loop reads them: a piece of text briefly, any other line parsed whole.
      auto out = agent::parse_stream_piece(record, line);
      if (!out) {
        auto value = json::parse(line);
        // A line the whole parse rejects adds no events, but it still counts among the items,
        // which are taken from kLines.
        if (!value) continue;
        out = agent::parse_stream(record, *value, t);
      }
      events += out->size();
      benchmark::DoNotOptimize(out);
    }
  }
  benchmark::DoNotOptimize(events);
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ParseStream)->Unit(benchmark::kMillisecond);

void BM_ValueParse(benchmark::State& state) {
  const auto lines = recorded_stream();
  for (auto _ : state) {
    for (const auto& line : lines) {
      auto value = json::parse(line);
      // The tree is destroyed at the end of each turn of the loop, so its release is timed along
      // with the parse.
      benchmark::DoNotOptimize(value);
    }
  }
}
BENCHMARK(BM_ValueParse)->Unit(benchmark::kMillisecond);

void BM_BoostJsonParse(benchmark::State& state) {
  const auto lines = recorded_stream();
  for (auto _ : state) {
    for (const auto& line : lines) {
      // With an error code passed in, Boost.JSON reports a syntax error there and returns a null
      // value instead of throwing, so a rejected line does not end the run.
      boost::json::error_code ec;
      auto value = boost::json::parse(line, ec);
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_BoostJsonParse)->Unit(benchmark::kMillisecond);

}  // namespace bench

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  // The last two strings must match the function names registered with BENCHMARK above; renaming a
  // benchmark means changing them here too.
  reporter.pair("parse_stream over 50,000 lines of a recorded stream", "beside Boost.JSON parsing them",
                "BM_ParseStream", "BM_BoostJsonParse");
  reporter.pair("The value trees of the same lines", "beside Boost.JSON parsing them",
                "BM_ValueParse", "BM_BoostJsonParse");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
