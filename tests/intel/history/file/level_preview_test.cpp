/*
 * Checks the preview a user sees of a level file before importing it: the detected format, the
 * header, the first rows and a guess of kind for each column. The fixture tests go through files
 * on disk, where the byte cap, compression and file errors matter, while the text tests hand over
 * a string directly and look at the formats. Long JSON values are shortened for display, and the
 * last test pins that shortening by itself. Limits such as 20 rows, 3 examples and 120 characters
 * appear here as plain numbers, so they have to change together with the code.
 */
#include "intel/history/file/level_preview.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/json/json.hpp"
#include "support/gzip_text.hpp"

namespace corvane::intel::history {
namespace {
namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

class LevelPreview : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "level-preview-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Returns the full path, so that a call can stand directly as the argument of the preview.
  fs::path write(const std::string& name, std::string_view bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path dir_;
};

// Row i has the price 21000 + i with .5 added, so row 0 gives 21000.5 and row 2 gives 21002.5. The
// minute starts again at 00 after 60 rows, which would repeat times in longer files.
std::string csv_rows(int n) {
  std::string csv = "time,instrument,call_wall,put_wall\n";
  for (int i = 0; i < n; ++i) csv += fmt::format("2026-10-07 09:{:02}:00,NDX,{}.5,n/a\n", i % 60, 21000 + i);
  return csv;
}

TEST_F(LevelPreview, ShowsTheHeadOfACsvWithAGuessPerColumn) {
  auto p = preview_level_file(write("acme.csv", csv_rows(30)));
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->file_name, "acme.csv");
  EXPECT_EQ(p->format, "csv");
  EXPECT_EQ(p->delimiter, ",");
  EXPECT_FALSE(p->compressed);
  EXPECT_FALSE(p->partial);
  EXPECT_EQ(p->header, (Strings{"time", "instrument", "call_wall", "put_wall"}));
  // The file has 30 rows and the preview stops at 20, yet partial stays false above: that flag
  // tells of a cut by the byte cap, not by the row limit.
  EXPECT_EQ(p->rows.size(), 20u);
  ASSERT_EQ(p->columns.size(), 4u);
  EXPECT_EQ(p->columns[0].kind, "time");
  EXPECT_EQ(p->columns[0].time_format, "%Y-%m-%d %H:%M:%S%.f");
  // The guessed pattern has no offset in it, so the user must name a zone before the times mean
  // anything.
  EXPECT_TRUE(p->columns[0].needs_zone);
  EXPECT_EQ(p->columns[1].kind, "text");
  EXPECT_EQ(p->columns[2].kind, "number");
  EXPECT_EQ(p->columns[2].examples, (Strings{"21000.5", "21001.5", "21002.5"}));
  EXPECT_EQ(p->columns[3].kind, "number");  // missing markers count as numbers
}

TEST_F(LevelPreview, ReadsOnlyTheHeadAndDropsARowTheCapMayHaveCut) {
  const std::string csv = csv_rows(5);
  // The cap equals the file's size, so nothing is cut and the fifth row stays.
  auto whole = preview_level_file(write("five.csv", csv), csv.size());
  EXPECT_EQ(whole->rows.size(), 5u);
  EXPECT_FALSE(whole->partial);
  // With one byte more than the cap, the head still ends with the whole fifth row. The preview
  // drops it all the same, since the last row of a cut head may be incomplete, and four remain.
  auto cut = preview_level_file(write("five-more.csv", csv + "x"), csv.size());
  EXPECT_TRUE(cut->partial);
  EXPECT_EQ(cut->rows.size(), 4u);

  // A gzip head cut inside a character previews; bytes that are not text do not.
  std::string text = "a\n" + std::string(40, 'x') + "\xC3\xA9\xC3\xA9";
  const std::string gz = corvane::testing::gzip_text(text);
  // The text is 2 + 40 + 4 = 46 bytes and the cap 45, counted after decompression. That keeps the
  // first two-byte character and just half of the second.
  auto gzipped = preview_level_file(write("cut.csv.gz", gz), 43 + 2);
  ASSERT_TRUE(gzipped) << gzipped.error();
  EXPECT_TRUE(gzipped->compressed);
  EXPECT_EQ(gzipped->file_name, "cut.csv.gz");
  // The size reported is that of the file on disk, still compressed.
  EXPECT_EQ(gzipped->bytes, gz.size());
  EXPECT_EQ(preview_level_file(write("bin.dat", "\x01\xFF\xFE\x80 abc")).error(), "bin.dat is not text (nor gzip-compressed text)");
  EXPECT_EQ(preview_level_file(dir_ / "none.csv").error(), "none.csv: no such file");
}

TEST(LevelPreviewText, ShowsEachFormat) {
  auto tabs = preview_level_text("a\tb\n1\t2\n", true);
  // The tab is shown as a backslash and a t, two characters, so that it can be seen.
  EXPECT_EQ(tabs.delimiter, "\\t");

  const std::string long_text(130, 'y');
  // The first record cannot be parsed. It is passed over without failing the preview, which leaves
  // the 19 good ones as rows.
  std::string list = "[{\"broken\": }";
  for (int i = 0; i < 19; ++i) list += fmt::format(R"(, {{"t": {}, "note": "{}", "tags": [1,2,3,4,5]}})", i, long_text);
  list += "]";
  auto json = preview_level_text(list, true);
  EXPECT_EQ(json.format, "json");
  // The tags column is missing because its values are lists, and a table cell takes plain values
  // only.
  EXPECT_EQ(json.header, (Strings{"note", "t"}));
  ASSERT_EQ(json.rows.size(), 19u);
  EXPECT_EQ(json.rows[0][0], std::string(119, 'y') + "\u2026");
  // The sample keeps the nested list but shows its first three elements, then a marker counting
  // the other two.
  EXPECT_EQ(core::json::to_text(*json.sample),
            "{\"note\":\"" + std::string(119, 'y') + "\u2026\",\"t\":0,\"tags\":[1,2,3,\"\u2026 2 more\"]}");

  auto csv_long = preview_level_text("a\n" + long_text + "\n", true);
  EXPECT_EQ(csv_long.rows[0][0], long_text);  // CSV cells are shown whole

  auto object = preview_level_text(R"({"b": 1, "a": {"x": 2}})", true);
  EXPECT_EQ(object.format, "json_object");
  EXPECT_EQ(object.header, (Strings{"b"}));
  EXPECT_EQ(object.rows.size(), 1u);

  auto nested = preview_level_text(R"([{"b": [1], "a": {"x": 2}}])", true);
  // No record here has a plain value, so the header falls back to naming the nested keys and there
  // are no rows.
  EXPECT_EQ(nested.header, (Strings{"a", "b"}));
  EXPECT_TRUE(nested.rows.empty());

  auto empty = preview_level_text("", true);
  EXPECT_EQ(empty.format, "text");
  EXPECT_TRUE(empty.header.empty());
}

TEST(DisplayText, CutsPastOneHundredAndTwentyCharacters) {
  const std::string e = "\xC3\xA9";  // two bytes, one character
  std::string of120, of121;
  for (int i = 0; i < 120; ++i) of120 += e;
  of121 = of120 + "z";
  EXPECT_EQ(cut_display_text(of120), of120);
  // 121 characters become 119 and an ellipsis, 120 in total. Each kept character has two bytes, so
  // the cut falls at byte 238 and not inside a character.
  EXPECT_EQ(cut_display_text(of121), of120.substr(0, 119 * 2) + "\u2026");
}

}  // namespace
}  // namespace corvane::intel::history
