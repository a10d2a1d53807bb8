/*
 * Puts the user's connection operations behind host tools: a handler passes its typed input to a
 * shared service and returns the service's answer, and the summaries turn that answer into one
 * short line. Listing reads the connection set directly, the login, switch and credential tools go
 * to the connectors service, and the level-source tools go to a service of their own. The specs
 * are built as a plain vector and paired with their handlers by position at registration, so the
 * two must change together. Which tools exist depends on the services the module holds at that
 * moment.
 */
#include "runtime/connections/connections_module.hpp"

#include <fmt/format.h>

#include "runtime/tools/module_tool_specs.hpp"

namespace corvane::runtime::connections {

using host::ToolRisk;
using host::ToolSpec;

// Awaits nothing and needs only the set, so this tool works even when the module has no connectors
// service. The answer is a snapshot by value; connections may change right after it is taken.
host::ToolFuture<ConnectionsListOutput> ListHandler::run(Input, host::ToolContext&) const { co_return set_->list(); }

std::optional<std::string> ListHandler::summary(const Output& out) const {
  return fmt::format("{} connections", out.connections.size());
}

// Builds the preview up from an empty object instead of taking fields out of a copy of the input,
// so a field added to the login input later stays hidden until it is written here. The add, test
// and replace tools share it through LoginHandler.
core::json::Value login_preview(const RithmicLoginInput& input) {
  auto out = core::json::Value::object();
  out["system"] = core::json::Value(input.system);
  return out;
}

std::optional<std::string> AddRithmicHandler::summary(const Output& out) const {
  return "Added " + out.connection.display_name;
}

std::optional<std::string> ReplaceRithmicHandler::summary(const Output& out) const {
  return "Changed the login of " + out.connection.display_name;
}

std::optional<std::string> ReconnectHandler::summary(const Output& out) const { return out.connection.health.message; }

std::optional<std::string> ListCredentialsHandler::summary(const Output& out) const {
  return fmt::format("{} saved", out.credentials.size());
}

// The input is taken by value because the coroutine can outlive the expression that called it: the
// login lives in the coroutine frame and is then moved on to the service.
host::ToolFuture<ConnectionsAddOutput> AddRithmicHandler::run(Input input, host::ToolContext&) const {
  // Copied into the coroutine frame before the first suspension, so the service stays alive and
  // nothing is read through `this` once the call is awaited. The handlers below follow the same
  // pattern.
  auto c = service_;
  co_return co_await c->add_rithmic(std::move(input));
}

host::ToolFuture<ConnectionsTestOutput> TestRithmicHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->test_rithmic(std::move(input));
}

host::ToolFuture<ConnectionsAddOutput> ReplaceRithmicHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->replace_rithmic(std::move(input));
}

host::ToolFuture<ConnectionsRemoveOutput> RemoveHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  // Passes the id on without looking at what kind of connection it names, a login or a source of
  // levels. The id is moved out, so it must not be read from the input afterwards.
  co_return co_await c->remove(std::move(input.id));
}

host::ToolFuture<ConnectionsReconnectOutput> ReconnectHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->reconnect(std::move(input.id));
}

host::ToolFuture<OrderEntryOutput> SetOrderEntryHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->set_order_entry(std::move(input));
}

// Reads the answer, not the request, so it tells the state the switch ended in. On a system where
// one switch covers the whole login, the line still names just the one account in the answer.
std::optional<std::string> SetOrderEntryHandler::summary(const Output& out) const {
  return fmt::format("Order entry {} for {}", out.enabled ? "on" : "off", out.account_id);
}

host::ToolFuture<CredentialsListOutput> ListCredentialsHandler::run(Input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->list_credentials();
}

host::ToolFuture<ConnectionsTestOutput> TestCredentialHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->test_credential(std::move(input.id));
}

host::ToolFuture<ConnectionEnabledOutput> SetEnabledHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->set_enabled(std::move(input));
}

std::optional<std::string> SetEnabledHandler::summary(const Output& out) const {
  // Only a value equal to false reads as off; anything else, an unset value included, reads as on.
  return out.connection.display_name + (out.connection.enabled == false ? " off" : " on");
}

host::ToolFuture<RithmicDirectoryOutput> DirectoryHandler::run(Input input, host::ToolContext&) const {
  auto c = service_;
  co_return co_await c->rithmic_directory(std::move(input));
}

host::ToolFuture<LevelSourceAddOutput> AddLevelSourceHandler::run(Input input, host::ToolContext&) const {
  auto s = service_;
  co_return co_await s->add(std::move(input));
}

// The spec's id and name are picked one by one for the same reason as in `login_preview`: the rest
// of the input, the secret among it, stays out unless a line here adds it.
host::ToolFuture<core::json::Value> AddLevelSourceHandler::preview(Input input, host::ToolContext&) const {
  auto out = core::json::Value::object();
  out["id"] = core::json::Value(input.spec.id);
  out["name"] = core::json::Value(input.spec.name);
  co_return out;
}

