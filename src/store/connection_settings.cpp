/*
 * Keeps two JSON lists under separate keys of a settings repository: the saved connections, and
 * the accounts with order entry on. The reads decode a list whole, so one bad entry fails the
 * read. The changes pass a lambda to repo_.update_json, which hands it the decoded list to edit.
 * The lists are not tied together: remove_connection leaves the connection's order entries in
 * place, and remove_order_entries is a separate call.
 */
#include "store/connection_settings.hpp"

#include <algorithm>

#include "core/json/declare.hpp"
#include "store/body.hpp"

namespace corvane::store {

namespace json = core::json;
using Entries = std::vector<ConnectionProvider>;
using OrderEntries = std::vector<OrderEntryRecord>;

// Built once, on first use, and shared by later calls. The key names are the stored form, so a
// renamed key no longer matches lists already saved.
const json::Record& json_decl(json::Tag<OrderEntryRecord>) {
  static const json::Record r = json::record<OrderEntryRecord>("OrderEntryRecord", "An account with order entry on.")
                                    .field("connectionId", &OrderEntryRecord::connection_id, "The connection.")
                                    .field("accountId", &OrderEntryRecord::account_id, "The account.");
  return r;
}

// The words are what saved lists hold, so they must stay as they are even if an enumerator is
// renamed.
const json::Enum& json_decl(json::Tag<ConnectionKind>) {
  static const json::Enum e = json::enumeration<ConnectionKind>("ConnectionKind", "The kind of a saved connection.")
                                  .word(ConnectionKind::paper, "paper")
                                  .word(ConnectionKind::rithmic, "rithmic")
                                  .word(ConnectionKind::tradovate, "tradovate")
                                  .word(ConnectionKind::coinbase, "coinbase")
                                  .word(ConnectionKind::menthorq, "menthorq");
  return e;
}

const json::Record& json_decl(json::Tag<ConnectionProvider>) {
  // Every key is written, and the array form needs all six values.
  static const json::Record r =
      json::record<ConnectionProvider>("ConnectionProvider", "One saved connection.")
          .field("id", &ConnectionProvider::id, "The connection id.")
          .field("kind", &ConnectionProvider::kind, "The kind of connection.")
          .field("displayName", &ConnectionProvider::display_name, "The name shown for it.")
          .field("systemName", &ConnectionProvider::system_name, "The Rithmic system as Rithmic spells it.")
          .field("credential", &ConnectionProvider::credential, "Where its saved login lives; none without one.")
          .field("enabled", &ConnectionProvider::enabled, "The user's \"connect on startup\" switch.");
  return r;
}

namespace {
bool is_rithmic(const ConnectionProvider& c) { return c.kind == ConnectionKind::rithmic; }
}  // namespace

StoreResult<std::optional<std::vector<ConnectionProvider>>> ConnectionSettings::configured() const {
  auto row = repo_.get(kConfiguredKey);
  if (!row) return std::unexpected(std::move(row).error());
  // No stored row gives an empty optional, which a caller can tell from a stored list with no
  // entries.
  if (!*row) return std::optional<Entries>();
  auto list = json::from_value<Entries>(**row);
  if (!list) return std::unexpected(json_error(list.error()));
  return std::optional<Entries>(std::move(*list));
}

StoreResult<std::optional<std::vector<OrderEntryRecord>>> ConnectionSettings::order_entries() const {
  auto row = repo_.get(kOrderEntryKey);
  if (!row) return std::unexpected(std::move(row).error());
  if (!*row) return std::optional<OrderEntries>();
  auto list = json::from_value<OrderEntries>(**row);
  if (!list) return std::unexpected(json_error(list.error()));
  return std::optional<OrderEntries>(std::move(*list));
}

StoreResult<std::vector<OrderEntryRecord>> ConnectionSettings::remove_order_entries(std::string_view connection_id,
                                                                                    std::int64_t now_ns) const {
  return repo_.update_json<OrderEntries>(kOrderEntryKey, now_ns, [&](OrderEntries& list) {
    OrderEntries removed;
    // Matches on the connection alone, so all its accounts go at once. Each entry is copied before
    // it is dropped, and no match gives an empty list.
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
    // Erasing first keeps an entry from being listed twice: switching on an account that is
    // already on leaves one entry, moved to the end. Switching off one that is not listed changes
    // nothing.
    std::erase(list, entry);
    if (on) list.push_back(entry);
  });
}

StoreResult<std::optional<ConnectionProvider>> ConnectionSettings::set_enabled(std::string_view id, bool enabled,
                                                                               std::int64_t now_ns) const {
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) -> std::optional<ConnectionProvider> {
    for (auto& e : list) {
      // Both the id and the kind must match, so an entry of another kind is left alone and answers
      // nullopt, just as an unknown id does.
      if (e.id == id && is_rithmic(e)) {
        e.enabled = enabled;
        return e;
      }
    }
    return std::nullopt;
  });
}

StoreResult<std::optional<ConnectionProvider>> ConnectionSettings::remove_connection(std::string_view id,
                                                                                     std::int64_t now_ns) const {
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) -> std::optional<ConnectionProvider> {
    auto it = std::ranges::find_if(list, [&](const ConnectionProvider& e) { return e.id == id; });
    if (it == list.end()) return std::nullopt;
    // Moved out before the erase, which destroys the element and makes the iterator invalid.
    ConnectionProvider removed = std::move(*it);
    list.erase(it);
    return removed;
  });
}

StoreResult<void> ConnectionSettings::add_rithmic(const ConnectionProvider& connection, std::int64_t now_ns) const {
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) {
    // An entry with the same id is dropped and the new one goes to the end: adding a to [a, b]
    // gives [b, a].
    std::erase_if(list, [&](const ConnectionProvider& e) { return e.id == connection.id; });
    list.push_back(connection);
  });
}

StoreResult<void> ConnectionSettings::replace_rithmic(const ConnectionProvider& connection, std::int64_t now_ns) const {
  return repo_.update_json<Entries>(kConfiguredKey, now_ns, [&](Entries& list) {
    auto it = std::ranges::find_if(list, [&](const ConnectionProvider& e) { return e.id == connection.id; });
    // Overwrites in place, so the entry keeps its position: replacing a in [a, b] leaves a first.
    // An unknown id adds nothing.
    if (it != list.end()) *it = connection;
  });
}

}  // namespace corvane::store
