/*
 * Redacts a text in stages, each working on the output of the one before: listed secrets, names
 * and account ids, then the home folder, then the compiled pattern rules. Each rule is compiled
 * with a rewrite mode derived from its replacement, and that mode decides what a match becomes.
 * The stages after the first hand back a new string only when they matched, so the text is
 * otherwise kept as it is. The compiled rules are the only state shared between calls, and they
 * are not changed once built.
 */
#include "runtime/redact_text.hpp"

#include <array>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <re2/re2.h>

#include "core/unicode_space.hpp"
#include "runtime/redaction.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime {
namespace {

// Unicode white space, as a class body: RE2's \s is ASCII and leaves out \v.
#define CORVANE_WS "\\s\\v\\x{85}\\p{Z}"

// The order matters. "Authorization: Bearer abc" first becomes "Authorization: Bearer [redacted]",
// and the key-value rule then gives "Authorization=[redacted] [redacted]". With the key-value rule
// first, only the word "Bearer" would be taken as the value and "abc" would stay readable. The
// array size must follow the number of entries: a missing one would be filled with an empty
// pattern, which compiles and matches everywhere.
constexpr std::array<RedactionRule, 13> kRules{{
    {R"((?i)\bbearer[)" CORVANE_WS R"(]+[A-Za-z0-9._~+/=-]+)", "Bearer [redacted]"},
    {R"(\beyJ[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]{5,}\.[A-Za-z0-9_-]*)", "[redacted]"},
    {R"((?i)\b(password|passwd|pwd|secret|token|api[_-]?key|access[_-]?key|private[_-]?key|auth(?:orization)?|session|cookie|user(?:name)?|login)[)" CORVANE_WS
     R"(]*[:=][)" CORVANE_WS R"(]*[^)" CORVANE_WS R"(&"',;]+)",
     std::nullopt},
    {R"((?i)\b[a-z][a-z0-9+.-]*://[^)" CORVANE_WS R"("'<>()\[\]]+)", "[link]"},
    {R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})", "[email]"},
    {R"(\b\d{1,3}(?:\.\d{1,3}){3}(?::\d{1,5})?\b)", "[ip]"},
    {R"((?i)\b(?:[0-9a-f]{1,4}:){5,7}[0-9a-f]{1,4}\b|\b(?:[0-9a-f]{1,4}:)+:(?:[0-9a-f]{1,4}:?)*[0-9a-f]{0,4})", "[ip]"},
    {R"((?i)\b(?:[a-z0-9](?:[a-z0-9-]{0,61}[a-z0-9])?\.)+(?:com|net|org|io|dev|app|cloud|co|ai|uk|de|fr|nl|eu|us|ca|au|ch|info|biz|xyz|tech|local|lan|internal|home|corp|arpa|localhost)\b(?::\d{1,5})?)",
     "[host]"},
    {R"((?i)\b[a-z0-9-]+(?:\.[a-z0-9-]+)+:\d{2,5}\b)", "[host]"},
    {R"((?i)(?:/Users/|/home/|[a-z]:\\Users\\)[^/\\)" CORVANE_WS R"(]+)", "~"},
    {R"([A-Za-z0-9_+/=-]{32,})", "[redacted]"},
    {R"(\b[A-Za-z]{2,}[-_]?\d{5,}(?:[-_][A-Za-z0-9]+)*\b)", "[account]"},
    {R"(\b\d{7,}\b)", "[number]"},
}};

#undef CORVANE_WS

// A home of "/" would otherwise turn every slash of the text into "~".
constexpr std::size_t kMinHomeBytes = 4;

enum class Rewrite { literal, guarded, keep_key };

// RE2 can be neither copied nor moved, so it sits behind a pointer for the vector's sake.
// `replacement` views the static rule table and stays empty for keep_key.
struct CompiledRule {
  std::unique_ptr<const RE2> re;
  Rewrite rewrite = Rewrite::literal;
  std::string_view replacement;
};

[[noreturn]] void rule_does_not_compile() {
  // A programming fault: terminate with the reason as the current exception, so the
  // crash report names it.
  try {
    throw std::logic_error("every redaction rule compiles");
  } catch (...) {
    std::terminate();
  }
}

std::vector<CompiledRule> compile_redaction_rules() {
  RE2::Options options;
  // RE2 would otherwise log a bad pattern itself; ok() is tested below instead.
  options.set_log_errors(false);
  std::vector<CompiledRule> out;
  out.reserve(kRules.size());
  for (const auto& rule : kRules) {
    auto re = std::make_unique<const RE2>(re2::StringPiece(rule.pattern.data(), rule.pattern.size()), options);
    if (!re->ok()) rule_does_not_compile();
    CompiledRule compiled{std::move(re), Rewrite::literal, {}};
    // The mode follows from the replacement: none means keep_key, exactly "[redacted]" means
    // guarded, anything else is literal. "Bearer [redacted]" is therefore literal and replaces its
    // match without the digit and letter test. Changing a replacement in the table can change its
    // mode too.
    if (!rule.replacement) compiled.rewrite = Rewrite::keep_key;
    else if (*rule.replacement == kRedactedMark) compiled.rewrite = Rewrite::guarded;
    if (rule.replacement) compiled.replacement = *rule.replacement;
    out.push_back(std::move(compiled));
  }
  return out;
}

const std::vector<CompiledRule>& compiled_rules() {
  // Initialisation of a local static runs once, even when several threads arrive together; the
  // later ones wait for it.
  static const std::vector<CompiledRule> rules = compile_redaction_rules();
  return rules;
}

// Keeps long runs that are no keys, such as a divider of 40 dashes or a long word of letters only.
bool holds_digit_and_letter(std::string_view match) {
  bool digit = false, letter = false;
  for (const char c : match) {
    digit = digit || (c >= '0' && c <= '9');
    letter = letter || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  return digit && letter;
}

// What a match of `rule` becomes.
void append_rewritten(std::string& out, const CompiledRule& rule, std::string_view match) {
  switch (rule.rewrite) {
    case Rewrite::literal:
      out.append(rule.replacement);
      return;
    case Rewrite::guarded:
      out.append(holds_digit_and_letter(match) ? kRedactedMark : match);
      return;
    case Rewrite::keep_key: {
      // The pattern demands a "=" or ":", so the search finds one. "password : hunter2" is cut to
      // "password ", trimmed, and ends as "password=[redacted]"; a colon also becomes "=".
      const auto key = match.substr(0, match.find_first_of("=:"));
      out.append(core::trim_end_unicode_space(key));
      out.push_back('=');
      out.append(kRedactedMark);
      return;
    }
  }
}

// Every match, left to right and without overlap, rewritten; none when nothing matched.
std::optional<std::string> rewrite_matches(const CompiledRule& rule, std::string_view text) {
  const re2::StringPiece input(text.data(), text.size());
  re2::StringPiece match;
  std::optional<std::string> out;
  std::size_t copied = 0;
  std::size_t pos = 0;
  // The whole input is passed with a start position, not a shortened view, so that \b at `pos`
  // still sees the character before it.
  while (pos <= text.size() && rule.re->Match(input, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const auto begin = static_cast<std::size_t>(match.data() - text.data());
    const auto end = begin + match.size();
    if (!out) {
      out.emplace();
      out->reserve(text.size());
    }
    // Copies the untouched stretch between the previous match and this one.
    out->append(text, copied, begin - copied);
    append_rewritten(*out, rule, std::string_view(match.data(), match.size()));
    copied = end;
    // No rule matches an empty text; should one ever, step past a whole character.
    pos = end > begin ? end : end + 1;
    while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  }
  if (out) out->append(text, copied);
  return out;
}

// USERPROFILE is asked only when HOME is missing or not valid UTF-8. The length test comes last,
// so a HOME that is too short gives none and does not fall back.
std::optional<std::string> home_folder(const EnvLookup& env) {
  auto home = env("HOME");
  if (!home || !is_valid_utf8(*home)) {
    home = env("USERPROFILE");
    if (home && !is_valid_utf8(*home)) home.reset();
  }
  if (home && home->size() < kMinHomeBytes) home.reset();
  return home;
}

}  // namespace

std::span<const RedactionRule> redaction_rules() { return kRules; }

std::string redact_text(std::span<const std::string> account_ids, std::string_view text) {
  return redact_text(account_ids, text, process_env());
}

std::string redact_text(std::span<const std::string> account_ids, std::string_view text, const EnvLookup& env) {
  std::string out = scrub_account_ids(account_ids, text);
  // Runs before the rules so that the whole home path becomes "~", also where it lies outside the
  // folders the user folder rule knows.
  if (auto home = home_folder(env))
    if (auto replaced = replace_all(out, *home, "~")) out = std::move(*replaced);
  for (const auto& rule : compiled_rules())
    if (auto rewritten = rewrite_matches(rule, out)) out = std::move(*rewritten);
  return out;
}

}  // namespace corvane::runtime
