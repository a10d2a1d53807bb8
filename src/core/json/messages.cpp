/*
 * Turns doubles, characters and refused input into the text that messages and written JSON show.
 * Doubles that need digit-level layout pass through shortest_digits, and the two layouts built on
 * it differ in whether they use an exponent and end whole numbers in ".0". Clipping and quoting
 * share one UTF-8 decoder, so they cut a text at the same place. The message builders join such
 * pieces into fixed wording, and nothing is kept between calls.
 */
#include "core/json/messages.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "core/json/source.hpp"
#include "core/json/writer.hpp"

namespace corvane::core::json {
namespace {

// Shortest round-trip digits of a finite, non-zero |d| and the position of the decimal
// point: value = 0.DIGITS x 10^point.
struct Digits {
  char digits[24];
  int length = 0;
  int point = 0;  // "kk": 10^(point-1) <= value < 10^point
};

// Lets to_chars choose the digits and takes its text apart: 1.5e-07 gives the digits 15 and
// exponent -7, so point becomes -6, as 0.15 x 10^-6 is the same value. The sign is dropped, so
// callers write it themselves.
Digits shortest_digits(double d) {
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  Digits out;
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') out.digits[out.length++] = *p;
  }
  int exp = 0;
  // from_chars accepts a minus sign but no plus, so the plus of an exponent such as e+20 is
  // stepped over first.
  if (p < r.ptr) std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
  out.point = exp + 1;
  return out;
}

std::string_view nonfinite_text(double d) {
  if (std::isnan(d)) return "NaN";
  return d > 0 ? "inf" : "-inf";
}

// Characters that a quoted message text shows as \u{..}: controls, separators other
// than the space, format characters, private use and the common combining marks.
bool escaped_in_quotes(char32_t c) {
  struct Range {
    char32_t lo, hi;
  };
  // The ranges must stay ascending, because the search stops at the first one that begins above c:
  // for 0x41 it passes 0x00-0x1f, meets 0x7f and answers false.
  static constexpr Range kRanges[] = {
      {0x00, 0x1f},       {0x7f, 0x9f},       {0xa0, 0xa0},       {0xad, 0xad},
      {0x300, 0x36f},     {0x483, 0x489},     {0x591, 0x5bd},     {0x5bf, 0x5bf},
      {0x5c1, 0x5c2},     {0x5c4, 0x5c5},     {0x5c7, 0x5c7},     {0x600, 0x605},
      {0x610, 0x61a},     {0x61c, 0x61c},     {0x64b, 0x65f},     {0x670, 0x670},
      {0x6d6, 0x6dd},     {0x6df, 0x6e4},     {0x6e7, 0x6e8},     {0x6ea, 0x6ed},
      {0x70f, 0x70f},     {0x890, 0x891},     {0x8e2, 0x8e2},     {0x1680, 0x1680},
      {0x180e, 0x180e},   {0x1ab0, 0x1aff},   {0x1dc0, 0x1dff},   {0x2000, 0x200f},
      {0x2028, 0x202f},   {0x205f, 0x2064},   {0x2066, 0x206f},   {0x20d0, 0x20f0},
      {0x3000, 0x3000},   {0xd800, 0xdfff},   {0xe000, 0xf8ff},   {0xfe00, 0xfe0f},
      {0xfe20, 0xfe2f},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0xfffe, 0xffff},
      {0x110bd, 0x110bd}, {0x110cd, 0x110cd}, {0x13430, 0x1343f}, {0x1bca0, 0x1bca3},
      {0x1d173, 0x1d17a}, {0xe0001, 0xe0001}, {0xe0020, 0xe007f}, {0xe0100, 0xe01ef},
      {0xf0000, 0x10ffff},
  };
  for (const auto& r : kRanges) {
    if (c < r.lo) return false;
    if (c <= r.hi) return true;
  }
  return false;
}

