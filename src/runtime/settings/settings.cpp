/*
 * Loads the stored rows into a map, answers reads from it, and carries each change through the
 * store, the map and the listeners. Loading filters the rows once; later reads go to the map and,
 * where a key has no entry, to the default in its key row. A change takes one of two paths: a
 * theme key is turned into a list of writes, while other keys are merged and checked into one
 * value. Both paths run as a spawned task that owns the write lock and ends in write_setting. The
 * dry-run check goes through the same rules but starts no task and writes nothing.
 */
#include "runtime/settings/settings.hpp"

#include <algorithm>
#include <exception>
#include <mutex>

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/task.hpp"
#include "runtime/settings/change_rules.hpp"
#include "runtime/settings/schema_validator.hpp"
#include "runtime/settings/themes.hpp"
#include "store/settings_repo.hpp"
#include "store/sqlite.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::settings {
namespace {

using host::ToolErrorCode;
namespace json = core::json;

constexpr std::string_view kChartTheme = "appearance.chartTheme";
constexpr std::string_view kTheme = "appearance.theme";

// These two keys bypass check_merged: a change to either goes through apply_theme_change, which
// answers a list of writes, possibly to other keys.
bool is_theme_key(std::string_view key) { return key == kTheme || key == kChartTheme; }

// Names the keys whose stored values pass through upgrade_stored_setting while loading. A key left
// out here meets its schema exactly as it was stored.
bool has_upgrade(std::string_view key) {
  return key == "chart.templates" || key == "appearance.theme" || key == "appearance.themes" ||
         key == "appearance.scheme" || key == "appearance.upDownColors";
}

// Shared by check_key_allowed, get_many and check, so an unknown key gives the same code and
// wording for a read, a dry run and a change.
ToolErrorInfo unknown_setting(std::string_view key) {
  return ToolErrorInfo(ToolErrorCode::not_found, fmt::format("unknown setting {}", key));
}

}  // namespace

// ---- Records ----

const json::Record& json_decl(json::Tag<SettingInfo>) {
  // A function-local static is built on the first call, under the language's own guard against
  // concurrent first calls, and the returned reference then stays valid until program exit. The
  // other declarations below follow the same pattern.
  static const json::Record r =
      json::record<SettingInfo>("SettingInfo", "Description of one setting.")
          .field("key", &SettingInfo::key, "Key (`agent.maxStepsPerTurn`).")
          .field("value", &SettingInfo::value, "Current value.")
          .field("default", &SettingInfo::default_value, "Default value.")
          .field("description", &SettingInfo::description, "Description.")
          .field("schema", &SettingInfo::schema, "JSON Schema of valid values.")
          .field("userOnly", &SettingInfo::user_only,
                 "Safety setting (agent loop guards, approval staleness): only the user can change it.");
  return r;
}

// An omitted `keys` leaves the optional empty, which get_many takes as a request for every key. A
// present but empty list is different: it yields no settings.
const json::Record& json_decl(json::Tag<SettingsGetInput>) {
  static const json::Record r = json::record<SettingsGetInput>("SettingsGetInput")
                                    .field("keys", &SettingsGetInput::keys,
                                           "Keys to read; all known settings if omitted.")
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SettingsGetOutput>) {
  static const json::Record r = json::record<SettingsGetOutput>("SettingsGetOutput")
                                    .field("settings", &SettingsGetOutput::settings, "Settings, by key.");
  return r;
}

const json::Record& json_decl(json::Tag<SettingsSetInput>) {
  static const json::Record r = json::record<SettingsSetInput>("SettingsSetInput")
                                    .field("key", &SettingsSetInput::key, "Key.")
                                    .field("value", &SettingsSetInput::value,
                                           "New value (validated against the setting's schema).")
                                    .refuse_unknown();
  return r;
}

// `value` is what the change left in force, so after a merge it can differ from the value the
// caller sent.
const json::Record& json_decl(json::Tag<SettingsSetOutput>) {
  static const json::Record r = json::record<SettingsSetOutput>("SettingsSetOutput")
                                    .field("key", &SettingsSetOutput::key, "Key.")
                                    .field("value", &SettingsSetOutput::value, "Stored value.")
                                    .field("previous", &SettingsSetOutput::previous, "Previous value.");
  return r;
}

