// Module-state rows of the settings table, read and written whole on the blocking pool.
#include <gtest/gtest.h>

#include "runtime/settings/module_state_jobs.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::settings::testing {

// Reads and writes module-state rows, which share the table with the settings but are not settings
// themselves. The jobs run on pool_ against the store, and run_sync waits for each result.
// LockList is a small record that lets read_module_record be tried on a typed value as well as on
// plain JSON.
struct LockList {
  std::vector<std::string> accounts;
};
// Found through the Tag argument, so it belongs in LockList's namespace. The static record is
// built once, which keeps the returned reference valid.
const core::json::Record& json_decl(core::json::Tag<LockList>) {
  static const core::json::Record r =
      core::json::record<LockList>("LockList").field("accounts", &LockList::accounts);
  return r;
}

namespace {

TEST_F(SettingsTest, ModuleStateRowsReadAndWriteWhole) {
  auto absent = run_sync(read_module_state(pool_, *store_, std::string(module_state::kLevelSources)));
  // Two layers: the outer one says the read worked, the inner one whether there is a row. An
  // absent row is not an error.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);

  ASSERT_TRUE(run_sync(write_module_state(pool_, *store_, std::string(module_state::kLevelSources),
                                          js(R"([{"id":"a"}])"), 7)));
  ASSERT_TRUE(run_sync(write_module_state(pool_, *store_, std::string(module_state::kLevelSources),
                                          js(R"([{"id":"a"},{"id":"b"}])"), 8)));
  auto read = run_sync(read_module_state(pool_, *store_, std::string(module_state::kLevelSources)));
  ASSERT_TRUE(read && *read);
  // The second write replaced the first; nothing was merged or appended.
  EXPECT_EQ(**read, js(R"([{"id":"a"},{"id":"b"}])"));
  // Never a setting: the store and its tools pass over the row.
  reopen();
  EXPECT_FALSE(settings_->get(module_state::kLevelSources));
  EXPECT_FALSE(settings_->get_many(std::vector<std::string>{std::string(module_state::kLevelSources)}));
}

TEST_F(SettingsTest, ModuleRecordOfTheWrongShapeIsAJsonError) {
  // accounts is a text here, while LockList needs a list of texts.
  put_row(module_state::kLossLocks, R"({"accounts":"A"})");
  auto read = run_sync(read_module_record<LockList>(pool_, *store_, std::string(module_state::kLossLocks)));
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().is<store::StoreError::Json>());
  EXPECT_TRUE(read.error().to_string().starts_with("json: ")) << read.error().to_string();
  // The failed read leaves the row as it was.
  EXPECT_EQ(row_text(module_state::kLossLocks), R"({"accounts":"A"})");

  auto none = run_sync(read_module_record<LockList>(pool_, *store_, std::string(module_state::kStopRules)));
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
