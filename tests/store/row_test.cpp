/*
 * Checks how values pass between SQLite and C++: the typed column decoders, collecting whole
 * results, binding parameters, reusing cached statements and locating faults in UTF-8 text. The
 * fixture gives each test its own in-memory database, and one() carries a single selected value
 * through prepare, collect_rows and a decoder. Decoders report a wrong storage class as an error
 * instead of converting it, and the exact error texts are part of what is checked.
 */
#include "store/row.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "store/sqlite.hpp"

namespace corvane::store {
namespace {

class RowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = Connection::open(":memory:");
    ASSERT_TRUE(c);
    conn_.emplace(std::move(*c));
  }

  // Runs `select` (one row) and applies `read` to it.
  template <typename F>
  auto one(std::string_view select, F&& read) {
    auto stmt = conn_->prepare(select);
    EXPECT_TRUE(stmt) << (stmt ? "" : stmt.error().to_string());
    auto out = collect_rows(*stmt, {}, std::forward<F>(read));
    // A decoder error is let through so that the refusal tests can inspect it; a success must hold
    // exactly one row.
    EXPECT_TRUE(!out || out->size() == 1);
    return out;
  }

  // Filled by SetUp, since opening can fail. The in-memory database lives only as long as this
  // connection, so a second one would not see its tables.
  std::optional<Connection> conn_;
};

TEST_F(RowTest, DecodersAcceptTheirClasses) {
  EXPECT_EQ(one("SELECT 'héllo'", [](const Row& r) { return r.text(0); })->at(0), "héllo");
  EXPECT_EQ(one("SELECT NULL", [](const Row& r) { return r.opt_text(0); })->at(0), std::nullopt);
  EXPECT_EQ(one("SELECT -7", [](const Row& r) { return r.integer(0); })->at(0), -7);
  EXPECT_EQ(one("SELECT NULL", [](const Row& r) { return r.opt_integer(0); })->at(0), std::nullopt);
  // This is 2^32 - 1, the largest value u32 takes; the refusal cases below use the next one up.
  EXPECT_EQ(one("SELECT 4294967295", [](const Row& r) { return r.u32(0); })->at(0), 4294967295u);
  // Any non-zero integer reads as true, not just 1.
  EXPECT_EQ(one("SELECT 2", [](const Row& r) { return r.flag(0); })->at(0), true);
  EXPECT_EQ(one("SELECT 0", [](const Row& r) { return r.flag(0); })->at(0), false);
  // An integer column is accepted as a real, but not the other way round: opt_integer refuses 2.0
  // below.
  EXPECT_EQ(one("SELECT 12", [](const Row& r) { return r.real(0); })->at(0), 12.0);
  EXPECT_EQ(one("SELECT 1.5", [](const Row& r) { return r.opt_real(0); })->at(0), 1.5);
  // A zero-length blob is a value of its own and decodes to an empty vector.
  EXPECT_EQ(one("SELECT x''", [](const Row& r) { return r.bytes(0); })->at(0).size(), 0u);
  EXPECT_EQ(one("SELECT x'0102'", [](const Row& r) { return r.bytes(0); })->at(0),
            (std::vector<std::uint8_t>{1, 2}));
  // A negative count is clamped to 0 instead of being refused.
  EXPECT_EQ(one("SELECT -5", [](const Row& r) { return r.count(0); })->at(0), 0u);
  EXPECT_EQ(one("SELECT 5", [](const Row& r) { return r.count(0); })->at(0), 5u);
}

TEST_F(RowTest, DecodersRefuseOtherClassesWithExactTexts) {
  struct Case {
    std::string select;
    std::function<StoreResult<int>(const Row&)> read;
    std::string text;
  };
  // The decoders return different types; this keeps only the error or a dummy 0, so that one
  // function signature fits every case in the table.
  auto drop = [](auto r) -> StoreResult<int> {
    if (!r) return std::unexpected(r.error());
    return 0;
  };
  // Indexes in the messages count from 0, and the names are the column aliases. The casts put
  // broken bytes into a value of class Text, so the class check passes and the UTF-8 check must
  // catch them. In 61 ff the second byte can never occur, so it is invalid at index 1; 61 e2 82
  // stops inside a three-byte character that starts at index 1, so it is incomplete.
  const Case cases[] = {
      {"SELECT 1 AS block, 'abc' AS data", [&](const Row& r) { return drop(r.bytes(1)); },
       "sqlite: Invalid column type Text at index: 1, name: data"},
      {"SELECT NULL AS body", [&](const Row& r) { return drop(r.text(0)); },
       "sqlite: Invalid column type Null at index: 0, name: body"},
      {"SELECT '12' AS n", [&](const Row& r) { return drop(r.integer(0)); },
       "sqlite: Invalid column type Text at index: 0, name: n"},
      {"SELECT 2.0 AS n", [&](const Row& r) { return drop(r.opt_integer(0)); },
       "sqlite: Invalid column type Real at index: 0, name: n"},
      {"SELECT x'00' AS t", [&](const Row& r) { return drop(r.opt_text(0)); },
       "sqlite: Invalid column type Blob at index: 0, name: t"},
      {"SELECT 1 AS a, 2 AS b, 4294967296 AS latest", [&](const Row& r) { return drop(r.u32(2)); },
       "sqlite: Integer 4294967296 out of range at index 2"},
      {"SELECT 'x' AS r", [&](const Row& r) { return drop(r.real(0)); },
       "sqlite: Invalid column type Text at index: 0, name: r"},
      {"SELECT 1 AS a, CAST(x'61ff' AS TEXT) AS t", [&](const Row& r) { return drop(r.text(1)); },
       "sqlite: invalid utf-8 sequence of 1 bytes from index 1 at index 1"},
      {"SELECT CAST(x'61e282' AS TEXT) AS t", [&](const Row& r) { return drop(r.text(0)); },
       "sqlite: incomplete utf-8 byte sequence from index 1 at index 0"},
  };
  for (const auto& c : cases) {
    auto r = one(c.select, c.read);
    ASSERT_FALSE(r) << c.select;
    EXPECT_EQ(r.error().to_string(), c.text);
  }
}

