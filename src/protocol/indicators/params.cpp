/*
 * Turns the params a caller sends for an indicator layer into a complete set, or into the first
 * problem found. IndicatorParams::complete() rewrites older stored forms through upgraded(), reads
 * the result into a record, then walks the declaration: inputs first, then plot styles, fill
 * styles, labels and height. What the caller left out comes from the declaration, and what it
 * names but the declaration lacks is refused. IndicatorParams::upgrade() does the rewriting alone,
 * without checking values. Apart from constant tables built on first use, no state is kept between
 * calls.
 */
#include "protocol/indicators/params.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/json.hpp"
#include "core/time.hpp"
#include "core/time_zone.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/params_fields.hpp"
#include "protocol/indicators/params_schema.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;
using Outcome = std::expected<Value, std::string>;

// lowest() is the most negative double; min() would be the smallest positive one and would refuse
// zero and negatives where no minimum is declared.
constexpr double kLowest = std::numeric_limits<double>::lowest();
constexpr double kHighest = std::numeric_limits<double>::max();
constexpr double kMinPlotWidth = 0.5;
constexpr double kMaxPlotWidth = 4;
// Floats from this magnitude on no longer fit a signed 64-bit count of nanoseconds.
constexpr double kMaxTimeMagnitude = 9.2e18;

// The shortest decimal form that reads back as `v`, never with an exponent (0.05, 500).
std::string decimal(double v) {
  // The largest double written in full takes 309 digits and a sign, so 400 characters leave room
  // and the result code is not tested.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

// The wording follows the bounds that exist. With neither, which happens when a number without
// bounds is not finite, the last line names the largest double.
std::unexpected<std::string> range_refusal(std::string_view name, std::optional<double> min, std::optional<double> max) {
  if (min && max) return std::unexpected(fmt::format("{} must be {}–{}", name, decimal(*min), decimal(*max)));
  if (min) return std::unexpected(fmt::format("{} must be at least {}", name, decimal(*min)));
  return std::unexpected(fmt::format("{} must be at most {}", name, decimal(max.value_or(kHighest))));
}

// A JSON number as a 64-bit float, whichever way the value holds it.
double number_of(const Value& v) {
  // The default case takes the value as floating, so callers test is_number() first.
  switch (v.kind()) {
    case json::Kind::unsigned_int: return static_cast<double>(v.as_uint());
    case json::Kind::signed_int: return static_cast<double>(v.as_int());
    default: return v.as_double();
  }
}

// NaN fails both comparisons and so counts as outside, which lets check_unit() refuse it without a
// test of its own.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

template <class Items, class Key>
std::string joined(const Items& items, Key key) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += key(item);
  }
  return out;
}

// ---- One input's value, by its type ----

Outcome number_input(const IndicatorInput& in, const std::string& name, const Value& v) {
  if (!v.is_number()) return std::unexpected(name + " must be a number");
  const double d = number_of(v);
  if (!std::isfinite(d) || !within(d, in.min.value_or(kLowest), in.max.value_or(kHighest))) {
    return range_refusal(name, in.min, in.max);
  }
  // The result is held as a float however it was sent, so 2 and 2.0 come out alike.
  return Value(d);
}

// Accepts a whole number however it is held: 14 and 14.0 both give the integer 14, while 14.5 is
// refused. The bounds are compared as doubles, and the conversion to a signed 64-bit integer comes
// last.
Outcome int_input(const IndicatorInput& in, const std::string& name, const Value& v) {
  if (!v.is_number()) return std::unexpected(name + " must be a whole number");
  const double d = number_of(v);
  if (!std::isfinite(d) || d != std::trunc(d)) return std::unexpected(name + " must be a whole number");
  if (!within(d, in.min.value_or(kLowest), in.max.value_or(kHighest))) return range_refusal(name, in.min, in.max);
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  switch (v.kind()) {
    case json::Kind::unsigned_int:
      // An unsigned value above the signed range is held at its maximum, since the cast alone
      // would turn it negative. This matters only when the input declares no lower maximum.
      return Value(static_cast<long long>(std::min<std::uint64_t>(v.as_uint(), static_cast<std::uint64_t>(kMax))));
    case json::Kind::signed_int: return Value(static_cast<long long>(v.as_int()));
    default:
      // 2^63 is the first double past the signed range; the lowest double of the range is exact.
      if (d >= 9223372036854775808.0) return Value(static_cast<long long>(kMax));
      // Both limits are tested before the final cast, because converting a double outside the
      // integer's range is undefined behaviour in C++.
      if (d <= -9223372036854775808.0) return Value(static_cast<long long>(kMin));
      return Value(static_cast<long long>(d));
  }
}

