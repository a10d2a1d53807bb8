#pragma once
// What the analyst service's tests stand on: a migrated temporary database and a bus
// with the analyst's two topics.
#include <memory>

#include <gtest/gtest.h>

#include "agent/sessions_message.hpp"
#include "host/bus.hpp"
#include "store/store.hpp"

namespace corvane::agent::fixtures {

inline std::shared_ptr<host::Bus> analyst_bus() {
  auto bus = std::make_shared<host::Bus>();
  EXPECT_TRUE(bus->register_topic(kSessionsTopic, 512, 32));
  EXPECT_TRUE(bus->register_topic(kSessionTopic, 4096, 0));
  return bus;
}

inline store::Store migrated_store() {
  auto db = *store::Store::open_temp();
  EXPECT_TRUE(db.migrate());
  return db;
}

}  // namespace corvane::agent::fixtures
