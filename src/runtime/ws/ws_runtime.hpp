#pragma once
// What the UI WebSocket needs of the runtime: the token, the tool registry and invoker,
// the bus and its topics, the clock, the launch-ticket book and the shutdown signal.
// Filled once by the runtime assembly and shared read-only by every connection, except
// the connection counter.
//
// Threading: safe from any thread once built.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/clock.hpp"
#include "async/watch.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "host/bus.hpp"
#include "host/invoker.hpp"
#include "host/module.hpp"
#include "host/tool_registry.hpp"
#include "host/topic.hpp"

namespace corvane::runtime::ws {

using host::TopicMap;

// Launch and reload tickets, as the WebSocket uses them.
class TicketBook {
 public:
  virtual ~TicketBook() = default;
  // A reload ticket that stays valid until armed; none when the book gives no reload
  // tickets; an error text when none can be made.
  virtual std::expected<std::optional<std::string>, std::string> mint() = 0;
  // Whether the ticket is accepted now (it is used up).
  virtual bool redeem(std::string_view ticket, core::Timestamp now) = 0;
  // From now on the ticket is valid for a limited time and one use.
  virtual void arm(std::string_view ticket, core::Timestamp now) = 0;
};

struct WsRuntime {
  std::string token;
  std::string server_version = "0.1.0";
  std::shared_ptr<const host::ToolRegistry> registry;
  std::shared_ptr<host::Invoker> invoker;
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<const TopicMap> topics;
  std::shared_ptr<async::Clock> clock;
  std::string default_layout_id;
  // The environment of the paper broker's first account; null when it has none.
  std::function<core::json::Value()> environment;
  // The capabilities record; when unset, `basic_capabilities` of the registry and topics.
  std::function<core::json::Value()> capabilities;
  // Absent: tickets are never accepted and no reload ticket is given.
  std::shared_ptr<TicketBook> tickets;
  // A change of its value, or the end of its sender, is the runtime's shutdown.
  std::optional<async::WatchReceiver<bool>> shutdown;

  std::chrono::nanoseconds hello_timeout = std::chrono::seconds(10);
  // A client that does not take a frame within this time is dropped.
  std::chrono::nanoseconds write_timeout = std::chrono::seconds(30);
  std::chrono::nanoseconds pulse_period = std::chrono::seconds(1);
  // One batch frame runs at most this many calls, and its answer holds at most
  // this many bytes: one frame cannot hold the process's memory.
  std::size_t max_batch_calls = 1000;
  std::size_t max_batch_answer_bytes = 16 * 1024 * 1024;

  std::atomic<std::uint64_t> connection_counter{0};
  // Connections whose task has not ended yet.
  std::atomic<int> open_connections{0};
};

// methods, sorted offered topics, toolCount, and empty market/intel, mcp/agents false.
core::json::Value basic_capabilities(const host::ToolRegistry& registry, const TopicMap& topics);

}  // namespace corvane::runtime::ws
