#include "runtime/observer/audit_writer.hpp"

#include <vector>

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

struct Batch {
  std::vector<AuditEntry> entries;
  std::vector<AuditFlush> flushes;  // answered once the entries went through a write
};

// `first` and whatever else is queued already, at most kAuditBatch records in all.
Batch take_batch(AuditRecord first, async::MpscReceiver<AuditRecord>& receiver) {
  Batch batch;
  auto take = [&](AuditRecord record) {
    if (auto* flush = std::get_if<AuditFlush>(&record)) {
      batch.flushes.push_back(std::move(*flush));
      return;
    }
    std::visit(
        [&](auto& row) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(row)>, AuditFlush>)
            batch.entries.emplace_back(std::move(row));
        },
        record);
  };
  take(std::move(first));
  for (std::size_t n = 1; n < kAuditBatch; ++n) {
    auto more = receiver.try_recv();
    if (!more) break;
    take(std::move(*more));
  }
  return batch;
}

// On the blocking pool: writes the batch with one time for all of it, answers its
// flushes, then logs a failure; then the next batches while records are queued.
void write_batches(Batch batch, async::MpscReceiver<AuditRecord>& receiver, AuditStore& store,
                   const async::Clock& clock, spdlog::logger& logger) {
  for (int n = 1;; ++n) {
    std::expected<void, std::string> outcome;
    try {
      outcome = store.write(batch.entries, clock.utc_now());
    } catch (const std::exception& e) {
      logger.error("audit writer task failed error={}", e.what());
    }
    for (auto& f : batch.flushes) f.reply.send(true);
    if (!outcome) logger.error("audit persistence failed error={}", outcome.error());
    if (n == kBatchesPerJob) return;
    auto next = receiver.try_recv();
    if (!next) return;
    batch = take_batch(std::move(*next), receiver);
  }
}

}  // namespace

asio::awaitable<void> run_audit_writer(std::shared_ptr<async::MpscReceiver<AuditRecord>> receiver,
                                       async::BlockingPool& blocking, std::shared_ptr<AuditStore> store,
                                       std::shared_ptr<async::Clock> clock, std::shared_ptr<spdlog::logger> logger) {
  if (!logger) logger = log(kTarget);
  while (true) {
    auto next = co_await receiver->recv();
    if (next.index() == 1) co_return;
    // The job owns its batch and takes the next ones itself; the receiver is its
    // alone until it ends. A cancelled wait leaves it running to its end, and a job
    // that never runs drops its flushes' senders, which answers them as well.
    auto work = [receiver, store, clock, logger, first = std::make_shared<Batch>(take_batch(std::move(std::get<0>(next)), *receiver))] {
      write_batches(std::move(*first), *receiver, *store, *clock, *logger);
    };
    try {
      co_await async::spawn_blocking(blocking, std::move(work));
    } catch (const std::exception& e) {
      if (auto* se = dynamic_cast<const boost::system::system_error*>(&e);
          se && se->code() == asio::error::operation_aborted)
        throw;
      logger->error("audit writer task failed error={}", e.what());
    }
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
