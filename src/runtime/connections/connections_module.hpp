#pragma once
// The `connections` module: the tools of the user's data connections (list,
// add, test, replace, remove, reconnect, the order-entry and on/off switches,
// the saved credentials, Rithmic's directory), and the health of the
// configured connections that are not live.
// Threading: the handlers are shared read-only and run on any thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/module.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/connections/connection_set.hpp"
#include "runtime/connections/connectors.hpp"
#include "runtime/connections/level_sources.hpp"

namespace corvane::runtime::connections {

template <class In, class Out>
using ConnectorsHandler = host::ServiceHandler<Connectors, In, Out>;

class ListHandler {
 public:
  using Input = ConnectionsListInput;
  using Output = ConnectionsListOutput;
  explicit ListHandler(std::shared_ptr<ConnectionSet> set) : set_(std::move(set)) {}
  host::ToolFuture<Output> run(Input, host::ToolContext&) const;
  // "{n} connections", whatever the count.
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<ConnectionSet> set_;
};

// What an approval card shows of a typed Rithmic login: its system alone. The gateway,
// the user name and the password never leave the handler.
core::json::Value login_preview(const RithmicLoginInput& input);

// A handler whose input is a typed login; its preview is `login_preview`.
template <class Out>
struct LoginHandler : ConnectorsHandler<RithmicLoginInput, Out> {
  using ConnectorsHandler<RithmicLoginInput, Out>::ConnectorsHandler;
  host::ToolFuture<core::json::Value> preview(RithmicLoginInput input, host::ToolContext&) const {
    co_return login_preview(input);
  }
};

struct AddRithmicHandler : LoginHandler<ConnectionsAddOutput> {
  using LoginHandler::LoginHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "Added {displayName}".
  std::optional<std::string> summary(const Output& out) const;
};
struct TestRithmicHandler : LoginHandler<ConnectionsTestOutput> {
  using LoginHandler::LoginHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};
struct ReplaceRithmicHandler : LoginHandler<ConnectionsAddOutput> {
  using LoginHandler::LoginHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "Changed the login of {displayName}".
  std::optional<std::string> summary(const Output& out) const;
};
struct RemoveHandler : ConnectorsHandler<ConnectionIdInput, ConnectionsRemoveOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};
struct ReconnectHandler : ConnectorsHandler<ConnectionIdInput, ConnectionsReconnectOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // The connection's health message whole; none without one.
  std::optional<std::string> summary(const Output& out) const;
};
struct SetOrderEntryHandler : ConnectorsHandler<OrderEntryInput, OrderEntryOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "Order entry on for {account}".
  std::optional<std::string> summary(const Output& out) const;
};
struct ListCredentialsHandler : ConnectorsHandler<CredentialsListInput, CredentialsListOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "{n} saved".
  std::optional<std::string> summary(const Output& out) const;
};
struct TestCredentialHandler : ConnectorsHandler<ConnectionIdInput, ConnectionsTestOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};
struct SetEnabledHandler : ConnectorsHandler<ConnectionEnabledInput, ConnectionEnabledOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "{displayName} on" or "... off".
  std::optional<std::string> summary(const Output& out) const;
};
struct DirectoryHandler : ConnectorsHandler<RithmicDirectoryInput, RithmicDirectoryOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

// The two level-source tools. What an approval card or an audit row shows of their input
// is the spec's id (and name), never the secret.
struct AddLevelSourceHandler : host::ServiceHandler<LevelSources, AddLevelSourceInput, LevelSourceAddOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  host::ToolFuture<core::json::Value> preview(Input input, host::ToolContext&) const;
};
struct TestLevelSourceHandler
    : host::ServiceHandler<LevelSources, TestLevelSourceInput, intel::io::TestSourceOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  host::ToolFuture<core::json::Value> preview(Input input, host::ToolContext&) const;
};

class ConnectionsModule final : public host::Module {
 public:
  ConnectionsModule(std::shared_ptr<ConnectionSet> set, std::shared_ptr<Connectors> connectors)
      : set_(std::move(set)), connectors_(std::move(connectors)) {}
  // Set once while the runtime is built, before the tools are registered; without it the
  // level-source tools are not registered.
  void use_level_sources(std::shared_ptr<LevelSources> sources) { level_sources_ = std::move(sources); }

  std::string name() const override { return "connections"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  // The configured connections that are not live, in id order.
  std::vector<core::ProviderHealth> health() const override { return set_->offline_health(); }

 private:
  std::shared_ptr<ConnectionSet> set_;
  std::shared_ptr<Connectors> connectors_;
  std::shared_ptr<LevelSources> level_sources_;
};

// The specs of the module's tools, in registration order (the list first).
std::vector<host::ToolSpec> connections_tool_specs();

}  // namespace corvane::runtime::connections
