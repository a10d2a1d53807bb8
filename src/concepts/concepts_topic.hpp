#pragma once
// The topic `concepts.levels`: a new subscriber of one instrument gets its levels now as
// the first event, computed with the prior day waited for and at most 1.5 s for each of
// the other three parts; the first subscriber of an instrument starts its levels loop,
// which later subscribers of the same resolved id share until the last one leaves.
//
// A part cut off by its limit is not cancelled: it finishes on its own task (a
// developing-session extension stores its entry under its lock), so the next caller finds
// the session extended instead of reading it again from its open.
//
// Threading: snapshots run on the subscribers' tasks, concurrently; the state is shared
// read-only and the registry locks itself.
#include <memory>

#include "async/clock.hpp"
#include "async/shared_tasks.hpp"
#include "host/bus.hpp"
#include "host/topic.hpp"

namespace corvane::concepts {

struct ConceptsState;

class ConceptsTopic final : public host::Topic {
 public:
  ConceptsTopic(std::shared_ptr<const ConceptsState> state, std::shared_ptr<host::Bus> bus,
                std::shared_ptr<async::SharedTasks> watchers, boost::asio::any_io_executor executor,
                async::Duration limit);
  std::string name() const override;
  host::TopicOptions options() const override { return {256, 0}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

 private:
  std::shared_ptr<const ConceptsState> state_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<async::SharedTasks> watchers_;
  boost::asio::any_io_executor executor_;
  async::Duration limit_;
};

}  // namespace corvane::concepts
