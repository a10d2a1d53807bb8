// What the engine reads off the feeds it listens to: a market.trades batch (its print rows
// strict: integers where integers belong, 4 or 5 elements) and a level update, in either
// record form; a bad row fails the whole batch.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/text_source.hpp"
#include "market/io/event_records.hpp"
#include "protocol/topics.hpp"

namespace corvane::alerts {
namespace {

namespace json = core::json;

// Both arguments are spliced in as raw text, so a test can put malformed rows or an out-of-range
// number such as a seq of -1 in front of the reader unchanged. The result is the object form
// without a `bigTrades` key, which the reader accepts as absent.
std::string batch(std::string rows, std::string seq = "3") {
  return R"({"instrument":"NQZ6.CME","seq":)" + seq + R"(,"trades":)" + rows +
         R"(,"aggressorSource":"exchange","source":{"provider":"Rithmic Test"}})";
}

TEST(FeedReadersTest, TradesBatches) {
  struct Case {
    const char* name;
    std::string text;
    bool reads;
  };
  // The side must be an integer literal that fits a signed byte, so 128 is refused, and so is 1.0
  // although its value is whole. Prices may have a fraction but must be bare numbers, not strings.
  // In the object form `aggressorSource` may be left out, as the two `bigTrades` rows do. In the
  // array form the source is found by its position, so it can't be.
  const std::vector<Case> cases{
      {"rows of 4 and 5 elements", batch("[[5,21000.25,2,1],[6,21000.5,1,-1,7]]"), true},
      {"no rows", batch("[]"), true},
      {"bigTrades null", R"({"instrument":"NQZ6.CME","seq":3,"trades":[],"bigTrades":null,"source":{"provider":"x"}})",
       true},
      {"bigTrades not a list", R"({"instrument":"NQZ6.CME","seq":3,"trades":[],"bigTrades":5,"source":{"provider":"x"}})",
       false},
      {"array form with every field", R"(["NQZ6.CME",3,[[5,21000.25,2,1]],"exchange",{"provider":"x"},null,null])", true},
      {"array form up to source", R"(["NQZ6.CME",3,[[5,21000.25,2,1]],"exchange",{"provider":"x"}])", true},
      {"array form without aggressorSource", R"(["NQZ6.CME",3,[[5,21000.25,2,1]],"exchange"])", false},
      {"array form of 8 elements", R"(["NQZ6.CME",3,[],"exchange",{"provider":"x"},null,null,null])", false},
      {"a null order", batch("[[5,21000.25,2,1,null]]"), false},
      {"a row of 3 elements", batch("[[5,21000.25,2]]"), false},
      {"a row of 6 elements", batch("[[5,21000.25,2,1,7,8]]"), false},
      {"side 128", batch("[[5,21000.25,2,128]]"), false},
      {"side 1.0", batch("[[5,21000.25,2,1.0]]"), false},
      {"time 5.0", batch("[[5.0,21000.25,2,1]]"), false},
      {"a string time", batch(R"([["5",21000.25,2,1]])"), false},
      {"a decimal-string price", batch(R"([[5,"21000.25",2,1]])"), false},
      {"a row as an object", batch(R"([{"t":5,"price":21000.25,"size":2,"side":1}])"), false},
      {"one bad row fails the batch", batch("[[5,21000.25,2,1],[6,21000.5,1,2.5]]"), false},
      {"seq -1", batch("[[5,21000.25,2,1]]", "-1"), false},
  };
  for (const auto& c : cases) {
    auto read = json::from_text<market::TradesUpdate>(c.text);
    // The error is asked for only when there is no value, because a successful read holds none.
    EXPECT_EQ(read.has_value(), c.reads) << c.name << ": " << (read ? "read" : read.error().to_string());
  }
  // The table only tells read from refused. This second read checks the values, with one row of
  // each accepted length: side 1 becomes a buy and side -1 a sell.
  auto read = json::from_text<market::TradesUpdate>(batch("[[5,21000.25,2,1],[6,21000.5,1,-1,7]]"));
  ASSERT_TRUE(read);
  // This has to stop the test on a wrong size, since the lines below index both prints.
  ASSERT_EQ(read->trades.prints.size(), 2u);
  EXPECT_EQ(read->trades.prints[0].time, 5);
  EXPECT_EQ(read->trades.prints[0].price.to_f64(), 21000.25);
  EXPECT_EQ(read->trades.prints[0].aggressor, core::Aggressor::buy);
  // A row of 4 elements leaves the order key empty instead of setting it to zero. Only the fifth
  // element fills it, as with 7 in the second row.
  EXPECT_FALSE(read->trades.prints[0].order_key);
  EXPECT_EQ(read->trades.prints[1].aggressor, core::Aggressor::sell);
  EXPECT_EQ(read->trades.prints[1].order_key, 7u);
}

// The same text read element by element: a text source that never reads a row whole.
class ElementWise final : public json::Source {
 public:
  // Each override below hands its call to the same `TextSource`, so tokens, positions and error
  // texts come from one place in both modes. A virtual that isn't overridden here keeps the
  // behaviour of the `Source` base, which is what makes the two ways of reading differ. Forwarding
  // one more call could make the comparison test the same path twice.
  explicit ElementWise(json::TextSource& text) : Source(true, false), t_(text) {}
  json::Result<json::Kind> peek() override { return t_.peek(); }
  json::Result<json::Scalar> scalar() override { return t_.scalar(); }
  json::Status begin_object() override { return t_.begin_object(); }
  json::Result<bool> next_key(std::string_view& key) override { return t_.next_key(key); }
  json::Status end_object() override { return t_.end_object(); }
  json::Status begin_array() override { return t_.begin_array(); }
  json::Result<bool> next_element() override { return t_.next_element(); }
  json::Status end_array(std::size_t consumed) override { return t_.end_array(consumed); }
  json::Error close_object(json::Error e) override { return t_.close_object(std::move(e)); }
  json::Error close_array(json::Error e) override { return t_.close_array(std::move(e)); }
  json::Status skip() override { return t_.skip(); }
  json::Result<json::Value> take_value() override { return t_.take_value(); }
  json::Result<json::Value> take_buffered() override { return t_.take_buffered(); }
  json::Result<std::size_t> read_word(const json::WordList& words) override { return t_.read_word(words); }
  json::Result<std::size_t> read_tagged(std::string_view tag_key, std::string_view union_expected,
                                        const json::WordList& words, json::Value& body) override {
    return t_.read_tagged(tag_key, union_expected, words, body);
  }
  json::Error error(std::string message) override { return t_.error(std::move(message)); }
  json::Error invalid_type_any(std::string_view expected) override { return t_.invalid_type_any(expected); }

