/*
 * Covers the data directory from its path to its content: resolving and locking it, moving data
 * from the root into its Data folder, and copying a nightly edition's data. A move locks the root,
 * collects entries in Data.moving and ends with them in Data, so an interrupted one can be picked
 * up at the next start. Outcomes are turned into text and folder listings into sets, so each test
 * compares the result on disk with the one reported.
 */
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/datadir/data_dir.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// The lambda keeps its own copy of the map, so the lookup stays valid after this function returns.
EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The mask removes the file type bits, leaving a number that compares directly with octal modes
// such as 0700.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// An absolute XDG_DATA_HOME wins, otherwise .local/share under HOME is used. With neither, the
// result is nullopt and no folder is guessed.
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

// Only the first line counts, so "77\n88\n" gives 77. The whole of that line must be a number:
// "12a", a bare "+" and "++1" give nothing.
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

// The inner braces bound the claim's lifetime: modes and pid are checked while it is held, and
// what remains on disk after it has been released.
TEST(DataDirLock, CreatesPrivateDirectoryAndPidFile) {
  TempDir tmp;
  auto dir = tmp.path() / "a" / "b";
  {
    auto lock = lock_data_dir(dir);
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(tmp.path() / "a"), 0700u);
    EXPECT_EQ(mode_of(dir / "corvane.lock"), 0600u);
    std::ifstream pid(dir / "corvane.pid");
    std::string text((std::istreambuf_iterator<char>(pid)), {});
    EXPECT_EQ(text, std::to_string(::getpid()) + "\n");
  }
  EXPECT_FALSE(fs::exists(dir / "corvane.pid"));
  EXPECT_TRUE(fs::exists(dir / "corvane.lock"));
  // The lock file carries no data; the pid is kept in its own file.
  EXPECT_EQ(fs::file_size(dir / "corvane.lock"), 0u);
}

// The folder starts at 0755, set with chmod so that the umask plays no part, and claiming it must
// tighten it.
TEST(DataDirLock, ExistingDirectoryIsMadePrivate) {
  TempDir tmp;
  auto dir = tmp.path() / "open";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  ASSERT_TRUE(lock_data_dir(dir).has_value());
  EXPECT_EQ(mode_of(dir), 0700u);
}

// The second attempt comes from the same process, so the pid in the message is the test's own.
TEST(DataDirLock, SecondClaimIsRefusedEvenInTheSameProcess) {
  TempDir tmp;
  auto first = lock_data_dir(tmp.path());
  ASSERT_TRUE(first.has_value());
  auto second = lock_data_dir(tmp.path());
  ASSERT_FALSE(second.has_value());
  // held() separates "someone has the lock" from other failures, such as a pid file that cannot be
  // written.
  ASSERT_TRUE(second.error().held());
  EXPECT_EQ(second.error().message(),
            "data directory " + tmp.path().string() + " is in use by another corvane-runtime (pid " +
                std::to_string(::getpid()) +
                "); stop that runtime, or give this one its own directory with --data-dir or CORVANE_DATA_DIR");
  // The refused attempt left the holder's pid file alone.
  EXPECT_TRUE(fs::exists(tmp.path() / "corvane.pid"));
  first->reset();
  EXPECT_TRUE(lock_data_dir(tmp.path()).has_value());
}

TEST(DataDirLock, UnknownPidIsSaid) {
  TempDir tmp;
  auto first = lock_data_dir(tmp.path());
  ASSERT_TRUE(first.has_value());
  // Overwrites the pid file while the lock is still held. The refusal rests on the lock, not on
  // this file, so only the pid in the message is lost.
  std::ofstream(tmp.path() / "corvane.pid") << "-5\n";
  auto second = lock_data_dir(tmp.path());
  ASSERT_FALSE(second.has_value());
  EXPECT_NE(second.error().message().find(" (pid unknown); "), std::string::npos);
}

// The lock is taken before the pid file is written, so a failed write has to give it back; the
// second attempt at the end would be refused otherwise.
TEST(DataDirLock, FailedPidWriteReleasesTheLock) {
  TempDir tmp;
  fs::create_directory(tmp.path() / "corvane.pid");  // cannot be opened as a file
  auto lock = lock_data_dir(tmp.path());
  ASSERT_FALSE(lock.has_value());
  EXPECT_FALSE(lock.error().held());
  EXPECT_EQ(lock.error().message().rfind("cannot lock data directory " + tmp.path().string() + ": ", 0), 0u);
  fs::remove(tmp.path() / "corvane.pid");
  EXPECT_TRUE(lock_data_dir(tmp.path()).has_value());
}

// ---- the move of an earlier build's data and the nightly copy ----