TEST_F(RowTest, CollectRowsIsAllOrNothingAndResets) {
  // The columns have no declared type, so each value keeps its own class and row 2 really holds an
  // integer among texts.
  ASSERT_TRUE(conn_->execute_batch("CREATE TABLE t (k, v); INSERT INTO t VALUES (1, 'a'), (2, 3), (3, 'c');"));
  auto stmt = conn_->prepare_cached("SELECT v FROM t WHERE k >= ?1 ORDER BY k");
  ASSERT_TRUE(stmt);
  // Row 1 decodes to 'a' before row 2 fails; the caller gets only the error, not the part already
  // read.
  auto bad = collect_rows(**stmt, {1}, [](const Row& r) { return r.text(0); });
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "sqlite: Invalid column type Integer at index: 0, name: v");
  // The same statement runs again after the failure.
  auto good = collect_rows(**stmt, {3}, [](const Row& r) { return r.text(0); });
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, std::vector<std::string>{"c"});
  // No matching row is a success with an empty vector, not an error.
  auto none = collect_rows(**stmt, {9}, [](const Row& r) { return r.text(0); });
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // The statement has a single parameter, so a surplus value is refused instead of being dropped.
  auto wrong = collect_rows(**stmt, {1, 2}, [](const Row& r) { return r.text(0); });
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().to_string(), "sqlite: Wrong number of parameters passed to query. Got 2, needed 1");
}

TEST_F(RowTest, ParametersBindByClass) {
  // Without declared types SQLite converts nothing on insert, so typeof() shows the class that was
  // bound.
  ASSERT_TRUE(conn_->execute_batch("CREATE TABLE t (a, b, c, d, e, f);"));
  const std::uint8_t bytes[] = {9};
  std::optional<std::string> none;
  // UINT64_MAX does not fit SQLite's signed 64-bit integer and is stored as the largest one,
  // 9223372036854775807. The empty optional becomes NULL, while a Blob without bytes stays a blob
  // of length zero.
  ASSERT_TRUE(conn_->execute("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                             {std::uint64_t{UINT64_MAX}, 1.5, "x", Blob{bytes}, none, Blob{}}));
  auto stmt = conn_->prepare("SELECT typeof(a), typeof(b), typeof(c), typeof(d), typeof(e), typeof(f), a FROM t");
  auto row = stmt->query_row({}, [](const Row& r) -> StoreResult<std::string> {
    std::string out;
    for (int i = 0; i < 6; ++i) out += *r.text(i) + ",";
    return out + std::to_string(*r.integer(6));
  });
  EXPECT_EQ(**row, "integer,real,text,blob,null,blob,9223372036854775807");
}

TEST_F(RowTest, StatementCacheReusesStatements) {
  for (int i = 0; i < 3; ++i) {
    // The handle goes out of scope at the end of each pass, so the next pass finds the same
    // statement free and the cache stays at one entry.
    auto s = conn_->prepare_cached("SELECT 1");
    ASSERT_TRUE(s);
    EXPECT_EQ(**(*s)->query_row({}, [](const Row& r) { return r.integer(0); }), 1);
  }
  EXPECT_EQ(conn_->cached_statements(), 1u);
}

// The fault is found at its own index wherever it falls against the word-wide ASCII scan.
TEST(Utf8Error, FaultsAfterLongAsciiRunsKeepTheirIndex) {
  // Lengths 0 to 20 place the fault at every offset within an eight-byte word and beyond two full
  // words.
  for (std::size_t run = 0; run <= 20; ++run) {
    const std::string ascii(run, 'a');
    EXPECT_EQ(utf8_error(ascii), std::nullopt) << run;
    EXPECT_EQ(utf8_error(ascii + "\xc3\xa9" + ascii + "\xf0\x9f\x98\x80" + ascii), std::nullopt) << run;
    EXPECT_EQ(utf8_error(ascii + "\xff" + ascii),
              fmt::format("invalid utf-8 sequence of 1 bytes from index {}", run));
    // The second index adds both runs and the two bytes of the first character: with a run of 3 it
    // is 3 + 2 + 3 = 8.
    EXPECT_EQ(utf8_error(ascii + "\xc3\xa9" + ascii + "\xe2\x82"),
              fmt::format("incomplete utf-8 byte sequence from index {}", 2 * run + 2));
    // The same two bytes followed by a plain letter are invalid, not incomplete, because more
    // input could not mend them. The final "b" makes sure a letter follows even when the run is
    // empty.
    EXPECT_EQ(utf8_error(ascii + "\xe2\x82" + ascii + "b"),
              fmt::format("invalid utf-8 sequence of 2 bytes from index {}", run));
  }
}

}  // namespace
}  // namespace corvane::store
