/*
 * Describes the failures of a script call for JSON, words them as one line, and does the text work
 * on stacks and source lines for a code failure. Each json_decl builds its description on first
 * use in a function-local static and hands out a reference, so later calls share one object.
 * parse_stack counts the script's lines with script_lines and reads numbers with read_u32;
 * line_text numbers lines the same way but finds just one. one_line picks its wording by the
 * failure's kind. Apart from those statics no state is kept between calls.
 */
#include "script/script_error.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/unicode_space.hpp"
#include "script/messages.hpp"

namespace corvane::script {

// duration_cast drops the fraction: 1'999'999 ns gives 1, and a limit under one millisecond gives
// 0.
std::uint64_t ScriptLimits::ms() const {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(time).count());
}

const json::Record& json_decl(json::Tag<ScriptFrame>) {
  static const json::Record r =
      json::record<ScriptFrame>("ScriptFrame", "One call of the user's module in a code failure.")
          .field("line", &ScriptFrame::line, "1-based line of the call.")
          .field("function", &ScriptFrame::function, "The function called (`<module>` for top-level code).")
          .field("text", &ScriptFrame::text, "The line's source text, trimmed; empty when blank.");
  return r;
}

const json::Record& json_decl(json::Tag<ScriptCodeError>) {
  using E = ScriptCodeError;
  static const json::Record r =
      json::record<E>("ScriptCodeError", "The detail of a code failure.")
          .field("kind", &E::kind, "The error's name (`TypeError`, `SyntaxError`, `CodeError`, …).")
          .field("message", &E::message, "The error's message.")
          .field("line", &E::line, "1-based line of the user's code; null when none is known.")
          .field("column", &E::column, "Column, as the engine counts it; null when none is known.")
          .field("text", &E::text, "The source text of that line, trimmed; empty when none.")
          .field("frames", &E::frames, "The calls of the user's module that led there, outermost first.")
          .field("logs", &E::logs, "What the script logged before it failed.");
  return r;
}

const json::Record& json_decl(json::Tag<CodeFailure>) {
  // The detail is nested under "error", so its own "kind" (such as `TypeError`) stays apart from
  // the union's "kind" tag (such as "code").
  static const json::Record r = json::struct_variant<CodeFailure>("ScriptError", "Code")
                                    .field("error", &CodeFailure::error, "What the script's code did wrong.");
  return r;
}
const json::Record& json_decl(json::Tag<TimeoutFailure>) {
  static const json::Record r =
      json::struct_variant<TimeoutFailure>("ScriptError", "Timeout")
          .field("ms", &TimeoutFailure::ms, "The time limit in milliseconds.")
          .field("line", &TimeoutFailure::line, "Line of the user's code that was running; null when none.");
  return r;
}
const json::Record& json_decl(json::Tag<MemoryFailure>) {
  static const json::Record r =
      json::struct_variant<MemoryFailure>("ScriptError", "Memory")
          .field("limit", &MemoryFailure::limit, "The memory limit in bytes.")
          .field("line", &MemoryFailure::line, "Line of the user's code that was running; null when none.");
  return r;
}
const json::Record& json_decl(json::Tag<InvalidFailure>) {
  static const json::Record r = json::struct_variant<InvalidFailure>("ScriptError", "Invalid")
                                    .field("message", &InvalidFailure::message, "Why the call was refused.");
  return r;
}
const json::Record& json_decl(json::Tag<InternalFailure>) {
  static const json::Record r = json::struct_variant<InternalFailure>("ScriptError", "Internal")
                                    .field("message", &InternalFailure::message, "The engine's description.");
  return r;
}
const json::Union& json_decl(json::Tag<ScriptError>) {
  // The tag strings are what a reader of the JSON tells the failures apart by, so renaming one
  // changes the written format. The five variants match the alternatives of the ScriptError
  // std::variant.
  static const json::Union u = json::tagged_union<ScriptError>("ScriptError", "kind", "Why a script call failed.")
                                   .variant<CodeFailure>("code", "The script's code failed.")
                                   .variant<TimeoutFailure>("timeout", "It ran past its time limit.")
                                   .variant<MemoryFailure>("memory", "It used more memory than its limit.")
                                   .variant<InvalidFailure>("invalid", "The call was refused before it ran.")
                                   .variant<InternalFailure>("internal", "The engine itself failed.");
  return u;
}

