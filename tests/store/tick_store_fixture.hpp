#pragma once
// A tick store in a test's own directory, opened as the runtime opens ticks/ticks.db.
#include <memory>

#include <gtest/gtest.h>

#include "store/market_stores.hpp"
#include "test_dir.hpp"

namespace corvane::store::testing {

// None (and a test failure) when the store does not open.
inline std::shared_ptr<TickStore> open_test_ticks(const TestDir& dir) {
  auto ticks = TickStore::open(dir.path());
  if (!ticks) {
    ADD_FAILURE() << ticks.error().to_string();
    return nullptr;
  }
  return std::make_shared<TickStore>(std::move(*ticks));
}

}  // namespace corvane::store::testing
