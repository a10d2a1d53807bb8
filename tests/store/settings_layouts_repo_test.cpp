/*
 * Checks two repositories that keep JSON as text in the main database: settings by key, and
 * layouts by id with an optional saved copy beside the body. Writes go through the repositories,
 * while raw SQL from the fixture reads the stored columns or plants rows the repositories would
 * not write. Reads parse what is stored, so a damaged row shows up as an error of the read that
 * meets it. Updates read, change and write one key as a unit.
 */
#include <limits>
#include <thread>

#include <gtest/gtest.h>

#include "store/layouts_repo.hpp"
#include "store/settings_repo.hpp"
#include "store_fixture.hpp"

namespace corvane::store {
namespace {

using SettingsRepoTest = testing::StoreTest;

TEST_F(SettingsRepoTest, PutGetAllRemove) {
  using core::json::Value;
  SettingsRepo repo(*store_);
  EXPECT_TRUE(repo.all()->empty());
  // A missing key is a success holding nothing, which keeps it apart from both an error and a
  // stored null.
  EXPECT_EQ(*repo.get("a"), std::nullopt);
  ASSERT_TRUE(repo.put("b", Value(nullptr), 1));
  ASSERT_TRUE(repo.put("a", *core::json::parse("[1]"), 1));
  // The second put replaces value and time. Object keys are written in sorted order, so "a"
  // precedes "b" in the stored text whatever the input order was.
  ASSERT_TRUE(repo.put("a", *core::json::parse(R"({"b":1,"a":[true]})"), 7));
  EXPECT_EQ(*repo.get("b"), std::optional<Value>(Value(nullptr)));  // a stored null is a value
  const auto all = *repo.all();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(core::json::print(all.at("a")), R"({"a":[true],"b":1})");
  EXPECT_EQ(text("SELECT value || ',' || updated_at FROM settings WHERE key = 'a'"), R"({"a":[true],"b":1},7)");
  // remove returns the number of rows deleted, so repeating it gives 0 and no error.
  EXPECT_EQ(*repo.remove("a"), 1);
  EXPECT_EQ(*repo.remove("a"), 0);
}

TEST_F(SettingsRepoTest, OneBadRowFailsTheWholeLoad) {
  SettingsRepo repo(*store_);
  ASSERT_TRUE(repo.put("a", core::json::Value(1), 1));
  // Planted with raw SQL, since put only takes a parsed value. The braces fill columns 1 and 2, so
  // the stray x is reported at column 3.
  exec(R"(INSERT INTO settings VALUES ('b', '{}x', 1))");
  auto all = repo.all();
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().to_string(), "json: trailing characters at line 1 column 3");
  EXPECT_EQ(repo.get("b").error().to_string(), "json: trailing characters at line 1 column 3");
  EXPECT_TRUE(repo.get("a"));
}

TEST_F(SettingsRepoTest, NonFiniteNumbersAreRefused) {
  SettingsRepo repo(*store_);
  core::json::Value v = core::json::Value::object();
  // The infinity sits inside an object, so checking only the outermost value would miss it; JSON
  // has no way to write such a number.
  v["x"] = core::json::Value(std::numeric_limits<double>::infinity());
  auto r = repo.put("k", v, 1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "json: a number that is not finite cannot be stored");
  EXPECT_EQ(*repo.get("k"), std::nullopt);
}

TEST_F(SettingsRepoTest, UpdateJsonOfAList) {
  SettingsRepo repo(*store_);
  using List = std::vector<std::string>;
  // A key that is not there yet starts as an empty list, and what the callback returns is handed
  // back: the size after the push, 1.
  auto added = repo.update_json<List>("names", 5, [](List& l) {
    l.push_back("a");
    return l.size();
  });
  ASSERT_TRUE(added);
  EXPECT_EQ(*added, 1u);
  ASSERT_TRUE(repo.update_json<List>("names", 6, [](List& l) { l.push_back("b"); }));
  EXPECT_EQ(text("SELECT value || ',' || updated_at FROM settings"), R"(["a","b"],6)");
  // A stored text of the wrong shape fails and stays as it was.
  exec(R"(UPDATE settings SET value = '{"not":"a list"}')");
  // The stored object cannot become a list, so the cleared list is not written and the time stays
  // 6 instead of 7.
  auto bad = repo.update_json<List>("names", 7, [](List& l) { l.clear(); });
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().is<StoreError::Json>());
  EXPECT_EQ(text("SELECT value || ',' || updated_at FROM settings"), R"({"not":"a list"},6)");
}

