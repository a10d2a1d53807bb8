// The audit writer: batching, flush replies, a failing record inside a batch, and the
// end of the task; against a recording store and against the main database.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/logger.h>
#include <spdlog/sinks/ostream_sink.h>

#include "async/clock.hpp"
#include "host/audit_rows.hpp"
#include "runtime/observer/audit_writer.hpp"
#include "store/tool_calls_repo.hpp"

namespace corvane::runtime::observer {
namespace {
namespace asio = boost::asio;

store::ToolCallRow row(int n, std::string tool = "test.tool") {
  host::ToolCallRecord r;
  r.call_id = "call_" + std::to_string(n);
  r.tool = std::move(tool);
  r.origin = core::Origin::user();
  r.input = core::json::Value::object();
  r.status = host::ToolCallStatus::ok;
  r.started_at = core::Timestamp{n};
  return host::to_tool_call_row(r);
}

std::string id_of(const AuditEntry& e) { return std::get<store::ToolCallRow>(e).call_id; }

// Keeps every batch; fails the record whose call id is `fail_on`.
class RecordingStore final : public AuditStore {
 public:
  std::expected<void, std::string> write(std::span<const AuditEntry> entries, core::Timestamp) override {
    std::lock_guard lock(mutex);
    batches.emplace_back();
    for (const auto& e : entries) {
      if (id_of(e) == fail_on) return std::unexpected(std::string("disk I/O error"));
      batches.back().push_back(id_of(e));
    }
    return {};
  }
  std::mutex mutex;
  std::vector<std::vector<std::string>> batches;
  std::string fail_on;
};

// Holds each write until let go (all of them, once let go), then keeps its batch.
class HeldStore final : public AuditStore {
 public:
  std::expected<void, std::string> write(std::span<const AuditEntry> entries, core::Timestamp) override {
    std::unique_lock lock(mutex);
    ++entered;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
    batches.emplace_back();
    for (const auto& e : entries) batches.back().push_back(id_of(e));
    return {};
  }
  void wait_entered(int n) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered >= n; });
  }
  void let_go() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  std::mutex mutex;
  std::condition_variable changed;
  int entered = 0;
  bool open = false;
  std::vector<std::vector<std::string>> batches;
};

std::vector<std::string> ids(int from, int to) {
  std::vector<std::string> out;
  for (int n = from; n <= to; ++n) out.push_back("call_" + std::to_string(n));
  return out;
}

