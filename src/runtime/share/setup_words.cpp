/*
 * Turns a packed setup into plain text for display. `setup_display` picks the `words` overload for
 * the kind of setup held, and that overload finds each layer's declaration through `layer_spec`.
 * `indicator_name` and `indicator_lines` then read the layer's params against that declaration,
 * taking the declared default where the params give no value. Length limits come late, on finished
 * text and lists, so a count put into words earlier can be larger than the list that is kept. The
 * JSON records at the top describe the resulting types.
 */
#include "runtime/share/setup_words.hpp"

#include "core/text.hpp"

#include <array>
#include <charconv>
#include <mutex>
#include <utility>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/theme/resolve.hpp"
#include "runtime/share/share_text.hpp"

namespace corvane::runtime::share {

namespace json = core::json;
using json::Value;
using protocol::IndicatorSpec;

// The record is built on the first call and lives until the program ends, so the reference
// returned stays valid; C++ makes this initialisation safe when threads race to it. The three
// declarations below follow the same pattern.
const json::Record& json_decl(json::Tag<SetupLine>) {
  static const json::Record r = json::record<SetupLine>("SetupLine", "One setting in words.")
                                    .field("label", &SetupLine::label, "The setting's name (`Length`).")
                                    .field("value", &SetupLine::value, "Its value (`14`, `Close`, `#8ed1fc`).")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SetupPart>) {
  static const json::Record r =
      json::record<SetupPart>("SetupPart",
                              "One indicator of a template, or one chart of a workspace, with its settings.")
          .field("name", &SetupPart::name, "Its name (`VWAP`, `NQ · 5m`).")
          .field("lines", &SetupPart::lines, "Its settings, or a chart's indicators by name.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SetupCode>) {
  static const json::Record r =
      json::record<SetupCode>("SetupCode",
                              "A custom indicator's source, shown on the page so anyone can read what it runs.")
          .field("name", &SetupCode::name, "The custom indicator's name.")
          .field("code", &SetupCode::code, "Its JavaScript source.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SetupDisplay>) {
  using R = SetupDisplay;
  static const json::Record r =
      json::record<R>("SetupDisplay",
                      "What a shared indicator, template or workspace is, in words for its page and for the dialog\n"
                      "that offers to add it. Every string is plain text; nothing here is run.")
          .field("name", &R::name, "What it is (`RSI`, `Order flow`, `Scalping desk`).")
          .field("about", &R::about, "One line on what kind of thing it is (`Indicator`, `Chart template · 4 indicators`).")
          .field("lines", &R::lines, "Its own settings, in order (`Length` `14`); a colour is `#rrggbb`.")
          .field("parts", &R::parts, "What it holds: a template's indicators, a workspace's charts, each with its settings.")
          .field("code", &R::code, "The code of each custom indicator it brings.")
          .refuse_unknown();
  return r;
}

// ---- Colours ----

namespace {

using NamedColours = std::vector<std::pair<std::string, std::string>>;

// Writes each channel as two lower-case digits, high half first: 142 is 8 * 16 + 14, so it becomes
// "8e". Alpha is not written.
std::string hex_rgb(const protocol::Rgba& c) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out = "#";
  for (std::uint8_t part : {c.r, c.g, c.b}) {
    out += digits[part >> 4];
    out += digits[part & 15];
  }
  return out;
}

// Resolves the tokens once against an empty theme object, so the result does not follow a theme
// chosen later. A token that does not resolve gets no entry, and `colour_words` then returns that
// name unchanged.
const NamedColours& named_colours() {
  static const NamedColours table = [] {
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"mist", "palette.mist"}, {"t1", "palette.text"},   {"t2", "palette.subtle"},
        {"t3", "palette.muted"},  {"t4", "ink.t4"},         {"up", "palette.up"},
        {"down", "palette.down"}, {"brass", "palette.hazard"}, {"teal", "accents.teal"}};
    const auto theme = protocol::resolve_theme(Value::object(), "");
    NamedColours out;
    for (const auto& [name, token] : names)
      if (auto colour = theme.color(token)) out.emplace_back(std::string(name), hex_rgb(*colour));
    return out;
  }();
  return table;
}

std::string json_text(const Value& v) { return json::to_text(v); }

// Floating values take the shortest text that reads back as the same double, so 14.0 becomes "14"
// and 0.1 stays "0.1". That form needs at most 24 characters, which the 32-byte buffer holds.
// Integers and values that are not numbers keep their JSON text.
std::string number_words(const Value& v) {
  if (!v.is_number()) return json_text(v);
  if (v.kind() != json::Kind::floating) return json_text(v);
  std::array<char, 32> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v.as_double());
  if (ec != std::errc{}) return json_text(v);
  return std::string(buf.data(), end);
}

