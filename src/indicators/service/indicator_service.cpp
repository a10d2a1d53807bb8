/*
 * Keeps the saved custom indicators in a map at their latest version, backed by the store, and
 * answers listings, lookups, edits and frame requests. start() fills the map and builds the
 * service, whose constructor wires the series cache to the router, bus, hub and shared script
 * permits. Creating or updating reads the code's declaration through check_code, writes to the
 * store on the blocking pool, changes the map under mutex_, then calls catalog_changed. The store
 * comes first because it settles versions and conflicts. catalog_changed takes mutex_ itself, so
 * callers must have released it. Latest versions are answered from the map, other versions from
 * the store.
 */
#include "indicators/service/indicator_service.hpp"

#include "indicators/series/series_publisher.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/generated_id.hpp"
#include "core/json/json.hpp"
#include "indicators/service/series_result.hpp"
#include "indicators/series/series_publisher.hpp"
#include "indicators/service/service_messages.hpp"
#include "indicators/studies/study.hpp"
#include "core/clock.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "market/module/instrument_lookup.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/layer_kinds.hpp"
#include "script/engine.hpp"

namespace corvane::indicators {

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;

// fmt::runtime turns off the compile-time check of the template, so one that asks for more
// arguments than the call passes throws fmt::format_error when the message is built. The same
// holds for the other message templates formatted here.
ToolErrorInfo storage_error(const store::StoreError& e) {
  return ToolErrorInfo(ToolErrorCode::internal, fmt::format(fmt::runtime(messages::kStorage), e.to_string()));
}

ToolErrorInfo not_listed(const std::string& id) {
  return ToolErrorInfo(ToolErrorCode::not_found, fmt::format(fmt::runtime(messages::kNoCustomListed), id));
}

core::json::Value manifest_value(const protocol::IndicatorManifest& m) { return core::json::to_value(m); }

// `version` has to be the row's latest one, because its code is kept beside row.latest as that
// version's code. The manifest arrives already parsed, since start() drops rows whose manifest
// does not read.
CustomEntry entry_of(const store::CustomIndicatorRow& row, const store::CustomIndicatorVersion& version,
                     protocol::IndicatorManifest manifest) {
  return CustomEntry{row.id, row.name, row.created_by, core::Timestamp(row.created_at), core::Timestamp(row.updated_at),
                     row.latest, version.code, std::move(manifest)};
}

}  // namespace

std::string created_by_word(const core::Origin& origin) { return std::string(origin.kind()); }

// The version and manifest come separately from the entry so that an older version can be shown.
// An entry at latest 5 viewed at version 2 gives version 2, latest 5, and the spec and description
// of version 2, while updated_at stays that of the entry.
CustomIndicator custom_indicator_view(const CustomEntry& entry, std::uint32_t version,
                                      const protocol::IndicatorManifest& manifest) {
  CustomIndicator v;
  v.id = entry.id;
  v.version = version;
  v.latest = entry.latest;
  v.spec = protocol::spec_from_manifest(manifest);
  v.description = manifest.description;
  v.created_at = entry.created_at;
  v.updated_at = entry.updated_at;
  v.created_by = entry.created_by;
  return v;
}

std::vector<BuiltinIndicator> builtin_indicators() {
  std::vector<BuiltinIndicator> out;
  for (const auto& entry : protocol::layer_kind_entries()) {
    auto spec = protocol::builtin_indicator_spec(entry.kind);
    if (!spec) continue;
    out.push_back(BuiltinIndicator{entry.kind, std::move(*spec), entry.description});
  }
  return out;
}

