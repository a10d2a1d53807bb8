#pragma once
// Print watchers: one task per instrument of a list that changes over time, each
// reading that instrument's live prints straight from the market side (one print
// stream per instrument, not the bus) and handing every print on.
//
// The draft tick watcher is built on them: a financial approval pending on an
// instrument goes stale after so many market ticks (`approvals.staleAfterTicks`), so
// every instrument with such an approval gets a watcher that counts its prints into the
// approval book. The list is reconciled every 250 ms: a new instrument is covered
// within a quarter second, and a watcher whose instrument left the list is stopped.
//
// An instrument whose stream cannot be opened, or whose stream ends before it carried a
// print, is tried again after 250 ms, then after twice as long each time up to 10 s, so
// that an instrument no connection knows does not send the connections a search four
// times a second; it is tried at once again when it leaves the list and comes back.
//
// Threading: `PrintWatchers::reconcile` is called by one task at a time (its owner's
// loop); `watched` is safe from any thread. The watchers run on the executor given.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "async/task.hpp"
#include "core/market.hpp"
#include "market/market_router.hpp"

namespace corvane::host {
class Invoker;
}

namespace corvane::broker {

// What a watcher does with one print of its instrument (the text it was listed under);
// false once whatever it feeds is gone, which ends the watcher.
using PrintSink = std::function<bool(const std::string& instrument, const core::Print& print)>;

class PrintWatchers {
 public:
  static constexpr std::chrono::milliseconds kFirstRetry{250};
  static constexpr std::chrono::milliseconds kLongestRetry{10'000};

  PrintWatchers(boost::asio::any_io_executor executor, std::shared_ptr<market::MarketRouter> market,
                std::shared_ptr<async::Clock> clock, std::string name);
  ~PrintWatchers();
  PrintWatchers(const PrintWatchers&) = delete;
  PrintWatchers& operator=(const PrintWatchers&) = delete;

  // Stops the watchers of instruments no longer listed, forgets those that ended, then
  // starts one for each listed instrument without one whose retry time has come, one
  // after the other. An instrument whose print stream cannot be had now gets no watcher.
  boost::asio::awaitable<void> reconcile(std::vector<std::string> instruments, PrintSink sink);
  // The instruments with a watcher, sorted.
  std::vector<std::string> watched() const;
  // Stops every watcher.
  void stop();

 private:
  struct Watcher {
    async::TaskHandle<void> task;
    std::shared_ptr<std::atomic<bool>> fed;  // a print came through
  };
  struct Retry {
    unsigned failures = 0;
    async::MonoTime not_before;
  };
  // Under mutex_.
  void failed_locked(const std::string& instrument, async::MonoTime now);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<market::MarketRouter> market_;
  std::shared_ptr<async::Clock> clock_;
  std::string name_;
  mutable std::mutex mutex_;  // guards the maps; never held across a wait
  std::map<std::string, Watcher> watchers_;
  std::map<std::string, Retry> retries_;
};

// Opens the live print stream of an instrument as the approvals and stop rules name
// it: an id the market side knows (found on a connection and remembered when needed),
// else the text resolved by the market side (a root for its front month, a symbol).
boost::asio::awaitable<market::MarketResult<market::FeedPtr<market::PrintEvent>>> open_print_stream(
    market::MarketRouter& market, std::string instrument);

// The approval book as the draft tick watcher sees it; each answers none / false once
// the book is gone, which ends the watcher.
struct TickedApprovals {
  // The instruments of the pending approvals that go stale by ticks.
  std::function<std::optional<std::vector<std::string>>()> pending_instruments;
  // Counts prints on an instrument; the book resolves as stale every approval there
  // that reached its tick limit.
  std::function<bool(const std::string& instrument, std::uint32_t ticks)> count_ticks;
};
// The invoker's approval book, held weakly so that the watcher does not keep it alive.
TickedApprovals ticked_approvals(std::weak_ptr<host::Invoker> invoker);

inline constexpr std::chrono::milliseconds kDraftTickPass{250};

// The draft tick watcher: every 250 ms (the first pass at once) it reconciles one print
// watcher per instrument of the pending approvals; each print counts one tick. Ends
// when the approval book is gone.
boost::asio::awaitable<void> watch_draft_ticks(TickedApprovals approvals, std::shared_ptr<market::MarketRouter> market,
                                               std::shared_ptr<async::Clock> clock);

}  // namespace corvane::broker