 private:
  // Borrowed, not owned: the text source must outlive this wrapper. The reading position lives
  // there too.
  json::TextSource& t_;
};

// The batch, or the error's text, read with rows whole or element by element.
struct ReadBatch {
  market::TradesUpdate update;
  // Empty when the batch was read.
  std::string error;
  // Compares the update and the error text together, so two refusals are equal only if they read
  // the same word for word.
  friend bool operator==(const ReadBatch&, const ReadBatch&) = default;
};
// Reads one text through the chosen route and folds the outcome into a single comparable value. A
// caller runs it twice on the same text, once with each flag, and compares the results.
ReadBatch read_batch(const std::string& text, bool whole) {
  json::TextSource src(text);
  ElementWise elements(src);
  ReadBatch out;
  // The two arms have different types, so the cast to the base gives the conditional a common type
  // and lets it bind a reference without making a copy.
  json::Source& from = whole ? static_cast<json::Source&>(src) : elements;
  auto st = json::Codec<market::TradesUpdate>::read(from, out.update);
  // `finish` is called on `src` in both modes, because the wrapper keeps no position of its own.
  // It runs only after a good read, so an earlier error isn't replaced by a later one.
  if (st) st = src.finish();
  // A refused read may leave the update partly filled, and the two routes need not have got
  // equally far. Resetting it leaves just the error to compare.
  if (!st) out = ReadBatch{{}, st.error().to_string()};
  return out;
}

TEST(FeedReadersTest, RowsReadWholeGiveWhatTheElementReaderGives) {
  // Refused rows give the same error at the same place; odd spacing reads alike.
  const std::vector<std::string> rows{
      "[[5,21000.25,2,1],[6,21000.5,1,-1,7]]",
      "[ [ 5 , 21000.25 , 2 , 1 ] ,[6,21000.5,1,-1,7 ]\n]",
      "[[5,21000.25,2,1,null]]",
      "[[5,21000.25,2]]",
      "[[5,21000.25,2,1,7,8]]",
      "[[5,21000.25,2,128]]",
      "[[5,21000.25,2,-129]]",
      "[[5,21000.25,2,1.0]]",
      "[[5.0,21000.25,2,1]]",
      "[[9223372036854775808,21000.25,2,1]]",
      "[[-9223372036854775808,21000.25,2,1]]",
      "[[5,21000.25,2,1,4294967296]]",
      "[[5,21000.25,2,1,-1]]",
      "[[5,2.5e3,1e0,1]]",
      "[[5,-0.0,0,0]]",
      "[[5,1e400,2,1]]",
      "[[5,012,2,1]]",
      "[[5,21000.,2,1]]",
      "[[5,-,2,1]]",
      "[[5,21000.25,2,1,]]",
      "[[5,21000.25,2,1]",
      "[[5,21000.25,2,1",
      "[[]]",
      "[[5,21000.25,2,1],[6,21000.5,1,2.5]]",
      "[[5,123456789012345678901234567.5,2,1]]",
  };
  // Only agreement is asserted here, not which rows are read. Several rows sit on a limit:
  // 9223372036854775808 is one more than a signed 64-bit integer holds, -9223372036854775808 is
  // the lowest it holds, and 4294967296 is one more than an unsigned 32-bit integer holds.
  for (const auto& r : rows) {
    const std::string text = batch(r);
    const auto whole = read_batch(text, true);
    EXPECT_TRUE(whole == read_batch(text, false)) << r << ": " << whole.error;
  }

  // Random rows of every shape the hub writes and then some: the prints are equal to the
  // last bit of their decimals.
  std::mt19937_64 gen(117);
  // Gives a number from 0 to n - 1. The count must be at least 1, since 0 - 1 would wrap to the
  // largest unsigned value.
  const auto pick = [&](std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(gen); };
  const auto digits = [&](std::size_t n) {
    std::string out;
    // The first digit is drawn from 1 to 9, because JSON allows no leading zero in a number of
    // several digits.
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>('0' + (i == 0 ? 1 + pick(9) : pick(10)));
    return out;
  };
  // Builds a valid JSON number: a minus sign one time in eight, then a lone 0 or 1 to 12 digits,
  // then perhaps a fraction and an exponent. The fraction may start with a zero or end in two, so
  // that scale and trailing zeros are exercised as well.
  const auto number = [&]() {
    std::string n = pick(8) == 0 ? "-" : "";
    n += pick(10) == 0 ? "0" : digits(1 + pick(12));
    if (pick(2) == 0) n += std::string(".") + (pick(2) == 0 ? "0" : "") + digits(1 + pick(8)) + (pick(4) == 0 ? "00" : "");
    // The draw is made signed before 5 is taken off. Otherwise a draw of 2 would wrap instead of
    // giving -3. Exponents run from -5 to 4.
    if (pick(20) == 0) n += "e" + std::to_string(static_cast<int>(pick(10)) - 5);
    return n;
  };
  for (int k = 0; k < 500; ++k) {
    std::string r = "[";
    // From 0 to 7 rows, so the empty list turns up too.
    const std::size_t n = pick(8);
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) r += ",";
      // The shift clears the top bit, so the draw fits a signed 64-bit integer. Taking off half
      // the maximum from some of them gives negative times without overflow. The side covers the
      // whole signed byte, -128 to 127.
      r += "[" + std::to_string(static_cast<std::int64_t>(gen() >> 1) - (pick(2) ? 0 : INT64_MAX / 2)) + "," +
           number() + "," + number() + "," + std::to_string(static_cast<int>(pick(256)) - 128);
      // About one row in three carries an order key, from 0 up to 4294967295, the largest unsigned
      // 32-bit value.
      if (pick(3) == 0) r += "," + std::to_string(pick(1ULL << 32));
      r += "]";
    }
    r += "]";
    const std::string text = batch(r);
    const auto whole = read_batch(text, true);
    EXPECT_TRUE(whole == read_batch(text, false)) << r;
    // Without this, two identical refusals would pass the comparison above, and the loop could go
    // green without reading a single print.
    EXPECT_EQ(whole.error, "") << r;
    EXPECT_EQ(whole.update.trades.prints.size(), n);
  }
}

