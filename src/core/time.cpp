/*
 * Converts between text and instants or calendar dates. Timestamp::parse trims its input and tries
 * an integer, then an RFC 3339 date-time, then a plain date; the last two meet in nanos_of, which
 * turns days and seconds into nanoseconds. In the other direction, to_rfc3339 splits the instant
 * with utc() and prints the day through CalendarDate. The parsers must consume the whole text, so
 * trailing characters make them fail.
 */
#include "core/time.hpp"

#include <charconv>
#include <optional>

#include "core/instant_math.hpp"
#include "core/text.hpp"

namespace corvane::core {
namespace {

constexpr std::int64_t kSecondsPerDay = 86'400;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads exactly `n` ASCII digits at `pos`.
bool fixed_digits(std::string_view s, std::size_t& pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
  }
  // `pos` and `out` change only after all `n` digits have passed, so a failed read leaves both as
  // they were.
  pos += n;
  out = v;
  return true;
}

// Accepts one optional sign and then digits only; a bare sign, an empty text or a value outside 64
// bits gives nothing.
std::optional<std::int64_t> signed_integer(std::string_view s) {
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  if (i == s.size()) return std::nullopt;
  for (std::size_t j = i; j < s.size(); ++j) {
    if (!is_digit(s[j])) return std::nullopt;
  }
  // Accumulate negatively so INT64_MIN reads.
  std::int64_t v = 0;
  for (std::size_t j = i; j < s.size(); ++j) {
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_sub_overflow(v, s[j] - '0', &v)) {
      return std::nullopt;
    }
  }
  if (neg) return v;
  // 9223372036854775808 without a minus sign accumulates to INT64_MIN, whose negation does not fit
  // in 64 bits.
  if (v == INT64_MIN) return std::nullopt;
  return -v;
}

// `seconds` may be negative or exceed one day, as happens once a zone offset is applied; the sum
// carries it into the neighbouring day.
std::optional<std::int64_t> nanos_of(std::int64_t days, std::int64_t seconds, std::int64_t nanos) {
  std::int64_t total = 0;
  if (__builtin_mul_overflow(days, kSecondsPerDay, &total)) return std::nullopt;
  if (__builtin_add_overflow(total, seconds, &total)) return std::nullopt;
  auto instant = instant_from_seconds(total, nanos);
  if (!instant) return std::nullopt;
  return instant->ns;
}

// RFC 3339 date-time with a zone; empty when the text is anything else.
std::optional<std::int64_t> rfc3339(std::string_view s) {
  std::size_t p = 0;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
  // The size test stands before each s[p++], so a text that ends early is rejected without reading
  // past its end.
  if (!fixed_digits(s, p, 4, y) || p >= s.size() || s[p++] != '-') return std::nullopt;
  if (!fixed_digits(s, p, 2, mo) || p >= s.size() || s[p++] != '-') return std::nullopt;
  if (!fixed_digits(s, p, 2, d) || p >= s.size()) return std::nullopt;
  const char sep = s[p++];
  if (sep != 'T' && sep != 't' && sep != ' ') return std::nullopt;
  if (!fixed_digits(s, p, 2, h) || p >= s.size() || s[p++] != ':') return std::nullopt;
  if (!fixed_digits(s, p, 2, mi) || p >= s.size() || s[p++] != ':') return std::nullopt;
  if (!fixed_digits(s, p, 2, sec)) return std::nullopt;
  std::int64_t frac = 0;
  if (p < s.size() && s[p] == '.') {
    ++p;
    std::size_t n = 0;
    while (p < s.size() && is_digit(s[p])) {
      if (n < 9) frac = frac * 10 + (s[p] - '0');
      ++n;
      ++p;
    }
    if (n == 0) return std::nullopt;
    // Scales a short fraction to nanoseconds: ".25" reads as 25 and is multiplied by ten seven
    // times, giving 250000000.
    for (std::size_t k = n; k < 9; ++k) frac *= 10;  // digits beyond the ninth are dropped
  }
  if (p >= s.size()) return std::nullopt;
  int offset_seconds = 0;
  if (s[p] == 'Z' || s[p] == 'z') {
    ++p;
  } else if (s[p] == '+' || s[p] == '-') {
    const bool neg = s[p++] == '-';
    int oh = 0, om = 0;
    if (!fixed_digits(s, p, 2, oh) || p >= s.size() || s[p++] != ':') return std::nullopt;
    if (!fixed_digits(s, p, 2, om)) return std::nullopt;
    if (oh > 23 || om > 59) return std::nullopt;
    offset_seconds = (oh * 3600 + om * 60) * (neg ? -1 : 1);
  } else {
    return std::nullopt;
  }
  if (p != s.size()) return std::nullopt;
  // A leap second (:60) counts as the first second of the next minute.
  if (h > 23 || mi > 59 || sec > 60) return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(mo)},
                                 date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  // Local time minus its offset is UTC: 01:00 at +02:00 is 3600 - 7200 = -3600 seconds, which is
  // 23:00 on the day before.
  const std::int64_t seconds = h * 3600 + mi * 60 + sec - offset_seconds;
  return nanos_of(days, seconds, frac);
}

}  // namespace

