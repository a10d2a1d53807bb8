/*
 * Reads a downloaded day file of JSON snapshots through the request that would have fetched them
 * live, and checks the values, problems, notes and level catalogue that come out. Most tests
 * flatten the whole result into one line of text, so a value too many or a missing note shows up
 * as a difference. The spec is built in one place, with its snapshot time replaceable.
 */
#include "intel/history/backfill/history_file.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"

namespace corvane::intel::history {
namespace {

// The argument is spliced in as raw JSON with its trailing comma, so an empty string removes the
// asOf key and still leaves a valid spec.
LevelSourceSpec spec(std::string_view as_of = R"("asOf":{"path":"timestamp"},)") {
  auto s = core::json::from_text<LevelSourceSpec>(fmt::format(
      R"({{"version":1,"id":"acme-levels","name":"Acme levels","vendor":"Acme","baseUrl":"https://api.acme.example",)"
      R"("instruments":[{{"root":"NQ","ticker":"NDX"}}],"requests":[{{"id":"classic","package":"Classic",)"
      R"("path":"/{{ticker}}/classic",{}"fields":[{{"field":"zero_gamma","label":"Zero gamma"}},)"
      R"({{"field":"call_wall","path":"walls.call","description":"The call wall",)"
      R"("concept":{{"concept":"call_wall","equivalence":"alias"}}}}]}}]}})",
      as_of));
  EXPECT_TRUE(s) << s.error().to_string();
  return *s;
}

// Values as "line level=value@seconds", then "line: problem", then the notes.
std::string shown(const std::expected<LevelFileRead, std::string>& read) {
  if (!read) return read.error();
  std::vector<std::string> parts;
  for (const auto& v : read->values)
    parts.push_back(fmt::format("{} {}={}@{}", v.line, read->series_of(v).level,
                                v.value ? fmt::format("{}", *v.value) : "-", v.time.ns / 1'000'000'000));
  for (const auto& p : read->problems) parts.push_back(fmt::format("{}: {}", p.line, p.message));
  for (const auto& n : read->notes) parts.push_back(n);
  parts.push_back(fmt::format("rows {}", read->rows));
  return fmt::format("{}", fmt::join(parts, "; "));
}

// An interval of 0 keeps every snapshot; the thinning test passes the real one.
std::string read(std::string bytes, std::uint32_t interval = 0, const LevelSourceSpec& source = spec()) {
  return shown(read_history_file(source, source.requests.front(), "NQ", "NDX", LevelFile{"day.json", std::move(bytes)},
                                 interval));
}

TEST(HistoryFile, ReadsEachSnapshotWithItsRequest) {
  const std::pair<std::string, std::string> cases[] = {
      {R"([{"timestamp":100,"zero_gamma":21000,"walls":{"call":21500}},{"timestamp":160,"zero_gamma":21001}])",
       // the second snapshot lacks the call wall: no value then, not a value marked not applicable
       "1 zero_gamma=21000@100; 1 call_wall=21500@100; 2 zero_gamma=21001@160; rows 2"},
      {"\xEF\xBB\xBF" R"([{"timestamp":100,"zero_gamma":null}])", "1 zero_gamma=-@100; rows 1"},
      {"{\"timestamp\":100,\"zero_gamma\":1}\n\n{\"timestamp\":\n{\"zero_gamma\":3}\n{\"timestamp\":400,\"zero_gamma\":4}\n",
       "1 zero_gamma=1@100; 5 zero_gamma=4@400; 3: not a snapshot: EOF while parsing a value; "
       "4: no snapshot time; rows 4"},
      {R"({"timestamp":100,"zero_gamma":7})", "1 zero_gamma=7@100; rows 1"},
      {R"([{"timestamp":100,"zero_gamma":1},{"timestamp":)", "the JSON list does not end (a cut download?)"},
      {"time,zero_gamma\n100,1\n", "a history API's file is read as JSON snapshots; this is CSV"},
      {"", "a history API's file is read as JSON snapshots; this is CSV"},
      {"[\xFF]", "day.json is not UTF-8 text"},
  };
  for (const auto& [bytes, expect] : cases) EXPECT_EQ(read(bytes), expect) << bytes;
  // Even an empty list is refused without asOf, so the check rests on the spec and not on the
  // snapshots.
  EXPECT_EQ(read("[]", 0, spec("")),
            "Acme's classic request names no snapshot time (asOf), so a history file's snapshots cannot be placed in time");
}

TEST(HistoryFile, KeepsTheLastSnapshotOfEachMinuteAndSaysSo) {
  // 120 snapshots a second apart over two whole minutes.
  std::string aligned;
  for (int i = 0; i < 120; ++i) aligned += fmt::format("{{\"timestamp\":{},\"zero_gamma\":{}}}\n", 1'800'000'000 + i, i);
  // The row count is of snapshots read, so it stays at 120 although two values are kept.
  EXPECT_EQ(read(aligned, kHistoryFileInterval),
            "60 zero_gamma=59@1800000059; 120 zero_gamma=119@1800000119; "
            "kept the last snapshot of each 60 s per level (2 of 120 values): exact for bars of 60 s or more; rows 120");
  // Nothing thinned, nothing noted.
  EXPECT_EQ(read(R"([{"timestamp":100,"zero_gamma":1}])", kHistoryFileInterval), "1 zero_gamma=1@100; rows 1");
}

TEST(HistoryFile, DeclaresEachLevelOfThePackage) {
  const auto source = spec();
  // The file holds no snapshots, so the two entries come from the request's fields alone; a level
  // is declared even on a day without values for it.
  auto out = read_history_file(source, source.requests.front(), "NQ", "NDX", LevelFile{"d", "[]"}, 0);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->catalogue.size(), 2u);
  const auto& wall = out->catalogue.at({"Classic", "call_wall"});
  EXPECT_EQ(wall.endpoint, "classic");  // the request's id, as it declares no endpoint
  EXPECT_EQ(wall.basis, "NDX");
  EXPECT_EQ(wall.description, "The call wall");
  ASSERT_TRUE(wall.concept_annotation);
  // The annotation is compared as JSON text, which covers both of its keys at once.
  EXPECT_EQ(core::json::to_text(*wall.concept_annotation), R"({"concept":"call_wall","equivalence":"alias"})");
  EXPECT_EQ(out->catalogue.at({"Classic", "zero_gamma"}).label, "Zero gamma");
}

}  // namespace
}  // namespace corvane::intel::history
