#pragma once
// Reading Claude Code's stream-JSON output: what each line the program prints becomes
// (provider events, the turn's token usage, outcome and error text), the per-program
// record of partial state that the reading keeps, and the answers to the program's
// control requests (its permission questions).
//
// The turn loop reads each output line with `parse_stream_piece` first; any other line
// it parses into a JSON value and calls, for an object whose "type" is
// "control_request", `control_answer` and nothing else; for any other line
// `log_claude_init` and then `parse_stream`. Pure functions over values; the record
// belongs to its caller, who guards it.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/provider/session.hpp"
#include "core/json/value.hpp"

namespace corvane::agent {

// An open content block of the message being streamed.
struct ClaudeThinkingBlock {
  std::string text;
  double start_ms = 0;  // the time value of its start
};
struct ClaudeTextBlock {
  std::string message_id;  // the Delta and Message id: "<message id>:<index>"
  std::string text;
};
struct ClaudeOtherBlock {};  // a tool use, or any block whose content is not shown
using ClaudeBlock = std::variant<ClaudeThinkingBlock, ClaudeTextBlock, ClaudeOtherBlock>;

// What the reading keeps between the lines of one program: one record serves all its
// turns, each of which ends with a "result" line that resets the per-turn fields.
struct ClaudeTurnRecord {
  std::optional<TokenUsage> usage;  // summed over the turn's "result" lines
  std::optional<std::string> current_message;
  std::map<std::uint64_t, ClaudeBlock> open_blocks;
  std::set<std::string, std::less<>> seen_messages;  // every streamed message id, for the program's life
  bool text_seen = false;   // some text of the turn reached the transcript
  bool error_seen = false;  // an assistant message of the turn carried an error
  bool ending = false;      // the turn was interrupted
  bool steered = false;     // a steering message went into the turn
};

// The events one output line yields, in order (often none); updates the record. `time_ms`
// is the line's time value in milliseconds on a monotonic scale. Never fails.
std::vector<ProviderEvent> parse_stream(ClaudeTurnRecord& record, const core::json::Value& line, double time_ms);

// The events of a line that is a piece of streamed text or thinking, read without its
// value tree (the most frequent line by far); none for a line of any other form (the
// caller then parses it and calls `parse_stream`). The events and the record's changes
// are those `parse_stream` gives for the same line.
std::optional<std::vector<ProviderEvent>> parse_stream_piece(ClaudeTurnRecord& record, std::string_view line);

// The answer line (without its line feed) to a "control_request" line: permission to use
// a tool of the runtime's own MCP server with its input unchanged, a refusal for any
// other tool, and success with an empty object for every other request.
std::string control_answer(const core::json::Value& request);

// One information record "claude code started" for an initialisation line, with the
// runtime's MCP server status and the number of tools the program sees.
void log_claude_init(std::string_view session_id, const core::json::Value& line);

// The refusal of a permission question for a tool that is not the runtime's.
inline constexpr std::string_view kOnlyCorvaneTools = "Only Corvane's tools are available here.";

}  // namespace corvane::agent