// Makes each name under `dir`: a trailing "/" makes a folder, anything else a file
// holding its own name.
void make(const fs::path& dir, const std::vector<std::string_view>& names) {
  for (auto name : names) {
    if (name.ends_with('/')) {
      fs::create_directories(dir / name.substr(0, name.size() - 1));
    } else {
      // Lets a name like "logs/runtime.log" create its folder on the way.
      fs::create_directories((dir / name).parent_path());
      std::ofstream(dir / name) << name;
    }
  }
}

// Lists the direct children only. The error_code overloads do not throw, so a folder that is
// missing gives an empty set.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.insert(it->path().filename().string());
  return out;
}

// Flattens the outcome into one string that a table can hold. The last line assumes Failed is the
// only kind left; std::get throws if a new kind is added without a branch here.
std::string outcome_text(const DataMoveOutcome& o) {
  using namespace data_move;
  if (std::holds_alternative<NothingToDo>(o)) return "nothing to do";
  if (std::holds_alternative<LeftInPlace>(o)) return "left in place";
  if (const auto* m = std::get_if<Moved>(&o)) return "moved " + std::to_string(m->count);
  if (const auto* r = std::get_if<Refused>(&o)) return "refused: " + r->error.message();
  return "failed: " + std::get<Failed>(o).error;
}

TEST(DataMove, TakesTheDataAndLeavesProgramsAndTheLock) {
  TempDir tmp;
  const auto root = tmp.path() / "Corvane";
  make(root, {"corvane.db", "logs/runtime.log", "corvane.lock", "corvane-desktop.exe", "Helper.DLL"});
  // Two entries, corvane.db and the logs folder: a folder counts once, whatever it holds.
  EXPECT_EQ(outcome_text(move_data_into_data_dir(root)), "moved 2");
  // Programs stay whatever the case of their extension (Helper.DLL), and corvane.lock is gone from
  // the root without turning up in Data.
  EXPECT_EQ(names_in(root), (std::set<std::string>{"Data", "corvane-desktop.exe", "Helper.DLL"}));
  EXPECT_EQ(names_in(root / "Data"), (std::set<std::string>{"corvane.db", "logs"}));
  EXPECT_TRUE(fs::exists(root / "Data" / "logs" / "runtime.log"));
  EXPECT_EQ(mode_of(root / "Data"), 0700u);
  // Done: a second start finds nothing to do.
  EXPECT_EQ(outcome_text(move_data_into_data_dir(root)), "nothing to do");
}

