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
#include <vector>

#include "async/clock.hpp"
#include "async/watch.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "host/bus.hpp"
#include "host/invoker.hpp"
#include "host/module.hpp"
#include "host/tool_registry.hpp"
#include "host/topic.hpp"

namespace corvane::runtime::ws {

using host::TopicMap;

// What the runtime offers a client: sent in the hello answer and on `capabilities`.
// Written in this key order.
struct RuntimeCapabilities {
  std::vector<std::string> methods;
  std::vector<std::string> topics;  // offered topics, in byte order
  std::uint32_t tool_count = 0;     // what tools.list answers without parameters
  std::vector<core::json::Value> market;  // market-data providers
  std::vector<core::json::Value> intel;   // level providers
  bool mcp = true;
  bool agents = false;
};
const core::json::Record& json_decl(core::json::Tag<RuntimeCapabilities>);

// Launch and reload tickets, as the WebSocket uses them; `now` is the monotonic clock.
class TicketBook {
 public:
  virtual ~TicketBook() = default;
  // Whether the ticket proves a hello now (a launch ticket is taken by it).
  virtual bool check(std::string_view ticket, async::MonoTime now) = 0;
  // A fresh reload ticket, held until released; the random source's error otherwise.
  virtual std::expected<std::string, std::string> mint_reload(async::MonoTime now) = 0;
  // The connection holding the ticket ended at `now`.
  virtual void release(std::string_view ticket, async::MonoTime now) = 0;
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
  std::function<RuntimeCapabilities()> capabilities;
  // Absent: tickets are never accepted and no reload ticket is given.
  std::shared_ptr<TicketBook> tickets;
  // Told the client's name and version of every session.hello that names a client.
  std::function<void(std::string_view name, std::optional<std::string_view> version)> note_client;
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
  // Connections whose task has not ended yet. Serve waits for this to reach zero before
  // it takes the services down, since an upgraded connection no longer counts as one of
  // the HTTP server's.
  async::WatchSender<std::size_t> open_connections{0};
};

// The six methods, the offered topics, the tool count; no providers yet: market and
// intel empty, mcp on (the endpoint is served), agents off.
RuntimeCapabilities basic_capabilities(const host::ToolRegistry& registry, const TopicMap& topics);

}  // namespace corvane::runtime::ws
