/*
 * Turns the text of a time into nanoseconds since the epoch, and guesses which format a column
 * uses. Parsing trims the text, resolves the zone, then either scales a plain number or runs
 * patterns through one small matcher that yields wall-clock fields and perhaps an offset. Fields
 * with an offset become an instant by subtraction; fields without one go through the zone's rules
 * and fail when no zone was given. The guess runs the same readers over a single value. The only
 * state kept between calls is a per-thread memory of the last zone found.
 */
#include "intel/history/file/level_time.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include <date/tz.h>
#include <fmt/format.h>

namespace corvane::intel::history {
namespace {

// Tried in order, and the first that fits wins. None of them reads an offset, so a match still
// needs a zone. Slashed dates with the year last are month first: 03/04/2026 is March 4.
constexpr std::string_view kWallPatterns[] = {
    "%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M", "%Y-%m-%dT%H:%M",
    "%Y/%m/%d %H:%M:%S",    "%m/%d/%Y %H:%M:%S",    "%m/%d/%Y %H:%M", "%Y%m%d %H:%M:%S",
};
constexpr std::string_view kDatePattern = "%Y-%m-%d";

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_ws(s.back())) s.remove_suffix(1);
  return s;
}

struct Read {
  WallClock wall;
  // None means the text gave only wall-clock fields, which a zone must place.
  std::optional<std::int64_t> offset_seconds;
  // `date` needs year, month and day all read; `time` needs hour and minute, while seconds may be
  // absent and stay 0.
  bool date = false, time = false;
};

// Reads from one to `most` digits and moves `at` past them; with no digit it fails and leaves `at`
// and `out` alone. Callers that need an exact width compare `at` with where they started.
bool digits(std::string_view text, std::size_t& at, std::size_t most, unsigned& out) {
  std::size_t n = 0;
  unsigned v = 0;
  while (n < most && at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9') {
    v = v * 10 + static_cast<unsigned>(text[at + n] - '0');
    ++n;
  }
  if (n == 0) return false;
  at += n;
  out = v;
  return true;
}

// Reads a sign, two hour digits and two minute digits, in seconds east of UTC: "-05:30" gives -(5
// * 3600 + 30 * 60) = -19800. On failure `at` may already have moved, so callers must give up the
// whole match.
bool offset(std::string_view text, std::size_t& at, bool colon, bool letter_z, std::int64_t& out) {
  if (letter_z && at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
    out = 0;
    return true;
  }
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return false;
  const bool negative = text[at] == '-';
  ++at;
  unsigned h = 0, m = 0;
  std::size_t start = at;
  if (!digits(text, at, 2, h) || at - start != 2) return false;
  if (colon) {
    if (at >= text.size() || text[at] != ':') return false;
    ++at;
  }
  start = at;
  if (!digits(text, at, 2, m) || at - start != 2 || h > 23 || m > 59) return false;
  out = (negative ? -1 : 1) * static_cast<std::int64_t>(h * 3600 + m * 60);
  return true;
}

