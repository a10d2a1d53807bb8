/*
 * Exercises how a user's saved file adapters, mappings or scripts, are described, matched against
 * a file's header, turned to JSON and back, and kept in the document store. The text and record
 * tests work on plain values, while the store tests write through SavedAdapters or plant raw
 * bodies in the same collection and then read them back. Times are passed in by hand, so the
 * listing order and the update stamps are exact. Python bodies come up twice, first as the text
 * they are rewritten to and then as documents upgraded in place.
 */
#include "intel/history/adapters/saved_adapters.hpp"

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "store/documents_repo.hpp"
#include "store/store_fixture.hpp"

namespace corvane::intel::history {
namespace {

// A mapping that does not parse fails the test but yields an empty one, so the caller's remaining
// checks still run.
ImportMapping mapping(std::string_view json) {
  auto m = core::json::from_text<ImportMapping>(json);
  EXPECT_TRUE(m) << (m ? "" : m.error().to_string());
  return m ? *m : ImportMapping{};
}

// The wide shape has one column per level, so a file row holds several values; the long shape
// below names a level column and a value column, so a row holds one.
constexpr std::string_view kWide =
    R"({"vendor":"Acme Levels","time":"timestamp","instrument":"ticker","levels":[{"column":"call_wall"},{"column":"put_wall"}]})";
constexpr std::string_view kLong =
    R"({"vendor":"Acme Levels","time":"t","instrument":"i","level":"name","value":"v"})";

TEST(SavedAdapterText, DescribesMappingsAndScripts) {
  EXPECT_EQ(describe_mapping(mapping(kWide)),
            R"(Acme Levels files: time in "timestamp", a column per level (call_wall, put_wall))");
  // A quote inside a column name is escaped in the description, and an instrument fixed by
  // instrumentValue in place of a column does not change the text.
  EXPECT_EQ(describe_mapping(mapping(R"({"vendor":"Acme","time":"a\"b","instrumentValue":"NDX","level":"l","value":"v"})")),
            R"(Acme files: time in "a\"b", a row per value)");
  EXPECT_EQ(adapter_info("acme-levels", SavedScript{"Acme Levels", "x"}),
            (io::AdapterInfo{"acme-levels", "Acme Levels", "script", "Acme Levels files, read by a saved JavaScript adapter"}));
}

TEST(SavedAdapterText, RecognisesAHeaderByItsTimeLevelAndValueColumns) {
  // Every level column of a wide mapping has to be present, so call_wall without put_wall is no
  // match. A long mapping needs its time and value columns.
  const struct {
    std::string_view mapping;
    std::vector<std::string> header;
    bool yes;
  } cases[] = {
      {kWide, {"TimeStamp", "CALL_WALL", "put_wall"}, true},  // letter case aside; the instrument is not looked for
      {kWide, {"timestamp", "call_wall"}, false},
      {kWide, {}, false},
      {kLong, {"t", "v"}, true},  // the level column is not looked for
      {kLong, {"t", "name"}, false},
      {kLong, {"time", "v"}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(mapping_recognises_header(mapping(c.mapping), c.header), c.yes) << c.mapping;
}

TEST(SavedAdapterText, KeepsPythonInACommentThatCannotEndEarly) {
  const std::string refusal =
      "export function records() {\n"
      "  throw new Error('This adapter was written in Python, which Corvane no longer runs: rewrite it in "
      "JavaScript as records(text, file). The Python is kept above.');\n"
      "}\n";
  // The comment end inside the Python is split by a space, otherwise it would close the block
  // early and leave the rest of the Python as JavaScript.
  EXPECT_EQ(python_adapter_code("def records(t):\n    return t  # */ here"),
            "/*\ndef records(t):\n    return t  # * / here\n*/\n" + refusal);
  EXPECT_EQ(python_adapter_code(""), "/*\n\n*/\n" + refusal);
}

TEST(SavedAdapterRecord, ReadsOnlyMappingsAndScripts) {
  // The unknown key "note" is dropped on reading, so writing the record again gives just the three
  // known keys.
  auto script = core::json::from_text<SavedAdapter>(R"({"vendor":"Acme Levels","code":"c","kind":"script","note":1})");
  ASSERT_TRUE(script) << script.error().message;
  EXPECT_EQ(*script, SavedAdapter(SavedScript{"Acme Levels", "c"}));
  EXPECT_EQ(core::json::to_text(core::json::to_value(*script)), R"({"code":"c","kind":"script","vendor":"Acme Levels"})");
  // In turn: an unknown kind, a Python body, a script without code, and a mapping that lacks its
  // columns.
  for (std::string_view bad : {R"({"kind":"saved","vendor":"x"})", R"({"kind":"python","vendor":"x","code":"c"})",
                               R"({"kind":"script","vendor":"x"})", R"({"kind":"mapping","mapping":{"vendor":"a"}})"})
    EXPECT_FALSE(core::json::from_text<SavedAdapter>(bad)) << bad;
  const SavedAdapter kept = SavedMapping{mapping(kWide)};
  const auto body = core::json::to_value(kept);
  EXPECT_EQ(body.find("mapping")->as_object().size(), 16u);  // every key of the mapping, empty ones too
  EXPECT_EQ(core::json::from_value<SavedAdapter>(body), kept);
}

class SavedAdaptersStore : public store::testing::StoreTest {
 protected:
  // Writes the body straight to the collection, so a test can plant documents that SavedAdapters
  // would not write itself.
  void put(std::string_view id, std::string_view body, std::int64_t at) {
    ASSERT_TRUE(docs().put(id, std::nullopt, *core::json::parse(body), at));
  }
  store::DocumentsRepo docs() { return store::DocumentsRepo(*store_, std::string(kAdapterCollection)); }
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    const auto listed = SavedAdapters(*store_).list();
    for (const auto& a : *listed) out.push_back(a.key);
    return out;
  }
};

TEST_F(SavedAdaptersStore, ListsNewestFirstAndPassesOverBodiesThatDoNotRead) {
  const SavedAdapters saved(*store_);
  ASSERT_TRUE(saved.save("acme-levels", SavedMapping{mapping(kWide)}, 1));
  // Its time of 2 falls between the two good adapters, so a body that stopped the listing would
  // also lose acme-levels, the older one.
  put("broken", R"({"kind":"saved","vendor":"x"})", 2);
  ASSERT_TRUE(saved.save("zeta", SavedScript{"Zeta", "c"}, 3));
  EXPECT_EQ(keys(), (std::vector<std::string>{"zeta", "acme-levels"}));
  // Saving under a key again replaces what was there, whatever its kind.
  ASSERT_TRUE(saved.save("acme-levels", SavedScript{"Acme Levels", "c"}, 4));
  EXPECT_EQ(keys(), (std::vector<std::string>{"acme-levels", "zeta"}));
  EXPECT_TRUE(std::holds_alternative<SavedScript>(saved.list()->front().adapter));
}

TEST_F(SavedAdaptersStore, RewritesPythonBodiesAsRefusingScripts) {
  put("old", R"({"kind":"python","vendor":"Old Vendor","code":"x = 1 */"})", 1);
  put("nocode", R"({"kind":"python","vendor":"No Code"})", 2);
  // The kind is matched by exact case, so this body is neither upgraded nor counted.
  put("other", R"({"kind":"Python","vendor":"x","code":"c"})", 3);
  const SavedAdapters saved(*store_);
  EXPECT_EQ(saved.upgrade_python(10), 2u);
  // The first pass turned the bodies into scripts, so a second one finds nothing to do. The stamp
  // checked below is therefore 10 and not 11.
  EXPECT_EQ(saved.upgrade_python(11), 0u);
  const auto old = docs().get_record("old");
  ASSERT_TRUE(old && *old);
  EXPECT_EQ(core::json::from_value<SavedAdapter>((*old)->body),
            SavedAdapter(SavedScript{"Old Vendor", python_adapter_code("x = 1 */")}));
  EXPECT_EQ((*old)->updated_at, 10);
  const auto nocode = docs().get_record("nocode");
  // A Python body without code is upgraded as if its code were empty, and its vendor is kept.
  EXPECT_EQ(core::json::from_value<SavedAdapter>((*nocode)->body),
            SavedAdapter(SavedScript{"No Code", python_adapter_code("")}));
  EXPECT_EQ(core::json::to_text((*docs().get_record("other"))->body), R"({"code":"c","kind":"Python","vendor":"x"})");
}

}  // namespace
}  // namespace corvane::intel::history