class AuditWriterTest : public ::testing::Test {
 protected:
  AuditWriterTest() {
    logger_ = std::make_shared<spdlog::logger>("audit-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~AuditWriterTest() override {
    work_.reset();
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  // Runs the writer over a queue that already holds `records`; answers when it ended.
  std::future<void> run(std::shared_ptr<AuditStore> store, std::vector<AuditRecord> records,
                        bool drop_sender = true) {
    auto [tx, rx] = async::make_mpsc<AuditRecord>();
    for (auto& r : records) tx.send(std::move(r));
    if (!drop_sender) sender_.emplace(tx);
    auto receiver = std::make_shared<async::MpscReceiver<AuditRecord>>(std::move(rx));
    return asio::co_spawn(io_, run_audit_writer(receiver, blocking_, std::move(store), clock_, logger_),
                          asio::use_future);
  }

  int count_in_log(std::string_view text) {
    auto all = log_.str();
    int n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  asio::io_context io_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_{io_.get_executor()};
  async::BlockingPool blocking_{2};
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> logger_;
  std::optional<async::MpscSender<AuditRecord>> sender_;
  std::vector<std::thread> threads_;
};

TEST_F(AuditWriterTest, WritesWhatIsQueuedInBatchesOf256InOrderThenEnds) {
  auto store = std::make_shared<RecordingStore>();
  std::vector<AuditRecord> records;
  for (int i = 0; i < 300; ++i) records.emplace_back(row(i));
  run(store, std::move(records)).get();  // every sender dropped: ends after writing
  ASSERT_EQ(store->batches.size(), 2u);
  EXPECT_EQ(store->batches[0].size(), 256u);
  EXPECT_EQ(store->batches[1].size(), 44u);
  EXPECT_EQ(store->batches[0].front(), "call_0");
  EXPECT_EQ(store->batches[0].back(), "call_255");
  EXPECT_EQ(store->batches[1].front(), "call_256");
  EXPECT_EQ(store->batches[1].back(), "call_299");
}

TEST_F(AuditWriterTest, FlushRepliesAfterTheBatchEvenWhenARecordFails) {
  auto store = std::make_shared<RecordingStore>();
  store->fail_on = "call_2";
  auto [reply, done] = async::make_oneshot<bool>();
  auto [only_reply, only_done] = async::make_oneshot<bool>();
  std::vector<AuditRecord> records;
  for (int i = 0; i < 5; ++i) records.emplace_back(row(i));
  records.emplace_back(AuditFlush{std::move(reply)});
  auto ended = run(store, std::move(records), false);
  auto flushed = asio::co_spawn(io_, done.recv(), asio::use_future).get();
  EXPECT_EQ(flushed.index(), 0u);  // the reply came, not a dropped sender
  ASSERT_EQ(store->batches.size(), 1u);
  EXPECT_EQ(store->batches[0], (std::vector<std::string>{"call_0", "call_1"}));

  // A batch of flushes alone writes nothing and still answers.
  sender_->send(AuditFlush{std::move(only_reply)});
  EXPECT_EQ(asio::co_spawn(io_, only_done.recv(), asio::use_future).get().index(), 0u);
  EXPECT_EQ(store->batches.size(), 2u);
  EXPECT_TRUE(store->batches[1].empty());
  sender_.reset();
  ended.get();
  // The failure is logged after the batch's replies, once.
  EXPECT_EQ(count_in_log("audit persistence failed"), 1);
  EXPECT_EQ(count_in_log("disk I/O error"), 1);
}

// The main database: the records before a failing one are kept, the rest of the batch
// is dropped, and a flush sent after a record sees its row.
TEST_F(AuditWriterTest, MainDatabaseKeepsTheRecordsBeforeAFailingOne) {
  auto db = store::Store::open_temp();
  ASSERT_TRUE(db.has_value());
  auto bad = row(3);
  bad.origin_kind = "robot";  // refused by the repository
  std::vector<AuditRecord> records;
  records.emplace_back(row(1));
  records.emplace_back(row(2));
  records.emplace_back(bad);
  records.emplace_back(row(4));
  run(sqlite_audit_store(*db), std::move(records)).get();
  const std::string tools[] = {"test.tool"};
  auto stored = store::ToolCallsRepo(*db).recent_for_tools(tools, 10);
  ASSERT_TRUE(stored.has_value());
  std::vector<std::string> ids;
  for (const auto& r : *stored) ids.push_back(r.call_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"call_2", "call_1"}));
  EXPECT_EQ(count_in_log("audit persistence failed"), 1);

  auto writer = AuditWriter::start(io_.get_executor(), blocking_, sqlite_audit_store(*db), clock_);
  auto queue = writer.queue();
  queue.send(row(7));
  asio::co_spawn(io_, queue.flush(), asio::use_future).get();
  stored = store::ToolCallsRepo(*db).recent_for_tools(tools, 10);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->front().call_id, "call_7");
  // After the shutdown request nothing more is taken, and a flush answers at once.
  asio::co_spawn(io_, writer.shutdown(), asio::use_future).get();
  queue.send(row(8));
  asio::co_spawn(io_, queue.flush(), asio::use_future).get();
  EXPECT_EQ(store::ToolCallsRepo(*db).recent_for_tools(tools, 10)->size(), 3u);
}