const json::Record& json_decl(json::Tag<SettingsSnapshot>) {
  static const json::Record r =
      json::struct_variant<SettingsSnapshot>("SettingsEvent", "Snapshot", "Every setting's current value.")
          .field("values", &SettingsSnapshot::values, "Current value by setting key, keys in byte order.");
  return r;
}

const json::Record& json_decl(json::Tag<SettingsChanged>) {
  static const json::Record r =
      json::struct_variant<SettingsChanged>("SettingsEvent", "Changed", "One setting changed.")
          .field("key", &SettingsChanged::key, "The setting that changed.")
          .field("value", &SettingsChanged::value, "Its new value.");
  return r;
}

// The strings "type", "snapshot" and "changed" are part of the published message, so renaming one
// changes what subscribers of the topic must parse.
const json::Union& json_decl(json::Tag<SettingsEvent>) {
  static const json::Union u = json::tagged_union<SettingsEvent>("SettingsEvent", "type", "A settings event.")
                                   .variant<SettingsSnapshot>("snapshot", "Every setting's current value.")
                                   .variant<SettingsChanged>("changed", "One setting changed.");
  return u;
}

// The change is wrapped in SettingsEvent so that the union declaration, which knows the tag, does
// the encoding.
std::string settings_event_json(std::string_view key, const Value& value) {
  return json::to_text(SettingsEvent(SettingsChanged{std::string(key), value}));
}

// Takes only the current value from each entry; default, description and schema are left out. Both
// maps are ordered by std::string comparison, which gives the byte order the record promises.
std::string settings_snapshot_json(const SettingsGetOutput& all) {
  SettingsSnapshot snapshot;
  for (const auto& [key, info] : all.settings) snapshot.values.emplace(key, info.value);
  return json::to_text(SettingsEvent(std::move(snapshot)));
}

// The unknown key is tested first, so a caller who is not the user gets not_found for a misspelt
// key and permission_denied only for a real user-only one. On success the pointer is never null.
std::expected<const SettingKeyEntry*, ToolErrorInfo> check_key_allowed(std::string_view key,
                                                                       const core::Origin& origin) {
  const SettingKeyEntry* row = find_setting_key(key);
  if (row == nullptr) return std::unexpected(unknown_setting(key));
  if (row->user_only != 0 && !origin.is_user())
    return std::unexpected(ToolErrorInfo(
        ToolErrorCode::permission_denied,
        fmt::format("{} is a safety setting: only the user can change it, in Corvane's settings", key)));
  return row;
}

// ---- Loading ----

Settings::Settings(RowWriter writer, std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking,
                   std::map<std::string, Value, std::less<>> values, Private)
    : writer_(std::move(writer)), clock_(std::move(clock)), blocking_(&blocking), values_(std::move(values)) {}

std::shared_ptr<Settings> Settings::from_rows(std::vector<StoredRow> rows, RowWriter writer,
                                              std::shared_ptr<async::Clock> clock, async::BlockingPool& blocking) {
  // The rows arrive in no promised order, so sorting makes the order of the log lines repeatable.
  // Rows with equal keys have no fixed order among themselves, and the last one that passes wins,
  // so give each key once.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::map<std::string, Value, std::less<>> values;
  for (auto& [key, text] : rows) {
    if (key == kChartTheme) continue;  // always derived from the theme
    const SettingKeyEntry* row = find_setting_key(key);
    auto parsed = json::parse(text);
    if (!parsed) {
      // A row that is not JSON stays in the table; the key reads its default.
      if (row != nullptr) log("corvane_runtime::settings")->warn("corvane_runtime::settings: ignoring invalid stored setting; key={}", key);
      else log("corvane_runtime::settings")->debug("corvane_runtime::settings: ignoring unknown stored setting; key={}", key);
      continue;
    }
    // The upgrade must come before the schema check, so that the schema judges the upgraded form.
    // The result lives only in memory here; the table row keeps its text until the next change of
    // that key.
    Value value = has_upgrade(key) ? upgrade_stored_setting(key, std::move(*parsed)) : std::move(*parsed);
    if (row == nullptr) {
      log("corvane_runtime::settings")->debug("corvane_runtime::settings: ignoring unknown stored setting; key={}", key);
      continue;
    }
    // A non-empty result is the failure message, so true means invalid. The key then gets no map
    // entry and reads its default.
    if (validate_against_schema(row->schema(), value)) {
      log("corvane_runtime::settings")->warn("corvane_runtime::settings: ignoring invalid stored setting; key={}", key);
      continue;
    }
    values.insert_or_assign(key, std::move(value));
  }
  // Shared ownership is required, because set() calls shared_from_this, which throws on an object
  // no shared_ptr owns. The constructor is public only for make_shared; its Private argument
  // steers other code to the factories.
  return std::make_shared<Settings>(std::move(writer), std::move(clock), blocking, std::move(values), Private{});
}

