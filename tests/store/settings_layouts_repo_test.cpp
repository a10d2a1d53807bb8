#include <thread>

#include <gtest/gtest.h>

#include "store/layouts_repo.hpp"
#include "store/settings_repo.hpp"
#include "store_fixture.hpp"

namespace corvane::store {
namespace {

using SettingsRepoTest = testing::StoreTest;

TEST_F(SettingsRepoTest, PutGetAllRemove) {
  SettingsRepo repo(*store_);
  EXPECT_TRUE(repo.all()->empty());
  EXPECT_EQ(*repo.get("a"), std::nullopt);
  ASSERT_TRUE(repo.put("b", "null", 1));
  ASSERT_TRUE(repo.put("a", "[1]", 1));
  ASSERT_TRUE(repo.put("a", "[2]", 7));
  EXPECT_EQ(*repo.get("b"), std::optional<std::string>("null"));  // a stored null is a value
  const auto all = *repo.all();
  EXPECT_EQ(all, (std::map<std::string, std::string>{{"a", "[2]"}, {"b", "null"}}));
  EXPECT_EQ(text("SELECT updated_at FROM settings WHERE key = 'a'"), "7");
  EXPECT_EQ(*repo.remove("a"), 1);
  EXPECT_EQ(*repo.remove("a"), 0);
}

TEST_F(SettingsRepoTest, UpdateTextWritesEvenUnchangedAndRollsBackOnFailure) {
  SettingsRepo repo(*store_);
  ASSERT_TRUE(repo.update_text("list", 5, [](std::optional<std::string_view> stored) -> StoreResult<std::string> {
    EXPECT_EQ(stored, std::nullopt);
    return "[]";
  }));
  EXPECT_EQ(text("SELECT value || ',' || updated_at FROM settings"), "[],5");

  auto failed = repo.update_text("list", 9, [&](std::optional<std::string_view>) -> StoreResult<std::string> {
    return std::unexpected(StoreError::Json{"expected value at line 1 column 1"});
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "json: expected value at line 1 column 1");
  EXPECT_EQ(text("SELECT value || ',' || updated_at FROM settings"), "[],5");

  exec("UPDATE settings SET value = x'5b5d'");
  auto wrong = repo.update_text("list", 9, [](auto) -> StoreResult<std::string> { return "[]"; });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "sqlite: Invalid column type Blob at index: 0, name: value");
}

TEST_F(SettingsRepoTest, ConcurrentUpdatesOfOneKeyBothTakeEffect) {
  SettingsRepo repo(*store_);
  ASSERT_TRUE(repo.put("n", "0", 0));
  auto bump = [&] {
    for (int i = 0; i < 25; ++i) {
      auto r = repo.update_text("n", i, [](std::optional<std::string_view> s) -> StoreResult<std::string> {
        return std::to_string(std::stoi(std::string(*s)) + 1);
      });
      ASSERT_TRUE(r) << r.error().to_string();
    }
  };
  std::thread a(bump), b(bump);
  a.join();
  b.join();
  EXPECT_EQ(*repo.get("n"), std::optional<std::string>("50"));
}

using LayoutsRepoTest = testing::StoreTest;

TEST_F(LayoutsRepoTest, SavedCopyFollowsTheCaller) {
  LayoutsRepo repo(*store_);
  ASSERT_TRUE(repo.put({"main", "Main", 3, 100, "shown1"}, std::string("saved1")));
  EXPECT_EQ(*repo.get("main"), std::optional<std::string>("shown1"));
  EXPECT_EQ(*repo.saved("main"), std::optional<std::string>("saved1"));
  // An older write still wins; saved goes back to NULL.
  ASSERT_TRUE(repo.put({"main", "Main 2", 2, 50, "shown2"}, std::nullopt));
  EXPECT_EQ(*repo.get("main"), std::optional<std::string>("shown2"));
  EXPECT_EQ(*repo.saved("main"), std::nullopt);
  EXPECT_EQ(*repo.saved("nothing"), std::nullopt);
  EXPECT_EQ(*repo.get("nothing"), std::nullopt);
  EXPECT_EQ(text("SELECT updated_at FROM layouts"), "50");
}

TEST_F(LayoutsRepoTest, ListInByteOrderAndDelete) {
  LayoutsRepo repo(*store_);
  EXPECT_TRUE(repo.list()->empty());
  ASSERT_TRUE(repo.put({"b", "lower", 1, 1, "{}"}, std::nullopt));
  ASSERT_TRUE(repo.put({"B", "upper", UINT64_MAX, 1, "not json"}, std::nullopt));
  EXPECT_EQ(*repo.list(), (std::vector<LayoutSummary>{{"B", "upper", INT64_MAX}, {"b", "lower", 1}}));
  EXPECT_EQ(*repo.remove("B"), 1);
  EXPECT_EQ(*repo.remove("B"), 0);
  EXPECT_EQ(repo.list()->size(), 1u);
}

}  // namespace
}  // namespace corvane::store
