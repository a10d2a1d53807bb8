#pragma once
// The settings store: the runtime's one source of setting values.
//
// It keeps the value of every stored known key in memory, backed by the `settings`
// table of corvane.db. A read answers the stored value, else the key's default. A
// change goes through the key check, the merge and rules of change_rules.hpp, the
// key's schema, a write of the row, an update of the map and a call of every listener,
// in that order; one listener publishes the change on the bus topic `settings`.
//
// Threading: one object per runtime, shared by reference count. Reads (get, get_stored,
// get_string, get_many, check) take only the map's read lock for one copy and are safe
// from any thread. Changes (set) are serialised by an asynchronous write lock held
// from before the checks until the last listener has run; the write itself runs as a
// task of its own that owns the lock, so a caller that stops waiting does not cut it
// short. The store call runs on the blocking pool, which must outlive this object.
// Listeners run on the write task after the map is updated: they may read settings but
// must never wait for another settings change.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "core/json/json.hpp"
#include "core/origin.hpp"
#include "core/time_zone.hpp"
#include "host/tool_error.hpp"
#include "runtime/settings/setting_keys.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::runtime::settings {

using core::json::Value;
using host::ToolErrorInfo;

// Called with the key and the stored value after every stored change.
using SettingsListener = std::function<void(std::string_view key, const Value& value)>;

// ---- Records of the settings tools ----

struct SettingInfo {
  std::string key;
  Value value;
  Value default_value;
  std::string description;
  Value schema;
  bool user_only = false;
};

struct SettingsGetInput {
  std::optional<std::vector<std::string>> keys;
};
struct SettingsGetOutput {
  std::map<std::string, SettingInfo> settings;
};
struct SettingsSetInput {
  std::string key;
  Value value;
};
struct SettingsSetOutput {
  std::string key;
  Value value;
  Value previous;
  friend bool operator==(const SettingsSetOutput&, const SettingsSetOutput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<SettingInfo>);
const core::json::Record& json_decl(core::json::Tag<SettingsGetInput>);
const core::json::Record& json_decl(core::json::Tag<SettingsGetOutput>);
const core::json::Record& json_decl(core::json::Tag<SettingsSetInput>);
const core::json::Record& json_decl(core::json::Tag<SettingsSetOutput>);

// The messages of the `settings` topic, tagged by `type` (written first): the whole
// set of values (keys in byte order), or one change as `key`, then `value`.
struct SettingsSnapshot {
  std::map<std::string, Value> values;
};
struct SettingsChanged {
  std::string key;
  Value value;
};
using SettingsEvent = std::variant<SettingsSnapshot, SettingsChanged>;

const core::json::Record& json_decl(core::json::Tag<SettingsSnapshot>);
const core::json::Record& json_decl(core::json::Tag<SettingsChanged>);
const core::json::Union& json_decl(core::json::Tag<SettingsEvent>);

// The `settings` topic's events as text: {"type":"changed","key":K,"value":V} and
// {"type":"snapshot","values":{...}}.
std::string settings_event_json(std::string_view key, const Value& value);
std::string settings_snapshot_json(const SettingsGetOutput& all);

// The unknown-key and user-only refusals of a change by `origin`.
std::expected<const SettingKeyEntry*, ToolErrorInfo> check_key_allowed(std::string_view key,
                                                                       const core::Origin& origin);

class Settings : public std::enable_shared_from_this<Settings> {
  struct Private {};

 public:
  // Writes one row (key, compact JSON, updated_at in ns); the store's upsert by default.
  using RowWriter = std::function<store::StoreResult<void>(std::string_view key, const Value& value,
                                                           std::int64_t updated_at_ns)>;
  // A stored row as the table holds it: the key and the value's JSON text.
  using StoredRow = std::pair<std::string, std::string>;

  // Reads every row of the table (blocking: call it on the start-up path or the
  // blocking pool) and keeps the rows of known keys whose values pass their schemas.
  // Rows of unknown keys, rows that are not JSON and invalid values are logged and
  // left in the table untouched. Fails only when the table cannot be read.
  static store::StoreResult<std::shared_ptr<Settings>> load(store::Store store, std::shared_ptr<async::Clock> clock,
                                                            async::BlockingPool& blocking);
  // The same from rows already read, writing through `writer`.
  static std::shared_ptr<Settings> from_rows(std::vector<StoredRow> rows, RowWriter writer,
                                             std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking);

  Settings(RowWriter writer, std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking,
           std::map<std::string, Value, std::less<>> values, Private);

  // The stored value, else the key's default; none for an unknown key.
  std::optional<Value> get(std::string_view key) const;
  // The stored value only.
  std::optional<Value> get_stored(std::string_view key) const;
  // The text of get() when it is a JSON string, else "".
  std::string get_string(std::string_view key) const;
  // One entry per asked key (all 48 when none are asked), in key order.
  std::expected<SettingsGetOutput, ToolErrorInfo> get_many(const std::optional<std::vector<std::string>>& keys) const;

  // Checks, merges, validates and stores a change by `origin`; answers the stored
  // value and the previous one.
  boost::asio::awaitable<std::expected<SettingsSetOutput, ToolErrorInfo>> set(std::string key, Value value,
                                                                              core::Origin origin);
  // The value a change would store, without writing it (no origin checks).
  std::expected<Value, ToolErrorInfo> check(std::string_view key, const Value& value) const;

  void add_listener(SettingsListener listener);

  // The zone of display.timeZone; the computer's own zone when that names none.
  core::ExchangeTz display_time_zone() const;

  // What a read answers for a theme key: for appearance.chartTheme the chart part of the
  // theme in force (derived, never stored); for appearance.theme the stored value.
  Value theme_key_value(std::string_view key) const;

 private:
  using WriteList = std::vector<std::pair<std::string, Value>>;
  boost::asio::awaitable<std::expected<void, ToolErrorInfo>> write_setting(std::string key, Value value);
  boost::asio::awaitable<std::expected<SettingsSetOutput, ToolErrorInfo>> run_write(
      std::shared_ptr<Settings> self, async::AsyncMutex::Guard guard, std::string key, Value value);
  boost::asio::awaitable<std::expected<SettingsSetOutput, ToolErrorInfo>> run_theme_write(
      std::shared_ptr<Settings> self, async::AsyncMutex::Guard guard, std::string key, WriteList writes,
      Value previous);
  std::expected<Value, ToolErrorInfo> check_merged(std::string_view key, const SettingKeyEntry& row,
                                                   const Value& change) const;

  RowWriter writer_;
  std::shared_ptr<async::Clock> clock_;
  async::BlockingPool* blocking_;
  async::AsyncMutex write_lock_;
  mutable std::shared_mutex values_mutex_;
  std::map<std::string, Value, std::less<>> values_;  // under values_mutex_
  mutable std::shared_mutex listeners_mutex_;
  std::vector<SettingsListener> listeners_;  // under listeners_mutex_
};

}  // namespace corvane::runtime::settings