host::ToolFuture<intel::io::TestSourceOutput> TestLevelSourceHandler::run(Input input, host::ToolContext&) const {
  auto s = service_;
  co_return co_await s->test(std::move(input));
}

// Shows less than the add tool's preview: the id alone, without the name.
host::ToolFuture<core::json::Value> TestLevelSourceHandler::preview(Input input, host::ToolContext&) const {
  auto out = core::json::Value::object();
  out["id"] = core::json::Value(input.spec.id);
  co_return out;
}

// Positions matter: `register_tools` reads entries 0 to 10 by number. An entry inserted in the
// middle would give the handlers after it the wrong name, risk and description, so append new ones
// or renumber there too. The two level-source specs are not in this vector; they come from the
// shared tool specs.
std::vector<ToolSpec> connections_tool_specs() {
  // The fields of a typed login, given to `with_redact` by the three specs whose input holds one:
  // add, test and replace. A new tool that takes a login needs them as well.
  const std::vector<std::string> login_keys = {"system", "gateway", "user", "password"};
  // Marks whatever it makes as user-only and hidden, so a tool added through it gets both without
  // asking. The timeout is in milliseconds: 60'000 is one minute.
  auto spec = [](std::string name, std::string title, ToolRisk risk, std::uint64_t timeout_ms, std::string description) {
    return ToolSpec::make(std::move(name), std::move(title), risk)
        .with_description(std::move(description))
        .with_timeout_ms(timeout_ms)
        .with_user_only()
        .with_hidden();
  };
  std::vector<ToolSpec> out;
  // Made without the helper, so it is the one spec here that is neither user-only nor hidden. It
  // also sets no timeout of its own.
  out.push_back(ToolSpec::make("connections.list", "List connections", ToolRisk::read)
                    .with_description(
                        "Every data connection the runtime uses: market-data providers (the user's prop or broker "
                        "connections) and intelligence providers (sources of levels the user added from a spec), with "
                        "their capabilities and health. An empty list means the user has connected nothing yet.")
                    .with_result_view("table")
                    .with_activity_label("Listed connections"));
  out.push_back(
      spec("connections.add_rithmic", "Add a Rithmic connection", ToolRisk::modify, 60'000,
           "Logs in to Rithmic with the user's own login (system, gateway by name as connections.rithmic_directory "
           "lists it or by wss:// address, user, password) and, once it is accepted, adds it: prices, charts and the "
           "login's accounts appear without a restart (orders only to an evaluation account the user turns order "
           "entry on for). The login is kept in the OS keyring (in development, else the development file), never in "
           "the database or logs. A refused login is not stored.")
          .with_rate_limit(0.1, 4)
          .with_redact(login_keys));
  // Counts as a read although it really logs in, since nothing is stored. It has the same rate
  // limit as the add tool, because both make a login at Rithmic.
  out.push_back(spec("connections.test_rithmic", "Test a Rithmic login", ToolRisk::read, 45'000,
                     "Logs in to Rithmic with the given login and straight out again, and says whether it was "
                     "accepted. Nothing is stored.")
                    .with_rate_limit(0.1, 4)
                    .with_redact(login_keys));
  out.push_back(spec("connections.remove", "Remove a connection", ToolRisk::modify, 20'000,
                     "Logs a connection out, takes its prices and accounts off the desk and deletes its saved login; "
                     "for a source of levels (a source from a spec), takes its levels off the charts and deletes its "
                     "key."));
  out.push_back(spec("connections.reconnect", "Reconnect", ToolRisk::modify, 45'000,
                     "Logs a connection in again: after the vendor ended the session (ForcedLogout), refused the login "
                     "or could not be reached.")
                    .with_rate_limit(0.1, 4));
  out.push_back(spec("connections.set_order_entry", "Turn order entry on or off for an account", ToolRisk::modify,
                     10'000,
                     "The user's own switch, per account, off by default: an account on a broker or prop firm's "
                     "system (an evaluation, a funded or a live account) takes orders only while it is on. On "
                     "Rithmic's own test systems (Rithmic Test, Rithmic Paper Trading) the login has one switch for "
                     "all its accounts: this tool, on any of its accounts, turns the login's order routing on or off, "
                     "and `enabled` answers whether routing is on. Orders still go through the usual approval."));
  out.push_back(spec("connections.list_credentials", "List saved logins and keys", ToolRisk::read, 60'000,
                     "Every login and key Corvane keeps for the user's connections (Rithmic logins, the secrets level "
                     "sources send): which connection it is for, where it is kept (the OS keyring or, in development, "
                     "the development secrets file) and whether it is still there. Never a password, key or secret; a "
                     "Rithmic login shows its user name."));
  out.push_back(spec("connections.test_credential", "Test a saved login or key", ToolRisk::read, 45'000,
                     "Tests a connection's saved login or key without typing it again, and says whether it is "
                     "accepted: a Rithmic login connected now is not logged in a second time (Rithmic can end the "
                     "first session for it); otherwise Rithmic is asked with the saved login, a level source's "
                     "requests with its saved secret. Nothing is stored.")
                    .with_rate_limit(0.1, 4));
  // Has the longest timeout of the list, 90 seconds: one call can hold a logout, a login with the
  // new details and, if that is refused, a login with the old ones again.
  out.push_back(spec("connections.replace_rithmic", "Change a Rithmic login", ToolRisk::modify, 90'000,
                     "Changes the login of a Rithmic connection already added (the same system): logs its session "
                     "out, logs in with the new login (system, gateway, user, password) and, once Rithmic accepts it, "
                     "keeps it in place of the old one; prices, charts and accounts carry on. A refused or "
                     "unreachable new login changes nothing: the old login logs in again and stays saved. A "
                     "connection the user turned off stays off: the new login logs in and straight out, and is kept "
                     "once accepted.")
                    .with_rate_limit(0.1, 4)
                    .with_redact(login_keys));
  out.push_back(spec("connections.set_enabled", "Turn a connection on or off", ToolRisk::modify, 20'000,
                     "The user's switch for a saved login (\"connect on startup\"), on when it is added: on, it is "
                     "connected now and at every start; off, it is logged out and its prices and accounts leave the "
                     "desk, while its saved login, its order-entry switches and its place in the list stay.")
                    .with_rate_limit(0.1, 4));
  out.push_back(spec("connections.rithmic_directory", "List Rithmic's systems and gateways", ToolRisk::read, 60'000,
                     "Every system Rithmic serves (prop firms, brokers, Rithmic's own paper and test systems) and, for "
                     "one system, its gateways by name (`Chicago Area`), asked of Rithmic without a login, so a login "
                     "is chosen instead of typed: connections.add_rithmic takes a gateway by name. A gateway's "
                     "address never leaves the runtime. problem says why something could not be read.")
                    .with_rate_limit(0.5, 10));
  return out;
}

