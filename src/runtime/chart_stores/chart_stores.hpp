#pragma once
// The three setting-backed chart stores: chart templates (chart.templates), indicator
// presets (chart.indicatorPresets) and drawing templates (chart.drawingTemplates, with the
// `styles` of chart.drawingTools). None keeps a copy of its document: every read goes to
// the settings service afresh, so a change made with settings.set is seen by the next call.
//
// Each store has one asynchronous lock that guards no data of its own: a tool that changes
// a document holds it from its read of the document to its last Settings::set, so two such
// tools of one store never interleave. The locks are independent of each other; a store's
// lock is taken before the settings service's write lock (inside Settings::set) and never
// together with the layout edit lock.
//
// Threading: made once by the runtime assembly and shared by handle; every member is safe
// from any task. The locks may be held across co_await.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "async/mutex.hpp"
#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "host/tool_error.hpp"
#include "protocol/chart.hpp"
#include "protocol/drawing_templates.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/layers.hpp"
#include "protocol/presets.hpp"
#include "protocol/templates.hpp"
#include "runtime/indicators/custom_indicator_specs.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::chart_stores {

using core::json::Value;
using host::ToolErrorInfo;
using settings::Settings;

template <class T>
using Answer = std::expected<T, ToolErrorInfo>;

inline constexpr std::string_view kChartTemplatesKey = "chart.templates";
inline constexpr std::string_view kIndicatorPresetsKey = "chart.indicatorPresets";
inline constexpr std::string_view kDrawingTemplatesKey = "chart.drawingTemplates";
inline constexpr std::string_view kDrawingToolsKey = "chart.drawingTools";

// The value of `key` as the settings give it (stored, else the default); null when neither.
Value read_document(const Settings& settings, std::string_view key);

class ChartTemplateStore {
 public:
  ChartTemplateStore(std::shared_ptr<Settings> settings, std::shared_ptr<layout::LayoutService> layouts)
      : settings_(std::move(settings)), layouts_(std::move(layouts)) {}

  protocol::ChartTemplates read() const;
  // The whole document back through Settings::set as `origin`.
  boost::asio::awaitable<Answer<void>> write(protocol::ChartTemplates document, core::Origin origin) const;

  async::AsyncMutex& lock() { return lock_; }
  const std::shared_ptr<Settings>& settings() const { return settings_; }
  const std::shared_ptr<layout::LayoutService>& layouts() const { return layouts_; }

 private:
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<layout::LayoutService> layouts_;
  async::AsyncMutex lock_;
};

class DrawingTemplateStore {
 public:
  DrawingTemplateStore(std::shared_ptr<Settings> settings, std::shared_ptr<layout::LayoutService> layouts)
      : settings_(std::move(settings)), layouts_(std::move(layouts)) {}

  // Every kind's templates, or only `kind`'s, in document order.
  protocol::DrawingTemplates drawing_templates(std::optional<protocol::DrawingKind> kind = std::nullopt) const;
  // A copy of chart.drawingTools' `styles`, whatever it holds; none when the setting is no
  // object or has no `styles`.
  std::optional<Value> drawing_tool_styles() const;

  boost::asio::awaitable<Answer<void>> write_drawing_templates(protocol::DrawingTemplates document,
                                                               core::Origin origin) const;
  // Sets (or, with none, removes) `kind`'s entry of chart.drawingTools' `styles`, every
  // other entry kept; the settings merge keeps `magnet` and `toolbarFolded`.
  boost::asio::awaitable<Answer<void>> write_new_drawings_look(protocol::DrawingKind kind, std::optional<Value> look,
                                                               core::Origin origin) const;

  async::AsyncMutex& lock() { return lock_; }
  const std::shared_ptr<Settings>& settings() const { return settings_; }
  const std::shared_ptr<layout::LayoutService>& layouts() const { return layouts_; }

 private:
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<layout::LayoutService> layouts_;
  async::AsyncMutex lock_;
};

// A chart layer with the indicator it shows and that indicator's spec.
struct LayerSettings {
  protocol::ChartLayer layer;
  std::string indicator;
  protocol::IndicatorSpec spec;
};

// What a preset or a default keeps: the indicator and its `{inputs, style}`.
struct SettingsToKeep {
  std::string indicator;
  Value params;
};

class IndicatorPresetStore {
 public:
  IndicatorPresetStore(std::shared_ptr<Settings> settings, std::shared_ptr<layout::LayoutService> layouts,
                       std::shared_ptr<const CustomIndicatorSpecs> indicators)
      : settings_(std::move(settings)), layouts_(std::move(layouts)), indicators_(std::move(indicators)) {}

  // The document; with an indicator only its presets and default (exact match).
  protocol::IndicatorPresets list(const std::optional<std::string>& indicator = std::nullopt) const;
  // The spec of a built-in kind or of a custom indicator (at `version`, else the latest):
  // a custom indicator's comes from the indicators service, which may read the store.
  boost::asio::awaitable<Answer<protocol::IndicatorSpec>> indicator_spec(
      std::string indicator, std::optional<std::uint32_t> version = std::nullopt) const;
  // The indicator layer `layer_id` of the chart the ids name (the active ones when absent).
  boost::asio::awaitable<Answer<LayerSettings>> layer_settings(std::optional<std::string> layout_id,
                                                               std::optional<std::string> tile_id,
                                                               std::string layer_id) const;
  // What chart.save_indicator_preset keeps and chart.set_indicator_default makes the default:
  // a layer's settings, or `params` given for `indicator` (completed from its spec).
  boost::asio::awaitable<Answer<SettingsToKeep>> settings_to_keep(std::optional<std::string> layout_id,
                                                                  std::optional<std::string> tile_id,
                                                                  std::optional<std::string> layer_id,
                                                                  std::optional<std::string> indicator,
                                                                  std::optional<Value> params) const;
  // The params chart.add_layer starts a new layer of `kind` from: the saved default with
  // `params` merged over it (JSON Merge Patch); none when there is no usable default.
  boost::asio::awaitable<std::optional<Value>> new_layer_params(protocol::LayerKind kind,
                                                                std::optional<Value> params) const;

  boost::asio::awaitable<Answer<void>> write(protocol::IndicatorPresets document, core::Origin origin) const;

  async::AsyncMutex& lock() { return lock_; }
  const std::shared_ptr<Settings>& settings() const { return settings_; }
  const std::shared_ptr<layout::LayoutService>& layouts() const { return layouts_; }

 private:
  std::shared_ptr<Settings> settings_;
  std::shared_ptr<layout::LayoutService> layouts_;
  std::shared_ptr<const CustomIndicatorSpecs> indicators_;
  async::AsyncMutex lock_;
};

// What chart.apply_indicator_preset gives a layer of `indicator`: the preset `reference`
// names (by id, then name), else for "factory" the spec's own defaults and for "default"
// the saved default (the spec's own when none); else not_found.
Answer<Value> resolve_preset_params(const protocol::IndicatorPresets& presets, std::string_view indicator,
                                    const protocol::IndicatorSpec& spec, std::string_view reference);

// The three stores the assembly makes and the workspace module hands to its tools.
struct ChartStores {
  std::shared_ptr<ChartTemplateStore> templates;
  std::shared_ptr<DrawingTemplateStore> drawing_templates;
  std::shared_ptr<IndicatorPresetStore> presets;

  static ChartStores make(std::shared_ptr<Settings> settings, std::shared_ptr<layout::LayoutService> layouts,
                          std::shared_ptr<const CustomIndicatorSpecs> indicators);
};

}  // namespace corvane::runtime::chart_stores
