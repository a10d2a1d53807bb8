#pragma once
// How bars are cut: by the clock (Timeframe) or by the prints themselves (PrintBars),
// with their text forms and the strict readers the settings use.
// Plain values and pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/codec.hpp"
#include "core/json/declare.hpp"

namespace corvane::core {

enum class TimeUnit : std::uint8_t { seconds, minutes, hours, sessions };

// The unit letter: s, m, h or D.
char time_unit_letter(TimeUnit unit);

// The refusal of Timeframe::parse; `text` is the input as given, untrimmed.
struct InvalidTimeframe {
  std::string text;
  // The JSON reader's message: "unknown timeframe "..."; write a count and a unit, ..."
  std::string message() const;
  friend bool operator==(const InvalidTimeframe&, const InvalidTimeframe&) = default;
};

// A count of seconds, minutes, hours (together at most 24 hours) or trading
// sessions (1 to 365). Values made by parse() are in normal form: no seconds count
// that is a multiple of 60 and no minutes count that is a multiple of 60.
struct Timeframe {
  std::uint32_t count = 1;
  TimeUnit unit = TimeUnit::minutes;

  static constexpr std::uint32_t kMaxSessions = 365;
  static constexpr std::uint64_t kMaxIntradaySeconds = 86'400;

  // Lenient: trims, takes blanks between count and unit, spelled-out units in any
  // letter case ("15 S", "7200 seconds", "Day"), a bare count as minutes and a bare
  // unit as a count of 1.
  static std::expected<Timeframe, InvalidTimeframe> parse(std::string_view text);
  // Strict: the text must be exactly the timeframe's text form. The error is the
  // sentence shown to the user ("60s is written 1m").
  static std::expected<Timeframe, std::string> parse_canonical(std::string_view text);

  // "15s", "90m", "4h", "2D".
  std::string to_string() const;
  // Length in seconds of an intraday timeframe; empty for sessions.
  std::optional<std::uint64_t> seconds() const;

  friend bool operator==(const Timeframe&, const Timeframe&) = default;
};

// Same as Timeframe::parse_canonical (the name the settings code uses).
inline std::expected<Timeframe, std::string> parse_timeframe_text(std::string_view text) {
  return Timeframe::parse_canonical(text);
}

enum class PrintBarsKind : std::uint8_t { tick, range, volume, delta, renko };

// The JSON word: "tick", "range", "volume", "delta", "renko".
std::string_view print_bars_kind_name(PrintBarsKind kind);
// The compact suffix: "T", "R", "V", "Δ", "Rk".
std::string_view print_bars_compact_letter(PrintBarsKind kind);

// Bars closed by prints: every `size` prints, ticks of range, contracts, net delta or
// renko brick ticks.
struct PrintBars {
  PrintBarsKind kind = PrintBarsKind::tick;
  std::uint32_t size = 0;

  static constexpr std::uint32_t kMaxCompactSize = 100'000;

  // "377T", "300Δ", "8Rk": a size 1..100000 and a case-sensitive suffix, nothing else.
  static std::optional<PrintBars> parse_compact(std::string_view text);
  // "377T".
  std::string compact() const;
  // "500 tick", "4 renko".
  std::string label() const;
  static std::string label(PrintBarsKind kind, std::uint32_t size) {
    return PrintBars{kind, size}.label();
  }

  friend bool operator==(const PrintBars&, const PrintBars&) = default;
};

// A chart interval as the user writes it in settings: a print-bar compact text or a
// timeframe, each exactly in its written form. The error is the sentence to show.
std::expected<void, std::string> validate_interval_text(std::string_view text);

// ---- JSON forms ----

inline constexpr std::string_view kTimeframeDescription =
    "Bar timeframe: a count and a unit, s (seconds), m (minutes), h (hours) or D (trading "
    "sessions), e.g. 1s 15s 30s 1m 3m 5m 90m 2h 4h 1D 2D. Any count works from 1s to 24h and from "
    "1D to 365D.";

// The JSON form of PrintBars: a union tagged by `kind`, every variant with a `size`.
namespace print_bars_json {
struct Tick { std::uint32_t size = 0; };
struct Range { std::uint32_t size = 0; };
struct Volume { std::uint32_t size = 0; };
struct Delta { std::uint32_t size = 0; };
struct Renko { std::uint32_t size = 0; };
using Form = std::variant<Tick, Range, Volume, Delta, Renko>;
const json::Record& json_decl(json::Tag<Tick>);
const json::Record& json_decl(json::Tag<Range>);
const json::Record& json_decl(json::Tag<Volume>);
const json::Record& json_decl(json::Tag<Delta>);
const json::Record& json_decl(json::Tag<Renko>);
const json::Union& json_decl(json::Tag<Form>);
Form to_form(const PrintBars& bars);
PrintBars from_form(const Form& form);
}  // namespace print_bars_json

}  // namespace corvane::core

namespace corvane::core::json {

template <>
struct Codec<Timeframe> {
  static Status read(Source& src, Timeframe& out);
  static void write(Writer& w, const Timeframe& v) { w.string(v.to_string()); }
  static Value schema(SchemaGen& g);
};

// PrintBars is held as {kind, size}; its JSON form is the declared union above.
template <>
struct Codec<PrintBars> {
  using Form = core::print_bars_json::Form;
  static Status read(Source& src, PrintBars& out) {
    Form form;
    CORVANE_JSON_TRY(Codec<Form>::read(src, form));
    out = core::print_bars_json::from_form(form);
    return {};
  }
  static void write(Writer& w, const PrintBars& v) {
    Codec<Form>::write(w, core::print_bars_json::to_form(v));
  }
  static Value schema(SchemaGen& g) { return Codec<Form>::schema(g); }
};

}  // namespace corvane::core::json
