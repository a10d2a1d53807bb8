#pragma once
// The limits of one script call and the report of its failure.
//
// `ScriptLimits` is chosen by the caller of every entry (memory and time); the native
// stack and the code size limits are fixed. `ScriptError` is one of five kinds (code,
// timeout, memory, invalid, internal), written as a JSON object tagged by "kind"; a code
// failure carries a `ScriptCodeError` with the user's line, its text, the calls that led
// there and the run's log. `one_line` is the text every caller shows for a failure.
//
// The helpers below the records are the pure parts of the failure translation (stack
// parsing, source lines), kept apart from the engine so they can be tested alone.
// Plain values and pure functions: safe from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::script {

namespace json = core::json;

inline constexpr std::size_t kMaxCodeBytes = 262'144;
inline constexpr std::size_t kStackLimitBytes = 524'288;

struct ScriptLimits {
  std::uint64_t memory = 0;  // bytes, for the whole engine of the call
  std::chrono::nanoseconds time{0};

  // Whole milliseconds of the time limit, rounded down.
  std::uint64_t ms() const;

  static ScriptLimits describe() { return {33'554'432, std::chrono::seconds(1)}; }
  static ScriptLimits run() { return {67'108'864, std::chrono::seconds(2)}; }
  static ScriptLimits research() { return {536'870'912, std::chrono::seconds(30)}; }
};

// One call of the user's module in a code failure.
struct ScriptFrame {
  std::string function;
  std::uint32_t line = 0;  // 1-based
  std::string text;        // that line, trimmed; empty when blank
  friend bool operator==(const ScriptFrame&, const ScriptFrame&) = default;
};
const json::Record& json_decl(json::Tag<ScriptFrame>);

struct ScriptCodeError {
  std::string kind;  // the error's name: "TypeError", "SyntaxError", "CodeError", …
  std::string message;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::string text;
  std::vector<ScriptFrame> frames;  // outermost call first
  std::string logs;
  friend bool operator==(const ScriptCodeError&, const ScriptCodeError&) = default;
};
const json::Record& json_decl(json::Tag<ScriptCodeError>);

struct CodeFailure {
  ScriptCodeError error;
  friend bool operator==(const CodeFailure&, const CodeFailure&) = default;
};
struct TimeoutFailure {
  std::uint64_t ms = 0;
  std::optional<std::uint32_t> line;
  friend bool operator==(const TimeoutFailure&, const TimeoutFailure&) = default;
};
struct MemoryFailure {
  std::uint64_t limit = 0;
  std::optional<std::uint32_t> line;
  friend bool operator==(const MemoryFailure&, const MemoryFailure&) = default;
};
struct InvalidFailure {
  std::string message;
  friend bool operator==(const InvalidFailure&, const InvalidFailure&) = default;
};
struct InternalFailure {
  std::string message;
  friend bool operator==(const InternalFailure&, const InternalFailure&) = default;
};
const json::Record& json_decl(json::Tag<CodeFailure>);
const json::Record& json_decl(json::Tag<TimeoutFailure>);
const json::Record& json_decl(json::Tag<MemoryFailure>);
const json::Record& json_decl(json::Tag<InvalidFailure>);
const json::Record& json_decl(json::Tag<InternalFailure>);

using ScriptError = std::variant<CodeFailure, TimeoutFailure, MemoryFailure, InvalidFailure, InternalFailure>;
const json::Union& json_decl(json::Tag<ScriptError>);

// The one-line text of a failure ("line 3: TypeError: x is not a function", "ran longer
// than 2 s (the time limit) (line 1); look for a loop that never ends", …).
std::string one_line(const ScriptError& e);

// A failure's texts (its name, message, lines and calls) are kept to this many bytes
// each, so that a script cannot make an error of any size to store or answer.
inline constexpr std::size_t kMaxErrorTextBytes = 4096;
// The text cut to kMaxErrorTextBytes where a character starts, with "…" after it.
std::string brief_error_text(std::string text);

// The log text put into a code failure whose logs are empty; other kinds drop it.
ScriptError attach_logs(ScriptError e, std::string logs);

// Lines of a script text: split at line feeds, a final line feed starts no line, a
// carriage return before a line feed belongs to the line end.
std::vector<std::string_view> script_lines(std::string_view code);
// The line-th line (1-based) trimmed at both ends; empty without a line or past the end.
std::string line_text(std::string_view code, std::optional<std::uint32_t> line);

// One "at …" line of an engine stack that lies in the user's module.
struct ParsedFrame {
  std::string function;
  std::uint32_t line = 0;
  std::optional<std::uint32_t> column;
  friend bool operator==(const ParsedFrame&, const ParsedFrame&) = default;
};
// The frames of the user's module ("indicator.js") in a stack text, innermost first;
// prelude and native frames, and lines outside 1..max(lines, 1), are left out.
std::vector<ParsedFrame> parse_stack(std::string_view stack, std::string_view code);

// The shortest decimal that reads back as `v`, never in exponent form; "NaN", "inf",
// "-inf" for the non-finite values. The message of a thrown number.
std::string plain_number(double v);

}  // namespace corvane::script