// Decodes one UTF-8 sequence at s[i]; answers the code point and advances i. Invalid
// bytes decode as U+FFFD one byte at a time.
char32_t decode_utf8(std::string_view s, std::size_t& i) {
  // The first byte is read unchecked, so i must be inside s.
  auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](std::size_t k) -> int {
    if (i + k >= s.size()) return -1;
    auto c = static_cast<unsigned char>(s[i + k]);
    return (c & 0xc0) == 0x80 ? (c & 0x3f) : -1;
  };
  if (b < 0x80) {
    ++i;
    return b;
  }
  // n is the number of continuation bytes the lead byte announces, 0 for a byte that cannot start
  // a sequence. For E2 82 AC it is 2, the lead leaves 0x2, and the loop shifts in 0x02 and 0x2c to
  // reach 0x20ac.
  int n = (b & 0xe0) == 0xc0 ? 1 : (b & 0xf0) == 0xe0 ? 2 : (b & 0xf8) == 0xf0 ? 3 : 0;
  char32_t cp = n == 1 ? (b & 0x1f) : n == 2 ? (b & 0x0f) : (b & 0x07);
  for (int k = 1; k <= n; ++k) {
    int c = cont(k);
    if (c < 0) {
      // A broken sequence gives up its lead byte alone, so a valid character right after it is
      // still decoded.
      n = 0;
      break;
    }
    cp = (cp << 6) | static_cast<char32_t>(c);
  }
  if (n == 0) {
    ++i;
    return 0xfffd;
  }
  i += static_cast<std::size_t>(n) + 1;
  return cp;
}

}  // namespace

// Writes no terminator and returns the position after the last byte. The caller provides the room,
// as the string overload does with kDoubleTextMax bytes.
char* write_double(char* out, double d) {
  const auto put = [&out](std::string_view t) {
    std::memcpy(out, t.data(), t.size());
    out += t.size();
  };
  const auto zeros = [&out](int n) {
    std::memset(out, '0', static_cast<std::size_t>(n));
    out += n;
  };
  if (!std::isfinite(d)) {
    put("null");
    return out;
  }
  // signbit, unlike a comparison with 0, also sees negative zero, which becomes -0.0.
  if (std::signbit(d)) *out++ = '-';
  if (d == 0) {
    put("0.0");
    return out;
  }
  // From 1e-4 up to 1e16 the text is plain decimal: the shortest round-trip digits in
  // fixed notation, and ".0" after a whole number. fmt's shortest form writes exactly
  // that in this range, several times faster than to_chars; prices and sizes all land
  // here, and events carry many of them.
  if (const double a = std::fabs(d); a >= 1e-4 && a < 1e16) {
    char buf[48];
    const auto r = fmt::format_to_n(buf, sizeof buf, "{}", a);
    const auto n = static_cast<std::size_t>(r.out - buf);
    // The 3 bytes held back are for the minus sign and ".0". A text that is too long or has an
    // exponent is left to the digit layout below.
    if (n <= kDoubleTextMax - 3 && std::memchr(buf, 'e', n) == nullptr) {
      put(std::string_view(buf, n));
      if (std::memchr(buf, '.', n) == nullptr) put(".0");
      return out;
    }
  }
  Digits g = shortest_digits(d);
  // kk is where the decimal point falls, and k how many zeros follow the digits of a whole number.
  // 1500 has the digits 15, kk 4 and k 2, giving 1500.0; a negative k means digits after the
  // point.
  const int len = g.length;
  const int kk = g.point;
  const int k = kk - len;
  const auto digits = [&g](int from, int n) { return std::string_view(g.digits + from, static_cast<std::size_t>(n)); };
  if (0 <= k && kk <= 16) {
    put(digits(0, len));
    zeros(k);
    put(".0");
  } else if (0 < kk && kk <= 16) {
    put(digits(0, kk));
    *out++ = '.';
    put(digits(kk, len - kk));
  } else if (-5 < kk && kk <= 0) {
    // The last kk written plainly is -4: 1.5e-5 becomes 0.000015, while 1.5e-6, with kk -5, takes
    // the exponent form.
    put("0.");
    zeros(-kk);
    put(digits(0, len));
  } else {
    *out++ = g.digits[0];
    if (len > 1) {
      *out++ = '.';
      put(digits(1, len - 1));
    }
    *out++ = 'e';
    // The exponent of a double has at most four characters, as in -324, so 8 are enough. to_chars
    // writes no plus sign, hence 1e16.
    out = std::to_chars(out, out + 8, kk - 1).ptr;
  }
  return out;
}

void write_double(std::string& out, double d) {
  char buf[kDoubleTextMax];
  out.append(buf, write_double(buf, d));
}

