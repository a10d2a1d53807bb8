// Schemas of declared types: directions, descriptions, defaults, integer formats, the
// allow-null rule, enum layouts, unions and self-containing types.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/value_codecs.hpp"
#include "core/json_fixtures.hpp"

namespace corvane::core::json::testing {
namespace {

// Two different self-containing types that share a name, and one whose name needs
// escaping in a reference.
namespace first {
// A vector may name its element type while that type is still incomplete, so the struct can hold a
// list of itself without a pointer.
struct Loop {
  std::vector<Loop> next;
};
// The tag's template argument brings the type's own namespace into argument-dependent lookup, so
// this overload and the one in second stay apart even though both types are called Loop. The
// record is a function-local static: it is built on the first call, and the returned reference
// stays good for later calls.
const json::Record& json_decl(json::Tag<Loop>) {
  static const json::Record r = json::record<Loop>("Loop").field("next", &Loop::next);
  return r;
}
}  // namespace first
namespace second {
struct Loop {
  std::vector<Loop> next;
};
const json::Record& json_decl(json::Tag<Loop>) {
  static const json::Record r = json::record<Loop>("Loop").field("next", &Loop::next);
  return r;
}
}  // namespace second
struct Odd {
  std::vector<Odd> next;
};
// The name mixes the two characters a JSON pointer escapes (~ and /), a percent sign, a space and
// a two-byte UTF-8 letter. DefinitionNamesAndReferenceEscaping checks it raw as a key and escaped
// in a reference.
const json::Record& json_decl(json::Tag<Odd>) {
  static const json::Record r = json::record<Odd>("a~b/c%d \xc3\xa9").field("next", &Odd::next);
  return r;
}
// The order of the fields matters to the names in the schema: first::Loop is met before
// second::Loop, so the second one gets the number, and the third field shows that meeting
// first::Loop again does not make a new name.
struct Loops {
  first::Loop a;
  second::Loop b;
  first::Loop again;
  Odd odd;
};
const json::Record& json_decl(json::Tag<Loops>) {
  static const json::Record r = json::record<Loops>("Loops")
                                    .field("a", &Loops::a)
                                    .field("b", &Loops::b)
                                    .field("again", &Loops::again)
                                    .field("odd", &Loops::odd);
  return r;
}

// Bad JSON in an expected text is reported with that text, and a null value is returned so the
// test goes on. The check is EXPECT because a gtest ASSERT can't be used in a function that
// returns a value.
json::Value j(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// Returns a reference into the given schema, so the schema must outlive it. An absent property
// gives a static null value instead, which differs from the object schemas the tests expect and so
// shows up as a failed comparison.
const json::Value& prop(const json::Value& schema, std::string_view key) {
  static const json::Value missing;
  const json::Value* props = schema.find("properties");
  if (!props) return missing;
  const json::Value* p = props->find(key);
  return p ? *p : missing;
}

TEST(JsonSchema, RecordDocument) {
  // Both sides are value trees, so the order of keys in the expected text does not matter, but the
  // order inside "required" does. A document carries "$schema" and "title", which schema_of leaves
  // out. In the printed form below, "$schema" comes first because the byte of $ is lower than that
  // of any letter.
  EXPECT_EQ(json::schema_document<Offer>(json::Direction::input),
            j(R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"Offer",
                 "type":"object","description":"An offer.",
                 "properties":{"key":{"type":"string"},"value":{"type":"string"}},
                 "required":["key","value"]})"));
  // Keys print in byte order.
  EXPECT_EQ(json::print(json::schema_document<Offer>(json::Direction::output)).substr(0, 39),
            R"({"$schema":"https://json-schema.org/dra)");
}

TEST(JsonSchema, DirectionsDifferOnlyInRequired) {
  json::Value in = json::schema_document<Note>(json::Direction::input);
  json::Value out = json::schema_document<Note>(json::Direction::output);
  EXPECT_EQ(*in.find("required"), j(R"(["title"])"));
  // These five are the keys the writer puts out even for a Note with nothing but a title. The
  // fields author, unsaved and tags are missing because they are skipped when empty or false, so a
  // reader of the output can't count on them.
  EXPECT_EQ(*out.find("required"), j(R"(["title","color","side","currency","tail"])"));
  // With "required" taken out of both trees, one comparison covers everything else, so a
  // difference in types, descriptions or defaults between the directions would show here.
  in.as_object().erase("required");
  out.as_object().erase("required");
  EXPECT_EQ(in, out);
}

TEST(JsonSchema, FieldsOfNote) {
  json::Value s = json::schema_of<Note>(json::Direction::input);
  // color and tail are both nullable texts, yet tail shows "default":null and color does not.
  // Being optional is therefore not enough to put a default in the schema.
  EXPECT_EQ(prop(s, "color"), j(R"({"type":["string","null"],"description":"Colour."})"));
  // Defaults are written unless the writer would leave that value out.
  EXPECT_EQ(prop(s, "unsaved"), j(R"({"type":"boolean","description":"Unsaved changes."})"));
  // An empty list is left out when a Note is written, so no "default":[] appears. Compare byName
  // in Counts, which is written even when empty and does show its default.
  EXPECT_EQ(prop(s, "tags"),
            j(R"({"type":"array","items":{"type":"string"},"description":"Tags."})"));
  EXPECT_EQ(prop(s, "tail"),
            j(R"({"type":["string","null"],"description":"Tail.","default":null})"));
  // The field's description replaces the type's; plain enums take null into "enum".
  EXPECT_EQ(prop(s, "side"),
            j(R"({"type":["string","null"],"enum":["buy","sell",null],"description":"Side."})"));
  // Described enums are wrapped.
  EXPECT_EQ(prop(s, "currency"), j(R"({"anyOf":[
      {"oneOf":[{"type":"string","const":"USD","description":"US dollar."},
                {"type":"string","const":"EUR","description":"Euro."},
                {"type":"string","const":"GBP","description":"Pound sterling."}],
       "description":"Currency code."},
      {"type":"null"}],"description":"Currency."})"));
  // A record that does not refuse unknown keys says nothing about them, rather than writing
  // "additionalProperties":true.
  EXPECT_EQ(s.find("additionalProperties"), nullptr);
}

TEST(JsonSchema, RefusingRecordIsClosedAndDefaultsShow) {
  json::Value s = json::schema_of<SetSymbolInput>(json::Direction::input);
  EXPECT_EQ(*s.find("additionalProperties"), json::Value(false));
  EXPECT_EQ(prop(s, "tileId"), j(R"({"type":"string","description":"The tile.","default":""})"));
  EXPECT_EQ(prop(s, "layoutId"),
            j(R"({"type":"string","description":"The layout.","default":"main"})"));
  // A field with a default may be left out of the input, so tileId and layoutId are not required
  // here. In the output they are, because the writer puts them out even at their defaults.
  EXPECT_EQ(*s.find("required"), j(R"(["instrument"])"));
  EXPECT_EQ(*json::schema_of<SetSymbolInput>(json::Direction::output).find("required"),
            j(R"(["tileId","layoutId","instrument"])"));
}

TEST(JsonSchema, IntegersAndMaps) {
  json::Value s = json::schema_of<Counts>(json::Direction::input);
  // The unsigned widths carry a minimum of 0, since "format" alone does not make a validator
  // refuse -1. The 32-bit field has no maximum, while the 8-bit one below is bounded at 255.
  EXPECT_EQ(prop(s, "n"), j(R"({"type":"integer","format":"uint32","minimum":0})"));
  EXPECT_EQ(prop(s, "small"),
            j(R"({"type":"integer","format":"uint8","minimum":0,"maximum":255})"));
  EXPECT_EQ(prop(s, "signedN"), j(R"({"type":"integer","format":"int64"})"));
  EXPECT_EQ(prop(s, "ratio"), j(R"({"type":"number","format":"double"})"));
  // A map has no fixed keys, so it has no "properties": the schema of its values goes under
  // "additionalProperties".
  EXPECT_EQ(prop(s, "byName"), j(R"({"type":"object","default":{},
      "additionalProperties":{"type":"integer","format":"uint64","minimum":0}})"));
  // A record declared without a description leaves the key out instead of writing an empty text.
  EXPECT_EQ(s.find("description"), nullptr);
}

TEST(JsonSchema, EnumLayouts) {
  // None of the two values has a description of its own, so a flat "enum" is enough. The type's
  // description sits beside it.
  EXPECT_EQ(json::schema_of<Side>(json::Direction::input),
            j(R"({"type":"string","enum":["buy","sell"],"description":"Side of an order."})"));
  // One described value is enough to change the layout to "oneOf". Described values become a
  // "const" each, which gives the description a place to stand, and the undescribed market_data
  // goes into an "enum" of its own.
  EXPECT_EQ(json::schema_of<ProviderKind>(json::Direction::input), j(R"({"oneOf":[
      {"type":"string","enum":["market_data"]},
      {"type":"string","const":"broker","description":"A broker."},
      {"type":"string","const":"agent","description":"An agent."}],
      "description":"Kind of provider."})"));
}

TEST(JsonSchema, TaggedUnion) {
  // Each alternative is the variant's own object schema with the tag added as a "const" property.
  // The tag is listed first in "required", ahead of the variant's fields, and the user variant,
  // which has no fields, is still an object that must carry it.
  EXPECT_EQ(json::schema_of<Origin>(json::Direction::input), j(R"({"oneOf":[
      {"type":"object","properties":{"kind":{"type":"string","const":"user"}},
       "required":["kind"],"description":"The human user, through the UI."},
      {"type":"object","properties":{
          "sessionId":{"type":"string","description":"The agent session."},
          "provider":{"type":"string","description":"Provider id."},
          "kind":{"type":"string","const":"agent"}},
       "required":["kind","sessionId","provider"],"description":"An agent session."},
      {"type":"object","properties":{
          "clientId":{"type":"string","description":"The client id."},
          "kind":{"type":"string","const":"external"}},
       "required":["kind","clientId"],"description":"An external MCP client."}],
      "description":"The origin of a tool call."})"));
  json::Value call = json::schema_document<Call>(json::Direction::input);
  const json::Value& on_behalf = prop(call, "onBehalf");
  // The next line takes alternative 1 straight from this array, so the test has to stop here if
  // "anyOf" is absent.
  ASSERT_TRUE(on_behalf.find("anyOf"));
  EXPECT_EQ(on_behalf.find("anyOf")->as_array()[1], j(R"({"type":"null"})"));
  // The field's description is placed beside "anyOf", on the wrapper, while the union inside can
  // keep its own.
  EXPECT_EQ(*on_behalf.find("description"), json::Value("Who asked."));
  // Free JSON: the schema true, with the field's description.
  EXPECT_EQ(prop(call, "input"), j(R"({"description":"The input."})"));
  // Call uses Origin twice, in origin and onBehalf, and both are written in place. Repeated use
  // alone does not create a definition; a type that contains itself does.
  EXPECT_EQ(call.find("$defs"), nullptr);
  // find looks at one level, so the whole tree is printed and searched as text to show that no
  // reference occurs at any depth.
  EXPECT_EQ(json::print(call).find("$ref"), std::string::npos);
}

TEST(JsonSchema, SelfContainingTypes) {
  // The root refers to itself with "#".
  json::Value root = json::schema_document<TreeNode>(json::Direction::input);
  // Here the type is the root, so "#", the whole document, already names it and no "$defs" entry
  // is needed.
  EXPECT_EQ(*prop(root, "children").find("items"), j(R"({"$ref":"#"})"));
  EXPECT_EQ(root.find("$defs"), nullptr);
  // Below the root: in place once, then a definition.
  json::Value forest = json::schema_document<Forest>(json::Direction::input);
  // With Forest as the root, "#" would mean the forest and not the node. The node is therefore
  // spelled out under trees, and its children point to a named definition.
  const json::Value& items = *prop(forest, "trees").find("items");
  EXPECT_EQ(*items.find("type"), json::Value("object"));
  EXPECT_EQ(*prop(items, "children").find("items"), j(R"({"$ref":"#/$defs/TreeNode"})"));
  const json::Value* defs = forest.find("$defs");
  ASSERT_TRUE(defs);
  const json::Value* node = defs->find("TreeNode");
  ASSERT_TRUE(node);
  // The definition refers to itself by the same path, so a tree of any depth can be checked
  // without leaving it.
  EXPECT_EQ(*prop(*node, "children").find("items"), j(R"({"$ref":"#/$defs/TreeNode"})"));
  EXPECT_EQ(*node->find("description"), json::Value("A node."));
}

// The schema that stands for each held form, optional ones included.
TEST(JsonSchema, HeldForms) {
  const auto d = json::Direction::output;
  // got is worked out while the table is built, but want stays text until the loop parses it. form
  // names the failing row.
  struct Case {
    const char* form;
    json::Value got;
    const char* want;
  };
  // How null is let in depends on the form. A schema with "type" gets "null" added to it and keeps
  // its other keys; a described enum has no "type" at the top and is wrapped in "anyOf"; any JSON
  // value is the schema true, which admits null as it is. A second optional around the first adds
  // nothing. A pair is an array fixed at two items by equal minimum and maximum lengths.
  const Case cases[] = {
      {"optional text", json::schema_of<std::optional<std::string>>(d), R"({"type":["string","null"]})"},
      {"optional boolean", json::schema_of<std::optional<bool>>(d), R"({"type":["boolean","null"]})"},
      {"optional double", json::schema_of<std::optional<double>>(d), R"({"type":["number","null"],"format":"double"})"},
      {"optional uint64", json::schema_of<std::optional<std::uint64_t>>(d),
       R"({"type":["integer","null"],"format":"uint64","minimum":0})"},
      {"optional record", json::schema_of<std::optional<Offer>>(d),
       R"({"type":["object","null"],"description":"An offer.",
           "properties":{"key":{"type":"string"},"value":{"type":"string"}},"required":["key","value"]})"},
      {"optional list of AccountId", json::schema_of<std::optional<std::vector<core::AccountId>>>(d),
       R"({"type":["array","null"],
           "items":{"type":"string","description":"A trading account (`paper-main`, `rtest-01`)."}})"},
      {"optional described enum", json::schema_of<std::optional<Currency>>(d),
       R"({"anyOf":[{"oneOf":[{"type":"string","const":"USD","description":"US dollar."},
                              {"type":"string","const":"EUR","description":"Euro."},
                              {"type":"string","const":"GBP","description":"Pound sterling."}],
                     "description":"Currency code."},
                    {"type":"null"}]})"},
      {"optional plain enum", json::schema_of<std::optional<Side>>(d),
       R"({"type":["string","null"],"enum":["buy","sell",null],"description":"Side of an order."})"},
      {"optional any value", json::schema_of<std::optional<json::Value>>(d), "true"},
      {"optional optional text", json::schema_of<std::optional<std::optional<std::string>>>(d),
       R"({"type":["string","null"]})"},
      {"pair of texts", json::schema_of<std::pair<std::string, std::string>>(d),
       R"({"type":"array","prefixItems":[{"type":"string"},{"type":"string"}],"minItems":2,"maxItems":2})"},
      {"list of pairs", json::schema_of<std::vector<std::pair<std::string, std::string>>>(d),
       R"({"type":"array","items":{"type":"array","prefixItems":[{"type":"string"},{"type":"string"}],
                                   "minItems":2,"maxItems":2}})"},
      {"map of any value", json::schema_of<std::map<std::string, json::Value>>(d),
       R"({"type":"object","additionalProperties":true})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, j(c.want)) << c.form;
}

TEST(JsonSchema, DefinitionNamesAndReferenceEscaping) {
  json::Value doc = json::schema_document<Loops>(json::Direction::input);
  // Each type is written in place where first met; inside itself it is a reference,
  // and a second type of the same name is filed as Loop2.
  EXPECT_EQ(*prop(prop(doc, "a"), "next").find("items"), j(R"({"$ref":"#/$defs/Loop"})"));
  EXPECT_EQ(*prop(prop(doc, "b"), "next").find("items"), j(R"({"$ref":"#/$defs/Loop2"})"));
  // The third field comes after Loop2 has been named, and it must still lead back to the first
  // type's definition.
  EXPECT_EQ(*prop(prop(doc, "again"), "next").find("items"), j(R"({"$ref":"#/$defs/Loop"})"));
  // Two escapes are applied in turn. For the JSON pointer, ~ becomes ~0 and / becomes ~1; then,
  // for the URI fragment, % becomes %25, the space %20 and the two bytes of the accented letter
  // %C3%A9. The reverse order would leave the pointer's own characters mixed up with the percent
  // codes.
  EXPECT_EQ(*prop(prop(doc, "odd"), "next").find("items"),
            j(R"({"$ref":"#/$defs/a~0b~1c%25d%20%C3%A9"})"));
  const json::Value* defs = doc.find("$defs");
  ASSERT_TRUE(defs);
  std::vector<std::string> names;
  for (const auto& [k, _] : defs->as_object()) names.push_back(k);
  // Keys of "$defs" hold the raw names; the escapes belong to references alone. The order is by
  // bytes: Loop is a prefix of Loop2, and capital L comes before small a.
  EXPECT_EQ(names, (std::vector<std::string>{"Loop", "Loop2", "a~b/c%d \xc3\xa9"}));
  // The reference inside the second definition must carry the number too. With plain Loop it would
  // describe the other type.
  EXPECT_EQ(*prop(*defs->find("Loop2"), "next").find("items"), j(R"({"$ref":"#/$defs/Loop2"})"));
}

// A root document from whatever its body gives: the dialect always, the title unless the
// body set its own.
TEST(JsonSchema, RootDocumentOfAnyBody) {
  // own is a plain function pointer, so the lambdas passed below must capture nothing. The address
  // of the static int, not its value, serves as the body's identity, and each call starts with a
  // fresh generator so no names carry over.
  const auto document = [](json::Value (*own)(json::SchemaGen&, const void*)) {
    static const int identity = 0;
    json::SchemaGen g(json::Direction::output);
    return g.document(&identity, "Body", own);
  };
  const std::string dialect = "\"" + std::string(json::kSchemaDialect) + "\"";
  EXPECT_EQ(document([](json::SchemaGen&, const void*) { return json::Value(true); }),
            j(R"({"$schema":)" + dialect + R"(,"title":"Body"})"));
  // The schema false has no keys to which a dialect or title could be added, so it is turned into
  // the object form that refuses everything, "not" with an empty schema.
  EXPECT_EQ(document([](json::SchemaGen&, const void*) { return json::Value(false); }),
            j(R"({"$schema":)" + dialect + R"(,"not":{},"title":"Body"})"));
  // The body's title wins over "Body", but its "$schema" is replaced.
  EXPECT_EQ(document([](json::SchemaGen&, const void*) {
              return j(R"({"type":"object","title":"Own","$schema":"elsewhere"})");
            }),
            j(R"({"$schema":)" + dialect + R"(,"title":"Own","type":"object"})"));
  // Written as text, a document begins with its dialect.
  EXPECT_EQ(json::to_text(json::schema_document<Offer>(json::Direction::input)).rfind(R"({"$schema":)", 0), 0u);
}

// Making a schema nullable, form by form.
TEST(JsonSchema, NullableForms) {
  // Each pair is a schema and its nullable form. The keywords of a schema apply together, so
  // adding "null" to "type" is not enough beside "enum" or "const": null joins the enum, and the
  // const "c" becomes an enum of "c" and null. An "anyOf" that already has a null alternative is
  // left alone, and one without it is wrapped whole.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"type":["string","null"]})", R"({"type":["string","null"]})"},
      {"{}", "{}"},
      {"true", "true"},
      {R"({"type":"string","const":"c"})", R"({"type":["string","null"],"enum":["c",null]})"},
      {R"({"type":"string","enum":["a","b"]})", R"({"type":["string","null"],"enum":["a","b",null]})"},
      {R"({"const":null})", "{}"},
      {R"({"anyOf":[{"type":"integer"},{"type":"null"}]})", R"({"anyOf":[{"type":"integer"},{"type":"null"}]})"},
      {R"({"anyOf":[{"type":"integer"},{"type":"string"}]})",
       R"({"anyOf":[{"anyOf":[{"type":"integer"},{"type":"string"}]},{"type":"null"}]})"},
      {R"({"oneOf":[{"const":"a"}],"description":"d"})",
       R"({"anyOf":[{"oneOf":[{"const":"a"}],"description":"d"},{"type":"null"}]})"},
      {R"({"type":"object","properties":{}})", R"({"type":["object","null"],"properties":{}})"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(json::schema::allow_null(j(in)), j(out)) << in;
  // A nullable instant: the whole instant schema, then null.
  const json::Value instant = json::schema_of<Timestamp>(json::Direction::output);
  // The instant's schema is itself an "anyOf" without null, so this is the wrapping case of the
  // table above, met through a real type.
  ASSERT_TRUE(instant.find("anyOf"));
  // The expected value is built from the instant's own schema, so this check does not depend on
  // what that schema says.
  json::Value::Array alts;
  alts.push_back(instant);
  alts.push_back(j(R"({"type":"null"})"));
  EXPECT_EQ(json::schema_of<std::optional<Timestamp>>(json::Direction::output),
            json::Value(json::Object{{"anyOf", json::Value(std::move(alts))}}));
  // A list of ids shows the id's own description on its items.
  EXPECT_EQ(json::schema_of<std::vector<core::OrderId>>(json::Direction::output),
            j(R"({"type":"array","items":{"type":"string","description":"A broker order."}})"));
}

}  // namespace
}  // namespace corvane::core::json::testing
