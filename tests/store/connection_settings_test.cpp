#include "store/connection_settings.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace corvane::store {
namespace {

using core::json::parse;
using core::json::Value;

class ConnectionSettingsTest : public testing::StoreTest {
 protected:
  ConnectionSettings settings() { return ConnectionSettings(SettingsRepo(*store_)); }
  std::string stored(std::string_view key) {
    return text(std::string("SELECT value FROM settings WHERE key = '") + std::string(key) + "'");
  }
};

TEST_F(ConnectionSettingsTest, OrderEntrySwitches) {
  auto s = settings();
  ASSERT_TRUE(s.set_order_entry({"c1", "A"}, true, 1));
  ASSERT_TRUE(s.set_order_entry({"c2", "B"}, true, 2));
  ASSERT_TRUE(s.set_order_entry({"c1", "C"}, true, 3));
  ASSERT_TRUE(s.set_order_entry({"c1", "A"}, true, 4));  // moves to the end, never twice
  EXPECT_EQ(stored(kOrderEntryKey),
            R"([{"connectionId":"c2","accountId":"B"},{"connectionId":"c1","accountId":"C"},)"
            R"({"connectionId":"c1","accountId":"A"}])");
  auto removed = s.remove_order_entries("c1", 5);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, (std::vector<OrderEntryRecord>{{"c1", "C"}, {"c1", "A"}}));
  ASSERT_TRUE(s.set_order_entry({"c2", "B"}, false, 6));
  EXPECT_EQ(stored(kOrderEntryKey), "[]");
}

TEST_F(ConnectionSettingsTest, SavedConnections) {
  auto s = settings();
  // No row yet: the change sees an empty list and the key is created.
  auto none = s.set_enabled("r1", true, 1);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(stored(kConfiguredKey), "[]");

  ASSERT_TRUE(s.add_rithmic(*parse(R"({"id":"r1","kind":"rithmic","enabled":false,"systemName":"Apex"})"), 2));
  ASSERT_TRUE(s.add_rithmic(*parse(R"({"id":"p","kind":"paper","enabled":true})"), 3));
  auto enabled = s.set_enabled("r1", true, 4);
  ASSERT_TRUE(enabled && *enabled);
  EXPECT_EQ(core::json::print(**enabled), R"({"enabled":true,"id":"r1","kind":"rithmic","systemName":"Apex"})");
  EXPECT_EQ(*s.set_enabled("p", false, 5), std::nullopt);  // not a Rithmic connection

  // Re-adding an id moves it to the end; replacing keeps the place.
  ASSERT_TRUE(s.add_rithmic(*parse(R"({"id":"r1","kind":"rithmic","enabled":false})"), 6));
  ASSERT_TRUE(s.replace_rithmic(*parse(R"({"id":"p","kind":"paper","enabled":false})"), 7));
  ASSERT_TRUE(s.replace_rithmic(*parse(R"({"id":"zz","kind":"rithmic"})"), 8));  // unknown: dropped
  EXPECT_EQ(stored(kConfiguredKey),
            R"([{"enabled":false,"id":"p","kind":"paper"},{"enabled":false,"id":"r1","kind":"rithmic"}])");
  auto gone = s.remove_connection("p", 9);
  ASSERT_TRUE(gone && *gone);
  EXPECT_EQ(*s.remove_connection("p", 10), std::nullopt);
  EXPECT_EQ(text("SELECT updated_at FROM settings WHERE key = 'connections.configured'"), "10");
}

TEST_F(ConnectionSettingsTest, AStoredListThatDoesNotReadStaysAsItWas) {
  exec(R"(INSERT INTO settings VALUES ('connections.configured', '[{"id":"x"}]', 1))");
  auto r = settings().remove_connection("x", 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "json: missing field `kind` at line 1 column 11");
  EXPECT_EQ(stored(kConfiguredKey), R"([{"id":"x"}])");
  exec(R"(INSERT INTO settings VALUES ('connections.orderEntry', '[{"connectionId":"c"}]', 1))");
  auto o = settings().set_order_entry({"c", "a"}, true, 2);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().to_string(), "json: missing field `accountId` at line 1 column 21");
}

}  // namespace
}  // namespace corvane::store
