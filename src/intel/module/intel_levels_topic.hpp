#pragma once
// The topic `intel.levels` (256 events, no replay): offered while some connected provider
// offers levels. A new subscriber names an instrument; it gets, as its first events, the
// current snapshot of every provider that offers levels and answers (providers asked one
// after another, in hub order; failures left out), joins or starts that instrument's
// watch (level_watches.hpp), and then receives exactly the watch's events, which are
// keyed by the resolved id. Its parameters refused, or its instrument unknown, it gets
// -32602 and no watch starts.
//
// Threading: snapshots run on the subscribers' tasks, concurrently.
#include <memory>

#include "host/topic.hpp"
#include "intel/module/intel_service.hpp"
#include "intel/module/level_watches.hpp"

namespace corvane::intel {

class IntelLevelsTopic final : public host::Topic {
 public:
  IntelLevelsTopic(std::shared_ptr<IntelService> service, std::shared_ptr<LevelWatches> watches)
      : service_(std::move(service)), watches_(std::move(watches)) {}
  std::string name() const override { return std::string(kLevelsTopic); }
  host::TopicOptions options() const override { return {256, 0}; }
  bool is_available() const override;
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  std::shared_ptr<IntelService> service_;
  std::shared_ptr<LevelWatches> watches_;
};

}  // namespace corvane::intel
