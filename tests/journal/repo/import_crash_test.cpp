// An import killed with SIGKILL at any moment leaves all of itself or none: its fills
// and its journal_imports row are one transaction, so no fill is left that no import
// names. Earlier imports stay whole and the database stays sound.
#include <csignal>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "journal/repo/journal_repo.hpp"
#include "store/test_dir.hpp"

namespace corvane::journal {
namespace {

// Kills a child process at a random moment while it imports 50,000 fills, then reopens the store
// and counts what is left. The child reports through a pipe when its fills are built, so the delay
// runs from about the start of the write. Twenty rounds share one directory, and a ten-fill import
// made beforehand must come through each of them unchanged.
constexpr int kFills = 50'000;

// Ids join the import id and the index, so fills of different rounds do not collide in the shared
// store. Prices rise by a hundredth: 2100025 + i at scale 2 gives 21000.25, then 21000.26.
std::vector<JournalFill> import_fills(const std::string& import_id, int n) {
  std::vector<JournalFill> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    JournalFill f;
    f.fill.id = core::FillId(import_id + "-" + std::to_string(i));
    f.fill.account_id = core::AccountId("imported-1");
    f.fill.instrument = core::InstrumentId::parse("NQZ6", "CME").value();
    f.fill.qty = core::Qty(core::ExactDecimal::from_u64(1));
    f.fill.price = core::Price(core::ExactDecimal::from_scaled(2100025 + i, 2));
    f.fill.ts = core::Timestamp{1'000'000'000LL * i};
    f.fill.source = "csv:projectx";
    f.origin = FillOrigin::import;
    f.import_id = import_id;
    out.push_back(std::move(f));
  }
  return out;
}

ImportInfo info_of(const std::string& id) {
  return ImportInfo{id, Platform::projectx, "ProjectX trades", "trades.csv", "imported-1", core::Timestamp{1}, 0, 0};
}

// In the child: builds the fills, says it is about to write, writes, exits.
[[noreturn]] void run_import(const std::filesystem::path& dir, const std::string& id, int ready_fd) {
  // Opened only after the fork, because an SQLite connection must not be carried from one process
  // into another.
  auto opened = store::Store::open_main(dir);
  // `_exit` skips the exit handlers and stream buffers copied from the test process. Codes 2, 3
  // and 4 tell which step failed, and the parent prints the status.
  if (!opened) _exit(2);
  const JournalRepo repo(opened->store);
  const auto fills = import_fills(id, kFills);
  const char go = 'g';
  if (::write(ready_fd, &go, 1) != 1) _exit(3);
  if (!repo.insert_import(fills, info_of(id))) _exit(4);
  _exit(0);
}

std::int64_t count(store::Connection& c, std::string_view sql, std::string_view param) {
  auto stmt = c.prepare(sql);
  // `count(*)` yields a row even when nothing matches, so a missing import reads as 0.
  return **stmt->query_row({param}, [](const store::Row& r) { return r.integer(0); });
}

TEST(ImportCrash, KilledImportLeavesAllOrNothing) {
  store::testing::TestDir tmp;
  const auto dir = tmp / "data";
  {
    // The inner scope ends the parent's use of the store before the first fork; in the loop, the
    // end of each round does the same.
    auto opened = store::Store::open_main(dir);
    ASSERT_TRUE(opened) << opened.error().to_string();
    ASSERT_TRUE(JournalRepo(opened->store).insert_import(import_fills("imp-base", 10), info_of("imp-base")));
  }
  // A fixed seed repeats the same delays on each run, but how far the write has come by then
  // depends on the machine.
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<int> delay_us(0, 1'500'000);
  int whole = 0;
  int none = 0;
  for (int round = 0; round < 20; ++round) {
    const std::string id = "imp-" + std::to_string(round);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      // Does not return, so the child never reaches the parent's steps below.
      run_import(dir, id, fds[1]);
    }
    ::close(fds[1]);
    char go = 0;
    // With the parent's copy of the write end closed, a child that dies early causes end of file,
    // and `read` returns 0 instead of blocking.
    ASSERT_EQ(::read(fds[0], &go, 1), 1) << "the importer did not start";
    ::close(fds[0]);
    ::usleep(static_cast<useconds_t>(delay_us(rng)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is gone, so that it holds no lock or open file when the store is
    // reopened.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that finished before the signal exits with 0, which is as valid as being killed; a
    // failed import is not.
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;

    auto opened = store::Store::open_main(dir);
    ASSERT_TRUE(opened) << opened.error().to_string();
    auto c = opened->store.conn();
    ASSERT_TRUE(c);
    const auto fills = count(**c, "SELECT count(*) FROM journal_fills WHERE import_id = ?1", id);
    const auto rows = count(**c, "SELECT count(*) FROM journal_imports WHERE import_id = ?1", id);
    // The import's own row decides what is expected: without it no fill may remain, with it all
    // 50,000 must be there.
    if (rows == 0) {
      EXPECT_EQ(fills, 0) << round;
      ++none;
    } else {
      EXPECT_EQ(fills, kFills) << round;
      auto imports = JournalRepo(opened->store).list_imports();
      ASSERT_TRUE(imports);
      for (const auto& i : *imports) {
        if (i.id == id) { EXPECT_EQ(i.fills, static_cast<std::uint32_t>(kFills)); }
      }
      ++whole;
    }
    EXPECT_EQ(count(**c, "SELECT count(*) FROM journal_fills WHERE import_id = ?1", "imp-base"), 10);
    // SQLite answers with the single row "ok" when it finds no damage, and otherwise with rows
    // that describe the problems.
    auto check = (**c).prepare("PRAGMA integrity_check");
    auto result = store::collect_rows(*check, store::Params{}, [](const store::Row& r) { return r.text(0); });
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, std::vector<std::string>{"ok"});
  }
  // Both outcomes should occur with these delays; say so when they do not, as a hint.
  RecordProperty("whole", whole);
  RecordProperty("none", none);
}

}  // namespace
}  // namespace corvane::journal
