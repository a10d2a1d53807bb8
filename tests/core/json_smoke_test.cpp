/*
 * Checks one round trip: text read into an Offer and written back must come out identical, key
 * order included.
 */
#include <gtest/gtest.h>

#include "json_fixtures.hpp"

namespace corvane::core::json::testing {
namespace {

TEST(JsonSmoke, ReadsAndWritesAnOffer) {
  auto o = json::from_text<Offer>(R"({"key":"a","value":"b"})");
  ASSERT_TRUE(o) << o.error().to_string();
  EXPECT_EQ(o->key, "a");
  EXPECT_EQ(json::to_text(*o), R"({"key":"a","value":"b"})");
}

}  // namespace
}  // namespace corvane::core::json::testing
