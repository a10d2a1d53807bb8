#include "runtime/observer/audit_writer.hpp"

#include <atomic>
#include <chrono>
#include <vector>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "runtime/logging/logging.hpp"
#include "store/transaction.hpp"

namespace corvane::runtime::observer {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::observer";

class SqliteAuditStore final : public AuditStore {
 public:
  explicit SqliteAuditStore(store::Store store) : store_(std::move(store)) {}

  // One commit per batch. Every record is one statement, and a statement that fails
  // leaves nothing of itself behind, so the records before it are kept with no
  // savepoint around each (a savepoint cost two more statements a record).
  std::expected<void, std::string> write(std::span<const AuditEntry> entries, core::Timestamp batch_time) override {
    if (entries.empty()) return {};
    auto conn = store_.conn();
    if (!conn) return std::unexpected(conn.error().to_string());
    auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
    if (!tx) return std::unexpected(tx.error().to_string());
    std::optional<std::string> failure;
    for (const auto& entry : entries) {
      auto written = std::visit(
          [&](const auto& row) -> store::StoreResult<void> {
            using Row = std::decay_t<decltype(row)>;
            if constexpr (std::is_same_v<Row, store::ToolCallRow>) return store::record_tool_call(tx->conn(), row);
            else if constexpr (std::is_same_v<Row, store::ApprovalRow>)
              return store::put_approval(tx->conn(), row, batch_time.ns);
            else return store::put_draft(tx->conn(), row, batch_time.ns);
          },
          entry);
      if (!written) {
        failure = written.error().to_string();
        break;
      }
    }
    if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error().to_string());
    if (failure) return std::unexpected(std::move(*failure));
    return {};
  }

 private:
  store::Store store_;
};

}  // namespace

std::shared_ptr<AuditStore> sqlite_audit_store(store::Store store) {
  return std::make_shared<SqliteAuditStore>(std::move(store));
}

asio::awaitable<void> AuditQueue::flush_through(async::MpscSender<AuditRecord> sender) {
  auto [reply, done] = async::make_oneshot<bool>();
  if (!sender.send(AuditFlush{std::move(reply)})) co_return;
  (void)co_await done.recv();
}

namespace {

// Batches written by one blocking job while more records are queued: a busy queue
// costs no hop between the task and the pool per batch, and the job still gives its
// thread back now and then.
constexpr int kBatchesPerJob = 32;

// How long a record that finds the writer idle waits for others to join its batch. Its
// row is queued before the call's answer goes out either way; this is only how soon
// after it the row is stored.
constexpr auto kHandOverDelay = std::chrono::milliseconds(2);

struct Batch {
  std::vector<AuditEntry> entries;
  std::vector<AuditFlush> flushes;  // answered once the entries went through a write
};

// Adds `record` to the batch: a flush to its replies, an entry to its rows.
void add_to(Batch& batch, AuditRecord record) {
  if (auto* flush = std::get_if<AuditFlush>(&record)) {
    batch.flushes.push_back(std::move(*flush));
    return;
  }
  std::visit(
      [&](auto& row) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(row)>, AuditFlush>) batch.entries.emplace_back(std::move(row));
      },
      record);
}

std::size_t size_of(const Batch& batch) { return batch.entries.size() + batch.flushes.size(); }

// Whatever else is queued already, up to kAuditBatch records in the batch.
void fill_from(async::MpscReceiver<AuditRecord>& receiver, Batch& batch) {
  while (size_of(batch) < kAuditBatch) {
    auto more = receiver.try_recv();
    if (!more) break;
    add_to(batch, std::move(*more));
  }
}

// `first` and whatever else is queued already, at most kAuditBatch records in all.
Batch take_batch(AuditRecord first, async::MpscReceiver<AuditRecord>& receiver) {
  Batch batch;
  add_to(batch, std::move(first));
  fill_from(receiver, batch);
  return batch;
}

// Writes one batch with one time for all of it, answers its flushes, then logs a
// failure. On the blocking pool.
void write_batch(Batch& batch, AuditStore& store, const async::Clock& clock, spdlog::logger& logger) {
  std::expected<void, std::string> outcome;
  try {
    outcome = store.write(batch.entries, clock.utc_now());
  } catch (const std::exception& e) {
    logger.error("audit writer task failed error={}", e.what());
  }
  for (auto& f : batch.flushes) f.reply.send(true);
  if (!outcome) logger.error("audit persistence failed error={}", outcome.error());
}

// The writer's rounds. While it waits, the wait sits on the queue with the task's
// executor, so the call that queues a record wakes it on its own thread once that is
// free (continuation). That step takes what is queued and, unless a flush is among it
// or the batch is full, lets the records of the next kHandOverDelay join it before it
// hands the batch to the blocking pool: a stream of calls costs one wake of a pool
// thread and one commit a batch, not a call, and the calls meanwhile queue their rows
// without waking anyone (nothing waits on the queue). The job there writes batch after
// batch while records are queued, and when it finds the queue empty it waits on the
// queue again itself: nothing comes back to the task's executor per batch. The steps
// follow one another (wait, hand-over, job, wait), so one batch is written at a time
// and the queue has one reader. The task only waits for `ended`.
class Rounds : public std::enable_shared_from_this<Rounds> {
 public:
  Rounds(std::shared_ptr<async::MpscReceiver<AuditRecord>> receiver, async::BlockingPool& blocking,
         std::shared_ptr<AuditStore> store, std::shared_ptr<async::Clock> clock,
         std::shared_ptr<spdlog::logger> logger, asio::any_io_executor executor, async::OneshotSender<bool> ended)
      : receiver_(std::move(receiver)),
        blocking_(blocking),
        store_(std::move(store)),
        clock_(std::move(clock)),
        logger_(std::move(logger)),
        executor_(std::move(executor)),
        ended_(std::move(ended)) {}

