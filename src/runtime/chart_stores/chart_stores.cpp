/*
 * Reads and writes the chart templates, drawing templates and indicator presets that live as JSON
 * documents in the settings. A read parses the stored document afresh, and a write serializes the
 * one it is given and sends it through one shared helper, so the stores hold no cached copy. The
 * preset store also finds an indicator's specification, from the built-in table or from the custom
 * indicator source, and uses it to check params being saved and to fit saved params to a layer.
 * Failures come back as tool errors, except for a new layer's defaults, where they mean that no
 * default applies.
 */
#include "runtime/chart_stores/chart_stores.hpp"

#include <fmt/format.h>

#include "core/json/merge_patch.hpp"
#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/custom_params.hpp"

namespace corvane::runtime::chart_stores {
namespace {

using host::ToolErrorCode;

ToolErrorInfo error(ToolErrorCode code, std::string message) { return ToolErrorInfo(code, std::move(message)); }

// The coroutine owns its settings pointer, value and origin, but `key` is a view. An awaitable
// starts only when it is awaited, so the text behind `key` must still exist then.
boost::asio::awaitable<Answer<void>> set_document(std::shared_ptr<Settings> settings, std::string_view key,
                                                  Value value, core::Origin origin) {
  auto written = co_await settings->set(std::string(key), std::move(value), std::move(origin));
  if (!written) co_return std::unexpected(std::move(written.error()));
  co_return Answer<void>{};
}

}  // namespace

Value read_document(const Settings& settings, std::string_view key) {
  auto v = settings.get(key);
  // An unset key reads as null, which callers must be ready to parse or test.
  return v ? std::move(*v) : Value();
}

// ---- Chart templates ----

protocol::ChartTemplates ChartTemplateStore::read() const {
  return protocol::ChartTemplates::from_json(read_document(*settings_, kChartTemplatesKey));
}

boost::asio::awaitable<Answer<void>> ChartTemplateStore::write(protocol::ChartTemplates document,
                                                               core::Origin origin) const {
  // This is a plain function that returns the helper's awaitable: the document is serialized at
  // the call, and the awaitable no longer needs this store.
  return set_document(settings_, kChartTemplatesKey, document.serialize(), std::move(origin));
}

// ---- Drawing templates ----

protocol::DrawingTemplates DrawingTemplateStore::drawing_templates(std::optional<protocol::DrawingKind> kind) const {
  auto doc = protocol::DrawingTemplates::from_json(read_document(*settings_, kDrawingTemplatesKey));
  // Filters the parsed copy; the stored document keeps its other kinds.
  if (kind) std::erase_if(doc.templates, [&](const protocol::DrawingTemplate& t) { return t.kind != *kind; });
  return doc;
}

std::optional<Value> DrawingTemplateStore::drawing_tool_styles() const {
  const Value tools = read_document(*settings_, kDrawingToolsKey);
  // The type of `styles` is not checked here, so a caller that needs an object must test for it.
  // The answer is a copy, because `tools` ends with this function.
  const Value* styles = tools.is_object() ? tools.find("styles") : nullptr;
  if (styles == nullptr) return std::nullopt;
  return *styles;
}

boost::asio::awaitable<Answer<void>> DrawingTemplateStore::write_drawing_templates(protocol::DrawingTemplates document,
                                                                                  core::Origin origin) const {
  return set_document(settings_, kDrawingTemplatesKey, document.serialize(), std::move(origin));
}

boost::asio::awaitable<Answer<void>> DrawingTemplateStore::write_new_drawings_look(protocol::DrawingKind kind,
                                                                                  std::optional<Value> look,
                                                                                  core::Origin origin) const {
  // The current styles are read when this is called, not when the result is awaited, so a change
  // stored in between is not in what gets written. Missing or non-object styles start again as an
  // empty object.
  Value styles = drawing_tool_styles().value_or(Value::object());
  if (!styles.is_object()) styles = Value::object();
  const std::string key(protocol::name(kind));
  // A look replaces the entry of its kind, and no look erases it. Entries of other kinds are
  // carried along.
  if (look) styles.as_object().insert_or_assign(key, std::move(*look));
  else styles.as_object().erase(key);
  Value change = Value::object();
  // The value sent holds `styles` alone and none of the document's other members.
  change["styles"] = std::move(styles);
  return set_document(settings_, kDrawingToolsKey, std::move(change), std::move(origin));
}

// ---- Indicator presets ----

protocol::IndicatorPresets IndicatorPresetStore::list(const std::optional<std::string>& indicator) const {
  auto doc = protocol::IndicatorPresets::from_json(read_document(*settings_, kIndicatorPresetsKey));
  if (!indicator) return doc;
  std::erase_if(doc.presets, [&](const protocol::IndicatorPreset& p) { return p.indicator != *indicator; });
  // Defaults are keyed by indicator id, so at most the one entry asked for is left.
  std::erase_if(doc.defaults, [&](const auto& entry) { return entry.first != *indicator; });
  return doc;
}

boost::asio::awaitable<Answer<protocol::IndicatorSpec>> IndicatorPresetStore::indicator_spec(
    std::string indicator, std::optional<std::uint32_t> version) const {
  // Three outcomes follow: a custom id goes to the custom source, a known built-in kind to the
  // table, and anything else is refused. `version` matters for custom indicators alone.
  const auto kind = protocol::indicator_ref_kind(indicator);
  if (kind == protocol::LayerKind::custom) {
    if (!indicators_)
      co_return std::unexpected(
          error(ToolErrorCode::unavailable, "custom indicators are not available here").with_retryable(true));
    // The local pointer keeps the source alive while the coroutine is suspended in its call.
    auto source = indicators_;
    auto spec = co_await source->spec(std::move(indicator), version);
    if (!spec) co_return std::unexpected(std::move(spec.error()));
    co_return std::move(*spec);
  }
  if (kind) {
    // A layer kind may be known and still have no specification; such a kind takes no presets.
    if (auto spec = protocol::builtin_indicator_spec(*kind)) co_return std::move(*spec);
    co_return std::unexpected(error(ToolErrorCode::invalid_input, fmt::format("{} takes no presets", indicator)));
  }
  co_return std::unexpected(error(
      ToolErrorCode::invalid_input,
      fmt::format("{} is not an indicator: a built-in's kind (ema) or a custom indicator's id (ci_…)", indicator)));
}

// Finds the layer on the chart, then the indicator behind it, then that indicator's specification,
// and answers with all three. A failure at one step ends the call with that step's error.
boost::asio::awaitable<Answer<LayerSettings>> IndicatorPresetStore::layer_settings(std::optional<std::string> layout_id,
                                                                                   std::optional<std::string> tile_id,
                                                                                   std::string layer_id) const {
  auto chart = layouts_->chart_with_drawings(std::move(layout_id), std::move(tile_id));
  if (!chart) co_return std::unexpected(std::move(chart.error()));
  const auto& layers = chart->chart.layers;
  auto it = std::find_if(layers.begin(), layers.end(), [&](const protocol::ChartLayer& l) { return l.id == layer_id; });
  if (it == layers.end())
    co_return std::unexpected(error(ToolErrorCode::not_found, fmt::format("no layer {} on the chart", layer_id)));
  auto indicator = protocol::layer_indicator_id(it->kind, it->params);
  if (!indicator)
    co_return std::unexpected(
        error(ToolErrorCode::invalid_input, fmt::format("{} is not an indicator: it takes no presets", layer_id)));
  std::optional<std::uint32_t> version;
  // A custom layer's params name the indicator and its version, and that version is passed on so
  // that the specification matches the layer. For built-ins it stays empty.
  if (it->kind == protocol::id(protocol::LayerKind::custom)) {
    auto ref = protocol::custom_indicator_ref(it->params);
    if (!ref) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(ref.error())));
    version = ref->second;
  }
  protocol::ChartLayer layer = *it;
  // `indicator_spec` consumes the id it is given, so a copy goes there and the original is kept
  // for the answer.
  std::string reference = *indicator;
  auto spec = co_await indicator_spec(std::move(reference), version);
  if (!spec) co_return std::unexpected(std::move(spec.error()));
  co_return LayerSettings{std::move(layer), std::move(*indicator), std::move(*spec)};
}

