#pragma once
// A topic as the modules offer it: its name, its channel sizes, whether clients are
// offered it, and what a new subscriber is given before live events.
// Threading: name, options and is_available are cheap and safe from any thread.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/json/json.hpp"
#include "host/event_key.hpp"
#include "host/event_payload.hpp"

namespace corvane::host {

class BusEvent;

struct TopicOptions {
  std::size_t capacity = 256;
  std::size_t replay = 0;
};

// What a new subscriber gets from the topic.
struct SnapshotReply {
  std::vector<std::string> events;                 // current state, delivered first
  // The typed values of the events added with `add_typed`, in their order, for readers
  // in this process; empty when the topic offers only text.
  std::vector<EventPayload> values;
  std::vector<std::shared_ptr<void>> attachments;  // live exactly as long as the subscription
  EventFilter filter;                              // applied to replayed and live events
  // The topic's current state as one event, computed anew at each call; called after a lag.
  std::function<std::optional<std::string>()> resync;
  // Whether a live event is already part of `events`: the subscription is made before
  // the state is read, so what was published in between arrives again. Asked of the live
  // events in order until the first it answers no for; unset, every live event is new.
  std::function<bool(const BusEvent&)> covered;

  // Adds one event of the state: its text for the front doors and the value itself.
  template <class T>
  void add_typed(T value) {
    events.push_back(core::json::to_text(value));
    values.push_back(EventPayload::of(std::move(value)));
  }
};

// A JSON-RPC error answering a subscription request.
struct SnapshotError {
  int code = 0;
  std::string message;
};

inline constexpr int kInvalidParamsCode = -32602;
inline constexpr int kShuttingDownCode = -32020;

using SnapshotResult = std::expected<SnapshotReply, SnapshotError>;

class Topic {
 public:
  virtual ~Topic() = default;
  virtual std::string name() const = 0;
  virtual TopicOptions options() const = 0;
  // Whether clients are offered the topic right now; a topic not offered can still be
  // subscribed to.
  virtual bool is_available() const { return true; }
  // The reply for a new subscriber; `params` is what it sent (null when nothing).
  // Runs on the subscribing connection's task, concurrently with publishing.
  virtual boost::asio::awaitable<SnapshotResult> snapshot(core::json::Value params) = 0;
};

// Reads a subscriber's parameters as the topic's parameter record; a missing or null
// value reads as an empty object. Failure: -32602 "invalid params: " and the reader's
// message.
template <class Params>
std::expected<Params, SnapshotError> read_snapshot_params(const core::json::Value& params) {
  auto read = params.is_null() ? core::json::from_value<Params>(core::json::Value::object())
                               : core::json::from_value<Params>(params);
  if (!read) return std::unexpected(SnapshotError{kInvalidParamsCode, "invalid params: " + read.error().to_string()});
  return std::move(*read);
}

// The state of a reply as one event text.
template <class T>
std::string snapshot_event_text(const T& value) {
  return core::json::to_text(value);
}

}  // namespace corvane::host