// A record the database itself refuses halfway through its statement (here a trigger
// after its row went in) leaves no part of itself: the rows before it stay, the rest of
// the batch is dropped.
TEST_F(AuditWriterTest, ARecordTheDatabaseRefusesMidStatementLeavesNothingOfItself) {
  auto db = store::Store::open_temp();
  ASSERT_TRUE(db.has_value());
  {
    auto conn = db->conn();
    ASSERT_TRUE(conn.has_value());
    ASSERT_TRUE((*conn)->execute_batch("CREATE TRIGGER refuse_3 AFTER INSERT ON tool_calls "
                                       "WHEN NEW.call_id = 'call_3' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  }
  std::vector<AuditRecord> records;
  for (int n : {1, 2, 3, 4}) records.emplace_back(row(n));
  run(sqlite_audit_store(*db), std::move(records)).get();
  auto conn = db->conn();
  ASSERT_TRUE(conn.has_value());
  auto ids = (*conn)->prepare("SELECT group_concat(call_id, ',') FROM (SELECT call_id FROM tool_calls ORDER BY call_id)");
  ASSERT_TRUE(ids.has_value());
  auto got = ids->query_row({}, [](const store::Row& r) { return r.text(0); });
  ASSERT_TRUE(got.has_value() && got->has_value());
  EXPECT_EQ(**got, "call_1,call_2");
  EXPECT_EQ(count_in_log("audit persistence failed"), 1);
  EXPECT_EQ(count_in_log("refused"), 1);
}


// Records queued while a batch is being written are the next batches of the same
// writer, whole and in order; a shutdown asked for meanwhile still writes all of them
// (and answers the flush behind them) before it completes.
TEST_F(AuditWriterTest, RecordsQueuedDuringAWriteAreTheNextBatchesAndShutdownWritesThem) {
  auto store = std::make_shared<HeldStore>();
  auto writer = AuditWriter::start(io_.get_executor(), blocking_, store, clock_);
  auto queue = writer.queue();
  queue.send(row(0));
  store->wait_entered(1);
  for (int i = 1; i <= 300; ++i) queue.send(row(i));
  auto [reply, done] = async::make_oneshot<bool>();
  queue.send(AuditFlush{std::move(reply)});
  auto stopped = asio::co_spawn(io_, writer.shutdown(), asio::use_future);
  store->let_go();
  stopped.get();
  EXPECT_EQ(asio::co_spawn(io_, done.recv(), asio::use_future).get().index(), 0u);
  std::lock_guard lock(store->mutex);
  ASSERT_EQ(store->batches.size(), 3u);
  EXPECT_EQ(store->batches[0], ids(0, 0));
  EXPECT_EQ(store->batches[1], ids(1, 256));
  EXPECT_EQ(store->batches[2], ids(257, 300));
}

// A wake that finds the queue empty and open is no end. Scripted on a context that runs
// only when told: the writer waits, a record is sent and wakes it, and the record is
// gone before the wake is handled (as when the writer's last job took it in the
// moment between that send's push and its wake). The writer must wait again: the next
// record is written and its flush answered, and it ends only once the queue closes.
TEST_F(AuditWriterTest, AWakeThatFindsTheQueueEmptyAndOpenIsNoEnd) {
  asio::io_context task_io;
  auto store = std::make_shared<RecordingStore>();
  auto [tx, rx] = async::make_mpsc<AuditRecord>();
  auto receiver = std::make_shared<async::MpscReceiver<AuditRecord>>(std::move(rx));
  auto ended = asio::co_spawn(task_io, run_audit_writer(receiver, blocking_, store, clock_, logger_), asio::use_future);
  auto step = [&] {
    task_io.restart();
    task_io.poll();
  };
  step();  // waiting on the queue
  ASSERT_TRUE(tx.send(row(1)));
  ASSERT_TRUE(receiver->try_recv().has_value());
  step();  // the wake, with nothing queued
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the writer ended on an open queue";

  auto [reply, done] = async::make_oneshot<bool>();
  ASSERT_TRUE(tx.send(row(2)));
  ASSERT_TRUE(tx.send(AuditFlush{std::move(reply)}));
  step();  // hands the records to the pool, whose job writes them and waits again
  EXPECT_EQ(asio::co_spawn(io_, done.recv(), asio::use_future).get().index(), 0u);
  {
    std::lock_guard lock(store->mutex);
    EXPECT_EQ(store->batches, (std::vector<std::vector<std::string>>{{"call_2"}}));
  }
  // The job waits on the queue from the pool, maybe only after the flush was answered;
  // the close then completes that wait here.
  auto work = asio::make_work_guard(task_io);
  tx.reset();
  while (ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready) task_io.run_one();
  ended.get();
}

// Senders on several threads, each flushing now and then: a flush finds every row its
// thread sent before it stored, and in the end each row is stored once, each thread's
// rows in the order it sent them. The writer is idle, busy and idle again many times.
TEST_F(AuditWriterTest, FlushesFromManyThreadsSeeTheirRowsStoredInOrder) {
  constexpr int kThreads = 4;
  constexpr int kRows = 400;
  constexpr int kFlushEvery = 25;
  auto store = std::make_shared<RecordingStore>();
  auto writer = AuditWriter::start(io_.get_executor(), blocking_, store, clock_);
  auto stored = [&] {
    std::set<std::string> all;
    std::lock_guard lock(store->mutex);
    for (const auto& b : store->batches) all.insert(b.begin(), b.end());
    return all;
  };
  auto name = [](int t, int i) { return "t" + std::to_string(t) + "_" + std::to_string(i); };
  std::vector<std::thread> senders;
  std::vector<std::string> missing[kThreads];
  for (int t = 0; t < kThreads; ++t) {
    senders.emplace_back([&, t, queue = writer.queue()] {
      for (int i = 0; i < kRows; ++i) {
        auto r = row(i);
        r.call_id = name(t, i);
        queue.send(std::move(r));
        if ((i + 1) % kFlushEvery != 0) continue;
        asio::co_spawn(io_, queue.flush(), asio::use_future).get();
        auto all = stored();
        for (int j = 0; j <= i; ++j)
          if (!all.contains(name(t, j))) missing[t].push_back(name(t, j));
      }
    });
  }
  for (auto& s : senders) s.join();
  asio::co_spawn(io_, writer.shutdown(), asio::use_future).get();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(missing[t], std::vector<std::string>{}) << "thread " << t;
  std::vector<std::vector<std::string>> order(kThreads);
  {
    std::lock_guard lock(store->mutex);
    for (const auto& b : store->batches)
      for (const auto& id : b) order[std::stoi(id.substr(1, id.find('_') - 1))].push_back(id);
  }
  for (int t = 0; t < kThreads; ++t) {
    std::vector<std::string> expected;
    for (int i = 0; i < kRows; ++i) expected.push_back(name(t, i));
    EXPECT_EQ(order[t], expected) << "thread " << t;
  }
}

}  // namespace
}  // namespace corvane::runtime::observer
