#pragma once
// How bars are cut: by the clock (Timeframe) or by the prints themselves (PrintBars),
// with their text forms and the strict readers the settings use.
// Plain values and pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace corvane::core
