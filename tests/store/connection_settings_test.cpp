/*
 * Exercises the two lists kept as JSON text in the settings table: order-entry switches and saved
 * connections. The tests call the settings object and then read the raw value back with SQL, so
 * they pin the exact stored text, key order included, as well as the answers. A change reads the
 * stored list, edits it and writes it back under one key, with the caller passing the time. Later
 * tests feed hand-written JSON to the reader and check that a list it refuses is left untouched.
 */
#include "store/connection_settings.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace corvane::store {
namespace {


class ConnectionSettingsTest : public testing::StoreTest {
 protected:
  // Builds a new object on the fixture's store, so whatever one call leaves for the next has gone
  // through the database.
  ConnectionSettings settings() { return ConnectionSettings(SettingsRepo(*store_)); }
  // Reads the value by raw SQL, past the code under test. The key is spliced into the statement,
  // so it must not hold a single quote.
  std::string stored(std::string_view key) {
    return text(std::string("SELECT value FROM settings WHERE key = '") + std::string(key) + "'");
  }
};

TEST_F(ConnectionSettingsTest, OrderEntrySwitches) {
  auto s = settings();
  ASSERT_TRUE(s.set_order_entry({"c1", "A"}, true, 1));
  ASSERT_TRUE(s.set_order_entry({"c2", "B"}, true, 2));
  ASSERT_TRUE(s.set_order_entry({"c1", "C"}, true, 3));
  // Switching on a pair that is already listed drops its old place and appends it: A, B, C with A
  // again becomes B, C, A.
  ASSERT_TRUE(s.set_order_entry({"c1", "A"}, true, 4));  // moves to the end, never twice
  EXPECT_EQ(stored(kOrderEntryKey),
            R"([{"connectionId":"c2","accountId":"B"},{"connectionId":"c1","accountId":"C"},)"
            R"({"connectionId":"c1","accountId":"A"}])");
  // Removal goes by connection id alone, so both accounts of c1 leave the list and come back in
  // their stored order.
  auto removed = s.remove_order_entries("c1", 5);
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, (std::vector<OrderEntryRecord>{{"c1", "C"}, {"c1", "A"}}));
  // Switching off the last pair leaves an empty array in the row, not a missing row.
  ASSERT_TRUE(s.set_order_entry({"c2", "B"}, false, 6));
  EXPECT_EQ(stored(kOrderEntryKey), "[]");
}

ConnectionProvider saved(std::string id, ConnectionKind kind, bool enabled) {
  ConnectionProvider c;
  c.id = std::move(id);
  c.kind = kind;
  c.display_name = c.id;
  c.enabled = enabled;
  return c;
}

