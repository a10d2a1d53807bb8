#include "protocol/presets.hpp"

#include "core/json/declare.hpp"
#include "protocol/indicators/params.hpp"
#include "protocol/layer_kinds.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

constexpr std::string_view kCustomPrefix = "ci_";

// `{name: {key: value}}`.
Value nested(std::string_view name, std::string_view key, const Value& value) {
  return Value(Object{{std::string(name), Value(Object{{std::string(key), value}})}});
}

const Object* member_object(const Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  const Value* m = v.find(key);
  return m && m->is_object() ? &m->as_object() : nullptr;
}

}  // namespace

const json::Record& json_decl(json::Tag<IndicatorPreset>) {
  using P = IndicatorPreset;
  static const json::Record r =
      json::record<P>("IndicatorPreset", "An indicator's settings kept under a name.")
          .field("id", &P::id, "Id (`fast-ema`), unique over every preset.")
          .field("name", &P::name, "Its name, unique among the indicator's presets (any case).")
          .field("indicator", &P::indicator,
                 "The indicator it is for: a built-in's kind (`ema`) or a custom indicator's id (`ci_…`).")
          .field("params", &P::params, "Its settings, `{inputs, style}` complete as the indicator was when it was saved.");
  return r;
}

}  // namespace corvane::protocol

namespace corvane::protocol {

std::optional<LayerKind> IndicatorPreset::indicator_kind(std::string_view text) {
  if (auto kind = layer_kind_from_id(text)) {
    if (*kind != LayerKind::custom && has_indicator_declaration(*kind)) return kind;
    return std::nullopt;
  }
  if (text.size() >= kCustomPrefix.size() && text.starts_with(kCustomPrefix)) return LayerKind::custom;
  return std::nullopt;
}

std::optional<std::string> layer_indicator_id(std::string_view kind, const Value& params) {
  const auto k = layer_kind_from_id(kind);
  if (!k) return std::nullopt;
  if (*k == LayerKind::custom) {
    const Value* id = params.is_object() ? params.find("indicator") : nullptr;
    if (id && id->is_string() && !id->as_string().empty()) return id->as_string();
    return std::nullopt;
  }
  if (has_indicator_declaration(*k)) return std::string(kind);
  return std::nullopt;
}

std::expected<Value, std::string> preset_params_of(const IndicatorSpec& declaration, const Value& layer_params) {
  Object kept;
  if (layer_params.is_object()) {
    for (const char* key : {"inputs", "style"}) {
      if (const Value* v = layer_params.find(key)) kept.insert_or_assign(key, *v);
    }
  }
  auto completed = IndicatorParams::complete(declaration, Value(std::move(kept)));
  if (!completed) return completed;
  completed->as_object().erase("height");
  return completed;
}

Value fit_preset_params(const IndicatorSpec& declaration, const Value& saved) {
  const auto accepted = [&](const Value& probe) { return preset_params_of(declaration, probe).has_value(); };

  Object inputs;
  if (const Object* given = member_object(saved, "inputs")) {
    for (const auto& [key, value] : *given) {
      if (accepted(nested("inputs", key, value))) inputs.insert_or_assign(key, value);
    }
  }
  Object style;
  const Value* saved_style = saved.is_object() ? saved.find("style") : nullptr;
  for (const char* group : {"plots", "fills"}) {
    Object kept;
    if (const Object* given = saved_style ? member_object(*saved_style, group) : nullptr) {
      for (const auto& [key, value] : *given) {
        if (accepted(Value(Object{{"style", nested(group, key, value)}}))) kept.insert_or_assign(key, value);
      }
    }
    style.insert_or_assign(group, Value(std::move(kept)));
  }
  if (saved_style && saved_style->is_object()) {
    if (const Value* labels = saved_style->find("labels")) {
      if (accepted(Value(Object{{"style", Value(Object{{"labels", *labels}})}}))) style.insert_or_assign("labels", *labels);
    }
  }

  if (auto fitted = preset_params_of(declaration, Value(Object{{"inputs", Value(std::move(inputs))},
                                                               {"style", Value(std::move(style))}}))) {
    return std::move(*fitted);
  }
  if (auto defaults = preset_params_of(declaration, Value::object())) return std::move(*defaults);
  return Value::object();
}

}  // namespace corvane::protocol
