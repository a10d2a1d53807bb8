#pragma once
// The audit writer: the one task that stores what the invoker reports (call rows,
// approvals, drafts). Senders push records on an unbounded queue and never wait; the
// writer takes the next record and then every record already queued, up to 256, and
// writes them in queue order on the blocking pool with one time for the whole batch.
// The first record that fails stops its batch: the ones before it stay stored, the
// ones after it are dropped ("audit persistence failed" is logged once). A flush is a
// record too: its reply completes once every record queued before it went through a
// write attempt. The writer ends when every sender is gone, or at shutdown, after
// writing what is still queued. A record queued while a batch is being written waits
// for that job on the pool, which takes it (and all queued with it) as its next batch,
// up to 32 batches a job; a job that finds the queue empty waits on it itself. A record
// that finds the writer idle waits 2 ms for the records behind it (unless a flush comes
// with it or the batch is full), so a stream of calls costs one hand-over to the pool
// and one commit a batch, and nothing comes back.
//
// Threading: AuditQueue (the sending end) is copyable and safe from any thread; the
// task runs on the executor it is started on, and the hand-over of a record that finds
// the writer idle runs there too; stores run on the blocking pool, one batch at a time,
// and the clock is read there. An aborted task takes no more records.
#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mpsc.hpp"
#include "async/oneshot.hpp"
#include "async/task.hpp"
#include "core/time.hpp"
#include "store/approvals_repo.hpp"
#include "store/store.hpp"
#include "store/tool_calls_repo.hpp"

namespace spdlog {
class logger;
}

namespace corvane::runtime::observer {

inline constexpr std::size_t kAuditBatch = 256;

// A reply that completes once the records queued before it were written (or tried).
struct AuditFlush {
  async::OneshotSender<bool> reply;
};

// What gets written: a call's row, an approval, a draft.
using AuditEntry = std::variant<store::ToolCallRow, store::ApprovalRow, store::DraftRow>;
using AuditRecord = std::variant<store::ToolCallRow, store::ApprovalRow, store::DraftRow, AuditFlush>;

// Where batches go. `write` runs on the blocking pool: it writes the entries in order,
// approvals and drafts with `batch_time` as their updated time, and stops at the first
// failure, keeping what came before it; it answers that failure's text.
class AuditStore {
 public:
  virtual ~AuditStore() = default;
  virtual std::expected<void, std::string> write(std::span<const AuditEntry> entries, core::Timestamp batch_time) = 0;
};

// The main database: one transaction per batch, a savepoint per record.
std::shared_ptr<AuditStore> sqlite_audit_store(store::Store store);

// The sending end of the writer's queue.
class AuditQueue {
 public:
  explicit AuditQueue(async::MpscSender<AuditRecord> sender) : sender_(std::move(sender)) {}
  // Never waits; dropped without a report once the writer has shut down.
  void send(AuditRecord record) const { (void)sender_.send(std::move(record)); }
  // Completes once every record sent before it has been through a write attempt; at
  // once when the writer is gone. The awaitable holds its own sender, so it may outlive
  // this queue object.
  boost::asio::awaitable<void> flush() const { return flush_through(sender_); }

 private:
  static boost::asio::awaitable<void> flush_through(async::MpscSender<AuditRecord> sender);
  async::MpscSender<AuditRecord> sender_;
};

class AuditWriter {
 public:
  // Starts the task on `executor`. The store, the clock and the pool must outlive it.
  static AuditWriter start(boost::asio::any_io_executor executor, async::BlockingPool& blocking,
                           std::shared_ptr<AuditStore> store, std::shared_ptr<async::Clock> clock);

  AuditQueue queue() const { return AuditQueue(sender_); }

  // The shutdown request: no more records are taken, what is queued is written, and
  // this completes when the task has ended (at once when it had ended already).
  boost::asio::awaitable<void> shutdown();

 private:
  AuditWriter(async::MpscSender<AuditRecord> sender, std::shared_ptr<async::MpscReceiver<AuditRecord>> receiver,
              async::TaskHandle<void> task)
      : sender_(std::move(sender)), receiver_(std::move(receiver)), task_(std::move(task)) {}

  async::MpscSender<AuditRecord> sender_;
  std::shared_ptr<async::MpscReceiver<AuditRecord>> receiver_;  // shared with the task, to close it
  async::TaskHandle<void> task_;
};

// The task's body, for tests that drive it with their own queue and logger (default:
// the runtime's target "corvane_runtime::observer").
boost::asio::awaitable<void> run_audit_writer(std::shared_ptr<async::MpscReceiver<AuditRecord>> receiver,
                                              async::BlockingPool& blocking, std::shared_ptr<AuditStore> store,
                                              std::shared_ptr<async::Clock> clock,
                                              std::shared_ptr<spdlog::logger> logger = nullptr);

}  // namespace corvane::runtime::observer
