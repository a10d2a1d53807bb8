// Installing an update package over a temporary installation: a sound package is swapped
// in with the old folder kept until the new shell runs; a package with an unsafe entry
// changes nothing.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "desktop/updater/install.hpp"

namespace corvane::desktop {
namespace {
namespace fs = std::filesystem;

// Builds tar packages in memory with libarchive and installs them over a small installation in a
// temporary folder. Each test describes its package as a list of Entry values, which tar() turns
// into bytes for install_package. The fixture writes an old installation first, and state()
// renders the whole temporary root as sorted text, so one string comparison covers the
// installation, the kept folder and anything left beside them. Because the root is the parent of
// the installation, stray files next to it show up as well.
struct Entry {
  std::string path;
  std::string data;            // a file's contents
  char kind = 'f';             // 'f' file, 'd' folder, 'l' symbolic link, 'h' hard link
  std::string target;          // of a link
  unsigned mode = 0644;
};

std::vector<std::uint8_t> tar(const std::vector<Entry>& entries) {
  // libarchive writes into this fixed block of 1,048,576 bytes and cannot grow it, so the entries
  // with their headers and padding have to fit.
  std::vector<std::uint8_t> out(1 << 20);
  std::size_t used = 0;
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& en : entries) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, en.path.c_str());
    archive_entry_set_perm(e, en.mode);
    if (en.kind == 'd') archive_entry_set_filetype(e, AE_IFDIR);
    if (en.kind == 'f') {
      archive_entry_set_filetype(e, AE_IFREG);
      // The size goes into the header, so it must be set before archive_write_header, and the data
      // may follow only after it.
      archive_entry_set_size(e, static_cast<la_int64_t>(en.data.size()));
    }
    if (en.kind == 'l') {
      archive_entry_set_filetype(e, AE_IFLNK);
      archive_entry_set_symlink(e, en.target.c_str());
    }
    if (en.kind == 'h') {
      // A tar hard link is a regular entry with a link target and no data of its own, which is why
      // nothing is written for 'h' below.
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_hardlink(e, en.target.c_str());
    }
    archive_write_header(a, e);
    if (en.kind == 'f') archive_write_data(a, en.data.data(), en.data.size());
    archive_entry_free(e);
  }
  // Closing writes the end of the archive, so `used` is final only after it and the buffer may be
  // cut to size only then.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// Gives an empty string for a file that cannot be opened, so a missing file fails a comparison
// with its expected contents.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class Install : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run side by side out of each other's folders.
    root_ = fs::temp_directory_path() / ("corvane-install-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    app_ = root_ / "corvane";
    // Clears what an earlier process with the same id may have left after ending without TearDown.
    fs::remove_all(root_);
    fs::create_directories(app_ / "bin");
    std::ofstream(app_ / "bin" / "corvane-desktop") << "old shell";
    std::ofstream(app_ / "notes.txt") << "old notes";
  }
  void TearDown() override { fs::remove_all(root_); }
  // The installation's files with their contents, and anything else beside it.
  std::string state() {
    std::string out;
    std::set<std::string> lines;
    // The iterator's order is unspecified, so the lines pass through a set. Sorted by bytes,
    // "corvane.previous/" comes before "corvane/", since '.' is 0x2E and '/' is 0x2F.
    for (const auto& e : fs::recursive_directory_iterator(root_))
      lines.insert(fs::relative(e.path(), root_).string() + (e.is_regular_file() ? "=" + read(e.path()) : "/"));
    for (const auto& l : lines) out += l + "\n";
    return out;
  }
  fs::path root_;
  fs::path app_;
};

