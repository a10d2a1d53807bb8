/*
 * Checks how decoded level text becomes a table of string cells, whatever its format. Detection
 * picks between delimited text, a JSON list, one JSON object and JSON lines; the table reader then
 * yields columns, and rows that carry their place in the source for later error messages. The list
 * scanner finds where each element of a JSON list begins and ends, which lets a broken record be
 * reported by its number. Cells stay text until the value reader turns one into a number or a
 * missing value.
 */
#include "intel/history/file/level_table.hpp"

#include <gtest/gtest.h>

namespace corvane::intel::history {
namespace {

using Cells = std::vector<std::string>;

TEST(LevelFileFormat, IsRecognisedByItsFirstCharactersAndLines) {
  const struct {
    std::string text;
    LevelTextFormat format;
  } cases[] = {
      {"", LevelTextFormat::delimited},
      {"\xEF\xBB\xBF \n[1]", LevelTextFormat::json_list},
      {"time,a\n1,2", LevelTextFormat::delimited},
      {R"({"a":1})", LevelTextFormat::json_object},
      {"{\n  \"a\": 1\n}\n", LevelTextFormat::json_object},
      {"{\"a\":1}\n\n{\"a\":2}\n", LevelTextFormat::json_lines},
      {"{\"a\":1}\nx\n", LevelTextFormat::json_object},
  };
  // A byte order mark and leading blanks do not count. Text opening with a brace is JSON lines
  // when a further object follows on a later line; if that line is something else, as with x, it
  // stays a single object.
  for (const auto& c : cases) EXPECT_EQ(detect_level_file_format(c.text), c.format) << c.text;
}

TEST(LevelTable, ReadsCsvWithItsDelimiterAndPassesOverBlankLines) {
  auto t = read_level_table("\xEF\xBB\xBF\n  \ntime;a;b;c\n\n1;2;3\n  \n4;5;6;7\n");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->format, "csv");
  EXPECT_EQ(t->delimiter, ';');
  EXPECT_EQ(t->columns, (Cells{"time", "a", "b", "c"}));
  ASSERT_EQ(t->rows.size(), 2u);
  EXPECT_EQ(t->rows[0].line, 5u);
  // A row shorter than the header keeps its three cells and is not filled up to four, so code
  // reading a row must check its length.
  EXPECT_EQ(t->rows[0].cells, (Cells{"1", "2", "3"}));
  EXPECT_EQ(t->rows[1].line, 7u);

  const struct {
    std::string header;
    char delimiter;
  } delimiters[] = {
      {"a;b;c;d", ';'}, {"a,b,c;d;e", ';'}, {"\"x,y,z\";b;c", ';'}, {"a\tb,c\td", '\t'}, {"a|b\tc|d\te", '|'}, {"abc", ','},
  };
  // The mark that occurs most often wins. Ties are settled by a fixed preference: in a,b,c;d;e
  // both occur twice and the semicolon is taken, and in the header with two pipes and two tabs the
  // pipe is. A header with none of them gets the comma.
  for (const auto& d : delimiters) EXPECT_EQ(read_level_table(d.header + "\n")->delimiter, d.delimiter) << d.header;
  // A delimiter passed by the caller replaces the guess, so the semicolon stays inside the first
  // cell.
  EXPECT_EQ(read_level_table("a;b,c\n", ',')->columns, (Cells{"a;b", "c"}));
}

TEST(LevelTable, ReadsJsonRecordsIntoColumnsOfPlainValues) {
  auto t = read_level_table(R"([{"time": 5, "b": {"x": 1}, "a": null}, 7, {"c": "x", "time": 6.5, "d": true}])");
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->format, "json");
  EXPECT_EQ(t->delimiter, std::nullopt);
  // Column b is left out because it holds an object, whereas a null still makes a column, with an
  // empty cell. Names new in a later record, c and d, go after those already found.
  EXPECT_EQ(t->columns, (Cells{"a", "time", "c", "d"}));
  ASSERT_EQ(t->rows.size(), 3u);
  EXPECT_EQ(t->rows[0].cells, (Cells{"", "5", "", ""}));
  // For a JSON list the line is the record's position, counted from 1. The bare 7 is no record but
  // keeps an empty row, which leaves the numbers of later records right.
  EXPECT_EQ(t->rows[1].line, 2u);
  EXPECT_EQ(t->rows[1].cells, (Cells{"", "", "", ""}));
  EXPECT_EQ(t->rows[2].cells, (Cells{"", "6.5", "x", "true"}));

  auto lines = read_level_table("{\"a\":1}\r\n\n{\"a\":\"two\"}\n");
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_EQ(lines->format, "jsonl");
  ASSERT_EQ(lines->rows.size(), 2u);
  EXPECT_EQ(lines->rows[0].line, 1u);
  // JSON lines use the real line number instead, so the blank second line puts the second record
  // at 3.
  EXPECT_EQ(lines->rows[1].line, 3u);
  EXPECT_EQ(lines->rows[1].cells, (Cells{"two"}));
}