TEST_F(ConnectionSettingsTest, SavedConnections) {
  auto s = settings();
  // No row yet: the change sees an empty list and the key is created.
  auto none = s.set_enabled("r1", true, 1);
  // The outer result says the change ran; the inner nullopt says that no connection matched. The
  // empty list is written all the same.
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(stored(kConfiguredKey), "[]");

  auto r1 = saved("r1", ConnectionKind::rithmic, false);
  r1.system_name = "Apex";
  r1.credential = core::CredentialRef{core::CredentialStore::dev_file, "rithmic.r1"};
  ASSERT_TRUE(s.add_rithmic(r1, 2));
  ASSERT_TRUE(s.add_rithmic(saved("p", ConnectionKind::paper, true), 3));
  auto enabled = s.set_enabled("r1", true, 4);
  ASSERT_TRUE(enabled && *enabled);
  EXPECT_TRUE((*enabled)->enabled);
  // The paper connection is left as it was: the stored text below still has it enabled.
  EXPECT_EQ(*s.set_enabled("p", false, 5), std::nullopt);  // not a Rithmic connection
  // Keys in their declared order, every one written.
  EXPECT_EQ(stored(kConfiguredKey),
            R"([{"id":"r1","kind":"rithmic","displayName":"r1","systemName":"Apex",)"
            R"("credential":{"store":"dev_file","key":"rithmic.r1"},"enabled":true},)"
            R"({"id":"p","kind":"paper","displayName":"p","systemName":null,"credential":null,"enabled":true}])");

  // Re-adding an id moves it to the end; replacing keeps the place.
  ASSERT_TRUE(s.add_rithmic(saved("r1", ConnectionKind::rithmic, false), 6));
  // A replacement needs an id that is already listed, so zz is not added. The re-added r1 also
  // loses its system name and credential, because the whole entry is exchanged.
  ASSERT_TRUE(s.replace_rithmic(saved("p", ConnectionKind::paper, false), 7));
  ASSERT_TRUE(s.replace_rithmic(saved("zz", ConnectionKind::rithmic, true), 8));  // unknown: dropped
  auto list = s.configured();
  ASSERT_TRUE(list && *list);
  EXPECT_EQ(**list, (std::vector<ConnectionProvider>{saved("p", ConnectionKind::paper, false),
                                                     saved("r1", ConnectionKind::rithmic, false)}));
  auto gone = s.remove_connection("p", 9);
  ASSERT_TRUE(gone && *gone);
  EXPECT_EQ(*s.remove_connection("p", 10), std::nullopt);
  // The second removal found nothing but still wrote the row, so the time is 10 and not 9.
  EXPECT_EQ(text("SELECT updated_at FROM settings WHERE key = 'connections.configured'"), "10");
}

TEST_F(ConnectionSettingsTest, SavedConnectionForms) {
  using core::json::from_text;
  // Absent optional keys read as none; the array form needs all six values.
  auto obj = from_text<ConnectionProvider>(R"({"id":"a","kind":"rithmic","displayName":"A","enabled":true})");
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->system_name, std::nullopt);
  EXPECT_EQ(obj->credential, std::nullopt);
  // The array form takes the values by position, so absent ones have to be written as null.
  EXPECT_TRUE(from_text<ConnectionProvider>(R"(["a","rithmic","A",null,null,true])"));
  auto five = from_text<ConnectionProvider>(R"(["a","rithmic","A",null,null])");
  ASSERT_FALSE(five);
  EXPECT_NE(five.error().to_string().find("struct ConnectionProvider with 6 elements"), std::string::npos);
  // Variant names match by case: "Rithmic" is refused where "rithmic" is read.
  auto kind = from_text<ConnectionProvider>(R"({"id":"a","kind":"Rithmic","displayName":"A","enabled":true})");
  ASSERT_FALSE(kind);
  EXPECT_NE(kind.error().to_string().find("unknown variant"), std::string::npos);
  auto ref = from_text<core::CredentialRef>(R"(["keyring"])");
  ASSERT_FALSE(ref);
  EXPECT_NE(ref.error().to_string().find("struct CredentialRef with 2 elements"), std::string::npos);
}

TEST_F(ConnectionSettingsTest, AStoredListThatDoesNotReadStaysAsItWas) {
  // The entry has an id but no kind. Column 11 in the expected error is the closing brace, where
  // the object ends without the field.
  exec(R"(INSERT INTO settings VALUES ('connections.configured', '[{"id":"x"}]', 1))");
  auto r = settings().remove_connection("x", 2);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "json: missing field `kind` at line 1 column 11");
  EXPECT_FALSE(settings().configured());
  // The failed removal must not write, or a list that cannot be read would be lost.
  EXPECT_EQ(stored(kConfiguredKey), R"([{"id":"x"}])");
  // The order-entry list follows the same rule; column 21 is again the closing brace.
  exec(R"(INSERT INTO settings VALUES ('connections.orderEntry', '[{"connectionId":"c"}]', 1))");
  auto o = settings().set_order_entry({"c", "a"}, true, 2);
  ASSERT_FALSE(o);
  EXPECT_EQ(o.error().to_string(), "json: missing field `accountId` at line 1 column 21");
}

}  // namespace
}  // namespace corvane::store
