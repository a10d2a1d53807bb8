/*
 * Tests two repositories on one store: versioned indicator sources and registered MCP clients.
 * Saving an indicator adds a numbered version and moves the latest pointer, and a caller may name
 * the version it started from so that a stale edit is refused. Clients are revoked rather than
 * deleted, so their ids remain known. Both parts tell a failed call apart from a successful one
 * that found no row.
 */
#include <gtest/gtest.h>

#include "store/indicators_repo.hpp"
#include "store/mcp_clients_repo.hpp"
#include "store_fixture.hpp"

namespace corvane::store {
namespace {

using core::json::Value;

class IndicatorsTest : public testing::StoreTest {
 protected:
  IndicatorsRepo repo() { return IndicatorsRepo(*store_); }
  static IndicatorSource source(std::string code, std::string name = "Ribbon") {
    return IndicatorSource{name, std::move(code), Value(1), std::nullopt, "user"};
  }
  // Lists the version numbers in the order the repository answers them. The result is dereferenced
  // unchecked, so the read must succeed.
  std::vector<std::uint32_t> numbers(std::string_view id) {
    std::vector<std::uint32_t> out;
    auto vs = repo().versions(id);
    for (const auto& v : *vs) out.push_back(v.version);
    return out;
  }
};

TEST_F(IndicatorsTest, VersionsGrowWithoutGapsAndStaleBasesConflict) {
  ASSERT_TRUE(repo().create("ind", source("v1"), 10));
  // An id in use is refused; create does not add a version to it.
  EXPECT_FALSE(repo().create("ind", source("again"), 11));
  // The base 1 matches the latest version, so the save goes through and answers the new number.
  EXPECT_EQ(**repo().save_version("ind", 1, source("v2", "Renamed"), 20), 2u);
  // Version 2 exists by now, so base 1 is stale. Nothing is stored, which is why the next save
  // gets number 3 and not 4.
  auto stale = repo().save_version("ind", 1, source("lost"), 30);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().to_string(), "conflict: expected revision 1, found 2");
  // Without a base the check is skipped and the version is added on top of whatever is latest.
  EXPECT_EQ(**repo().save_version("ind", std::nullopt, source("v3"), 40), 3u);
  // An unknown id gives an empty answer, not an error.
  EXPECT_FALSE(*repo().save_version("nobody", std::nullopt, source("x"), 40));
  EXPECT_EQ(numbers("ind"), (std::vector<std::uint32_t>{3, 2, 1}));
  EXPECT_EQ((*repo().get_version("ind", std::nullopt))->code, "v3");
  EXPECT_EQ((*repo().get_version("ind", 1))->code, "v1");
  EXPECT_FALSE(*repo().get_version("ind", 9));
  EXPECT_FALSE(*repo().get_version("nobody", std::nullopt));
  auto list = repo().list();
  ASSERT_EQ(list->size(), 1u);
  // The row follows the latest version: version 2 was called Renamed, but version 3 is called
  // Ribbon again. 10 is the creation time and 40 that of the last save.
  EXPECT_EQ(list->front().first, (CustomIndicatorRow{"ind", "Ribbon", 3, 10, 40, "user"}));
  EXPECT_TRUE(*repo().remove("ind"));
  EXPECT_FALSE(*repo().remove("ind"));
  // Removing the indicator takes its versions along.
  EXPECT_TRUE(numbers("ind").empty());
}

TEST_F(IndicatorsTest, MissingLatestRowIsLeftOutAndBadManifestFails) {
  ASSERT_TRUE(repo().create("a", source("a"), 1));
  ASSERT_TRUE(repo().create("b", source("b"), 2));
  // Points at a version that has no row. The list leaves that indicator out and still answers b.
  exec("UPDATE custom_indicators SET latest = 5 WHERE indicator_id = 'a'");
  auto list = repo().list();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().first.id, "b");
  // A manifest that is not JSON is treated more strictly: it fails the whole call.
  exec("UPDATE custom_indicator_versions SET manifest = '{' WHERE indicator_id = 'b'");
  EXPECT_TRUE(repo().list().error().is<StoreError::Json>());
  EXPECT_TRUE(repo().versions("b").error().is<StoreError::Json>());
}

class McpClientsTest : public testing::StoreTest {
 protected:
  McpClientsRepo repo() { return McpClientsRepo(*store_); }
  static McpClientRow client(std::string id, std::string hash, std::int64_t at = 5) {
    return McpClientRow{id, "My assistant", "claude-code", std::move(hash), "supervised", at, std::nullopt,
                        std::nullopt};
  }
};

TEST_F(McpClientsTest, RevokedClientsKeepTheirIds) {
  ASSERT_TRUE(repo().insert(client("c2", std::string(64, 'b'))));
  ASSERT_TRUE(repo().insert(client("c1", std::string(64, 'a'))));
  // The hash must be unique across clients, so c3 cannot reuse that of c1.
  EXPECT_FALSE(repo().insert(client("c3", std::string(64, 'a'))));
  auto active = repo().active();
  ASSERT_EQ(active->size(), 2u);
  // c1 comes first although it was inserted second with the same time.
  EXPECT_EQ(active->front(), client("c1", std::string(64, 'a')));
  EXPECT_TRUE(*repo().revoke("c1", 100));
  // A second revoke changes nothing, so the time stays 100, as the row read below shows.
  EXPECT_FALSE(*repo().revoke("c1", 200));
  // A revoked client no longer takes a new policy and keeps "supervised".
  EXPECT_FALSE(*repo().set_policy("c1", "read_only"));
  EXPECT_TRUE(*repo().set_policy("c2", "read_only"));
  EXPECT_FALSE(*repo().set_policy("nobody", "read_only"));
  // Use is noted even for a revoked client, and an unknown id is not an error.
  ASSERT_TRUE(repo().note_use("c1", 300));
  ASSERT_TRUE(repo().note_use("nobody", 300));
  EXPECT_EQ(text("SELECT revoked_at || ' ' || last_used_at || ' ' || policy FROM mcp_clients WHERE client_id = 'c1'"),
            "100 300 supervised");
  EXPECT_EQ(repo().active()->size(), 1u);
  // Ids of revoked clients are still listed, whereas the active list is down to c2.
  EXPECT_EQ(repo().client_ids()->size(), 2u);
}

}  // namespace
}  // namespace corvane::store
