#pragma once
// A topic as the modules offer it: its name, its channel sizes, whether clients are
// offered it, and what a new subscriber is given before live events.
// Threading: name, options and is_available are cheap and safe from any thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/event_key.hpp"

namespace corvane::host {

struct TopicOptions {
  std::size_t capacity = 256;
  std::size_t replay = 0;
};

// What a new subscriber gets from the topic.
struct SnapshotReply {
  std::vector<std::string> events;                 // current state, delivered first
  std::vector<std::shared_ptr<void>> attachments;  // live exactly as long as the subscription
  EventFilter filter;                              // applied to replayed and live events
  // The topic's current state as one event, computed anew at each call; called after a lag.
  std::function<std::optional<std::string>()> resync;
};

// A JSON-RPC error answering a subscription request.
struct SnapshotError {
  int code = 0;
  std::string message;
};

inline constexpr int kInvalidParamsCode = -32602;
inline constexpr int kShuttingDownCode = -32020;

class Topic {
 public:
  virtual ~Topic() = default;
  virtual std::string name() const = 0;
  virtual TopicOptions options() const = 0;
  virtual bool is_available() const { return true; }
};

}  // namespace corvane::host
