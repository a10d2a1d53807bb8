/*
 * Three waiting loops (a timer, the group changes, the broker events) do no comparing themselves:
 * they only bump the sync store's wake-up counter, and a fourth loop answers it by checking the
 * groups and offering the result for sending. What is sent leaves through the store's channel,
 * from which a separate coroutine passes it to the host bus. The topic's snapshot and the status
 * tool go round that path and compute a fresh status when asked. The loops keep weak pointers and
 * lock them for one pass at a time, so the receivers must be taken while the service is still
 * held, before the loops start.
 */
#include "broker/copy/sync/sync_task.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "async/interval.hpp"
#include "async/watch.hpp"
#include "broker/copy/sync/status.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/router.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"

namespace corvane::broker::copy::sync {

namespace asio = boost::asio;

namespace {

// ---- texts ----
constexpr std::string_view kStatusSummary = "{} followers, {} not in sync";
// The 3 s in this text are written by hand; they follow CopySync::kSettling and have to be changed
// together with it.
constexpr std::string_view kStatusDescription =
    "Where each copy group's followers stand against their leader, every group on or off and every follower "
    "paused or not, the same as the copy.sync topic: the leader's positions; per follower every contract the "
    "leader or it holds, mapped to the follower's own contract (its micro when it trades micros), with the "
    "leader's quantity, the follower's target and what it holds, all signed; its state (in_sync; settling while "
    "it differs for under 3 s, copies on their way; out_of_sync after that; unknown when its or the leader's "
    "positions cannot be read, never taken as in sync), why in words, since when it differs, and the last action "
    "of the leader's copied to it this run and how it went. Give groupId for one group.";

// Every source of the task asks for a check through the sync store's wake-up, which the
// service owns: no wait of the task is on a channel the task itself keeps open, so the
// task ends (or its waits are released) once the service is gone, run or not.
void wake(const std::weak_ptr<CopyMirror>& weak) {
  if (auto mirror = weak.lock()) mirror->sync().wake();
}

asio::awaitable<void> check_when_due(std::weak_ptr<CopyMirror> weak, async::WatchReceiver<std::uint64_t> due) {
  // Most checks find what the last one found and send nothing: the next is written over
  // that answer, into the room its records already have.
  CopySyncUpdate unsent;
  for (;;) {
    // No strong pointer is held during this wait, so the service can go away between checks; its
    // wake-up sender then goes too and the wait ends with false.
    const bool due_now = co_await due.changed();
    if (!due_now) co_return;  // the sync store is gone
    // Declared inside the loop body, so the service is held through one check, its wait included,
    // and let go before the next wait.
    auto held = weak.lock();
    if (!held) co_return;
    auto& mirror = *held;
    // Taken once, so the check and the retain below judge the same groups even when the book
    // changes during the check; such a change marks another check due.
    auto groups = mirror.book().groups();
    unsent = co_await sync_groups(mirror, groups, std::move(unsent));
    mirror.sync().retain(groups);
    // A sent update has been taken, so the buffer starts again from an empty one; an unsent one
    // keeps its records for the next check to write over.
    if (mirror.sync().offer(unsent)) unsent = {};
  }
}

// The tick also catches what no event announces: a follower that starts to differ at 10.0 s and
// then stays quiet is settling until 13.0 s, and the first check after that, at the latest one
// tick on, finds it out of sync.
asio::awaitable<void> every_second(std::shared_ptr<async::Clock> clock, std::weak_ptr<CopyMirror> weak) {
  // The first tick is due at once; a late one is not made up for.
  async::Interval interval(clock, std::chrono::seconds(1), async::MissedTick::skip, clock->now());
  for (;;) {
    co_await interval.tick();
    // Waking through an expired pointer does nothing, so this test is what ends the loop, at the
    // first tick after the service is gone.
    if (weak.expired()) co_return;
    wake(weak);
  }
}

asio::awaitable<void> on_group_changes(async::Receiver<GroupList> changes, std::weak_ptr<CopyMirror> weak) {
  for (;;) {
    auto got = co_await changes.recv();
    if (std::holds_alternative<async::Closed>(got)) co_return;
    wake(weak);  // new groups, or missed ones: a change either way
  }
}

asio::awaitable<void> on_broker_events(std::weak_ptr<CopyMirror> weak, std::shared_ptr<async::Clock> clock,
                                       async::Receiver<BrokerEvent> events) {
  PositionMemory memory;
  for (;;) {
    auto event = co_await next_event(events);
    if (!event) co_return;
    {
      // The block ends the strong hold before the sleep below, so a settling burst does not keep
      // the service alive.
      auto mirror = weak.lock();
      if (!mirror) co_return;
      if (!event_touches_copy(mirror->book(), memory, *event)) continue;
    }
    // A burst costs one check: what comes in meanwhile is dropped unread.
    co_await clock->sleep_for(kEventSettle);
    // Events at 0, 50 and 150 ms cost one wake-up at 200 ms: the first starts the sleep and the
    // other two are drained here. A closed channel found while draining ends the loop without a
    // wake-up.
    while (auto got = events.try_recv())
      if (std::holds_alternative<async::Closed>(*got)) co_return;
    wake(weak);
  }
}

class SyncTopic final : public host::Topic {
 public:
  explicit SyncTopic(std::weak_ptr<CopyMirror> mirror) : mirror_(std::move(mirror)) {}
  std::string name() const override { return std::string(kSyncTopic); }
  host::TopicOptions options() const override { return {CopySync::kUpdatesCapacity, 0}; }
  // The reply has one event with all groups, or none when the service is gone or the status fails:
  // the subscriber then gets an empty snapshot, not an error.
  asio::awaitable<host::SnapshotResult> snapshot(core::json::Value) override {
    host::SnapshotReply reply;
    if (auto mirror = mirror_.lock()) {
      auto status = co_await copy_status(*mirror, std::nullopt);
      if (status) reply.events.push_back(core::json::to_text(*status));
    }
    co_return reply;
  }