namespace {

std::string line_note(const std::optional<std::uint32_t>& line) {
  return line ? fmt::format(" (line {})", *line) : std::string();
}

// An unsigned 32-bit decimal: an optional '+', then digits only.
std::optional<std::uint32_t> read_u32(std::string_view s) {
  // Only one '+' is taken off: "+12" reads as 12, while "++12" fails at the digit test and "+"
  // alone is refused as empty.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the input is. 4294967295 passes and 4294967296 is
    // refused.
    if (v > 0xFFFF'FFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string one_line(const ScriptError& e) {
  // One overload per alternative and no catch-all: a kind added to ScriptError does not compile
  // here until it gets its own text.
  struct Visit {
    std::string operator()(const CodeFailure& c) const {
      const auto& x = c.error;
      std::string out = x.line ? fmt::format("line {}: ", *x.line) : std::string();
      // A `CodeError` shows its message without the name. Other kinds read "TypeError: message",
      // or just the name when the message is empty, which avoids a dangling colon.
      if (x.kind == "CodeError") {
        out += x.message;
      } else if (!x.message.empty()) {
        out += fmt::format("{}: {}", x.kind, x.message);
      } else {
        out += x.kind;
      }
      return out;
    }
    std::string operator()(const TimeoutFailure& t) const {
      // Whole seconds print without a fraction; otherwise one decimal is cut, not rounded. 2000 ms
      // gives "2", and 1550 ms gives "1.5" because 550 / 100 is 5.
      std::string secs = t.ms % 1000 == 0 ? fmt::format("{}", t.ms / 1000)
                                          : fmt::format("{}.{}", t.ms / 1000, (t.ms % 1000) / 100);
      return fmt::format("ran longer than {} s (the time limit){}; look for a loop that never ends", secs,
                         line_note(t.line));
    }
    std::string operator()(const MemoryFailure& m) const {
      // Integer division by 1'048'576 rounds down: the 67'108'864 bytes of ScriptLimits::run()
      // print as 64 MB.
      return fmt::format("used more than {} MB of memory (the limit){}", m.limit / 1'048'576, line_note(m.line));
    }
    std::string operator()(const InvalidFailure& i) const { return i.message; }
    std::string operator()(const InternalFailure& i) const { return std::string(msg::kEngineFailed) + i.message; }
  };
  return std::visit(Visit{}, e);
}

std::string brief_error_text(std::string text) {
  if (text.size() <= kMaxErrorTextBytes) return text;
  // text[n] is the first byte to be dropped. While it is a UTF-8 continuation byte (10xxxxxx) the
  // cut would split a character, so n moves back to that character's first byte. With a three-byte
  // character at 4095 to 4097, n goes from 4096 to 4095 and the whole character is dropped.
  std::size_t n = kMaxErrorTextBytes;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xc0) == 0x80) --n;
  text.resize(n);
  // The ellipsis comes on top of the limit: its three UTF-8 bytes can bring the result to 4099.
  text += "\u2026";
  return text;
}

ScriptError attach_logs(ScriptError e, std::string logs) {
  // get_if gives null for the other kinds, which then pass through unchanged. Logs already present
  // are kept, so attaching again does not replace them.
  if (auto* c = std::get_if<CodeFailure>(&e); c && c->error.logs.empty()) c->error.logs = std::move(logs);
  return e;
}

// The views point into `code` and must not outlive its buffer. "a\r\n\nb" gives "a", "" and "b";
// an empty text gives no lines.
std::vector<std::string_view> script_lines(std::string_view code) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < code.size()) {
    std::size_t end = code.find('\n', start);
    std::size_t next = end == std::string_view::npos ? code.size() : end + 1;
    if (end == std::string_view::npos) end = code.size();
    std::size_t stop = end;
    // A carriage return is dropped only when a line feed follows, so one at the very end of the
    // text stays. The `stop > start` test keeps an empty first line from indexing before the text.
    if (end < code.size() && stop > start && code[stop - 1] == '\r') --stop;
    lines.push_back(code.substr(start, stop - start));
    start = next;
  }
  return lines;
}

std::string line_text(std::string_view code, std::optional<std::uint32_t> line) {
  if (!line || *line == 0) return {};
  // Walk to the line without building the whole list: a failure report reads one line.
  std::uint32_t n = 1;
  std::size_t start = 0;
  // Each pass steps over one line feed; running out of them means the text has fewer lines than
  // asked for.
  while (n < *line) {
    std::size_t end = code.find('\n', start);
    if (end == std::string_view::npos) return {};
    start = end + 1;
    ++n;
  }
  if (start >= code.size()) return {};
  std::size_t end = code.find('\n', start);
  std::string_view text = code.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
  return std::string(core::trim_unicode_space(text));
}

std::vector<ParsedFrame> parse_stack(std::string_view stack, std::string_view code) {
  static constexpr std::string_view kModule = "indicator.js:";
  const std::size_t lines = std::max<std::size_t>(script_lines(code).size(), 1);
  std::vector<ParsedFrame> out;
  std::size_t pos = 0;
  while (pos <= stack.size()) {
    std::size_t end = stack.find('\n', pos);
    if (end == std::string_view::npos) end = stack.size();
    std::string_view l = core::trim_unicode_space(stack.substr(pos, end - pos));
    // Moved on before the checks below, since each `continue` would otherwise read the same line
    // again without end.
    pos = end + 1;
    if (!l.starts_with("at ")) continue;
    l.remove_prefix(3);
    ParsedFrame f;
    std::string_view location = l;
    // The last " (" splits the name from the place, so a name that itself contains " (" stays
    // whole. For "f (indicator.js:3:5)" open is 1, and the length less open less 3 (the " (" and
    // the ")") leaves "indicator.js:3:5".
    if (auto open = l.rfind(" ("); open != std::string_view::npos && l.ends_with(')')) {
      f.function = std::string(l.substr(0, open));
      location = l.substr(open + 2, l.size() - open - 3);
    } else {
      f.function = "<module>";
    }
    if (!location.starts_with(kModule)) continue;
    location.remove_prefix(kModule.size());
    std::size_t colon = location.find(':');
    // Without a colon the substr count is npos and the whole rest is read as the line number.
    auto line = read_u32(location.substr(0, colon));
    if (!line || *line < 1 || *line > lines) continue;
    f.line = *line;
    if (colon != std::string_view::npos) {
      std::string_view rest = location.substr(colon + 1);
      // Only the digits up to a further colon are read. An unreadable column leaves the field
      // empty but keeps the frame.
      f.column = read_u32(rest.substr(0, rest.find(':')));
    }
    // Frames keep the order of the stack text, the reverse of ScriptCodeError::frames, which is
    // outermost first.
    out.push_back(std::move(f));
  }
  return out;
}

std::string plain_number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  // Fixed notation writes out the zeros: the largest double needs 309 digits and the smallest 324
  // decimals, so 400 bytes hold any finite value with its sign, and the error code needs no test.
  char buf[400];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  // Shortest round-trip digits in fixed notation.
  return std::string(buf, r.ptr);
}

}  // namespace corvane::script