// Reads the whole `text` with `pattern`; `rfc_zone` lets "%Q" read Z, z or +-HH:MM.
std::optional<Read> match(std::string_view text, std::string_view pattern, bool rfc_zone = false) {
  Read r;
  bool have_y = false, have_m = false, have_d = false, have_h = false, have_min = false;
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    // Any character outside a specifier, and a lone % at the pattern's end, must appear in the
    // text exactly as it is, spaces included.
    if (pattern[p] != '%' || p + 1 == pattern.size()) {
      if (at >= text.size() || text[at] != pattern[p]) return std::nullopt;
      ++at;
      continue;
    }
    const char spec = pattern[++p];
    unsigned v = 0;
    switch (spec) {
      case 'Y': {
        const std::size_t start = at;
        // Exactly four digits, unlike the other fields, which also take one.
        if (!digits(text, at, 4, v) || at - start != 4) return std::nullopt;
        r.wall.year = static_cast<int>(v);
        have_y = true;
        break;
      }
      case 'm':
        if (!digits(text, at, 2, v)) return std::nullopt;
        r.wall.month = v;
        have_m = true;
        break;
      case 'd':
        if (!digits(text, at, 2, v)) return std::nullopt;
        r.wall.day = v;
        have_d = true;
        break;
      case 'H':
        if (!digits(text, at, 2, v)) return std::nullopt;
        r.wall.hour = v;
        have_h = true;
        break;
      case 'M':
        if (!digits(text, at, 2, v)) return std::nullopt;
        r.wall.minute = v;
        have_min = true;
        break;
      case 'S':
        if (!digits(text, at, 2, v)) return std::nullopt;
        r.wall.second = v;
        break;
      case '.':
        if (p + 1 < pattern.size() && pattern[p + 1] == 'f') {
          ++p;
          // The fraction is optional: without a dot the nanoseconds stay 0, but a dot with no
          // digit after it fails.
          if (at < text.size() && text[at] == '.') {
            ++at;
            std::int64_t ns = 0;
            int n = 0;
            while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
              // Digits past the ninth are read but dropped, so finer fractions are cut, not
              // rounded.
              if (n < 9) ns = ns * 10 + (text[at] - '0');
              ++n;
              ++at;
            }
            if (n == 0) return std::nullopt;
            // Scales a short fraction up to nanoseconds: ".25" reads as 25 with n = 2, and seven
            // steps make it 250000000.
            for (int k = n; k < 9; ++k) ns *= 10;
            r.wall.nanos = ns;
          }
          break;
        }
        return std::nullopt;
      case 'z': {
        std::int64_t off = 0;
        if (!offset(text, at, false, false, off)) return std::nullopt;
        r.offset_seconds = off;
        break;
      }
      case ':':
        if (p + 1 < pattern.size() && pattern[p + 1] == 'z') {
          ++p;
          std::int64_t off = 0;
          if (!offset(text, at, true, false, off)) return std::nullopt;
          r.offset_seconds = off;
          break;
        }
        return std::nullopt;
      case 'Q': {
        std::int64_t off = 0;
        // Without `rfc_zone` this specifier fails, so a caller's own pattern can't use it.
        if (!rfc_zone || !offset(text, at, true, true, off)) return std::nullopt;
        r.offset_seconds = off;
        break;
      }
      case '%':
        if (at >= text.size() || text[at] != '%') return std::nullopt;
        ++at;
        break;
      default:
        return std::nullopt;
    }
  }
  // Leftover text is a mismatch; this keeps a pattern without seconds from taking a text that has
  // them.
  if (at != text.size()) return std::nullopt;
  r.date = have_y && have_m && have_d;
  r.time = have_h && have_min;
  const auto ymd = date::year{r.wall.year} / date::month{r.wall.month} / date::day{r.wall.day};
  // Two digits alone would let February 30 or month 13 through; the calendar check refuses them
  // here, before days are counted.
  if (r.date && !ymd.ok()) return std::nullopt;
  // A leap second written as 60 is refused too.
  if (r.wall.hour > 23 || r.wall.minute > 59 || r.wall.second > 59) return std::nullopt;
  return r;
}

std::int64_t days_of(const WallClock& w) {
  return date::sys_days{date::year{w.year} / date::month{w.month} / date::day{w.day}}.time_since_epoch().count();
}

// Seconds since the epoch plus nanoseconds, as nanoseconds, or none on overflow.
std::optional<std::int64_t> to_nanos(std::int64_t seconds, std::int64_t nanos) {
  // 64-bit nanoseconds reach only from about 1677 to 2262, while %Y takes any four digits, so a
  // year such as 3000 overflows here.
  std::int64_t ns = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1'000'000'000}, &ns) || __builtin_add_overflow(ns, nanos, &ns)) {
    return std::nullopt;
  }
  return ns;
}

// Counts the fields as if they were UTC: 1970-01-02 01:00:00 gives 86400 + 3600 = 90000. The
// caller must still subtract the offset.
std::int64_t wall_seconds(const WallClock& w) {
  return days_of(w) * 86400 + static_cast<std::int64_t>(w.hour * 3600 + w.minute * 60 + w.second);
}

std::optional<Read> rfc3339(std::string_view text) {
  // The length is tested first so that index 10, the place after YYYY-MM-DD, can be read. Fixing
  // the separator there also forces two-digit months and days, which the matcher alone would not.
  if (text.size() < 11 || (text[10] != 'T' && text[10] != 't' && text[10] != ' ')) return std::nullopt;
  std::string copy(text);
  // Makes the three accepted separators one, so a single pattern serves them all.
  copy[10] = 'T';
  return match(copy, "%Y-%m-%dT%H:%M:%S%.f%Q", true);
}

