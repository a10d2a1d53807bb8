/*
 * Checks that the file helpers create or narrow directories and files to owner-only permissions on
 * a real file system. Each test gets its own temporary directory and runs with the umask at 0, so
 * permissions that a helper failed to set itself would show up as too wide. Results are read back
 * with stat, apart from the helpers' own answers.
 */
#include "core/private_files.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

namespace fs = std::filesystem;

// EXPECT is used because ASSERT cannot return from a function with a result. If stat fails, the
// zeroed struct gives mode 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  return st.st_mode & 07777;
}

class PrivateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "corvane-pf-XXXXXX").string();
    // mkdtemp writes the final name into the buffer, so root_ is set from it afterwards.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
    // A permissive umask must not leak into what the helpers create.
    old_umask_ = ::umask(0);
  }
  // The umask belongs to the whole process, so it must be put back before other tests run.
  void TearDown() override {
    ::umask(old_umask_);
    fs::remove_all(root_);
  }
  fs::path root_;
  // TearDown runs even when SetUp stops at mkdtemp, and then sets this default.
  mode_t old_umask_ = 022;
};

TEST_F(PrivateFilesTest, CreatedDirectoriesArePrivateWhateverTheUmask) {
  const auto deep = root_ / "a" / "b" / "c";
  ASSERT_TRUE(create_private_directories(deep));
  for (const auto& p : {root_ / "a", root_ / "a" / "b", deep}) EXPECT_EQ(mode_of(p), 0700u) << p;
  // Existing directories are left alone and calling again succeeds.
  ::chmod((root_ / "a").c_str(), 0755);
  ASSERT_TRUE(create_private_directories(deep));
  EXPECT_EQ(mode_of(root_ / "a"), 0755u);
}

TEST_F(PrivateFilesTest, CreatingUnderAFileFails) {
  std::ofstream(root_ / "file") << "x";
  auto r = create_private_directories(root_ / "file" / "sub");
  ASSERT_FALSE(r);
  // The parent is a regular file, so the system's own error must reach the caller.
  EXPECT_EQ(r.error(), std::make_error_code(std::errc::not_a_directory));
}

TEST_F(PrivateFilesTest, EnsurePrivateFileCreatesOrNarrowsAndKeepsContents) {
  const auto fresh = root_ / "fresh.db";
  ASSERT_TRUE(ensure_private_file(fresh));
  EXPECT_EQ(mode_of(fresh), 0600u);
  EXPECT_TRUE(is_private_to_owner(fresh));

  const auto open = root_ / "open.db";
  std::ofstream(open) << "keep";
  ::chmod(open.c_str(), 0644);
  ASSERT_TRUE(ensure_private_file(open));
  EXPECT_EQ(mode_of(open), 0600u);
  std::ifstream in(open);
  std::string text;
  in >> text;
  EXPECT_EQ(text, "keep");
}

TEST_F(PrivateFilesTest, EnsurePrivateFileRefusesSymlinks) {
  const auto target = root_ / "target";
  std::ofstream(target) << "x";
  ::chmod(target.c_str(), 0644);
  fs::create_symlink(target, root_ / "link");
  EXPECT_FALSE(ensure_private_file(root_ / "link"));
  // Changing the mode through the link would have narrowed the target, so 0644 shows it was not
  // followed.
  EXPECT_EQ(mode_of(target), 0644u);
}

TEST_F(PrivateFilesTest, RestrictAndCheck) {
  const auto dir = root_ / "dir";
  const auto file = root_ / "file";
  fs::create_directory(dir);
  std::ofstream(file) << "x";
  ::chmod(dir.c_str(), 0755);
  ::chmod(file.c_str(), 0664);
  EXPECT_FALSE(is_private_to_owner(dir));
  EXPECT_FALSE(is_private_to_owner(file));

  ASSERT_TRUE(restrict_to_owner(dir));
  ASSERT_TRUE(restrict_to_owner(file));
  // A directory keeps the execute bit, without which its owner could not enter it; a file gets
  // 0600.
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_TRUE(is_private_to_owner(dir));
  EXPECT_TRUE(is_private_to_owner(file));

  // Unsure means not private; a missing path cannot be restricted.
  EXPECT_FALSE(is_private_to_owner(root_ / "missing"));
  EXPECT_FALSE(restrict_to_owner(root_ / "missing"));
  // Group-readable only is still not private.
  ::chmod(file.c_str(), 0640);
  EXPECT_FALSE(is_private_to_owner(file));
}

}  // namespace
}  // namespace corvane::core
