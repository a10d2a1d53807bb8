#pragma once
// The saved connections and the accounts whose order entry is on, as the
// connections service keeps them in two settings rows, and the changes it
// makes to them. Every change is one SettingsRepo::update_json call (one
// immediate transaction): two changes of one list never overwrite each other,
// and a stored list that does not read fails the change and stays as it was.
//   "connections.configured": the saved connections (ConnectionProvider);
//   "connections.orderEntry": the accounts whose order entry is on.
// The rows hold references to secrets, never a password, user name or key.
// Texts are compared byte for byte.
//
// Threading: as SettingsRepo (blocking; call on the blocking pool).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.hpp"
#include "core/json/json.hpp"
#include "store/error.hpp"
#include "store/settings_repo.hpp"

namespace corvane::store {

inline constexpr std::string_view kOrderEntryKey = "connections.orderEntry";
inline constexpr std::string_view kConfiguredKey = "connections.configured";

// One account of one connection whose order entry is on.
struct OrderEntryRecord {
  std::string connection_id;
  std::string account_id;
  friend bool operator==(const OrderEntryRecord&, const OrderEntryRecord&) = default;
};
const core::json::Record& json_decl(core::json::Tag<OrderEntryRecord>);

enum class ConnectionKind : std::uint8_t { paper, rithmic, tradovate, coinbase, menthorq };
const core::json::Enum& json_decl(core::json::Tag<ConnectionKind>);

// One saved connection. Written with all six keys, in this order.
struct ConnectionProvider {
  std::string id;
  ConnectionKind kind = ConnectionKind::rithmic;
  std::string display_name;
  std::optional<std::string> system_name;   // as Rithmic spells it
  std::optional<core::CredentialRef> credential;  // none: no login is saved
  bool enabled = true;                      // the user's "connect on startup" switch
  friend bool operator==(const ConnectionProvider&, const ConnectionProvider&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ConnectionProvider>);

class ConnectionSettings {
 public:
  explicit ConnectionSettings(SettingsRepo repo) : repo_(std::move(repo)) {}

  // The stored lists as they are; none without a row. A list that does not
  // read is an error.
  StoreResult<std::optional<std::vector<ConnectionProvider>>> configured() const;
  StoreResult<std::optional<std::vector<OrderEntryRecord>>> order_entries() const;

  // Removes every order-entry switch of a connection; answers them in order.
  StoreResult<std::vector<OrderEntryRecord>> remove_order_entries(std::string_view connection_id,
                                                                  std::int64_t now_ns) const;
  // Removes every copy of the entry, then appends it when `on`.
  StoreResult<void> set_order_entry(const OrderEntryRecord& entry, bool on, std::int64_t now_ns) const;
  // Sets `enabled` of the first saved Rithmic connection with that id;
  // answers the record after the change, none when none matched.
  StoreResult<std::optional<ConnectionProvider>> set_enabled(std::string_view id, bool enabled,
                                                             std::int64_t now_ns) const;
  // Removes the first saved connection with that id, whatever its kind.
  StoreResult<std::optional<ConnectionProvider>> remove_connection(std::string_view id, std::int64_t now_ns) const;
  // Removes every saved connection with the new one's id, then appends it.
  StoreResult<void> add_rithmic(const ConnectionProvider& connection, std::int64_t now_ns) const;
  // Replaces the first saved connection with the new one's id, in place;
  // without one the list stays as it was.
  StoreResult<void> replace_rithmic(const ConnectionProvider& connection, std::int64_t now_ns) const;

 private:
  SettingsRepo repo_;
};

}  // namespace corvane::store
