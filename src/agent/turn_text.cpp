/*
 * Composes the text of a user's turn from the typed message and its attachments. Text files are
 * made valid UTF-8, cut to the character limits and put in a code fence each; images and PDFs are
 * mentioned by name. The parts are then joined with blank lines between them.
 */
#include "agent/turn_text.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/text.hpp"

namespace corvane::agent {

namespace {

// Both limits count characters, not bytes: this one for all files of a message together, the next
// for a single file.
constexpr std::size_t kMessageFileChars = 200'000;
constexpr std::size_t kOneFileChars = 100'000;

// The text read as UTF-8 with malformed bytes replaced, and its character count.
std::pair<std::string, std::size_t> as_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t chars = 0;
  for (std::size_t pos = 0; pos < bytes.size(); ++chars) {
    std::size_t len = 0;
    const char32_t c = core::decode_utf8(bytes, pos, len);
    // A genuine U+FFFD takes 3 bytes and is copied; any other length marks malformed bytes, which
    // are replaced.
    if (c == 0xFFFD && len != 3) out += "\uFFFD";
    else out.append(bytes.substr(pos, len));
    pos += len;
  }
  return {std::move(out), chars};
}

// The first `chars` characters of valid UTF-8.
std::string_view first_chars(std::string_view text, std::size_t chars) {
  std::size_t pos = 0;
  for (; pos < text.size() && chars > 0; --chars) {
    std::size_t len = 0;
    core::decode_utf8(text, pos, len);
    pos += len;
  }
  return text.substr(0, pos);
}

// The fence is one backtick longer than the longest run in the text, and at least 3, so the
// content cannot close it: a run of 3 gives a fence of 4.
std::string fence_for(std::string_view sent) {
  std::size_t longest = 0, run = 0;
  for (char c : sent) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

// "notes.tar.gz" gives "gz". An extension with other signs, such as "c++", gives no tag, which
// keeps odd characters off the fence line.
std::string language_tag(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  const auto ext = name.substr(dot + 1);
  const bool plain = ext.size() <= 10 && std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  });
  return plain ? std::string(ext) : std::string();
}

}  // namespace

std::string group_thousands(std::uint64_t n) {
  const auto digits = fmt::format("{}", n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of 3 digits remains: 1234567 gets them before indexes 1
    // and 4, giving "1,234,567".
    if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// Files share the budget in their given order. With files of 150,000, 120,000 and 50,000
// characters, the first two send 100,000 each and the third gets a note instead.
std::string compose_turn_text(std::string_view text, const std::vector<ResolvedAttachment>& uploads) {
  std::vector<std::string> parts;
  if (!core::trim_unicode_whitespace(text).empty()) parts.emplace_back(text);
  std::size_t budget = kMessageFileChars;
  for (const auto& u : uploads) {
    if (u.content != AttachmentContent::text) continue;
    const auto [whole, n] = as_utf8(u.bytes ? std::string_view(*u.bytes) : std::string_view());
    const auto m = std::min(n, budget);
    if (m == 0) {
      parts.push_back(fmt::format(
          "[Attached file \"{}\" ({} characters) was not included: the message already holds {} characters of files]",
          u.name, group_thousands(n), group_thousands(kMessageFileChars)));
      continue;
    }
    const auto k = std::min(m, kOneFileChars);
    budget -= k;
    const auto sent = first_chars(whole, k);
    auto part = k == n ? fmt::format("Attached file \"{}\":", u.name)
                       : fmt::format("Attached file \"{}\" (its first {} of {} characters; the rest was not sent):",
                                     u.name, group_thousands(k), group_thousands(n));
    const auto fence = fence_for(sent);
    part += '\n';
    part += fence;
    part += language_tag(u.name);
    part += '\n';
    part += sent;
    // The closing fence must start its own line to count as one.
    if (!sent.ends_with('\n')) part += '\n';
    part += fence;
    parts.push_back(std::move(part));
  }
  // A second pass puts these notes after all the text files, whatever the order of the uploads.
  for (const auto& u : uploads) {
    if (u.content == AttachmentContent::image) parts.push_back(fmt::format("[Attached image \"{}\"]", u.name));
    if (u.content == AttachmentContent::pdf) parts.push_back(fmt::format("[Attached PDF \"{}\"]", u.name));
  }
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += "\n\n";
    out += p;
  }
  return out;
}

}  // namespace corvane::agent
