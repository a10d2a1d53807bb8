// The journal's tables as the migrations leave them, column by column, with their
// indexes and the two cascading foreign keys: on a fresh database and on one that had
// stopped at version 7 and is brought up to date.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "store/migrate.hpp"
#include "store/schema.hpp"
#include "store/store.hpp"
#include "store/test_dir.hpp"

namespace corvane::journal {
namespace {

using store::Row;

// "name TYPE notnull default pk" per column, in order.
const std::map<std::string, std::vector<std::string>> kColumns = {
    {"journal_fills",
     {"fill_id TEXT 0 - 1", "account_id TEXT 1 - 0", "instrument TEXT 1 - 0", "ts INTEGER 1 - 0",
      "seq INTEGER 1 - 0", "origin TEXT 1 - 0", "import_id TEXT 0 - 0", "body TEXT 1 - 0",
      "trashed_at INTEGER 0 - 0", "trashed_trade TEXT 0 - 0"}},
    {"journal_instruments", {"instrument TEXT 0 - 1", "body TEXT 1 - 0"}},
    {"journal_accounts",
     {"account_id TEXT 0 - 1", "name TEXT 1 - 0", "origin TEXT 1 - 0", "platform TEXT 0 - 0",
      "updated_at INTEGER 1 - 0"}},
    {"journal_trade_meta", {"trade_id TEXT 0 - 1", "updated_at INTEGER 1 - 0", "body TEXT 1 - 0"}},
    {"journal_tags",
     {"tag_id TEXT 0 - 1", "name TEXT 1 - 0", "grp TEXT 1 '' 0", "color TEXT 1 - 0", "created_at INTEGER 1 - 0"}},
    {"journal_trade_tags", {"trade_id TEXT 1 - 1", "tag_id TEXT 1 - 2"}},
    {"journal_setups",
     {"setup_id TEXT 0 - 1", "created_at INTEGER 1 - 0", "updated_at INTEGER 1 - 0", "body TEXT 1 - 0"}},
    {"journal_rule_checks", {"trade_id TEXT 1 - 1", "rule_id TEXT 1 - 2", "checked INTEGER 1 - 0"}},
    {"journal_days",
     {"day TEXT 0 - 1", "content TEXT 1 '' 0", "started_at INTEGER 0 - 0", "updated_at INTEGER 1 - 0"}},
    {"journal_checklist", {"item_id TEXT 0 - 1", "text TEXT 1 - 0", "ord INTEGER 1 - 0", "active INTEGER 1 1 0"}},
    {"journal_checks", {"day TEXT 1 - 1", "item_id TEXT 1 - 2", "checked INTEGER 1 - 0"}},
    {"journal_attachments",
     {"attachment_id TEXT 0 - 1", "owner_kind TEXT 1 - 0", "owner_id TEXT 1 - 0", "sha256 TEXT 1 - 0",
      "filename TEXT 1 - 0", "media_type TEXT 1 - 0", "size INTEGER 1 - 0", "caption TEXT 0 - 0",
      "created_at INTEGER 1 - 0"}},
    {"journal_imports", {"import_id TEXT 0 - 1", "created_at INTEGER 1 - 0", "body TEXT 1 - 0"}},
    {"journal_filters",
     {"filter_id TEXT 0 - 1", "created_at INTEGER 1 - 0", "body TEXT 1 - 0", "is_default INTEGER 1 0 0"}},
    {"journal_settings", {"key TEXT 0 - 1", "value TEXT 1 - 0"}},
    {"journal_order_events",
     {"event_id TEXT 0 - 1", "order_id TEXT 1 - 0", "account_id TEXT 1 - 0", "instrument TEXT 1 - 0",
      "ts INTEGER 1 - 0", "seq INTEGER 1 - 0", "kind TEXT 1 - 0", "source TEXT 1 - 0", "body TEXT 1 - 0"}},
    {"journal_orders",
     {"order_id TEXT 0 - 1", "account_id TEXT 1 - 0", "instrument TEXT 1 - 0", "updated_at INTEGER 1 - 0",
      "body TEXT 1 - 0"}},
    {"journal_activity_accounts",
     {"account_id TEXT 0 - 1", "live_since INTEGER 0 - 0", "backfilled_at INTEGER 0 - 0"}},
    {"journal_trade_drawings", {"trade_id TEXT 0 - 1", "updated_at INTEGER 1 - 0", "body TEXT 1 - 0"}},
};

// The named indexes: "name unique: columns" (sqlite_autoindex_* of the keys left out).
const std::map<std::string, std::vector<std::string>> kIndexes = {
    {"journal_fills",
     {"journal_fills_import 0: import_id", "journal_fills_key 0: account_id,instrument,ts,seq",
      "journal_fills_trash 0: trashed_trade"}},
    {"journal_tags", {"journal_tags_name 1: grp,name"}},
    {"journal_trade_tags", {"journal_trade_tags_tag 0: tag_id"}},
    {"journal_attachments", {"journal_attachments_owner 0: owner_kind,owner_id"}},
    {"journal_order_events",
     {"journal_order_events_key 0: account_id,instrument,ts,seq", "journal_order_events_order 0: order_id,ts,seq"}},
};

// Turns query results into plain text lines that can be compared with the tables above. It keeps a
// reference to the connection, which must outlive it.
class SchemaReader {
 public:
  explicit SchemaReader(store::Connection& c) : c_(c) {}
  // Each result row becomes one line, its columns joined by single spaces and a null written as
  // "-". A column's default is stored as SQL text, so an empty-string default shows as two quotes.
  std::vector<std::string> rows(const std::string& sql) {
    auto stmt = c_.prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    auto r = store::collect_rows(*stmt, store::Params{}, [](const Row& row) -> store::StoreResult<std::string> {
      std::string line;
      for (int i = 0; i < row.column_count(); ++i) {
        // Text is tried first and an integer second, because one row mixes both kinds. Each read
        // gives a result around an optional: the outer layer tells whether the read worked, the
        // inner one whether the column was null.
        auto v = row.opt_text(i);
        if (!v) {
          auto n = row.opt_integer(i);
          if (!n) return std::unexpected(std::move(n).error());
          line += (i ? " " : "") + (*n ? std::to_string(**n) : std::string("-"));
        } else {
          line += (i ? " " : "") + v->value_or("-");
        }
      }
      return line;
    });
    EXPECT_TRUE(r) << sql;
    // A failed query has already been reported above. The empty list lets the caller go on to its
    // own comparison.
    return r ? *r : std::vector<std::string>{};
  }

