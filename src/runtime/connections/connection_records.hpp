#pragma once
// The records of the connections area: the saved Rithmic login (the secret
// value, never stored in the database), and the inputs and outputs of the
// `connections.*` tools with their JSON forms. The saved connection record and
// the order-entry record live with their settings rows (store/connection_settings).
// Plain values, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.hpp"
#include "core/capabilities.hpp"
#include "core/health.hpp"
#include "core/json/fwd.hpp"
#include "rithmic/credentials.hpp"
#include "store/connection_settings.hpp"

namespace corvane::runtime::connections {

using store::ConnectionKind;
using store::ConnectionProvider;
using store::OrderEntryRecord;

// A Rithmic login: typed, saved or read from the credentials file. As JSON text
// it is the secret kept under the connection's CredentialRef.
struct StoredLogin {
  std::string system;
  std::string gateway;  // the address to connect to
  std::string user;
  std::string password;
  std::optional<std::string> gateway_name;  // Rithmic's name of the gateway, when one was chosen by name
  rithmic::RithmicCredentials credentials() const { return {user, password, system, gateway}; }
  friend bool operator==(const StoredLogin&, const StoredLogin&) = default;
};
const core::json::Record& json_decl(core::json::Tag<StoredLogin>);

struct RithmicLoginInput {
  std::string system;
  std::string gateway;
  std::string user;
  std::string password;
};
const core::json::Record& json_decl(core::json::Tag<RithmicLoginInput>);

struct RithmicDirectoryInput {
  std::optional<std::string> system;
};
const core::json::Record& json_decl(core::json::Tag<RithmicDirectoryInput>);

struct RithmicDirectoryOutput {
  std::vector<std::string> systems;
  std::vector<std::string> gateways;
  std::optional<std::string> problem;
  friend bool operator==(const RithmicDirectoryOutput&, const RithmicDirectoryOutput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<RithmicDirectoryOutput>);

struct ConnectionIdInput {
  std::string id;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionIdInput>);

struct ConnectionEnabledInput {
  std::string id;
  bool enabled = false;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionEnabledInput>);

struct OrderEntryInput {
  std::string connection_id;
  std::string account_id;
  bool enabled = false;
};
const core::json::Record& json_decl(core::json::Tag<OrderEntryInput>);

struct OrderEntryOutput {
  std::string connection_id;
  std::string account_id;
  bool enabled = false;
  friend bool operator==(const OrderEntryOutput&, const OrderEntryOutput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<OrderEntryOutput>);

enum class CredentialKind : std::uint8_t { rithmic, level_source };
const core::json::Enum& json_decl(core::json::Tag<CredentialKind>);

enum class CredentialState : std::uint8_t { stored, missing, unreadable };
const core::json::Enum& json_decl(core::json::Tag<CredentialState>);

// One connection as `connections.list` reports it.
struct ConnectionInfo {
  std::string id;
  core::ProviderKind kind = core::ProviderKind::market_data;
  std::string display_name;
  std::optional<core::MarketCapabilities> market;
  std::optional<core::IntelCapabilities> intel;
  std::optional<core::BrokerCapabilities> broker;
  std::optional<std::vector<std::string>> account_order_entry;
  std::optional<bool> enabled;
  std::optional<CredentialState> credential;
  core::ProviderHealth health;
  friend bool operator==(const ConnectionInfo&, const ConnectionInfo&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionInfo>);

struct ConnectionsListInput {};
const core::json::Record& json_decl(core::json::Tag<ConnectionsListInput>);

struct ConnectionsListOutput {
  std::vector<ConnectionInfo> connections;
  std::optional<std::string> data_source;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionsListOutput>);

struct ConnectionEnabledOutput {
  ConnectionInfo connection;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionEnabledOutput>);

struct ConnectionsAddOutput {
  ConnectionInfo connection;
  core::CredentialStore stored_in = core::CredentialStore::keyring;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionsAddOutput>);

struct ConnectionsTestOutput {
  bool ok = false;
  std::string message;
  friend bool operator==(const ConnectionsTestOutput&, const ConnectionsTestOutput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionsTestOutput>);

struct ConnectionsRemoveOutput {
  bool removed = false;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionsRemoveOutput>);

struct ConnectionsReconnectOutput {
  ConnectionInfo connection;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionsReconnectOutput>);

struct CredentialsListInput {};
const core::json::Record& json_decl(core::json::Tag<CredentialsListInput>);

struct CredentialInfo {
  std::string connection_id;
  CredentialKind kind = CredentialKind::rithmic;
  std::string name;
  std::optional<std::string> system;
  std::optional<std::string> user;
  std::optional<std::string> gateway;
  core::CredentialStore store = core::CredentialStore::keyring;
  std::string location;
  CredentialState state = CredentialState::stored;
  std::optional<std::string> message;
  friend bool operator==(const CredentialInfo&, const CredentialInfo&) = default;
};
const core::json::Record& json_decl(core::json::Tag<CredentialInfo>);

struct CredentialsListOutput {
  std::vector<CredentialInfo> credentials;
};
const core::json::Record& json_decl(core::json::Tag<CredentialsListOutput>);

// "OS keyring" or "development secrets file": the words of logs and messages.
std::string_view store_words(core::CredentialStore store);

}  // namespace corvane::runtime::connections
