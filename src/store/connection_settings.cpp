#include "store/connection_settings.hpp"

#include <algorithm>

#include "core/json/messages.hpp"

namespace corvane::store {

namespace json = core::json;
using Entries = std::vector<ConnectionEntry>;
using OrderEntries = std::vector<OrderEntryRecord>;

const json::Record& json_decl(json::Tag<OrderEntryRecord>) {
  static const json::Record r = json::record<OrderEntryRecord>("OrderEntryRecord", "An account with order entry on.")
                                    .field("connectionId", &OrderEntryRecord::connection_id, "The saved connection.")
                                    .field("accountId", &OrderEntryRecord::account_id, "The account.");
  return r;
}

const std::string& ConnectionEntry::id() const { return value.find("id")->as_string(); }

bool ConnectionEntry::is_rithmic() const { return value.find("kind")->as_string() == "rithmic"; }

namespace {

StoreResult<ConnectionEntry> entry_of(const json::Value& v) {
  const json::Value* id = v.is_object() ? v.find("id") : nullptr;
  const json::Value* kind = v.is_object() ? v.find("kind") : nullptr;
  if (!id || !id->is_string() || !kind || !kind->is_string()) {
    return std::unexpected(StoreError::InvalidArgument{"a saved connection needs a text \"id\" and \"kind\""});
  }
  return ConnectionEntry{v};
}

}  // namespace

StoreResult<std::vector<OrderEntryRecord>> ConnectionSettings::remove_order_entries(std::string_view connection_id,
                                                                                    std::int64_t now_ns) const {
  return repo_.update_json<OrderEntries>(kOrderEntryKey, now_ns, [&](OrderEntries& list) {
    OrderEntries removed;
    std::erase_if(list, [&](const OrderEntryRecord& e) {
      if (e.connection_id != connection_id) return false;
      removed.push_back(e);
      return true;
    });
    return removed;
  });
}

StoreResult<void> ConnectionSettings::set_order_entry(const OrderEntryRecord& entry, bool on,
                                                      std::int64_t now_ns) const {
  return repo_.update_json<OrderEntries>(kOrderEntryKey, now_ns, [&](OrderEntries& list) {
    std::erase(list, entry);
    if (on) list.push_back(entry);
  });
}

StoreResult<std::optional<json::Value>> ConnectionSettings::set_enabled(std::string_view id, bool enabled,
                                                                        std::int64_t now_ns) const {
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) -> std::optional<json::Value> {
    for (auto& e : list) {
      if (e.id() == id && e.is_rithmic()) {
        e.value["enabled"] = json::Value(enabled);
        return e.value;
      }
    }
    return std::nullopt;
  });
}

StoreResult<std::optional<json::Value>> ConnectionSettings::remove_connection(std::string_view id,
                                                                              std::int64_t now_ns) const {
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) -> std::optional<json::Value> {
    auto it = std::ranges::find_if(list, [&](const ConnectionEntry& e) { return e.id() == id; });
    if (it == list.end()) return std::nullopt;
    json::Value removed = std::move(it->value);
    list.erase(it);
    return removed;
  });
}

StoreResult<void> ConnectionSettings::add_rithmic(const json::Value& connection, std::int64_t now_ns) const {
  auto entry = entry_of(connection);
  if (!entry) return std::unexpected(std::move(entry).error());
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) {
    std::erase_if(list, [&](const ConnectionEntry& e) { return e.id() == entry->id(); });
    list.push_back(*entry);
  });
}

StoreResult<void> ConnectionSettings::replace_rithmic(const json::Value& connection, std::int64_t now_ns) const {
  auto entry = entry_of(connection);
  if (!entry) return std::unexpected(std::move(entry).error());
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) {
    auto it = std::ranges::find_if(list, [&](const ConnectionEntry& e) { return e.id() == entry->id(); });
    if (it != list.end()) *it = *entry;
  });
}

}  // namespace corvane::store

namespace corvane::core::json {

Status Codec<corvane::store::ConnectionEntry>::read(Source& src, corvane::store::ConnectionEntry& out) {
  Value v;
  CORVANE_JSON_TRY(Codec<Value>::read(src, v));
  const Value* id = v.is_object() ? v.find("id") : nullptr;
  const Value* kind = v.is_object() ? v.find("kind") : nullptr;
  if (!v.is_object()) return std::unexpected(src.error("a saved connection must be an object"));
  if (!id) return std::unexpected(src.error(msg::missing_field("id")));
  if (!kind) return std::unexpected(src.error(msg::missing_field("kind")));
  if (!id->is_string() || !kind->is_string()) {
    return std::unexpected(src.error("a saved connection's `id` and `kind` must be texts"));
  }
  out.value = std::move(v);
  return {};
}

}  // namespace corvane::core::json