store::StoreResult<std::shared_ptr<Settings>> Settings::load(store::Store store, std::shared_ptr<async::Clock> clock,
                                                             async::BlockingPool& blocking) {
  std::vector<StoredRow> rows;
  {
    // The inner block destroys the statement and then the connection handle before the repository
    // is set up.
    auto conn = store.conn();
    if (!conn) return std::unexpected(std::move(conn).error());
    auto stmt = (*conn)->prepare(R"(SELECT "key", value FROM settings)");
    if (!stmt) return std::unexpected(std::move(stmt).error());
    // A value that is not text is kept out like one that is not JSON: read as "".
    auto read = store::collect_rows(*stmt, {}, [](const store::Row& row) -> store::StoreResult<StoredRow> {
      // An unreadable key fails the whole load, whereas an unreadable value costs only its own
      // setting.
      auto key = row.text(0);
      if (!key) return std::unexpected(std::move(key).error());
      auto value = row.text(1);
      return StoredRow{std::move(*key), value ? std::move(*value) : std::string()};
    });
    if (!read) return std::unexpected(std::move(read).error());
    rows = std::move(*read);
  }
  store::SettingsRepo repo(store);
  // The repository is captured by copy, because the writer is kept in the Settings object and
  // called long after load() has returned.
  RowWriter writer = [repo](std::string_view key, const Value& value, std::int64_t now_ns) {
    return repo.put(key, value, now_ns);
  };
  return from_rows(std::move(rows), std::move(writer), std::move(clock), blocking);
}

// ---- Reads ----

std::optional<Value> Settings::get_stored(std::string_view key) const {
  // The value is copied while the lock is held, so the caller's copy is unaffected by later
  // writes. A stored JSON null still counts as stored; only a missing entry gives nullopt.
  std::shared_lock lock(values_mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

// For appearance.theme this answers the resolved theme, whereas get() answers that key from the
// map or its default. Missing stored values are passed to resolve_theme as a default-constructed
// Value.
Value Settings::theme_key_value(std::string_view key) const {
  ResolvedTheme shown =
      resolve_theme(get_stored(kTheme).value_or(Value()), get_stored("appearance.themes").value_or(Value()));
  if (key == kChartTheme) return chart_theme_of(shown);
  Value out = std::move(shown.theme);
  // The old "saved" member is removed first, so the answer carries an id only when resolve_theme
  // produced one.
  out.as_object().erase("saved");
  if (shown.saved_id) out["saved"] = *shown.saved_id;
  return out;
}

// The chart theme must be handled first: loading never puts it in the map, so the lookup below
// would fall through to the default.
std::optional<Value> Settings::get(std::string_view key) const {
  if (key == kChartTheme) return theme_key_value(kChartTheme);
  if (auto stored = get_stored(key)) return stored;
  if (const SettingKeyEntry* row = find_setting_key(key)) return row->default_value();
  return std::nullopt;
}

// An unknown key and a value of another type both give "". For example, market.savedTradeSessions
// at its default of 60 is a number, so the answer is "" and not "60".
std::string Settings::get_string(std::string_view key) const {
  auto v = get(key);
  return v && v->is_string() ? v->as_string() : std::string();
}

std::expected<SettingsGetOutput, ToolErrorInfo> Settings::get_many(
    const std::optional<std::vector<std::string>>& keys) const {
  std::vector<const SettingKeyEntry*> rows;
  if (keys) {
    for (const auto& key : *keys) {
      const SettingKeyEntry* row = find_setting_key(key);
      // All names are resolved before any value is built, so one unknown key refuses the whole
      // request with no partial answer.
      if (row == nullptr) return std::unexpected(unknown_setting(key));
      rows.push_back(row);
    }
  } else {
    // The loop variable must be a reference: the address of a copy would dangle once the iteration
    // ends.
    for (const auto& row : SETTING_KEYS) rows.push_back(&row);
  }
  SettingsGetOutput out;
  for (const SettingKeyEntry* row : rows) {
    // A key asked for twice is answered once, and the repeat is skipped before its default and
    // schema are built again.
    if (out.settings.contains(std::string(row->key))) continue;
    SettingInfo info;
    info.key = row->key;
    // Each key is read under its own short lock, so a change that lands during the loop can show
    // in later entries but not in earlier ones.
    info.value = get(row->key).value_or(Value());
    info.default_value = row->default_value();
    info.description = row->description;
    info.schema = row->schema();
    info.user_only = row->user_only != 0;
    out.settings.emplace(info.key, std::move(info));
  }
  return out;
}

// A value that is not a string reaches the lookup as "", so it takes the same fallback as an
// unknown zone name.
core::ExchangeTz Settings::display_time_zone() const {
  if (auto zone = core::ExchangeTz::find(get_string("display.timeZone"))) return *zone;
  return core::local_time_zone();
}

// ---- Changes ----

std::expected<Value, ToolErrorInfo> Settings::check_merged(std::string_view key, const SettingKeyEntry& row,
                                                           const Value& change) const {
  // The scheme check sees the change as sent, before merging. The schema and the setting rules
  // then see the merged value, since that is what gets stored.
  if (auto ok = check_scheme_change(*this, key, change); !ok) return std::unexpected(std::move(ok.error()));
  Value merged = merge_setting_change(*this, key, change);
  if (auto m = validate_against_schema(row.schema(), merged))
    return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("{}: {}", key, *m)));
  if (auto ok = check_setting_rules(*this, key, merged); !ok) return std::unexpected(std::move(ok.error()));
  return merged;
}