Outcome enum_input(const IndicatorInput& in, const std::string& name, const Value& v) {
  if (!v.is_string()) return std::unexpected(name + " must be a string");
  // An enum declared without options falls back to this empty list and so refuses every string. It
  // is static so that `options` can refer to it without a copy.
  static const std::vector<InputOption> kNone;
  const auto& options = in.options ? *in.options : kNone;
  for (const auto& o : options) {
    if (o.value == v.as_string()) return v;
  }
  return std::unexpected(
      fmt::format("{} must be one of {}", name, joined(options, [](const InputOption& o) { return o.value; })));
}

Outcome source_input(const std::string& name, const Value& v) {
  if (v.is_string() && std::find(kPriceSources.begin(), kPriceSources.end(), v.as_string()) != kPriceSources.end()) {
    return v;
  }
  return std::unexpected(fmt::format("{} must be one of {}", name, fmt::join(kPriceSources, ", ")));
}

Outcome color_input(const std::string& name, const Value& v) {
  if (!v.is_string()) return std::unexpected(name + " must be a colour");
  if (auto ok = check_color_value(name, v.as_string()); !ok) return std::unexpected(std::move(ok.error()));
  return v;
}

// Parsing serves only as the test; the text is kept as the caller wrote it.
Outcome session_input(const std::string& name, const Value& v) {
  if (v.is_string() && parse_session_window(v.as_string())) return v;
  return std::unexpected(
      fmt::format("{} must be hours of the day as HH:MM-HH:MM (09:30-11:00), not {}", name, json::print(v)));
}

Outcome timezone_input(const std::string& name, const Value& v) {
  if (v.is_string() && core::ExchangeTz::find(v.as_string())) return v;
  return std::unexpected(fmt::format(
      "{}: {} is not a time zone (an IANA name such as America/New_York, Europe/London or UTC)", name, json::print(v)));
}

// A moment in nanoseconds, from a timestamp string or from a number taken as nanoseconds already.
// Fractions, values too large for a signed 64-bit count and other kinds give none, which
// time_input() turns into its refusal.
std::optional<std::int64_t> moment_of(const Value& v) {
  switch (v.kind()) {
    case json::Kind::string: {
      auto t = core::Timestamp::parse(v.as_string());
      if (!t) return std::nullopt;
      return t->ns;
    }
    case json::Kind::signed_int: return v.as_int();
    case json::Kind::unsigned_int:
      if (v.as_uint() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
      return static_cast<std::int64_t>(v.as_uint());
    case json::Kind::floating: {
      const double d = v.as_double();
      // The magnitude test must come before the cast. The limit of 9.2e18 lies a little under
      // 2^63, about 9.223e18, so whatever passes fits.
      if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= kMaxTimeMagnitude) return std::nullopt;
      return static_cast<std::int64_t>(d);
    }
    default: return std::nullopt;
  }
}

Outcome time_input(const std::string& name, const Value& v) {
  // The empty string has to leave here, before moment_of() tries to parse it as a timestamp.
  if (v.is_string() && v.as_string().empty()) return v;  // not set
  // Numbers and strings both end up as RFC 3339 text, so the stored form does not depend on how
  // the time was sent.
  if (auto ns = moment_of(v)) return Value(core::Timestamp(*ns).to_rfc3339());
  return std::unexpected(fmt::format(
      "{} must be a time as RFC 3339 (2026-09-08T09:30:00-04:00) or nanoseconds, not {}", name, json::print(v)));
}

Outcome input_value(const IndicatorInput& in, const Value& v) {
  // Refusals carry the path of the value, such as `inputs.length`, so the user can find it in the
  // params.
  const std::string name = "inputs." + in.key;
  switch (in.type) {
    case InputType::number: return number_input(in, name, v);
    case InputType::int_: return int_input(in, name, v);
    case InputType::enum_: return enum_input(in, name, v);
    case InputType::source: return source_input(name, v);
    case InputType::bool_:
      if (v.is_bool()) return v;
      return std::unexpected(name + " must be true or false");
    case InputType::color: return color_input(name, v);
    case InputType::session: return session_input(name, v);
    case InputType::timezone: return timezone_input(name, v);
    case InputType::time: return time_input(name, v);
  }
  // Reached only when the type matches none of the cases above.
  return std::unexpected(name + " has an unknown type");
}

// ---- Styles ----

std::expected<void, std::string> check_unit(std::string_view name, double v) {
  if (within(v, 0, 1)) return {};
  return range_refusal(name, 0, 1);
}

