// The schema documents of the indicators tools: input documents under the reading
// contract, output documents under the writing contract.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/value_codecs.hpp"
#include "indicators/io/tool_inputs.hpp"
#include "indicators/io/tool_outputs.hpp"

namespace corvane::indicators {
namespace {

// Returns the document by value, so a pointer or reference taken from the result lives only as
// long as that temporary; tests that look up several members bind the document to a local first.
template <class T>
json::Value input_doc() {
  // The direction decides the contract: for input, a member that may be omitted carries a default
  // and stays out of `required`; for output, members carry no default.
  return json::schema_document<T>(json::Direction::input);
}
template <class T>
json::Value output_doc() {
  return json::schema_document<T>(json::Direction::output);
}

// Looks a member's schema up under the record's own `properties`. It sees nothing behind an
// `anyOf` or `items`, so callers step through those themselves before calling it.
const json::Value& member(const json::Value& record, std::string_view key) {
  // Static because the function returns a reference: a plain local would dangle. An absent
  // `properties` or an absent key both end here, as a default-constructed value.
  static const json::Value missing;
  const json::Value* p = record.find("properties");
  const json::Value* m = p ? p->find(key) : nullptr;
  return m ? *m : missing;
}

// Every object schema under `v`, with the path to it.
void each_schema(const json::Value& v, const std::string& path,
                 const std::function<void(const json::Value&, const std::string&)>& visit) {
  // Visits an object before its children, with the root at the empty path. For
  // {"properties":{"id":{}}} the calls are "", "/properties" and "/properties/id", so the map of
  // member names is visited too and the visitor has to tell it apart.
  if (v.is_object()) {
    visit(v, path);
    for (const auto& [k, child] : v.as_object()) each_schema(child, path + "/" + k, visit);
  } else if (v.is_array()) {
    // Array elements take their index as the path step, so the second branch of a root `anyOf` is
    // "/anyOf/1". Scalars match neither branch and end the recursion.
    for (std::size_t i = 0; i < v.as_array().size(); ++i) each_schema(v.as_array()[i], path + "/" + std::to_string(i), visit);
  }
}

// One row of the contract checks. `name` is compared with the document's title, so it has to be
// the record's exact type name; `input` picks the rules and stays false for output rows, which
// leave it out.
struct Doc {
  std::string name;
  json::Value doc;
  bool input = false;
};

// The contract test covers just the records listed here, so a new tool record needs its own row,
// with `true` if it is read as input.
std::vector<Doc> every_document() {
  return {
      {"ListIndicatorsInput", input_doc<ListIndicatorsInput>(), true},
      {"GetIndicatorInput", input_doc<GetIndicatorInput>(), true},
      {"CreateCustomInput", input_doc<CreateCustomInput>(), true},
      {"UpdateCustomInput", input_doc<UpdateCustomInput>(), true},
      {"DeleteCustomInput", input_doc<DeleteCustomInput>(), true},
      {"ComputeInput", input_doc<ComputeInput>(), true},
      {"PreviewInput", input_doc<PreviewInput>(), true},
      {"ReachInput", input_doc<ReachInput>(), true},
      {"IndicatorsListOutput", output_doc<IndicatorsListOutput>()},
      {"IndicatorDetail", output_doc<IndicatorDetail>()},
      {"DeleteCustomOutput", output_doc<DeleteCustomOutput>()},
      {"IndicatorSeries", output_doc<IndicatorSeries>()},
      {"ReachOutput", output_doc<ReachOutput>()},
  };
}

// Pins the smallest output document whole, so a key added to or dropped from the generated schema
// shows up here even where the narrower tests do not look.
TEST(ToolSchemas, ReachOutputDocumentExactly) {
  // The Timestamp schema (integer or text) and the null branch.
  const json::Value timestamp = json::schema_of<core::Timestamp>(json::Direction::output);
  ASSERT_EQ(timestamp.find("anyOf")->as_array().size(), 2u);
  // The nullable member wraps the Timestamp schema as it stands: the outer `anyOf` has two
  // branches, the first being itself an `anyOf` of two, not one flat list of three.
  const json::Value from(json::Object{
      {"anyOf", json::Value(json::Value::Array{timestamp, json::Value(json::Object{{"type", "null"}})})},
      {"description", "The first bar open (UTC ns) the series now cover; null when the instrument has no bars."}});
  // `from` is in `required` although it may be null: an output member is written in each answer,
  // and null stands for the missing value.
  const json::Value expected(json::Object{
      {"$schema", "https://json-schema.org/draft/2020-12/schema"},
      {"title", "ReachOutput"},
      {"description", "`indicators.reach` output."},
      {"type", "object"},
      {"properties", json::Value(json::Object{{"from", from}})},
      {"required", json::Value(json::Value::Array{"from"})},
  });
  EXPECT_EQ(output_doc<ReachOutput>(), expected) << json::print(output_doc<ReachOutput>());
}

TEST(ToolSchemas, ContractsOfEveryDocument) {
  for (const auto& [name, doc, input] : every_document()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(doc.find("title")->as_string(), name);
    // No `$defs` here and no `$ref` in the walk below go together: nested schemas are written out
    // in place, so a reference would have nothing to point to.
    EXPECT_EQ(doc.find("$defs"), nullptr);
    if (input) {
      // Closes the root object, matching the readers, which refuse an unknown field. Nested
      // objects of an input are not held to this, since `inputs` of ComputeInput takes free keys.
      EXPECT_EQ(*doc.find("additionalProperties"), json::Value(false));
    }
    each_schema(doc, "", [&](const json::Value& s, const std::string& path) {
      if (path.ends_with("/properties")) return;  // member names, not a schema
      EXPECT_EQ(s.find("$ref"), nullptr) << path;
      // In JSON Schema an absent `additionalProperties` admits further members, so a validator
      // holding an output document still accepts an answer with a member it does not list.
      if (!input) {
        // Only an `inputs` object admits further members.
        if (const json::Value* extra = s.find("additionalProperties"); extra && !path.ends_with("/properties/inputs")) {
          // A non-fatal failure, so the walk goes on and one run reports each offending path of
          // the document.
          ADD_FAILURE() << path << " has additionalProperties";
        }
      }
    });
  }
}

TEST(ToolSchemas, OutputMembersCarryNoDefault) {
  // Checks the direct members of one record and does not descend. That is why the nested records
  // are passed in one by one below, and why a new nested record needs a call of its own.
  const auto no_defaults = [](const json::Value& record, const std::string& name) {
    for (const auto& [key, m] : record.find("properties")->as_object()) EXPECT_EQ(m.find("default"), nullptr) << name << "." << key;
  };
  // These locals own the documents; member() and find() give references and pointers into them.
  const json::Value list = output_doc<IndicatorsListOutput>();
  const json::Value detail = output_doc<IndicatorDetail>();
  const json::Value series = output_doc<IndicatorSeries>();
  no_defaults(list, "IndicatorsListOutput");
  // For an array member the record's schema sits under `items`; `sandbox` is a record itself and
  // is passed without that step.
  no_defaults(*member(list, "builtins").find("items"), "BuiltinIndicator");
  no_defaults(*member(list, "custom").find("items"), "CustomIndicator");
  no_defaults(member(list, "sandbox"), "SandboxStatus");
  no_defaults(detail, "IndicatorDetail");
  no_defaults(*member(detail, "versions").find("items"), "IndicatorVersionInfo");
  no_defaults(series, "IndicatorSeries");
  no_defaults(*member(series, "plots").find("items"), "SeriesPlot");
  no_defaults(output_doc<DeleteCustomOutput>(), "DeleteCustomOutput");
  no_defaults(output_doc<ReachOutput>(), "ReachOutput");
}

TEST(ToolSchemas, InputDocuments) {
  // A record without fields has neither `properties` nor `required`, rather than empty ones, and
  // is still closed to unknown members.
  EXPECT_EQ(input_doc<ListIndicatorsInput>(),
            json::Value(json::Object{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                                     {"title", "ListIndicatorsInput"},
                                     {"type", "object"},
                                     {"additionalProperties", false}}));
  // Compares the printed array, so order counts as well as content. The lambda dereferences the
  // lookup and so needs a record with at least one required member, which ListIndicatorsInput is
  // not.
  const auto required = [](const json::Value& doc) { return json::print(*doc.find("required")); };
  EXPECT_EQ(required(input_doc<GetIndicatorInput>()), R"(["id"])");
  EXPECT_EQ(required(input_doc<CreateCustomInput>()), R"(["code"])");
  EXPECT_EQ(required(input_doc<UpdateCustomInput>()), R"(["id","code"])");
  EXPECT_EQ(required(input_doc<DeleteCustomInput>()), R"(["id"])");
  EXPECT_EQ(required(input_doc<ComputeInput>()), R"(["indicator","instrument","tf"])");
  EXPECT_EQ(required(input_doc<PreviewInput>()), R"(["code","instrument","tf"])");
  EXPECT_EQ(required(input_doc<ReachInput>()), R"(["instrument","tf","from"])");
  // A record without a description has no such key at all, not an empty text.
  EXPECT_EQ(input_doc<GetIndicatorInput>().find("description"), nullptr);

  const json::Value get = input_doc<GetIndicatorInput>();
  // The pattern of an optional number: null joins the type list, the default is null, and the
  // unsigned range shows as a minimum of 0.
  EXPECT_EQ(json::print(member(get, "version")),
            R"({"default":null,"description":"A custom indicator's saved version (its latest when omitted).",)"
            R"("format":"uint32","minimum":0,"type":["integer","null"]})");
  const json::Value compute = input_doc<ComputeInput>();
  // Free keys are admitted here because the input names depend on the indicator being computed,
  // which a fixed schema cannot list.
  EXPECT_EQ(json::print(member(compute, "inputs")),
            R"({"additionalProperties":true,"default":null,)"
            R"("description":"Input values by key; omitted inputs take their defaults.","type":["object","null"]})");
  EXPECT_EQ(member(compute, "tf").find("description")->as_string(), "Timeframe.");
  EXPECT_EQ(member(compute, "from").find("anyOf")->as_array().size(), 2u);
  // The key is present and holds null, so find() gives a pointer to a null value. For ReachInput's
  // required `from` below, the key is absent and the pointer itself is null.
  EXPECT_TRUE(member(compute, "from").find("default")->is_null());
  EXPECT_EQ(member(compute, "session").find("anyOf")->as_array().size(), 2u);
  const json::Value reach_from = member(input_doc<ReachInput>(), "from");
  EXPECT_EQ(reach_from.find("default"), nullptr);
  EXPECT_EQ(reach_from.find("description")->as_string(), "The first bar open (UTC ns) the series must cover.");
}

TEST(ToolSchemas, OutputDocuments) {
  const json::Value series = output_doc<IndicatorSeries>();
  // The tool output tests count 16 members in a written series as well; a member added to
  // IndicatorSeries changes both numbers.
  EXPECT_EQ(series.find("required")->as_array().size(), 16u);
  // Null is allowed inside the list because a value that is not finite is written as null, which
  // keeps each value at the position of its bar.
  EXPECT_EQ(json::print(*member(series, "plots").find("items")->find("properties")->find("values")->find("items")),
            R"({"format":"double","type":["number","null"]})");
  EXPECT_EQ(json::print(*member(series, "inputs").find("additionalProperties")), "true");
  // Builds the document a second time: generation has to give the same result on each call.
  EXPECT_EQ(output_doc<IndicatorSeries>(), series);

  const json::Value list = output_doc<IndicatorsListOutput>();
  EXPECT_EQ(list.find("description"), nullptr);
  EXPECT_EQ(member(list, "sandbox").find("description")->as_string(), "Whether custom indicators can run here.");
  EXPECT_EQ(member(list, "builtins").find("items")->find("description")->as_string(),
            "A built-in indicator: computed on the chart, declared in the registry.");
  EXPECT_EQ(json::print(*member(list, "sandbox").find("required")), R"(["available","reason","engine","walls"])");

  const json::Value detail = output_doc<IndicatorDetail>();
  EXPECT_EQ(json::print(*detail.find("required")), R"(["builtin","custom","code","versions"])");
  EXPECT_EQ(json::print(*member(detail, "code").find("type")), R"(["string","null"])");
  // The declaration's schema is built in place at each use, the same but for its description.
  json::Value builtin_spec = member(member(detail, "builtin"), "spec");
  // Both specs are copies, since the descriptions are erased next. The lookup works because the
  // nullable `builtin` and `custom` schemas keep `properties` at their own level; inside an
  // `anyOf` branch member() would not find them.
  json::Value custom_spec = member(member(detail, "custom"), "spec");
  builtin_spec.as_object().erase("description");
  custom_spec.as_object().erase("description");
  EXPECT_EQ(builtin_spec, custom_spec);
  // Twelve keys without `resetBy`, the one spec key that is left out of the written form when it
  // has no value.
  EXPECT_EQ(json::print(*custom_spec.find("required")),
            R"(["kind","title","short","group","placement","inputs","plots","fills","range","height","sessionReset","format"])");
  EXPECT_EQ(json::print(*member(member(detail, "custom"), "description").find("type")), R"(["string","null"])");
}

}  // namespace
}  // namespace corvane::indicators