boost::asio::awaitable<Answer<SettingsToKeep>> IndicatorPresetStore::settings_to_keep(
    std::optional<std::string> layout_id, std::optional<std::string> tile_id, std::optional<std::string> layer_id,
    std::optional<std::string> indicator, std::optional<Value> params) const {
  // Both at once would leave it unclear which settings to keep. A layer together with `indicator`
  // is accepted, and the layer decides.
  if (layer_id && params)
    co_return std::unexpected(
        error(ToolErrorCode::invalid_input, "give a layer (its settings are kept) or params, not both"));
  if (layer_id) {
    std::string layer_name = *layer_id;
    auto layer = co_await layer_settings(std::move(layout_id), std::move(tile_id), std::move(layer_name));
    if (!layer) co_return std::unexpected(std::move(layer.error()));
    // Params pass through the specification before they are kept; a refusal becomes invalid_input
    // with its message.
    auto kept = protocol::preset_params_of(layer->spec, layer->layer.params);
    if (!kept) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(kept.error())));
    co_return SettingsToKeep{std::move(layer->indicator), std::move(*kept)};
  }
  if (!indicator)
    co_return std::unexpected(
        error(ToolErrorCode::invalid_input, "give the indicator layer (layer_id) or the indicator and its params"));
  std::string reference = *indicator;
  // Left empty: this path names no version, unlike the layer path, which uses the one in the
  // layer's params.
  std::optional<std::uint32_t> latest;
  auto spec = co_await indicator_spec(std::move(reference), latest);
  if (!spec) co_return std::unexpected(std::move(spec.error()));
  // Missing params count as an empty object, so an indicator may be given alone.
  auto kept = protocol::preset_params_of(*spec, params.value_or(Value::object()));
  if (!kept)
    co_return std::unexpected(
        error(ToolErrorCode::invalid_input, fmt::format("{} params: {}", *indicator, kept.error())));
  co_return SettingsToKeep{std::move(*indicator), std::move(*kept)};
}

