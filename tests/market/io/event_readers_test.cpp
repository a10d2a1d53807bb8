// The indicator side's readers of bar and footprint events: what they take, what they
// refuse and with which text, and a round trip of what the hub writes.
#include "market/io/event_readers.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "market/hub/footprint_stream.hpp"

namespace corvane::market {
namespace {

const std::string kBar =
    R"({"instrument":"NQZ6.CME","tf":"1m","bar":[1765900800000000000,21050.25,21051,21049.5,21050,120,70],"closed":false,"source":{"provider":"rithmic-test"}})";

// Cuts from the bracket that opens the row through the first `]` after it, both included (hence
// the + 1), and puts the given row there. This works because the row holds no inner bracket. If
// the search text no longer matched, find would return npos and replace would throw
// std::out_of_range.
std::string with_bar(const std::string& row) {
  std::string s = kBar;
  const auto a = s.find("[1765");
  const auto b = s.find(']', a);
  return s.replace(a, b - a + 1, row);
}

TEST(EventReaders, ABarEventAndItsRefusals) {
  auto ok = read_bar_update(kBar);
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(ok->instrument, "NQZ6.CME");
  EXPECT_EQ(ok->tf.to_string(), "1m");
  EXPECT_EQ(ok->bar.t.ns, 1765900800000000000);
  EXPECT_EQ(ok->bar.o, 21050.25);
  EXPECT_EQ(ok->bar.bv, 70.0);
  EXPECT_EQ(ok->source.provider, "rithmic-test");
  EXPECT_TRUE(read_bar_update(with_bar("[1,2,3,4,5,6]")));       // bv left out
  EXPECT_TRUE(read_bar_update(with_bar("[1,2,3,4,5,6,null]")));  // or null
  EXPECT_TRUE(read_bar_update(kBar + " \r\n\t"));
  std::string unknown = kBar;
  // Position 1 is just after the opening brace. The nested value makes the reader skip a whole
  // unknown subtree, not just a scalar.
  unknown.insert(1, R"("extra":{"deep":[1,2]},)");
  EXPECT_TRUE(read_bar_update(unknown));

  struct Case {
    const char* what;
    std::string text;
    const char* contains;
  };
  // The duplicate case drops the opening brace of kBar, so the `closed` put in front comes first
  // and the event's own one is the repeat. 9223372036854775808 is 2^63, one past the largest
  // signed 64-bit value. 1e3 equals 1000 but is written as a float, and the spelling decides.
  const Case cases[] = {
      {"trailing text", kBar + " x", "trailing characters at line 1"},
      {"a field twice", R"({"closed":true,)" + kBar.substr(1), "duplicate field `closed`"},
      {"a float time", with_bar("[1.5,2,3,4,5,6]"), "expected i64"},
      {"a whole float time", with_bar("[1e3,2,3,4,5,6]"), "expected i64"},
      {"a time beyond i64", with_bar("[9223372036854775808,2,3,4,5,6]"), "expected i64"},
      {"a time as text", with_bar(R"(["2026-12-16",2,3,4,5,6])"), "expected i64"},
      {"five elements", with_bar("[1,2,3,4,5]"), "6 or 7 elements"},
      {"eight elements", with_bar("[1,2,3,4,5,6,7,8]"), "trailing characters"},
      {"no bar", R"({"instrument":"NQZ6.CME","tf":"1m","closed":false,"source":{"provider":"p"}})", "missing field `bar`"},
      {"closed as text", R"({"instrument":"NQZ6.CME","tf":"1m","bar":[1,2,3,4,5,6],"closed":"no","source":["p"]})",
       "expected a boolean"},
      {"a bad timeframe", R"({"instrument":"NQZ6.CME","tf":"7x","bar":[1,2,3,4,5,6],"closed":false,"source":["p"]})",
       "7x"},
      {"not an object", "3", "invalid type"},
  };
  for (const Case& c : cases) {
    auto r = read_bar_update(c.text);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().to_string().find(c.contains), std::string::npos) << c.what << ": " << r.error().to_string();
    // A refusal must also say where it happened, whichever fault it reports.
    EXPECT_NE(r.error().to_string().find("line 1 column"), std::string::npos) << c.what << ": " << r.error().to_string();
  }
  // The market tools' row stays lenient: a time as text still reads there.
  EXPECT_TRUE(core::json::from_text<BarUpdate>(with_bar(R"(["2026-12-16",2,3,4,5,6])")));
}

TEST(EventReaders, WhatTheHubWritesReadsBack) {
  BarUpdate bar{"NQZ6.CME", core::Timeframe{5, core::TimeUnit::minutes},
                CompactBar{core::Timestamp(1765900800000000000), 1.25, 2, 1, 1.5, 10, std::nullopt}, true,
                core::DataSource{"rithmic-test"}};
  // The buy volume is absent here, so the row is written with six elements and must come back as
  // absent, not as zero.
  auto back = read_bar_update(core::json::to_text(bar));
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(*back, bar);

  FootprintUpdate fp;
  fp.instrument = "NQZ6.CME";
  fp.tf = core::Timeframe{1, core::TimeUnit::minutes};
  fp.bar.t = core::Timestamp(1765900800000000000);
  fp.bar.row = core::ExactDecimal::from_scaled(25, 2);
  fp.bar.volume = core::ExactDecimal::from_scaled(2105025, 2);
  fp.bar.delta = core::ExactDecimal::from_scaled(-3, 0);
  // The low and the point of control stay unset, so one event covers a present and an absent
  // optional.
  fp.bar.delta_high = core::Qty(core::ExactDecimal::from_scaled(4, 0));
  fp.bar.cells.push_back(CompactCell{core::ExactDecimal::from_scaled(2105025, 2), core::ExactDecimal::from_scaled(3, 0),
                                     core::ExactDecimal::from_scaled(5, 0), 2});
  fp.partial = true;
  fp.seq = 42;
  fp.source = core::DataSource{"rithmic-test"};
  auto again = read_footprint_update(footprint_update_text(fp));
  ASSERT_TRUE(again) << again.error().to_string();
  EXPECT_EQ(*again, fp);
  // The object before the extra bracket is complete and valid, so only the check for the end of
  // the text can refuse it.
  auto trailing = read_footprint_update(footprint_update_text(fp) + "]");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().to_string().find("trailing characters"), std::string::npos);
}

}  // namespace
}  // namespace corvane::market
