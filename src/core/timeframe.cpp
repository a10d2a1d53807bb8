/*
 * Turns interval text such as 15s, 2D or 377T into values and back. The clock reader and the
 * print-bar reader share the helpers that split off and convert the leading digits, then look the
 * rest up in a constant table of unit words or suffixes. The strict checks have no grammar of
 * their own: they read the text, write the value out again and refuse a difference. The writers
 * therefore decide which spelling the strict checks accept.
 */
#include "core/timeframe.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "core/json/messages.hpp"
#include "core/text.hpp"

namespace corvane::core {
namespace {

struct UnitWord {
  std::string_view word;
  TimeUnit unit;
};
// Words are stored in lower case because unit_from_word folds its input before comparing. M
// therefore means minutes, the same as m.
constexpr std::array<UnitWord, 18> kUnitWords{{
    {"s", TimeUnit::seconds},  {"sec", TimeUnit::seconds},   {"secs", TimeUnit::seconds},
    {"second", TimeUnit::seconds}, {"seconds", TimeUnit::seconds},
    {"m", TimeUnit::minutes},  {"min", TimeUnit::minutes},   {"mins", TimeUnit::minutes},
    {"minute", TimeUnit::minutes}, {"minutes", TimeUnit::minutes},
    {"h", TimeUnit::hours},    {"hr", TimeUnit::hours},      {"hrs", TimeUnit::hours},
    {"hour", TimeUnit::hours}, {"hours", TimeUnit::hours},
    {"d", TimeUnit::sessions}, {"day", TimeUnit::sessions},  {"days", TimeUnit::sessions},
}};

std::optional<TimeUnit> unit_from_word(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  for (const auto& w : kUnitWords) {
    if (w.word == lower) return w.unit;
  }
  return std::nullopt;
}

// Sessions have no fixed length and give 0. Callers branch on sessions first, since a 0 would let
// every count pass the intraday limit.
constexpr std::uint64_t unit_seconds(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::seconds: return 1;
    case TimeUnit::minutes: return 60;
    case TimeUnit::hours: return 3600;
    case TimeUnit::sessions: return 0;
  }
  return 0;
}

struct KindInfo {
  PrintBarsKind kind;
  std::string_view name;
  std::string_view letter;
};
// Entries stand in the order of PrintBarsKind, because the name and letter lookups index this
// table with the enum value.
constexpr std::array<KindInfo, 5> kKinds{{
    {PrintBarsKind::tick, "tick", "T"},
    {PrintBarsKind::range, "range", "R"},
    {PrintBarsKind::volume, "volume", "V"},
    {PrintBarsKind::delta, "delta", "\u0394"},
    {PrintBarsKind::renko, "renko", "Rk"},
}};

std::size_t leading_digits(std::string_view text) {
  std::size_t n = 0;
  while (n < text.size() && text[n] >= '0' && text[n] <= '9') ++n;
  return n;
}

// Fails on overflow, so 4294967296 is refused rather than wrapped.
std::optional<std::uint32_t> read_u32(std::string_view digits) {
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

char time_unit_letter(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::seconds: return 's';
    case TimeUnit::minutes: return 'm';
    case TimeUnit::hours: return 'h';
    case TimeUnit::sessions: return 'D';
  }
  return '?';
}

std::string InvalidTimeframe::message() const {
  return fmt::format(
      "unknown timeframe {}; write a count and a unit, like 15s 5m 2h 1D, from 1s to 24h or 1D "
      "to 365D",
      json::msg::quoted(text));
}

// "7200 seconds" splits into 7200 and its unit word, passes the limit, folds to 120 minutes and
// then to 2h; 90m stays as it is.
std::expected<Timeframe, InvalidTimeframe> Timeframe::parse(std::string_view text) {
  const auto fail = [&] { return std::unexpected(InvalidTimeframe{std::string(text)}); };
  const std::string_view trimmed = trim_unicode_whitespace(text);
  const std::size_t ndigits = leading_digits(trimmed);
  const std::string_view unit_text = trim_unicode_whitespace(trimmed.substr(ndigits));

  std::uint32_t count = 1;
  TimeUnit unit = TimeUnit::minutes;
  if (ndigits == 0) {
    if (unit_text.empty()) return fail();
  } else {
    const auto n = read_u32(trimmed.substr(0, ndigits));
    if (!n) return fail();
    count = *n;
  }
  if (!unit_text.empty()) {
    const auto u = unit_from_word(unit_text);
    if (!u) return fail();
    unit = *u;
  }
  // Zero must be refused before the folding below, where 0 % 60 == 0 would turn 0s into 0h.
  if (count == 0) return fail();
  // Sessions have their own limit and are not folded, so 24h and 1D remain different timeframes.
  if (unit == TimeUnit::sessions) {
    if (count > kMaxSessions) return fail();
    return Timeframe{count, unit};
  }
  // The product is taken in 64 bits, as a large 32-bit count of hours times 3600 would wrap. 24h
  // gives 86400 and passes; 25h gives 90000 and fails.
  if (std::uint64_t{count} * unit_seconds(unit) > kMaxIntradaySeconds) return fail();
  // Seconds fold before minutes so that one pass is enough: 3600s becomes 60m, then 1h.
  if (unit == TimeUnit::seconds && count % 60 == 0) {
    count /= 60;
    unit = TimeUnit::minutes;
  }
  if (unit == TimeUnit::minutes && count % 60 == 0) {
    count /= 60;
    unit = TimeUnit::hours;
  }
  return Timeframe{count, unit};
}

std::expected<Timeframe, std::string> Timeframe::parse_canonical(std::string_view text) {
  auto tf = parse(text);
  if (!tf) {
    return std::unexpected(
        fmt::format("{} is not a timeframe (a count and s, m, h or D: 15s 5m 2h 1D)", text));
  }
  // Writing the value back catches the spellings parse tolerates: 5 and 05m are written 5m, and 1d
  // is written 1D.
  const std::string written = tf->to_string();
  if (written != text) return std::unexpected(fmt::format("{} is written {}", text, written));
  return *tf;
}

std::string Timeframe::to_string() const { return fmt::format("{}{}", count, time_unit_letter(unit)); }

std::optional<std::uint64_t> Timeframe::seconds() const {
  if (unit == TimeUnit::sessions) return std::nullopt;
  return std::uint64_t{count} * unit_seconds(unit);
}

std::string_view print_bars_kind_name(PrintBarsKind kind) {
  return kKinds[static_cast<std::size_t>(kind)].name;
}

std::string_view print_bars_compact_letter(PrintBarsKind kind) {
  return kKinds[static_cast<std::size_t>(kind)].letter;
}

// The whole remainder must equal a suffix, so 8Rk is not taken for R and blanks fail. Leading
// zeros pass here: 0377T reads as 377.
std::optional<PrintBars> PrintBars::parse_compact(std::string_view text) {
  const std::size_t ndigits = leading_digits(text);
  if (ndigits == 0) return std::nullopt;
  const auto size = read_u32(text.substr(0, ndigits));
  if (!size || *size == 0 || *size > kMaxCompactSize) return std::nullopt;
  const std::string_view rest = text.substr(ndigits);
  for (const auto& k : kKinds) {
    if (rest == k.letter) return PrintBars{k.kind, *size};
  }
  return std::nullopt;
}

std::string PrintBars::compact() const {
  return fmt::format("{}{}", size, print_bars_compact_letter(kind));
}

std::string PrintBars::label() const {
  return fmt::format("{} {}", size, print_bars_kind_name(kind));
}

std::expected<void, std::string> validate_interval_text(std::string_view text) {
  // The round trip refuses leading zeros: 0377T writes back as 377T, so it falls through to the
  // timeframe reader and fails there, as T is no unit word.
  if (auto bars = PrintBars::parse_compact(text); bars && bars->compact() == text) return {};
  auto tf = Timeframe::parse(text);
  if (!tf) {
    return std::unexpected(fmt::format(
        "{} is not an interval (a count and s, m, h or D, or T, R, V, \u0394 or Rk for ticks, "
        "range, volume, delta or renko: 15s 2D 377T)",
        text));
  }
  const std::string written = tf->to_string();
  if (written != text) return std::unexpected(fmt::format("{} is written {}", text, written));
  return {};
}

}  // namespace corvane::core
