#pragma once
// What the paper broker keeps in the main database (its accounts, orders, fills and
// positions, every row under the connection "paper"), how that state comes back at
// start, and the writer task that stores each change set in the background.
//
// Decimals are stored in their exact digits, so a restart brings back averages and
// balances digit for digit. A batch that fails to store is kept and tried again, in
// order, until it is stored: the writer never moves past it, and while it fails the
// writer reports itself failing (the paper broker then refuses new changes and shows
// degraded health).
//
// Threading: load_paper_state blocks (run it on the blocking pool). The writer is safe
// from any thread; its task runs on the given executor and stores on the blocking pool.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mpsc.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "broker/paper/account.hpp"
#include "broker/paper/engine.hpp"
#include "core/orders.hpp"
#include "store/broker_repo.hpp"
#include "store/store.hpp"

namespace corvane::broker::paper {

// One unit of storage: what one engine step changed.
struct PaperBatch {
  std::vector<PaperAccount> accounts;
  std::vector<core::Order> orders;
  std::vector<core::Fill> fills;
  std::vector<core::Position> positions;
  bool empty() const { return accounts.empty() && orders.empty() && fills.empty() && positions.empty(); }
};

// The rows a batch becomes; a position of quantity zero deletes its row.
store::BrokerChanges batch_rows(const PaperBatch& batch);

// What was stored, as read at start.
struct StoredPaperState {
  std::vector<std::string> accounts;  // bodies, by account id
  std::vector<core::Order> orders;    // open, or changed since the session opened
  std::vector<core::Position> positions;
  std::vector<core::Fill> fills;      // since the session opened
};

// The open of the `cme_globex` session of now's trade date; now when that date has none.
core::Timestamp paper_session_cutoff(core::Timestamp now);

// Reads the stored state of connection "paper" (blocking).
store::StoreResult<StoredPaperState> load_paper_state(const store::Store& store, core::Timestamp now);

// The engine built from what was stored plus the accounts of `definitions`, and the
// accounts that must be stored again (renamed from a legacy name, or opened fresh).
struct LoadedEngine {
  PaperEngine engine;
  std::vector<core::AccountId> to_store;
};
LoadedEngine load_engine(StoredPaperState stored, const std::vector<PaperAccountSeed>& definitions,
                         core::Timestamp now, EngineConfig config = {}, PaperEngine::IdSource ids = {});

// The background writer of one paper broker.
class PaperWriter {
 public:
  using Save = std::function<store::StoreResult<void>(const store::BrokerChanges&, std::int64_t now_ns)>;

  struct Options {
    std::chrono::nanoseconds first_retry = std::chrono::milliseconds(100);
    std::chrono::nanoseconds max_retry = std::chrono::seconds(5);
  };

  // What the writer has done so far.
  struct Progress {
    std::uint64_t stored = 0;             // batches stored, in queue order
    std::optional<std::string> failing;   // the last store error while a batch keeps failing
    bool ended = false;
  };

  // Starts the writer's task. `save` stores one batch in one transaction.
  static std::shared_ptr<PaperWriter> start(boost::asio::any_io_executor executor, async::BlockingPool& blocking,
                                            std::shared_ptr<async::Clock> clock, Save save, Options options);
  static std::shared_ptr<PaperWriter> start(boost::asio::any_io_executor executor, async::BlockingPool& blocking,
                                            std::shared_ptr<async::Clock> clock, store::Store store);

  ~PaperWriter();

  // Queues a batch behind everything queued before; never waits. An empty batch is not
  // queued. After close, a batch is dropped and logged.
  void queue(PaperBatch batch);
  // Waits until every batch queued before the call is stored, or the writer is failing
  // (the batches stay queued and are tried again), or it has ended.
  boost::asio::awaitable<void> flush();
  // The store error while writes keep failing; none while they work.
  std::optional<std::string> failing() const;
  Progress progress() const;

  // Takes no more batches and waits up to `grace` for those queued to be stored. False
  // when some were still unstored at the end (they are logged and given up). Dropping
  // the writer without closing it lets its task store what was queued in the background.
  boost::asio::awaitable<bool> close(std::chrono::nanoseconds grace);

 private:
  struct Queued {
    std::uint64_t seq = 0;
    PaperBatch batch;
  };
  // What the task shares with the writer; the task holds no reference to the writer, so
  // dropping the writer closes the queue and ends the task after what was queued.
  struct Core {
    std::shared_ptr<async::Clock> clock;
    Save save;
    Options options;
    async::WatchSender<Progress> progress{Progress{}};
  };
  explicit PaperWriter(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  static boost::asio::awaitable<void> run(std::shared_ptr<Core> core, async::MpscReceiver<Queued> rx,
                                          async::BlockingPool* blocking);

  std::shared_ptr<Core> core_;
  mutable std::mutex queue_mutex_;
  std::optional<async::MpscSender<Queued>> tx_;
  std::uint64_t queued_ = 0;
  async::TaskHandle<void> task_;
};

}  // namespace corvane::broker::paper
