// The JSON forms of the connections area: the saved login (the secret's text), the
// hand-over lines, the saved connection and order-entry rows, and the inputs of the
// connection tools, read as their owners read them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"
#include "runtime/connections/connection_records.hpp"
#include "runtime/secrets/adopt_secrets.hpp"
#include "support/json_reads.hpp"

namespace corvane::runtime::connections {
namespace {

namespace json = core::json;

using corvane::testing::refusal;
using corvane::testing::refusal_both;
using corvane::testing::refusals;
using corvane::testing::value_refusal;

// `outcome` is either "<accepted>" or the full message, compared exactly, so a change in the
// reader's wording fails these tests.
struct Row {
  std::string_view text;
  std::string_view outcome;
};

// The gateway's name is the last field and optional, so an array of four reads and one of three
// does not; the message still counts all five. Null is fine for that name but not for the
// password.
TEST(ConnectionRecords, StoredLoginReadsFourOrFiveAndWritesFive) {
  const Row rows[] = {
      {R"({"system":"Apex","gateway":"wss://g","user":"u","password":"p"})", "<accepted>"},
      {R"({"system":"Apex","gateway":"wss://g","user":"u","password":"p","gateway_name":null})", "<accepted>"},
      {R"(["Apex","wss://g","u","p"])", "<accepted>"},
      {R"(["Apex","wss://g","u","p","Chicago"])", "<accepted>"},
      {R"(["Apex","wss://g","u"])", "invalid length 3, expected struct StoredLogin with 5 elements"},
      {R"({"system":"Apex","gateway":"wss://g","user":"u","password":null})", "invalid type: null, expected a string"},
      {R"({"system":"Apex","gateway":"wss://g","user":"u"})", "missing field `password`"},
      {R"("Apex")", "invalid type: string \"Apex\", expected struct StoredLogin"},
  };
  for (const auto& row : rows) EXPECT_EQ(refusal<StoredLogin>(row.text), row.outcome) << row.text;
  auto four = json::from_text<StoredLogin>(R"(["Apex","wss://g","u","p"])");
  ASSERT_TRUE(four);
  EXPECT_EQ(four->gateway_name, std::nullopt);
  // A login read from four values is written with the fifth as null, so the stored text then holds
  // all five keys.
  EXPECT_EQ(json::to_text(*four), R"({"system":"Apex","gateway":"wss://g","user":"u","password":"p","gateway_name":null})");
}

// Both records also read as arrays. `why` is optional and last, so an `Ack` of two elements is
// complete, while an `Offer` needs both of its own. A repeated `kept` is refused rather than
// letting the last one win.
TEST(ConnectionRecords, HandOverLines) {
  const Row offers[] = {
      {R"({"key":"rithmic.c1","value":"{}"})", "<accepted>"},
      {R"(["rithmic.c1"])", "invalid length 1, expected struct Offer with 2 elements"},
      {R"({"value":"x"})", "missing field `key`"},
  };
  for (const auto& row : offers) EXPECT_EQ(refusal<secrets::Offer>(row.text), row.outcome) << row.text;
  const Row acks[] = {
      {R"({"key":"rithmic.c1","kept":false})", "<accepted>"},
      {R"(["rithmic.c1",true])", "<accepted>"},
      {R"(["rithmic.c1",false,"locked"])", "<accepted>"},
      {R"({"key":"rithmic.c1","kept":true,"kept":false})", "duplicate field `kept`"},
      {R"(["rithmic.c1"])", "invalid length 1, expected struct Ack with 3 elements"},
  };
  for (const auto& row : acks) EXPECT_EQ(refusal<secrets::Ack>(row.text), row.outcome) << row.text;
  auto two = json::from_text<secrets::Ack>(R"(["rithmic.c1",true])");
  ASSERT_TRUE(two);
  EXPECT_EQ(*two, (secrets::Ack{"rithmic.c1", true, std::nullopt}));
  // `why` is written only when there is one.
  EXPECT_EQ(json::to_text(*two), R"({"key":"rithmic.c1","kept":true})");
  // Here an absent value drops its key, where a `StoredLogin` writes null instead.
  EXPECT_EQ(json::to_text(secrets::Ack{"k", false, "locked"}), R"({"key":"k","kept":false,"why":"locked"})");
}

TEST(ConnectionRecords, SavedConnectionAndOrderEntryRows) {
  // The stored list is read from its text when it is changed and from its value when
  // the switches are restored: both readers, which agree but on a repeated key (a
  // parsed value holds the last) and a long array.
  const Row entries[] = {
      {R"({"connectionId":"rithmic-c1","accountId":"A1","note":[1,{"x":null}]})", "<accepted>"},
      {R"(["rithmic-c1","A1"])", "<accepted>"},
      {R"({})", "missing field `connectionId`"},
      {R"({"accountId":"A1"})", "missing field `connectionId`"},
      {R"({"connectionId":"rithmic-c1"})", "missing field `accountId`"},
      {R"({"connectionId":"rithmic-c1","accountId":7})", "invalid type: integer `7`, expected a string"},
      {"[]", "invalid length 0, expected struct OrderEntryRecord with 2 elements"},
      {R"(["rithmic-c1"])", "invalid length 1, expected struct OrderEntryRecord with 2 elements"},
      {R"([1,"A1"])", "invalid type: integer `1`, expected a string"},
      {"5", "invalid type: integer `5`, expected struct OrderEntryRecord"},
  };
  // Each row must give the same words from both readers, so the inputs on which they differ are
  // left to the two checks below. The first row shows that an unknown key is skipped together with
  // its nested value.
  for (const auto& row : entries) EXPECT_EQ(refusal_both<OrderEntryRecord>(row.text), row.outcome) << row.text;
  using Words = std::pair<std::string, std::string>;  // from the value, from text
  // The parsed value has already folded the two keys into one, so that reader finds nothing wrong,
  // while the reader of the text meets the second key and refuses it.
  EXPECT_EQ(refusals<OrderEntryRecord>(R"({"connectionId":"a","connectionId":"b","accountId":"A1"})"),
            (Words{"<accepted>", "duplicate field `connectionId`"}));
  // The value's reader knows the array's length and names it; the text reader has its two fields,
  // expects the array to close and stops at the comma instead.
  EXPECT_EQ(refusals<OrderEntryRecord>(R"(["rithmic-c1","A1","x"])"),
            (Words{"invalid length 3, expected fewer elements in array", "trailing characters"}));
  using OrderEntries = std::vector<OrderEntryRecord>;
  EXPECT_EQ(refusal<OrderEntries>(R"({"connectionId":"c","accountId":"A"})"),
            "invalid type: map, expected a sequence");
  // One bad element refuses the whole list, and the message is that of the element, so good rows
  // before it are not returned.
  EXPECT_EQ(refusal<OrderEntries>(R"([{"connectionId":"c","accountId":"A"},["c"]])"),
            "invalid length 1, expected struct OrderEntryRecord with 2 elements");
  // `credential` and `systemName` may be missing in an object, but not in an array: `enabled`
  // comes last and is required, so five elements are one too few. The credential's store reads
  // either as a plain name or as an object whose single key holds null. Names of stores and kinds
  // are matched with their case.
  const Row providers[] = {
      {R"({"id":"c1","kind":"rithmic","displayName":"Apex","credential":null,"enabled":true})", "<accepted>"},
      {R"({"id":"c1","kind":"rithmic","displayName":"Apex","credential":{"store":{"keyring":null},"key":"rithmic.c1"},"enabled":true})",
       "<accepted>"},
      {R"({"id":"c1","kind":"rithmic","displayName":"Apex","credential":{"store":{"keyring":1},"key":"rithmic.c1"},"enabled":true})",
       "invalid type: integer `1`, expected unit"},
      {R"({"id":"c1","kind":"rithmic","displayName":"Apex","credential":{"store":"Keyring","key":"rithmic.c1"},"enabled":true})",
       "unknown variant `Keyring`, expected `keyring` or `dev_file`"},
      {R"({"id":"c1","kind":"rithmic","displayName":"Apex"})", "missing field `enabled`"},
      {R"({"id":"c1","kind":3,"displayName":"Apex","enabled":true})", "expected value"},
      {R"({"id":"c1","kind":"Rithmic","displayName":"Apex","enabled":true})",
       "unknown variant `Rithmic`, expected one of `paper`, `rithmic`, `tradovate`, `coinbase`, `menthorq`"},
      {R"(["c1","rithmic","Apex",null,null,false])", "<accepted>"},
      {R"(["c1","rithmic","Apex",null,null])", "invalid length 5, expected struct ConnectionProvider with 6 elements"},
      {R"(["c1","rithmic","Apex",null,null,false,1])", "trailing characters"},
  };
  for (const auto& row : providers) EXPECT_EQ(refusal<ConnectionProvider>(row.text), row.outcome) << row.text;
  // `enabled` comes first in this input to show that the order of keys does not matter when
  // reading.
  auto read = json::from_text<ConnectionProvider>(R"({"enabled":false,"id":"c1","kind":"paper","displayName":"P"})");
  ASSERT_TRUE(read);
  // Written with all six keys in order, the nulls before `enabled`.
  EXPECT_EQ(json::to_text(*read),
            R"({"id":"c1","kind":"paper","displayName":"P","systemName":null,"credential":null,"enabled":false})");
}

// These inputs are read from a parsed value, and unlike the saved rows they refuse unknown keys,
// so a misspelled argument gives an error instead of being ignored.
TEST(ConnectionRecords, ToolInputs) {
  // The one field is optional, so an empty object, an empty array and a null `system` all read. A
  // bare null does not: it stands in place of the whole input, not of the field.
  const Row directory[] = {
      {"{}", "<accepted>"},
      {"[]", "<accepted>"},
      {R"({"system":null})", "<accepted>"},
      {R"(["Apex","Chicago"])", "invalid length 2, expected fewer elements in array"},
      {R"({"system":"Apex","gateway":"x"})", "unknown field `gateway`, expected `system`"},
      {"null", "invalid type: null, expected struct RithmicDirectoryInput"},
  };
  for (const auto& row : directory) EXPECT_EQ(value_refusal<RithmicDirectoryInput>(row.text), row.outcome) << row.text;
  // `enabled` has no default and null does not count as false: a caller has to state the switch as
  // a boolean. An unknown key is refused even when both fields are there.
  const Row enabled[] = {
      {R"({"id":"rithmic-apex","enabled":true})", "<accepted>"},
      {R"(["rithmic-apex",false])", "<accepted>"},
      {"{}", "missing field `id`"},
      {R"({"id":"rithmic-apex"})", "missing field `enabled`"},
      {R"({"id":"rithmic-apex","enabled":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"id":"rithmic-apex","enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"id":"rithmic-apex","enabled":true,"extra":1})", "unknown field `extra`, expected `id` or `enabled`"},
      {R"(["rithmic-apex"])", "invalid length 1, expected struct ConnectionEnabledInput with 2 elements"},
  };
  for (const auto& row : enabled) EXPECT_EQ(value_refusal<ConnectionEnabledInput>(row.text), row.outcome) << row.text;
  // An input without fields still has to be an empty object or an empty array.
  const Row list[] = {
      {"{}", "<accepted>"},
      {"[]", "<accepted>"},
      {"[1]", "invalid length 1, expected fewer elements in array"},
      {R"({"a":1})", "unknown field `a`, there are no fields"},
  };
  for (const auto& row : list) EXPECT_EQ(value_refusal<ConnectionsListInput>(row.text), row.outcome) << row.text;
  // The first row leaves out the password as well, but the message names the gateway. In the
  // second, a null password is refused as a wrong type.
  const Row logins[] = {
      {R"({"system":"Apex","user":"u"})", "missing field `gateway`"},
      {R"({"system":"Apex","gateway":"Chicago","user":"u","password":null})", "invalid type: null, expected a string"},
  };
  for (const auto& row : logins) EXPECT_EQ(value_refusal<RithmicLoginInput>(row.text), row.outcome) << row.text;
  const Row ids[] = {
      {R"({"id":"rithmic-apex","x":1})", "unknown field `x`, expected `id`"},
  };
  for (const auto& row : ids) EXPECT_EQ(value_refusal<ConnectionIdInput>(row.text), row.outcome) << row.text;
  // The third field has no default, so leaving it off the end of the array is an error, unlike the
  // optional last field of a `StoredLogin`.
  const Row order_entry[] = {
      {R"(["rithmic-apex","A1"])", "invalid length 2, expected struct OrderEntryInput with 3 elements"},
  };
  for (const auto& row : order_entry) EXPECT_EQ(value_refusal<OrderEntryInput>(row.text), row.outcome) << row.text;
}

}  // namespace
}  // namespace corvane::runtime::connections
