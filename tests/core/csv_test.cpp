#include "core/csv.hpp"

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

std::vector<CsvRecord> read_all(std::string_view text, char delimiter = ',') {
  CsvReader reader{text, delimiter};
  std::vector<CsvRecord> out;
  while (auto r = reader.next_record()) out.push_back(std::move(*r));
  EXPECT_FALSE(reader.next_record().has_value());  // stays finished
  return out;
}

using Fields = std::vector<std::string>;

TEST(Csv, FieldsOfOneLine) {
  const std::pair<std::string_view, Fields> cases[] = {
      {"a,\"b,c\",d", {"a", "b,c", "d"}},
      {"\"\"\"\"", {"\""}},               // a doubled quote inside quotes
      {"\"\",x", {"", "x"}},              // an empty quoted field
      {"ab\"c,d\"", {"abc,d"}},           // a quote in mid-field starts quoting
      {"  a  , \" b \" ,c", {"a", "b", "c"}},  // trimmed after unquoting
      {"a,,b,", {"a", "", "b", ""}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"unterminated,x", {"unterminated,x"}},  // never fails
  };
  for (const auto& [text, fields] : cases) {
    const auto records = read_all(text);
    ASSERT_EQ(records.size(), 1u) << text;
    EXPECT_EQ(records[0].fields, fields) << text;
    EXPECT_EQ(records[0].raw, text);
  }
}

TEST(Csv, LinesRawTextsAndLineNumbers) {
  const auto records = read_all("h1,h2\r\n\"multi\nline\",2\r\nlast,3\n");
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].fields, (Fields{"h1", "h2"}));
  EXPECT_EQ(records[0].raw, "h1,h2");
  EXPECT_EQ(records[0].line, 1u);
  EXPECT_EQ(records[1].fields, (Fields{"multi\nline", "2"}));
  EXPECT_EQ(records[1].raw, "\"multi\nline\",2");
  EXPECT_EQ(records[1].line, 2u);
  EXPECT_EQ(records[2].fields, (Fields{"last", "3"}));
  EXPECT_EQ(records[2].line, 4u);  // one higher because of the quoted newline
  // A trailing newline yields a last record with one empty field and a blank raw text.
  EXPECT_EQ(records[3].fields, (Fields{""}));
  EXPECT_EQ(records[3].raw, "");
  EXPECT_EQ(records[3].line, 5u);
}

TEST(Csv, EmptyTextAndOtherDelimiters) {
  const auto empty = read_all("");
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(empty[0].fields, (Fields{""}));
  EXPECT_EQ(empty[0].line, 1u);

  const auto semis = read_all("a;b,c;d", ';');
  ASSERT_EQ(semis.size(), 1u);
  EXPECT_EQ(semis[0].fields, (Fields{"a", "b,c", "d"}));
  const auto tabs = read_all("a\t b\t", '\t');
  EXPECT_EQ(tabs[0].fields, (Fields{"a", "b", ""}));
}

TEST(Csv, SniffDelimiter) {
  const std::pair<std::string_view, char> cases[] = {
      {"a;b;c,d", ';'},
      {"a|b;c", '|'},            // a tie goes to the later candidate
      {"abc", ','},
      {"", ','},
      {"a\tb\tc;d", '\t'},
      {"\"x;y;z\",a,b", ','},    // delimiters inside quotes do not count
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(sniff_delimiter(text), expected) << text;
}

}  // namespace
}  // namespace corvane::core
