/*
 * Checks how a level file named by a user is found, read and turned into text. A path is first
 * resolved against the two allowed roots, the home and data directories, then read under a byte
 * cap with gzip unpacked, and the bytes are last decoded as UTF-8. The tests build real files,
 * folders and symbolic links in a temporary directory, because the rules depend on what the file
 * system holds at the time of each call. Refusals are compared by their exact wording where the
 * text is fixed, so changing a message means changing it here too.
 */
#include "intel/history/file/level_file.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/gzip_text.hpp"

namespace corvane::intel::history {
namespace {
namespace fs = std::filesystem;

using corvane::testing::gzip_text;

// A home and a data directory under one throw-away folder, with a file outside both.
class LevelFileRoots : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string; afterwards it holds the real directory name.
    std::string pattern = (fs::temp_directory_path() / "level-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    base_ = pattern;
    home_ = base_ / "home";
    data_ = base_ / "data";
    fs::create_directories(home_);
    fs::create_directories(data_);
    write(base_ / "outside.csv", "a,b\n");
  }
  void TearDown() override { fs::remove_all(base_); }
  static void write(const fs::path& p, std::string_view bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are on disk before the caller goes on.
    std::ofstream(p, std::ios::binary) << bytes;
  }
  auto resolve(std::string_view text) { return resolve_level_file_path(text, home_, data_); }
  fs::path base_, home_, data_;
};

TEST_F(LevelFileRoots, ResolvesOnlyRegularFilesUnderTheRoots) {
  write(home_ / "levels.csv", "a\n");
  write(data_ / "d.csv", "a\n");
  fs::create_directories(home_ / "folder");
  fs::create_symlink(base_ / "outside.csv", home_ / "link.csv");
  fs::create_directories(base_ / "homely");  // shares the home's name as a prefix only
  write(base_ / "homely" / "x.csv", "a\n");

  // Blanks around the text are dropped and ~/ stands for the home directory. The expected side
  // goes through canonical because the temporary directory may itself be reached through a link.
  EXPECT_EQ(*resolve("  ~/levels.csv "), fs::canonical(home_ / "levels.csv"));
  EXPECT_EQ(*resolve((data_ / "d.csv").string()), fs::canonical(data_ / "d.csv"));
  const struct {
    std::string text, error;
  } refusals[] = {
      {"  ", "give the file's path"},
      {"levels.csv", "levels.csv: give the full path (or one starting with ~/)"},
      {"~", "~: give the full path (or one starting with ~/)"},
      {"~/missing.csv", "~/missing.csv: no such file"},
      {"~/folder", "~/folder is not a file"},
      {"~/link.csv", "~/link.csv is outside your home and Corvane's data directory; files are only read from there"},
      {(data_ / ".." / "outside.csv").string(),
       (data_ / ".." / "outside.csv").string() +
           " is outside your home and Corvane's data directory; files are only read from there"},
      {(base_ / "homely" / "x.csv").string(),
       (base_ / "homely" / "x.csv").string() +
           " is outside your home and Corvane's data directory; files are only read from there"},
  };
  // Each message begins with the text as the user typed it, not with the expanded path, except for
  // blank input, which has nothing to quote.
  for (const auto& c : refusals) {
    auto r = resolve(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(LevelFileRoots, ReadRefusesALinkSwappedInAfterTheCheck) {
  write(home_ / "day.csv", "a\n");
  // The path is resolved while day.csv is still a regular file. The read then gets that same path
  // after a link has taken its place, so it has to judge the file again by itself.
  const auto resolved = *resolve("~/day.csv");
  fs::remove(home_ / "day.csv");
  fs::create_symlink(base_ / "outside.csv", home_ / "day.csv");
  auto read = read_level_file(resolved);
  ASSERT_FALSE(read);
  // Errors of the read name just the file, day.csv, whereas errors of the resolve step repeat the
  // whole text given.
  EXPECT_EQ(read.error(), "day.csv is not a file");
  fs::remove(home_ / "day.csv");
  EXPECT_EQ(read_level_file(resolved).error(), "day.csv: no such file");
}

TEST_F(LevelFileRoots, ReadsGzipByItsFirstBytesAndEveryMember) {
  // Two gzip streams one after the other are a valid gzip file. A reader that stops at the end of
  // the first would return "a,b\n" and lose the second row.
  write(home_ / "acme.csv.gz", gzip_text("a,b\n") + gzip_text("1,2\n"));
  write(home_ / "acme.csv", gzip_text("a\n"));
  write(home_ / "a.gz.gz", gzip_text("x"));
  // A gzip header takes at least ten bytes, so twelve leave at most two of compressed data and no
  // trailer.
  write(home_ / "cut.gz", gzip_text("a,b,c,d,e,f\n").substr(0, 12));
  auto two = read_level_file(home_ / "acme.csv.gz");
  ASSERT_TRUE(two) << two.error();
  EXPECT_EQ(two->name, "acme.csv");
  EXPECT_EQ(two->bytes, "a,b\n1,2\n");
  // The name has no .gz ending, yet the bytes are unpacked: content decides, not the name.
  EXPECT_EQ(read_level_file(home_ / "acme.csv")->bytes, "a\n");
  // Both .gz endings go from the name, although the bytes were compressed once.
  EXPECT_EQ(read_level_file(home_ / "a.gz.gz")->name, "a");
  auto cut = read_level_file(home_ / "cut.gz");
  ASSERT_FALSE(cut);
  EXPECT_TRUE(cut.error().starts_with("could not read it: ")) << cut.error();
}

TEST_F(LevelFileRoots, TheCapHoldsAfterDecompression) {
  // A small cap shows the rule; the full cap is the same code with 768 MB.
  write(home_ / "exact.csv", std::string(64, 'a'));
  write(home_ / "over.csv", std::string(65, 'a'));
  write(home_ / "over.csv.gz", gzip_text(std::string(65, 'a')));
  EXPECT_TRUE(read_level_file(home_ / "exact.csv", 64));
  // The message has fixed wording and says 768 MB whatever cap is passed, here 64 bytes.
  EXPECT_EQ(read_level_file(home_ / "over.csv", 64).error(), "over.csv is larger than 768 MB; split it");
  EXPECT_EQ(read_level_file(home_ / "over.csv.gz", 64).error(), "over.csv.gz is larger than 768 MB; split it");
  // Bytes already in memory get another message than a file on disk, and the name keeps its .gz in
  // it.
  EXPECT_EQ(level_file_from_bytes("d.json.gz", gzip_text(std::string(65, 'a')), 64).error(),
            "d.json.gz is larger than 768 MB once decompressed");
  auto day = level_file_from_bytes("d.json.gz", gzip_text("[1]"), 64);
  EXPECT_EQ(day->name, "d.json");
  EXPECT_EQ(day->bytes, "[1]");
  EXPECT_EQ(level_file_from_bytes("d.json.gz", "[1]")->name, "d.json.gz");  // not gzip: as given
}

TEST(LevelFileFullCap, AFileOfExactlyTheCapIsReadAndOneByteMoreIsNot) {
  std::string pattern = (fs::temp_directory_path() / "level-cap-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  {
    std::ofstream(dir / "big.csv", std::ios::binary) << "";
  }
  // resize_file needs an existing file, hence the empty one written above. It extends the file
  // with zero bytes, which spares the test from writing the full cap itself.
  fs::resize_file(dir / "big.csv", kLevelFileCap);
  EXPECT_EQ(read_level_file(dir / "big.csv")->bytes.size(), kLevelFileCap);
  fs::resize_file(dir / "big.csv", kLevelFileCap + 1);
  EXPECT_EQ(read_level_file(dir / "big.csv").error(), "big.csv is larger than 768 MB; split it");
  fs::remove_all(dir);
}

TEST(LevelText, DropsAByteOrderMarkAndRefusesAnythingButUtf8) {
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows, and the "a" would become part of it.
  EXPECT_EQ(*decode_level_text({"a.csv", "\xEF\xBB\xBF" "a,b"}), "a,b");
  EXPECT_EQ(*decode_level_text({"a.csv", "caf\xC3\xA9 \xE2\x80\x94"}), "caf\xC3\xA9 \xE2\x80\x94");
  // The first string gets its length, 6, since it holds zero bytes that would otherwise end it
  // early. The cases are UTF-16 with its mark, a lone Latin-1 byte, a sequence cut after its first
  // byte, an encoded surrogate and an overlong slash.
  for (std::string bytes : {std::string("\xFF\xFE" "a\0b\0", 6), std::string("caf\xE9"), std::string("\xC3"),
                            std::string("\xED\xA0\x80"), std::string("\xC0\xAF")}) {
    auto r = decode_level_text({"a.csv", bytes});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "a.csv is not UTF-8 text");
  }
}

}  // namespace
}  // namespace corvane::intel::history
