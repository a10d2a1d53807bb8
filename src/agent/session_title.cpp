/*
 * Makes a session title from the first line of a message that has text, measuring length in
 * characters but cutting at byte positions that prefix_bytes finds, so no character is split.
 */
#include "agent/session_title.hpp"

#include "core/unicode_space.hpp"

namespace corvane::agent {

namespace {

constexpr std::size_t kLineChars = 60;
constexpr std::size_t kEarliestCut = 31;  // bytes into the line

}  // namespace

std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < chars && pos < text.size(); ++n) pos += core::utf8_char_length(text, pos);
  return pos;
}

std::string title_from_message(std::string_view text) {
  std::string_view line;
  // A text ending in a newline gives one last empty line at start == size, where the missing
  // newline ends the loop.
  for (std::size_t start = 0; start <= text.size();) {
    const auto end = text.find('\n', start);
    auto raw = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    line = core::trim_unicode_space(raw);
    if (!line.empty() || end == std::string_view::npos) break;
    start = end + 1;
  }
  if (line.empty()) return std::string(kNewSessionTitle);
  const std::size_t head = prefix_bytes(line, kLineChars);
  if (head == line.size()) return std::string(line);
  auto kept = line.substr(0, head);
  // With 60 ASCII characters kept, a last space at byte 31 leaves 31 bytes; one at byte 30 is
  // ignored and all 60 stay, so a long word does not shrink the title to a stub.
  if (const auto space = kept.rfind(' '); space != std::string_view::npos && space >= kEarliestCut)
    kept = kept.substr(0, space);
  return std::string(kept) + "\u2026";
}

}  // namespace corvane::agent
