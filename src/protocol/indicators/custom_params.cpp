/*
 * Reads the params of a `custom` layer and hands them back in one normalised form. The record
 * declared here drives both the reading and the schema, while custom_indicator_ref() tests the id
 * and version by hand. CustomLayerParams::from_json() runs both, passes the remaining keys to
 * IndicatorParams::complete() when it has a declaration, and puts the id and version back last.
 */
#include "protocol/indicators/custom_params.hpp"

#include <cmath>
#include <limits>

#include "core/json/json.hpp"
#include "protocol/indicators/params.hpp"
#include "protocol/indicators/params_fields.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

constexpr std::string_view kNoIndicator = "params.indicator names the custom indicator (its id in indicators.list)";
constexpr std::string_view kBadVersion = "params.version is a saved version (1, 2, …)";

}  // namespace

const json::Record& json_decl(json::Tag<CustomLayerParams>) {
  using P = CustomLayerParams;
  static const json::Record r = [] {
    auto b = json::record<P>(
        "CustomLayerParams",
        "`params` of a `custom` layer: the custom indicator it draws, then the same `{ inputs, style,\n"
        "height }` as a built-in indicator's, against that indicator's own declaration.");
    b.field("indicator", &P::indicator, "The custom indicator's id (`indicators.list`).");
    b.field("version", &P::version, "A saved version to draw; the latest when omitted, so a save shows on the chart at once.")
        .defaulted();
    detail::indicator_params_fields(b);
    b.refuse_unknown();
    return json::Record(b.take_spec());
  }();
  return r;
}

Value CustomLayerParams::root_schema() {
  return json::schema_document<CustomLayerParams>(json::Direction::input, json::Placement::defs);
}

std::expected<std::pair<std::string, std::optional<std::uint32_t>>, std::string> custom_indicator_ref(
    const Value& params) {
  const Value* id = params.is_object() ? params.find("indicator") : nullptr;
  if (!id || !id->is_string() || id->as_string().empty()) return std::unexpected(std::string(kNoIndicator));
  std::optional<std::uint32_t> version;
  if (const Value* v = params.find("version"); v && !v->is_null()) {
    // Only a whole number held as unsigned passes, so -1, 0 and "2" are refused. The upper bound
    // comes before the cast, which would wrap 4294967296 to 0.
    if (v->kind() != json::Kind::unsigned_int || v->as_uint() < 1 ||
        v->as_uint() > std::numeric_limits<std::uint32_t>::max()) {
      return std::unexpected(std::string(kBadVersion));
    }
    version = static_cast<std::uint32_t>(v->as_uint());
  }
  return std::pair{id->as_string(), version};
}

std::expected<Value, std::string> CustomLayerParams::from_json(const Value& params, const IndicatorSpec* declaration) {
  const Value source = params.is_null() ? Value::object() : params;
  CustomLayerParams read;
  if (auto st = json::read_value(source, read); !st) {
    // The match is on the reader's own wording, so a change to that message would let it through
    // to the user in place of kNoIndicator.
    if (st.error().message.find("missing field `indicator`") != std::string::npos) {
      return std::unexpected(std::string(kNoIndicator));
    }
    return std::unexpected(st.error().message);
  }
  auto ref = custom_indicator_ref(source);
  if (!ref) return std::unexpected(std::move(ref.error()));

  // `indicator` and `version` stay out of `rest`, because complete() reads into IndicatorParams,
  // whose record refuses unknown keys.
  Object rest;
  if (read.inputs) rest.insert_or_assign("inputs", json::to_value(*read.inputs));
  // Copied from the source, not rebuilt from `read.style`, so it stays as sent.
  if (const Value* style = source.find("style")) rest.insert_or_assign("style", *style);
  if (read.height) rest.insert_or_assign("height", std::isfinite(*read.height) ? Value(*read.height) : Value());
  Value out(std::move(rest));
  if (declaration) {
    auto completed = IndicatorParams::complete(*declaration, out);
    if (!completed) return std::unexpected(std::move(completed.error()));
    if (!completed->is_object()) return std::unexpected(std::string("params are an object"));
    out = std::move(*completed);
  }
  out.as_object().insert_or_assign("indicator", Value(std::move(ref->first)));
  // With no version given the key stays absent, so the layer keeps following the latest save.
  if (ref->second) out.as_object().insert_or_assign("version", Value(static_cast<unsigned long long>(*ref->second)));
  return out;
}

}  // namespace corvane::protocol
