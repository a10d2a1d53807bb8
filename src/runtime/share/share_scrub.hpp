#pragma once
// The scrubbing of every text on a shared conversation page: the full redaction (secrets,
// private names, the user's account words, the home folder, links, hosts and the like),
// then the size rules, which hide position sizes ("sold 2" reads "sold [size]"), then,
// unless money amounts stay in, the money rules ("P&L: $1,250" reads "P&L: [amount]").
//
// A rule is an RE2 pattern with word lists around it: a match stays as it is when the
// word after it or before it says the number is something else ("long 20 ema", "tick
// size 4"), or when it is the front of a longer number ("exit 3.5"). RE2's \b and \d are
// ASCII; the words beside a match are read over Unicode letters and digits.
//
// The tables are compiled once, at first use, and then read from any thread without a
// lock. Pure functions, safe from any thread.
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace corvane::runtime::share {

inline constexpr std::string_view kSizeMark = "[size]";
inline constexpr std::string_view kAmountMark = "[amount]";

// What a page's texts are scrubbed with: the words of the user's trading accounts (sorted
// by their bytes, no repeats) and whether money amounts stay in.
struct ScrubContext {
  std::vector<std::string> account_words;
  bool show_pnl = false;
};

// One rule: a pattern, its replacement, the word lists that keep a match by the word
// after it and the list that keeps it by the word before it.
struct ShareRule {
  std::shared_ptr<const re2::RE2> pattern;
  std::string_view replacement;
  std::vector<std::span<const std::string_view>> after;
  std::span<const std::string_view> before;
};

// The four size rules and the seven money rules, in the order they apply.
std::span<const ShareRule> share_size_rules();
std::span<const ShareRule> share_money_rules();

// `text` with every match of the rule that no word keeps replaced: its first capture
// group when the pattern has one that took part, else the whole match.
std::string apply_share_rule(const ShareRule& rule, std::string_view text);

// `text` cut at 2 × limit, redacted, the size rules and (without show_pnl) the money rules
// applied, and cut at `limit` UTF-16 units.
std::string scrub_share_text(const ScrubContext& context, std::string_view text, std::size_t limit);

}  // namespace corvane::runtime::share