TEST(LevelTable, ColumnsComeFromTheFirst200RecordsOnly) {
  std::string text = "[";
  for (int i = 0; i < 200; ++i) text += R"({"a":1},)";
  // This is record 201. Its row is kept, but "late" first appears past the 200 records searched
  // for names and gets no column.
  text += R"({"a":2,"late":3}])";
  auto t = read_level_table(text);
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->columns, (Cells{"a"}));
  EXPECT_EQ(t->rows.size(), 201u);
}

TEST(LevelTable, RefusesFilesItCannotMakeATableOf) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"", "the file is empty"},
      {" \n\t\n \r\n", "the file is empty"},
      {R"({"a": 1})", "the file is one JSON object, not a list of records: read it with the vendor's adapter, or a JavaScript one"},
      {"{\n\"a\": 1,\n\"b\": 2\n}", "the file is one JSON object, not a list of records: read it with the vendor's adapter, or a JavaScript one"},
      {R"([{"a":1}, {"a":2})", "the JSON list does not end"},
      {"[1, 2, 3]", "the JSON holds no records with plain values (a nested format needs the vendor's adapter or a JavaScript one)"},
      {R"([{"a":[1]}, {"b":{}}])", "the JSON holds no records with plain values (a nested format needs the vendor's adapter or a JavaScript one)"},
  };
  for (const auto& c : cases) {
    auto t = read_level_table(c.text);
    ASSERT_FALSE(t) << c.text;
    EXPECT_EQ(t.error(), c.error);
  }
  auto bad_record = read_level_table(R"([{"a":1}, {"a":}])");
  ASSERT_FALSE(bad_record);
  // Just the prefix is compared, because what follows is the detail of the parse failure. The
  // position counts from 1, as in the rows.
  EXPECT_TRUE(bad_record.error().starts_with("record 2: ")) << bad_record.error();
  auto bad_line = read_level_table("{\"a\":1}\n\n{\"a\"\n");
  ASSERT_FALSE(bad_line);
  EXPECT_TRUE(bad_line.error().starts_with("line 3: ")) << bad_line.error();
}

TEST(JsonListScan, SplitsTopLevelElementsOutsideStrings) {
  // The string in the first element holds a closing bracket, a comma, an escaped quote and an
  // opening brace. A scanner that missed the escape would end the string too early and split
  // there.
  const std::string text = " [ {\"a\":\"],\\\"{\"} , [1,[2]],\"x\" ,3 ] trailing";
  auto scan = scan_json_list(text);
  // The list ends at its own bracket, so the word after it does not make the scan incomplete.
  EXPECT_TRUE(scan.complete);
  std::vector<std::string> parts;
  for (auto [at, len] : scan.spans) parts.push_back(text.substr(at, len));
  EXPECT_EQ(parts, (Cells{"{\"a\":\"],\\\"{\"}", "[1,[2]]", "\"x\"", "3"}));

  auto limited = scan_json_list(text, 2);
  // Stopping at the limit leaves the end of the list unseen, so a limited scan must not be taken
  // for a broken list.
  EXPECT_FALSE(limited.complete);
  EXPECT_EQ(limited.spans.size(), 2u);
  // Blank text counts as complete with nothing in it, while an object or a list without its
  // closing bracket does not.
  EXPECT_TRUE(scan_json_list(" \n").complete);
  EXPECT_FALSE(scan_json_list("{}").complete);
  EXPECT_FALSE(scan_json_list("[1, 2").complete);
  EXPECT_EQ(scan_json_list("[]").spans.size(), 0u);
}

TEST(ValueCell, ReadsNumbersAndMissingMarkers) {
  const struct {
    std::string cell;
    std::optional<double> value;  // none: missing
  } cases[] = {
      {"", std::nullopt},          {"  N/A ", std::nullopt}, {"\xE2\x80\x94", std::nullopt}, {"NULL", std::nullopt},
      {"none", std::nullopt},      {"-", std::nullopt},      {"inf", std::nullopt},          {"1e400", std::nullopt},
      {"0", 0.0},                  {"1,234.50", 1234.5},     {"$ 4 500", 4500.0},            {"1,5", 15.0},
      {"-2.5e3", -2500.0},         {"+7", 7.0},              {"1_000", 1000.0},
  };
  // Commas are grouping marks and not decimal ones, so 1,5 reads as 15. Text that gives no finite
  // number, such as inf or 1e400, which is too large for a double, counts as missing and not as an
  // error.
  for (const auto& c : cases) {
    auto r = read_value_cell(c.cell);
    ASSERT_TRUE(r) << c.cell << ": " << r.error();
    if (c.value) {
      ASSERT_TRUE(std::holds_alternative<double>(*r)) << c.cell;
      EXPECT_EQ(std::get<double>(*r), *c.value) << c.cell;
    } else {
      EXPECT_TRUE(std::holds_alternative<MissingValue>(*r)) << c.cell;
    }
  }
  for (std::string bad : {"12.5abc", " --5 ", "abc", "1.2.3"}) {
    auto r = read_value_cell(bad);
    ASSERT_FALSE(r) << bad;
    // The message quotes the cell without its outer blanks: for " --5 " the expected text takes
    // three characters from position 1, which gives "--5".
    EXPECT_EQ(r.error(), std::string(bad.find_first_not_of(' ') == 0 ? bad : bad.substr(1, bad.size() - 2)) + " is not a number");
  }
}

}  // namespace
}  // namespace corvane::intel::history
