/*
 * Rewrites settings stored in an older shape into the current one. The level move is split in two:
 * migrate_chart_levels computes the new value without touching the store, and move_level_keys
 * reads, converts and writes back only if something changed. The chart layer move spans two
 * settings, so it writes the new place before clearing the old one, and an interruption between
 * the two loses nothing.
 */
#include "runtime/settings/settings_migrations.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <spdlog/spdlog.h>

#include "runtime/chart_stores/chart_store_documents.hpp"
#include "runtime/settings/setting_values.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::settings {
namespace {

using core::json::Object;
using core::json::Value;


}  // namespace

// For example, levels {"pdh": A, "put_wall": B} with sources {"gamma": C, "prior": D} become
// levels {"corvane.concepts.pdh": A} and sources {"corvane.concepts": D}. Other members of the
// value are kept as they are.
std::optional<Value> migrate_chart_levels(const Value& levels) {
  if (!levels.is_object()) return std::nullopt;
  constexpr std::array<std::string_view, 3> kPriorDay = {"pdh", "pdl", "pdc"};
  constexpr std::array<std::string_view, 5> kGamma = {"put_wall", "call_wall", "zero_gamma", "gamma_flip",
                                                      "max_positive_gamma"};
  auto named = [](const auto& names, std::string_view key) {
    return std::find(names.begin(), names.end(), key) != names.end();
  };
  Value out = levels;
  bool changed = false;
  if (Value* inner = out.as_object().find("levels"); inner != nullptr && inner->is_object()) {
    // old refers into out itself, so the result is built apart in moved and assigned only after
    // the last read of old.
    const Object& old = inner->as_object();
    Object moved;
    for (const auto& [key, value] : old) {
      // Skipped without setting changed, because the loop below adds these under their new names,
      // after all other keys, and marks the change there.
      if (named(kPriorDay, key)) continue;
      if (named(kGamma, key)) {
        changed = true;
        continue;
      }
      moved.insert_or_assign(key, value);
    }
    // The short name's value wins over one already stored under the level key: it is
    // what the user last set in a build that knew only the short names.
    for (auto name : kPriorDay) {
      if (const Value* v = old.find(name)) {
        moved.insert_or_assign("corvane.concepts." + std::string(name), *v);
        changed = true;
      }
    }
    *inner = Value(std::move(moved));
  }
  if (Value* sources = out.as_object().find("sources"); sources != nullptr && sources->is_object()) {
    const Object& old = sources->as_object();
    Object moved;
    for (const auto& [key, value] : old) {
      // Dropped with no successor, like the gamma levels above.
      if (key == "gamma") {
        changed = true;
      } else if (key == "prior") {
        // A switch already under the source's own name wins over the old one.
        if (!old.contains("corvane.concepts")) moved.insert_or_assign("corvane.concepts", value);
        changed = true;
      } else {
        moved.insert_or_assign(key, value);
      }
    }
    *sources = Value(std::move(moved));
  }
  // None tells move_level_keys to skip the write, which is what makes a second run do nothing.
  if (!changed) return std::nullopt;
  return out;
}

boost::asio::awaitable<void> move_new_chart_layers(Settings& settings) {
  auto prefs = settings.get_stored("ui.preferences");
  if (!prefs || !prefs->is_object() || !prefs->as_object().contains("newChartLayers")) co_return;
  Value layers = *prefs->find("newChartLayers");
  // Templates already stored are left alone; the old member is still removed below, as it is when
  // the layers convert to nothing.
  if (!settings.get_stored("chart.templates")) {
    if (auto doc = chart_stores::templates_from_new_chart_layers(layers)) {
      auto written = co_await settings.set("chart.templates", std::move(*doc), core::Origin::user());
      if (!written) {
        log("corvane_runtime::settings")->warn("corvane_runtime: could not move newChartLayers into chart.templates; error={}",
                     written.error().message);
        // Leaves before the removal, so newChartLayers stays stored and the next start can try
        // again.
        co_return;
      }
    }
  }
  Object rest = prefs->as_object();
  rest.erase("newChartLayers");
  // Written whole: ui.preferences merges, so the removal is sent as a null member.
  Value change = Value(std::move(rest));
  change["newChartLayers"] = Value();
  // If this write fails, the next run finds chart.templates stored, skips the conversion and only
  // retries the removal.
  auto written = co_await settings.set("ui.preferences", std::move(change), core::Origin::user());
  if (!written)
    log("corvane_runtime::settings")->warn("corvane_runtime: could not move newChartLayers into chart.templates; error={}",
                 written.error().message);
}

boost::asio::awaitable<void> move_level_keys(Settings& settings) {
  auto levels = settings.get_stored("chart.levels");
  if (!levels) co_return;
  auto moved = migrate_chart_levels(*levels);
  if (!moved) co_return;
  auto written = co_await settings.set("chart.levels", std::move(*moved), core::Origin::user());
  if (written) log("corvane_runtime::settings")->info("corvane_intel::sources: level settings moved onto level keys");
  else log("corvane_runtime::settings")->warn("corvane_runtime: could not move chart.levels onto level keys; error={}", written.error().message);
}

}  // namespace corvane::runtime::settings