store::StoreResult<std::shared_ptr<IndicatorService>> IndicatorService::start(store::Store db,
                                                                             std::shared_ptr<host::Bus> bus,
                                                                             async::BlockingPool& blocking,
                                                                             std::shared_ptr<market::MarketRouter> router,
                                                                             SeriesSources sources) {
  // The repo is built from `db` without moving it, because `db` is handed on to the service at the
  // end.
  const store::IndicatorsRepo repo(db);
  auto saved = repo.list();
  if (!saved) return std::unexpected(saved.error());
  std::map<std::string, CustomEntry> customs;
  // An unreadable row is logged and passed over, so it does not stop the others from loading; only
  // a failed list() ends the start.
  const auto skip = [](const std::string& id, const std::string& error) {
    spdlog::warn("{}: {}; id={} error={}", messages::kLogTarget, messages::kSkippingUnreadable, id, error);
  };
  for (const auto& [row, version] : *saved) {
    auto manifest = core::json::from_value<protocol::IndicatorManifest>(version.manifest);
    if (!manifest) {
      skip(row.id, manifest.error().to_string());
      continue;
    }
    // The code must still declare itself; what it declares now is not kept.
    if (auto again = script::ScriptEngine::indicator_manifest(version.code); !again) {
      skip(row.id, script::one_line(again.error()));
      continue;
    }
    customs.emplace(row.id, entry_of(row, version, std::move(*manifest)));
  }
  return std::make_shared<IndicatorService>(std::move(db), std::move(bus), blocking, std::move(customs),
                                            std::move(router), std::move(sources));
}

// The parameters are moved into members first, so the body must read bus_ and router_: `bus` and
// `router` are empty by then. The series cache is created last because it needs these members and
// script_permits_, whose default initialiser has already run.
IndicatorService::IndicatorService(store::Store db, std::shared_ptr<host::Bus> bus, async::BlockingPool& blocking,
                                   std::map<std::string, CustomEntry> customs,
                                   std::shared_ptr<market::MarketRouter> router, SeriesSources sources)
    : repo_(std::move(db)),
      bus_(std::move(bus)),
      blocking_(&blocking),
      router_(router ? std::move(router) : std::make_shared<market::MarketRouter>()),
      customs_(std::move(customs)) {
  // Without a given router every lookup answers that no market-data connection is configured.
  std::shared_ptr<const async::Clock> clock = sources.clock ? std::move(sources.clock) : async::system_clock();
  auto reading = router_;
  SeriesCache::Options options;
  options.pool = &blocking;
  options.permits = script_permits_;
  options.reader = std::make_shared<RouterBarReader>(std::move(reading), clock);
  hub_ = sources.hub;
  options.publisher = std::make_shared<BusSeriesPublisher>(bus_);
  if (sources.hub) {
    options.print_bars = std::make_shared<HubPrintBars>(sources.hub);
    options.flows = std::make_shared<HubFlowReader>(sources.hub);
  }
  // The clock is moved only here, after the bar reader took its own copy, so the reader and the
  // cache tell time from the same clock. Moving it earlier would hand the reader a null pointer.
  options.clock = std::move(clock);
  series_ = SeriesCache::create(std::move(options));
}

// Returns a copy, so a coroutine can keep the entry across a suspension without holding the lock
// or a reference into a map that other threads change.
std::optional<CustomEntry> IndicatorService::entry(const std::string& id) const {
  std::shared_lock lock(mutex_);
  auto it = customs_.find(id);
  if (it == customs_.end()) return std::nullopt;
  return it->second;
}

// The lock covers only the copying; sorting works on the local list. The map runs by id, so the
// sort is what puts the oldest first, and equal creation times fall back to id for a fixed order.
std::vector<CustomIndicator> IndicatorService::custom_list() const {
  std::vector<CustomIndicator> out;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [id, e] : customs_) out.push_back(custom_indicator_view(e, e.latest, e.manifest));
  }
  std::stable_sort(out.begin(), out.end(), [](const CustomIndicator& a, const CustomIndicator& b) {
    if (a.created_at != b.created_at) return a.created_at < b.created_at;
    return a.id < b.id;
  });
  return out;
}

IndicatorsListOutput IndicatorService::list() const {
  IndicatorsListOutput out;
  out.builtins = builtin_indicators();
  out.custom = custom_list();
  out.sandbox.available = true;
  out.sandbox.engine = script::ScriptEngine::engine_name();
  const auto walls = script::ScriptEngine::sandbox_description();
  out.sandbox.walls.assign(walls.begin(), walls.end());
  return out;
}

