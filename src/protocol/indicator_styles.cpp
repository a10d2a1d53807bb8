/*
 * Describes the indicator style types to the JSON layer and reads times of day from text. Each
 * declaration is built once, on its first call, as a function-local static, and later calls return
 * a reference to the same object. Complete styles list their fields plainly, while the partial
 * forms mark each field as defaulted and refuse unknown keys. The parsers stand apart: a session
 * window is split in two, each half goes through the time-of-day parser, and failure comes back as
 * an empty optional.
 */
#include "protocol/indicator_styles.hpp"

#include "core/json/declare.hpp"
#include "core/unicode_space.hpp"

namespace corvane::protocol {
namespace {

// These texts are shared by complete and partial records, so an edit shows in both. They state
// limits in words only; the declarations below do not enforce them.
constexpr const char* kColor = "A palette swatch or a custom `#rrggbb[aa]`.";
constexpr const char* kWidth = "Stroke width in px (0.5–4).";
constexpr const char* kOpacity = "Opacity (0–1).";
constexpr const char* kVisible = "Drawn.";
constexpr const char* kPriceScale = "Each shown line's last value tagged on the price scale.";
constexpr const char* kName = "A label naming each shown line at its right end.";
constexpr const char* kValue = "The name label also reads the value.";
constexpr int kDayMinutes = 24 * 60;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

const json::Record& json_decl(json::Tag<PlotStyle>) {
  static const json::Record r =
      json::record<PlotStyle>("PlotStyle", "How one plot is drawn (normalized: every field present).")
          .field("color", &PlotStyle::color, "A palette swatch ([`COLOR_SWATCHES`]) or a custom `#rrggbb[aa]`.")
          .field("downColor", &PlotStyle::down_color,
                 "Histograms coloured by direction or sign: the colour of a down bar.")
          .field("width", &PlotStyle::width, kWidth)
          .field("line", &PlotStyle::line, "Dash.")
          .field("opacity", &PlotStyle::opacity, kOpacity)
          .field("visible", &PlotStyle::visible, kVisible);
  return r;
}

const json::Record& json_decl(json::Tag<FillStyle>) {
  static const json::Record r = json::record<FillStyle>("FillStyle", "How a fill between two plots is drawn.")
                                    .field("color", &FillStyle::color, kColor)
                                    .field("opacity", &FillStyle::opacity, kOpacity)
                                    .field("visible", &FillStyle::visible, kVisible);
  return r;
}

const json::Record& json_decl(json::Tag<PlotStyleParams>) {
  using P = PlotStyleParams;
  // `defaulted` applies to the field just before it, so a new field needs its own call to stay
  // optional. Refusing unknown keys turns a misspelt name into an error instead of a setting that
  // silently does nothing.
  static const json::Record r =
      json::record<P>("PlotStyleParams", "A plot's style as callers send it: what is omitted keeps its value.")
          .field("color", &P::color, kColor)
          .defaulted()
          .field("downColor", &P::down_color, "Down colour of a histogram coloured by direction or sign.")
          .defaulted()
          .field("width", &P::width, kWidth)
          .defaulted()
          .field("line", &P::line, "Dash.")
          .defaulted()
          .field("opacity", &P::opacity, kOpacity)
          .defaulted()
          .field("visible", &P::visible, kVisible)
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<FillStyleParams>) {
  using P = FillStyleParams;
  static const json::Record r = json::record<P>("FillStyleParams", "A fill's style as callers send it.")
                                    .field("color", &P::color, kColor)
                                    .defaulted()
                                    .field("opacity", &P::opacity, kOpacity)
                                    .defaulted()
                                    .field("visible", &P::visible, kVisible)
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorLabelsParams>) {
  using P = IndicatorLabelsParams;
  static const json::Record r =
      json::record<P>("IndicatorLabelsParams",
                      "`params.style.labels` as callers send them: what is omitted keeps its value.")
          .field("priceScale", &P::price_scale, kPriceScale)
          .defaulted()
          .field("name", &P::name, kName)
          .defaulted()
          .field("value", &P::value, kValue)
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorStyleParams>) {
  using P = IndicatorStyleParams;
  // Plot and fill keys are map keys, not declared fields, so the refusal here covers only names
  // beside `plots`, `fills` and `labels`.
  static const json::Record r =
      json::record<P>("IndicatorStyleParams", "`params.style` of an indicator layer.")
          .field("plots", &P::plots, "Plot styles by plot key.")
          .defaulted()
          .field("fills", &P::fills, "Fill styles by fill key.")
          .defaulted()
          .field("labels", &P::labels, "The labels its lines carry (indicators with a line plot).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorLabels>) {
  static const json::Record r = json::record<IndicatorLabels>("IndicatorLabels")
                                    .field("priceScale", &IndicatorLabels::price_scale, kPriceScale)
                                    .field("name", &IndicatorLabels::name, kName)
                                    .field("value", &IndicatorLabels::value, kValue);
  return r;
}

const json::Enum& json_decl(json::Tag<InputType>) {
  using T = InputType;
  // The words are what JSON carries; they lack the trailing underscore that keeps `int_`, `enum_`
  // and `bool_` clear of C++ keywords.
  static const json::Enum e =
      json::enumeration<T>("InputType", "What kind of value an input holds.")
          .word(T::number, "number", "A number within `min..=max`, edited in `step`s.")
          .word(T::int_, "int", "A whole number within `min..=max`.")
          .word(T::enum_, "enum", "One of `options`.")
          .word(T::source, "source", "A bar price ([`PriceSource`]).")
          .word(T::bool_, "bool", "On or off.")
          .word(T::color, "color", "A palette swatch or a custom `#rrggbb[aa]` colour.")
          .word(T::session, "session",
                "Hours of the day as `HH:MM-HH:MM` (`07:00-10:00`); they may run through midnight\n"
                "(`20:00-00:00`).")
          .word(T::timezone, "timezone", "An IANA time zone name (`Europe/London`, `America/New_York`, `UTC`).")
          .word(T::time, "time",
                "A moment, given as RFC 3339 (`2026-09-08T09:30:00-04:00`) or integer nanoseconds and kept\n"
                "as RFC 3339 in UTC; empty until it is set.");
  return e;
}

std::optional<int> parse_time_of_day(std::string_view text) {
  const std::string_view t = core::trim_unicode_space(text);
  const std::size_t colon = t.find(':');
  // A missing colon gives npos, which is neither 1 nor 2, so this test refuses it along with an
  // empty hour or one of three digits.
  if (colon != 1 && colon != 2) return std::nullopt;
  // Exactly two characters must follow the colon: `9:30` has it at 1 and size 4, while `9:5` is
  // too short. This also keeps the fixed indexes below inside the text.
  if (t.size() != colon + 3) return std::nullopt;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i != colon && !is_digit(t[i])) return std::nullopt;
  }
  // `9:30` gives 9 * 60 + 30 = 570. Two digits let the hour reach 99, so a caller that needs a
  // real time of day must bound the result.
  const int hours = colon == 1 ? t[0] - '0' : (t[0] - '0') * 10 + (t[1] - '0');
  const int minutes = (t[colon + 1] - '0') * 10 + (t[colon + 2] - '0');
  if (minutes > 59) return std::nullopt;
  return hours * 60 + minutes;
}

std::optional<SessionWindow> parse_session_window(std::string_view text) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  // Each half is trimmed on its own, so `07:00 - 10:00` is accepted. A second dash stays in the
  // end text and makes that half fail.
  const auto start = parse_time_of_day(text.substr(0, dash));
  const auto end = parse_time_of_day(text.substr(dash + 1));
  // The empty checks come first because the comparisons dereference both results. `20:00-00:00`
  // passes as 1200 and 0, and an end of `24:00` passes as 1440, but a start of `24:00` does not.
  if (!start || !end || *start >= kDayMinutes || *end > kDayMinutes) return std::nullopt;
  return SessionWindow{*start, *end};
}

}  // namespace corvane::protocol