date::year_month_day UtcDateTime::ymd() const {
  return date::year_month_day{date::sys_days{date::days{days}}};
}

std::expected<Timestamp, std::string> Timestamp::parse(std::string_view text) {
  const std::string_view s = trim_unicode_whitespace(text);
  // The integer form goes first, so "20261002" is read as nanoseconds and not as a date.
  if (auto n = signed_integer(s)) return Timestamp{*n};
  if (auto n = rfc3339(s)) return Timestamp{*n};
  if (auto date = CalendarDate::parse(s)) {
    // A date that does not convert to nanoseconds falls through to the error below.
    if (auto n = nanos_of(date->days().time_since_epoch().count(), 0, 0)) return Timestamp{*n};
  }
  return std::unexpected(std::string(text));
}

UtcDateTime Timestamp::utc() const {
  UtcDateTime out;
  const auto [seconds, nanos] = split_seconds(*this);
  out.nanosecond = nanos;
  out.days = floor_div(seconds, kSecondsPerDay);
  // Flooring the days keeps this from going negative: at second -1 the day is -1 and the remainder
  // is -1 + 86400 = 86399.
  out.second_of_day = seconds - out.days * kSecondsPerDay;
  return out;
}

std::string Timestamp::to_rfc3339() const {
  const UtcDateTime t = utc();
  const CalendarDate date{t.ymd()};
  const auto sod = t.second_of_day;
  std::string out = fmt::format("{}T{:02}:{:02}:{:02}", date.to_string(), sod / 3600,
                                (sod / 60) % 60, sod % 60);
  const std::int64_t n = t.nanosecond;
  // A whole second prints no fraction. Otherwise the shortest group of three, six or nine digits
  // that loses nothing is used: 250000000 gives ".250", while 1500 gives ".000001500".
  if (n == 0) {
  } else if (n % 1'000'000 == 0) {
    out += fmt::format(".{:03}", n / 1'000'000);
  } else if (n % 1'000 == 0) {
    out += fmt::format(".{:06}", n / 1'000);
  } else {
    out += fmt::format(".{:09}", n);
  }
  out += "+00:00";
  return out;
}

std::expected<CalendarDate, std::string> CalendarDate::parse(std::string_view s) {
  std::size_t p = 0;
  // Reads at most `max_digits` digits and leaves `p` on the next character, so a third month digit
  // fails in dash(). An error names the end of input only when no digit was read and the text is
  // used up.
  auto number = [&](std::size_t min_digits, std::size_t max_digits,
                    long long& out) -> std::expected<void, std::string> {
    const std::size_t start = p;
    long long v = 0;
    while (p < s.size() && is_digit(s[p]) && p - start < max_digits) v = v * 10 + (s[p++] - '0');
    const std::size_t n = p - start;
    if (n == 0 && p >= s.size()) return std::unexpected(std::string("premature end of input"));
    if (n < min_digits) return std::unexpected(std::string("input contains invalid characters"));
    out = v;
    return {};
  };
  auto dash = [&]() -> std::expected<void, std::string> {
    if (p >= s.size()) return std::unexpected(std::string("premature end of input"));
    if (s[p] != '-') return std::unexpected(std::string("input contains invalid characters"));
    ++p;
    return {};
  };
  bool neg = false;
  if (p < s.size() && (s[p] == '+' || s[p] == '-')) neg = s[p++] == '-';
  long long y = 0, m = 0, d = 0;
  if (auto r = number(neg || (!s.empty() && s[0] == '+') ? 1 : 4, 9, y); !r) return std::unexpected(r.error());
  if (auto r = dash(); !r) return std::unexpected(r.error());
  if (auto r = number(1, 2, m); !r) return std::unexpected(r.error());
  if (auto r = dash(); !r) return std::unexpected(r.error());
  if (auto r = number(1, 2, d); !r) return std::unexpected(r.error());
  if (p != s.size()) return std::unexpected(std::string("trailing input"));
  if (neg) y = -y;
  // The range is tested while the numbers are still long long, before the casts to the narrower
  // date types. The upper limit of the day is left to ok(), which knows the month and leap years:
  // 2026-02-30 passes here and fails there.
  if (y < -32767 || y > 32767 || m < 1 || m > 12 || d < 1) {
    return std::unexpected(std::string("input is out of range"));
  }
  const date::year_month_day ymd{date::year{static_cast<int>(y)},
                                 date::month{static_cast<unsigned>(m)},
                                 date::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::unexpected(std::string("input is out of range"));
  return CalendarDate{ymd};
}

std::string CalendarDate::to_string() const {
  const int y = year();
  if (y >= 0 && y <= 9999) return fmt::format("{:04}-{:02}-{:02}", y, month(), day());
  // The width of 5 includes the sign, so year -5 prints as "-0005" and 10000 as "+10000".
  return fmt::format("{:+05}-{:02}-{:02}", y, month(), day());
}

}  // namespace corvane::core
