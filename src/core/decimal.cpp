#include "core/decimal.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text.hpp"

namespace corvane::core {
namespace {

constexpr std::array<std::uint64_t, 20> kPow10 = [] {
  std::array<std::uint64_t, 20> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

constexpr uint128 pow10_128(unsigned n) {  // n <= 38
  uint128 r = 1;
  for (unsigned i = 0; i < n; ++i) r *= 10;
  return r;
}

constexpr std::array<uint128, 39> kPow10Wide = [] {
  std::array<uint128, 39> p{};
  for (unsigned i = 0; i < p.size(); ++i) p[i] = pow10_128(i);
  return p;
}();

// Unsigned 192-bit integer, little-endian 64-bit words. Enough for the product of
// two 96-bit magnitudes and for a magnitude shifted by 10^28.
struct U192 {
  std::uint64_t w[3] = {0, 0, 0};

  static U192 from(uint128 v) {
    U192 r;
    r.w[0] = static_cast<std::uint64_t>(v);
    r.w[1] = static_cast<std::uint64_t>(v >> 64);
    return r;
  }
  bool fits96() const { return w[2] == 0 && (w[1] >> 32) == 0; }
  bool is_zero() const { return (w[0] | w[1] | w[2]) == 0; }
  uint128 low128() const { return (uint128(w[1]) << 64) | w[0]; }

  // *this *= m; returns false on overflow of 192 bits.
  bool mul_small(std::uint64_t m) {
    uint128 carry = 0;
    for (auto& word : w) {
      const uint128 cur = uint128(word) * m + carry;
      word = static_cast<std::uint64_t>(cur);
      carry = cur >> 64;
    }
    return carry == 0;
  }
  // *this /= d; returns the remainder.
  std::uint64_t div_small(std::uint64_t d) {
    uint128 rem = 0;
    for (int i = 2; i >= 0; --i) {
      const uint128 cur = (rem << 64) | w[i];
      w[i] = static_cast<std::uint64_t>(cur / d);
      rem = cur % d;
    }
    return static_cast<std::uint64_t>(rem);
  }
  bool add(const U192& o) {
    uint128 carry = 0;
    for (int i = 0; i < 3; ++i) {
      const uint128 cur = uint128(w[i]) + o.w[i] + carry;
      w[i] = static_cast<std::uint64_t>(cur);
      carry = cur >> 64;
    }
    return carry == 0;
  }
  void sub(const U192& o) {  // requires *this >= o
    std::uint64_t borrow = 0;
    for (int i = 0; i < 3; ++i) {
      const std::uint64_t a = w[i];
      const std::uint64_t b = o.w[i];
      const std::uint64_t d = a - b - borrow;
      borrow = (a < b || (a == b && borrow)) ? 1 : 0;
      w[i] = d;
    }
  }
  friend std::strong_ordering operator<=>(const U192& a, const U192& b) {
    for (int i = 2; i >= 0; --i) {
      if (a.w[i] != b.w[i]) return a.w[i] <=> b.w[i];
    }
    return std::strong_ordering::equal;
  }
  bool bit(int i) const { return (w[i / 64] >> (i % 64)) & 1u; }
  void shl1() {
    w[2] = (w[2] << 1) | (w[1] >> 63);
    w[1] = (w[1] << 1) | (w[0] >> 63);
    w[0] <<= 1;
  }
};

U192 mul_wide(uint128 a, uint128 b) {  // a, b < 2^96
  const std::uint64_t a0 = static_cast<std::uint64_t>(a), a1 = static_cast<std::uint64_t>(a >> 64);
  const std::uint64_t b0 = static_cast<std::uint64_t>(b), b1 = static_cast<std::uint64_t>(b >> 64);
  const uint128 p00 = uint128(a0) * b0;
  const uint128 p01 = uint128(a0) * b1;  // < 2^96
  const uint128 p10 = uint128(a1) * b0;  // < 2^96
  const uint128 p11 = uint128(a1) * b1;  // < 2^64
  U192 r;
  r.w[0] = static_cast<std::uint64_t>(p00);
  const uint128 mid = (p00 >> 64) + static_cast<std::uint64_t>(p01) + static_cast<std::uint64_t>(p10);
  r.w[1] = static_cast<std::uint64_t>(mid);
  r.w[2] = static_cast<std::uint64_t>((mid >> 64) + (p01 >> 64) + (p10 >> 64) + p11);
  return r;
}

// Scales `v` by 10^n (n <= 28) into 192 bits; v < 2^96 so it always fits.
U192 scale_up(uint128 v, unsigned n) {
  U192 r = U192::from(v);
  while (n > 0) {
    const unsigned step = n > 19 ? 19 : n;
    r.mul_small(kPow10[step]);
    n -= step;
  }
  return r;
}

bool round_up(RoundingMode mode, bool negative, bool odd, unsigned digit, bool sticky) {
  const bool any = digit != 0 || sticky;
  switch (mode) {
    case RoundingMode::kHalfEven:
      return digit > 5 || (digit == 5 && (sticky || odd));
    case RoundingMode::kHalfAwayFromZero:
      return digit >= 5;
    case RoundingMode::kDown:
      return negative && any;
    case RoundingMode::kUp:
      return !negative && any;
    case RoundingMode::kTowardZero:
      return false;
  }
  return false;
}

// Brings a wide magnitude with a (possibly too large) scale into range by dropping
// digits after the point, rounding with `mode`. `digit`/`sticky` describe digits
// already dropped by the caller. Empty when the integer part does not fit 96 bits.
std::optional<ExactDecimal> reduce(U192 v, int scale, bool negative, RoundingMode mode,
                                   unsigned digit = 0, bool sticky = false) {
  for (;;) {
    if (scale > static_cast<int>(ExactDecimal::kMaxScale) || !v.fits96()) {
      // Digits to drop: enough for the scale, and a lower bound for the magnitude
      // (each decimal digit removes at most log2(10) bits).
      int bits = 0;
      for (int i = 2; i >= 0; --i) {
        if (v.w[i] != 0) {
          bits = 64 * i + 64 - __builtin_clzll(v.w[i]);
          break;
        }
      }
      int k = scale - static_cast<int>(ExactDecimal::kMaxScale);
      const int by_bits = bits > 96 ? (bits - 96) * 3 / 10 : 0;  // floor((bits-96)*log10 2)
      if (by_bits > k) k = by_bits;
      if (k < 1) k = 1;
      if (k > scale) return std::nullopt;
      sticky = sticky || digit != 0;
      int rest = k - 1;
      while (rest > 0) {
        const int step = rest > 19 ? 19 : rest;
        if (v.div_small(kPow10[static_cast<std::size_t>(step)]) != 0) sticky = true;
        rest -= step;
      }
      digit = static_cast<unsigned>(v.div_small(10));
      scale -= k;
      continue;
    }
    if (round_up(mode, negative, (v.w[0] & 1u) != 0, digit, sticky)) {
      U192 one;
      one.w[0] = 1;
      v.add(one);
      digit = 0;
      sticky = false;
      if (!v.fits96()) continue;  // reached 2^96: drop one more digit
    }
    if (scale < 0) {  // only from scientific notation shifting left
      while (scale < 0) {
        if (!v.mul_small(10) || !v.fits96()) return std::nullopt;
        ++scale;
      }
    }
    return ExactDecimal::from_parts(v.low128(), negative, static_cast<unsigned>(scale));
  }
}

std::optional<ExactDecimal> add_signed(const ExactDecimal& a, bool a_neg, const ExactDecimal& b,
                                       bool b_neg) {
  unsigned sa = a.scale(), sb = b.scale();
  uint128 ma = a.magnitude(), mb = b.magnitude();
  const unsigned scale = sa > sb ? sa : sb;
  // Fast path: both aligned values fit 128 bits.
  if ((sa == sb) || (sa > sb ? sa - sb : sb - sa) <= 9) {
    if (sa < sb) ma *= kPow10[sb - sa];
    if (sb < sa) mb *= kPow10[sa - sb];
    uint128 r;
    bool neg;
    if (a_neg == b_neg) {
      r = ma + mb;
      neg = a_neg;
    } else if (ma >= mb) {
      r = ma - mb;
      neg = a_neg;
    } else {
      r = mb - ma;
      neg = b_neg;
    }
    if (r <= ExactDecimal::kMaxMagnitude) return ExactDecimal::from_parts(r, neg, scale);
    return reduce(U192::from(r), static_cast<int>(scale), neg, RoundingMode::kHalfEven);
  }
  U192 wa = sa < sb ? scale_up(ma, sb - sa) : U192::from(ma);
  U192 wb = sb < sa ? scale_up(mb, sa - sb) : U192::from(mb);
  bool neg;
  if (a_neg == b_neg) {
    wa.add(wb);
    neg = a_neg;
  } else if (wa >= wb) {
    wa.sub(wb);
    neg = a_neg;
  } else {
    wb.sub(wa);
    wa = wb;
    neg = b_neg;
  }
  return reduce(wa, static_cast<int>(scale), neg, RoundingMode::kHalfEven);
}

std::strong_ordering compare_magnitudes(const ExactDecimal& a, const ExactDecimal& b) {
  const unsigned sa = a.scale(), sb = b.scale();
  if (sa == sb) return a.magnitude() <=> b.magnitude();
  if (sa < sb && sb - sa <= 9) return a.magnitude() * kPow10[sb - sa] <=> b.magnitude();
  if (sb < sa && sa - sb <= 9) return a.magnitude() <=> b.magnitude() * kPow10[sa - sb];
  const U192 wa = sa < sb ? scale_up(a.magnitude(), sb - sa) : U192::from(a.magnitude());
  const U192 wb = sb < sa ? scale_up(b.magnitude(), sa - sb) : U192::from(b.magnitude());
  return wa <=> wb;
}

// Long division of 192-bit values by shift and subtract: (quotient, remainder).
std::pair<U192, U192> divmod_wide(const U192& n, const U192& d) {
  U192 q, r;
  for (int i = 191; i >= 0; --i) {
    r.shl1();
    r.w[0] |= n.bit(i) ? 1u : 0u;
    if (r >= d) {
      r.sub(d);
      q.w[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
  return {q, r};
}

}  // namespace

ExactDecimal ExactDecimal::from_scaled(std::int64_t mantissa, unsigned scale) {
  assert(scale <= kMaxScale);
  const bool neg = mantissa < 0;
  const uint128 mag = neg ? uint128(0) - uint128(mantissa) : uint128(mantissa);
  return ExactDecimal(mag, neg, scale, Unchecked{});
}

bool ExactDecimal::is_integer() const {
  if (scale() == 0 || is_zero()) return true;
  return magnitude() % kPow10Wide[scale()] == 0;
}

std::string ExactDecimal::to_string() const {
  char digits[40];
  int n = 0;
  uint128 m = magnitude();
  // Peel 19-digit chunks with one wide division each, then work in 64 bits.
  while ((m >> 64) != 0) {
    std::uint64_t chunk = static_cast<std::uint64_t>(m % kPow10[19]);
    m /= kPow10[19];
    for (int i = 0; i < 19; ++i) {
      digits[n++] = static_cast<char>('0' + chunk % 10);
      chunk /= 10;
    }
  }
  std::uint64_t low = static_cast<std::uint64_t>(m);
  do {
    digits[n++] = static_cast<char>('0' + low % 10);
    low /= 10;
  } while (low != 0);
  while (n > 1 && digits[n - 1] == '0') --n;  // a chunk may leave leading zeros
  const int sc = static_cast<int>(scale());
  while (n <= sc) digits[n++] = '0';  // at least one integer digit
  std::string out;
  out.reserve(static_cast<std::size_t>(n) + 2);
  if (negative()) out.push_back('-');
  for (int i = n - 1; i >= 0; --i) {
    out.push_back(digits[i]);
    if (i == sc && sc > 0) out.push_back('.');
  }
  return out;
}

std::optional<std::int64_t> ExactDecimal::to_i64() const {
  const uint128 p = kPow10Wide[scale()];
  const uint128 m = magnitude();
  if (m % p != 0) return std::nullopt;
  const uint128 whole = m / p;
  if (negative()) {
    if (whole > (uint128{1} << 63)) return std::nullopt;
    return static_cast<std::int64_t>(uint128(0) - whole);
  }
  if (whole > static_cast<uint128>(INT64_MAX)) return std::nullopt;
  return static_cast<std::int64_t>(whole);
}

double ExactDecimal::to_f64() const {
  // A magnitude of at most 2^53 and a power of ten up to 10^22 are both exact doubles, so
  // one division rounds correctly: the same double the text below gives, sign included.
  constexpr std::uint64_t kExactInt = std::uint64_t{1} << 53;
  static constexpr std::array<double, 23> kExactPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (const uint128 m = magnitude(); m <= kExactInt && scale() < kExactPow10.size()) {
    const double v = static_cast<double>(static_cast<std::uint64_t>(m)) / kExactPow10[scale()];
    return negative() ? -v : v;
  }
  // from_chars rounds the exact decimal text correctly; the text never has an exponent.
  const std::string s = to_string();
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

ExactDecimal ExactDecimal::negated() const {
  return ExactDecimal(magnitude(), !negative(), scale(), Unchecked{});
}

ExactDecimal ExactDecimal::abs() const { return ExactDecimal(magnitude(), false, scale(), Unchecked{}); }

std::optional<ExactDecimal> ExactDecimal::checked_add(const ExactDecimal& o) const {
  return add_signed(*this, negative(), o, o.negative());
}

std::optional<ExactDecimal> ExactDecimal::checked_sub(const ExactDecimal& o) const {
  return add_signed(*this, negative(), o, !o.negative());
}

std::optional<ExactDecimal> ExactDecimal::checked_mul(const ExactDecimal& o) const {
  const bool neg = negative() != o.negative();
  const unsigned sc = scale() + o.scale();
  const uint128 a = magnitude(), b = o.magnitude();
  if ((a >> 64) == 0 && (b >> 64) == 0) {
    const uint128 p = a * b;
    if (p <= kMaxMagnitude && sc <= kMaxScale) return ExactDecimal(p, neg, sc, Unchecked{});
  }
  return reduce(mul_wide(a, b), static_cast<int>(sc), neg, RoundingMode::kHalfEven);
}

std::optional<ExactDecimal> ExactDecimal::checked_div(const ExactDecimal& o) const {
  if (o.is_zero()) return std::nullopt;
  const bool neg = negative() != o.negative();
  const uint128 d = o.magnitude();
  uint128 q = magnitude() / d;
  uint128 r = magnitude() % d;
  int sc = static_cast<int>(scale()) - static_cast<int>(o.scale());
  // Bring the quotient to scale 0 at least; its integer part must fit.
  while (sc < 0) {
    r *= 10;  // r < d < 2^96, so no overflow
    q = q * 10 + r / d;
    r %= d;
    if (q > kMaxMagnitude) return std::nullopt;
    ++sc;
  }
  while (r != 0 && sc < static_cast<int>(kMaxScale)) {
    const uint128 r10 = r * 10;
    const uint128 next = q * 10 + r10 / d;
    if (next > kMaxMagnitude) break;
    q = next;
    r = r10 % d;
    ++sc;
  }
  // Round on the remainder: compare 2r with d.
  const uint128 twice = r * 2;
  unsigned digit = 0;
  bool sticky = false;
  if (r != 0) {
    if (twice > d) { digit = 6; }
    else if (twice == d) { digit = 5; }
    else { digit = 1; }
  }
  return reduce(U192::from(q), sc, neg, RoundingMode::kHalfEven, digit, sticky);
}

std::optional<ExactDecimal> ExactDecimal::checked_rem(const ExactDecimal& o) const {
  if (o.is_zero()) return std::nullopt;
  const unsigned sa = scale(), sb = o.scale();
  const unsigned sc = sa > sb ? sa : sb;
  const U192 wa = sa < sb ? scale_up(magnitude(), sb - sa) : U192::from(magnitude());
  const U192 wb = sb < sa ? scale_up(o.magnitude(), sa - sb) : U192::from(o.magnitude());
  U192 rem;
  if (wa.w[2] == 0 && wb.w[2] == 0) {
    rem = U192::from(wa.low128() % wb.low128());
  } else {
    rem = divmod_wide(wa, wb).second;
  }
  // The remainder is below the divisor's aligned magnitude; it fits once reduced.
  return reduce(rem, static_cast<int>(sc), negative(), RoundingMode::kHalfEven);
}

ExactDecimal ExactDecimal::round_dp(unsigned places, RoundingMode mode) const {
  if (scale() <= places) return *this;
  const unsigned drop = scale() - places;
  if (hi_ == 0 && drop <= 19) {
    std::uint64_t m = lo_;
    const std::uint64_t p = kPow10[drop - 1];
    const bool sticky = drop > 1 && m % p != 0;
    m /= p;
    const unsigned digit = static_cast<unsigned>(m % 10);
    m /= 10;
    if (round_up(mode, negative(), (m & 1u) != 0, digit, sticky)) ++m;
    return ExactDecimal(m, negative(), places, Unchecked{});
  }
  uint128 m = magnitude();
  bool sticky = false;
  if (drop > 1) {
    const uint128 p = kPow10Wide[drop - 1];
    sticky = m % p != 0;
    m /= p;
  }
  const unsigned digit = static_cast<unsigned>(m % 10);
  m /= 10;
  if (round_up(mode, negative(), (m & 1u) != 0, digit, sticky)) ++m;  // m < 2^96 / 10 + 1
  return ExactDecimal(m, negative(), places, Unchecked{});
}

std::optional<ExactDecimal> ExactDecimal::rescale(unsigned new_scale, RoundingMode mode) const {
  if (new_scale > kMaxScale) return std::nullopt;
  if (new_scale <= scale()) return round_dp(new_scale, mode);
  const U192 w = scale_up(magnitude(), new_scale - scale());
  if (!w.fits96()) return std::nullopt;
  return ExactDecimal(w.low128(), negative(), new_scale, Unchecked{});
}

ExactDecimal ExactDecimal::normalized() const {
  uint128 m = magnitude();
  unsigned sc = scale();
  while (sc > 0 && m % 10 == 0) {
    m /= 10;
    --sc;
  }
  return ExactDecimal(m, negative(), sc, Unchecked{});
}

std::strong_ordering operator<=>(const ExactDecimal& a, const ExactDecimal& b) {
  const bool an = a.negative(), bn = b.negative();  // zero is never negative
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  const auto mag = compare_magnitudes(a, b);
  if (!an) return mag;
  return 0 <=> mag;
}

namespace {

// Reads plain notation: digits with an optional point and "_" after a digit.
// Fraction digits that do not fit are rounded half-even. Empty on any failure.
std::optional<ExactDecimal> parse_plain(std::string_view s) {
  bool neg = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    neg = s[i] == '-';
    ++i;
  }
  // Common prices and quantities fit 19 digits: read them in 64 bits.
  {
    std::uint64_t v = 0;
    int digits = 0;
    int frac = 0;
    bool point = false;
    bool ok = true;
    char prev = '\0';
    for (std::size_t j = i; j < s.size(); ++j) {
      const char c = s[j];
      if (c >= '0' && c <= '9') {
        if (++digits > 19) { ok = false; break; }
        v = v * 10 + static_cast<unsigned>(c - '0');
        if (point) ++frac;
      } else if (c == '.' && !point) {
        point = true;
      } else if (c == '_' && ((prev >= '0' && prev <= '9') || prev == '_')) {
      } else {
        return std::nullopt;  // the general reader would refuse it too
      }
      prev = c;
    }
    if (ok) {  // at most 19 digits: the scale is within range and the value fits
      if (digits == 0) return std::nullopt;
      return ExactDecimal::from_parts(v, neg, static_cast<unsigned>(frac));
    }
  }
  U192 acc;
  // Digits gather in 64 bits and move into `acc` 19 at a time.
  std::uint64_t chunk = 0;
  std::size_t chunk_digits = 0;
  auto flush = [&] {
    if (chunk_digits == 0) return;
    acc.mul_small(kPow10[chunk_digits]);
    acc.add(U192::from(chunk));
    chunk = 0;
    chunk_digits = 0;
  };
  auto push_digit = [&](unsigned d) {
    chunk = chunk * 10 + d;
    if (++chunk_digits == 19) flush();
  };
  int int_digits = 0;        // significant integer digits taken
  int frac_taken = 0;        // fraction digits held in `acc`
  bool any_digit = false;
  bool seen_point = false;
  bool leading = true;       // still in leading zeros of the integer part
  unsigned dropped_digit = 0;
  bool dropped_any = false;  // at least one fraction digit did not fit
  bool sticky = false;
  char prev = '\0';
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      const unsigned d = static_cast<unsigned>(c - '0');
      if (!seen_point) {
        if (leading && d == 0) { prev = c; continue; }
        leading = false;
        if (++int_digits > 29) return std::nullopt;
        push_digit(d);
      } else if (frac_taken < static_cast<int>(ExactDecimal::kMaxScale)) {
        push_digit(d);
        ++frac_taken;
      } else if (!dropped_any) {
        dropped_any = true;
        dropped_digit = d;
      } else {
        sticky = sticky || d != 0;
      }
    } else if (c == '_') {
      if (!((prev >= '0' && prev <= '9') || prev == '_')) return std::nullopt;
    } else if (c == '.') {
      if (seen_point) return std::nullopt;
      seen_point = true;
    } else {
      return std::nullopt;
    }
    prev = c;
  }
  if (!any_digit) return std::nullopt;
  flush();
  return reduce(acc, frac_taken, neg, RoundingMode::kHalfEven, dropped_digit, sticky);
}

}  // namespace

namespace {

// Why `s` is not a decimal in plain notation, in the decimal arithmetic's words: the
// first fault met reading from the left.
std::string_view plain_refusal(std::string_view s) {
  if (s.empty()) return "Invalid decimal: empty";
  std::size_t i = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  if (i < s.size() && s[i] == '_') return "Invalid decimal: must start lead with a number";
  bool point = false;
  bool digit = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.') {
      if (point) return "Invalid decimal: two decimal points";
      point = true;
    } else if (c != '_') {
      return "Invalid decimal: unknown character";
    }
  }
  if (!digit) return "Invalid decimal: no digits found";
  return "Invalid decimal: overflow from too many digits";
}

// An exponent as an unsigned 32-bit number reads: digits after an optional "+".
std::optional<std::uint32_t> exponent_u32(std::string_view t) {
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size()) return std::nullopt;
  return v;
}

std::string scale_refusal(long long scale) {
  return "Scale exceeds the maximum precision allowed: " + std::to_string(scale) + " > " +
         std::to_string(ExactDecimal::kMaxScale);
}

}  // namespace