 private:
  std::weak_ptr<CopyMirror> mirror_;
};

class StatusHandler : public host::ServiceHandler<CopyMirror, CopyStatusInput, CopySyncUpdate> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const {
    // This copy lives in the coroutine's frame and keeps the service alive across the wait.
    auto mirror = service_;
    co_return co_await copy_status(*mirror, std::move(input.group_id));
  }
  std::optional<std::string> summary(const Output& out) const { return status_summary(out); }
};

}  // namespace

bool event_touches_copy(const CopyBook& book, PositionMemory& memory, const BrokerEvent& event) {
  if (const auto* order = std::get_if<core::Order>(&event)) return book.involves(order->request.account_id);
  if (const auto* fill = std::get_if<core::Fill>(&event)) return book.involves(fill->account_id);
  if (const auto* position = std::get_if<core::Position>(&event)) {
    // Tested before the memory is touched, so accounts outside the groups take no entry, and the
    // first report after an account joins one counts as new.
    if (!book.involves(position->account_id)) return false;
    // Reports of 2, 2 and 3 for one account and instrument give true (first seen), false
    // (unchanged) and true (moved).
    auto [it, fresh] =
        memory.try_emplace({position->account_id.text(), position->instrument.str()}, position->qty);
    if (fresh) return true;
    const bool moved = it->second != position->qty;
    it->second = position->qty;
    return moved;
  }
  return std::holds_alternative<Disconnected>(event);
}

asio::awaitable<void> run_copy_sync(std::weak_ptr<CopyMirror> weak) {
  using namespace asio::experimental::awaitable_operators;
  auto mirror = weak.lock();
  if (!mirror) co_return;
  auto clock = mirror->clock();
  auto wakes = mirror->sync().wakes();
  auto changes = mirror->book().subscribe_changes();
  // All three receivers exist before the first check, so a change or event that comes during it is
  // waiting for its loop.
  auto events = mirror->router().events();

  // Must follow wakes() above: a receiver counts the wake-ups before it as seen, so an earlier one
  // would not make a check due.
  mirror->sync().wake();  // the first check runs at once
  mirror.reset();         // the task never keeps the service alive
  // The operator finishes when one loop returns and cancels the waits of the others, so one closed
  // source ends the whole task.
  co_await (check_when_due(weak, std::move(wakes)) || every_second(clock, weak) ||
            on_group_changes(std::move(changes), weak) || on_broker_events(weak, clock, std::move(events)));
}

std::shared_ptr<host::Topic> sync_topic(std::weak_ptr<CopyMirror> mirror) {
  return std::make_shared<SyncTopic>(std::move(mirror));
}

asio::awaitable<void> forward_sync_updates(std::weak_ptr<CopyMirror> weak, std::weak_ptr<host::Bus> weak_bus) {
  auto mirror = weak.lock();
  if (!mirror) co_return;
  // Only updates sent after this line arrive here, so this has to run before the first check for
  // that one to reach the bus.
  auto updates = mirror->sync().subscribe();
  mirror.reset();
  for (;;) {
    auto got = co_await updates.recv();
    if (std::holds_alternative<async::Closed>(got)) co_return;
    auto* update = std::get_if<UpdatePtr>(&got);
    if (!update) continue;  // missed updates: the next one is whole
    auto bus = weak_bus.lock();
    if (!bus) co_return;
    bus->publish_value(kSyncTopic, host::EventKey::Global{}, **update);
  }
}

const core::json::Record& json_decl(core::json::Tag<CopyStatusInput>) {
  // Built on the first call and shared afterwards; refusing unknown fields keeps a misspelt
  // groupId from being read as a request for all groups.
  static const core::json::Record r =
      core::json::record<CopyStatusInput>("CopyStatusInput", "`copy.status` input.")
          .field("groupId", &CopyStatusInput::group_id, "Only this group (all when left out).")
          .max_bytes(core::json::kIdBytes)
          .defaulted()
          .refuse_unknown();
  return r;
}

std::string status_summary(const CopySyncUpdate& update) {
  std::size_t followers = 0, not_in_sync = 0;
  for (const auto& g : update.groups)
    for (const auto& f : g.followers) {
      // Counted per group: an account following two groups counts twice. With three in sync, one
      // settling and one unknown the text is "5 followers, 2 not in sync".
      ++followers;
      if (f.state != SyncState::in_sync) ++not_in_sync;
    }
  return fmt::format(kStatusSummary, followers, not_in_sync);
}

std::expected<void, host::RegisterError> register_sync_tools(host::ToolRegistry& registry,
                                                             std::shared_ptr<CopyMirror> mirror) {
  auto spec = host::ToolSpec::make("copy.status", "Copy sync", host::ToolRisk::read)
                  .with_description(std::string(kStatusDescription))
                  .with_activity_label("Read copy sync");
  return registry.register_tool(host::make_tool(std::move(spec), std::make_shared<const StatusHandler>(std::move(mirror))));
}

}  // namespace corvane::broker::copy::sync