// Lays the given fields over the plot's default, then checks the merged style. A field the caller
// left out is therefore checked too, at its default value, once anything is given for the plot.
std::expected<PlotStyle, std::string> plot_style(const IndicatorPlot& plot, const PlotStyleParams& given) {
  PlotStyle s = plot.default_style;
  if (given.color) s.color = *given.color;
  if (given.down_color) s.down_color = *given.down_color;
  if (given.width) s.width = *given.width;
  if (given.line) s.line = *given.line;
  if (given.opacity) s.opacity = *given.opacity;
  if (given.visible) s.visible = *given.visible;
  const std::string prefix = "style.plots." + plot.key + ".";
  if (!std::isfinite(s.width) || !within(s.width, kMinPlotWidth, kMaxPlotWidth)) {
    return range_refusal(prefix + "width", kMinPlotWidth, kMaxPlotWidth);
  }
  if (auto ok = check_unit(prefix + "opacity", s.opacity); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_color_value(prefix + "color", s.color); !ok) return std::unexpected(std::move(ok.error()));
  // The down colour is optional even after merging, so it is checked only when the default or the
  // caller supplies one.
  if (s.down_color) {
    if (auto ok = check_color_value(prefix + "downColor", *s.down_color); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
  }
  return s;
}

std::expected<FillStyle, std::string> fill_style(const IndicatorFill& fill, const FillStyleParams& given) {
  FillStyle s = fill.default_style;
  if (given.color) s.color = *given.color;
  if (given.opacity) s.opacity = *given.opacity;
  if (given.visible) s.visible = *given.visible;
  const std::string prefix = "style.fills." + fill.key + ".";
  if (auto ok = check_unit(prefix + "opacity", s.opacity); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = check_color_value(prefix + "color", s.color); !ok) return std::unexpected(std::move(ok.error()));
  return s;
}

// The style of each declared plot or fill: its default as it stands when nothing is given
// for it, else the given fields laid over the default and checked by `merge`.
template <class Member, class Given, class Merge>
std::expected<Object, std::string> completed_styles(const std::vector<Member>& members,
                                                    const std::optional<std::map<std::string, Given>>& given,
                                                    Merge merge) {
  // Walks the declared members and looks each up in `given`, so a given key that matches no member
  // would pass unnoticed here; complete() refuses those beforehand.
  Object out;
  for (const auto& m : members) {
    const Given* entry = nullptr;
    if (given) {
      if (auto it = given->find(m.key); it != given->end()) entry = &it->second;
    }
    // The default is written out without going through `merge`, so its values are not checked.
    if (!entry) {
      out.insert_or_assign(m.key, json::to_value(m.default_style));
      continue;
    }
    auto s = merge(m, *entry);
    if (!s) return std::unexpected(std::move(s.error()));
    out.insert_or_assign(m.key, json::to_value(*s));
  }
  return out;
}

template <class Members>
bool declares(const Members& members, const std::string& key) {
  return std::any_of(members.begin(), members.end(), [&](const auto& m) { return m.key == key; });
}

// ---- Older forms ----

// VWAP's old `bands` list as band multipliers: its finite numbers, lowest first, at most
// three, each held within the bounds of the current multiplier input.
Object band_multipliers(const Value& bands) {
  std::vector<double> values;
  if (bands.is_array()) {
    for (const auto& b : bands.as_array()) {
      if (b.is_number() && std::isfinite(number_of(b))) values.push_back(number_of(b));
    }
  }
  std::sort(values.begin(), values.end());
  // Cutting after the sort drops the largest values. With bounds 0.1 to 5, the list [3, 0.05, 1,
  // 2] sorts to 0.05, 1, 2, 3, loses the 3, and gives mult1 0.1, mult2 1 and mult3 2.
  if (values.size() > 3) values.resize(3);
  double lo = 0.1;
  double hi = 5;
  // The bounds of `mult1` serve for all three multipliers. The values set above stand in for a
  // bound the declaration does not state.
  if (auto vwap = builtin_indicator_spec(LayerKind::vwap)) {
    for (const auto& in : vwap->inputs) {
      if (in.key != "mult1") continue;
      lo = in.min.value_or(lo);
      hi = in.max.value_or(hi);
    }
  }
  Object out;
  // Fewer than three values leave the later keys out, and complete() then fills those from the
  // declaration. A list with no usable number gives an empty object.
  for (std::size_t i = 0; i < values.size(); ++i) {
    out.insert_or_assign(fmt::format("mult{}", i + 1), Value(std::clamp(values[i], lo, hi)));
  }
  return out;
}

// Big trades chose their size with `mode` (manual or not) and three tier switches, or
// only with `minSize`; now `size` picks auto or fixed and `tier` names the auto tier.
std::optional<Object> big_trades_inputs(const Object& inputs) {
  static constexpr std::string_view kOld[] = {"mode", "high", "medium", "low"};
  const bool switches = std::any_of(std::begin(kOld), std::end(kOld), [&](std::string_view k) { return inputs.contains(k); });
  const Value* min_size = inputs.find("minSize");
  const bool numeric_min = min_size && min_size->is_number();
  // With no old switch and no numeric `minSize` there is nothing to translate, so the caller keeps
  // the inputs as they are.
  if (!switches && !numeric_min) return std::nullopt;

  bool fixed = false;
  // When an old switch is present, `mode` alone decides and a missing one means auto, even beside
  // a positive `minSize`. Without switches, a `minSize` above zero means fixed.
  if (switches) {
    const Value* mode = inputs.find("mode");
    fixed = mode && mode->is_string() && mode->as_string() == "manual";
  } else {
    fixed = number_of(*min_size) > 0;
  }
  std::string tier = "low";
  // Takes the lowest tier that was not switched off, where only an explicit false counts as off.
  // With `low` false and `medium` absent the result is medium; with all three false the initial
  // low stands.
  for (const char* t : {"low", "medium", "high"}) {
    const Value* on = inputs.find(t);
    if (!on || !(on->is_bool() && !on->as_bool())) {
      tier = t;
      break;
    }
  }
  Object out = inputs;
  // The old keys have to go, because complete() refuses an input that the declaration does not
  // name.
  for (std::string_view k : kOld) out.erase(k);
  // Zero, negative and NaN sizes are dropped, so the declared default takes their place. Writing
  // the test as a negated `>` is what catches NaN.
  if (numeric_min && !(number_of(*min_size) > 0)) out.erase("minSize");
  // Writing `size` also marks the inputs as current: upgraded() looks for that key and leaves them
  // alone the next time.
  out.insert_or_assign("size", Value(fixed ? "fixed" : "auto"));
  if (!fixed) out.insert_or_assign("tier", Value(tier));
  return out;
}

}  // namespace

