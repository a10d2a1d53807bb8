// The written forms of the statistics, calendar, day, tag, catalog and change records:
// every key present, empty lists as [], integers where the field is one and non-finite
// numbers as null; and the text checks of the export and the search.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/json/json.hpp"
#include "journal/model/calendar.hpp"
#include "journal/model/catalog.hpp"
#include "journal/model/days.hpp"
#include "journal/model/stats.hpp"
#include "journal/model/text_checks.hpp"

namespace corvane::journal {
namespace {

// Mostly default-built records are written, so the checks show what a reader gets when there is no
// data. The key counts are exact, and adding a field to a record means raising its number here.
TEST(ReportWriters, EmptyAndNullForms) {
  const json::Value by = json::to_value(Breakdowns{});
  ASSERT_EQ(by.as_object().size(), 18u);
  for (const auto& [key, v] : by.as_object()) EXPECT_EQ(json::print(v), "[]") << key;

  // JSON has no NaN, so the ratio becomes null in both the tree and the text. The streak is an
  // integer field and prints as -2 with no decimal point, while the f64 zero prints as 0.0.
  Overview o;
  o.current_streak = -2;
  o.sharpe = std::numeric_limits<double>::quiet_NaN();
  const json::Value ov = json::to_value(o);
  EXPECT_EQ(ov.as_object().size(), 36u);
  EXPECT_EQ(json::print(*ov.as_object().find("currentStreak")), "-2");
  EXPECT_TRUE(ov.as_object().find("sharpe")->is_null());
  EXPECT_TRUE(ov.as_object().find("bestDay")->is_null());
  EXPECT_NE(json::to_text(o).find(R"("sharpe":null)"), std::string::npos);
  EXPECT_NE(json::to_text(o).find(R"("largestWin":0.0)"), std::string::npos);

  CalendarOutput cal;
  cal.from = core::CalendarDate(2026, 3, 1);
  cal.to = core::CalendarDate(2026, 3, 31);
  // One day is enough to fix the order of the text: the range first, then the list, and the date
  // as the first key inside each day.
  cal.days.push_back(CalendarDay{core::CalendarDate(2026, 3, 2), Bucket{}, true, 0});
  const std::string cal_text = json::to_text(cal);
  EXPECT_TRUE(cal_text.starts_with(R"({"from":"2026-03-01","to":"2026-03-31","days":[{"date":"2026-03-02",)"))
      << cal_text;

  DayEntry day;
  day.date = core::CalendarDate(2026, 3, 2);
  const json::Value d = json::to_value(day);
  EXPECT_EQ(d.as_object().size(), 10u);
  for (const char* key : {"startedAt", "updatedAt", "prev", "next"}) EXPECT_TRUE(d.as_object().find(key)->is_null());
  // Missing text is written as an empty string, unlike the four null fields above it.
  EXPECT_EQ(json::print(*d.as_object().find("content")), R"("")");

  // The last two zeros are written differently, `uses` as the integer 0 and `net` as the f64 0.0.
  Tag tag{"tag-1", "A+", "#22aa44", "", 0, 0};
  EXPECT_EQ(json::to_text(tag), R"({"id":"tag-1","name":"A+","color":"#22aa44","group":"","uses":0,"net":0.0})");

  const json::Value catalog = json::to_value(JournalCatalog{});
  EXPECT_EQ(catalog.as_object().size(), 13u);
  EXPECT_EQ(json::print(*catalog.as_object().find("revision")), "0");
  EXPECT_EQ(json::print(*catalog.as_object().find("platforms")), "[]");

  // A hand-kept account has no platform, and this is written as null with the key still present.
  JournalAccount manual{"m1", "Hand", FillOrigin::manual, std::nullopt, 2};
  EXPECT_EQ(json::to_text(manual), R"({"id":"m1","name":"Hand","origin":"manual","platform":null,"trades":2})");

  EXPECT_EQ(json::to_text(JournalChange{7, "edit", {}}), R"({"revision":7,"reason":"edit","tradeIds":[]})");

  journal::Setup setup;
  EXPECT_TRUE(json::to_value(setup).as_object().find("studyId")->is_null());
}

// When no input field is required, the schema has no `required` key at all, not an empty list,
// hence the check for a null pointer. Each property has a null default, so giving null and leaving
// the key out mean the same.
TEST(ReportSchemas, InputsForbidOtherKeysOutputsRequireAll) {
  for (const json::Value& s : {json::schema_document<GetStatsInput>(json::Direction::input),
                               json::schema_document<GetCalendarInput>(json::Direction::input)}) {
    EXPECT_FALSE(s.as_object().find("additionalProperties")->as_bool());
    EXPECT_EQ(s.as_object().find("required"), nullptr);
    for (const auto& [key, p] : s.as_object().find("properties")->as_object()) {
      EXPECT_TRUE(p.as_object().find("default")->is_null()) << key;
    }
  }
  const json::Value stats = json::schema_document<JournalStats>(json::Direction::output);
  // The counts cover every key of the output. For the catalog, 13 is also the number of keys its
  // writer produced in the test above.
  EXPECT_EQ(stats.as_object().find("required")->as_array().size(), 10u);
  const json::Value catalog = json::schema_document<JournalCatalog>(json::Direction::output);
  EXPECT_EQ(catalog.as_object().find("required")->as_array().size(), 13u);
}

// A comma, a double quote or a line feed puts the field in quotes, and inner quotes are doubled,
// so `say "hi"` becomes `"say ""hi"""`. Other text, including the empty one, comes back unchanged.
TEST(TextChecks, CsvFieldAndLowercasedSearch) {
  struct Row {
    std::string in, out;
  };
  const Row rows[] = {
      {"Long", "Long"},
      {"a, b", "\"a, b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"cr\ronly", "cr\ronly"},
      {"", ""},
  };
  for (const Row& r : rows) EXPECT_EQ(csv_field(r.in), r.out) << r.in;

  // The first argument is already in lower case, and only the text searched is lowered. Lowering
  // covers letters outside ASCII, so Ä matches ä. It does not fold ß into ss, so `straße` is found
  // in the second word, not in STRASSE. Spaces count: "ab" is not in "a b".
  EXPECT_TRUE(contains_lowercased("breakout", "Opening Breakout"));
  EXPECT_TRUE(contains_lowercased("straße", "STRASSE or Straße"));
  EXPECT_TRUE(contains_lowercased("ärger", "ÄRGER"));
  EXPECT_FALSE(contains_lowercased("ab", "a b"));
}

}  // namespace
}  // namespace corvane::journal