  // Waits for the next record, or the close. From the task or from the job.
  void wait() {
    receiver_->async_wait_ready(asio::bind_executor(
        executor_, [self = shared_from_this()](boost::system::error_code) { self->on_ready(); }));
  }

  // The task was aborted: no more records are taken (a running job ends its batch).
  void stop() { stopped_.store(true); }

 private:
  // On the task's executor: a record is queued, or the queue is closed and empty. The
  // queue wakes its one reader for nothing else, but should a wake find it empty and
  // open all the same, that is no end: the writer waits again.
  void on_ready() {
    if (stopped_.load()) return;
    auto next = receiver_->poll();
    if (!next) {
      wait();
      return;
    }
    if (std::holds_alternative<async::Closed>(*next)) {
      ended_.send(true);
      return;
    }
    auto batch = std::make_shared<Batch>();
    add_to(*batch, std::get<AuditRecord>(std::move(*next)));
    fill_from(*receiver_, *batch);
    if (!batch->flushes.empty() || size_of(*batch) >= kAuditBatch) {
      hand_over(std::move(batch));
      return;
    }
    linger_.expires_after(kHandOverDelay);
    linger_.async_wait([self = shared_from_this(), batch](boost::system::error_code) mutable {
      if (self->stopped_.load()) return;
      fill_from(*self->receiver_, *batch);
      self->hand_over(std::move(batch));
    });
  }

  // A job on the blocking pool that starts with `batch`. The job owns its batch and
  // takes the next ones itself. A job that never runs drops its flushes' senders, which
  // answers them as well.
  void hand_over(std::shared_ptr<Batch> batch) {
    asio::post(blocking_.executor(), [self = shared_from_this(), batch = std::move(batch)] { self->run(*batch); });
  }

  // On the blocking pool: the batch of `first`, then the next ones while records are
  // queued, up to kBatchesPerJob; after that the rest goes on in a fresh job, behind
  // the pool's other work.
  void run(Batch& first) {
    try {
      write_batch(first, *store_, *clock_, *logger_);
      for (int n = 1; n < kBatchesPerJob; ++n) {
        if (stopped_.load()) return;
        auto next = receiver_->try_recv();
        if (!next) {
          wait();
          return;
        }
        auto batch = take_batch(std::move(*next), *receiver_);
        write_batch(batch, *store_, *clock_, *logger_);
      }
    } catch (const std::exception& e) {
      logger_->error("audit writer task failed error={}", e.what());
    }
    if (stopped_.load()) return;
    if (auto next = receiver_->try_recv()) {
      auto batch = std::make_shared<Batch>(take_batch(std::move(*next), *receiver_));
      hand_over(std::move(batch));
      return;
    }
    wait();
  }

  std::shared_ptr<async::MpscReceiver<AuditRecord>> receiver_;
  async::BlockingPool& blocking_;
  std::shared_ptr<AuditStore> store_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<spdlog::logger> logger_;
  asio::any_io_executor executor_;
  asio::steady_timer linger_{executor_};  // on executor_, between a wake and its hand-over
  async::OneshotSender<bool> ended_;  // sent once, by the last round
  std::atomic<bool> stopped_{false};
};

}  // namespace

asio::awaitable<void> run_audit_writer(std::shared_ptr<async::MpscReceiver<AuditRecord>> receiver,
                                       async::BlockingPool& blocking, std::shared_ptr<AuditStore> store,
                                       std::shared_ptr<async::Clock> clock, std::shared_ptr<spdlog::logger> logger) {
  if (!logger) logger = log(kTarget);
  auto [ended, done] = async::make_oneshot<bool>();
  auto rounds = std::make_shared<Rounds>(std::move(receiver), blocking, std::move(store), std::move(clock),
                                         std::move(logger), co_await asio::this_coro::executor, std::move(ended));
  rounds->wait();
  try {
    (void)co_await done.recv();
  } catch (...) {
    rounds->stop();
    throw;
  }
}

AuditWriter AuditWriter::start(asio::any_io_executor executor, async::BlockingPool& blocking,
                               std::shared_ptr<AuditStore> store, std::shared_ptr<async::Clock> clock) {
  auto [sender, receiver] = async::make_mpsc<AuditRecord>();
  auto shared = std::make_shared<async::MpscReceiver<AuditRecord>>(std::move(receiver));
  auto body = run_audit_writer(shared, blocking, std::move(store), std::move(clock));
  // Woken by the call that queued a record, on that call's thread once it is free: the
  // hand-over to the blocking pool costs the call no wake-up of another pool thread.
  auto task = async::spawn(async::continuing(executor), std::move(body), "audit writer");
  return AuditWriter(std::move(sender), std::move(shared), std::move(task));
}

asio::awaitable<void> AuditWriter::shutdown() {
  receiver_->close();
  sender_.reset();
  if (task_.valid()) (void)co_await task_.join();
}

}  // namespace corvane::runtime::observer