const json::Record& json_decl(json::Tag<IndicatorParams>) {
  static const json::Record r = [] {
    auto b = json::record<IndicatorParams>("IndicatorParams", "`params` of a built-in indicator layer, as callers send them.");
    detail::indicator_params_fields(b);
    // A misspelled or leftover top-level key is an error, which is why upgraded() erases each old
    // key it translates.
    b.refuse_unknown();
    return json::Record(b.take_spec());
  }();
  return r;
}

namespace {

// The params in their current form, or none when they are in it already.
std::optional<Value> upgraded(LayerKind kind, const Value& params) {
  if (!params.is_object()) return std::nullopt;
  const Object& o = params.as_object();
  // This kind goes first because its older form already has an `inputs` object, so the general
  // test for `inputs` or `style` further down would take it for current.
  if (kind == LayerKind::big_trades) {
    const Value* inputs = o.find("inputs");
    if (inputs && inputs->is_object() && !inputs->as_object().contains("size")) {
      auto inputs_now = big_trades_inputs(inputs->as_object());
      if (!inputs_now) return std::nullopt;
      Value out = params;
      out.as_object().insert_or_assign("inputs", Value(std::move(*inputs_now)));
      return out;
    }
  }
  // Either key marks the current form. An old key beside them is left in place, and the reader in
  // complete() then refuses it.
  if (o.contains("inputs") || o.contains("style")) return std::nullopt;

  // A flat object of input values, as layers were stored before inputs and style split.
  switch (kind) {
    // The old `mode` is dropped with nothing put in its place. The other keys are kept, as in the
    // cases below.
    case LayerKind::volume: {
      if (!o.contains("mode")) return std::nullopt;
      Value out = params;
      out.as_object().erase("mode");
      return out;
    }
    case LayerKind::vwap: {
      const Value* bands = o.find("bands");
      if (!bands) return std::nullopt;
      Value out = params;
      // `bands` points into `params`, not into the copy, so erasing the key from `out` does not
      // affect it.
      out.as_object().insert_or_assign("inputs", Value(band_multipliers(*bands)));
      out.as_object().erase("bands");
      return out;
    }
    // A stored period of 20 becomes inputs {length: 20}. The value moves over unchecked, and
    // complete() tests it against the declaration like any other input.
    case LayerKind::sma:
    case LayerKind::ema: {
      const Value* period = o.find("period");
      if (!period) return std::nullopt;
      Value out = params;
      out.as_object().insert_or_assign("inputs", Value(Object{{"length", *period}}));
      out.as_object().erase("period");
      return out;
    }
    default: return std::nullopt;
  }
}

}  // namespace

