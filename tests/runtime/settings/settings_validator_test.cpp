// The setting value validator: its thirteen keywords, first failure only, its texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "runtime/settings/schema_validator.hpp"

namespace corvane::runtime::settings {
namespace {

using core::json::Value;

// Text that does not parse is reported as a failure with the text itself, and the test goes on
// with a null value instead of reading an empty result.
Value js(std::string_view text) {
  auto v = core::json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Value();
}

// One row of the table. Schema and value are kept as JSON text and parsed when the row runs, so
// number forms such as 2.0 and 1e3 reach the validator as they are written.
struct Case {
  const char* schema;
  const char* value;
  std::optional<std::string> message;  // none: passes
};

// GoogleTest finds this function by the type of its argument and uses it to show a row in its
// output. Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.schema << " / " << c.value; }

class ValidatorTable : public ::testing::TestWithParam<Case> {};

// A keyword the validator cannot use is passed over instead of failing the value. The type name
// "decimal" accepts anything, and in [1,"boolean",{}] only "boolean" counts, so 3 gives "expected
// boolean", while [1] leaves nothing to check.
TEST_P(ValidatorTable, AnswersTheFirstProblem) {
  const Case& c = GetParam();
  // The full text is compared, so a row whose value has several problems also proves that just one
  // is reported, and which one.
  EXPECT_EQ(validate_against_schema(js(c.schema), js(c.value)), c.message);
}


// Some rows have two problems to pin the order of the checks. {"z":1,"c":1} names c, so unknown
// fields go in key order. [1,2] with maxItems 1 fails on the count before its items are looked at.
// {"x":1} without the required id fails on x first. For integers the written form and the signed
// 64-bit range both count: 2.0, 1e3 and 18446744073709551615 are refused, 9223372036854775807
// passes. Bounds of the wrong kind, such as minimum "1" or maxProperties 1.5, are ignored.
INSTANTIATE_TEST_SUITE_P(
    Keywords, ValidatorTable,
    ::testing::Values(
        // Schemas that are not objects constrain nothing.
        Case{"true", "5", std::nullopt}, Case{"false", "5", std::nullopt}, Case{"null", "{}", std::nullopt},
        Case{R"("string")", "[1]", std::nullopt},
        // type
        Case{R"({"type":["string","null"]})", "null", std::nullopt},
        Case{R"({"type":["string","null"]})", R"("x")", std::nullopt},
        Case{R"({"type":["string","null"]})", "5", "expected string or null"},
        Case{R"({"type":"decimal"})", "[]", std::nullopt},
        Case{R"({"type":[1,"boolean",{}]})", "3", "expected boolean"},
        Case{R"({"type":[1]})", "3", std::nullopt},
        Case{R"({"type":"number"})", "2.5", std::nullopt},
        Case{R"({"type":"object"})", "[]", "expected object"},
        // integers and bounds
        Case{R"({"type":"integer","minimum":1,"maximum":200})", "0", "must be \u2265 1"},
        Case{R"({"type":"integer","minimum":1,"maximum":200})", "201", "must be \u2264 200"},
        Case{R"({"type":"integer","minimum":1,"maximum":200})", "2.5", "expected integer"},
        Case{R"({"type":"integer","minimum":1,"maximum":200})", "2.0", "expected integer"},
        Case{R"({"type":"integer"})", "1e3", "expected integer"},
        Case{R"({"type":"integer"})", "18446744073709551615", "expected integer"},
        Case{R"({"type":"integer"})", "9223372036854775807", std::nullopt},
        Case{R"({"type":"integer"})", "-9223372036854775808", std::nullopt},
        Case{R"({"minimum":0.01})", R"("text")", std::nullopt},
        Case{R"({"minimum":0.01})", "0.001", "must be \u2265 0.01"},
        Case{R"({"maximum":100000000})", "100000000.5", "must be \u2264 100000000"},
        Case{R"({"minimum":-5})", "-6", "must be \u2265 -5"},
        Case{R"({"minimum":"1"})", "-6", std::nullopt},
        // objects
        Case{R"({"maxProperties":1})", R"({"a":1,"b":2})", "at most 1 fields"},
        Case{R"({"maxProperties":-1})", R"({"a":1,"b":2})", std::nullopt},
        Case{R"({"maxProperties":1.5})", R"({"a":1,"b":2})", std::nullopt},
        Case{R"({"propertyNames":{"maxLength":2}})", R"({"abc":1,"zz":2})", "abc: too long"},
        Case{R"({"type":"object","additionalProperties":false,"properties":{"b":{},"a":{}}})", R"({"c":1})",
             "unknown field c (known: a, b)"},
        Case{R"({"type":"object","additionalProperties":false,"properties":{"b":{},"a":{}}})", R"({"z":1,"c":1})",
             "unknown field c (known: a, b)"},
        Case{R"({"additionalProperties":false})", R"({"c":1})", "unknown field c (known: )"},
        Case{R"({"additionalProperties":{"type":"boolean"}})", R"({"c":1})", "c: expected boolean"},
        Case{R"({"additionalProperties":"no"})", R"({"c":1})", std::nullopt},
        Case{R"({"properties":{"a":{"type":"string"}}})", R"({"a":1})", "a: expected string"},
        Case{R"({"required":["id",5,"name"]})", R"({"name":"n"})", "missing field id"},
        Case{R"({"additionalProperties":false,"required":["id"]})", R"({"x":1})", "unknown field x (known: )"},
        // strings: lengths in scalars
        Case{R"({"maxLength":40})", "\"\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
                                    "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\"",
             std::nullopt},
        Case{R"({"maxLength":3})", "\"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\"", "too long"},
        Case{R"({"minLength":1})", R"("")", "too short"},
        // arrays
        Case{R"({"items":{"type":"string"}})", R"(["a",2])", "[1]: expected string"},
        Case{R"({"maxItems":1,"items":{"type":"string"}})", R"([1,2])", "at most 1 items"},
        Case{R"({"properties":{"lists":{"items":{"properties":{"name":{"maxLength":1}}}}}})",
             R"({"lists":[{"name":"ab"}]})", "lists: [0]: name: too long"},
        // enum: JSON equality, 1 and 1.0 differ, member order does not matter
        Case{R"({"enum":[30,60]})", "30.0", "must be one of [30,60]"},
        Case{R"({"enum":[30,60]})", "60", std::nullopt},
        Case{R"({"enum":[{"a":1,"b":2}]})", R"({"b":2,"a":1})", std::nullopt},
        Case{R"({"type":"string","enum":["a", "b"]})", R"("c")", "must be one of [\"a\",\"b\"]"},
        // patterns are documentation only
        Case{R"({"type":"string","pattern":"^[0-9]+$"})", R"("abc")", std::nullopt}));

// These texts end up in messages such as "must be ≥ 0.01", so a bound has to read the way a person
// would write it. Whole numbers get no decimal point, and 0.01 must not show the digits of its
// binary approximation.
TEST(ValidatorBounds, WrittenShortestWithoutExponent) {
  EXPECT_EQ(format_bound(1), "1");
  EXPECT_EQ(format_bound(0.01), "0.01");
  // Large enough that common default formatting of a double would switch to 1e+08.
  EXPECT_EQ(format_bound(100000000), "100000000");
  EXPECT_EQ(format_bound(0.5), "0.5");
  EXPECT_EQ(format_bound(-5), "-5");
}

}  // namespace
}  // namespace corvane::runtime::settings
