// What the engine reads off the feeds it listens to: a market.trades batch (its print rows
// strict: integers where integers belong, 4 or 5 elements) and a level update, in either
// record form; a bad row fails the whole batch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "market/io/event_records.hpp"
#include "protocol/topics.hpp"

namespace corvane::alerts {
namespace {

namespace json = core::json;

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
  const std::vector<Case> cases{
      {"rows of 4 and 5 elements", batch("[[5,21000.25,2,1],[6,21000.5,1,-1,7]]"), true},
      {"no rows", batch("[]"), true},
      {"an unknown member such as bigTrades: null is skipped",
       R"({"instrument":"NQZ6.CME","seq":3,"trades":[],"bigTrades":null,"source":{"provider":"x"}})", true},
      {"array form with every field", R"(["NQZ6.CME",3,[[5,21000.25,2,1]],"exchange",{"provider":"x"},null])", true},
      {"array form one short", R"(["NQZ6.CME",3,[[5,21000.25,2,1]],"exchange",{"provider":"x"}])", false},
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
    EXPECT_EQ(read.has_value(), c.reads) << c.name << ": " << (read ? "read" : read.error().to_string());
  }
  auto read = json::from_text<market::TradesUpdate>(batch("[[5,21000.25,2,1],[6,21000.5,1,-1,7]]"));
  ASSERT_TRUE(read);
  ASSERT_EQ(read->trades.prints.size(), 2u);
  EXPECT_EQ(read->trades.prints[0].time, 5);
  EXPECT_EQ(read->trades.prints[0].price.to_f64(), 21000.25);
  EXPECT_EQ(read->trades.prints[0].aggressor, core::Aggressor::buy);
  EXPECT_FALSE(read->trades.prints[0].order_key);
  EXPECT_EQ(read->trades.prints[1].aggressor, core::Aggressor::sell);
  EXPECT_EQ(read->trades.prints[1].order_key, 7u);
}

TEST(FeedReadersTest, LevelUpdates) {
  const std::string level =
      R"({"key":"concepts.prior_day.high","instrument":"NQZ6.CME","label":"PDH","group":"Prior day","price":21050.25,)"
      R"("source":{"vendor":"corvane","package":"concepts","field":"pdh","basis":"NQ","asOf":0}})";
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;  // empty: reads
  };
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
      EXPECT_TRUE(read) << c.name << ": " << read.error().to_string();
    } else {
      ASSERT_FALSE(read) << c.name;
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