// Answers the params a new layer should start with when its indicator has a saved default. None
// means that nothing is to be changed, and a bad custom reference or a missing specification also
// gives none, so adding the layer need not fail over a default.
boost::asio::awaitable<std::optional<Value>> IndicatorPresetStore::new_layer_params(protocol::LayerKind kind,
                                                                                    std::optional<Value> params) const {
  std::string key;
  std::optional<std::uint32_t> version;
  if (kind == protocol::LayerKind::custom) {
    // Without params there is no reference to say which custom indicator is meant.
    if (!params) co_return std::nullopt;
    auto ref = protocol::custom_indicator_ref(*params);
    if (!ref) co_return std::nullopt;
    key = std::move(ref->first);
    version = ref->second;
  } else {
    if (!protocol::builtin_indicator_spec(kind)) co_return std::nullopt;
    key = std::string(protocol::id(kind));
  }
  const auto doc = list();
  auto saved = doc.defaults.find(key);
  if (saved == doc.defaults.end()) co_return std::nullopt;
  const Value saved_params = saved->second;
  auto spec = co_await indicator_spec(std::move(key), version);
  if (!spec) co_return std::nullopt;
  // The saved params are fitted to the specification first, then the caller's are merged over
  // them. With a saved period of 20 and a given period of 50 the layer gets 50, while saved
  // members the caller leaves out remain. For a custom indicator the merge also brings in the
  // reference held by the params.
  Value out = protocol::fit_preset_params(*spec, saved_params);
  if (params) core::json::merge_patch(out, *params);
  co_return out;
}

boost::asio::awaitable<Answer<void>> IndicatorPresetStore::write(protocol::IndicatorPresets document,
                                                                 core::Origin origin) const {
  return set_document(settings_, kIndicatorPresetsKey, document.serialize(), std::move(origin));
}

Answer<Value> resolve_preset_params(const protocol::IndicatorPresets& presets, std::string_view indicator,
                                    const protocol::IndicatorSpec& spec, std::string_view reference) {
  const std::string_view ref = core::trim_unicode_space(reference);
  // Presets are searched before the two reserved words, so a preset named "default" or "factory"
  // wins over the word. The lookup's error is kept for the end, when neither word matches.
  auto found = presets.find(ref, std::string(indicator));
  if (found) return protocol::fit_preset_params(spec, found->params);
  if (core::names_equal(ref, "factory")) return protocol::fit_preset_params(spec, Value::object());
  if (core::names_equal(ref, "default")) {
    auto saved = presets.defaults.find(std::string(indicator));
    // Without a saved default, "default" gives the same result as "factory": an empty object
    // fitted to the specification.
    return protocol::fit_preset_params(spec, saved != presets.defaults.end() ? saved->second : Value::object());
  }
  return std::unexpected(error(ToolErrorCode::not_found, std::move(found.error())));
}

// The three stores share one settings object and one layout service. `indicators` may be null;
// custom indicators then answer as unavailable, and built-ins still work.
ChartStores ChartStores::make(std::shared_ptr<Settings> settings, std::shared_ptr<layout::LayoutService> layouts,
                              std::shared_ptr<const CustomIndicatorSpecs> indicators) {
  return ChartStores{std::make_shared<ChartTemplateStore>(settings, layouts),
                     std::make_shared<DrawingTemplateStore>(settings, layouts),
                     std::make_shared<IndicatorPresetStore>(settings, layouts, std::move(indicators))};
}

}  // namespace corvane::runtime::chart_stores