 private:
  store::Connection& c_;
};

// The tables to look at come from kColumns, so a new table is checked only once it has an entry
// there.
void check_journal_schema(store::Connection& c) {
  SchemaReader read(c);
  for (const auto& [table, want] : kColumns) {
    std::vector<std::string> got;
    // "notnull" is quoted because it is also an SQL keyword. The line "fill_id TEXT 0 - 1" means
    // nullable, no default, first column of the key. SQLite lets a TEXT primary key be null unless
    // told otherwise, hence the 0. In a key of two columns the last number is 1 and 2.
    for (const std::string& line : read.rows("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                                             table + "')")) {
      got.push_back(line);
    }
    EXPECT_EQ(got, want) << table;
    std::vector<std::string> indexes;
    // Origin 'c' keeps the indexes made by CREATE INDEX and leaves out those SQLite adds for keys.
    // Sorting by name matches the order of the lists in kIndexes, which a new entry has to follow.
    for (const std::string& name :
         read.rows("SELECT name FROM pragma_index_list('" + table + "') WHERE origin = 'c' ORDER BY name")) {
      const auto unique = read.rows("SELECT \"unique\" FROM pragma_index_list('" + table + "') WHERE name = '" + name + "'");
      std::string cols;
      // The order of the columns decides which lookups an index can serve, so they are joined by
      // their position in it and not by name.
      for (const std::string& col : read.rows("SELECT name FROM pragma_index_info('" + name + "') ORDER BY seqno")) {
        cols += (cols.empty() ? "" : ",") + col;
      }
      indexes.push_back(name + " " + unique.at(0) + ": " + cols);
    }
    // A table without an entry in kIndexes must have no named index at all, so an unexpected one
    // fails here too.
    const auto it = kIndexes.find(table);
    EXPECT_EQ(indexes, it == kIndexes.end() ? std::vector<std::string>{} : it->second) << table;
  }
  // The name index folds case; the two foreign keys cascade.
  const auto sql = read.rows("SELECT sql FROM sqlite_master WHERE name = 'journal_tags_name'");
  ASSERT_EQ(sql.size(), 1u);
  EXPECT_NE(sql[0].find("name COLLATE NOCASE"), std::string::npos) << sql[0];
  std::vector<std::string> keys;
  // The map is walked in name order, so journal_checks comes before journal_trade_tags. A foreign
  // key on any other listed table would add a line and fail the comparison.
  for (const auto& [table, cols] : kColumns) {
    for (const std::string& fk :
         read.rows("SELECT \"table\", \"from\", \"to\", on_delete FROM pragma_foreign_key_list('" + table + "')")) {
      keys.push_back(table + " " + fk);
    }
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"journal_checks journal_checklist item_id item_id CASCADE",
                                            "journal_trade_tags journal_tags tag_id tag_id CASCADE"}));
}

TEST(JournalSchema, FreshDatabase) {
  store::testing::TestDir tmp;
  auto opened = store::Store::open_main(tmp / "data");
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto c = opened->store.conn();
  ASSERT_TRUE(c);
  check_journal_schema(**c);
}

TEST(JournalSchema, UpgradedFromVersionSeven) {
  store::testing::TestDir tmp;
  const auto dir = tmp / "data";
  // The connection below opens a file inside this directory, so the directory has to exist first.
  std::filesystem::create_directories(dir);
  {
    // The block closes this connection before the store opens the same directory. The file name
    // must be the one the store uses, or the store would start a fresh database and the last check
    // would find no row.
    auto c = store::Connection::open(dir / "corvane.db");
    ASSERT_TRUE(c) << c.error().to_string();
    // Only the first seven migrations run here, which leaves the remaining ones for open_main.
    auto ran = store::migrate::run(*c, std::span(store::kMainMigrations).first(7));
    ASSERT_TRUE(ran) << ran.error().to_string();
    // The row is written before the upgrade and names no is_default, so it shows what the later
    // steps do to existing data.
    ASSERT_TRUE(c->execute("INSERT INTO journal_filters (filter_id, created_at, body) VALUES ('f', 1, '{}')"));
  }
  auto opened = store::Store::open_main(dir);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto c = opened->store.conn();
  ASSERT_TRUE(c);
  check_journal_schema(**c);
  // One line with 0 shows that the old row survived the upgrade and is not marked as the default
  // filter.
  EXPECT_EQ(SchemaReader(**c).rows("SELECT is_default FROM journal_filters"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace corvane::journal