// With an exponent mark the reason is the scientific reading's, in the decimal
// arithmetic's words: "Invalid decimal: empty" for "e5", "Scale exceeds the maximum
// precision allowed: 29 > 28" for "1.5e-28"; an exponent that is no number, "Failed to
// parse".
std::expected<ExactDecimal, std::string> parse_decimal_text(std::string_view text) {
  const std::string_view s = trim_unicode_whitespace(text);
  if (auto plain = parse_plain(s)) return *plain;
  // Scientific notation; its reason is the answer whenever plain notation failed.
  static constexpr std::string_view kFailed = "Failed to parse";
  const std::size_t e = s.find_first_of("eE");
  if (e == std::string_view::npos) return std::unexpected(std::string(kFailed));
  std::string_view exp_text = s.substr(e + 1);
  const bool exp_neg = !exp_text.empty() && exp_text[0] == '-';
  if (exp_neg) exp_text.remove_prefix(1);
  const auto mantissa = parse_plain(s.substr(0, e));
  // Built in place: moving a short text into the answer trips g++ 12's -Warray-bounds.
  if (!mantissa) return std::expected<ExactDecimal, std::string>(std::unexpect, plain_refusal(s.substr(0, e)));
  const auto magnitude = exponent_u32(exp_text);
  if (!magnitude) return std::unexpected(std::string(kFailed));
  if (*magnitude > ExactDecimal::kMaxScale) return std::unexpected(scale_refusal(*magnitude));
  const long long exponent = exp_neg ? -static_cast<long long>(*magnitude) : *magnitude;
  const long long new_scale = static_cast<long long>(mantissa->scale()) - exponent;
  if (new_scale > static_cast<long long>(ExactDecimal::kMaxScale)) return std::unexpected(scale_refusal(new_scale));
  auto value = reduce(U192::from(mantissa->magnitude()), static_cast<int>(new_scale), mantissa->negative(),
                      RoundingMode::kHalfEven);
  if (!value) return std::unexpected(std::string("Number exceeds maximum value that can be represented."));
  return *value;
}