std::expected<std::string, std::string> IndicatorService::catalog_text() const {
  // Written straight from the records, so each keeps its declared key order.
  const auto list = custom_list();
  std::string out = "{\"custom\":";
  core::json::Writer w(out);
  core::json::Codec<std::vector<CustomIndicator>>::write(w, list);
  // The writer appends straight into `out`, so after a refusal the text may be incomplete and is
  // dropped in favour of the error.
  if (w.refusal()) return std::unexpected(std::string(*w.refusal()));
  out += '}';
  return out;
}

// The id goes to the live series before the text is built, so they hear of the change even when
// the catalogue cannot be written. The text is a fresh snapshot of the whole list, taken under a
// shared lock on mutex_; calling this with mutex_ held would deadlock.
void IndicatorService::catalog_changed(const std::string& id) {
  changes_.send(id);
  auto text = catalog_text();
  if (!text) {
    spdlog::error("{}: the catalogue could not be written; error={}", messages::kLogTarget, text.error());
    return;
  }
  bus_->publish("indicators.catalog", host::EventKey(host::EventKey::Id{"catalog"}), std::move(*text));
}

boost::asio::awaitable<ServiceResult<CustomVersion>> IndicatorService::custom_version(
    std::string id, std::optional<std::uint32_t> version) {
  auto e = entry(id);
  if (!e) co_return std::unexpected(not_listed(id));
  // No version and the latest version are both answered from the copied entry without a store
  // read. Any other number goes to the store, even one above this copy's latest, which may have
  // been saved since the copy was taken.
  if (!version || *version == e->latest) {
    CustomVersion out{*e, e->latest, e->code, e->manifest};
    co_return out;
  }
  // The closure owns copies of the repo, id and version, so the pool thread touches neither the
  // service nor this coroutine's variables.
  auto read = [repo = repo_, id, v = *version] { return repo.get_version(id, v); };
  auto stored = co_await async::spawn_blocking(*blocking_, std::move(read));
  if (!stored) co_return std::unexpected(storage_error(stored.error()));
  // There are two layers: the outer result tells whether the store call worked, the inner optional
  // whether that version exists. The first failure is an internal error, the second not_found.
  if (!*stored)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::not_found, fmt::format(fmt::runtime(messages::kNoVersion), id, *version)));
  auto manifest = core::json::from_value<protocol::IndicatorManifest>((*stored)->manifest);
  if (!manifest)
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::internal,
        fmt::format(fmt::runtime(messages::kVersionUnreadable), *version, id, manifest.error().to_string())));
  CustomVersion out{*e, *version, std::move((*stored)->code), std::move(*manifest)};
  co_return out;
}

// Built-in ids are tried first and ignore `version`. A layer kind without a declaration falls
// through to the custom lookup and normally ends as not_found, whereas study_for reports such a
// kind as unsupported.
boost::asio::awaitable<ServiceResult<IndicatorDetail>> IndicatorService::get(std::string id,
                                                                             std::optional<std::uint32_t> version) {
  if (auto kind = protocol::layer_kind_from_id(id)) {
    if (auto spec = protocol::builtin_indicator_spec(*kind)) {
      IndicatorDetail d;
      d.builtin = BuiltinIndicator{*kind, std::move(*spec), protocol::layer_kind_entry(*kind).description};
      co_return d;
    }
  }
  auto at = co_await custom_version(id, version);
  if (!at) co_return std::unexpected(std::move(at.error()));
  // The entry is read again because custom_version may have suspended. If the indicator was
  // deleted meanwhile this answers not_found; if it was updated, `latest` is the newer number
  // while the code stays that of the version asked for.
  auto current = entry(id);
  if (!current)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format(fmt::runtime(messages::kNoCustom), id)));
  auto read = [repo = repo_, id] { return repo.versions(id); };
  auto versions = co_await async::spawn_blocking(*blocking_, std::move(read));
  if (!versions) co_return std::unexpected(storage_error(versions.error()));
  IndicatorDetail d;
  d.custom = custom_indicator_view(*current, at->version, at->manifest);
  d.code = std::move(at->code);
  for (const auto& v : *versions)
    d.versions.push_back(IndicatorVersionInfo{v.version, core::Timestamp(v.created_at), v.created_by, v.note});
  co_return d;
}

