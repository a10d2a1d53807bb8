#pragma once
// A module: one functional area of the runtime, contributing tools, bus topics and
// background tasks through one small interface; and the start-up steps that register
// every module's tools and topics, in module order, stopping at the first refusal.
// Threading: register_tools, topics and start run on the start-up path, one module
// after the other.
#include <expected>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "async/task.hpp"
#include "core/health.hpp"
#include "host/bus.hpp"
#include "host/card_store.hpp"
#include "host/tool_registry.hpp"
#include "host/topic.hpp"

namespace corvane::host {

class Invoker;

// Shared runtime services handed to a module's operations.
struct ModuleContext {
  std::shared_ptr<Bus> bus;
  std::shared_ptr<CardStore> cards;
  std::shared_ptr<async::Clock> clock;
  boost::asio::any_io_executor executor;
  // The invoker with its approval book, once it exists (set before the modules start);
  // weak, so that no module task keeps it alive.
  std::weak_ptr<Invoker> invoker;
};

class Module {
 public:
  virtual ~Module() = default;
  virtual std::string name() const = 0;
  // Builds and registers each tool, stopping at the first refusal.
  virtual std::expected<void, RegisterError> register_tools(ToolRegistry& registry) = 0;
  virtual std::vector<std::shared_ptr<Topic>> topics(const ModuleContext&) { return {}; }
  // Starts the module's background tasks; the runtime keeps the handles until shutdown.
  virtual std::vector<async::TaskHandle<void>> start(const ModuleContext&) { return {}; }
  // The module's part of the runtime's health snapshot. Called from any thread.
  virtual std::vector<core::ProviderHealth> health() const { return {}; }
  // The module's entries of the `market` list of the runtime's capabilities, one JSON
  // object per market-data connection. Called from any thread.
  virtual std::vector<core::json::Value> market_capabilities() const { return {}; }
  // Its entries of the `intel` list, one JSON object per connected level provider.
  // Called from any thread.
  virtual std::vector<core::json::Value> intel_capabilities() const { return {}; }
  // Whether the module runs analyst sessions: the capabilities then say `agents` and
  // `mcp` (the sessions' agents reach the runtime over MCP). Called from any thread.
  virtual bool offers_agents() const { return false; }
};

// A refused start: the context ("registering the tools of module core") and its cause.
struct StartError {
  std::string context;
  std::string cause;
  std::string to_string() const { return context + ": " + cause; }
};

using TopicMap = std::map<std::string, std::shared_ptr<Topic>, std::less<>>;

// Each module's register_tools, in order.
std::expected<void, StartError> register_module_tools(ToolRegistry& registry,
                                                      const std::vector<std::shared_ptr<Module>>& modules);

// Each module's topics, in module order and then the order returned, registered on the
// bus with their sizes and entered in the returned map.
std::expected<TopicMap, StartError> register_module_topics(Bus& bus,
                                                           const std::vector<std::shared_ptr<Module>>& modules,
                                                           const ModuleContext& context);

// Names of the topics that are offered right now, sorted.
std::vector<std::string> available_topics(const TopicMap& topics);

}  // namespace corvane::host
