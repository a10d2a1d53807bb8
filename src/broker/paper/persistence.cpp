/*
 * Turns the engine's change sets into database rows, rebuilds an engine from those rows at start,
 * and runs the task that stores changes in the background. At start, load_paper_state reads the
 * rows and load_engine merges them with the configured accounts. Afterwards queue() numbers each
 * batch and sends it to the task, which stores one batch at a time and publishes its progress
 * through a watch value. flush() and close() compare that progress with the number of batches
 * queued, so the numbering must have no gaps.
 */
#include "broker/paper/persistence.hpp"

#include <algorithm>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::paper {

namespace {

std::shared_ptr<spdlog::logger> paper_log() {
  auto l = spdlog::get("corvane_broker::paper");
  return l ? l : spdlog::default_logger();
}

}  // namespace

// Accounts are written as JSON text under their id, in the form load_engine parses back; the other
// rows are copied as typed values.
store::BrokerChanges batch_rows(const PaperBatch& batch) {
  store::BrokerChanges c;
  c.accounts.reserve(batch.accounts.size());
  for (const auto& a : batch.accounts) c.accounts.push_back({a.account.id.text(), core::json::to_text_exact(a)});
  c.orders = batch.orders;
  c.fills = batch.fills;
  c.positions = batch.positions;
  return c;
}

core::Timestamp paper_session_cutoff(core::Timestamp now) {
  auto session = core::session(core::SessionCalendar::cme_globex, paper_trade_date(now));
  return session ? session->open : now;
}

// The first read that fails ends the load with its error, so a caller never gets a partly filled
// state. The cutoff limits orders and fills; positions are read without it.
store::StoreResult<StoredPaperState> load_paper_state(const store::Store& store, core::Timestamp now) {
  store::BrokerRepo repo(store, std::string(kPaperConnectionId));
  const auto cutoff = paper_session_cutoff(now).ns;
  StoredPaperState out;
  auto accounts = repo.account_bodies();
  if (!accounts) return std::unexpected(std::move(accounts).error());
  out.accounts = std::move(*accounts);
  auto orders = repo.orders_since<core::Order>(cutoff);
  if (!orders) return std::unexpected(std::move(orders).error());
  out.orders = std::move(*orders);
  auto positions = repo.positions<core::Position>();
  if (!positions) return std::unexpected(std::move(positions).error());
  out.positions = std::move(*positions);
  auto fills = repo.fills_since<core::Fill>(std::nullopt, cutoff);
  if (!fills) return std::unexpected(std::move(fills).error());
  out.fills = std::move(*fills);
  return out;
}

LoadedEngine load_engine(StoredPaperState stored, const std::vector<PaperAccountSeed>& definitions,
                         core::Timestamp now, EngineConfig config, PaperEngine::IdSource ids) {
  LoadedEngine out{PaperEngine(config, std::move(ids)), {}};
  auto& engine = out.engine;
  // Stored rows count when their account is defined under its current or its former id. Rows of
  // other accounts are left out of the engine, and nothing here deletes them.
  auto known = [&](const core::AccountId& id) {
    return std::any_of(definitions.begin(), definitions.end(), [&](const PaperAccountSeed& d) {
      return d.id == id || (d.former && d.former->first == id);
    });
  };
  auto mark = [&](const core::AccountId& id) {
    if (std::find(out.to_store.begin(), out.to_store.end(), id) == out.to_store.end()) out.to_store.push_back(id);
  };

  for (const auto& body : stored.accounts) {
    auto account = core::json::from_text<PaperAccount>(body);
    if (!account) {
      paper_log()->error("unreadable paper account; skipped error={}", account.error().to_string());
      continue;
    }
    if (!known(account->account.id)) continue;
    for (const auto& d : definitions) {
      // The name is replaced only while the stored one still equals the former name, so an account
      // stored under a different name keeps it. The id does not change, and the mark gets the new
      // name stored.
      if (d.former && d.former->first == account->account.id && d.former->second == account->account.display_name) {
        account->account.display_name = d.display_name;
        mark(account->account.id);
      }
    }
    engine.load_account(std::move(*account));
  }
  for (auto& o : stored.orders)
    if (known(o.request.account_id)) engine.load_order(std::move(o));
  for (auto& p : stored.positions)
    if (known(p.account_id)) engine.load_position(std::move(p));
  for (auto& f : stored.fills)
    if (known(f.account_id)) engine.load_fill(std::move(f));

  for (const auto& d : definitions) {
    // An account still held under its former id stands for this definition; opening the new id as
    // well would give one definition two accounts. This check needs the stored accounts to be
    // loaded first.
    if (engine.has_account(d.id) || (d.former && engine.has_account(d.former->first))) continue;
    engine.load_account(PaperAccount::open(d, kPaperConnectionId, now));
    mark(d.id);
  }
  return out;
}

// ---- writer ----

PaperWriter::~PaperWriter() = default;

std::shared_ptr<PaperWriter> PaperWriter::start(boost::asio::any_io_executor executor, async::BlockingPool& blocking,
                                                std::shared_ptr<async::Clock> clock, Save save, Options options) {
  auto core = std::make_shared<Core>();
  core->clock = std::move(clock);
  core->save = std::move(save);
  core->options = options;
  std::shared_ptr<PaperWriter> w(new PaperWriter(core));
  auto [tx, rx] = async::make_mpsc<Queued>();
  w->tx_.emplace(std::move(tx));
  // The task gets the shared core and the receiving end, not the writer, so it can outlive the
  // writer. It holds the blocking pool by plain pointer, so the pool must outlive the task.
  w->task_ = async::spawn(executor, run(std::move(core), std::move(rx), &blocking), "paper writer");
  return w;
}

