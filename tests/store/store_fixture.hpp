#pragma once
// A throw-away main database per test.
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "test_dir.hpp"

namespace corvane::store::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreOptions options;
    options.temp_root = tmp_.path();
    options.checkout_timeout = std::chrono::milliseconds(0);  // a held pool fails at once
    auto s = Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
  }

  // Runs SQL on a pooled connection; fails the test on error.
  void exec(std::string_view sql) {
    auto c = store_->conn();
    ASSERT_TRUE(c);
    auto r = (*c)->execute_batch(sql);
    ASSERT_TRUE(r) << r.error().to_string();
  }
  std::string text(std::string_view sql) {
    auto c = store_->conn();
    auto stmt = (*c)->prepare(sql);
    EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().to_string());
    auto v = stmt->query_row({}, [](const Row& r) -> StoreResult<std::string> {
      auto o = r.opt_text(0);
      if (o) return o->value_or("NULL");
      auto i = r.integer(0);
      if (!i) return std::unexpected(i.error());
      return std::to_string(*i);
    });
    EXPECT_TRUE(v && *v);
    return v && *v ? **v : "";
  }

  TestDir tmp_;
  std::optional<Store> store_;
};

}  // namespace corvane::store::testing
