// JSON Schemas of the level-source spec records, as the tool schemas embed them: every
// nested record in place, required keys in declaration order, defaults shown, and the
// shapes of the conversion union and the described enums.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel {
namespace {

namespace json = core::json;

// A null pointer gives an empty list, so a schema without a `required` key compares as one that
// requires nothing. Where the absence itself matters, a test has to check find directly.
std::vector<std::string> strings_of(const json::Value* list) {
  std::vector<std::string> out;
  if (list) {
    for (const auto& e : list->as_array()) out.push_back(e.as_string());
  }
  return out;
}

// Both lookups are dereferenced unchecked, so the schema must have properties and the key must be
// among them. The reference points into the schema passed in, which must outlive it; do not pass a
// temporary.
const json::Value& property(const json::Value& schema, std::string_view key) {
  return *schema.find("properties")->find(key);
}

// The input schema describes what a reader accepts, so a member with a default is not required but
// shows that default.
TEST(LevelSourceSpecSchema, InputListsTheSevenRequiredKeysAndShowsEveryDefault) {
  const json::Value schema = json::schema_document<LevelSourceSpec>(json::Direction::input);
  const std::string text = json::print(schema);
  // The search runs over the printed text, so it covers every depth: a reference left in a deeply
  // nested record would be found as well.
  EXPECT_EQ(text.find("$defs"), std::string::npos);
  EXPECT_EQ(text.find("$ref"), std::string::npos);
  // The order is compared too. It follows the declaration, unlike the keys of a printed object,
  // which are sorted.
  EXPECT_EQ(strings_of(schema.find("required")),
            (std::vector<std::string>{"version", "id", "name", "vendor", "baseUrl", "instruments", "requests"}));
  EXPECT_EQ(schema.find("additionalProperties")->as_bool(), false);
  EXPECT_EQ(schema.find("description")->as_string(), "A levels source: one HTTP API that returns levels, declared as data.");

  // An optional member shows null as its default and a map shows {}. For a nested record such as
  // the schedule the default is the whole record as it would be written, with its own inner
  // defaults filled in.
  EXPECT_EQ(json::print(*property(schema, "auth").find("default")), "null");
  EXPECT_EQ(json::print(*property(schema, "headers").find("default")), "{}");
  EXPECT_EQ(json::print(*property(schema, "history").find("default")), "null");
  EXPECT_EQ(json::print(*property(schema, "recordRaw").find("default")), "true");
  EXPECT_EQ(json::print(*property(schema, "schedule").find("default")),
            R"({"everySeconds":60,"offHours":"once","offHoursEverySeconds":null,"window":null})");
  EXPECT_EQ(json::print(*property(schema, "limits").find("default")),
            R"({"backoffMaxSeconds":null,"backoffSeconds":null,"dailyQuota":null,"errorMessage":null,)"
            R"("pools":{},"resetAt":null,"timeZone":null,"timeoutMs":null})");
  // A required key must not carry a default, or a client could take it for one that may be left
  // out.
  for (const auto* key : {"version", "id", "name", "vendor", "baseUrl", "instruments", "requests"}) {
    EXPECT_FALSE(property(schema, key).find("default")) << key;
  }
  // The schema states the lower bound of 0 and leaves the upper one to the format name.
  EXPECT_EQ(json::print(property(schema, "version")),
            R"({"description":"Spec format version (1).","format":"uint32","minimum":0,"type":"integer"})");
  // The description keeps its inner line break, so the expected ending must contain it at the same
  // place.
  EXPECT_TRUE(property(schema, "baseUrl").find("description")->as_string().ends_with(
      "`https://` (plain\n`http://` only to this machine): the request carries the secret."));

  // Nested records in place, with their own required lists.
  const json::Value& schedule = property(schema, "schedule");
  // All members of the schedule have defaults, so the `required` key is left out instead of being
  // written as an empty list.
  EXPECT_FALSE(schedule.find("required"));
  EXPECT_EQ(schedule.find("additionalProperties")->as_bool(), false);
  const json::Value& request = *property(schema, "requests").find("items");
  // Only three of the twelve request members are required, the same three that the smallest
  // readable request gives.
  EXPECT_EQ(strings_of(request.find("required")), (std::vector<std::string>{"id", "package", "path"}));
  const json::Value& field = *property(request, "fields").find("items");
  // The default of an enum is its written word, so the printed form has quotes around it.
  EXPECT_EQ(json::print(*property(field, "unit").find("default")), R"("price")");
  EXPECT_EQ(json::print(*property(field, "naIf").find("default")), "[]");
  EXPECT_EQ(json::print(*property(field, "scale").find("default")), "null");
  // An optional record in place also takes null.
  const json::Value& history = property(schema, "history");
  // The type becomes a pair, and the required list stays beside it. That list binds only when an
  // object is given; null meets the schema without it.
  EXPECT_EQ(json::print(*history.find("type")), R"(["object","null"])");
  EXPECT_EQ(strings_of(history.find("required")), (std::vector<std::string>{"path", "daysBack", "dailyCap"}));
}

// In the output direction a default no longer makes a key optional: absent values are written as
// null or empty, so a reader of the output can rely on all thirteen keys.
TEST(LevelSourceSpecSchema, OutputListsEveryKey) {
  const json::Value schema = json::schema_document<LevelSourceSpec>(json::Direction::output);
  EXPECT_EQ(strings_of(schema.find("required")),
            (std::vector<std::string>{"version", "id", "name", "vendor", "baseUrl", "auth", "headers",
                                      "instruments", "requests", "schedule", "limits", "history",
                                      "recordRaw"}));
  // The same record has no required list in the input schema, so the direction must reach the
  // nested records as well.
  const json::Value& schedule = property(schema, "schedule");
  EXPECT_EQ(strings_of(schedule.find("required")),
            (std::vector<std::string>{"everySeconds", "window", "offHours", "offHoursEverySeconds"}));
}

// The union is told apart by `model`, which is required in all four entries and fixed to one word
// in each.
TEST(ConvertSpecSchema, OneOfFourModels) {
  const json::Value schema = json::schema_document<ConvertSpec>(json::Direction::input);
  const auto& models = schema.find("oneOf")->as_array();
  // The loop below indexes four entries, so a wrong count has to stop the test here.
  ASSERT_EQ(models.size(), 4u);
  // The entries are in the same order as the words below: index 2 is affine, which needs both a
  // multiplier and an additive term. For request, at index 3, the additive term is not required.
  const std::vector<std::vector<std::string>> required = {
      {"model", "ratio"}, {"model", "additive"}, {"model", "multiplier", "additive"}, {"model", "path", "multiplier"}};
  const std::vector<std::string> words = {"ratio", "additive", "affine", "request"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(strings_of(models[i].find("required")), required[i]) << i;
    EXPECT_EQ(property(models[i], "model").find("const")->as_string(), words[i]);
    // Only the request model closes itself to unknown keys. The other three must lack the keyword
    // altogether, not carry it as true.
    EXPECT_EQ(models[i].find("additionalProperties") != nullptr, i == 3) << i;
  }
  EXPECT_EQ(models[3].find("additionalProperties")->as_bool(), false);
  EXPECT_EQ(json::print(property(models[0], "ratio")),
            R"({"description":"The ratio.","format":"double","type":"number"})");
  // The multiplication sign is written as an escape, which works in an ordinary literal but not in
  // a raw one.
  EXPECT_EQ(models[0].find("description")->as_string(), "`target = source \u00d7 ratio`.");
  EXPECT_EQ(models[3].find("description")->as_string(),
            "The terms from another request (the vendor's own conversion endpoint).");
  // The request model has members of its own with defaults, and they follow the same rules as
  // those of a plain record.
  EXPECT_EQ(json::print(*property(models[3], "query").find("default")), "{}");
  EXPECT_EQ(json::print(*property(models[3], "everySeconds").find("format")), R"("uint32")");
  EXPECT_EQ(schema.find("description")->as_string(),
            "A price conversion from the vendor's price space to the instrument's: `target = source "
            "\u00d7\nmultiplier + additive`, rounded to the instrument's tick. Prices only, never "
            "magnitudes.");
}

TEST(EnumSchemas, WordsWithoutDescriptionGatherInOneEntry) {
  EXPECT_EQ(json::print(json::schema_of<LevelColor>(json::Direction::input)),
            "{\"description\":\"The swatches a level may be drawn with by default (Settings \u203a Chart \u203a "
            "Levels' own).\","
            R"("oneOf":[{"enum":["mist","brass","teal"],"type":"string"},)"
            R"({"const":"t2","description":"Grey.","type":"string"},)"
            R"({"const":"up","description":"The up colour.","type":"string"},)"
            R"({"const":"down","description":"The down colour.","type":"string"}]})");
  // A single word without a description still makes an enum list of one, not a const.
  EXPECT_EQ(json::print(json::schema_of<LevelLine>(json::Direction::input)),
            R"({"description":"Line styles.","oneOf":[{"enum":["solid"],"type":"string"},)"
            R"({"const":"dash","description":"Dashed.","type":"string"},)"
            R"({"const":"dot","description":"Dotted.","type":"string"}]})");
  // Both words are described here, so the gathered enum entry is left out instead of being written
  // empty.
  EXPECT_EQ(json::print(json::schema_of<ValueUnit>(json::Direction::input)),
            R"({"description":"What a value is.","oneOf":[)"
            R"({"const":"price","description":"A price in the basis' price space.","type":"string"},)"
            R"({"const":"offset","description":"Points from the request's `spot` (the level is `spot + value`).","type":"string"}]})");
}

}  // namespace
}  // namespace corvane::intel