boost::asio::awaitable<ServiceResult<ResolvedStudy>> IndicatorService::study_for(std::string indicator,
                                                                                  std::optional<std::uint32_t> version,
                                                                                  core::json::Value inputs) {
  if (auto kind = protocol::layer_kind_from_id(indicator)) co_return builtin_study(*kind, inputs);
  auto at = co_await custom_version(indicator, version);
  if (!at) co_return std::unexpected(std::move(at.error()));
  co_return custom_study(indicator, at->version, at->code, at->manifest, inputs);
}

boost::asio::awaitable<BarSpec> IndicatorService::frame_settings(std::string instrument,
                                                                std::variant<core::Timeframe, core::PrintBars> bars,
                                                                bool rth_only) {
  BarSpec spec{std::move(bars), rth_only, core::SessionCalendar::cme_globex};
  {
    // This lock ends with its block, before the router is awaited, so no thread lock is held
    // across a suspension. Two callers may therefore both miss and both ask; insert_or_assign
    // below accepts the second answer.
    std::shared_lock lock(calendars_mutex_);
    if (auto it = calendars_.find(instrument); it != calendars_.end()) {
      spec.calendar = it->second;
      co_return spec;
    }
  }
  if (!router_) co_return spec;
  auto contract = co_await router_->contract_spec(instrument);
  if (!contract) co_return spec;  // asked again next time
  spec.calendar = contract->sessions;
  std::unique_lock lock(calendars_mutex_);
  calendars_.insert_or_assign(std::move(instrument), spec.calendar);
  co_return spec;
}

