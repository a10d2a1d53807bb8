#pragma once
// The live watches behind `intel.levels`: one task per watched instrument (its resolved
// id), kept while at least one subscription of that instrument is open. The task streams
// the providers that stream, polls the others every shortest `poll_every` (at least
// 10 ms; missed ticks skipped), rebuilds on every change of the provider list, and
// publishes each changed answer on `intel.levels` keyed by the instrument
// (latest_answers.hpp). A provider that leaves after answering publishes its last update
// once more with no levels. Provider failures while polling are dropped silently; a
// stream that fails to open makes its provider a polled one until the next rebuild.
//
// What a restart loses: the watches and their last answers live in memory only; the
// subscriptions they serve end with the runtime and a new subscription seeds a new watch.
//
// Threading: `watch` and dropping a guard are safe from any thread (the registry's lock is
// held only for the lookup and the count); each task runs on its own strand and handles
// one event at a time; the hub's lock is taken only while copying the list.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "async/shared_tasks.hpp"
#include "host/bus.hpp"
#include "intel/module/intel_service.hpp"
#include "protocol/topics.hpp"

namespace corvane::intel {

inline constexpr std::string_view kLevelsTopic = "intel.levels";

// The shortest of the polled providers' periods, raised to 10 ms; 3600 s when none.
async::Duration watch_period(const std::vector<async::Duration>& polled);

// One subscription's hold on its instrument's watch.
using LevelWatchGuard = async::SharedTaskGuard;

class LevelWatches {
 public:
  LevelWatches(std::shared_ptr<IntelService> service, std::shared_ptr<host::Bus> bus,
               std::shared_ptr<async::Clock> clock, boost::asio::any_io_executor executor)
      : service_(std::move(service)), bus_(std::move(bus)), clock_(std::move(clock)), executor_(std::move(executor)) {}

  // Joins the instrument's watch, or starts it (also in place of one that ended) seeded
  // with the updates the caller already has (each with its `provider` set); seeds are
  // ignored when the watch runs. Dropping the guard withdraws the subscriber; the last
  // one aborts the task.
  std::unique_ptr<LevelWatchGuard> watch(const std::string& instrument, std::vector<protocol::LevelsUpdate> seeds);

  // Open subscriptions of the instrument's watch (0: not watched).
  std::size_t subscribers(const std::string& instrument) const { return tasks_->holders(instrument); }

 private:
  std::shared_ptr<IntelService> service_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<async::Clock> clock_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<async::SharedTasks> tasks_ = std::make_shared<async::SharedTasks>();
};

}  // namespace corvane::intel
