// Import and hand-logged-trade records: the input readers with their array forms and
// refusals, the platform words, the written results and the published schemas.
#include <gtest/gtest.h>

#include <string>

#include "core/json/json.hpp"
#include "journal/import/platform.hpp"
#include "journal/model/import_records.hpp"
#include "support/json_reads.hpp"

namespace corvane::journal {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;

const std::string kOk(kAccepted);
// Three readers below end their refusals with this text: the import input, the single platform
// word and the stored import record. A new platform changes it along with the hand-written loop
// and the count of 6 in the schema test.
const std::string kPlatforms =
    "one of `projectx`, `topstepx`, `ninjatrader`, `tradovate`, `rithmic`, `apex`";

// Only `csv` is required, and it comes first, so the empty array fails at length 0. An unknown key
// is named before the missing `csv`, as the `zz` row shows, where both faults are present.
TEST(ImportInputReader, ObjectAndArrayForms) {
  // Platform words must match exactly: neither a capital letter nor a leading space is forgiven.
  // An enum may also come as a map with one key and a null value, so `{"tradovate": null}` passes
  // and an empty map does not. An empty array is accepted for the account, which means that both
  // its id and its name may be left out.
  check_value_reads<ImportInput>({
      {"[]", "invalid length 0, expected struct ImportInput with 5 elements"},
      {R"(["x",null,null,null,null,null])", "invalid length 6, expected fewer elements in array"},
      {R"({"csv": "a", "CSV": "b"})",
       "unknown field `CSV`, expected one of `csv`, `filename`, `platform`, `account`, `timezone`"},
      {R"({"zz": 1})", "unknown field `zz`, expected one of `csv`, `filename`, `platform`, `account`, `timezone`"},
      {R"({"platform": "projectx"})", "missing field `csv`"},
      {R"({"csv": "a", "platform": "Rithmic"})", "unknown variant `Rithmic`, expected " + kPlatforms},
      {R"({"csv": "a", "platform": " apex"})", "unknown variant ` apex`, expected " + kPlatforms},
      {R"({"csv": "a", "platform": {"tradovate": null}})", kOk},
      {R"({"csv": "a", "platform": {}})", "invalid value: map, expected map with a single key"},
      {R"({"csv": "a", "platform": 5})", "invalid type: integer `5`, expected string or map"},
      {R"({"csv": "a", "account": {"id": "x", "nam": "y"}})", "unknown field `nam`, expected `id` or `name`"},
      {R"({"csv": "a", "account": []})", kOk},
      {R"({"csv": null})", "invalid type: null, expected a string"},
      {R"("x")", R"(invalid type: string "x", expected struct ImportInput)"},
  });
  // Three of five positions are given: text, file name, platform. The account that would come next
  // stays unset instead of becoming an empty record.
  const ImportInput positional = accepted_both<ImportInput>(R"(["x", "f.csv", "projectx"])");
  EXPECT_EQ(positional.csv, "x");
  EXPECT_EQ(positional.filename, "f.csv");
  EXPECT_EQ(positional.platform, Platform::projectx);
  EXPECT_FALSE(positional.account.has_value());
}

// The first six fields are required and the rest optional. The input is refused at five values and
// accepted at six, and the message gives the full size of 13.
TEST(LogTradeInputReader, RequiredHeadAndOptionalTail) {
  // Five values without brackets, so that each row can add its own tail. The too-long row adds "t"
  // and eight nulls: 5 + 1 + 8 = 14, one above the 13 fields.
  const std::string head = R"("acc","NQZ6","buy",2,21000.5)";
  check_value_reads<LogTradeInput>({
      {"[" + head + "]", "invalid length 5, expected struct LogTradeInput with 13 elements"},
      {"[" + head + R"(,"2026-10-02T14:30:00Z"])", kOk},
      {R"({"account":"a","symbol":"NQ","side":"buy","qty":"2","entryPrice":1,"entryTime":"t"})",
       R"(invalid type: string "2", expected f64)"},
      {R"({"account":"a","symbol":"NQ","side":"long","qty":2,"entryPrice":1,"entryTime":"t"})",
       "unknown variant `long`, expected `buy` or `sell`"},
      {R"({"account":"a","symbol":"NQ","side":"buy","qty":2,"entryPrice":1})", "missing field `entryTime`"},
      {"[" + head + R"(,"t",null,null,null,null,null,null,null,null])",
       "invalid length 14, expected fewer elements in array"},
      {"7", "invalid type: integer `7`, expected struct LogTradeInput"},
  });
  // With no exit given, both exit fields stay unset and are not filled with a zero price or time.
  const LogTradeInput open =
      accepted_both<LogTradeInput>("[" + head + R"(,"2026-10-02T14:30:00Z"])");
  EXPECT_EQ(open.qty, 2.0);
  EXPECT_FALSE(open.exit_price.has_value());
  EXPECT_FALSE(open.exit_time.has_value());
}

// Each platform must survive three round trips: as JSON text with its quotes, as a parsed value
// and as the bare word. The list is written by hand, so a new platform is covered only once it is
// added here.
TEST(PlatformWords, ValueTextAndPlainWord) {
  for (Platform p : {Platform::projectx, Platform::topstepx, Platform::ninjatrader, Platform::tradovate,
                     Platform::rithmic, Platform::apex}) {
    const std::string text = json::to_text(p);
    EXPECT_EQ(json::from_text<Platform>(text).value(), p);
    EXPECT_EQ(json::from_value<Platform>(json::to_value(p)).value(), p);
    EXPECT_EQ(json::from_word<Platform>(json::word_of(p)).value(), p);
  }
  // The bare-word reader is as strict about case as the JSON readers and gives the same message.
  EXPECT_EQ(json::from_word<Platform>("ProjectX").error().message,
            "unknown variant `ProjectX`, expected " + kPlatforms);
}

// The object form may leave out one optional field, as the first row does, and skips the unknown
// `later`. The array form has no names to tell which value is absent, so it needs all eight, and
// seven are refused although they would be enough as an object.
TEST(ImportInfoRecord, StoredBodyNeedsAllEightInArrayForm) {
  check_reads<ImportInfo>({
      {R"({"id":"imp-1","platform":"apex","format":"ProjectX trades","accountId":"a","createdAt":5,)"
       R"("fills":2,"duplicates":0,"later":true})",
       kOk},
      {R"(["imp-1","apex","ProjectX trades",null,"a",5,2])",
       "invalid length 7, expected struct ImportInfo with 8 elements"},
      {R"({"id":"imp-1","platform":"APEX","format":"f","accountId":"a","createdAt":5,"fills":2,"duplicates":0})",
       "unknown variant `APEX`, expected " + kPlatforms},
  });
}

// A default result writes all 14 keys. Lists with nothing in them are [] and ids that were not set
// are null, so a reader can loop over the lists without first checking for null.
TEST(ImportWriters, EmptyListsAndNulls) {
  const json::Value v = json::to_value(ImportResult{});
  const auto& o = v.as_object();
  EXPECT_EQ(o.size(), 14u);
  for (const char* key : {"errors", "warnings", "preview", "unknownSymbols"}) EXPECT_EQ(json::print(*o.find(key)), "[]");
  for (const char* key : {"importId", "accountId"}) EXPECT_TRUE(o.find(key)->is_null());

  RowError no_column{3, std::nullopt, "bad price"};
  // The two writers give the same content in different key order: the tree prints `field` before
  // `line`, while the text follows the declaration. Comparing printed strings across the two would
  // fail, so each has its own expected text.
  EXPECT_EQ(json::print(json::to_value(no_column)), R"({"field":null,"line":3,"message":"bad price"})");
  EXPECT_EQ(json::to_text(no_column), R"({"line":3,"field":null,"message":"bad price"})");
}

// Input and output schemas differ in what they require. The input lists only `csv` and gives the
// other keys a null default; the output lists every key, even one that may be null.
TEST(ImportSchemas, InputsAndOutputs) {
  const json::Value in = json::schema_document<ImportInput>(json::Direction::input);
  const auto& o = in.as_object();
  EXPECT_EQ(o.find("title")->as_string(), "ImportInput");
  EXPECT_FALSE(o.find("additionalProperties")->as_bool());
  EXPECT_EQ(json::print(*o.find("required")), R"(["csv"])");
  const auto& props = o.find("properties")->as_object();
  for (const char* key : {"filename", "platform", "account", "timezone"}) {
    // The assertion stops the test before the next line, which would otherwise follow a null
    // pointer if a key had no default.
    ASSERT_NE(props.find(key)->as_object().find("default"), nullptr) << key;
    EXPECT_TRUE(props.find(key)->as_object().find("default")->is_null()) << key;
  }
  EXPECT_EQ(props.find("csv")->as_object().find("description")->as_string(), "The file's text.");
  EXPECT_EQ(props.find("timezone")->as_object().find("description")->as_string(),
            "IANA zone of times written without an offset or a named zone (default the user's time zone, "
            "`display.timeZone`).");

  // Every platform has a description, so each gets its own alternative and there is no shared enum
  // first, unlike the sort key's schema. That is why index 0 is already `projectx`.
  const json::Value platform = json::schema_of<Platform>(json::Direction::input);
  const auto& alts = platform.as_object().find("oneOf")->as_array();
  ASSERT_EQ(alts.size(), 6u);
  EXPECT_EQ(alts[0].as_object().find("const")->as_string(), "projectx");
  EXPECT_EQ(alts[0].as_object().find("description")->as_string(), "ProjectX Trades export.");
  EXPECT_EQ(platform.as_object().find("description")->as_string(), "A platform whose exports the journal reads.");

  const json::Value out = json::schema_document<ImportResult>(json::Direction::output);
  EXPECT_EQ(out.as_object().find("required")->as_array().size(), 14u);
  // A null id is shown in the type, as string or null, because the key itself is always required.
  const auto& import_id = out.as_object().find("properties")->as_object().find("importId")->as_object();
  EXPECT_EQ(json::print(*import_id.find("type")), R"(["string","null"])");
}

}  // namespace
}  // namespace corvane::journal
