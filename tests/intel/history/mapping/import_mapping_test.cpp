/*
 * Checks how an import mapping turns a vendor's CSV file into level values. A mapping is parsed
 * from JSON, then checked for sense, and only then applied to the file, so the tests cover a
 * mapping that parses but fails its check as well as one whose columns the file lacks. Reading
 * yields values that point to shared series, a problem per unreadable cell or row with its line in
 * the file, and notes. Both layouts are covered, a column per level and a row per value, as is
 * thinning to one value per interval.
 */
#include "intel/history/mapping/import_mapping.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/json/json.hpp"

namespace corvane::intel::history {
namespace {

// Parses a mapping that the test expects to be well formed. A parse error is reported as a test
// failure but does not stop the test, which goes on with an empty mapping.
ImportMapping mapping(std::string_view json) {
  auto m = core::json::from_text<ImportMapping>(json);
  EXPECT_TRUE(m) << (m ? "" : m.error().to_string());
  return m ? *m : ImportMapping{};
}

// Runs the whole path from mapping JSON and file text to values. `every` is the thinning interval
// in seconds; nullopt asks for none.
std::expected<LevelFileRead, std::string> read(std::string_view mapping_json, std::string csv,
                                               std::optional<std::uint32_t> every = std::nullopt) {
  return read_file_with_mapping(mapping(mapping_json), LevelFile{"acme.csv", std::move(csv)}, every);
}

// Joins line and message into one string, so one comparison covers the text, the line numbers and
// the order of all problems.
std::vector<std::string> messages(const LevelFileRead& r) {
  std::vector<std::string> out;
  for (const auto& p : r.problems) out.push_back(std::to_string(p.line) + " " + p.message);
  return out;
}

// Parsing and checking are separate steps: vendor and time alone are enough to parse, yet the
// check then asks for an instrument and for the levels. The refused texts hold an unknown key, a
// null list, a string where naIf takes numbers, a number as the time column, and an unknown key
// inside a vocabulary entry.
TEST(ImportMappingRecord, ReadsTheSmallestMappingAndRefusesUnknownKeysAndNulls) {
  auto smallest = core::json::from_text<ImportMapping>(R"({"vendor":"Acme","time":"t"})");
  ASSERT_TRUE(smallest);
  EXPECT_EQ(check_import_mapping(*smallest),
            (std::vector<std::string>{
                "say which column holds the instrument, or the instrument of every row (instrumentValue)",
                "say where the levels are: level and value columns, or levels (a column per level)"}));
  EXPECT_EQ(core::json::from_text<ImportMapping>(R"({"time":"t"})").error().message, "missing field `vendor`");
  EXPECT_EQ(core::json::from_text<ImportMapping>(R"({"vendor":"a"})").error().message, "missing field `time`");
  EXPECT_EQ(core::json::from_text<LevelColumn>(R"({"level":"a"})").error().message, "missing field `column`");
  for (std::string bad : {R"({"vendor":"a","time":"t","colour":1})", R"({"vendor":"a","time":"t","levels":null})",
                          R"({"vendor":"a","time":"t","naIf":["0"]})", R"({"vendor":"a","time":5})",
                          R"({"vendor":"a","time":"t","vocabulary":{"x":{"size":1}}})"}) {
    EXPECT_FALSE(core::json::from_text<ImportMapping>(bad)) << bad;
  }
  // Writing a mapping and reading it back must give an equal one, nested columns, vocabulary and
  // naIf included.
  const ImportMapping full = mapping(
      R"({"vendor":"Acme","time":"t","levels":[{"column":"c","package":"p"}],"vocabulary":{"c":{"label":"C"}},"naIf":[0]})");
  EXPECT_EQ(core::json::from_text<ImportMapping>(core::json::to_text(full)), full);
}

// The check gathers all problems instead of stopping at the first, in a fixed order: vendor, time,
// instrument, levels. A blank vendor counts as missing, a lone level column needs its value
// column, and the two layouts exclude each other. Time zone names are matched as written, so the
// trailing space in "America/New_York " is enough to refuse it.
TEST(ImportMappingCheck, ListsEveryProblemInOrder) {
  const struct {
    std::string json, problems;
  } cases[] = {
      {R"({"vendor":"  ","time":"","level":"l"})",
       "name the vendor, as it writes its name; say which column holds the time; say which column holds the "
       "instrument, or the instrument of every row (instrumentValue); a row per value needs both the level column "
       "and the value column"},
      {R"({"vendor":"a","time":"t","instrument":"i","level":"l","value":"v","levels":[{"column":"c"}]})",
       "give either level and value (a row per value) or levels (a column per level), not both"},
      {R"({"vendor":"a","time":"t","instrumentValue":"NDX","levels":[{"column":"c"}]})", ""},
      {R"({"vendor":"a","time":"t","instrument":"","level":"l","value":"v","timeZone":"America/New_York "})",
       "America/New_York  is not an IANA time zone (America/New_York, UTC)"},
      {R"({"vendor":"a","time":"t","instrument":"i","level":"l","value":"v","timeZone":"America/New_York"})", ""},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& p : check_import_mapping(mapping(c.json))) joined += (joined.empty() ? "" : "; ") + p;
    EXPECT_EQ(joined, c.problems) << c.json;
  }
  // A mapping that fails its check fails the read as well, with the same problems joined by "; ",
  // although the file's text is well formed.
  auto refused = read(R"({"vendor":"  ","time":""})", "a\n1\n");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("name the vendor, as it writes its name; say which column")) << refused.error();
}