std::string f64_plain_text(double value) {
  if (!std::isfinite(value)) {
    return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  }
  // Shortest round-trip digits, then spelled out without exponent (zero padded),
  // so 1e30 is "1" followed by 30 zeros rather than the binary value's digits.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  std::string out;
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exp_text = sci.substr(e + 1);
  const bool exp_neg = exp_text.front() == '-';
  if (exp_text.front() == '+' || exp_text.front() == '-') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  if (exp_neg) exponent = -exponent;
  // value = 0.digits * 10^(exponent + 1)
  const int point = exponent + 1;  // digits before the point
  const int n = static_cast<int>(digits.size());
  if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(digits);
  } else if (point >= n) {
    out.append(digits);
    out.append(static_cast<std::size_t>(point - n), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

std::optional<ExactDecimal> decimal_from_f64(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  if (std::fabs(value) >= 79228162514264337593543950336.0) return std::nullopt;
  if (auto d = parse_plain(f64_plain_text(value))) return d;
  // The shortest text did not fit: take the float's own binary value, correctly
  // rounded to 28 significant digits.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 27);
  auto d = parse_decimal_text(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
  if (d) return *d;
  return std::nullopt;
}

DecimalJsonNumber decimal_json_number(const ExactDecimal& value) {
  DecimalJsonNumber out;
  out.integer = value.to_i64();
  if (!out.integer) out.real = value.to_f64();
  return out;
}

}  // namespace corvane::core
