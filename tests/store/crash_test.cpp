// A writer killed in the middle of a stream of committed writes loses none of
// the writes it reported as committed, and leaves a sound database.
#include <csignal>
#include <cstdint>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "store/store.hpp"
#include "store/tool_calls_repo.hpp"
#include "store/transaction.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

// Runs in the child: writes forever, reporting each committed write's number.
[[noreturn]] void write_forever(const std::filesystem::path& dir, int report_fd) {
  // The child opens its own store after the fork, because an SQLite connection must not be carried
  // across one.
  auto opened = Store::open_main(dir);
  // Each failure has its own exit code, and _exit leaves without running the exit handlers
  // inherited from the test process.
  if (!opened) _exit(2);
  ToolCallsRepo audit(opened->store);
  for (std::int64_t i = 0;; ++i) {
    auto c = opened->store.conn();
    if (!c) _exit(3);
    // Even numbers write one audit row and odd numbers one transaction, so the number alone tells
    // the parent which rows to look for.
    if (i % 2 == 0) {
      // A single autocommit row through the audit log.
      ToolCallRow row;
      row.call_id = std::to_string(i);
      row.tool = "orders.submit";
      row.risk = "financial";
      row.origin_kind = "user";
      row.origin = R"({"kind":"user"})";
      row.input_hash = "h";
      row.input = "{}";
      row.status = "ok";
      row.started_at = i;
      if (!audit.record(row)) _exit(4);
    } else {
      // A transaction of several rows.
      auto tx = Transaction::begin(**c, TransactionBehavior::Immediate);
      if (!tx) _exit(5);
      for (int k = 0; k < 3; ++k) {
        // The number goes into created_at of all three rows, which is how the parent groups them
        // later. For i = 1 the ids are 1/0, 1/1 and 1/2.
        auto r = (*c)->execute(
            "INSERT INTO documents (collection, id, body, created_at, updated_at) VALUES ('crash', ?1, ?2, ?3, ?3)",
            {std::to_string(i) + "/" + std::to_string(k), std::string(200, 'x'), i});
        if (!r) _exit(6);
      }
      if (!tx->commit()) _exit(7);
    }
    // The report must follow the commit. A kill between the two leaves a commit that was not
    // reported, which the test allows; the other order could report a write that was lost.
    if (::write(report_fd, &i, sizeof i) != static_cast<ssize_t>(sizeof i)) _exit(8);
  }
}

TEST(CrashTest, KilledWriterKeepsEveryReportedCommit) {
  testing::TestDir tmp;
  const auto dir = tmp / "data";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    write_forever(dir, fds[1]);
  }
  ::close(fds[1]);

  std::set<std::int64_t> reported;
  // The parent has closed its write end, so once the child is dead read meets end of file and the
  // draining loop after the kill can finish. That loop picks up numbers still waiting in the pipe,
  // which were committed too.
  std::int64_t n = 0;
  while (reported.size() < 400 && ::read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) reported.insert(n);
  ASSERT_EQ(reported.size(), 400u) << "the writer stopped early";
  ::kill(child, SIGKILL);
  while (::read(fds[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) reported.insert(n);
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // Death by signal shows that the writer was still running, and had not left through one of its
  // exit codes.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);

  // The child has been reaped by now, so this open finds the files just as the kill left them.
  auto opened = Store::open_main(dir);
  ASSERT_TRUE(opened) << opened.error().to_string();
  auto c = opened->store.conn();
  ASSERT_TRUE(c);
  auto check = (*c)->prepare("PRAGMA integrity_check");
  auto rows = collect_rows(*check, {}, [](const Row& r) { return r.text(0); });
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, std::vector<std::string>{"ok"});

  auto calls = (*c)->prepare("SELECT count(*) FROM tool_calls WHERE call_id = ?1");
  auto docs = (*c)->prepare("SELECT count(*) FROM documents WHERE collection = 'crash' AND created_at = ?1");
  for (std::int64_t i : reported) {
    if (i % 2 == 0) {
      EXPECT_EQ(**calls->query_row({std::to_string(i)}, [](const Row& r) { return r.integer(0); }), 1) << i;
    } else {
      // All three rows of a committed transaction, never a part.
      EXPECT_EQ(**docs->query_row({i}, [](const Row& r) { return r.integer(0); }), 3) << i;
    }
  }
  // This looks at every group in the table, so it also covers a transaction that was cut off
  // before it could be reported.
  auto partial = (*c)->prepare(
      "SELECT count(*) FROM (SELECT created_at FROM documents GROUP BY created_at HAVING count(*) <> 3)");
  EXPECT_EQ(**partial->query_row({}, [](const Row& r) { return r.integer(0); }), 0);
}

}  // namespace
}  // namespace corvane::store
