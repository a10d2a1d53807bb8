// The root schemas of the connections (the level-source tools' among them), watchlist,
// chart-theme, feedback and share tool records, held against
// golden files: every nested record stands in place (no "$defs" or "$ref"), inputs are
// closed and outputs open, and each carries its record's name as its title.
// CORVANE_WRITE_GOLDEN=1 rewrites the files from the current records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "protocol/feedback.hpp"
#include "protocol/theme/chart_theme.hpp"
#include "protocol/watchlists.hpp"
#include "runtime/connections/connection_records.hpp"
#include "runtime/connections/level_source_records.hpp"
#include "runtime/share/share_records.hpp"

namespace corvane::runtime {
namespace {

namespace json = core::json;
using json::Direction;
using json::Value;

// Generates the JSON schema of each tool record in one table and checks it in two ways. A table
// row joins a name, a direction and a generating function; the name serves both as the golden
// file's name and as the title the schema must carry. The first test compares each schema with its
// file, or rewrites the file instead. The second looks at the schemas' shape without any file, so
// a rule broken by a changed record still fails after the golden files have been rewritten.
struct RootSchema {
  std::string_view name;
  Direction direction;
  Value (*make)(Direction);
};

// Gives every record type the same plain signature, so that its address fits in the table's
// function pointer whatever T is.
template <class T>
Value document(Direction d) {
  return json::schema_document<T>(d);
}

using namespace connections;
using namespace protocol;

// A new record needs a row here and a golden file under the same name. The direction is passed to
// the generator and also decides whether the second test expects a closed or an open schema, so a
// row with the wrong direction is checked against the wrong rule.
const RootSchema kRecords[] = {
    {"OrderEntryInput", Direction::input, &document<OrderEntryInput>},
    {"OrderEntryOutput", Direction::output, &document<OrderEntryOutput>},
    {"ConnectionIdInput", Direction::input, &document<ConnectionIdInput>},
    {"RithmicLoginInput", Direction::input, &document<RithmicLoginInput>},
    {"ConnectionsAddOutput", Direction::output, &document<ConnectionsAddOutput>},
    {"CredentialsListInput", Direction::input, &document<CredentialsListInput>},
    {"ConnectionsTestOutput", Direction::output, &document<ConnectionsTestOutput>},
    {"CredentialsListOutput", Direction::output, &document<CredentialsListOutput>},
    {"RithmicDirectoryInput", Direction::input, &document<RithmicDirectoryInput>},
    {"ConnectionEnabledInput", Direction::input, &document<ConnectionEnabledInput>},
    {"RithmicDirectoryOutput", Direction::output, &document<RithmicDirectoryOutput>},
    {"ConnectionEnabledOutput", Direction::output, &document<ConnectionEnabledOutput>},
    {"ConnectionsRemoveOutput", Direction::output, &document<ConnectionsRemoveOutput>},
    {"ConnectionsReconnectOutput", Direction::output, &document<ConnectionsReconnectOutput>},
    {"ConnectionsListInput", Direction::input, &document<ConnectionsListInput>},
    {"ConnectionsListOutput", Direction::output, &document<ConnectionsListOutput>},
    {"AddLevelSourceInput", Direction::input, &document<AddLevelSourceInput>},
    {"TestLevelSourceInput", Direction::input, &document<TestLevelSourceInput>},
    {"LevelSourceAddOutput", Direction::output, &document<LevelSourceAddOutput>},
    {"WatchlistOutput", Direction::output, &document<WatchlistOutput>},
    {"WatchlistsOutput", Direction::output, &document<WatchlistsOutput>},
    {"WatchlistsAddInput", Direction::input, &document<WatchlistsAddInput>},
    {"WatchlistsListInput", Direction::input, &document<WatchlistsListInput>},
    {"WatchlistsMoveInput", Direction::input, &document<WatchlistsMoveInput>},
    {"WatchlistsCreateInput", Direction::input, &document<WatchlistsCreateInput>},
    {"WatchlistsDeleteInput", Direction::input, &document<WatchlistsDeleteInput>},
    {"WatchlistsRemoveInput", Direction::input, &document<WatchlistsRemoveInput>},
    {"WatchlistsRenameInput", Direction::input, &document<WatchlistsRenameInput>},
    {"ChartThemeOutput", Direction::output, &document<ChartThemeOutput>},
    {"FeedbackContextInput", Direction::input, &document<FeedbackContextInput>},
    {"FeedbackContextOutput", Direction::output, &document<FeedbackContextOutput>},
    {"FeedbackWriteUpInput", Direction::input, &document<FeedbackWriteUpInput>},
    {"FeedbackWriteUpOutput", Direction::output, &document<FeedbackWriteUpOutput>},
    {"FeedbackSendInput", Direction::input, &document<FeedbackSendInput>},
    {"FeedbackSendOutput", Direction::output, &document<FeedbackSendOutput>},
    {"FeedbackOutboxInput", Direction::input, &document<FeedbackOutboxInput>},
    {"FeedbackOutboxOutput", Direction::output, &document<FeedbackOutboxOutput>},
    {"ShareChartInput", Direction::input, &document<share::ShareChartInput>},
    {"ShareLink", Direction::output, &document<share::ShareLink>},
    {"ShareListInput", Direction::input, &document<share::ShareListInput>},
    {"ShareListOutput", Direction::output, &document<share::ShareListOutput>},
    {"ShareDeleteInput", Direction::input, &document<share::ShareDeleteInput>},
    {"ShareDeleteOutput", Direction::output, &document<share::ShareDeleteOutput>},
};

// CORVANE_GOLDEN_DIR is a macro that has to be defined when this is compiled. The root_schemas
// directory under it must already exist, since opening a file for writing does not create
// directories.
std::string golden_path(std::string_view name) {
  return std::string(CORVANE_GOLDEN_DIR) + "/root_schemas/" + std::string(name) + ".json";
}

// Searches depth first through array elements and object members and stops at the first hit. Only
// keys are matched, so the text "$ref" inside a description does not count, while a property that
// was itself named "$ref" would. Scalars, and arrays without a hit, end at the is_object test with
// false.
bool has_reference(const Value& v) {
  if (v.is_array()) {
    for (const auto& e : v.as_array())
      if (has_reference(e)) return true;
  }
  if (!v.is_object()) return false;
  for (const auto& [k, child] : v.as_object())
    if (k == "$defs" || k == "$ref" || has_reference(child)) return true;
  return false;
}

TEST(RootSchemas, MatchTheirGoldenFiles) {
  // Only the variable's presence matters: CORVANE_WRITE_GOLDEN=0 rewrites the files too.
  const bool write = std::getenv("CORVANE_WRITE_GOLDEN") != nullptr;
  for (const auto& r : kRecords) {
    SCOPED_TRACE(r.name);
    const Value schema = r.make(r.direction);
    if (write) {
      std::ofstream(golden_path(r.name)) << json::print(schema) << "\n";
      // A rewriting run compares nothing, so its pass says nothing about whether the schemas
      // changed; the difference shows in the files themselves.
      continue;
    }
    std::ifstream in(golden_path(r.name));
    // A missing file ends the whole test here, so the rows after it are not compared in that run.
    ASSERT_TRUE(in) << golden_path(r.name);
    std::stringstream text;
    text << in.rdbuf();
    // Both sides are compared as parsed values, so indentation and line breaks in a golden file
    // make no difference.
    auto golden = json::parse(text.str());
    ASSERT_TRUE(golden);
    EXPECT_EQ(schema, *golden) << json::print(schema);
  }
}

TEST(RootSchemas, NestedRecordsStandInPlace) {
  for (const auto& r : kRecords) {
    SCOPED_TRACE(r.name);
    const Value schema = r.make(r.direction);
    EXPECT_EQ(*schema.find("title"), Value(r.name));
    EXPECT_FALSE(has_reference(schema));
    // A null pointer means that the key is absent, which is a different thing from the key being
    // present with the value true.
    const Value* closed = schema.find("additionalProperties");
    if (r.direction == Direction::input) {
      // This has to stop the test, because the next line reads through the pointer.
      ASSERT_TRUE(closed);
      EXPECT_EQ(*closed, Value(false));
    } else {
      // JSON Schema allows extra properties when the key is missing, so an open output is one that
      // does not mention it.
      EXPECT_FALSE(closed);
    }
  }
  // A list output holds the whole ConnectionInfo schema, its groups written in place too.
  const Value list = document<ConnectionsListOutput>(Direction::output);
  const Value* items = list.find("properties")->find("connections")->find("items");
  ASSERT_TRUE(items);
  Value info = json::schema_document<ConnectionInfo>(Direction::output);
  // A schema generated on its own carries these two keys at its root, but the same record nested
  // in a list does not. Dropping them leaves the part that must be equal.
  for (const char* key : {"$schema", "title"}) info.as_object().erase(key);
  EXPECT_EQ(*items, info);
  // Inputs without fields: only the five keys of an empty closed object.
  for (Value empty : {document<CredentialsListInput>(Direction::input), document<ConnectionsListInput>(Direction::input),
                      document<WatchlistsListInput>(Direction::input)}) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : empty.as_object()) keys.push_back(k);
    // There is no "properties" key, not even an empty one. The comparison is ordered, so it also
    // relies on the object giving its keys alphabetically.
    EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "additionalProperties", "description", "title", "type"}));
  }
}

}  // namespace
}  // namespace corvane::runtime
