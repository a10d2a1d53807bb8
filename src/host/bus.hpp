#pragma once
// The in-process event bus: named topics, each with a bounded broadcast channel, a
// sequence counter and a ring of its latest events for new subscribers.
//
// An event is shared as one immutable object by the ring and every receiver. It carries
// its text, or a typed payload (event_payload.hpp) whose text is made once, on the first
// read of `json()`: readers in this process take the payload, and only the front doors
// (WebSocket, MCP) pay for the text. Publishing never blocks on subscribers: a slow
// receiver is told how many events it missed. A new subscriber gets each event exactly
// once: the ring's events in its replay list, later ones through its receiver.
//
// Threading: safe from any thread. The map lock and a topic's lock are never held
// together, and neither is held while serialising or while a subscriber works. An
// event's text is made under the event's own lock, by whichever reader asks first.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "async/broadcast.hpp"
#include "core/json/json.hpp"
#include "host/event_key.hpp"
#include "host/event_payload.hpp"

namespace corvane::host {

class BusEvent {
 public:
  BusEvent() = default;
  // An event published as text.
  BusEvent(EventKey k, std::string t, std::string text, std::uint64_t s = 0, bool g = false)
      : key(std::move(k)), topic(std::move(t)), seq(s), gap(g), text_(std::move(text)) {}
  // An event published typed: its text is written from the payload when first read.
  BusEvent(EventKey k, std::string t, EventPayload payload)
      : key(std::move(k)), topic(std::move(t)), payload_(std::move(payload)), text_ready_(false) {}
  BusEvent(const BusEvent&) = delete;
  BusEvent& operator=(const BusEvent&) = delete;

  EventKey key;
  std::string topic;
  std::uint64_t seq = 0;
  // A gap marker: the publisher lost events of `key` before they reached the bus. It
  // carries no text; subscribers take it as a lag of their own.
  bool gap = false;

  // Compact JSON text, embedded by forwarders as it is. The reference lives as long as
  // the event and never changes.
  const std::string& json() const;

  // The typed value when the event was published as a `T`; null when it was published
  // as text or as another type.
  template <class T>
  const T* payload() const noexcept {
    return payload_.template get<T>();
  }
  bool has_payload() const noexcept { return payload_.has_value(); }

 private:
  EventPayload payload_;
  mutable std::atomic<bool> text_ready_{true};
  mutable std::mutex text_mutex_;  // taken only while the text is not made yet
  mutable std::string text_;
};
using BusEventPtr = std::shared_ptr<const BusEvent>;

struct Subscription {
  async::Receiver<BusEventPtr> receiver;  // positioned at the tail when subscribing
  std::vector<BusEventPtr> replay;        // the ring at that moment, oldest first
};

struct BusError {
  enum class Kind { already_registered };
  Kind kind = Kind::already_registered;
  std::string topic;
  std::string message() const;  // "topic {} is already registered"
};

// The outcome of serialising an event: its JSON text, or the serialiser's message.
using SerializeResult = std::expected<std::string, std::string>;

class Bus {
  struct TopicEntry;

 public:
  // A registered topic, looked up once: a publisher of many events keeps one and skips
  // the name look-up on each. Copyable; safe from any thread.
  class Topic {
   public:
    const std::string& name() const;

   private:
    friend class Bus;
    explicit Topic(std::shared_ptr<TopicEntry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<TopicEntry> entry_;
  };

  Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Adds a topic. A capacity of 0 is taken as 1. Registering a name twice fails and
  // leaves the first topic as it was.
  std::expected<void, BusError> register_topic(std::string name, std::size_t capacity,
                                               std::size_t replay);

  // Publishes an already serialised event; answers its sequence number, or 0 when the
  // topic is not registered (logged as a warning).
  std::uint64_t publish(std::string_view topic, EventKey key, std::string json);
  std::uint64_t publish(const Topic& topic, EventKey key, std::string json);