// Each case builds a root, runs one move and checks both the outcome and the content of Data.
// Entries already waiting in Data.moving are included in the count, so "a" there and "b" in the
// root make "moved 2". Data that already holds something is never merged into, even when a
// Data.moving folder exists.
TEST(DataMove, Cases) {
  struct Case {
    std::string_view what;
    std::vector<std::string_view> root;
    std::string_view outcome;
    std::set<std::string> data;  // what Data holds afterwards
  } cases[] = {
      {"programs and the runtime's files only", {"Data/", "corvane.pid", "Helper.DLL", "x.Exe"}, "nothing to do", {}},
      {"a name that is only an extension is data", {".exe"}, "moved 1", {".exe"}},
      {"Data already holds data", {"Data/kept.db", "corvane.db"}, "left in place", {"kept.db"}},
      {"Data holds data while a move was started", {"Data/kept.db", "Data.moving/a", "b"}, "left in place",
       {"kept.db"}},
      {"an interrupted move is finished", {"Data.moving/a", "b"}, "moved 2", {"a", "b"}},
      {"an interrupted move with nothing left in the root", {"Data.moving/a", "Data/"}, "moved 1", {"a"}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    const auto root = tmp.path() / "Corvane";
    make(root, c.root);
    // The root is a new temporary folder for each case, so nothing carries over from the one
    // before.
    EXPECT_EQ(outcome_text(move_data_into_data_dir(root)), c.outcome) << c.what;
    EXPECT_EQ(names_in(root / "Data"), c.data) << c.what;
    // Nothing was locked, or the lock went with the move.
    EXPECT_FALSE(fs::exists(root / "corvane.lock")) << c.what;
  }
  TempDir none;
  EXPECT_EQ(outcome_text(move_data_into_data_dir(none.path() / "missing")), "nothing to do");
  // A root that does not exist must not be created just by asking for a move.
  EXPECT_FALSE(fs::exists(none.path() / "missing"));
}

TEST(DataMove, AClashStopsTheMoveAndLeavesEverythingForTheNextStart) {
  TempDir tmp;
  const auto root = tmp.path() / "Corvane";
  // The same name sits in the staging folder and in the root, so moving the second would overwrite
  // the first.
  make(root, {"Data.moving/a", "a"});
  const auto outcome = move_data_into_data_dir(root);
  const auto clash = (root / "Data.moving" / "a").string();
  EXPECT_EQ(outcome_text(outcome), "failed: " + clash + " already exists");
  // Both copies survive. The lock file stays in the root here, unlike after a finished move.
  EXPECT_EQ(names_in(root), (std::set<std::string>{"Data.moving", "a", "corvane.lock"}));
  const auto report = report_data_move(outcome, root, root / "Data");
  EXPECT_EQ(report.line, "corvane-runtime: moving the data from " + root.string() + " into " + (root / "Data").string() +
                             " failed: " + clash +
                             " already exists; nothing was deleted and the next start finishes the move\n");
  // A failed move ends the start with code 1; a root that is in use gives 3 in the next test.
  EXPECT_EQ(report.exit_code, 1);
}

TEST(DataMove, ARootInUseRefusesTheMove) {
  TempDir tmp;
  const auto root = tmp.path() / "Corvane";
  make(root, {"corvane.db"});
  // Holds the root as a running runtime would, so the move cannot get its lock.
  auto held = lock_data_dir(root);
  ASSERT_TRUE(held.has_value());
  const auto outcome = move_data_into_data_dir(root);
  ASSERT_TRUE(std::holds_alternative<data_move::Refused>(outcome));
  const auto report = report_data_move(outcome, root, root / "Data");
  // The report is the lock error's own message with the program name in front and a newline
  // behind.
  EXPECT_EQ(report.line, "corvane-runtime: data directory " + root.string() + " is in use by another corvane-runtime (pid " +
                             std::to_string(::getpid()) +
                             "); stop that runtime, or give this one its own directory with --data-dir or "
                             "CORVANE_DATA_DIR\n");
  EXPECT_EQ(report.exit_code, 3);
  EXPECT_TRUE(fs::exists(root / "corvane.db"));
}

// No exit code means the start carries on. When there was nothing to do, the line is empty as
// well, so nothing is printed.
TEST(DataMove, ReportLinesOfTheOutcomesThatGoOn) {
  const fs::path root = "/l/Corvane", data = "/l/Corvane/Data";
  EXPECT_EQ(report_data_move(data_move::NothingToDo{}, root, data).line, "");
  const auto left = report_data_move(data_move::LeftInPlace{}, root, data);
  EXPECT_EQ(left.line, "corvane-runtime: data in /l/Corvane was left in place because /l/Corvane/Data already holds data\n");
  EXPECT_EQ(left.exit_code, std::nullopt);
  const auto moved = report_data_move(data_move::Moved{2}, root, data);
  EXPECT_EQ(moved.line, "corvane-runtime: moved 2 data entries from /l/Corvane into /l/Corvane/Data\n");
  EXPECT_EQ(moved.exit_code, std::nullopt);
}

// The nightly folder lies beside the data directory. A folder named Corvane gets " Nightly"
// appended, while Corvane/Data and the lower-case corvane both map to a sibling called
// corvane-nightly.
TEST(NightlyCopy, ItsFolderAndWhenItCopies) {
  EXPECT_EQ(nightly_data_dir("/l/Corvane"), fs::path("/l/Corvane Nightly"));
  EXPECT_EQ(nightly_data_dir("/l/Corvane/Data"), fs::path("/l/Corvane/corvane-nightly"));
  EXPECT_EQ(nightly_data_dir("/xdg/corvane"), fs::path("/xdg/corvane-nightly"));

  TempDir tmp;
  // A nightly "folder" that is a plain file is no nightly edition.
  make(tmp.path(), {"Corvane Nightly"});
  EXPECT_EQ(copy_nightly_data(tmp.path() / "Corvane"), NightlyCopy::not_copied);
  // Refusing the copy must not leave an empty target folder behind.
  EXPECT_FALSE(fs::exists(tmp.path() / "Corvane"));

  // A staging folder left by a failed copy is removed before the next copy.
  make(tmp.path(), {"corvane-nightly/corvane.db", "corvane-nightly/corvane.lock", "corvane.copying/stale"});
  // A link inside the source, which the copy must leave out.
  fs::create_symlink(tmp.path() / "corvane-nightly" / "corvane.db", tmp.path() / "corvane-nightly" / "link");
  ASSERT_EQ(copy_nightly_data(tmp.path() / "corvane"), NightlyCopy::copied);
  // Only the database arrives: the lock file, the link and the stale staging entry are all absent.
  EXPECT_EQ(names_in(tmp.path() / "corvane"), std::set<std::string>{"corvane.db"});
  EXPECT_FALSE(fs::exists(tmp.path() / "corvane.copying"));
  // Now it holds data: not copied again.
  EXPECT_EQ(copy_nightly_data(tmp.path() / "corvane"), NightlyCopy::not_copied);
}

}  // namespace
}  // namespace corvane::runtime