std::expected<Value, ToolErrorInfo> Settings::check(std::string_view key, const Value& value) const {
  const SettingKeyEntry* row = find_setting_key(key);
  if (row == nullptr) return std::unexpected(unknown_setting(key));
  if (is_theme_key(key)) {
    // The theme change is worked out only for its refusals; the write list is dropped and the
    // caller's value is returned as given.
    auto writes = apply_theme_change(*this, key, value);
    if (!writes) return std::unexpected(std::move(writes.error()));
    return value;
  }
  return check_merged(key, *row, value);
}

// Key, value and origin are taken by value because the coroutine suspends: references to the
// caller's objects could dangle by the time it resumes.
boost::asio::awaitable<std::expected<SettingsSetOutput, ToolErrorInfo>> Settings::set(std::string key, Value value,
                                                                                      core::Origin origin) {
  // This check reads only the key table and the origin, so it runs before the lock and a refused
  // caller never waits behind a running write.
  auto row = check_key_allowed(key, origin);
  if (!row) co_return std::unexpected(std::move(row.error()));
  auto self = shared_from_this();
  auto guard = co_await write_lock_.lock();
  // Everything below runs under the write lock, so the value the merge and the rules
  // read is the one the write replaces.
  auto executor = co_await boost::asio::this_coro::executor;
  async::TaskHandle<std::expected<SettingsSetOutput, ToolErrorInfo>> task;
  if (is_theme_key(key)) {
    auto writes = apply_theme_change(*this, key, value);
    if (!writes) co_return std::unexpected(std::move(writes.error()));
    // Read before the task starts and while the lock is held, so it is the theme this change
    // replaces. It uses the same form as the value answered afterwards, which makes the two
    // comparable.
    Value previous = theme_key_value(key);
    task = async::spawn(executor, run_theme_write(self, std::move(guard), key, std::move(*writes), std::move(previous)),
                        "settings write");
  } else {
    auto merged = check_merged(key, **row, value);
    if (!merged) co_return std::unexpected(std::move(merged.error()));
    // The origin matters only to this rule and to check_key_allowed. check() has no origin, so a
    // value it accepts can still be refused here.
    if (auto ok = check_hotkey_origin(*this, key, *merged, origin); !ok)
      co_return std::unexpected(std::move(ok.error()));
    task = async::spawn(executor, run_write(self, std::move(guard), key, std::move(*merged)), "settings write");
  }
  // The task owns the lock: if this caller stops waiting, the write still finishes.
  auto done = co_await task.join();
  // There are two layers of failure: this one means the task itself was cancelled or threw. A
  // refusal by the store is inside *done and is passed on unchanged below.
  if (!done) {
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::internal, done.error().aborted() ? std::string("the settings write was cancelled")
                                                        : fmt::format("the settings write failed: {}", done.error().message)));
  }
  co_return std::move(*done);
}

