// Number cells as the platforms write them: both decimal marks, thousands groups, the
// accounting forms of a loss, and the cells that read two ways unless the file tells.
#include <gtest/gtest.h>

#include "journal/import/number_cells.hpp"

namespace corvane::journal {
namespace {

using Kind = NumberForm::Kind;

std::string text_of(const core::ExactDecimal& d) { return d.to_string(); }

TEST(NumberCells, EachCellOnItsOwn) {
  struct Case {
    std::string cell;
    Kind kind;
    std::string value;  // plain, point, comma: the number; two_way: "as point|as comma"
  };
  const Case cases[] = {
      {"21012.25", Kind::point, "21012.25"},
      {"21012,25", Kind::comma, "21012.25"},  // a European export: never 2,101,225
      {"21.012,25", Kind::comma, "21012.25"},
      {"21,012.25", Kind::point, "21012.25"},
      {"1.234.567", Kind::comma, "1234567"},
      {"1,234,567", Kind::point, "1234567"},
      {"1 234,50", Kind::comma, "1234.50"},
      {"1\xC2\xA0" "234,50", Kind::comma, "1234.50"},
      {"0,125", Kind::comma, "0.125"},       // no group starts with 0
      {"12345,678", Kind::comma, "12345.678"},  // a first group of five digits is no group
      {",5", Kind::comma, "0.5"},
      {"25", Kind::plain, "25"},
      {"1.5e3", Kind::point, "1500"},
      {"1e15", Kind::plain, "1000000000000000"},
      {"100000000000000000000", Kind::plain, "100000000000000000000"},
      {"$(12.50)", Kind::point, "-12.50"},  // the accounting loss
      {"($12.50)", Kind::point, "-12.50"},
      {"(12.5)", Kind::point, "-12.5"},
      {"-$12.50", Kind::point, "-12.50"},
      {"$-12.50", Kind::point, "-12.50"},
      {"(-5)", Kind::plain, "5"},
      {"$1,234.50", Kind::point, "1234.50"},
      {"(1,234.50)", Kind::point, "-1234.50"},
      {"12%", Kind::plain, "12"},
      {"1,234", Kind::two_way, "1234|1.234"},
      {"1.234", Kind::two_way, "1.234|1234"},
      {"-21,012", Kind::two_way, "-21012|-21.012"},
  };
  for (const auto& c : cases) {
    const NumberForm f = number_form(c.cell);
    EXPECT_EQ(f.kind, c.kind) << c.cell;
    if (f.kind == Kind::two_way) {
      EXPECT_EQ(text_of(f.as_point) + "|" + text_of(f.as_comma), c.value) << c.cell;
    } else if (f.kind != Kind::not_number) {
      EXPECT_EQ(text_of(f.value), c.value) << c.cell;
    }
  }
  for (std::string_view no : {"", "$", "abc", "(", "1.2.3", "1,23,456", "1_000", "1.234,5.6", "1,5e3,2", "--5",
                              "1e", "12-", "1.234,567.8"})
    EXPECT_EQ(number_form(no).kind, Kind::not_number) << no;
}

TEST(NumberCells, TheFileDecidesATwoWayCellOrRefusesIt) {
  const std::vector<std::string> point_file = {"21012.25", "1,234", "3"};
  const std::vector<std::string> comma_file = {"21012,25", "1.234"};
  const std::vector<std::string> both = {"21012,25", "21012.25", "1,234"};
  const std::vector<std::string> silent = {"1,234", "2"};
  EXPECT_EQ(decimal_mark_of(point_file), DecimalMark::point);
  EXPECT_EQ(decimal_mark_of(comma_file), DecimalMark::comma);
  EXPECT_EQ(decimal_mark_of(both), DecimalMark::mixed);
  EXPECT_EQ(decimal_mark_of(silent), DecimalMark::unknown);

  // The number a cell holds (none for none), the cell read without a refusal.
  const auto number = [](std::optional<std::string> cell, DecimalMark mark) -> std::optional<std::string> {
    const AmountRead read = read_amount(cell, mark);
    EXPECT_TRUE(read) << cell.value_or("<none>");
    if (!read || !*read) return std::nullopt;
    return (*read)->to_string();
  };
  const std::optional<std::string> cell = "1,234";
  EXPECT_EQ(number(cell, DecimalMark::point), "1234");
  EXPECT_EQ(number(cell, DecimalMark::comma), "1.234");
  for (DecimalMark unsure : {DecimalMark::unknown, DecimalMark::mixed}) {
    const auto refused = read_amount(cell, unsure);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "\"1,234\" reads as 1234 or as 1.234, and the file's other numbers do not show which");
  }
  // A cell that tells its own style reads so whatever the file shows.
  EXPECT_EQ(number(std::string("21012,25"), DecimalMark::point), "21012.25");
  EXPECT_EQ(number(std::string(" "), DecimalMark::unknown), std::nullopt);
  EXPECT_EQ(number(std::nullopt, DecimalMark::unknown), std::nullopt);
  EXPECT_EQ(number(std::string("n/a"), DecimalMark::point), std::nullopt);
}

}  // namespace
}  // namespace corvane::journal
