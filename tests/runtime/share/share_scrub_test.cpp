/*
 * Checks which numbers and names are hidden in text that is about to be shared. Each row of the
 * first test is scrubbed twice, with amounts hidden and with amounts shown; the second test covers
 * account names, links and the length limit.
 */
#include "runtime/share/share_scrub.hpp"

#include <string>

#include <gtest/gtest.h>

namespace corvane::runtime::share {
namespace {

// Position sizes read the same in both columns, while money differs: "made 500" is masked only
// when showPnl is false. The words around a number decide: "long 2" is a size, but "long 20 ema"
// and "long 3 ticks" are not. In "10,000 contracts" only the digits after the comma are taken,
// which leaves "10,[size]".
TEST(ScrubShareText, HidesSizesAlwaysAndAmountsUnlessAsked) {
  struct Case {
    std::string text;
    std::string hidden;  // showPnl false
    std::string shown;   // showPnl true
  } cases[] = {
      {"I bought 3 contracts", "I bought [size]", "I bought [size]"},
      {"long 2", "long [size]", "long [size]"},
      {"sold \u22122 here", "sold [size] here", "sold [size] here"},
      {"long 20 ema", "long 20 ema", "long 20 ema"},
      {"long 3 ticks", "long 3 ticks", "long 3 ticks"},
      {"buy 50%", "buy 50%", "buy 50%"},
      {"tick size 4", "tick size 4", "tick size 4"},
      {"size: 4", "size: [size]", "size: [size]"},
      {"1.5 contracts", "[size]", "[size]"},
      {"10,000 contracts", "10,[size]", "10,[size]"},
      {"a 2-lot", "a [size]", "a [size]"},
      {"exit 3.5", "exit 3.5", "exit 3.5"},
      {"exit 10:30", "exit 10:30", "exit 10:30"},
      // The words beside a match are read over letters of any script.
      {"long 3 ticks\u00e9", "long [size] ticks\u00e9", "long [size] ticks\u00e9"},
      {"\u00e9tick size 4", "\u00e9tick size [size]", "\u00e9tick size [size]"},
      {"P&L: $1,250", "P&L: [amount]", "P&L: $1,250"},
      {"made 500", "made [amount]", "made 500"},
      {"made 2 trades", "made 2 trades", "made 2 trades"},
      {"stop loss 20", "stop loss 20", "stop loss 20"},
      {"USD 300", "USD [amount]", "USD 300"},
      {"300 dollars back", "[amount] back", "300 dollars back"},
      {"+1,250 today", "[amount] today", "+1,250 today"},
      {"down 2.5k this week", "down [amount] this week", "down 2.5k this week"},
      {"\u2212\u20ac40 gone", "[amount] gone", "\u2212\u20ac40 gone"},
      {"no numbers here", "no numbers here", "no numbers here"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The empty list means no account names to redact, so these rows show the number rules alone.
    // The limit of 200 is longer than any row.
    EXPECT_EQ(scrub_share_text({{}, false}, c.text, 200), c.hidden);
    EXPECT_EQ(scrub_share_text({{}, true}, c.text, 200), c.shown);
  }
}

TEST(ScrubShareText, RedactsFirstAndCutsAtTheLimit) {
  const ScrubContext context{{"ACC123", "Pat Trader"}, false};
  EXPECT_EQ(scrub_share_text(context, "Pat Trader on ACC123 at https://broker.example/x", 200),
            "[account] on [account] at [link]");
  // Cut first at twice the limit (the rules never see more), then at the limit.
  const std::string long_text = std::string(500, 'a') + " long 2";
  // With a limit of 100, the first cut at 200 leaves nothing but letters, so " long 2" is gone
  // before any rule could match it. The result is 99 letters and the mark, 100 units in all.
  EXPECT_EQ(scrub_share_text(context, long_text, 100), std::string(99, 'a') + "\u2026");
}

}  // namespace
}  // namespace corvane::runtime::share
