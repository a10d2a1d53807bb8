/*
 * Runs one coroutine per instrument that waits for a change of the provider list, a due poll or an
 * update on an open stream. Polled and streamed answers both go through `apply`, which publishes
 * what `LatestAnswers` accepts; emptied updates of departed providers go out straight from
 * `build`. `build` has to run before the first wait, because it fills the streams, the polled list
 * and the interval that the wait's sources point to.
 */
#include "intel/module/level_watches.hpp"

#include <algorithm>
#include <optional>

#include <boost/asio/use_awaitable.hpp>

#include "async/interval.hpp"
#include "async/ready_any.hpp"
#include "async/task.hpp"
#include "intel/module/latest_answers.hpp"

namespace corvane::intel {

namespace {

using namespace std::chrono_literals;

constexpr async::Duration kShortestPeriod = 10ms;
constexpr async::Duration kIdlePeriod = 3600s;

// The watch task of one instrument.
class LevelWatch {
 public:
  LevelWatch(std::string key, std::shared_ptr<IntelService> service, std::shared_ptr<host::Bus> bus,
             std::shared_ptr<async::Clock> clock, LatestAnswers answers)
      : key_(std::move(key)),
        service_(std::move(service)),
        bus_(std::move(bus)),
        clock_(std::move(clock)),
        answers_(std::move(answers)),
        changes_(service_->hub()->changes()) {}

  boost::asio::awaitable<void> run() {
    build();
    for (;;) {
      auto sources = source_set();
      const std::size_t chosen = co_await async::wait_ready_any(sources, async::random_start(sources.size()));
      if (chosen == kChange) {
        if (!changes_.has_changed()) co_return;  // the hub is gone
        (void)changes_.get_and_update();
        // The version is taken before the list is read, so a change that arrives during the
        // rebuild wakes the loop again.
        build();
      } else if (chosen == kTick) {
        // Consumes the due tick and so moves the due time on; otherwise the tick source would be
        // ready again at once.
        co_await interval_->tick();
        co_await poll();
      } else {
        // Streams follow the two fixed sources: a chosen index of 3 is `streams_[1]`.
        take_from(chosen - kStreams);
      }
    }
  }

 private:
  static constexpr std::size_t kChange = 0;
  static constexpr std::size_t kTick = 1;
  static constexpr std::size_t kStreams = 2;

  struct Stream {
    std::shared_ptr<IntelProvider> provider;
    LevelsStream updates;
  };

  // Starts from empty lists, so streams are reopened on each rebuild even for providers that
  // stayed.
  void build() {
    streams_.clear();
    polled_.clear();
    std::vector<std::shared_ptr<IntelProvider>> current;
    std::vector<std::string> ids;
    for (auto& p : service_->hub()->providers()) {
      if (!p->capabilities().levels) continue;
      ids.push_back(p->id());
      current.push_back(std::move(p));
    }
    // Sent before any new stream opens, so the emptied updates precede answers taken under the new
    // list. A provider that is still listed but no longer offers levels counts as gone too.
    for (const auto& gone : answers_.forget_others(ids)) publish(gone);
    std::vector<async::Duration> periods;
    for (auto& p : current) {
      if (p->capabilities().realtime) {
        if (auto opened = p->stream(key_)) {
          streams_.push_back(Stream{p, std::move(*opened)});
          continue;
        }
      }
      periods.push_back(p->poll_every());
      polled_.push_back(std::move(p));
    }
    interval_.emplace(clock_, watch_period(periods), async::MissedTick::skip);
  }

