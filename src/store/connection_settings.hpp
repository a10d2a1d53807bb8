#pragma once
// The changes the connections service makes to its two list-valued settings,
// each one SettingsRepo::update_json call (one immediate transaction), so two
// changes of one list never overwrite each other:
//   "connections.orderEntry": the accounts whose order entry is switched on;
//   "connections.configured": the saved connections.
// A saved connection is kept as the JSON object it was given (its other keys
// carried unchanged); only "id", "kind" and "enabled" are looked at. Texts are
// compared byte for byte.
//
// Threading: as SettingsRepo (blocking; call on the blocking pool).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "store/error.hpp"
#include "store/settings_repo.hpp"

namespace corvane::store {

inline constexpr std::string_view kOrderEntryKey = "connections.orderEntry";
inline constexpr std::string_view kConfiguredKey = "connections.configured";

// One account of one saved connection whose order entry is on.
struct OrderEntryRecord {
  std::string connection_id;
  std::string account_id;
  friend bool operator==(const OrderEntryRecord&, const OrderEntryRecord&) = default;
};
const core::json::Record& json_decl(core::json::Tag<OrderEntryRecord>);

// One saved connection: a JSON object with at least a text "id" and a text
// "kind"; anything else is refused when the list is read.
struct ConnectionEntry {
  core::json::Value value;
  const std::string& id() const;
  bool is_rithmic() const;
};

}  // namespace corvane::store

template <>
struct corvane::core::json::Codec<corvane::store::ConnectionEntry> {
  static Status read(Source& src, corvane::store::ConnectionEntry& out);
  static void write(Writer& w, const corvane::store::ConnectionEntry& v) { w.value(v.value); }
  static Value schema(SchemaGen& g) { return Codec<Value>::schema(g); }
};

namespace corvane::store {

class ConnectionSettings {
 public:
  explicit ConnectionSettings(SettingsRepo repo) : repo_(std::move(repo)) {}

  // Removes every order-entry switch of a connection; answers them in order.
  StoreResult<std::vector<OrderEntryRecord>> remove_order_entries(std::string_view connection_id,
                                                                  std::int64_t now_ns) const;
  // Removes every copy of the entry, then appends it when `on`.
  StoreResult<void> set_order_entry(const OrderEntryRecord& entry, bool on, std::int64_t now_ns) const;
  // Sets "enabled" of the first saved Rithmic connection with that id;
  // answers its object after the change, none when none matched.
  StoreResult<std::optional<core::json::Value>> set_enabled(std::string_view id, bool enabled,
                                                            std::int64_t now_ns) const;
  // Removes the first saved connection with that id, whatever its kind.
  StoreResult<std::optional<core::json::Value>> remove_connection(std::string_view id, std::int64_t now_ns) const;
  // Removes every saved connection with the new one's id, then appends it.
  StoreResult<void> add_rithmic(const core::json::Value& connection, std::int64_t now_ns) const;
  // Replaces the first saved connection with the new one's id, in place;
  // without one the list stays as it was.
  StoreResult<void> replace_rithmic(const core::json::Value& connection, std::int64_t now_ns) const;

 private:
  SettingsRepo repo_;
};

}  // namespace corvane::store
