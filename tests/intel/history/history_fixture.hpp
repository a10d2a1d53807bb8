#pragma once
// A throw-away main database with level history for the history tests, the live levels
// they deliver, and a switch that makes the store refuse inserts of observations (a
// trigger that aborts while the switch is on; `fail_on_level` limits it to the series of
// one level name).
#include <gtest/gtest.h>

#include <string>

#include "core/decimal.hpp"
#include "core/levels.hpp"
#include "protocol/topics.hpp"
#include "store/levels_repo.hpp"
#include "store/store_fixture.hpp"

namespace corvane::intel::history::testing {

class HistoryTest : public store::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    exec("CREATE TABLE test_faults (fail INTEGER NOT NULL, level TEXT);"
         "INSERT INTO test_faults VALUES (0, NULL);"
         "CREATE TRIGGER test_fault BEFORE INSERT ON level_observations "
         "WHEN (SELECT fail FROM test_faults) = 1 AND "
         "((SELECT level FROM test_faults) IS NULL OR "
         "(SELECT level FROM test_faults) = (SELECT level FROM level_series WHERE series_id = NEW.series_id)) "
         "BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  }
  void fail_inserts(bool on) { exec(on ? "UPDATE test_faults SET fail = 1" : "UPDATE test_faults SET fail = 0"); }
  // Inserts fail only into the series of that level name.
  void fail_on_level(const std::string& level) { exec("UPDATE test_faults SET fail = 1, level = '" + level + "'"); }
  store::LevelsRepo repo() { return store::LevelsRepo(*store_); }
  std::int64_t count(const std::string& sql) { return std::stoll(text(sql)); }

  static core::Level level(std::string field, std::int64_t as_of, std::string price = "21000.25",
                           std::string instrument = "NQZ6.CME") {
    core::Level l;
    l.key = "acme-levels.classic." + field;
    l.instrument = *core::InstrumentId::from_str(instrument);
    l.label = field;
    l.group = "gamma";
    if (!price.empty()) l.price = core::Price(*core::parse_decimal_text(price));
    l.source.vendor = "Acme";
    l.source.package = "Classic";
    l.source.field = field;
    l.source.basis = "NDX";
    l.source.endpoint = "classic/zero";
    l.source.as_of = core::Timestamp(as_of);
    return l;
  }
  static protocol::LevelsUpdate snapshot(std::int64_t as_of, std::vector<core::Level> levels,
                                         std::string provider = "acme-levels") {
    protocol::LevelsUpdate u;
    u.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    u.levels = std::move(levels);
    u.as_of = core::Timestamp(as_of);
    u.provider = std::move(provider);
    return u;
  }
};

}  // namespace corvane::intel::history::testing