// Call after `use_level_sources`, since the services are looked at only here. With both services
// present it registers 13 tools: the list, ten for connectors and two for level sources. With
// neither, just the list.
std::expected<void, host::RegisterError> ConnectionsModule::register_tools(host::ToolRegistry& registry) {
  auto specs = connections_tool_specs();
  std::vector<std::shared_ptr<host::Tool>> tools;
  // The list needs no service beyond the set, so it is registered unconditionally.
  tools.push_back(host::make_tool(specs[0], std::make_shared<const ListHandler>(set_)));
  if (connectors_) {
    auto c = connectors_;
    // Each number must point at the spec of the handler beside it. The compiler cannot catch a
    // mix-up, as the specs all have one type: with 2 here, the add handler would run under the
    // test tool's name and its read risk.
    tools.push_back(host::make_tool(specs[1], std::make_shared<const AddRithmicHandler>(c)));
    tools.push_back(host::make_tool(specs[2], std::make_shared<const TestRithmicHandler>(c)));
    tools.push_back(host::make_tool(specs[3], std::make_shared<const RemoveHandler>(c)));
    tools.push_back(host::make_tool(specs[4], std::make_shared<const ReconnectHandler>(c)));
    tools.push_back(host::make_tool(specs[5], std::make_shared<const SetOrderEntryHandler>(c)));
    tools.push_back(host::make_tool(specs[6], std::make_shared<const ListCredentialsHandler>(c)));
    tools.push_back(host::make_tool(specs[7], std::make_shared<const TestCredentialHandler>(c)));
    tools.push_back(host::make_tool(specs[8], std::make_shared<const ReplaceRithmicHandler>(c)));
    tools.push_back(host::make_tool(specs[9], std::make_shared<const SetEnabledHandler>(c)));
    tools.push_back(host::make_tool(specs[10], std::make_shared<const DirectoryHandler>(c)));
  }
  // Independent of the connectors: a module with level sources alone still offers these two beside
  // the list.
  if (level_sources_) {
    tools.push_back(host::make_tool(tools::connections_add_level_source_spec(),
                                    std::make_shared<const AddLevelSourceHandler>(level_sources_)));
    tools.push_back(host::make_tool(tools::connections_test_level_source_spec(),
                                    std::make_shared<const TestLevelSourceHandler>(level_sources_)));
  }
  // Registers in the order built above and stops at the first refusal, returning its error. Tools
  // registered before that one are not taken out again here, so the caller should treat an error
  // as a failed start.
  for (auto& tool : tools)
    if (auto ok = registry.register_tool(std::move(tool)); !ok) return ok;
  return {};
}

}  // namespace corvane::runtime::connections
