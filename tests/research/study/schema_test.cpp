// The JSON Schemas of the research records, as the research tools publish them: every
// sub-record written in place (no $defs, no $ref), the using field's description in place
// of the record's, required lists by direction, and the declared defaults.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "research/replay/trades_input.hpp"
#include "research/study/run.hpp"
#include "research/study/signal.hpp"
#include "research/study/study.hpp"

namespace corvane::research {
namespace {

namespace json = core::json;
using json::Direction;

// Builds the published JSON Schemas of the research records and compares chosen parts with exact
// text. The helpers pull out a property, a list of strings or a record's declared keys, so most
// checks walk from a document down to a nested record. Direction decides the required lists:
// output names every key of the records checked against their declarations, while input leaves out
// those with a default. Because descriptions and defaults are compared literally, rewording one in
// a record means changing the expected text here as well.
std::vector<std::string> strings_of(const json::Value* list) {
  std::vector<std::string> out;
  if (list) {
    for (const auto& e : list->as_array()) out.push_back(e.as_string());
  }
  return out;
}

// Returns a reference into the given schema, so the schema must outlive the result. A key that is
// not found fails the test and yields a shared empty value. The schema itself must have a
// properties object, since that lookup is dereferenced unchecked.
const json::Value& property(const json::Value& schema, std::string_view key) {
  const json::Value* p = schema.find("properties")->find(key);
  EXPECT_TRUE(p) << key;
  static const json::Value none;
  return p ? *p : none;
}

// Keeps declaration order, which matters because the required lists are compared as ordered
// vectors.
std::vector<std::string> declared_keys(const json::Record& r) {
  std::vector<std::string> out;
  for (const auto& f : r.fields()) out.push_back(f.key);
  return out;
}

TEST(ResearchSchemas, StudyOutputWritesEverySubRecordInPlace) {
  const json::Value doc = json::schema_document<Study>(Direction::output);
  EXPECT_EQ(doc.find("title")->as_string(), "Study");
  EXPECT_EQ(doc.find("$schema")->as_string(), "https://json-schema.org/draft/2020-12/schema");
  EXPECT_EQ(doc.find("description")->as_string(), "A study, as registered.");
  // Written records hold all their keys, with null for an absent value, so even optional fields
  // are required in the output direction. For a study that makes 16.
  EXPECT_EQ(strings_of(doc.find("required")), declared_keys(json_decl(json::Tag<Study>{})));
  EXPECT_EQ(strings_of(doc.find("required")).size(), 16u);

  const json::Value& data = property(doc, "data");
  EXPECT_EQ(data.find("description")->as_string(), "The history.");
  EXPECT_EQ(data.find("type")->as_string(), "object");
  // The nested record follows the same rule, although some of its keys have defaults, such as
  // developmentShare.
  EXPECT_EQ(strings_of(data.find("required")), declared_keys(json_decl(json::Tag<StudyData>{})));
  EXPECT_EQ(json::print(*property(data, "developmentShare").find("default")), "0.5");
  EXPECT_EQ(json::print(*property(data, "levels").find("default")), "[]");
  const json::Value& window = property(data, "window");
  // An optional record stays a single object schema whose type also admits null. It does not take
  // the anyOf form used for optional unions further down.
  EXPECT_EQ(json::print(*window.find("type")), R"(["object","null"])");
  EXPECT_EQ(window.find("additionalProperties")->as_bool(), false);
  EXPECT_TRUE(window.find("description")->as_string().starts_with("Trade only inside this daily window"));
  EXPECT_EQ(property(data, "instrument").find("pattern")->as_string(),
            R"(^[A-Za-z0-9][A-Za-z0-9_/-]*(\.[A-Za-z0-9][A-Za-z0-9_/-]*)?$)");

  const json::Value& notes = property(doc, "notes");
  EXPECT_EQ(json::print(*notes.find("type")), R"(["string","null"])");
  // A null default is written out as a value. It tells a reader what leaving the key out means,
  // even where the key is listed as required.
  EXPECT_TRUE(notes.find("default")->is_null());
  // The expected default comes from a default-constructed Execution, so it follows the C++ member
  // defaults and needs no second copy here. Gates is checked in the same way.
  EXPECT_EQ(json::print(*property(doc, "execution").find("default")), json::print(json::to_value(Execution{})));
  EXPECT_EQ(json::print(*property(doc, "gates").find("default")), json::print(json::to_value(Gates{})));
  EXPECT_EQ(json::print(*property(doc, "placeboRuns").find("default")), "100");
  // An unsigned field carries a minimum of 0 beside its format. Printed keys come in alphabetical
  // order, so the expected text does too.
  EXPECT_EQ(json::print(property(doc, "generation")),
            R"({"description":"Generation (bumped when a frozen study is changed).","format":"uint32","minimum":0,"type":"integer"})");

  // Optional unions and instants take the two-element anyOf.
  for (const char* key : {"origin", "lastVerdict", "frozenAt"}) {
    const json::Value& p = property(doc, key);
    const json::Value* any = p.find("anyOf");
    ASSERT_TRUE(any) << key;
    ASSERT_EQ(any->as_array().size(), 2u) << key;
    // The null branch comes second, so the real schema is at index 0, where the origin check below
    // looks for its three variants.
    EXPECT_EQ(json::print(any->as_array()[1]), R"({"type":"null"})") << key;
  }
  EXPECT_EQ(property(doc, "origin").find("description")->as_string(),
            "Who registered it: the user, or the analyst chat (its session) that asked for it.");
  EXPECT_EQ(property(doc, "origin").find("anyOf")->as_array()[0].find("oneOf")->as_array().size(), 3u);

  const json::Value& strategy = property(doc, "strategy");
  EXPECT_EQ(strategy.find("description")->as_string(), "The rules.");
  const auto& kinds = strategy.find("oneOf")->as_array();
  ASSERT_EQ(kinds.size(), 2u);
  // The tag that tells the variants apart is a const string inside the variant, next to that
  // variant's own fields.
  EXPECT_EQ(json::print(property(kinds[0], "kind")), R"({"const":"rules","type":"string"})");
  EXPECT_EQ(kinds[0].find("description")->as_string(), "A built-in rule.");
  EXPECT_EQ(strings_of(kinds[1].find("required")), (std::vector<std::string>{"kind", "code", "inputs", "freeParameters"}));
  EXPECT_EQ(json::print(*property(kinds[1], "inputs").find("default")), "{}");
  EXPECT_EQ(json::print(*property(kinds[1], "freeParameters").find("default")), "0");

  // The rule inside, with `sides` in place under its own description and default.
  const json::Value& rule = property(kinds[0], "rule");
  EXPECT_EQ(rule.find("description")->as_string(), "The rule and its parameters.");
  const auto& rules = rule.find("oneOf")->as_array();
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(strings_of(rules[0].find("required")), (std::vector<std::string>{"rule", "fast", "slow", "sides"}));
  // The value both has no description of its own, so it goes into an enum entry, while long and
  // short become const entries with their text. The default and the outer description belong to
  // the field that uses the type.
  EXPECT_EQ(json::print(property(rules[0], "sides")),
            R"({"default":"both","description":"Sides taken (flat instead of the other side).","oneOf":[)"
            R"({"enum":["both"],"type":"string"},{"const":"long","description":"Longs only.","type":"string"},)"
            R"({"const":"short","description":"Shorts only.","type":"string"}]})");
  EXPECT_EQ(json::print(property(rules[2], "lower")), R"({"description":"Long below this.","format":"double","type":"number"})");
  // The line break from the source description is kept in the published text, so moving it would
  // break this check.
  EXPECT_TRUE(rules[2].find("description")->as_string().ends_with("out at 50 or after\n`hold_bars`."));

  const json::Value& state = property(doc, "state");
  // All three states have descriptions, so each is a const entry and there is no enum group as
  // there is for sides.
  EXPECT_EQ(json::print(*state.find("oneOf")),
            R"([{"const":"draft","description":"Being defined; results are labelled exploratory.","type":"string"},)"
            R"({"const":"frozen","description":"Definition, data and code hashed; no more edits.","type":"string"},)"
            R"({"const":"recorded","description":"Results stored.","type":"string"}])");
}

// A caller may leave out anything with a default, so 8 of the study's 16 keys remain required.
// Notes, execution, gates and placeboRuns are among those that drop out.
TEST(ResearchSchemas, InputDocumentsRequireOnlyWhatHasNoDefault) {
  const json::Value study = json::schema_document<Study>(Direction::input);
  EXPECT_EQ(strings_of(study.find("required")),
            (std::vector<std::string>{"id", "name", "family", "hypothesis", "data", "strategy", "state", "generation"}));
  // This is the second rule, whose sides field has a shorter description than the first rule's.
  // The two differ although the type is the same, which shows that the text comes from the field.
  const json::Value& sides = property(property(property(study, "strategy").find("oneOf")->as_array()[0], "rule")
                                          .find("oneOf")->as_array()[1],
                                      "sides");
  EXPECT_EQ(sides.find("description")->as_string(), "Sides taken.");
  // Since sides has a default, it leaves the required list here, whereas the output document lists
  // it for the first rule.
  EXPECT_EQ(strings_of(property(property(study, "strategy").find("oneOf")->as_array()[0], "rule")
                           .find("oneOf")->as_array()[1]
                           .find("required")),
            (std::vector<std::string>{"rule", "lookback", "holdBars"}));

  const json::Value trades = json::schema_document<StudyTradesInput>(Direction::input);
  EXPECT_EQ(trades.find("title")->as_string(), "StudyTradesInput");
  // Unknown keys are refused for this input, so a misspelt key is reported and not silently
  // dropped.
  EXPECT_EQ(trades.find("additionalProperties")->as_bool(), false);
  EXPECT_EQ(strings_of(trades.find("required")), (std::vector<std::string>{"name", "trades"}));
  EXPECT_TRUE(property(trades, "hypothesis").find("default")->is_null());
  const json::Value& items = *property(trades, "trades").find("items");
  // The item schema equals the one built for the trade alone. An array element has no field of its
  // own to describe it, so the record's description stays.
  EXPECT_EQ(items, json::schema_of<ReplayTrade>(Direction::input));
  EXPECT_EQ(items.find("description")->as_string(), "A closed trade to replay.");
  EXPECT_EQ(strings_of(items.find("required")),
            (std::vector<std::string>{"instrument", "side", "qty", "openedAt", "closedAt"}));
  EXPECT_EQ(property(items, "side").find("description")->as_string(), "`buy` for a long, `sell` for a short.");
}

// Follows the nesting down from a run through its evaluation to cases, sessions, metrics and
// trades. A record that lost its inline schema at one of these levels would fail the next lookup.
TEST(ResearchSchemas, RunAndEvaluationRecordsInPlace) {
  const json::Value run = json::schema_document<StudyRun>(Direction::output);
  const json::Value& levels = property(run, "levels");
  EXPECT_EQ(json::print(*levels.find("type")), R"(["object","null"])");
  EXPECT_TRUE(levels.find("default")->is_null());
  const json::Value& evaluation = property(run, "evaluation");
  EXPECT_EQ(evaluation.find("description")->as_string(), "The measurements.");
  const json::Value& cases = *property(evaluation, "cases").find("items");
  const json::Value& later = property(cases, "later");
  EXPECT_EQ(later.find("description")->as_string(), "The later sessions.");
  EXPECT_EQ(json::print(property(later, "from")), R"({"description":"Its first bar's open time.","format":"int64","type":"integer"})");
  // A pair of numbers is a fixed-length array: prefixItems types both places, and the two limits
  // of 2 forbid a shorter or longer one. Being optional, its type also admits null.
  EXPECT_EQ(json::print(property(later, "meanCiBlock5")),
            R"({"description":"The mean trade's 95% interval from a circular bootstrap of 5-session blocks.",)"
            R"("maxItems":2,"minItems":2,"prefixItems":[{"format":"double","type":"number"},{"format":"double","type":"number"}],)"
            R"("type":["array","null"]})");
  const json::Value& metrics = property(later, "metrics");
  EXPECT_EQ(json::print(*property(metrics, "approximateExits").find("default")), "0");
  const json::Value& trade = *property(cases, "trades").find("items");
  EXPECT_EQ(json::print(*property(trade, "approximate").find("default")), "false");
  // The default is the JSON value null, which is present and prints as text. A missing default
  // would make the lookup return no value to print.
  EXPECT_EQ(json::print(*property(trade, "stop").find("default")), "null");
  EXPECT_EQ(property(trade, "exit").find("oneOf")->as_array().size(), 4u);
  EXPECT_EQ(strings_of(trade.find("required")).size(), 14u);
  const json::Value& placebo = property(evaluation, "placebo");
  EXPECT_EQ(json::print(*placebo.find("type")), R"(["object","null"])");

  const json::Value gates = json::schema_document<Gates>(Direction::input);
  // Among the gates, minTrades is the one without a default, so an input may give that alone and
  // take the rest as declared.
  EXPECT_EQ(strings_of(gates.find("required")), (std::vector<std::string>{"minTrades"}));
  EXPECT_TRUE(property(gates, "minWinRate").find("default")->is_null());
  EXPECT_EQ(json::print(*property(gates, "ciAboveZero").find("default")), "true");
}

// Repeats the same checks for eight record types in both directions, so a new published record
// needs one more line at the end.
TEST(ResearchSchemas, NoDocumentHoldsDefsOrRefAndEachIsStable) {
  // Takes a builder and not a finished document, because the same schema is built twice and
  // compared. State left over from the first build would show up as a difference.
  auto check = [](const char* name, auto make) {
    for (Direction d : {Direction::input, Direction::output}) {
      const json::Value a = make(d);
      const std::string text = json::print(a);
      // Searches the printed text and not the top-level keys, so a reference buried at any depth
      // is found.
      EXPECT_EQ(text.find("$defs"), std::string::npos) << name;
      EXPECT_EQ(text.find("$ref"), std::string::npos) << name;
      EXPECT_EQ(a, make(d)) << name;
      EXPECT_EQ(a.find("title")->as_string(), name);
    }
  };
  check("Study", [](Direction d) { return json::schema_document<Study>(d); });
  check("StudyRun", [](Direction d) { return json::schema_document<StudyRun>(d); });
  check("StudySignal", [](Direction d) { return json::schema_document<StudySignal>(d); });
  check("StudyTradesInput", [](Direction d) { return json::schema_document<StudyTradesInput>(d); });
  check("ResearchBudget", [](Direction d) { return json::schema_document<ResearchBudget>(d); });
  check("Evaluation", [](Direction d) { return json::schema_document<Evaluation>(d); });
  check("TimeWindow", [](Direction d) { return json::schema_document<TimeWindow>(d); });
  check("LevelCoverage", [](Direction d) { return json::schema_document<LevelCoverage>(d); });
}

}  // namespace
}  // namespace corvane::research