const Value* member(const Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

// The value of an input in a layer's params: its entry under `inputs`, else its default.
const Value* input_value(const protocol::IndicatorInput& input, const Value& params) {
  // An entry found here wins whatever its type, so callers test the type themselves. The pointer
  // returned leads into `params` or into `input` and must not outlive them; a null default means
  // no value at all.
  if (const Value* inputs = member(params, "inputs"))
    if (const Value* given = member(*inputs, input.key)) return given;
  if (input.default_value.is_null()) return nullptr;
  return &input.default_value;
}

}  // namespace

// Theme names are matched first and exactly, case included. Then "#8ED" doubles its digits to
// "#88eedd", and "#8ed1fc80" loses its alpha pair to become "#8ed1fc". Only the digit count is
// tested, not whether the digits are hexadecimal; another count, such as four, returns the text
// with its case untouched.
std::string colour_words(std::string_view colour) {
  for (const auto& [name, text] : named_colours())
    if (name == colour) return text;
  if (!colour.starts_with('#')) return std::string(colour);
  std::string digits;
  for (char c : colour.substr(1)) digits += core::ascii_lower(c);
  if (digits.size() == 3) return std::string{'#', digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
  if (digits.size() == 8) return "#" + digits.substr(0, 6);
  if (digits.size() == 6) return "#" + digits;
  return std::string(colour);
}

std::string setting_value_words(const protocol::IndicatorInput& input, const Value& value) {
  using protocol::InputType;
  switch (input.type) {
    case InputType::number:
    case InputType::int_:
      return number_words(value);
    // A stored option value is shown by its label. A value that matches no option, or an input
    // without options, shows the stored text itself.
    case InputType::enum_: {
      std::string text = value.is_string() ? value.as_string() : json_text(value);
      if (input.options)
        for (const auto& option : *input.options)
          if (option.value == text) return option.label;
      return text;
    }
    // Price averages are written wholly in capitals ("hl2" becomes "HL2"), other sources only with
    // a capital first letter ("close" becomes "Close"). The empty test must come before `text[0]`
    // is changed.
    case InputType::source: {
      if (!value.is_string()) return {};
      std::string text = value.as_string();
      if (text.empty()) return text;
      if (text == "hl2" || text == "hlc3" || text == "ohlc4") return core::ascii_upper(text);
      text[0] = core::ascii_upper(text[0]);
      return text;
    }
    // Anything but a true boolean reads "Off", including a value of another type.
    case InputType::bool_:
      return value.is_bool() && value.as_bool() ? "On" : "Off";
    case InputType::color:
      return value.is_string() ? colour_words(value.as_string()) : std::string();
    default:
      return value.is_string() ? value.as_string() : json_text(value);
  }
}

namespace {

// An input with a condition shows only when the input it names holds one of the listed strings, by
// its given value or its default. A controlling input that is missing, has no value or holds
// something other than a string hides it. Only one level is followed: the controlling input's own
// condition is not looked at.
bool input_shown(const IndicatorSpec& spec, const protocol::IndicatorInput& input, const Value& params) {
  if (!input.when) return true;
  for (const auto& other : spec.inputs) {
    if (other.key != input.when->input) continue;
    const Value* v = input_value(other, params);
    if (!v || !v->is_string()) return false;
    for (const auto& allowed : input.when->values)
      if (allowed == v->as_string()) return true;
    return false;
  }
  return false;
}

// Walks `style`, `plots`, then the plot's key. `member` gives null for anything that is not an
// object, so a missing or misshapen level ends in null and the plot keeps its declared style.
const Value* plot_entry(const Value& params, std::string_view key) {
  const Value* style = member(params, "style");
  const Value* plots = style ? member(*style, "plots") : nullptr;
  return plots ? member(*plots, key) : nullptr;
}

// Only a boolean input that resolves to false switches a plot off. A plot that names no input, an
// unknown one or one of another type stays on.
bool switched_off(const IndicatorSpec& spec, const std::optional<std::string>& shown_by, const Value& params) {
  if (!shown_by) return false;
  for (const auto& input : spec.inputs) {
    if (input.key != *shown_by || input.type != protocol::InputType::bool_) continue;
    const Value* v = input_value(input, params);
    return v && v->is_bool() && !v->as_bool();
  }
  return false;
}

}  // namespace

namespace {
// The short name the chart's legend shows ("RSI"), else the full title.
std::string spec_title(const IndicatorSpec& spec) { return spec.short_name.empty() ? spec.title : spec.short_name; }
}  // namespace

// Label inputs are appended in declaration order with their values only, so a short name "RSI"
// with label inputs 14 and close gives "RSI 14 Close". Hidden inputs are skipped so the name
// agrees with the lines of `indicator_lines`.
std::string indicator_name(const IndicatorSpec& spec, const Value& params) {
  std::string name = spec_title(spec);
  for (const auto& input : spec.inputs) {
    if (!input.in_label || !input_shown(spec, input, params)) continue;
    const Value* v = input_value(input, params);
    if (!v) continue;
    name += ' ';
    name += setting_value_words(input, *v);
  }
  return name;
}

// Input lines come before plot lines, both in declaration order, and both use the same visibility
// test and defaults as the name.
std::vector<SetupLine> indicator_lines(const IndicatorSpec& spec, const Value& params) {
  std::vector<SetupLine> lines;
  for (const auto& input : spec.inputs) {
    if (!input_shown(spec, input, params)) continue;
    const Value* v = input_value(input, params);
    if (!v) continue;
    lines.push_back({ellipsize_utf16(input.label, kLineLabelUnits),
                     ellipsize_utf16(setting_value_words(input, *v), kLineValueUnits)});
  }
  for (const auto& plot : spec.plots) {
    const Value* entry = plot_entry(params, plot.key);
    const Value* visible = entry ? member(*entry, "visible") : nullptr;
    // A boolean `visible` in the layer overrides the plot's default either way, but it cannot
    // bring back a plot whose controlling input is off, as the next test still drops it.
    const bool shows = visible && visible->is_bool() ? visible->as_bool() : plot.default_style.visible;
    if (!shows || switched_off(spec, plot.shown_by, params)) continue;
    const Value* colour = entry ? member(*entry, "color") : nullptr;
    std::string text = colour && colour->is_string() ? colour->as_string() : plot.default_style.color;
    lines.push_back({ellipsize_utf16(plot.label, kLineLabelUnits),
                     ellipsize_utf16(colour_words(text), kLineValueUnits)});
  }
  // The cap falls on the joined list, so plot colours are lost first: with 90 inputs and 20 plots,
  // the first 10 colours remain.
  if (lines.size() > kIndicatorLines) lines.resize(kIndicatorLines);
  return lines;
}

// ---- The words of a setup ----

namespace {

// The switch has no default branch, which lets compilers warn when a chart type is added without
// words. The return after it covers a value outside the enumeration.
std::string_view chart_type_words(protocol::ChartType type) {
  switch (type) {
    case protocol::ChartType::candles: return "Candles";
    case protocol::ChartType::bars: return "Bars";
    case protocol::ChartType::line: return "Line";
    case protocol::ChartType::none: return "No price";
  }
  return "";
}

// Only a count of one is singular: "Chart template · 1 indicator", but "Workspace · 0 charts".
std::string counted(std::string_view what, std::size_t n, std::string_view noun) {
  return std::string(what) + " \u00b7 " + std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// The declaration a layer draws with: its custom indicator's when it names one the packed
// setup brings, else its kind's built-in one.
std::optional<IndicatorSpec> layer_spec(const PortableLayer& layer, const PackedSetup& packed) {
  // The number must lie within both lists: `specs` because it is indexed here, and the setup's own
  // customs because a declaration without an entry there must not be used. A custom layer that
  // fails this has no declaration and does not fall back to a built-in one.
  if (layer.kind == protocol::LayerKind::custom) {
    auto n = layer.custom_number();
    if (n && *n < packed.specs.size() && *n < setup_customs(packed.setup).size()) return packed.specs[*n];
    return std::nullopt;
  }
  return protocol::builtin_indicator_spec(layer.kind);
}

// `about` is set before the declaration is looked up, so an indicator without one still gets a
// name and a kind, just no lines. A custom indicator goes by the name in its `custom` entry rather
// than its declaration's title.
SetupDisplay words(const IndicatorSetup& s, const PackedSetup& packed) {
  SetupDisplay out;
  out.about = s.custom.empty() ? "Indicator" : "Custom indicator";
  auto spec = layer_spec(s.layer, packed);
  if (!spec) {
    out.name = "Indicator";
    return out;
  }
  auto n = s.layer.custom_number();
  out.name = n && *n < s.custom.size() ? s.custom[*n].name : spec_title(*spec);
  out.lines = indicator_lines(*spec, s.layer.params);
  return out;
}

// The count covers all layers, while a layer without a declaration adds no part, so `about` may
// state more indicators than there are parts.
SetupDisplay words(const TemplateSetup& s, const PackedSetup& packed) {
  SetupDisplay out;
  out.name = s.name;
  out.about = counted("Chart template", s.layers.size(), "indicator");
  if (s.chart_type) out.lines.push_back({"Chart type", std::string(chart_type_words(*s.chart_type))});
  for (const auto& layer : s.layers)
    if (auto spec = layer_spec(layer, packed))
      out.parts.push_back({indicator_name(*spec, layer.params), indicator_lines(*spec, layer.params)});
  return out;
}

SetupDisplay words(const LayoutSetup& s, const PackedSetup& packed) {
  SetupDisplay out;
  out.name = s.name;
  out.about = counted("Workspace", s.charts.size(), "chart");
  for (const auto& chart : s.charts) {
    // An instrument that does not parse is shown as stored, so the chart keeps its part.
    auto id = core::InstrumentId::from_str(chart.instrument);
    std::string symbol = id ? std::string(id->symbol()) : chart.instrument;
    SetupPart part{symbol + " \u00b7 " + chart.timeframe.to_string(), {}};
    if (chart.chart_type) part.lines.push_back({"Chart type", std::string(chart_type_words(*chart.chart_type))});
    if (chart.hours)
      part.lines.push_back(
          {"Hours", chart.hours == protocol::ChartHours::eth ? "Extended hours" : "Regular hours"});
    // Indicators of a chart are listed by name only, joined into a single line that is cut as a
    // whole. A chart with no nameable layer gets no such line.
    std::string names;
    for (const auto& layer : chart.layers) {
      auto spec = layer_spec(layer, packed);
      if (!spec) continue;
      if (!names.empty()) names += ", ";
      names += indicator_name(*spec, layer.params);
    }
    if (!names.empty()) part.lines.push_back({"Indicators", ellipsize_utf16(names, kLineValueUnits)});
    out.parts.push_back(std::move(part));
  }
  return out;
}

}  // namespace

// The visit needs a `words` overload for every alternative of the setup, so adding a kind without
// one fails to compile. Source code is copied whole and has no limit here. Parts past the 64th are
// dropped after `about` was written: a template of 70 layers still says 70 indicators.
SetupDisplay setup_display(const PackedSetup& packed) {
  SetupDisplay out = std::visit([&](const auto& s) { return words(s, packed); }, packed.setup);
  for (const auto& custom : setup_customs(packed.setup)) out.code.push_back({custom.name, custom.code});
  out.name = ellipsize_utf16(out.name, kWordsNameUnits);
  out.about = ellipsize_utf16(out.about, kWordsAboutUnits);
  if (out.parts.size() > kWordsParts) out.parts.resize(kWordsParts);
  return out;
}

}  // namespace corvane::runtime::share
