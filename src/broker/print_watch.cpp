/*
 * Keeps one reading task per listed instrument and passes each print to a sink, and builds on this
 * to count ticks for pending approvals. watch_draft_ticks asks for the pending instruments on
 * every pass and gives them to reconcile(), which drops finished or unlisted readers and opens the
 * missing streams. Each reader shares a flag with its watcher that tells whether a print ever
 * arrived, and that flag decides between a delayed retry and an immediate one. The watcher and
 * retry maps are guarded by one mutex, which is not held while a stream is being opened.
 */
#include "broker/print_watch.hpp"

#include <algorithm>
#include <set>
#include <variant>

#include <spdlog/spdlog.h>

#include "core/clock.hpp"
#include "host/invoker.hpp"

namespace corvane::broker {

namespace asio = boost::asio;

namespace {

std::shared_ptr<spdlog::logger> module_log() {
  auto l = spdlog::get("corvane_broker::module");
  return l ? l : spdlog::default_logger();
}

// Ends when the feed ends or the sink returns false. Other events are skipped without setting the
// flag, so a stream that carried only those counts as one without a print. The arguments are taken
// by value because the task outlives the call that starts it.
asio::awaitable<void> read_prints(std::string instrument, market::FeedPtr<market::PrintEvent> feed, PrintSink sink,
                                  std::shared_ptr<std::atomic<bool>> fed) {
  for (;;) {
    auto event = co_await feed->next();
    if (!event) co_return;
    const auto* print = std::get_if<core::Print>(&*event);
    if (!print) continue;
    fed->store(true);
    if (!sink(instrument, *print)) co_return;
  }
}

}  // namespace

asio::awaitable<market::MarketResult<market::FeedPtr<market::PrintEvent>>> open_print_stream(
    market::MarketRouter& market, std::string instrument) {
  std::string id = instrument;
  // An id with a dot, such as NQZ6.CME, is used as it stands; a text without one, such as NQ, is
  // first turned into a contract id.
  if (instrument.find('.') == std::string::npos) {
    // A root or a bare symbol: the market side names the contract it means.
    auto resolved = co_await market.resolve_text(instrument);
    if (!resolved) co_return std::unexpected(std::move(resolved.error()));
    id = resolved->str();
  }
  // With several connections the stream opens only on one that resolved the id.
  auto serving = co_await market.resolve(id);
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  co_return market.subscribe_prints(std::move(id));
}

PrintWatchers::PrintWatchers(asio::any_io_executor executor, std::shared_ptr<market::MarketRouter> market,
                             std::shared_ptr<async::Clock> clock, std::string name)
    : executor_(std::move(executor)), market_(std::move(market)), clock_(std::move(clock)), name_(std::move(name)) {}

PrintWatchers::~PrintWatchers() { stop(); }

// The watchers are moved out under the lock and aborted after it is released. The destructor
// relies on this to end the readers.
void PrintWatchers::stop() {
  std::map<std::string, Watcher> gone;
  {
    std::lock_guard lock(mutex_);
    gone.swap(watchers_);
    retries_.clear();
  }
  for (auto& [instrument, watcher] : gone) watcher.task.abort();
}

// A reader that has ended stays in this list until the next reconcile() removes it.
std::vector<std::string> PrintWatchers::watched() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [instrument, watcher] : watchers_) out.push_back(instrument);
  return out;
}

// The caller holds mutex_. The failure count is raised first because the delay is worked out from
// it.
void PrintWatchers::failed_locked(const std::string& instrument, async::MonoTime now) {
  constexpr core::Backoff kRetry{kFirstRetry, kLongestRetry, 0.0};
  auto& retry = retries_[instrument];
  retry.failures += 1;
  retry.not_before = now + core::backoff_delay(kRetry, retry.failures);
}

asio::awaitable<void> PrintWatchers::reconcile(std::vector<std::string> instruments, PrintSink sink) {
  // The set removes duplicates, so an instrument listed twice gets one stream.
  const std::set<std::string> listed(instruments.begin(), instruments.end());
  const auto now = clock_->now();
  std::vector<std::string> missing;
  {
    // Declared before the lock so that the task handles are destroyed after the mutex is released.
    std::vector<async::TaskHandle<void>> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = watchers_.begin(); it != watchers_.end();) {
      const bool kept = listed.contains(it->first);
      if (kept && !it->second.task.is_finished()) {
        ++it;
        continue;
      }
      // A stream that ended without a print is tried again like one that never opened.
      if (kept && !it->second.fed->load()) failed_locked(it->first, now);
      else retries_.erase(it->first);
      dropped.push_back(std::move(it->second.task));
      it = watchers_.erase(it);
    }
    // An instrument that leaves the list loses its retry delay, so it is tried at once when it is
    // listed again.
    std::erase_if(retries_, [&](const auto& entry) { return !listed.contains(entry.first); });
    for (const auto& instrument : listed) {
      if (watchers_.contains(instrument)) continue;
      auto retry = retries_.find(instrument);
      if (retry == retries_.end() || now >= retry->second.not_before) missing.push_back(instrument);
    }
    for (auto& task : dropped) task.abort();
  }
  // Without a market, old readers are still dropped above, but nothing is opened.
  if (!market_) co_return;
  for (auto& instrument : missing) {
    auto stream = co_await open_print_stream(*market_, instrument);
    if (!stream) {
      module_log()->debug("{}: no print stream for {} yet: {}", name_, instrument, stream.error().to_string());
      std::lock_guard lock(mutex_);
      // The clock is read again because opening streams may have taken time since the pass began,
      // and the delay should run from the failure.
      failed_locked(instrument, clock_->now());
      continue;
    }
    auto fed = std::make_shared<std::atomic<bool>>(false);
    auto task = async::spawn(executor_, read_prints(instrument, std::move(*stream), sink, fed), name_);
    std::lock_guard lock(mutex_);
    watchers_.insert_or_assign(instrument, Watcher{std::move(task), std::move(fed)});
  }
}

// The callbacks hold the invoker weakly and lock it for each call, so they do not keep it alive.
// Once it is gone, an empty optional ends the watch loop and false ends a reader; an empty list
// only means nothing is pending.
TickedApprovals ticked_approvals(std::weak_ptr<host::Invoker> invoker) {
  TickedApprovals out;
  out.pending_instruments = [invoker]() -> std::optional<std::vector<std::string>> {
    auto book = invoker.lock();
    if (!book) return std::nullopt;
    return book->tick_watched_instruments();
  };
  out.count_ticks = [invoker](const std::string& instrument, std::uint32_t ticks) {
    auto book = invoker.lock();
    if (!book) return false;
    (void)book->note_trades(instrument, ticks);
    return true;
  };
  return out;
}

asio::awaitable<void> watch_draft_ticks(TickedApprovals approvals, std::shared_ptr<market::MarketRouter> market,
                                        std::shared_ptr<async::Clock> clock) {
  PrintWatchers watchers(co_await asio::this_coro::executor, std::move(market), clock, "draft ticks");
  // Each print counts as one tick, whatever it holds.
  auto count = [count_ticks = approvals.count_ticks](const std::string& instrument, const core::Print&) {
    return count_ticks(instrument, 1);
  };
  for (;;) {
    auto pending = approvals.pending_instruments();
    // Leaving here destroys the local watchers, which aborts the remaining readers.
    if (!pending) co_return;
    co_await watchers.reconcile(std::move(*pending), count);
    // The pause starts after the pass is done, so passes do not overlap, and a newly pending
    // instrument is picked up on the next one.
    co_await clock->sleep_for(kDraftTickPass);
  }
}

}  // namespace corvane::broker