  // Built anew for each wait, because the lambdas point into `streams_` and `interval_`, which a
  // rebuild or an ended stream changes. Both fixed slots exist even when nothing is polled, so the
  // stream indexes do not shift.
  std::vector<async::ReadySource> source_set() {
    std::vector<async::ReadySource> sources(kStreams + streams_.size());
    auto* changes = &changes_;
    bool* gone = &hub_gone_;
    sources[kChange] = {true, [changes, gone] { return *gone || changes->has_changed(); },
                        [changes, gone]() -> boost::asio::awaitable<void> {
                          co_await changes->async_wait_changed(boost::asio::use_awaitable);
                          // Woken without a new version: the sender is gone.
                          if (!changes->has_changed()) *gone = true;
                        }};
    if (!polled_.empty()) {
      auto* clock = clock_.get();
      auto* interval = &*interval_;
      sources[kTick] = {true, [clock, interval] { return clock->now() >= interval->due(); },
                        [clock, interval] { return clock->sleep_until(interval->due()); }};
    }
    for (std::size_t i = 0; i < streams_.size(); ++i) {
      auto* updates = &streams_[i].updates;
      sources[kStreams + i] = {true, [updates] { return updates->is_ready(); }, [updates] { return updates->ready(); }};
    }
    return sources;
  }

  boost::asio::awaitable<void> poll() {
    // The list may change while a provider answers; this tick asks the ones it started with.
    auto polled = polled_;
    for (const auto& provider : polled) {
      auto answer = co_await provider->levels(key_, std::nullopt);
      // A failed answer leaves the provider's stored update as it is and publishes nothing.
      if (answer) apply(stamped(std::move(*answer), *provider));
    }
  }

  // Takes at most one update per wake, so the other sources get their turn. The provider of an
  // ended stream is not moved to `polled_`; its last update stays stored until a rebuild looks at
  // the provider again.
  void take_from(std::size_t index) {
    auto& stream = streams_[index];
    if (auto update = stream.updates.try_recv()) {
      apply(stamped(std::move(*update), *stream.provider));
      return;
    }
    streams_.erase(streams_.begin() + static_cast<std::ptrdiff_t>(index));  // it ended
  }

  void apply(protocol::LevelsUpdate update) {
    if (const auto* changed = answers_.accept(std::move(update))) publish(*changed);
  }

  void publish(const protocol::LevelsUpdate& update) {
    bus_->publish_typed(kLevelsTopic, host::EventKey::Instrument{key_}, update);
  }

  std::string key_;
  std::shared_ptr<IntelService> service_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<async::Clock> clock_;
  // Outlives rebuilds, so an answer that a reopened stream merely repeats is not published again.
  LatestAnswers answers_;
  async::WatchReceiver<std::uint64_t> changes_;
  // Set when the change source wakes without a new version, so that its ready test reports true
  // and `run` can end.
  bool hub_gone_ = false;
  std::vector<Stream> streams_;
  std::vector<std::shared_ptr<IntelProvider>> polled_;
  std::optional<async::Interval> interval_;
};

// Holds the watch in the coroutine's own frame, so the object lives as long as `run` does.
boost::asio::awaitable<void> run_watch(std::unique_ptr<LevelWatch> watch) { co_await watch->run(); }

}  // namespace

// The empty list has to be handled first, since `min_element` would give the end iterator. Periods
// of 3 ms and 500 ms give 10 ms; 2 s and 500 ms give 500 ms.
async::Duration watch_period(const std::vector<async::Duration>& polled) {
  if (polled.empty()) return kIdlePeriod;
  return std::max(*std::min_element(polled.begin(), polled.end()), kShortestPeriod);
}

std::unique_ptr<LevelWatchGuard> LevelWatches::watch(const std::string& instrument,
                                                     std::vector<protocol::LevelsUpdate> seeds) {
  // Captures by reference and moves the seeds out, so it serves for one call made while `watch` is
  // still running.
  async::SharedTasks::Starter start = [&] {
    auto task = std::make_unique<LevelWatch>(instrument, service_, bus_, clock_, LatestAnswers(std::move(seeds)));
    return async::spawn(executor_, run_watch(std::move(task)), "intel.levels");
  };
  return tasks_->acquire(instrument, start);
}

}  // namespace corvane::intel