// Params that need no change, or are not an object, come back as a copy, so the result may still
// be invalid.
Value IndicatorParams::upgrade(LayerKind kind, const Value& params) {
  auto now = upgraded(kind, params);
  return now ? std::move(*now) : params;
}

std::expected<Value, std::string> IndicatorParams::complete(const IndicatorSpec& spec, const Value& params) {
  IndicatorParams given;
  // Null params skip the reading, leave `given` empty and so produce the declaration's defaults
  // throughout.
  if (!params.is_null()) {
    const auto now = upgraded(spec.kind, params);
    if (auto st = json::read_value(now ? *now : params, given); !st) return std::unexpected(st.error().message);
  }

  // Unknown keys need a pass of their own, because the loop after it visits only declared inputs
  // and would silently lose a misspelled one.
  if (given.inputs) {
    for (const auto& [key, value] : *given.inputs) {
      if (!declares(spec.inputs, key)) {
        return std::unexpected(fmt::format("{} has no input {} (inputs: {})", spec.short_name, key,
                                           joined(spec.inputs, [](const IndicatorInput& in) { return in.key; })));
      }
    }
  }
  Object inputs;
  for (const auto& in : spec.inputs) {
    const Value* value = nullptr;
    if (given.inputs) {
      if (auto it = given.inputs->find(in.key); it != given.inputs->end()) value = &it->second;
    }
    if (!value) {
      // A declared default goes in as it stands, without passing through input_value().
      inputs.insert_or_assign(in.key, in.default_value);
      continue;
    }
    auto checked = input_value(in, *value);
    if (!checked) return std::unexpected(std::move(checked.error()));
    inputs.insert_or_assign(in.key, std::move(*checked));
  }

  // An empty style to refer to when none was given, so the code below needs no separate path for
  // it.
  static const IndicatorStyleParams kNoStyle;
  const IndicatorStyleParams& style = given.style ? *given.style : kNoStyle;
  if (style.plots) {
    for (const auto& [key, _] : *style.plots) {
      if (!declares(spec.plots, key)) {
        return std::unexpected(fmt::format("{} has no plot {} (plots: {})", spec.short_name, key,
                                           joined(spec.plots, [](const IndicatorPlot& p) { return p.key; })));
      }
    }
  }
  if (style.fills) {
    for (const auto& [key, _] : *style.fills) {
      if (!declares(spec.fills, key)) return std::unexpected(fmt::format("{} has no fill {}", spec.short_name, key));
    }
  }
  auto plots = completed_styles(spec.plots, style.plots, plot_style);
  if (!plots) return std::unexpected(std::move(plots.error()));
  auto fills = completed_styles(spec.fills, style.fills, fill_style);
  if (!fills) return std::unexpected(std::move(fills.error()));
  Object completed_style{{"plots", Value(std::move(*plots))}, {"fills", Value(std::move(*fills))}};
  // Labels belong to line plots. One line among the plots is enough for the style to carry a
  // `labels` object, even when the caller sent none.
  const bool draws_line =
      std::any_of(spec.plots.begin(), spec.plots.end(), [](const IndicatorPlot& p) { return p.kind == PlotKind::line; });
  if (draws_line) {
    // The price-scale label is on by default in a separate pane and off over the price, while the
    // name and value labels start off. A pane indicator given only name: true ends with price
    // scale and name on, value off.
    const IndicatorLabelsParams labels = style.labels.value_or(IndicatorLabelsParams{});
    completed_style.insert_or_assign(
        "labels", json::to_value(IndicatorLabels{labels.price_scale.value_or(spec.placement == IndicatorPlacement::pane),
                                                 labels.name.value_or(false), labels.value.value_or(false)}));
  } else if (style.labels) {
    // Refused, not dropped, even if the labels object sent is empty.
    return std::unexpected(fmt::format("{} has no line to label", spec.short_name));
  }

  Object out{{"inputs", Value(std::move(inputs))}, {"style", Value(std::move(completed_style))}};
  // A default height in the declaration is what allows a height at all. The given one or that
  // default goes through check_layer_height(), and the value it returns is the one stored.
  if (spec.height) {
    auto height = check_layer_height(given.height.value_or(*spec.height));
    if (!height) return std::unexpected(std::move(height.error()));
    out.insert_or_assign("height", Value(*height));
  } else if (given.height) {
    // Without a declared height the caller's own is an error, so it learns that the setting would
    // have had no effect.
    return std::unexpected(fmt::format("{} draws on the price pane: no height", spec.short_name));
  }
  return Value(std::move(out));
}

}  // namespace corvane::protocol