TEST(FeedReadersTest, LevelUpdates) {
  // One complete level, spliced into the object-form texts below. The array-form rows use an empty
  // list, so they test only the outer record.
  const std::string level =
      R"({"key":"concepts.prior_day.high","instrument":"NQZ6.CME","label":"PDH","group":"Prior day","price":21050.25,)"
      R"("source":{"vendor":"corvane","package":"concepts","field":"pdh","basis":"NQ","asOf":0}})";
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;  // empty: reads
  };
  // The two forms report a missing provider differently: the object names the field, while the
  // array can only state its length, 3 where 4 are expected.
  const std::vector<Case> cases{
      {"object form", R"({"instrument":"NQZ6.CME","levels":[)" + level + R"(],"asOf":5,"provider":"corvane-concepts"})", ""},
      {"array form", R"(["NQZ6.CME",[],5,"corvane-concepts"])", ""},
      {"array of 3", R"(["NQZ6.CME",[],5])", "invalid length 3, expected struct LevelsUpdate with 4 elements"},
      {"no provider", R"({"instrument":"NQZ6.CME","levels":[],"asOf":5})", "missing field `provider`"},
      {"a string", R"("NQZ6.CME")", "invalid type"},
  };
  for (const auto& c : cases) {
    auto read = json::from_text<protocol::LevelsUpdate>(c.text);
    if (c.refusal.empty()) {
      // The streamed part is evaluated only when the expectation fails, so `error()` isn't called
      // on a successful read.
      EXPECT_TRUE(read) << c.name << ": " << read.error().to_string();
    } else {
      ASSERT_FALSE(read) << c.name;
      // The refusal is looked for inside the full text, so a row may give just the part that
      // matters, as the string case does with "invalid type".
      EXPECT_NE(read.error().to_string().find(c.refusal), std::string::npos) << c.name << ": " << read.error().to_string();
    }
  }
  auto read = json::from_text<protocol::LevelsUpdate>(
      R"({"instrument":"NQZ6.CME","levels":[)" + level + R"(],"asOf":5,"provider":"corvane-concepts"})");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->levels.size(), 1u);
  EXPECT_EQ(read->levels[0].price->to_f64(), 21050.25);
}

}  // namespace
}  // namespace corvane::alerts