// The headers differ from the names here on purpose: "Call Wall" and "CALL_WALL" both match the
// file's call_wall, so one cell feeds two levels. The second is renamed to cw2 and has its own
// package, put_wall takes its package from the vocabulary, and "Call Wall" falls back to the
// mapping's "gamma".
constexpr std::string_view kWide =
    R"({"vendor":" Acme Levels ","package":"gamma","time":"Time","timeZone":"America/New_York","instrument":"ticker",
        "instruments":{"NQ_NDX":"NQ"},"naIf":[0],
        "levels":[{"column":"Call Wall"},{"column":"CALL_WALL","level":"cw2","package":" own "},{"column":"put_wall"}],
        "vocabulary":{"put_wall":{"label":"Put Wall","package":"vocab","endpoint":"levels","description":"d"}},
        "basis":"NDX"})";

TEST(ImportMappingWide, ReadsAColumnPerLevelWithItsPackageAndProblems) {
  auto r = read(kWide,
                "time,ticker,call_wall,put_wall\n"
                "2026-10-07 09:30,NQ_NDX,21000,20000\n"
                "soon,ES,1,2\n"
                "2026-10-07 09:31, NQ_NDX ,12x,1e-13\n"
                "2026-10-07 09:32,,1,2\n"
                "2026-10-07 09:33,ES,n/a,0.001\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->vendor, "Acme Levels");
  EXPECT_EQ(r->rows, 5u);
  EXPECT_EQ(messages(*r),
            (std::vector<std::string>{
                "3 soon is not a time Corvane reads by itself: give the timeFormat (a pattern such as %Y-%m-%d %H:%M:%S)",
                "4 Call Wall: 12x is not a number", "4 cw2: 12x is not a number", "5 no instrument"}));
  ASSERT_EQ(r->values.size(), 5u);
  const auto& v = r->values;
  EXPECT_EQ(r->series_of(v[0]).instrument, "NQ");
  EXPECT_EQ(r->series_of(v[0]).level, "Call Wall");
  EXPECT_EQ(r->series_of(v[0]).package, "gamma");
  EXPECT_EQ(v[0].value, 21000.0);
  EXPECT_EQ(r->series_of(v[1]).level, "cw2");
  EXPECT_EQ(r->series_of(v[1]).package, "own");
  EXPECT_EQ(r->series_of(v[2]).package, "vocab");
  EXPECT_EQ(v[3].line, 4u);  // 1e-13 is within the tolerance of 0
  EXPECT_EQ(v[3].value, std::nullopt);
  ASSERT_NE(r->reason_of(v[3]), nullptr);
  EXPECT_EQ(*r->reason_of(v[3]), "Acme Levels marks it not applicable");
  EXPECT_EQ(r->reason_of(v[4]), nullptr);
  EXPECT_EQ(r->series_of(v[4]).instrument, "ES");
  EXPECT_EQ(v[4].value, 0.001);
  // The catalogue is keyed by package and level, so the instruments NQ and ES share an entry:
  // gamma/Call Wall, own/cw2 and vocab/put_wall.
  ASSERT_EQ(r->catalogue.size(), 3u);
  const auto& put = r->catalogue.at({"vocab", "put_wall"});
  EXPECT_EQ(put.label, "Put Wall");
  EXPECT_EQ(put.endpoint, "levels");
  EXPECT_EQ(put.basis, "NDX");
  EXPECT_EQ(r->catalogue.at({"gamma", "Call Wall"}).label, std::nullopt);
}

// A CSV file is read row by row, never held as a table: it must read exactly as its table
// does, whatever comes before the header, between rows or inside quotes.
TEST(ImportMappingWide, ACsvFileReadsAsItsTable) {
  // In order: byte-order marks and blank lines before a semicolon header with CRLF ends; a quoted
  // thousands comma, blank lines between rows and an empty last cell; a line break inside quotes,
  // a short row and no final newline; a header without rows; and nothing but blanks.
  const std::string cases[] = {
      "\xEF\xBB\xBF\xEF\xBB\xBF\n  \ntime;ticker;call_wall;put_wall\r\n2026-10-07 09:30;NQ_NDX;21000;0\r\n",
      "time,ticker,call_wall,put_wall\n\n2026-10-07 09:30,NQ_NDX,\"21,000\",1\n   \n2026-10-07 09:31,ES,x,\n",
      "time,ticker,call_wall,put_wall\n2026-10-07 09:30,\"NQ\nNDX\",1,2\n2026-10-07 09:31,NQ_NDX,3\nlater,ES,1,2",
      "time,ticker,call_wall,put_wall\n",
      "  \n\n",
  };
  const auto m = mapping(kWide);
  for (const auto& text : cases) {
    auto streamed = read_file_with_mapping(m, LevelFile{"acme.csv", text}, std::nullopt);
    auto table = read_level_table(text);
    // Both ways must agree on failure too, with the same message. Once both have failed, there is
    // nothing left to compare for that text.
    ASSERT_EQ(streamed.has_value(), table.has_value()) << text;
    if (!table) {
      EXPECT_EQ(streamed.error(), table.error());
      continue;
    }
    auto tabled = apply_import_mapping(m, *table);
    ASSERT_EQ(streamed.has_value(), tabled.has_value()) << text;
    if (!tabled) {
      EXPECT_EQ(streamed.error(), tabled.error());
      continue;
    }
    EXPECT_EQ(streamed->rows, tabled->rows) << text;
    EXPECT_EQ(streamed->values, tabled->values) << text;
    EXPECT_EQ(streamed->problems, tabled->problems) << text;
    std::vector<std::pair<std::string, std::string>> a, b;
    for (const auto& [key, entry] : streamed->catalogue) a.push_back(key);
    for (const auto& [key, entry] : tabled->catalogue) b.push_back(key);
    EXPECT_EQ(a, b) << text;
  }
}

// A missing column fails the whole file instead of giving a problem per row. The message names the
// column as the mapping writes it (Time, not time) and lists the headers as the file writes them.
TEST(ImportMappingWide, AMissingColumnFailsTheFileNamingEveryHeader) {
  const struct {
    std::string csv, error;
  } cases[] = {
      {"time,ticker,call_wall\n", "no column put_wall for the level; the file has time, ticker, call_wall"},
      {"when,ticker,call_wall,put_wall\n", "no column Time for the time; the file has when, ticker, call_wall, put_wall"},
      {"time,sym,call_wall,put_wall\n", "no column ticker for the instrument; the file has time, sym, call_wall, put_wall"},
  };
  for (const auto& c : cases) {
    auto r = read(kWide, c.csv);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(ImportMappingLong, ReadsARowPerValue) {
  auto r = read(R"({"vendor":"Acme","time":"t","timeFormat":"unix_s","instrumentValue":"NDX","level":"name",
                    "value":"v","only":["call_wall","put_wall"],"delimiter":";x",
                    "vocabulary":{"put_wall":{"package":"book"}}})",
                "t;name;v\n1700000000;call_wall;1,5\n1700000000; ;2\n1700000000;gex;3\n1700000000;put_wall;n/a\n"
                "1700000060;put_wall;4\n");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(messages(*r), (std::vector<std::string>{"3 no level name"}));
  ASSERT_EQ(r->values.size(), 2u);
  EXPECT_EQ(r->values[0].value, 15.0);
  EXPECT_EQ(r->series_of(r->values[0]).package, "");
  EXPECT_EQ(r->series_of(r->values[0]).instrument, "NDX");
  EXPECT_EQ(r->series_of(r->values[1]).package, "book");
  EXPECT_EQ(r->values[1].time.ns, 1'700'000'060'000'000'000);

  // In the raw string, "\\t" is JSON for a backslash and a t, and the mapping takes those two
  // characters as a tab. The comma in "a,b" then stays part of the level name.
  auto tabs = read(R"({"vendor":"Acme","time":"t","instrumentValue":"NDX","level":"l","value":"v","delimiter":"\\t"})",
                   "t\tl\tv\n1700000000\ta,b\t1\n");
  ASSERT_TRUE(tabs) << tabs.error();
  ASSERT_EQ(tabs->values.size(), 1u);
  EXPECT_EQ(tabs->series_of(tabs->values[0]).level, "a,b");
}

TEST(ImportMappingWide, EachSeriesIsNamedOnceWhateverTheOrderOfTheTickers) {
  auto r = read(R"({"vendor":"Acme","time":"t","timeFormat":"unix_s","instrument":"ticker",
                    "instruments":{"NQ_NDX":"NQ","MNQ_NDX":"NQ"},"levels":[{"column":"a"},{"column":"b"}]})",
                "t,ticker,a,b\n1700000000,NQ_NDX,1,2\n1700000000,ES_SPX,3,4\n1700000060,NQ_NDX,5,\n"
                "1700000120,MNQ_NDX,7,8\n1700000120,ES_SPX,9,10\n");
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> shown;
  for (const auto& v : r->values) {
    const auto& s = r->series_of(v);
    shown.push_back(fmt::format("{} {}/{}={}", v.line, s.instrument, s.level, *v.value));
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"2 NQ/a=1", "2 NQ/b=2", "3 ES_SPX/a=3", "3 ES_SPX/b=4", "4 NQ/a=5",
                                             "5 NQ/a=7", "5 NQ/b=8", "6 ES_SPX/a=9", "6 ES_SPX/b=10"}));
  EXPECT_EQ(r->series.size(), 4u);
}

TEST(ImportMappingThinning, KeepsTheLastValueOfEachIntervalAndSaysSo) {
  std::string csv = "time,x\n";
  // 1,700,000,040 is a multiple of 60, so the 180 rows fill exactly three intervals: seconds 0 to
  // 59, 60 to 119 and 120 to 179. The first keeps its last row, whose value is 59.
  for (int s = 0; s < 180; ++s) csv += std::to_string(1'700'000'040 + s) + "," + std::to_string(s) + "\n";
  constexpr std::string_view m = R"({"vendor":"Acme","time":"time","instrumentValue":"NQ","levels":[{"column":"x"}]})";
  auto r = read(m, csv, 60);
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->values.size(), 3u);
  EXPECT_EQ(r->values[0].value, 59.0);
  EXPECT_EQ(r->notes, (std::vector<std::string>{"kept the last value of each 60 s per series: 3 of 180"}));
  // An interval of 0 means no thinning, so there is nothing to note.
  EXPECT_TRUE(read(m, csv, 0)->notes.empty());
}

}  // namespace
}  // namespace corvane::intel::history
