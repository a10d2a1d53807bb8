#include "store/body.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace corvane::store {
namespace {

using core::json::Value;

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BodyTest, ReadsWholeTextsWithTheReadersMessages) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  const Case cases[] = {
      {" \t\r\n{\"a\":1} \n", ""},
      {"{}x", "json: trailing characters at line 1 column 3"},
      {"", "json: EOF while parsing a value at line 1 column 0"},
      {"  \n ", "json: EOF while parsing a value at line 2 column 1"},
      {nested(127), ""},
      {nested(128), "json: recursion limit exceeded at line 1 column 128"},
  };
  for (const auto& c : cases) {
    auto v = decode_body<Value>(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(v) << c.text << ": " << v.error().to_string();
    } else {
      ASSERT_FALSE(v) << c.text;
      EXPECT_EQ(v.error().to_string(), c.error);
    }
  }
}

TEST(BodyTest, GenericValuesComeBackWithSortedKeys) {
  auto v = decode_body<Value>(R"({"b":1,"a":{"d":null,"c":[1.5,-2]}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(*encode_body(*v), R"({"a":{"c":[1.5,-2],"d":null},"b":1})");
}

TEST(BodyTest, NonFiniteNumbersAreNotWritten) {
  for (double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                   -std::numeric_limits<double>::infinity()}) {
    Value v = Value::array();
    v.push_back(Value::object());
    v.as_array()[0]["x"] = Value(d);
    auto r = encode_body(v);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "json: a number that is not finite cannot be stored");
  }
  // A typed record whose double would come back as null does not read back.
  auto typed = encode_body(std::vector<double>{1.0, std::numeric_limits<double>::quiet_NaN()});
  ASSERT_FALSE(typed);
  EXPECT_TRUE(typed.error().is<StoreError::Json>());
  EXPECT_EQ(*encode_body(std::vector<double>{1.0, 0.25}), "[1.0,0.25]");
}

}  // namespace
}  // namespace corvane::store