// Reads a number only if it fills the whole text. "inf" and "nan" also pass, so callers must test
// for finite values.
std::optional<double> decimal(std::string_view text) {
  double v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // `from_chars` leaves `v` untouched when the number is out of range, so its direction has to
  // come from the text: 1e400 or 1e-400.
  if (ec == std::errc::result_out_of_range && end == text.data() + text.size()) {
    // Too large is infinite; too small (a negative exponent) is zero.
    if (text.find("e-") != std::string_view::npos || text.find("E-") != std::string_view::npos) return 0.0;
    return text.starts_with('-') ? -HUGE_VAL : HUGE_VAL;
  }
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string not_a_time(std::string_view text, std::string_view format) {
  return fmt::format("{} is not a time in {}", text, format);
}

std::expected<core::Timestamp, std::string> from_product(double product, std::string_view text,
                                                         std::string_view format) {
  // Written as a negation so that NaN fails as well. The bound lies just under the int64 limit of
  // about 9.223e18, so the rounding below can't overflow.
  if (!(std::fabs(product) < 9.2e18)) return std::unexpected(not_a_time(text, format));
  return core::Timestamp(static_cast<std::int64_t>(std::llround(product)));
}

// Requires `offset_seconds` to be set, as it is read without a check. 12:00 at -05:00 subtracts
// -18000 and gives 17:00 UTC.
std::expected<core::Timestamp, std::string> instant(const Read& r, std::string_view text, std::string_view format) {
  auto ns = to_nanos(wall_seconds(r.wall) - *r.offset_seconds, r.wall.nanos);
  if (!ns) return std::unexpected(not_a_time(text, format));
  return core::Timestamp(*ns);
}

// Remembers the last zone found on this thread, since the values of a file tend to repeat one
// name. `locate_zone` throws for an unknown name, which leaves the remembered pair as it was and
// gives null.
const date::time_zone* find_zone(std::string_view name) {
  thread_local std::string last_name;
  thread_local const date::time_zone* last = nullptr;
  if (last && name == last_name) return last;
  try {
    last = date::locate_zone(name);
    last_name = std::string(name);
    return last;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

std::expected<core::Timestamp, std::string> localize_level_time(const WallClock& wall,
                                                                std::optional<std::string_view> zone,
                                                                std::string_view text) {
  if (!zone) return std::unexpected(fmt::format("{} has no zone or offset: say the file's timeZone (America/New_York, UTC)", text));
  const date::time_zone* tz = find_zone(*zone);
  if (!tz) return std::unexpected(fmt::format("{} is not an IANA time zone (America/New_York, UTC)", *zone));
  const date::local_seconds local{std::chrono::seconds{wall_seconds(wall)}};
  const auto info = tz->get_info(local);
  // Clocks that jump forward skip some wall times: 02:30 on 2026-03-08 never shows in New York.
  if (info.result == date::local_info::nonexistent) {
    return std::unexpected(fmt::format("{} does not exist in {} (a clock change)", text, *zone));
  }
  // For a wall time shown twice, `first` holds the offset before the change: 01:30 on 2026-11-01
  // in New York uses -4 hours and gives 05:30 UTC.
  const std::int64_t utc = wall_seconds(wall) - info.first.offset.count();
  auto ns = to_nanos(utc, wall.nanos);
  if (!ns) return std::unexpected(fmt::format("{} is out of range", text));
  return core::Timestamp(*ns);
}

std::expected<core::Timestamp, std::string> parse_level_time(std::string_view raw, std::string_view format,
                                                             std::optional<std::string_view> zone_given) {
  const std::string_view text = trim(raw);
  if (text.empty()) return std::unexpected(std::string("no time"));
  std::optional<std::string_view> zone;
  // A blank zone counts as none. A named one is checked at once, so an unknown name fails even
  // when the text is a number or has its own offset.
  if (zone_given && !trim(*zone_given).empty()) {
    zone = trim(*zone_given);
    if (!find_zone(*zone)) return std::unexpected(fmt::format("{} is not an IANA time zone (America/New_York, UTC)", *zone_given));
  }
  auto wall_or_fail = [&](const Read& r) { return localize_level_time(r.wall, zone, text); };

  if (format.empty() || format == "auto") {
    // Numbers come first, so a bare run of digits such as 20260105 is taken as epoch seconds, not
    // as a date.
    if (const auto v = decimal(text)) {
      const double m = std::fabs(*v);
      double factor = 1e9;
      // The size of the number picks its unit. The negated test sends NaN in here too, where the
      // finite check stops it.
      if (!(m < 1e11)) {
        if (!std::isfinite(*v)) return std::unexpected(not_a_time(text, format.empty() ? "auto" : format));
        // 1700000000000 is 1.7e12, below 1e14, so it is milliseconds: times 1e6 gives 1.7e18 ns.
        factor = m < 1e14 ? 1e6 : m < 1e17 ? 1e3 : 1.0;
      }
      return from_product(*v * factor, text, format.empty() ? "auto" : format);
    }
    if (auto r = rfc3339(text)) return instant(*r, text, "auto");
    // Takes what the RFC 3339 reader refuses: offsets without a colon, and one-digit months or
    // days.
    for (std::string_view p : {"%Y-%m-%d %H:%M:%S%.f%:z", "%Y-%m-%d %H:%M:%S%.f%z"}) {
      if (auto r = match(text, p)) return instant(*r, text, "auto");
    }
    for (std::string_view p : kWallPatterns) {
      if (auto r = match(text, p)) return wall_or_fail(*r);
    }
    // A date alone stands for midnight in the zone, as the time fields keep their zeros.
    if (auto r = match(text, kDatePattern)) return wall_or_fail(*r);
    return std::unexpected(fmt::format(
        "{} is not a time Corvane reads by itself: give the timeFormat (a pattern such as %Y-%m-%d %H:%M:%S)", text));
  }
  // Stays 0 unless the format is one of the four unix names, which sends the rest on to the
  // patterns.
  double factor = 0;
  if (format == "unix_s") factor = 1e9;
  if (format == "unix_ms") factor = 1e6;
  if (format == "unix_us") factor = 1e3;
  if (format == "unix_ns") factor = 1;
  if (factor != 0) {
    const auto v = decimal(text);
    if (!v || !std::isfinite(*v)) return std::unexpected(not_a_time(text, format));
    return from_product(*v * factor, text, format);
  }
  if (format == "rfc3339") {
    if (auto r = rfc3339(text)) return instant(*r, text, format);
    return std::unexpected(not_a_time(text, format));
  }
  if (auto r = match(text, format); r && r->date && r->time) {
    // An offset in the text wins over the zone given.
    if (r->offset_seconds) return instant(*r, text, format);
    return wall_or_fail(*r);
  }
  return std::unexpected(not_a_time(text, format));
}

std::optional<TimeGuess> guess_time_format(std::string_view column, std::span<const std::string> values) {
  std::string_view first;
  // Only the first value that isn't blank is judged; later values can't change the guess.
  for (const auto& v : values) {
    if (!trim(v).empty()) {
      first = trim(v);
      break;
    }
  }
  if (first.empty()) return std::nullopt;
  std::string name(column);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The column's name matters only for seconds; larger numbers are judged by range alone.
  const bool time_like = name.find("time") != std::string::npos || name.find("date") != std::string::npos ||
                         name == "ts" || name == "as_of" || name == "asof";
  if (const auto v = decimal(first)) {
    const double m = std::fabs(*v), x = *v;
    if (m < 1e11) {
      // 9e8 to 4.2e9 seconds spans 1998 to 2103; the branches below use the same span times 1e3,
      // 1e6 and 1e9.
      if (time_like && x >= 9e8 && x < 4.2e9) return TimeGuess{"unix_s", false};
    } else if (m < 1e14) {
      if (x >= 9e11 && x < 4.2e12) return TimeGuess{"unix_ms", false};
    } else if (m < 1e17) {
      if (x >= 9e14 && x < 4.2e15) return TimeGuess{"unix_us", false};
    } else if (x >= 9e17 && x < 4.2e18) {
      return TimeGuess{"unix_ns", false};
    }
    // A number outside its span ends the guess; no pattern is tried on it.
    return std::nullopt;
  }
  if (rfc3339(first)) return TimeGuess{"rfc3339", false};
  // "2026-01-05 09:30" fails the two patterns that want seconds and gets the third.
  for (std::string_view p : kWallPatterns) {
    if (match(first, p)) return TimeGuess{std::string(p), true};
  }
  if (match(first, kDatePattern)) return TimeGuess{std::string(kDatePattern), true};
  return std::nullopt;
}

}  // namespace corvane::intel::history
