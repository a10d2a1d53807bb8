/*
 * Checks the import of a read level file into the store, from thinning the values to the summary
 * line. A read holds values that point into a table of series by index; the import trims names,
 * drops repeats, compares with what is stored, and writes series, observations and one import row
 * together or not at all. A dry run takes the same path and reports the same counts without
 * writing. The tests look at both the returned output and the tables themselves, and use the
 * fixture's failing trigger to stop an import half way.
 */
#include "intel/history/import.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/json/json.hpp"
#include "history_fixture.hpp"

namespace corvane::intel::history {
namespace {

// 2026-01-05 15:00 UTC (10:00 in New York) and a day.
constexpr std::int64_t kJan5 = 1'767'625'200'000'000'000;
constexpr std::int64_t kDayNs = 86'400'000'000'000;
constexpr std::int64_t kSecond = 1'000'000'000;

// A value of package "Gamma" added to the read, its series to the read's table when new.
void add(LevelFileRead& read, std::string level, std::int64_t time, std::uint64_t line,
         std::optional<double> v = 21000.0, std::string instrument = "NQ") {
  ReadSeries series{std::move(instrument), "Gamma", std::move(level)};
  // The series table holds each series once, and values refer to it by index. insert may move the
  // table's storage, so its result replaces the old iterator before the index is taken from it.
  auto at = std::ranges::find(read.series, series);
  if (at == read.series.end()) at = read.series.insert(at, std::move(series));
  const auto index = static_cast<std::uint32_t>(at - read.series.begin());
  // The 0 is the reason, and means that none is given.
  read.values.push_back(ReadValue{v, index, 0, core::Timestamp(time), line});
}

TEST(KeepLastPerInterval, TheLastOfEachIntervalBySeries) {
  const std::int64_t t0930 = kJan5 + 30 * 60 * kSecond;
  LevelFileRead read;
  add(read, "a", t0930 + kSecond / 2, 1);
  add(read, "a", t0930 + 59 * kSecond, 2);
  add(read, "a", t0930 + 60 * kSecond, 3);
  add(read, "b", t0930 + 59 * kSecond, 4);
  add(read, "b", t0930 + 59 * kSecond, 5, 1.0);  // same time: the later wins
  add(read, "a", -kSecond / 2, 6);
  add(read, "a", -kSecond, 7);  // before 1970
  auto kept = keep_last_per_interval(read.values, read.series, 60);
  std::vector<std::uint64_t> lines;
  for (const auto& v : kept) lines.push_back(v.line);
  EXPECT_EQ(lines, (std::vector<std::uint64_t>{6, 2, 5, 3}));
  // An interval of zero switches the thinning off and leaves the values in the order they were
  // read.
  EXPECT_EQ(keep_last_per_interval(read.values, read.series, 0), read.values);
}

TEST(SeriesFromCatalogue, DeclaredOrNot) {
  LevelCatalogue catalogue;
  catalogue[{"Gamma", "call_wall"}] = CatalogueEntry{"Call Wall", "gamma/walls", "NDX", std::nullopt,
                                                     core::json::Value(core::json::Object{{"concept", "call_wall"}})};
  const auto declared = series_key_from_catalogue(catalogue, "Acme", "NQ", "Gamma", "call_wall");
  EXPECT_EQ(declared.label, "Call Wall");
  EXPECT_EQ(declared.basis, "NDX");
  // The missing description is written as null, so a declared series has both keys in its meta,
  // while an undeclared one has no meta at all.
  EXPECT_EQ(core::json::print(*declared.meta), R"({"concept":{"concept":"call_wall"},"description":null})");
  const auto plain = series_key_from_catalogue(catalogue, "Acme", "NQ", "Gamma", "put_wall");
  EXPECT_EQ(plain.label, std::nullopt);
  EXPECT_EQ(plain.endpoint, std::nullopt);
  // Without a declared basis, the instrument itself serves as the basis.
  EXPECT_EQ(plain.basis, "NQ");
  EXPECT_EQ(plain.meta, std::nullopt);
}

TEST(ImportSummary, VendorCountsAndDates) {
  ImportLevelHistoryOutput out;
  out.vendor = "Acme";
  out.imported = 1200;
  out.series.resize(4);
  out.first_date = "2026-01-05";
  out.last_date = "2026-02-27";
  // No dry_run is set before this, so the wording "would store" also shows that an output is a dry
  // run by default.
  EXPECT_EQ(import_summary(out), "Acme would store 1200 values in 4 series, 2026-01-05 to 2026-02-27");
  out.dry_run = false;
  EXPECT_EQ(import_summary(out), "Acme stored 1200 values in 4 series, 2026-01-05 to 2026-02-27");
  out.last_date.reset();
  // The range is left out entirely when one end is missing; the first date alone is not shown.
  EXPECT_EQ(import_summary(out), "Acme stored 1200 values in 4 series");
}

class ImportTest : public testing::HistoryTest {
 protected:
  // Five series (levels l1..l5) of four days each, a value a day.
  static LevelFileRead file(std::string vendor = " Acme ") {
    // The default vendor has blanks around it, and later checks expect plain Acme in the table, so
    // these runs also cover the trimming.
    LevelFileRead read;
    read.vendor = std::move(vendor);
    std::uint64_t line = 0;
    for (int day = 0; day < 4; ++day)
      for (int s = 1; s <= 5; ++s) add(read, "l" + std::to_string(s), kJan5 + day * kDayNs, ++line);
    read.rows = line;
    return read;
  }
  // The read is taken by value, so a test can pass a copy, change its own and run it again. The
  // clock is fixed ten days after the first value, later than the last one in these files.
  std::expected<ImportLevelHistoryOutput, std::string> run(LevelFileRead read, bool dry_run = false) {
    ImportParticulars p;
    p.adapter = "mapping:acme";
    p.file_name = "acme.csv";
    p.dry_run = dry_run;
    p.by = "user";
    p.now = core::Timestamp(kJan5 + 10 * kDayNs);
    return run_level_import(*store_, std::move(read), p);
  }
  // Gives the counts of series, observations and import rows in one string, so one comparison
  // shows whether anything at all was written.
  std::string stored() {
    return text("SELECT (SELECT count(*) FROM level_series) || ' ' || (SELECT count(*) FROM level_observations) || ' ' "
                "|| (SELECT count(*) FROM level_imports)");
  }
};

TEST_F(ImportTest, ADryRunThenTheImportThenTheSameFileAgain) {
  auto dry = run(file(), true);
  ASSERT_TRUE(dry) << dry.error();
  EXPECT_EQ(stored(), "0 0 0");  // not even a series
  // In a dry run this counts what would be stored, not what was.
  EXPECT_EQ(dry->imported, 20u);
  EXPECT_EQ(dry->import_id, std::nullopt);
  EXPECT_EQ(dry->notes, (std::vector<std::string>{"a dry run: nothing was stored; the same call with dryRun false "
                                                  "stores it"}));
  EXPECT_EQ(import_summary(*dry), "Acme would store 20 values in 5 series, 2026-01-05 to 2026-01-08");

  auto done = run(file());
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(stored(), "5 20 1");
  ASSERT_TRUE(done->import_id);
  EXPECT_TRUE(done->import_id->starts_with("imp-call_")) << *done->import_id;
  // The comparison in the query yields 1 when the first time matches. The word by is quoted
  // because it is an SQL keyword.
  EXPECT_EQ(text("SELECT import_id || ' ' || vendor || ' ' || records || ' ' || imported || ' ' || skipped || ' ' || "
                 "(first_as_of = " + std::to_string(kJan5) + ") || ' ' || \"by\" FROM level_imports"),
            *done->import_id + " Acme 20 20 0 1 user");
  // DISTINCT folds the twenty rows into one as long as they agree on batch and origin and were
  // known at their own time, not at the time of the import.
  EXPECT_EQ(text("SELECT DISTINCT batch || ' ' || origin || ' ' || (known_at = as_of) FROM level_observations"),
            *done->import_id + " import 1");
  EXPECT_TRUE(done->notes.empty());
  EXPECT_EQ(done->days, 4u);
  EXPECT_EQ(done->instruments, (std::vector<std::string>{"NQ"}));
  ASSERT_EQ(done->series.size(), 5u);
  // Vendor, package and level are joined with dots in lower case, so Gamma from the file becomes
  // gamma in the name.
  EXPECT_EQ(done->series[0].name, "acme.gamma.l1");
  EXPECT_EQ(done->series[0].added, 4u);

  auto again = run(file());
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(stored(), "5 20 1");  // no second import row
  EXPECT_EQ(again->imported, 0u);
  EXPECT_EQ(again->duplicates, 20u);
  // An import that adds nothing writes no import row, so there is no id to report.
  EXPECT_EQ(again->import_id, std::nullopt);
  EXPECT_EQ(again->notes, (std::vector<std::string>{"every value is already stored: nothing new"}));
  auto dry_again = run(file(), true);
  ASSERT_TRUE(dry_again);
  // The dry run compares with the store as well, and so foretells that nothing would be added.
  EXPECT_EQ(dry_again->imported, 0u);
  EXPECT_EQ(dry_again->duplicates, 20u);
}

TEST_F(ImportTest, AFailurePartWayLeavesNothingOfTheImport) {
  ASSERT_TRUE(run([] {
    auto r = file();
    // Five values are one day of all five series, which leaves fifteen new ones for the failing
    // run.
    r.values.resize(5);  // the first day stored before
    return r;
  }()));
  ASSERT_EQ(stored(), "5 5 1");
  // l1 and l2 accept inserts and l3 does not, so the failure can come after some rows were
  // written, and those have to be taken back.
  fail_on_level("l3");
  auto failed = run(file());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("disk is full"), std::string::npos) << failed.error();
  // The rows stored earlier stay, and nothing of the failed run is added, not even its import row.
  EXPECT_EQ(stored(), "5 5 1");