TEST_F(SettingsRepoTest, UpdateTextWritesEvenUnchangedAndRollsBackOnFailure) {
  SettingsRepo repo(*store_);
  ASSERT_TRUE(repo.update_text("list", 5, [](std::optional<std::string_view> stored) -> StoreResult<std::string> {
    EXPECT_EQ(stored, std::nullopt);
    return "[]";
  }));
  EXPECT_EQ(text("SELECT value || ',' || updated_at FROM settings"), "[],5");

  // An error from the callback comes back unchanged and leaves both the value and the time 5 in
  // place.
  auto failed = repo.update_text("list", 9, [&](std::optional<std::string_view>) -> StoreResult<std::string> {
    return std::unexpected(StoreError::Json{"expected value at line 1 column 1"});
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "json: expected value at line 1 column 1");
  EXPECT_EQ(text("SELECT value || ',' || updated_at FROM settings"), "[],5");

  // These are the bytes of "[]" stored as a blob: the right content in the wrong class is still
  // refused.
  exec("UPDATE settings SET value = x'5b5d'");
  auto wrong = repo.update_text("list", 9, [](auto) -> StoreResult<std::string> { return "[]"; });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "sqlite: Invalid column type Blob at index: 0, name: value");
}

TEST_F(SettingsRepoTest, ConcurrentUpdatesOfOneKeyBothTakeEffect) {
  SettingsRepo repo(*store_);
  ASSERT_TRUE(repo.put("n", core::json::Value(0), 0));
  auto bump = [&] {
    for (int i = 0; i < 25; ++i) {
      // Reading and writing must happen in one transaction. If both threads could read 10 and each
      // write 11, a step would be lost and the total would fall short of 2 x 25 = 50.
      auto r = repo.update_text("n", i, [](std::optional<std::string_view> s) -> StoreResult<std::string> {
        return std::to_string(std::stoi(std::string(*s)) + 1);
      });
      ASSERT_TRUE(r) << r.error().to_string();
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(text("SELECT value FROM settings"), "50");
}

using LayoutsRepoTest = testing::StoreTest;

// Parses the expected text so that layouts compare as values, regardless of spacing or key order.
// The text must be valid JSON.
core::json::Value layout(std::string_view text) { return *core::json::parse(text); }

TEST_F(LayoutsRepoTest, SavedCopyFollowsTheCaller) {
  LayoutsRepo repo(*store_);
  ASSERT_TRUE(repo.put({"main", "Main", 3, 100, R"({"id":"main","v":1})"}, std::string(R"({"id":"main","v":0})")));
  EXPECT_EQ(*repo.get("main"), layout(R"({"id":"main","v":1})"));
  EXPECT_EQ(*repo.saved("main"), layout(R"({"id":"main","v":0})"));
  // An older write still wins; saved goes back to NULL.
  ASSERT_TRUE(repo.put({"main", "Main 2", 2, 50, R"({"id":"main","v":2})"}, std::nullopt));
  EXPECT_EQ(*repo.get("main"), layout(R"({"id":"main","v":2})"));
  EXPECT_EQ(*repo.saved("main"), std::nullopt);
  // An unknown id and a layout without a saved copy give the same empty answer.
  EXPECT_EQ(*repo.saved("nothing"), std::nullopt);
  EXPECT_EQ(*repo.get("nothing"), std::nullopt);
  EXPECT_EQ(text("SELECT name || ',' || revision || ',' || updated_at FROM layouts"), "Main 2,2,50");
}

TEST_F(LayoutsRepoTest, ListInByteOrderAndDelete) {
  LayoutsRepo repo(*store_);
  EXPECT_TRUE(repo.list()->empty());
  ASSERT_TRUE(repo.put({"b", "lower", 1, 1, "{}"}, std::nullopt));
  ASSERT_TRUE(repo.put({"B", "upper", UINT64_MAX, 1, "{}"}, std::nullopt));
  // A body that no longer reads fails its own read, not the list.
  exec("UPDATE layouts SET body = 'not json' WHERE layout_id = 'B'");
  // The ids differ only in case yet are two layouts, and 'B' (0x42) sorts before 'b' (0x62). The
  // revision UINT64_MAX comes back as INT64_MAX, the most an SQLite integer holds.
  EXPECT_EQ(*repo.list(), (std::vector<LayoutSummary>{{"B", "upper", INT64_MAX}, {"b", "lower", 1}}));
  // The parser takes the n as the start of null and fails at the o, hence column 2.
  EXPECT_EQ(repo.get("B").error().to_string(), "json: expected ident at line 1 column 2");
  EXPECT_EQ(*repo.remove("B"), 1);
  EXPECT_EQ(*repo.remove("B"), 0);
  EXPECT_EQ(repo.list()->size(), 1u);
  // The body is fine but the saved copy is not JSON; the whole write is refused and no row
  // appears.
  EXPECT_FALSE(repo.put({"c", "c", 1, 1, "{}"}, std::string("[")));
  EXPECT_EQ(repo.list()->size(), 1u);
}

}  // namespace
}  // namespace corvane::store