std::shared_ptr<PaperWriter> PaperWriter::start(boost::asio::any_io_executor executor, async::BlockingPool& blocking,
                                                std::shared_ptr<async::Clock> clock, store::Store store) {
  store::BrokerRepo repo(std::move(store), std::string(kPaperConnectionId));
  auto save = [repo](const store::BrokerChanges& changes, std::int64_t now) { return repo.save_changes(changes, now); };
  return start(std::move(executor), blocking, std::move(clock), std::move(save), Options{});
}

void PaperWriter::queue(PaperBatch batch) {
  if (batch.empty()) return;
  std::lock_guard lock(queue_mutex_);
  // The number is taken and the batch sent under one lock, so channel order matches numbering. The
  // count rises only after a successful send: with 4 queued, a refused batch 5 leaves the count at
  // 4 and flush() does not wait for it.
  if (!tx_ || !tx_->send(Queued{queued_ + 1, std::move(batch)})) {
    paper_log()->error("paper broker: a change came after the writer closed; not stored");
    return;
  }
  ++queued_;
}

std::optional<std::string> PaperWriter::failing() const { return core_->progress.get().failing; }

PaperWriter::Progress PaperWriter::progress() const { return core_->progress.get(); }

// Returning does not mean the batches are stored; a caller that needs to know checks failing() or
// progress() afterwards. With 7 batches queued and 5 stored, it waits for 7, and batches queued
// during the wait do not extend it.
boost::asio::awaitable<void> PaperWriter::flush() {
  std::uint64_t target = 0;
  {
    std::lock_guard lock(queue_mutex_);
    target = queued_;
  }
  auto rx = core_->progress.subscribe();
  for (;;) {
    auto p = rx.get_and_update();
    if (p.stored >= target || p.failing || p.ended) co_return;
    if (!co_await rx.changed()) co_return;
  }
}

boost::asio::awaitable<void> PaperWriter::run(std::shared_ptr<Core> self, async::MpscReceiver<Queued> rx,
                                              async::BlockingPool* blocking) {
  // The destructor runs however the coroutine ends, by return, exception or cancellation, so a
  // waiting flush() learns that no more progress will come.
  struct EndMark {
    Core* core;
    ~EndMark() {
      core->progress.modify([](Progress& p) { p.ended = true; });
    }
  } end_mark{self.get()};
  for (;;) {
    auto next = co_await rx.recv();
    if (std::holds_alternative<async::Closed>(next)) co_return;
    auto& item = std::get<Queued>(next);
    // The rows are built once per batch and shared, so each retry copies a pointer and not the
    // rows.
    const auto rows = std::make_shared<const store::BrokerChanges>(batch_rows(item.batch));
    // Each batch starts again from the first delay. With the default options the waits are 100,
    // 200, 400, 800, 1600 and 3200 ms, then 5 s each time.
    auto delay = self->options.first_retry;
    for (;;) {
      std::optional<std::string> error;
      try {
        auto write = [save = self->save, rows, clock = self->clock] { return save(*rows, clock->utc_now().ns); };
        auto stored = co_await async::spawn_blocking(*blocking, std::move(write));
        if (!stored) {
          error = stored.error().to_string();
          paper_log()->error("paper broker: write failed error={}", *error);
        }
      } catch (const boost::system::system_error& e) {
        // Cancellation must leave the loop; taken as a failed write, it would be retried and the
        // task would not stop.
        if (e.code() == boost::asio::error::operation_aborted) throw;
        error = e.what();
        paper_log()->error("paper broker: writer failed error={}", *error);
      } catch (const std::exception& e) {
        error = e.what();
        paper_log()->error("paper broker: writer failed error={}", *error);
      }
      if (!error) {
        bool recovered = false;
        // Clearing the error and raising the stored number in one update keeps readers from seeing
        // one without the other.
        self->progress.modify([&](Progress& p) {
          recovered = p.failing.has_value();
          p.failing.reset();
          p.stored = item.seq;
        });
        if (recovered) paper_log()->info("paper broker: writes work again; the kept changes are stored");
        break;
      }
      // Kept, never skipped: a later batch may depend on this one (an order's fill
      // before its position), and the caller was told its change stands.
      self->progress.modify([&](Progress& p) { p.failing = error; });
      // The wait stands outside the catch blocks because a handler may not contain co_await; the
      // error is carried here in a variable instead.
      co_await self->clock->sleep_for(delay);
      delay = std::min(delay * 2, self->options.max_retry);
    }
  }
}

boost::asio::awaitable<bool> PaperWriter::close(std::chrono::nanoseconds grace) {
  using namespace boost::asio::experimental::awaitable_operators;
  std::uint64_t target = 0;
  {
    std::lock_guard lock(queue_mutex_);
    // Dropping the sender under the queue lock fixes the target: a batch queued earlier is counted
    // in it, and a later one is refused.
    tx_.reset();
    target = queued_;
  }
  if (!task_.valid()) co_return true;
  auto task = std::move(task_);
  auto joined = co_await (task.join() || core_->clock->sleep_for(grace));
  // Index 1 means the grace ran out before the task finished. The task is aborted and joined
  // again, so the progress read below no longer changes.
  if (joined.index() == 1) {
    task.abort();
    (void)co_await task.join();
  }
  const auto p = core_->progress.get();
  // With 10 batches queued and 7 stored, 3 are logged as lost and the result is false.
  if (p.stored < target) {
    paper_log()->error("paper broker: changes not stored at shutdown batches={} error={}", target - p.stored,
                       p.failing.value_or("none"));
    co_return false;
  }
  co_return true;
}

}  // namespace corvane::broker::paper
