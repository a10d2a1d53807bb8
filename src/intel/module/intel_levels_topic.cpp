/*
 * Decides whether the levels topic is offered and builds the opening reply for a subscriber. The
 * requested instrument is resolved first, then the providers are asked for levels, and their
 * answers become both the reply's first events and the starting state handed to the watch. The
 * watch's guard travels with the reply, and a filter limits later events to the resolved
 * instrument.
 */
#include "intel/module/intel_levels_topic.hpp"

#include "core/json/json.hpp"

namespace corvane::intel {

// Asks the hub afresh on each call, so the result follows providers as they come and go; an empty
// hub gives false.
bool IntelLevelsTopic::is_available() const {
  for (const auto& provider : service_->hub()->providers())
    if (provider->capabilities().levels) return true;
  return false;
}

boost::asio::awaitable<host::SnapshotResult> IntelLevelsTopic::snapshot(core::json::Value params) {
  auto read = host::read_snapshot_params<protocol::InstrumentParams>(params);
  if (!read) co_return std::unexpected(read.error());
  // The coroutine's own shared pointer keeps the service alive across the suspensions below.
  auto service = service_;
  auto resolved = co_await service->resolve_instrument(read->instrument);
  if (!resolved) co_return std::unexpected(host::SnapshotError{host::kInvalidParamsCode, resolved.error().to_string()});

  std::vector<protocol::LevelsUpdate> answers;
  for (const auto& provider : service->hub()->providers()) {
    if (!provider->capabilities().levels) continue;
    auto answer = co_await provider->levels(*resolved, std::nullopt);
    if (answer) answers.push_back(stamped(std::move(*answer), *provider));
  }
  host::SnapshotReply reply;
  for (const auto& answer : answers) reply.add_typed(answer);
  // Moves the answers away, so they must already have been added to the reply. The watch is taken
  // even when no provider answered, and the guard is held for as long as the reply's attachments
  // are.
  reply.attachments.push_back(std::shared_ptr<LevelWatchGuard>(watches_->watch(*resolved, std::move(answers))));
  reply.filter = host::EventFilter::Instruments{{*resolved}};
  co_return reply;
}

}  // namespace corvane::intel
