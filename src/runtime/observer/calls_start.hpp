#pragma once
// The call pipeline's steps in the runtime's life. Its start: the tool registry (empty
// until the modules' tools are registered, before anything is served), the audit
// writer, the event sink over both (it publishes on the core topics and feeds the
// writer) and the invoker that reports through it, with the settings listener that
// keeps the invoker's guards current. The approval expiry task. Its shutdown step: the
// financial calls still in flight recorded as interrupted, then the audit writer's
// queue written out.
// Threading: called on the runtime's start-up and shutdown path.
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"
#include "host/bus.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "runtime/observer/audit_writer.hpp"
#include "runtime/observer/event_sink.hpp"
#include "store/store.hpp"

namespace corvane::runtime::settings {
class Settings;
}

namespace corvane::runtime::observer {

struct Calls {
  std::shared_ptr<host::ToolRegistry> registry;
  std::optional<AuditWriter> audit;
  std::shared_ptr<EventSink> sink;
  std::shared_ptr<host::Invoker> invoker;
};

struct CallsParts {
  boost::asio::any_io_executor executor;
  async::BlockingPool* blocking = nullptr;
  store::Store db;
  std::shared_ptr<async::Clock> clock;
  std::shared_ptr<host::Bus> bus;
  UsageHook usage;  // none: no product analytics
  std::shared_ptr<settings::Settings> settings;
};

Calls start_calls(CallsParts parts);

// A call the runtime makes on its own (an automatic protection action, an alert's
// firing), recorded like the tool call it stands for. Weak: the sink reaches the tools,
// which may hold what calls this.
std::function<void(const host::ToolCallRecord&)> record_own_calls(std::weak_ptr<EventSink> sink);

// Expires the approvals whose time or tick limit has passed, once a second for the life
// of the invoker, the first time at once.
async::TaskHandle<void> start_approval_expiry(boost::asio::any_io_executor executor,
                                              std::weak_ptr<host::Invoker> invoker,
                                              std::shared_ptr<async::Clock> clock);

// The financial calls in flight become "outcome unknown" (logged with their count),
// then what the audit writer holds is stored.
boost::asio::awaitable<void> stop_calls(host::Invoker& invoker, AuditWriter& audit);

}  // namespace corvane::runtime::observer
