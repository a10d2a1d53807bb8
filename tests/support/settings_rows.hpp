#pragma once
// A settings row as the database holds it, and SQL run on the side, for tests that check
// what a service wrote or make the database misbehave (a trigger that refuses a write).
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "store/sqlite.hpp"
#include "store/store.hpp"

namespace corvane::testing {

// The row's stored text, as written; empty without a row.
inline std::string settings_row(const store::Store& db, std::string_view key) {
  std::string out;
  auto conn = db.conn();
  if (!conn) return out;
  auto stmt = (*conn)->prepare("SELECT value FROM settings WHERE key = ?1");
  if (!stmt) return out;
  auto rows = store::collect_rows(*stmt, {std::string(key)},
                                  [](const store::Row& r) -> store::StoreResult<std::string> { return r.text(0); });
  if (rows && !rows->empty()) out = rows->front();
  return out;
}

inline ::testing::AssertionResult exec_sql(const store::Store& db, const std::string& sql) {
  auto conn = db.conn();
  if (!conn) return ::testing::AssertionFailure() << "no connection";
  if (auto done = (*conn)->execute_batch(sql); !done) return ::testing::AssertionFailure() << sql;
  return ::testing::AssertionSuccess();
}

}  // namespace corvane::testing