TEST_F(Install, SwapsInTheNewFolderAndKeepsTheOld) {
  // Names come both with and without a leading "./", and share/ has no entry of its own, so the
  // installer has to create that parent itself.
  const auto pkg = tar({{"./", "", 'd'},
                        {"./bin/", "", 'd'},
                        {"./bin/corvane-desktop", "new shell", 'f', "", 0755},
                        {"share/readme", "hello"}});
  ASSERT_TRUE(install_package(app_, pkg));
  // notes.txt appears only under corvane.previous: the new folder takes the place of the old one
  // and is not merged with it.
  EXPECT_EQ(state(),
            "corvane.previous/\ncorvane.previous/bin/\ncorvane.previous/bin/corvane-desktop=old shell\n"
            "corvane.previous/notes.txt=old notes\ncorvane/\ncorvane/bin/\ncorvane/bin/corvane-desktop=new shell\n"
            "corvane/share/\ncorvane/share/readme=hello\n");
  struct stat st {};
  ASSERT_EQ(::stat((app_ / "bin" / "corvane-desktop").c_str(), &st), 0);
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  // A second install replaces the kept folder with the one it moves aside.
  ASSERT_TRUE(install_package(app_, tar({{"bin/corvane-desktop", "newer shell"}})));
  EXPECT_EQ(read(app_ / "bin" / "corvane-desktop"), "newer shell");
  // Only one generation is kept: "old shell" is gone and the shell of the first install has taken
  // its place.
  EXPECT_EQ(read(previous_install_dir(app_) / "bin" / "corvane-desktop"), "new shell");
}

TEST_F(Install, TheKeptFolderGoesOnceTheNewShellRuns) {
  ASSERT_TRUE(install_package(app_, tar({{"bin/corvane-desktop", "new shell"}})));
  ASSERT_TRUE(remove_previous_install(app_));
  EXPECT_EQ(state(), "corvane/\ncorvane/bin/\ncorvane/bin/corvane-desktop=new shell\n");
  // A start without an update before it finds nothing to remove.
  EXPECT_TRUE(remove_previous_install(app_));
  // A link where the kept folder would be goes, and what it points at stays.
  fs::create_directories(root_ / "elsewhere");
  std::ofstream(root_ / "elsewhere" / "keep") << "kept";
  fs::create_directory_symlink(root_ / "elsewhere", previous_install_dir(app_));
  ASSERT_TRUE(remove_previous_install(app_));
  // symlink_status looks at the link itself. A plain exists() follows it, and would also report
  // false for a link that is there but dangling.
  EXPECT_FALSE(fs::exists(fs::symlink_status(previous_install_dir(app_))));
  EXPECT_EQ(read(root_ / "elsewhere" / "keep"), "kept");
}

TEST_F(Install, UnsafeEntriesChangeNothing) {
  const std::string before = state();
  struct Case {
    std::vector<Entry> entries;
    std::string error;
  };
  // The first case puts a harmless file ahead of the bad entry, so an installer that changed the
  // installation while still reading would be caught by the state() comparison. In the second,
  // bin/../../x climbs one level above the package root although it starts inside it. The last
  // link points at a file of the same package and is refused all the same.
  const Case cases[] = {
      {{{"bin/ok", "x"}, {"../x", "escape"}}, "the update package holds an unsafe entry ../x"},
      {{{"bin/../../x", "escape"}}, "the update package holds an unsafe entry bin/../../x"},
      {{{"/etc/x", "escape"}}, "the update package holds an unsafe entry /etc/x"},
      {{{"bin/link", "", 'l', "/etc/passwd"}}, "the update package holds a link bin/link"},
      {{{"bin/a", "x"}, {"bin/hard", "", 'h', "bin/a"}}, "the update package holds a link bin/hard"},
  };
  for (const auto& c : cases) {
    auto r = install_package(app_, tar(c.entries));
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(state(), before) << c.error;
  }
  // Bytes that are no archive must fail too; the text of that error is left open.
  const std::vector<std::uint8_t> junk(100, 'z');
  EXPECT_FALSE(install_package(app_, junk));
  EXPECT_EQ(state(), before);
}

}  // namespace
}  // namespace corvane::desktop
