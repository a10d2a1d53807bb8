/*
 * Hides position sizes and money amounts in text that is about to be shared. scrub_share_text
 * passes the text through the account redaction, then the size rules, then the money rules unless
 * amounts may stay, each step working on the result of the one before. A rule is a compiled
 * pattern, the mark to put in, and lists of neighbouring words that spare a match;
 * apply_share_rule finds the matches and kept decides on each. Positions are byte offsets into
 * UTF-8, moved by whole characters when neighbouring words are read.
 */
#include "runtime/share/share_scrub.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>

#include <re2/re2.h>

#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "runtime/redact_text.hpp"
#include "runtime/share/share_text.hpp"

namespace corvane::runtime::share {

namespace {

using Words = std::span<const std::string_view>;

// A number followed by one of these is a measure and not a position or an amount: "long 20 ticks"
// stays as written. Entries must be lower-case, as in all these lists, because `listed` looks for
// the lower-cased word.
constexpr std::array<std::string_view, 40> kUnitWords{
    "%",      "percent", "tick",   "ticks",  "point", "points", "pt",   "pts",   "handle", "handles",
    "bar",    "bars",    "candle", "candles", "minute", "minutes", "min", "mins", "second", "seconds",
    "sec",    "hour",    "hours",  "day",    "days",  "week",   "weeks", "month", "months", "year",
    "years",  "time",    "times",  "r",      "x",     "atr",    "sd",   "std",   "level",  "levels"};
// Spares study settings, so "long 9 EMA" keeps its 9.
constexpr std::array<std::string_view, 12> kStudyWords{"ema",    "sma",     "wma",    "vwap", "rsi", "macd",
                                                       "period", "periods", "length", "m",    "h",   "s"};
// Words that give "size" another meaning when they stand before it: in "tick size 4" the 4 stays.
constexpr std::array<std::string_view, 20> kSizeContextWords{
    "tick",   "row",    "font", "step",   "bar",  "box",    "brick", "bucket", "text", "label",
    "point",  "page",   "sample", "window", "file", "batch", "pane",  "cell",   "dot",  "line"};
// Spares counts in the money rules, as in "won 2 of 5". The last entry is the mark the size rules
// leave behind.
constexpr std::array<std::string_view, 10> kTradeWords{"trade", "trades", "of",     "contract", "contracts",
                                                       "lot",   "lots",   "share",  "shares",   "[size]"};
// Spares price levels of orders: in "stop loss 21500" the number is a price, not a loss.
constexpr std::array<std::string_view, 3> kOrderWords{"stop", "take", "target"};

// A letter or digit of any script, one character at the start of the text.
const re2::RE2& word_char() {
  static const re2::RE2 re(R"([\p{L}\p{N}])");
  return re;
}
// Ends the program on a pattern that does not compile, since going on without the rule would let
// through what it should hide. The rule tables are built on first use, so that is when it shows.
std::shared_ptr<const re2::RE2> compile(const std::string& pattern) {
  auto re = std::make_shared<const re2::RE2>(pattern);
  if (!re->ok()) {
    std::fprintf(stderr, "every share rule compiles: %s\n", re->error().c_str());
    std::abort();
  }
  return re;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The start of the character that ends just before `pos`.
std::size_t char_before(std::string_view text, std::size_t pos) {
  // Needs pos > 0, as the subtraction would wrap at 0; both loops that call this test it first.
  // For the three-byte "−" ending at 3 it steps from 2 to 0.
  std::size_t at = pos - 1;
  while (at > 0 && !core::is_char_boundary(text, at)) --at;
  return at;
}

std::size_t skip_space_forward(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    const std::size_t length = core::utf8_char_length(text, pos);
    if (!core::is_unicode_space(text, pos, length)) break;
    pos += length;
  }
  return pos;
}

std::size_t skip_space_backward(std::string_view text, std::size_t pos) {
  while (pos > 0) {
    const std::size_t at = char_before(text, pos);
    if (!core::is_unicode_space(text, at, pos - at)) break;
    pos = at;
  }
  return pos;
}

bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Whether the character text[pos, pos + length) is a letter or a digit of any script
// (ASCII without asking the engine).
bool is_word_char(std::string_view text, std::size_t pos, std::size_t length) {
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) return is_ascii_alnum(static_cast<char>(c));
  return re2::RE2::FullMatch(re2::StringPiece(text.data() + pos, length), word_char());
}

// The word after the white space that follows `pos`: "%" or "[size]" where one begins,
// else the run of letters and digits there (a view of the text).
std::string_view next_word(std::string_view text, std::size_t pos) {
  // The skip stops at the end of the text at the latest, so substr stays in range for any pos
  // within it.
  const std::string_view rest = text.substr(skip_space_forward(text, pos));
  // The two marks are tested first because neither starts with a letter or digit; the loop below
  // would return an empty word for them.
  if (rest.starts_with('%')) return rest.substr(0, 1);
  if (rest.starts_with(kSizeMark)) return rest.substr(0, kSizeMark.size());
  std::size_t end = 0;
  while (end < rest.size()) {
    const std::size_t length = core::utf8_char_length(rest, end);
    if (!is_word_char(rest, end, length)) break;
    end += length;
  }
  return rest.substr(0, end);
}

// The run of letters and digits that ends where the white space before `pos` begins.
std::string_view previous_word(std::string_view text, std::size_t pos) {
  // For the match "size 4" in "tick size 4" this gives "tick". At the start of the text, or after
  // punctuation, it is empty, which `listed` takes as no hit.
  const std::size_t end = skip_space_backward(text, pos);
  std::size_t start = end;
  while (start > 0) {
    const std::size_t at = char_before(text, start);
    if (!is_word_char(text, at, start - at)) break;
    start = at;
  }
  return text.substr(start, end - start);
}

// Whether `word`, lower-cased, is one of `words` (all lower-case ASCII). An ASCII word is
// compared without a copy; any other is lower-cased by the full Unicode rules first.
bool listed(Words words, std::string_view word) {
  if (word.empty()) return false;
  if (std::ranges::all_of(word, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::ranges::any_of(words, [word](std::string_view w) { return core::equals_ascii_ci(w, word); });
  const std::string lower = core::unicode_lower(word);
  return std::ranges::find(words, lower) != words.end();
}

// Whether the words around the match [start, end) keep it as it is.
bool kept(const ShareRule& rule, std::string_view text, std::size_t start, std::size_t end) {
  // A separator with a digit behind it means the match stopped inside a longer number, price, date
  // or time: "long 5" in "long 5.25" is kept. The full stop in "long 5." has no digit after it, so
  // that 5 is still hidden.
  if (end < text.size()) {
    const char after = text[end];
    if (after == '%') return true;
    if ((after == ',' || after == '.' || after == '/' || after == ':') && end + 1 < text.size() &&
        is_ascii_digit(text[end + 1]))
      return true;
  }
  if (!rule.after.empty()) {
    const std::string_view word = next_word(text, end);
    for (Words list : rule.after)
      if (listed(list, word)) return true;
  }
  if (!rule.before.empty() && listed(rule.before, previous_word(text, start))) return true;
  return false;
}

// The word lists are spans and own nothing, so they must view arrays that live as long as the
// rule, as the constants above do.
ShareRule rule(const std::string& pattern, std::string_view replacement,
               std::vector<Words> after = {}, Words before = {}) {
  return ShareRule{compile(pattern), replacement, std::move(after), before};
}

}  // namespace

// A pattern without a group gives up its whole match to the mark, one with a group only the group:
// "2 contracts" becomes "[size]", "long 2" becomes "long [size]". Numbers with their noun go
// first; otherwise "long 2 contracts" would end as "long [size] contracts".
std::span<const ShareRule> share_size_rules() {
  static const std::vector<ShareRule> rules = [] {
    const Words units(kUnitWords);
    const Words studies(kStudyWords);
    std::vector<ShareRule> r;
    r.push_back(rule(R"((?i)\b\d{1,4}(?:\.\d+)?\s*(?:contracts?|lots?|micros?|minis?|shares|units)\b)", kSizeMark));
    r.push_back(rule(R"((?i)\b\d{1,4}-lots?\b)", kSizeMark));
    // At most four digits, then a word boundary: "long 21500" does not match and stays as a price.
    r.push_back(rule(R"((?i)\b(?:long|short|buy|sell|bought|sold|buying|selling|add|added|adding|adds|trim|trimmed|)"
                     R"(trimming|trims|cover|covered|covering|hold|holds|holding|held|reduce|reduced|reducing|exit|)"
                     R"(exited|exiting|scaled?\s+(?:in|out)|scaling\s+(?:in|out))\s+(?:x\s*)?([+\-−]?\d{1,4})\b)",
                     kSizeMark, {units, studies}));
    r.push_back(rule(R"((?i)\b(?:qty|quantity|position\s+size|position|pos|size)\s*(?:[:=]|of|is|was|now)?\s*)"
                     R"(([+\-−]?\d{1,4})\b)",
                     kSizeMark, {units, studies}, Words(kSizeContextWords)));
    return r;
  }();
  return rules;
}

// An amount may have a sign, commas, decimals and a k or m suffix, as in "-1,250.50" or "2.5k".
// The boundary after the suffix keeps the m of "5 minutes" from being taken as one.
std::span<const ShareRule> share_money_rules() {
  static const std::vector<ShareRule> rules = [] {
    const std::string amount = R"([+\-−]?\s*\d[\d,]*(?:\.\d+)?(?:\s*[kKmM]\b)?)";
    const Words units(kUnitWords);
    const Words trades(kTradeWords);
    std::vector<ShareRule> r;
    // The group takes in the sign and the currency symbol, so "+$1,250" is replaced whole. The
    // next rule replaces the number alone and leaves "USD" standing; the one after it takes number
    // and currency word together.
    r.push_back(rule(R"(((?:[+\-−]\s*)?[$€£¥]\s*)" + amount + ")", kAmountMark));
    r.push_back(rule(R"((?i)\b(?:usd|eur|gbp|chf|jpy|aud|cad)\s*()" + amount + ")", kAmountMark));
    r.push_back(rule("(?i)(" + amount + R"(\s*(?:usd|eur|gbp|chf|jpy|aud|cad|dollars?|bucks|euros?|quid))\b)",
                     kAmountMark));
    r.push_back(rule(R"((?i)(?:\bP\s*&\s*L|\bP/L|\bPnL\b|\bprofits?\b|\bloss(?:es)?\b|\bgains?\b|\bbalance\b|)"
                     R"(\bequity\b|\bdrawdown\b|\brealized\b|\bunrealized\b|\brealised\b|\bunrealised\b|)"
                     R"(\bnet\s+liq(?:uidation)?\b|\bcash\b)\s*(?:\(|:|=|of|is|was|now|so\s+far|today|for\s+the\s+day|)"
                     R"(on\s+the\s+day|stands\s+at|sits\s+at)?\s*\(?\s*()" +
                         amount + ")",
                     kAmountMark, {units, trades}, Words(kOrderWords)));
    // "up 350" could be a price move, so a time phrase must follow directly. "up 20 points today"
    // does not match at all, which is why no word lists are needed.
    r.push_back(rule(R"((?i)\b(?:up|down)\s+()" + amount +
                         R"()\s+(?:today|on\s+the\s+day|this\s+week|this\s+month|this\s+session|so\s+far|overall|)"
                         R"(on\s+the\s+week)\b)",
                     kAmountMark));
    r.push_back(rule(R"((?i)\b(?:made|lost|won|gained|earned|banked|booked|netted|cleared|grossed|paid|lose|make|)"
                     R"(losing|making)\s+(?:about\s+|around\s+|roughly\s+|another\s+)?()" +
                         amount + ")",
                     kAmountMark, {units, trades}));
    // The sign is required: "+350 today" is hidden, "350 today" is not.
    r.push_back(rule(R"((?i)([+\-−]\d[\d,]*(?:\.\d+)?)\s+(?:today|on\s+the\s+day|this\s+week|this\s+month|)"
                     R"(this\s+session|so\s+far)\b)",
                     kAmountMark));
    return r;
  }();
  return rules;
}

// Traced on "up 350 today": the match is [0, 12) and its group [3, 6), so "up " and the mark are
// written, `copied` becomes 6, and the closing append brings " today". The search runs over the
// full text from an offset, not over a cut-off rest, so a word boundary at `from` still sees the
// character before it.
std::string apply_share_rule(const ShareRule& rule, std::string_view text) {
  const re2::RE2& re = *rule.pattern;
  const bool grouped = re.NumberOfCapturingGroups() >= 1;
  std::array<re2::StringPiece, 2> found;
  std::string out;
  std::size_t copied = 0;  // text[0, copied) is in `out`
  std::size_t from = 0;
  while (from <= text.size() &&
         re.Match(text, from, text.size(), re2::RE2::UNANCHORED, found.data(), grouped ? 2 : 1)) {
    const std::size_t start = static_cast<std::size_t>(found[0].data() - text.data());
    const std::size_t end = start + found[0].size();
    // An empty match moves on by one byte, or the loop would find it again forever.
    from = end > start ? end : end + 1;
    // A kept match leaves `copied` alone, so its text goes out unchanged with the next piece. The
    // test looks around the whole match, not around the group.
    if (kept(rule, text, start, end)) continue;
    re2::StringPiece target = found[0];
    // A group that took no part in the match has null data; the whole match is then replaced.
    if (grouped && found[1].data() != nullptr) target = found[1];
    const std::size_t cut = static_cast<std::size_t>(target.data() - text.data());
    if (out.empty() && copied == 0) out.reserve(text.size());
    out.append(text.substr(copied, cut - copied));
    out.append(rule.replacement);
    copied = cut + target.size();
  }
  if (copied == 0 && out.empty()) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string scrub_share_text(const ScrubContext& context, std::string_view text, std::size_t limit) {
  // The first cut bounds the work on long texts. It is made at twice the limit, so an amount it
  // splits lies well beyond the part that is finally kept.
  std::string scrubbed = redact_text(context.account_words, ellipsize_utf16(text, 2 * limit));
  // Sizes go before money because the money rules look for the "[size]" mark left here. They run
  // whatever show_pnl says; that flag frees money amounts alone.
  for (const auto& r : share_size_rules()) scrubbed = apply_share_rule(r, scrubbed);
  if (!context.show_pnl)
    for (const auto& r : share_money_rules()) scrubbed = apply_share_rule(r, scrubbed);
  // Cut again because a mark can be longer than what it replaced: "long 2" grows from 6 to 11
  // characters.
  return ellipsize_utf16(scrubbed, limit);
}

}  // namespace corvane::runtime::share
