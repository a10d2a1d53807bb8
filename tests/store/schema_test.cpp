// What the main schema itself enforces: search triggers, cascades, keys.
#include <gtest/gtest.h>

#include "store/store.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

// Opens a temporary main store and holds one pooled connection for the whole test, so the SQL in
// each test meets the real schema with its triggers and foreign keys.
class SchemaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreOptions options;
    options.temp_root = tmp_.path();
    auto s = Store::open_temp(options);
    ASSERT_TRUE(s) << s.error().to_string();
    store_.emplace(std::move(*s));
    auto c = store_->conn();
    ASSERT_TRUE(c);
    conn_.emplace(std::move(*c));
  }
  Connection& c() { return **conn_; }
  // Runs a full-text query and returns each hit as kind|ref_id|body, so one comparison covers all
  // three columns. Sorting by ref_id keeps the result independent of the match order.
  std::vector<std::string> search(std::string_view match) {
    auto stmt = c().prepare(
        "SELECT kind || '|' || ref_id || '|' || body FROM search_fts WHERE search_fts MATCH ?1 ORDER BY ref_id");
    return *collect_rows(*stmt, {match}, [](const Row& r) { return r.text(0); });
  }
  std::int64_t scalar(std::string_view sql) {
    auto stmt = c().prepare(sql);
    // Two layers are unwrapped: the result of the query, then the optional row. The SQL passed in
    // must therefore yield a row, as count(*) does.
    return **stmt->query_row({}, [](const Row& r) { return r.integer(0); });
  }

  // Members are destroyed in reverse order: the connection goes back first, then the store closes,
  // and only then is the directory removed.
  testing::TestDir tmp_;
  std::optional<Store> store_;
  std::optional<PooledConnection> conn_;
};

TEST_F(SchemaTest, NotesFollowSearch) {
  ASSERT_TRUE(c().execute_batch("INSERT INTO notes (note_id, title, body, created_at, updated_at) "
                                "VALUES ('n1', 'Opening drive', 'gapped and traded higher', 1, 1);"));
  EXPECT_EQ(search("trading"), std::vector<std::string>{"note|n1|gapped and traded higher"});  // stemmed
  // Title and body both change, so the old words must leave the index and the new ones must not
  // add a second entry for the same note.
  ASSERT_TRUE(c().execute_batch("UPDATE notes SET title = 'Fade', body = 'faded the open' WHERE note_id = 'n1';"));
  EXPECT_TRUE(search("gapped").empty());
  EXPECT_EQ(search("fade").size(), 1u);
  ASSERT_TRUE(c().execute_batch("DELETE FROM notes;"));
  EXPECT_EQ(scalar("SELECT count(*) FROM search_fts"), 0);
}

TEST_F(SchemaTest, TranscriptMessagesAreSearchableAndCascadeWithTheirSession) {
  ASSERT_TRUE(c().execute_batch(
      "INSERT INTO sessions VALUES ('s', 't', 'p', 'prov', NULL, 'supervised', 'idle', 1, 1, '{}');"
      "INSERT INTO agent_events VALUES ('s', 1, 1, NULL, 'user_message', "
      "  '{\"event\":{\"type\":\"user_message\",\"text\":\"where is support\"}}');"
      "INSERT INTO agent_events VALUES ('s', 2, 1, NULL, 'assistant_message', '{\"event\":{}}');"
      "INSERT INTO agent_events VALUES ('s', 3, 1, NULL, 'plan', '{\"event\":{\"text\":\"support\"}}');"));
  // Event 3 also contains the word, but its kind is 'plan', and only the user message is found.
  // The ref_id joins session and sequence number: 's' and 1 give s:1.
  EXPECT_EQ(search("support"), std::vector<std::string>{"agent_event|s:1|where is support"});
  // A message without text is still indexed, with an empty body instead of NULL.
  EXPECT_EQ(scalar("SELECT count(*) FROM search_fts WHERE ref_id = 's:2' AND body = ''"), 1);
  // Only the session is deleted by hand; its events follow through the foreign key, and their
  // index entries must go with them although no statement names the events.
  ASSERT_TRUE(c().execute_batch("DELETE FROM sessions;"));
  EXPECT_EQ(scalar("SELECT count(*) FROM agent_events"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM search_fts"), 0);
}

TEST_F(SchemaTest, UniqueKeysAndDefaults) {
  ASSERT_TRUE(c().execute_batch(
      "INSERT INTO level_series (vendor, vendor_key, level, instrument, label, created_at) "
      "VALUES ('Acme', 'acme', 'gamma', 'NQ', 'A', 1);"));
  // Only the label differs from the first row, so the label is not part of the unique key.
  auto dup = c().execute(
      "INSERT INTO level_series (vendor, vendor_key, level, instrument, label, created_at) "
      "VALUES ('Acme', 'acme', 'gamma', 'NQ', 'B', 1)");
  ASSERT_FALSE(dup);
  // The omitted package is stored as an empty string. That matters for the key, since SQLite
  // treats NULLs in a unique index as different from one another.
  EXPECT_EQ(scalar("SELECT count(*) FROM level_series WHERE package = ''"), 1);

  ASSERT_TRUE(c().execute_batch(
      "INSERT INTO mcp_clients (client_id, name, kind, token_hash, created_at) VALUES ('a', 'n', 'k', 'h', 1);"));
  // A new client_id is not enough: the other values repeat those of client 'a', and the row is
  // refused.
  EXPECT_FALSE(c().execute(
      "INSERT INTO mcp_clients (client_id, name, kind, token_hash, created_at) VALUES ('b', 'n', 'k', 'h', 1)"));
  EXPECT_EQ(scalar("SELECT count(*) FROM mcp_clients WHERE policy = 'supervised'"), 1);

  ASSERT_TRUE(c().execute_batch(
      "INSERT INTO journal_tags VALUES ('t1', 'Breakout', '', 'red', 1);"
      "INSERT INTO journal_tags VALUES ('t2', 'breakout', 'g', 'red', 1);"));
  // The name clashes with 'Breakout' whatever its case, but only where the third column matches
  // too: 'breakout' with 'g' was accepted above.
  EXPECT_FALSE(c().execute("INSERT INTO journal_tags VALUES ('t3', 'BREAKOUT', '', 'red', 1)"));
  // Deleting a tag also removes its links to trades.
  ASSERT_TRUE(c().execute_batch("INSERT INTO journal_trade_tags VALUES ('trade', 't1'); DELETE FROM journal_tags;"));
  EXPECT_EQ(scalar("SELECT count(*) FROM journal_trade_tags"), 0);
  EXPECT_EQ(scalar("SELECT count(*) FROM pragma_table_info('layouts') WHERE name = 'saved'"), 1);
}

}  // namespace
}  // namespace corvane::store