boost::asio::awaitable<std::expected<SettingsSetOutput, ToolErrorInfo>> Settings::run_write(
    std::shared_ptr<Settings> self, async::AsyncMutex::Guard guard, std::string key, Value value) {
  (void)self;  // keeps the store alive for the write
  // Must be read before write_setting replaces the map entry. With nothing stored, the previous
  // value is the default, such as 60 for approvals.staleAfterSeconds.
  Value previous = get(key).value_or(Value());
  auto written = co_await write_setting(key, value);
  // Released before the result is examined, so success and failure both free the lock, and only
  // after write_setting has run the listeners.
  guard.unlock();
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return SettingsSetOutput{std::move(key), std::move(value), std::move(previous)};
}

boost::asio::awaitable<std::expected<SettingsSetOutput, ToolErrorInfo>> Settings::run_theme_write(
    std::shared_ptr<Settings> self, async::AsyncMutex::Guard guard, std::string key, WriteList writes,
    Value previous) {
  (void)self;  // keeps the store alive for the write
  // Each entry is its own store write, map update and listener call. If the second of two fails,
  // the first stays stored and announced, and the error is returned.
  for (auto& [k, v] : writes) {
    auto written = co_await write_setting(k, std::move(v));
    if (!written) co_return std::unexpected(std::move(written.error()));
  }
  // Read back from the map because the key asked for may be the derived chart theme, which has no
  // entry. This must happen before the unlock, or a later change could show in the answer.
  Value value = theme_key_value(key);
  guard.unlock();
  co_return SettingsSetOutput{std::move(key), std::move(value), std::move(previous)};
}

// The caller must hold the write lock. The store comes first: if it fails, the map and the
// listeners never see the value, so memory does not run ahead of the table.
boost::asio::awaitable<std::expected<void, ToolErrorInfo>> Settings::write_setting(std::string key, Value value) {
  // The job owns its inputs through one shared pointer: the closure handed to the pool
  // then holds nothing that points into this coroutine's frame.
  struct Job {
    RowWriter writer;
    std::string key;
    Value value;
    std::int64_t now_ns;
  };
  // The timestamp is taken here, before the job is queued, so time spent waiting for a pool thread
  // does not move it.
  auto job = std::make_shared<const Job>(Job{writer_, key, value, clock_->utc_now().ns});
  std::optional<store::StoreResult<void>> stored;
  std::string failure;
  try {
    auto run = [job] { return job->writer(job->key, job->value, job->now_ns); };
    stored = co_await async::spawn_blocking(*blocking_, std::move(run));
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "the store job failed";
  }
  // Still empty means the job threw or could not be run, and the caught text explains why. An
  // error inside it, handled next, is the store's own answer.
  if (!stored) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, failure));
  if (!*stored)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::internal, fmt::format("could not store setting: {}", stored->error().to_string())));
  {
    // This lock must end before the listeners run. They may read settings, and a read takes the
    // same mutex, so holding it here would deadlock them.
    std::unique_lock lock(values_mutex_);
    values_.insert_or_assign(key, value);
  }
  // Held across all the calls, so a listener must not call add_listener: that would wait for this
  // very lock. The key and value are references into this coroutine, so a listener that keeps them
  // must copy them.
  std::shared_lock lock(listeners_mutex_);
  for (const auto& listener : listeners_) listener(key, value);
  co_return std::expected<void, ToolErrorInfo>{};
}

// Waits for any round of listener calls in progress. The new listener hears later changes only and
// is not called with current values; it stays registered for the object's lifetime.
void Settings::add_listener(SettingsListener listener) {
  std::unique_lock lock(listeners_mutex_);
  listeners_.push_back(std::move(listener));
}

}  // namespace corvane::runtime::settings
