// The schema documents of the alerts tools' records, as callers read them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/io/tool_records.hpp"
#include "core/json/json.hpp"

namespace corvane::alerts::io {
namespace {

namespace json = core::json;
using json::Direction;

template <class T>
json::Value doc(Direction d) {
  return json::schema_document<T>(d);
}

// Copies the strings in their order, so a comparison with the result also checks the order of the
// entries. The value must be an array of strings.
std::vector<std::string> strings(const json::Value& array) {
  std::vector<std::string> out;
  for (const auto& v : array.as_array()) out.push_back(v.as_string());
  return out;
}

// Returns a reference into the document, so the document must be a named variable that outlives
// the use; a temporary would leave it dangling. Both lookups are dereferenced, so the key must
// exist.
const json::Value& prop(const json::Value& document, std::string_view key) {
  return *document.as_object().find("properties")->as_object().find(key);
}

TEST(AlertSchemas, NoDocumentHoldsDefinitionsOrReferences) {
  // Searching the printed text finds a definition or reference at any depth, so nested records
  // such as steps and operands must be written out where they are used.
  for (const std::string& text : {json::print(doc<AlertsCreateInput>(Direction::input)),
                                  json::print(doc<AlertsUpdateInput>(Direction::input)),
                                  json::print(doc<Alert>(Direction::output)),
                                  json::print(doc<AlertsListOutput>(Direction::output)),
                                  json::print(doc<AlertsHistoryOutput>(Direction::output))}) {
    EXPECT_EQ(text.find("$defs"), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(text.find("$ref"), std::string::npos) << text.substr(0, 200);
  }
}

TEST(AlertSchemas, TestDiscordInputIsAnEmptyClosedObject) {
  // With no fields, `properties` and `required` are absent instead of being empty.
  // `additionalProperties` is false, in line with the reader, which refuses unknown keys for this
  // record.
  EXPECT_EQ(json::print(doc<AlertsTestDiscordInput>(Direction::input)),
            R"({"$schema":"https://json-schema.org/draft/2020-12/schema","additionalProperties":false,)"
            R"("title":"AlertsTestDiscordInput","type":"object"})");
}

TEST(AlertSchemas, CreateInputRequiresInstrumentAndSteps) {
  auto d = doc<AlertsCreateInput>(Direction::input);
  EXPECT_EQ(strings(*d.as_object().find("required")), (std::vector<std::string>{"instrument", "steps"}));
  for (const auto& entry : d.as_object().find("properties")->as_object()) {
    const bool required = entry.first == "instrument" || entry.first == "steps";
    const json::Value* def = entry.second.as_object().find("default");
    // Having a default and being required must exclude each other for each property: a required
    // one has none, and an optional one has a default of null.
    EXPECT_EQ(def != nullptr, !required) << entry.first;
    if (def) {
      EXPECT_TRUE(def->is_null()) << entry.first;
    }
  }
  // An optional instant is wrapped in a second anyOf; an optional count states the bounds
  // the service checks.
  EXPECT_EQ(json::print(prop(d, "expiresAt")).rfind(R"({"anyOf":[{"anyOf":[{"format":"int64","type":"integer"})", 0), 0u)
      << json::print(prop(d, "expiresAt"));
  // The type list includes null because the field is optional. The limits 1 and 500 are narrower
  // than the format `uint32` alone would allow.
  EXPECT_EQ(json::print(prop(d, "withinBars")),
            R"({"default":null,"description":"A sequence's window in bars of the interval: every later step within )"
            R"(this many bars of the\nfirst, or it starts over.","format":"uint32","maximum":500,"minimum":1,)"
            R"("type":["integer","null"]})");
  EXPECT_EQ(d.as_object().find("additionalProperties")->as_bool(), false);
}

TEST(AlertSchemas, AlertOutputRequiresEveryKey) {
  auto d = doc<Alert>(Direction::output);
  EXPECT_EQ(d.as_object().find("title")->as_string(), "Alert");
  // Output requires all 21 keys, even those that may be empty, because the writer emits them as
  // null. The document is left open, unlike the create input.
  EXPECT_EQ(strings(*d.as_object().find("required")).size(), 21u);
  EXPECT_FALSE(d.as_object().contains("additionalProperties"));
  // The delete records: one required id in, one required flag out.
  auto in = doc<AlertsDeleteInput>(Direction::input);
  EXPECT_EQ(json::print(*in.as_object().find("properties")), R"({"id":{"description":"The alert.","type":"string"}})");
  auto out = doc<AlertsDeleteOutput>(Direction::output);
  EXPECT_EQ(strings(*out.as_object().find("required")), std::vector<std::string>{"deleted"});
  EXPECT_FALSE(out.as_object().contains("additionalProperties"));
}

}  // namespace
}  // namespace corvane::alerts::io
