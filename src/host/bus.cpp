/*
 * Passes events from publishers to the subscribers of named topics. Each publish path ends in
 * publish_event, which numbers the event, keeps it for replay and sends it; subscribe returns a
 * receiver along with the events kept so far. The map of topics has a shared lock and each topic
 * its own mutex, so sending on one topic doesn't hold up another. A topic must be registered
 * before it can be used.
 */
#include "host/bus.hpp"

#include <deque>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace corvane::host {

struct Bus::TopicEntry {
  TopicEntry(std::string n, std::size_t capacity, std::size_t replay_count)
      : name(std::move(n)),
        sender(async::make_broadcast<BusEventPtr>(capacity).first),
        replay(replay_count) {}

  const std::string name;
  std::mutex mutex;  // orders publishes and subscribes on this topic
  async::Sender<BusEventPtr> sender;  // sends only under `mutex`, so without a lock of its own
  // Number of the last event. The first gets 1, which leaves 0 to mean that nothing was published.
  std::uint64_t seq = 0;
  std::deque<BusEventPtr> ring;
  const std::size_t replay;
};

const std::string& Bus::Topic::name() const { return entry_name(*entry_); }

const std::string& Bus::entry_name(const TopicEntry& entry) { return entry.name; }

// The handle shares the entry, so publishing through it skips the map lookup.
std::optional<Bus::Topic> Bus::topic(std::string_view name) const {
  auto entry = find(name);
  if (!entry) return std::nullopt;
  return Topic(std::move(entry));
}

std::string BusError::message() const { return fmt::format("topic {} is already registered", topic); }

std::expected<void, BusError> Bus::register_topic(std::string name, std::size_t capacity,
                                                  std::size_t replay) {
  // Held over both the test and the insert, so two callers can't register the same name.
  std::unique_lock lock(mutex_);
  if (topics_.contains(name)) return std::unexpected(BusError{BusError::Kind::already_registered, name});
  // The receiver that comes with a new channel is dropped at once: no receivers yet.
  auto entry = std::make_shared<TopicEntry>(name, capacity == 0 ? 1 : capacity, replay);
  topics_.emplace(std::move(name), std::move(entry));
  return {};
}

std::shared_ptr<Bus::TopicEntry> Bus::find(std::string_view topic) const {
  std::shared_lock lock(mutex_);
  auto it = topics_.find(topic);
  return it == topics_.end() ? nullptr : it->second;
}

void Bus::warn_unregistered(std::string_view topic) {
  spdlog::warn("[corvane_host::bus] publish to unregistered topic topic={}", topic);
}

void Bus::log_serialization_failure(std::string_view topic, const std::string& error) {
  spdlog::error("[corvane_host::bus] event serialization failed topic={} error={}", topic, error);
}

std::uint64_t Bus::publish(std::string_view topic, EventKey key, std::string json) {
  auto entry = find(topic);
  if (!entry) {
    warn_unregistered(topic);
    return 0;
  }
  return publish_to(*entry, std::move(key), std::move(json));
}

std::uint64_t Bus::publish(const Topic& topic, EventKey key, std::string json) {
  return publish_to(*topic.entry_, std::move(key), std::move(json));
}

std::uint64_t Bus::publish_gap(std::string_view topic, EventKey key) {
  auto entry = find(topic);
  if (!entry) {
    warn_unregistered(topic);
    return 0;
  }
  return publish_to(*entry, std::move(key), std::string(), true);
}

namespace {

// The ring keeps events for a while: give back a large unused tail, but don't pay a copy
// for the few bytes a small event's text leaves over.
void trim(std::string& text) {
  // A 100-byte text in a 256-byte buffer leaves 156 unused and is shrunk; in a 150-byte buffer it
  // stays.
  if (text.capacity() - text.size() > text.size()) text.shrink_to_fit();
}

}  // namespace

const std::string& BusEvent::json() const {
  // Makes the text on first use. The acquire load pairs with the release store below, so a thread
  // that sees true also sees the finished text. The second test, under the mutex, stops a thread
  // that waited from writing it again.
  if (!text_ready_.load(std::memory_order_acquire)) {
    std::lock_guard lock(text_mutex_);
    if (!text_ready_.load(std::memory_order_relaxed)) {
      text_ = payload_.text();
      trim(text_);
      text_ready_.store(true, std::memory_order_release);
    }
  }
  return text_;
}

std::uint64_t Bus::publish_to(TopicEntry& entry, EventKey key, std::string json, bool gap) {
  trim(json);
  return publish_event(entry, std::make_shared<BusEvent>(std::move(key), entry.name, std::move(json), 0, gap));
}

std::uint64_t Bus::publish_payload(TopicEntry& entry, EventKey key, EventPayload payload) {
  return publish_event(entry, std::make_shared<BusEvent>(std::move(key), entry.name, std::move(payload)));
}

std::uint64_t Bus::publish_event(TopicEntry& entry, std::shared_ptr<BusEvent> event) {
  // Built outside the lock; the number is filled in under it, before anyone can see it.
  const bool gap = event->gap;
  std::lock_guard lock(entry.mutex);
  // Numbering and sending share one lock hold, so events are sent in number order.
  const std::uint64_t seq = ++entry.seq;
  event->seq = seq;
  BusEventPtr shared = std::move(event);
  // A gap takes a number and is sent, but not kept. With a replay of 2, events 1 and 2, a gap 3
  // and event 4 leave 2 and 4 in the ring.
  if (entry.replay > 0 && !gap) {
    if (entry.ring.size() >= entry.replay) entry.ring.pop_front();
    entry.ring.push_back(shared);
  }
  entry.sender.send_under_own_lock(std::move(shared));
  return seq;
}

std::optional<Subscription> Bus::subscribe(std::string_view topic) {
  auto entry = find(topic);
  if (!entry) return std::nullopt;
  // Keeps a publish from falling between the new receiver and the copy of the ring, which could
  // lose an event or give it twice.
  std::lock_guard lock(entry->mutex);
  auto receiver = entry->sender.subscribe();
  std::vector<BusEventPtr> replay(entry->ring.begin(), entry->ring.end());
  return Subscription{std::move(receiver), std::move(replay)};
}

}  // namespace corvane::host
