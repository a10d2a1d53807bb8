/*
 * Checks level names, level series and their observations, from parsing a typed name to undoing an
 * import. A series is found or created first, and its id then ties observations to it. An
 * observation has two times, the moment it is for and the moment it became known, and the reads
 * can go by either. Imports write under a batch name, by which they are undone. The last test
 * plants rows by SQL to show which odd values are tolerated and which fail a read.
 */
#include "store/levels_repo.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/json/json.hpp"
#include "store_fixture.hpp"

namespace corvane::store {
namespace {

TEST(LevelName, Parses) {
  struct Case {
    std::string text;
    std::string expect;  // "vendor|package|level|instrument" or the error
  };
  const std::string bad = " is not a level name: write vendor.level (acme.major_long_gamma) or vendor.package.level "
                          "(acme.state.major_long_gamma)";
  // Vendor and package are trimmed and lowercased, while the level keeps its case and inner
  // spaces. The instrument is split off at the @, so the dot in NQZ6.CME does not count as another
  // part. Two dots in a row give a package that is present but empty, whereas an empty vendor or
  // level is refused. Errors quote the trimmed text.
  const Case cases[] = {
      {"acme.major_long_gamma", "acme|-|major_long_gamma|-"},
      {"acme.state.major_long_gamma", "acme|state|major_long_gamma|-"},
      {"  Acme . State . Major Long Gamma @ NQZ6.CME ", "acme|state|Major Long Gamma|NQZ6.CME"},
      {"acme..lvl", "acme||lvl|-"},
      {" acme.lvl@ ", "acme.lvl@: nothing after @"},
      {"acme", "acme" + bad},
      {"a.b.c.d", "a.b.c.d" + bad},
      {" .lvl", ".lvl" + bad},
      {"acme.  ", "acme." + bad},
  };
  for (const auto& c : cases) {
    auto r = parse_level_name(c.text);
    // Folds a result into one line, with "-" for an absent part, so that absent and empty can be
    // told apart.
    const std::string got = r ? fmt::format("{}|{}|{}|{}", r->vendor, r->package.value_or("-"), r->level,
                                            r->instrument.value_or("-"))
                              : r.error();
    EXPECT_EQ(got, c.expect) << c.text;
  }
  LevelSeriesRow s;
  s.vendor_key = "acme";
  s.package = "State";
  s.level = "major_long_gamma";
  // The vendor key and the package in lower case make up the name; an empty package drops out
  // together with its dot.
  EXPECT_EQ(format_level_name(s), "acme.state.major_long_gamma");
  s.package = "";
  EXPECT_EQ(format_level_name(s), "acme.major_long_gamma");
}

class LevelsRepoTest : public testing::StoreTest {
 protected:
  LevelsRepo repo() { return LevelsRepo(*store_); }
  static NewLevelSeries series(std::string instrument = "NQZ6.CME") {
    return NewLevelSeries{"Acme", "", "major_long_gamma", instrument, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt};
  }
  // Two observations that differ only in known_at or batch still count as the same one, because
  // as_of identifies it within a series.
  static LevelObservationRow obs(std::int64_t as_of, std::int64_t known_at, std::string batch = "live-1",
                                 std::optional<double> value = 1.0) {
    return LevelObservationRow{as_of, known_at, value, std::nullopt, std::nullopt, std::nullopt, "import", batch};
  }
};

TEST_F(LevelsRepoTest, EnsureSeriesKeepsFirstValues) {
  auto id = repo().ensure_series(series(), 1);
  auto with_label = series();
  with_label.label = "first";
  with_label.vendor = "ACME";
  // The vendor is matched without regard to case, so this is the same series. It had no label yet,
  // and the call fills it in.
  EXPECT_EQ(*repo().ensure_series(with_label, 2), *id);
  with_label.label = "second";
  // The label is set by now, so "second" is ignored.
  ASSERT_TRUE(repo().ensure_series(with_label, 3));
  auto got = repo().get_series(series());
  EXPECT_EQ((*got)->label, "first");
  EXPECT_EQ((*got)->vendor, "Acme");
  // The instrument is part of the identity with its case, so this makes a second series.
  EXPECT_NE(*repo().ensure_series(series("nqz6.cme"), 4), *id);
  auto name = *parse_level_name("acme.major_long_gamma");
  const std::vector<std::string> wanted = {"NQZ6.cme"};
  // Lookup is looser than identity: the instrument matches in any case and finds both series.
  EXPECT_EQ(repo().find_series(name, wanted)->size(), 2u);
  // The level has to match exactly, even in a lookup.
  name.level = "Major_Long_Gamma";
  EXPECT_TRUE(repo().find_series(name, wanted)->empty());
  // An instrument of blanks counts as none and is refused.
  auto no_instrument = series("  ");
  EXPECT_EQ(repo().ensure_series(no_instrument, 1).error().to_string(),
            "invalid argument: Acme major_long_gamma: no instrument");
}

TEST_F(LevelsRepoTest, ObservationsInsertOnceAndReadByKnownTime) {
  const auto id = *repo().ensure_series(series(), 1);
  // The second row repeats as_of 10 and is skipped, so the counts are 3 inserted and 1 skipped.
  const std::vector<LevelObservationRow> rows = {obs(10, 15), obs(10, 99, "x", 2.0), obs(20, 25, "b", NAN),
                                                 obs(30, 35)};
  EXPECT_EQ(*repo().insert_series_observations(id, rows), (std::pair<std::uint64_t, std::uint64_t>{3, 1}));
  EXPECT_EQ(*repo().insert_observations({}), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
  auto all = repo().observations(id, std::nullopt, std::nullopt, UINT64_MAX);
  ASSERT_EQ(all->size(), 3u);
  // The first value for as_of 10 stays; the later 2.0 does not replace it.
  EXPECT_EQ((*all)[0].value, 1.0);
  // A value that is not a number is stored as no value, while the row itself is kept.
  EXPECT_FALSE((*all)[1].value.has_value());
  EXPECT_TRUE(repo().observations(id, std::nullopt, std::nullopt, 0)->empty());
  // The earliest row became known at 15, so up to 5 there was nothing to know.
  EXPECT_TRUE(repo().observations_as_known(id, 0, 5)->empty());
  // Nothing becomes known between 100 and 200, but the row already in force at the start is
  // answered: as_of 30, known since 35.
  auto after = repo().observations_as_known(id, 100, 200);
  ASSERT_EQ(after->size(), 1u);
  EXPECT_EQ((*after)[0].as_of, 30);
  // At 20 the row known since 15 is in force, and the one known at 25 follows. The one known at 35
  // falls outside.
  EXPECT_EQ(repo().observations_as_known(id, 20, 30)->size(), 2u);  // 10 in force, then 20
  const std::int64_t times[] = {10, 10, 11};
  // Counted per given time, not per stored row: 10 is there and counts twice, 11 is not.
  EXPECT_EQ(*repo().count_existing(series(), times), 2u);
  // A missing series fails the whole batch.
  const std::vector<std::pair<std::int64_t, LevelObservationRow>> orphan = {{id, obs(40, 45)}, {id + 99, obs(1, 1)}};
  EXPECT_FALSE(repo().insert_observations(orphan));
  // The first row of the batch was valid but is gone too, so a batch is stored whole or not at
  // all.
  EXPECT_EQ(repo().observations(id, 40, 40, 10)->size(), 0u);
}

TEST_F(LevelsRepoTest, UndoImportRemovesOnlyTheSeriesItEmptied) {
  const auto imported = *repo().ensure_series(series("ESZ6.CME"), 1);
  // This series is empty as well, so undo cannot simply delete every series without observations.
  const auto live_new = *repo().ensure_series(series("RTYZ6.CME"), 1);  // created, first insert pending
  const std::vector<LevelObservationRow> rows = {obs(1, 1, "imp-1"), obs(2, 2, "imp-1")};
  ASSERT_TRUE(repo().insert_series_observations(imported, rows));
  ASSERT_TRUE(repo().insert_import(LevelImportRow{"imp-1", "acme", std::nullopt, "csv", UINT64_MAX, 2, 0, 1, 2, 5, "me"}));
  // SQLite integers are signed 64-bit, so a larger count is stored as the highest value that fits.
  EXPECT_EQ(repo().imports()->front().records, static_cast<std::uint64_t>(INT64_MAX));
  EXPECT_EQ(repo().undo_import("imp-2").error().to_string(), "not found: no import imp-2");
  // Answers how many observations were removed. The imported series had no others and goes with
  // them.
  EXPECT_EQ(*repo().undo_import("imp-1"), 2u);
  auto left = repo().list_series();
  ASSERT_EQ(left->size(), 1u);
  EXPECT_EQ(left->front().series_id, live_new);
  // The remaining series has no observations and therefore no summary.
  EXPECT_TRUE(repo().summaries(std::nullopt)->empty());
}

TEST_F(LevelsRepoTest, RecordingsAndSummaries) {
  ASSERT_TRUE(repo().note_snapshot("p1", "acme", 100));
  ASSERT_TRUE(repo().note_snapshot("p1", "Acme Inc", 50));
  auto rec = repo().recordings();
  // The later call changes the name, but its older time 50 moves neither the first nor the last
  // time. Both calls are counted.
  EXPECT_EQ(rec->front(), (LevelRecordingRow{"p1", "Acme Inc", 100, 100, 2}));
  const auto id = *repo().ensure_series(series(), 1);
  const std::vector<LevelObservationRow> rows = {obs(3'600'000'000'001, 3'600'000'000'001),
                                                 obs(3'600'000'000'002, 3'600'000'000'009)};
  ASSERT_TRUE(repo().insert_series_observations(id, rows));
  // An hour is 3,600,000,000,000 ns. Both known times round down to the same hour start, which is
  // listed once.
  EXPECT_EQ(*repo().known_hours(id, INT64_MIN, INT64_MAX), std::vector<std::int64_t>{3'600'000'000'000});
  auto sums = repo().summaries(std::nullopt);
  ASSERT_EQ(sums->size(), 1u);
  EXPECT_EQ(sums->front().observations, 2u);
  EXPECT_EQ(sums->front().origins.at("import"), 2u);
  // An empty list of ids selects nothing, whereas nullopt above selects every series.
  EXPECT_TRUE(repo().summaries(std::span<const std::int64_t>())->empty());
}

}  // namespace
}  // namespace corvane::store

namespace corvane::store {
namespace {

// Rows as another writer (or an older build) may have left them: the JSON
// columns and the numbers read leniently, a value of the wrong kind fails the
// query.
TEST_F(LevelsRepoTest, StoredRowsReadByColumnKind) {
  // Series 1 has JSON with extra spaces, series 2 JSON that is cut short and series 3 none. The
  // observations pair an absent value with a present native value, and the other way round.
  exec(R"sql(
    INSERT INTO level_series (series_id, vendor, vendor_key, package, level, instrument, meta, created_at) VALUES
      (1, 'Acme', 'acme', '', 'a', 'NQ', ' {"k": [1, 2]} ', 0),
      (2, 'Acme', 'acme', '', 'b', 'NQ', '{"k": 1', 0),
      (3, 'Acme', 'acme', '', 'c', 'NQ', NULL, 0);
    INSERT INTO level_observations (series_id, as_of, known_at, value, native_value, conversion, origin, batch) VALUES
      (1, 1, 1, 21000, NULL, '{"scale": 1} trailing', 'live', 'p'),
      (1, 2, 2, NULL, 4.5, '{"scale": 2}', 'live', 'p');
  )sql");
  auto series = repo().list_series();
  ASSERT_TRUE(series) << series.error().to_string();
  ASSERT_EQ(series->size(), 3u);
  ASSERT_TRUE((*series)[0].meta);
  // The text is parsed and printed again, so the spaces are gone.
  EXPECT_EQ(core::json::to_text(*(*series)[0].meta), R"({"k":[1,2]})");
  EXPECT_FALSE((*series)[1].meta);  // not JSON: none, and the series still reads
  EXPECT_FALSE((*series)[2].meta);

  auto rows = repo().observations(1, std::nullopt, std::nullopt, 10);
  ASSERT_TRUE(rows) << rows.error().to_string();
  ASSERT_EQ(rows->size(), 2u);
  // Written as an integer literal and read as a floating-point number.
  EXPECT_EQ((*rows)[0].value, 21000.0);
  EXPECT_FALSE((*rows)[0].conversion);  // a value followed by more text
  EXPECT_FALSE((*rows)[1].value);
  EXPECT_EQ((*rows)[1].native_value, 4.5);
  ASSERT_TRUE((*rows)[1].conversion);

  // A vendor stored as bytes is not text: the whole query fails.
  exec("INSERT INTO level_series (series_id, vendor, vendor_key, package, level, instrument, created_at) "
       "VALUES (4, X'41', 'acme', '', 'd', 'NQ', 0)");
  // Unlike bad JSON in meta, this is not read as none; the three good series are not returned
  // either.
  EXPECT_FALSE(repo().list_series());
  // Only the second observation gets an origin of bytes, yet the read of both rows fails.
  exec("UPDATE level_observations SET origin = X'6C' WHERE as_of = 2");
  EXPECT_FALSE(repo().observations(1, std::nullopt, std::nullopt, 10));
}

}  // namespace
}  // namespace corvane::store