namespace msg {

std::string double_text(double d) {
  // Tested before write_double, which would turn these values into null.
  if (!std::isfinite(d)) return std::string(nonfinite_text(d));
  std::string out;
  write_double(out, d);
  return out;
}

// Uses the same digits as write_double, but no exponent and no ".0": 1e20 has one digit and kk 21,
// so 20 zeros follow it, and 1e-7 has kk -6, so six zeros follow "0.". The largest doubles give
// over 300 characters.
std::string plain_double_text(double d) {
  if (!std::isfinite(d)) return std::string(nonfinite_text(d));
  std::string out;
  if (std::signbit(d)) out += '-';
  if (d == 0) {
    out += '0';
    return out;
  }
  Digits g = shortest_digits(d);
  const int len = g.length;
  const int kk = g.point;
  if (kk >= len) {
    out.append(g.digits, len);
    out.append(static_cast<std::size_t>(kk - len), '0');
  } else if (kk > 0) {
    out.append(g.digits, kk);
    out += '.';
    out.append(g.digits + kk, len - kk);
  } else {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(g.digits, len);
  }
  return out;
}

namespace {
// Bytes of the first `n` code points of `text` (all of it when it has no more).
std::size_t prefix_bytes(std::string_view text, std::size_t n) {
  // Steps with the decoder instead of counting bytes, so a cut falls after a whole character; an
  // invalid byte counts as one.
  std::size_t i = 0;
  for (std::size_t count = 0; i < text.size() && count < n; ++count) decode_utf8(text, i);
  return i;
}
}  // namespace

std::string clipped(std::string_view text) {
  const std::size_t n = prefix_bytes(text, kQuotedChars);
  if (n == text.size()) return std::string(text);
  return std::string(text.substr(0, n)) + "\u2026";
}

std::string quoted(std::string_view text) {
  std::string out;
  const std::size_t kept = prefix_bytes(text, kQuotedChars);
  // The 5 bytes are the two quotes and the three UTF-8 bytes of the ellipsis; escapes can still
  // make the text grow.
  out.reserve(kept + 5);
  out += '"';
  std::size_t i = 0;
  while (i < kept) {
    std::size_t start = i;
    char32_t c = decode_utf8(text, i);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    if (escaped_in_quotes(c)) {
      char buf[16];
      auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
      out += "\\u{";
      out.append(buf, r.ptr);
      out += '}';
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  if (kept < text.size()) out += "\u2026";
  out += '"';
  return out;
}

// An empty list would reach the last branch and give a bare "one of ", so unknown_field and
// unknown_variant return before calling this.
std::string name_list(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) {
    out += '`';
    out += names[0];
    out += '`';
  } else if (names.size() == 2) {
    out += '`';
    out += names[0];
    out += "` or `";
    out += names[1];
    out += '`';
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      out += '`';
      out += names[i];
      out += '`';
    }
  }
  return out;
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> keys) {
  std::string out = "unknown field `" + clipped(key) + "`";
  if (keys.empty()) return out + ", there are no fields";
  return out + ", expected " + name_list(keys);
}

std::string unknown_variant(std::string_view word, std::span<const std::string_view> words) {
  std::string out = "unknown variant `" + clipped(word) + "`";
  if (words.empty()) return out + ", there are no variants";
  return out + ", expected " + name_list(words);
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  std::string out = "invalid value: ";
  out += found;
  out += ", expected ";
  out += expected;
  return out;
}

// A text of 300 bytes against a limit of 256 gives "invalid value: a text of 300 bytes, expected
// at most 256 bytes".
std::string text_too_long(std::size_t n, std::size_t max) {
  return invalid_value("a text of " + std::to_string(n) + " bytes", "at most " + std::to_string(max) + " bytes");
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string untagged_mismatch(std::string_view name) {
  return "data did not match any variant of untagged enum " + std::string(name);
}

std::string with_elements(std::string_view expected, std::size_t n) {
  return std::string(expected) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string elements_in_sequence(std::size_t k) {
  return std::to_string(k) + (k == 1 ? " element in sequence" : " elements in sequence");
}

std::string variant_index(std::size_t n) { return "variant index 0 <= i < " + std::to_string(n); }

std::string tagged_enum(std::string_view name) {
  return "internally tagged enum " + std::string(name);
}

std::string struct_expected(std::string_view name) { return "struct " + std::string(name); }

std::string struct_variant_expected(std::string_view union_name, std::string_view variant_name) {
  return "struct variant " + std::string(union_name) + "::" + std::string(variant_name);
}

std::string tuple_expected(std::size_t n) { return "a tuple of size " + std::to_string(n); }

// kind decides which member of s is read. double_text keeps a whole floating value apart from an
// integer: 5 shows as `5.0` or as `5`.
std::string describe(const Scalar& s) {
  switch (s.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return s.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_int: return "integer `" + std::to_string(s.u) + "`";
    case Kind::signed_int: return "integer `" + std::to_string(s.i) + "`";
    case Kind::floating: return "floating point `" + double_text(s.d) + "`";
    case Kind::string: return "string " + quoted(s.text);
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "null";
}

}  // namespace msg
}  // namespace corvane::core::json