  // Marks a gap in the events of `key`: what the publisher's own source dropped before
  // they reached the bus. It takes a sequence number, stays out of the replay ring and
  // reaches each subscriber whose filter takes `key` as a lag notice. Answers its
  // sequence number, or 0 when the topic is not registered.
  std::uint64_t publish_gap(std::string_view topic, EventKey key);

  // Publishes the text that `serialize` answers, calling it outside every lock and only
  // for a registered topic. A failed serialisation is logged, answers 0 and uses up no
  // sequence number.
  template <class F>
  std::uint64_t publish_with(std::string_view topic, EventKey key, F&& serialize) {
    auto entry = find(topic);
    if (!entry) {
      warn_unregistered(topic);
      return 0;
    }
    return serialize_and_publish(*entry, std::move(key), std::forward<F>(serialize));
  }
  template <class F>
  std::uint64_t publish_with(const Topic& topic, EventKey key, F&& serialize) {
    return serialize_and_publish(*topic.entry_, std::move(key), std::forward<F>(serialize));
  }

  // Publishes `value` typed: readers in this process take it as it is, and its text is
  // written by `text` (`std::string(const T&)`; the record writer when not given) once,
  // when something first reads the event's text. Numbered, kept and sent as any event.
  template <class T, class TextFn>
  std::uint64_t publish_typed(std::string_view topic, EventKey key, T value, TextFn text) {
    auto entry = find(topic);
    if (!entry) {
      warn_unregistered(topic);
      return 0;
    }
    return publish_payload(*entry, std::move(key), EventPayload::of(std::move(value), std::move(text)));
  }
  template <class T, class TextFn>
  std::uint64_t publish_typed(const Topic& topic, EventKey key, T value, TextFn text) {
    return publish_payload(*topic.entry_, std::move(key), EventPayload::of(std::move(value), std::move(text)));
  }
  template <class T>
  std::uint64_t publish_typed(std::string_view topic, EventKey key, T value) {
    auto entry = find(topic);
    if (!entry) {
      warn_unregistered(topic);
      return 0;
    }
    return publish_payload(*entry, std::move(key), EventPayload::of(std::move(value)));
  }
  template <class T>
  std::uint64_t publish_typed(const Topic& topic, EventKey key, T value) {
    return publish_payload(*topic.entry_, std::move(key), EventPayload::of(std::move(value)));
  }

  // Serialises `value` once (only for a registered topic) and publishes it.
  template <class T>
  std::uint64_t publish_value(std::string_view topic, EventKey key, const T& value) {
    return publish_with(topic, std::move(key), [&] { return SerializeResult(core::json::to_text(value)); });
  }
  template <class T>
  std::uint64_t publish_value(const Topic& topic, EventKey key, const T& value) {
    return publish_with(topic, std::move(key), [&] { return SerializeResult(core::json::to_text(value)); });
  }

  // None when no topic of that name is registered.
  std::optional<Subscription> subscribe(std::string_view topic);
  std::optional<Topic> topic(std::string_view name) const;

  bool has_topic(std::string_view topic) const { return find(topic) != nullptr; }

 private:
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  std::shared_ptr<TopicEntry> find(std::string_view topic) const;
  std::uint64_t publish_to(TopicEntry& entry, EventKey key, std::string json, bool gap = false);
  std::uint64_t publish_payload(TopicEntry& entry, EventKey key, EventPayload payload);
  std::uint64_t publish_event(TopicEntry& entry, std::shared_ptr<BusEvent> event);
  template <class F>
  std::uint64_t serialize_and_publish(TopicEntry& entry, EventKey key, F&& serialize) {
    SerializeResult text = std::forward<F>(serialize)();
    if (!text) {
      log_serialization_failure(entry_name(entry), text.error());
      return 0;
    }
    return publish_to(entry, std::move(key), std::move(*text));
  }
  static const std::string& entry_name(const TopicEntry& entry);
  static void warn_unregistered(std::string_view topic);
  static void log_serialization_failure(std::string_view topic, const std::string& error);

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<TopicEntry>, NameHash, std::equal_to<>> topics_;
};

}  // namespace corvane::host
