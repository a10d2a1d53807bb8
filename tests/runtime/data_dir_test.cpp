/*
 * Checks how the runtime finds its data directory and claims it for one process. Paths are
 * resolved from a made-up environment, pid text is parsed from literals, and the lock tests work
 * on real temporary folders. A claim lasts as long as the returned lock object: it writes the pid
 * file, and dropping it removes that file but keeps the empty lock file.
 */
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/datadir/data_dir.hpp"
#include "test_support.hpp"

namespace corvane::runtime {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// Stands in for the process environment, so the tests never depend on the real XDG_DATA_HOME or
// HOME.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Uses lstat, so a link would report its own mode. `st` starts zeroed, so a missing path gives 0
// and fails the comparison.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// A relative XDG_DATA_HOME is ignored, not joined to anything: "xdg" falls through to HOME, and
// without HOME there is no directory.
TEST(ResolveDataDir, FollowsXdgThenHome) {
  struct Case {
    std::map<std::string, std::string> env;
    std::optional<fs::path> expected;
  } cases[] = {
      {{{"XDG_DATA_HOME", "/xdg"}, {"HOME", "/home/u"}}, fs::path("/xdg/corvane")},
      {{{"XDG_DATA_HOME", "xdg"}, {"HOME", "/home/u"}}, fs::path("/home/u/.local/share/corvane")},
      {{{"HOME", "/home/u"}}, fs::path("/home/u/.local/share/corvane")},
      {{{"XDG_DATA_HOME", "relative"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_data_dir(env_of(c.env)), c.expected);
}

// Spaces, a carriage return and one leading plus are tolerated. 4294967295 is the largest 32-bit
// value; one more is refused rather than wrapped.
TEST(PidText, ReadsFirstLineAsUnsigned) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> pid;
  } cases[] = {
      {"4242\n", 4242u},      {"+123\n", 123u},   {"  123  \n", 123u}, {"123\r\n", 123u},
      {"77\n88\n", 77u},      {"-5\n", {}},       {"12a\n", {}},       {"", {}},
      {"4294967295", 4294967295u}, {"4294967296", {}}, {"+", {}},      {"++1", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pid_text(c.text), c.pid) << c.text;
}

TEST(DataDirLock, CreatesPrivateDirectoryAndPidFile) {
  TempDir tmp;
  auto dir = tmp.path() / "a" / "b";
  {
    auto lock = lock_data_dir(dir);
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    EXPECT_EQ(mode_of(dir), 0700u);
    // The parent created on the way is private too, not only the last folder.
    EXPECT_EQ(mode_of(tmp.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "corvane.lock"), 0600u);
    std::ifstream pid(dir / "corvane.pid");
    std::string text((std::istreambuf_iterator<char>(pid)), {});
    EXPECT_EQ(text, std::to_string(::getpid()) + "\n");
  }
  // The lock went out of scope at the brace above, which removed the pid file.
  EXPECT_FALSE(fs::exists(dir / "corvane.pid"));
  EXPECT_TRUE(fs::exists(dir / "corvane.lock"));
  EXPECT_EQ(fs::file_size(dir / "corvane.lock"), 0u);
}

TEST(DataDirLock, ExistingDirectoryIsMadePrivate) {
  TempDir tmp;
  auto dir = tmp.path() / "open";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  // The lock is a temporary, released at the end of this statement; the 0700 mode outlasts it.
  ASSERT_TRUE(lock_data_dir(dir).has_value());
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(DataDirLock, SecondClaimIsRefusedEvenInTheSameProcess) {
  TempDir tmp;
  auto first = lock_data_dir(tmp.path());
  ASSERT_TRUE(first.has_value());
  auto second = lock_data_dir(tmp.path());
  ASSERT_FALSE(second.has_value());
  ASSERT_TRUE(second.error().held());
  EXPECT_EQ(second.error().message(),
            "data directory " + tmp.path().string() + " is in use by another corvane-runtime (pid " +
                std::to_string(::getpid()) +
                "); stop that runtime, or give this one its own directory with --data-dir or CORVANE_DATA_DIR");
  // The refused attempt left the holder's pid file alone.
  EXPECT_TRUE(fs::exists(tmp.path() / "corvane.pid"));
  // Releasing the first claim is enough for a new one to succeed.
  first->reset();
  EXPECT_TRUE(lock_data_dir(tmp.path()).has_value());
}

TEST(DataDirLock, UnknownPidIsSaid) {
  TempDir tmp;
  auto first = lock_data_dir(tmp.path());
  ASSERT_TRUE(first.has_value());
  // Not a valid pid, so the message cannot name the holder, yet the claim is still refused.
  std::ofstream(tmp.path() / "corvane.pid") << "-5\n";
  auto second = lock_data_dir(tmp.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message().find(" (pid unknown); "), std::string::npos);
}

TEST(DataDirLock, FailedPidWriteReleasesTheLock) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "corvane.pid");  // cannot be opened as a file
  auto lock = lock_data_dir(tmp.path());
  ASSERT_FALSE(lock.has_value());
  EXPECT_FALSE(lock.error().held());
  // rfind with position 0 is a starts-with test; the system's reason after the colon is left open.
  EXPECT_EQ(lock.error().message().rfind("cannot lock data directory " + tmp.path().string() + ": ", 0), 0u);
  fs::remove(tmp.path() / "corvane.pid");
  EXPECT_TRUE(lock_data_dir(tmp.path()).has_value());
}

}  // namespace
}  // namespace corvane::runtime