  // The trigger goes by level name, not by series id, so it still fires for l3 after the old
  // series are deleted and made anew.
  exec("DELETE FROM level_observations; DELETE FROM level_imports; DELETE FROM level_series;");
  auto fresh = run(file());  // still failing at the third series: no series is left either
  ASSERT_FALSE(fresh);
  EXPECT_EQ(stored(), "0 0 0");
}

TEST_F(ImportTest, AValueWithoutPriceIsStoredWithItsReason) {
  LevelFileRead read;
  read.vendor = "Acme";
  read.reasons = {"Acme marks it not applicable", "Acme gives no value"};
  add(read, "l1", kJan5, 1, std::nullopt);
  add(read, "l1", kJan5 + kSecond, 2);
  add(read, "l2", kJan5, 3, std::nullopt);
  // Reasons are counted from 1, as 0 means none: 2 picks "Acme gives no value", the second in the
  // list, and 1 the first.
  read.values[0].reason = 2;
  read.values[2].reason = 1;
  ASSERT_TRUE(run(std::move(read)));
  // Joining text with a null gives null in SQL, and group_concat skips nulls, so without coalesce
  // the rows lacking a value or reason would vanish from the result.
  EXPECT_EQ(text("SELECT group_concat(coalesce(value, 'none') || ' ' || coalesce(reason, '-'), '; ') FROM (SELECT "
                 "o.value, o.reason FROM level_observations o JOIN level_series s USING (series_id) "
                 "ORDER BY s.level, o.as_of)"),
            "none Acme gives no value; 21000.0 -; none Acme marks it not applicable");
}

TEST_F(ImportTest, WhatTheReadGivesAndWhatItIsRefused) {
  {
    SCOPED_TRACE("a blank vendor fails before the store is read");
    // With the table renamed, a query on level_series would fail with a database error. Getting
    // the vendor message instead shows that the check comes first. The name is put back because
    // the blocks below share this database.
    exec("ALTER TABLE level_series RENAME TO level_series_away");
    EXPECT_EQ(run(file("  ")), std::unexpected(std::string("name the vendor, as it writes its name")));
    exec("ALTER TABLE level_series_away RENAME TO level_series");
  }
  {
    SCOPED_TRACE("no values");
    LevelFileRead read;
    read.vendor = "Acme";
    for (std::uint64_t i = 1; i <= 60; ++i) read.problems.push_back({i, "not a number"});
    auto out = run(std::move(read));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->records, 0u);
    EXPECT_EQ(out->unreadable, 60u);
    // The count covers the 60 problems, but the list given back stops at 50.
    EXPECT_EQ(out->problems.size(), 50u);
    EXPECT_EQ(out->notes, (std::vector<std::string>{"the file gave no values: check the mapping against the preview"}));
    EXPECT_EQ(out->first_date, std::nullopt);
  }
  {
    SCOPED_TRACE("samples by time then line; repeats and blank levels");
    LevelFileRead read;
    read.vendor = "Acme";
    for (std::uint64_t line = 12; line >= 1; --line)
      add(read, "l" + std::to_string(line % 2), kJan5 + static_cast<std::int64_t>(line / 2) * kSecond, line);
    add(read, "l1", kJan5 + 6 * kSecond, 20);  // new: l1 has no value at +6 s
    add(read, "l0", kJan5 + 6 * kSecond, 21);  // a repeat of line 12 (l0, +6 s)
    add(read, "  ", kJan5, 22);                // no level: dropped, uncounted
    auto out = run(std::move(read), true);
    ASSERT_TRUE(out);
    std::vector<std::uint64_t> lines;
    for (const auto& s : out->samples) lines.push_back(s.line);
    // Eight samples are given of the thirteen values that would be stored.
    EXPECT_EQ(lines, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(out->samples[0].new_york, "2026-01-05 10:00:00");
    EXPECT_EQ(out->samples[0].name, "acme.gamma.l1");
    // 12 + 3 = 15 records were read. One repeat and one value without a level leave 13 to import,
    // and the value without a level shows in no count but records.
    EXPECT_EQ(out->records, 15u);
    EXPECT_EQ(out->duplicates, 1u);
    EXPECT_EQ(out->imported, 13u);
  }
  {
    SCOPED_TRACE("names that differ only by spaces are one series");
    LevelFileRead read;
    read.vendor = "Acme";
    add(read, "l1", kJan5, 1);
    add(read, " l1 ", kJan5, 2, 21000.0, " NQ");  // a repeat of line 1
    add(read, "l1\t", kJan5 + kSecond, 3, 21000.0, "NQ ");
    auto out = run(std::move(read), true);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->series.size(), 1u);
    EXPECT_EQ(out->series[0].name, "acme.gamma.l1");
    // Series records are counted after trimming and without repeats: three lines were read, and
    // the two different times remain.
    EXPECT_EQ(out->series[0].records, 2u);
    EXPECT_EQ(out->duplicates, 1u);
    EXPECT_EQ(out->instruments, (std::vector<std::string>{"NQ"}));
  }
  {
    SCOPED_TRACE("another request under the same names");
    auto read = file();
    // Only l2 gets an endpoint. The earlier blocks stored nothing, so this run is the one that
    // creates the series with it.
    read.catalogue[{"Gamma", "l2"}].endpoint = "gamma/walls";
    ASSERT_TRUE(run(read));
    read.catalogue[{"Gamma", "l2"}].endpoint = "gamma/zero";
    // One series from another endpoint refuses the whole file, and a dry run reports it too,
    // before anything would be written.
    EXPECT_EQ(run(read, true), std::unexpected(std::string("Acme l2 on NQ is stored from gamma/walls; this file is "
                                                           "gamma/zero, a different request: it is not stored under "
                                                           "the same names")));
  }
}

}  // namespace
}  // namespace corvane::intel::history
