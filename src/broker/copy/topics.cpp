/*
 * Carries what the copy book announces onto the bus. One coroutine subscribes to the book's two
 * channels and runs a loop for each: wait on the receiver, publish under the global key, stop once
 * the channel closes or the bus is gone. While they wait, the loops hold the bus, and the book
 * where they use it, through weak pointers only, so forwarding never decides how long either
 * lives. New subscribers are served apart from the loops, by the topics' snapshots.
 */
#include "broker/copy/topics.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/json/json.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;

namespace {

class GroupsTopic final : public host::Topic {
 public:
  explicit GroupsTopic(std::weak_ptr<CopyBook> book) : book_(std::move(book)) {}
  std::string name() const override { return std::string(kGroupsTopic); }
  host::TopicOptions options() const override { return {kChangeCapacity, 0}; }
  asio::awaitable<host::SnapshotResult> snapshot(core::json::Value) override {
    host::SnapshotReply reply;
    // A living book gives exactly one event holding its whole list; a book already gone gives a
    // reply without events, not an error.
    if (auto book = book_.lock()) reply.events.push_back(core::json::to_text(book->groups()));
    co_return reply;
  }

 private:
  std::weak_ptr<CopyBook> book_;
};

class NotesTopic final : public host::Topic {
 public:
  std::string name() const override { return std::string(kNotesTopic); }
  host::TopicOptions options() const override { return {kNoteCapacity, 0}; }
  asio::awaitable<host::SnapshotResult> snapshot(core::json::Value) override { co_return host::SnapshotReply{}; }
};

asio::awaitable<void> forward_groups(std::weak_ptr<CopyBook> weak, async::Receiver<GroupList> rx,
                                     std::weak_ptr<host::Bus> weak_bus) {
  for (;;) {
    auto got = co_await rx.recv();
    if (std::holds_alternative<async::Closed>(got)) co_return;
    // Locked anew for each message and released before the next wait, so an idle loop does not
    // keep the bus alive.
    auto bus = weak_bus.lock();
    if (!bus) co_return;
    if (auto* list = std::get_if<GroupList>(&got)) {
      bus->publish_value(kGroupsTopic, host::EventKey::Global{}, **list);
      continue;
    }
    // Fell behind: the current list stands for every list missed.
    auto book = weak.lock();
    if (!book) co_return;
    bus->publish_value(kGroupsTopic, host::EventKey::Global{}, book->groups());
  }
}

asio::awaitable<void> forward_notes(async::Receiver<NotePtr> rx, std::weak_ptr<host::Bus> weak_bus) {
  for (;;) {
    auto got = co_await rx.recv();
    if (std::holds_alternative<async::Closed>(got)) co_return;
    auto* note = std::get_if<NotePtr>(&got);
    // A gap in the channel brings no note, and unlike the group list a note has no current value
    // to publish in its place.
    if (!note) continue;
    auto bus = weak_bus.lock();
    if (!bus) co_return;
    bus->publish_value(kNotesTopic, host::EventKey::Global{}, **note);
  }
}

}  // namespace

std::vector<std::shared_ptr<host::Topic>> copy_topics(std::shared_ptr<CopyBook> book) {
  return {std::make_shared<GroupsTopic>(book), std::make_shared<NotesTopic>()};
}

asio::awaitable<void> forward_copy_channels(std::shared_ptr<CopyBook> book, std::weak_ptr<host::Bus> bus) {
  using namespace asio::experimental::awaitable_operators;
  auto groups = book->subscribe_changes();
  auto notes = book->subscribe_notes();
  std::weak_ptr<CopyBook> weak = book;
  // The book stays with the order service: this task must not keep it alive.
  book.reset();
  // The operator waits for both loops, and one that returns normally leaves the other running. A
  // bus that has gone is noticed only at a loop's next message, so the task can outlast the bus
  // until the book sends again or its channels close.
  co_await (forward_groups(weak, std::move(groups), bus) && forward_notes(std::move(notes), bus));
}

}  // namespace corvane::broker::copy
