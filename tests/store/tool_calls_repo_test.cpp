/*
 * Checks that tool call rows survive a write and a read through the repo, and that values which
 * could not be read back are refused in both directions. The tests write with record() and read
 * with recent(), and drop to raw SQL through exec() and text() to count rows, see a column the
 * repo does not return or plant a value it would refuse. Each repo() call wraps the fixture's
 * store afresh, so a row is written through one repo object and read through another.
 */
#include "store/tool_calls_repo.hpp"

#include <gtest/gtest.h>

#include "store_fixture.hpp"

namespace corvane::store {
namespace {

// Fills the optional fields too, so a column lost on the way shows up as a difference and a later
// sparse write has something to clear.
ToolCallRow call(std::string id, std::string tool, std::int64_t started) {
  ToolCallRow r;
  r.call_id = std::move(id);
  r.tool = std::move(tool);
  r.risk = "financial";
  r.origin_kind = "agent";
  r.origin = R"({"kind":"agent","sessionId":"s1","provider":"local"})";
  r.session_id = "s1";
  r.input_hash = "h";
  r.input = R"({"qty":1})";
  r.status = "ok";
  r.started_at = started;
  r.finished_at = started + 5;
  r.duration_ms = 0.005;
  r.error = R"({"code":"timeout","message":"slow","details":null,"retryable":true})";
  r.approval_id = "a1";
  r.approved_by = "user";
  r.deduped = true;
  r.idempotency_key = "k";
  r.summary = "done";
  return r;
}

class ToolCallsRepoTest : public testing::StoreTest {
 protected:
  ToolCallsRepo repo() { return ToolCallsRepo(*store_); }
  // A failed read fails the test without stopping it and gives an empty vector, so callers check
  // the size before indexing.
  std::vector<ToolCallRow> recent(std::vector<std::string> tools, std::uint32_t limit = 600) {
    auto r = repo().recent_for_tools(tools, limit);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    return r ? *r : std::vector<ToolCallRow>{};
  }
};

TEST_F(ToolCallsRepoTest, SecondWriteOfACallReplacesTheWholeRow) {
  ASSERT_TRUE(repo().record(call("c1", "orders.submit", 10)));
  ToolCallRow running;
  running.call_id = "c1";
  running.tool = "orders.cancel";
  running.risk = "modify";
  running.origin_kind = "user";
  running.origin = R"({"kind":"user"})";
  running.input_hash = "h2";
  running.input = "{}";
  running.status = "running";
  running.started_at = 20;
  ASSERT_TRUE(repo().record(running));

  EXPECT_EQ(text("SELECT count(*) FROM tool_calls"), "1");
  EXPECT_EQ(text("SELECT origin_kind FROM tool_calls"), "user");
  const auto rows = recent({"orders.cancel", "orders.submit"});
  ASSERT_EQ(rows.size(), 1u);
  ToolCallRow expected = running;
  expected.origin_kind.clear();  // not read back
  EXPECT_EQ(rows[0], expected);  // every NULL of the second write included
}

TEST_F(ToolCallsRepoTest, FullRowRoundTrips) {
  const auto c = call("c1", "orders.submit", 10);
  ASSERT_TRUE(repo().record(c));
  auto rows = recent({"orders.submit"});
  ASSERT_EQ(rows.size(), 1u);
  auto expected = c;
  expected.origin_kind.clear();
  EXPECT_EQ(rows[0], expected);
}

TEST_F(ToolCallsRepoTest, OrderFilterAndLimit) {
  ASSERT_TRUE(repo().record(call("b", "orders.submit", 10)));
  ASSERT_TRUE(repo().record(call("c", "orders.submit", 10)));
  ASSERT_TRUE(repo().record(call("a", "orders.cancel", 30)));
  ASSERT_TRUE(repo().record(call("d", "charts.read", 40)));
  ASSERT_TRUE(repo().record(call("e", "x' OR 1=1 --", 50)));

  std::vector<std::string> ids;
  for (const auto& r : recent({"orders.submit", "orders.cancel"})) ids.push_back(r.call_id);
  // The call started at 30 comes first; b and c tie at 10, and c, the later id and the later
  // insert, precedes b.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(recent({"orders.submit", "orders.cancel"}, 2).size(), 2u);
  EXPECT_TRUE(recent({"orders.submit"}, 0).empty());
  // Names are bound, so quotes and SQL words match literally.
  ASSERT_EQ(recent({"x' OR 1=1 --"}).size(), 1u);
  EXPECT_TRUE(recent({"x"}).empty());
}

TEST_F(ToolCallsRepoTest, EmptyNameListNeedsNoConnection) {
  std::vector<PooledConnection> held;
  // Holding eight connections drains the pool until the test ends: the empty list must still
  // succeed, while the same call with one name times out waiting.
  for (int i = 0; i < 8; ++i) held.push_back(std::move(*store_->conn()));
  auto r = repo().recent_for_tools({}, 10);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
  auto busy = repo().recent_for_tools(std::vector<std::string>{"x"}, 10);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().to_string(), "connection pool: timed out waiting for connection");
}

TEST_F(ToolCallsRepoTest, RowsThatWouldNotReadBackAreRefused) {
  auto bad_input = call("c", "t", 1);
  bad_input.input = "{}x";
  auto r = repo().record(bad_input);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "json: trailing characters at line 1 column 3");
  auto bad_risk = call("c", "t", 1);
  bad_risk.risk = "write";
  EXPECT_EQ(repo().record(bad_risk).error().to_string(),
            "json: unknown variant `write`, expected one of `read`, `modify`, `financial`");
  // Both refusals must come before the insert; a check made after it would leave a row here.
  EXPECT_EQ(text("SELECT count(*) FROM tool_calls"), "0");
}

TEST_F(ToolCallsRepoTest, StoredValuesReadStrictly) {
  // Raw SQL gets past the checks in record(). The integer 12 must read as 12.0, a deduped of 2 as
  // true, and the unset finished_at as no value.
  exec(R"(INSERT INTO tool_calls (call_id, tool, risk, origin_kind, origin, input_hash, input, status, started_at,
          duration_ms, deduped) VALUES ('c', 't', 'read', 'user', '{}', 'h', '{}', 'ok', 1, 12, 2))");
  auto rows = recent({"t"});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].duration_ms, 12.0);
  EXPECT_TRUE(rows[0].deduped);
  EXPECT_EQ(rows[0].finished_at, std::nullopt);

  struct Case {
    std::string update;
    std::string text;
  };
  // The updates run in order on the same row, so each one first repairs the column the previous
  // case broke. Without that, the second case would still fail on risk and never reach status.
  const Case cases[] = {
      {"UPDATE tool_calls SET risk = 'write'",
       "json: unknown variant `write`, expected one of `read`, `modify`, `financial`"},
      {"UPDATE tool_calls SET risk = 'read', status = 'done'",
       "json: unknown variant `done`, expected one of `running`, `ok`, `error`, `denied`, `pending_approval`"},
      {"UPDATE tool_calls SET status = 'ok', started_at = 'soon'",
       "sqlite: Invalid column type Text at index: 8, name: started_at"},
  };
  for (const auto& c : cases) {
    exec(c.update);
    auto r = repo().recent_for_tools(std::vector<std::string>{"t"}, 5);
    ASSERT_FALSE(r) << c.update;
    EXPECT_EQ(r.error().to_string(), c.text);
  }
}

}  // namespace
}  // namespace corvane::store