boost::asio::awaitable<ServiceResult<ReachOutput>> IndicatorService::reach(ReachInput input) {
  auto resolved = co_await market::resolve_tool_instrument(*router_, input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const bool rth = input.session == market::SessionFilter::rth;
  // The session filter is part of the key as 1 for regular hours and 0 otherwise, so the same
  // instrument and timeframe have a separate frame for each.
  const FrameKey key{resolved->instrument.id.str(), input.tf, static_cast<std::uint8_t>(rth ? 1 : 0)};
  const BarSpec spec = co_await frame_settings(key.instrument, input.tf, rth);
  EntryPtr entry = series_->frame_entry(key, spec);
  auto reached = co_await series_->reach(entry, input.from.ns);
  // The frame is given back before the result is looked at, so the error path releases it too. An
  // early return placed above this line would leave it held.
  series_->release_frame(std::move(entry));
  if (!reached) co_return std::unexpected(std::move(reached.error()));
  ReachOutput out;
  // The outer layer is success or failure, the inner one whether there is a first bar; with none,
  // `from` stays unset.
  if (*reached) out.from = core::Timestamp(**reached);
  co_return out;
}

namespace {
// Code past the size limit, refused before anything is looked up or run.
std::optional<ToolErrorInfo> code_too_long(const std::string& code) {
  // The limit is inclusive and counts bytes, not characters: 262,144 bytes pass and 262,145 are
  // refused.
  if (code.size() <= IndicatorService::kMaxCodeBytes) return std::nullopt;
  return ToolErrorInfo(ToolErrorCode::invalid_input, std::string(messages::kCodeTooLong));
}
}  // namespace

boost::asio::awaitable<ServiceResult<protocol::IndicatorManifest>> IndicatorService::check_code(std::string code) {
  if (auto refused = code_too_long(code)) co_return std::unexpected(std::move(*refused));
  auto permit = co_await script_permits_->acquire();  // none once closed: the read goes on without one
  auto read = [code = std::move(code)] { return script::ScriptEngine::indicator_manifest(code); };
  auto manifest = co_await async::spawn_blocking(*blocking_, std::move(read));
  // The permit covers only the script run and is returned before the answer is built, so a waiting
  // run can start at once.
  permit.reset();
  if (!manifest) co_return std::unexpected(script_error_to_tool_error(manifest.error()));
  co_return std::move(*manifest);
}

boost::asio::awaitable<ServiceResult<IndicatorDetail>> IndicatorService::create_custom(CreateCustomInput input,
                                                                                       core::Origin origin,
                                                                                       core::Timestamp now) {
  auto manifest = co_await check_code(input.code);
  if (!manifest) co_return std::unexpected(std::move(manifest.error()));
  // The id is made only after the code has declared itself, so refused code leaves nothing in the
  // store or the map.
  const std::string id = core::new_prefixed_id("ci_");
  store::IndicatorSource source{manifest->title, input.code, manifest_value(*manifest), input.note,
                                created_by_word(origin)};
  auto write = [repo = repo_, id, source, t = now.ns] { return repo.create(id, source, t); };
  auto stored = co_await async::spawn_blocking(*blocking_, std::move(write));
  if (!stored) co_return std::unexpected(storage_error(stored.error()));
  CustomEntry e{id, source.name, source.created_by, now, now, 1, input.code, *manifest};
  {
    std::unique_lock lock(mutex_);
    customs_.emplace(id, e);
  }
  catalog_changed(id);
  // Answered from what was just stored: a failed read-back must not report a saved
  // indicator as failed (a retry would make a second one).
  IndicatorDetail d;
  d.custom = custom_indicator_view(e, 1, e.manifest);
  d.code = e.code;
  d.versions.push_back(IndicatorVersionInfo{1, now, source.created_by, input.note});
  co_return d;
}

boost::asio::awaitable<ServiceResult<IndicatorDetail>> IndicatorService::update_custom(UpdateCustomInput input,
                                                                                       core::Origin origin,
                                                                                       core::Timestamp now) {
  if (auto refused = code_too_long(input.code)) co_return std::unexpected(std::move(*refused));
  // This early lookup spares a script run for an unknown id. The size check stands before it, so
  // overlong code for an unknown id is reported as invalid_input, not not_found.
  if (!entry(input.id)) co_return std::unexpected(not_listed(input.id));
  auto manifest = co_await check_code(input.code);
  if (!manifest) co_return std::unexpected(std::move(manifest.error()));
  store::IndicatorSource source{manifest->title, input.code, manifest_value(*manifest), input.note,
                                created_by_word(origin)};
  // base_version is the version the caller edited from. The store compares it when saving, and a
  // mismatch comes back as a Conflict carrying the found and expected numbers.
  auto write = [repo = repo_, id = input.id, base = input.base_version, source, t = now.ns] {
    return repo.save_version(id, base, source, t);
  };
  auto saved = co_await async::spawn_blocking(*blocking_, std::move(write));
  if (!saved) {
    if (const auto* c = saved.error().get<store::StoreError::Conflict>())
      co_return std::unexpected(ToolErrorInfo(
          ToolErrorCode::conflict, fmt::format(fmt::runtime(messages::kConflict), input.id, c->found, c->expected)));
    co_return std::unexpected(storage_error(saved.error()));
  }
  if (!*saved)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::not_found, fmt::format(fmt::runtime(messages::kNoCustom), input.id)));
  // The store assigns the number. If 3 is applied to the map first, the later arrival of 2 fails
  // the test 2 > 3 and the entry keeps the name, code and manifest of 3.
  const std::uint32_t version = **saved;
  {
    std::unique_lock lock(mutex_);
    // Only a newer version replaces the entry: two updates committing 2 then 3 may come
    // back here in either order.
    if (auto it = customs_.find(input.id); it != customs_.end() && version > it->second.latest) {
      it->second.latest = version;
      it->second.name = manifest->title;
      it->second.updated_at = now;
      it->second.code = input.code;
      it->second.manifest = *manifest;
    }
  }
  catalog_changed(input.id);
  // Reads back whatever is latest now, which can already be a later update than the one just
  // saved.
  co_return co_await get(input.id, std::nullopt);
}

boost::asio::awaitable<ServiceResult<DeleteCustomOutput>> IndicatorService::delete_custom(DeleteCustomInput input) {
  auto remove = [repo = repo_, id = input.id] { return repo.remove(id); };
  auto removed = co_await async::spawn_blocking(*blocking_, std::move(remove));
  if (!removed) co_return std::unexpected(storage_error(removed.error()));
  {
    // The store has already answered, so a failed removal leaves the entry listed. Erasing an
    // absent id does nothing, and the entry goes even when the store found no row; only an actual
    // removal is announced.
    std::unique_lock lock(mutex_);
    customs_.erase(input.id);
  }
  if (*removed) catalog_changed(input.id);
  co_return DeleteCustomOutput{*removed};
}

}  // namespace corvane::indicators
