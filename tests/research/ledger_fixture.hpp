#pragma once
// A research ledger over a throw-away main database with a fake clock, and the raw
// documents a test writes and reads around it (bodies as text, updated_at).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/clock.hpp"
#include "research/records_fixture.hpp"
#include "research/study/ledger.hpp"
#include "store/documents_repo.hpp"
#include "store/store.hpp"

namespace corvane::research::testing {

inline store::Store temp_store() {
  auto s = store::Store::open_temp();
  if (!s) throw std::runtime_error(s.error().to_string());
  return std::move(*s);
}

class LedgerTest : public ::testing::Test {
 protected:
  // The clock moves by a second: the next write is the newest.
  void tick() { clock->advance(std::chrono::seconds(1)); }

  // A document written as given, at the clock's now; the clock then moves on.
  void put_raw(std::string_view collection, std::string_view id, std::optional<std::string_view> parent,
               std::string_view body) {
    auto conn = store.conn();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(store::DocumentsRepo::put_text(**conn, collection, id, parent, body, clock->utc_now().ns));
    tick();
  }
  void put_study(const Study& s) {
    put_raw(kStudyCollection, s.id, std::nullopt, json::print(json::to_value(s)));
  }

  std::optional<std::string> body_of(std::string_view collection, std::string_view id) {
    auto conn = store.conn();
    EXPECT_TRUE(conn);
    auto text = store::DocumentsRepo::get(**conn, collection, id);
    EXPECT_TRUE(text);
    return text ? *text : std::nullopt;
  }
  std::int64_t updated_at(std::string_view collection, std::string_view id) {
    auto conn = store.conn();
    EXPECT_TRUE(conn);
    auto stmt = (*conn)->prepare_cached("SELECT updated_at FROM documents WHERE collection = ?1 AND id = ?2");
    EXPECT_TRUE(stmt);
    auto at = (*stmt)->query_row({collection, id}, [](const store::Row& r) { return r.integer(0); });
    EXPECT_TRUE(at && *at);
    return at && *at ? **at : -1;
  }

  store::Store store = temp_store();
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  ResearchLedger ledger{store, nullptr, clock};
};

}  // namespace corvane::research::testing
