/*
 * Reads JSON text with one cursor, p_, that moves forward through the bytes up to end_ and checks
 * syntax as it goes. Record readers pull scalars, keys and elements one at a time. Whole values go
 * through parse_into, where parse_member, parse_array and parse_object gather members on stacks
 * shared by all nesting levels. An opened container is walked until next_key or next_element
 * answers false, then ended, which keeps the depth count and the per-level first_ flags in step. A
 * key read by next_key leaves its colon pending for the read that follows. Strings come out as
 * views into the text or into a scratch buffer that later strings overwrite.
 */
#include "core/json/text_source.hpp"

#include "core/text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json/messages.hpp"

namespace corvane::core::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bytes that end a plain run inside a string: the quote, the backslash, control
// characters and every non-ASCII byte (checked as UTF-8).
constexpr auto kStringStop = [] {
  // Indexed by the byte as unsigned char: a plain char may be negative for non-ASCII bytes and
  // would index before the array.
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

// Skips bytes that need no attention inside a string, sixteen or eight at a time where
// it can.
const char* scan_plain(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i slash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1f);
  // A full block must remain, so the load does not read past end; the shorter tail falls to the
  // loops below.
  while (end - p >= 16) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // A byte at most 0x1f is its own maximum with 0x1f; a non-ASCII byte has its top bit.
    const __m128i stop = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(w, quote), _mm_cmpeq_epi8(w, slash)),
                                      _mm_cmpeq_epi8(_mm_max_epu8(w, control), control));
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop) | _mm_movemask_epi8(w));
    // Bit k of the mask stands for byte k, so the lowest set bit is the first byte to stop at: a
    // mask of 0b101000 answers p + 3.
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  // Eight bytes are tested in one integer. After the XOR a matching byte is zero, and (x - 1) & ~x
  // raises the top bit of a zero byte. Subtracting 0x20 borrows for control characters, and or-ing
  // in w itself flags the non-ASCII bytes.
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  while (end - p >= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    std::uint64_t quote = w ^ (kOnes * '"');
    std::uint64_t slash = w ^ (kOnes * '\\');
    std::uint64_t special = (((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) |
                             (w - kOnes * 0x20) | w) &
                            kHigh;
    if (special) {
      // The lowest flagged byte is exact (borrows only carry upwards).
      if constexpr (std::endian::native == std::endian::little) {
        // The flag is the top bit of its byte, so dividing the bit position by eight gives the
        // byte: bit 23 means byte 2.
        return p + (std::countr_zero(special) >> 3);
      }
      // On a big-endian machine the lowest bits belong to the last byte in the text, so the byte
      // loop below finds the stop within this word.
      break;
    }
    p += 8;
  }
  while (p < end && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
  // The answer equals end when no stop byte was found, so a caller has to test for end before it
  // reads the byte.
  return p;
}

// Whether the n bytes at a and b agree: short keys compared a word at a time (the last
// word overlapping the one before), without a call.
bool same_bytes(const char* a, const char* b, std::size_t n) {
  // The second argument only picks the word's width; its value is overwritten. Copying with memcpy
  // keeps reads at odd addresses legal.
  const auto word = [](const char* p, auto w) {
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 8) {
    std::size_t i = 0;
    // Stops while one to eight bytes remain, which the final overlapping word covers. For n = 17
    // it compares the words at 0 and 8, then the last one at 9.
    for (; i + 8 < n; i += 8)
      if (word(a + i, std::uint64_t{}) != word(b + i, std::uint64_t{})) return false;
    return word(a + n - 8, std::uint64_t{}) == word(b + n - 8, std::uint64_t{});
  }
  if (n >= 4) {
    // Two four-byte words cover lengths four to seven: for n = 5 they start at 0 and 1 and share
    // three bytes.
    return word(a, std::uint32_t{}) == word(b, std::uint32_t{}) &&
           word(a + n - 4, std::uint32_t{}) == word(b + n - 4, std::uint32_t{});
  }
  // At most three bytes get here; two empty ranges count as equal.
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Length of the valid UTF-8 sequence at p, or 0.
int utf8_length(const unsigned char* p, const unsigned char* end) {
  unsigned char b = *p;
  // The bound is tested before the byte is read, so a sequence cut off by the end of the text is
  // invalid and nothing past the end is touched.
  auto cont = [&](int k) { return p + k < end && (p[k] & 0xc0) == 0x80; };
  // Lead bytes start at 0xc2 because 0xc0 and 0xc1 could only encode ASCII in an overlong form.
  // Those two and stray continuation bytes fall through to 0.
  if (b >= 0xc2 && b <= 0xdf) return cont(1) ? 2 : 0;
  if (b >= 0xe0 && b <= 0xef) {
    if (!cont(1) || !cont(2)) return 0;
    if (b == 0xe0 && p[1] < 0xa0) return 0;   // overlong
    if (b == 0xed && p[1] >= 0xa0) return 0;  // surrogate
    return 3;
  }
  if (b >= 0xf0 && b <= 0xf4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // Overlong again: a value below U+10000 has a shorter form.
    if (b == 0xf0 && p[1] < 0x90) return 0;
    // Anything from here on would lie above U+10FFFF, the last code point.
    if (b == 0xf4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}


// Answers -1 for a character that is no hex digit, so the caller can tell it from the digit 0.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// For a number that does not fit a double: true when it is too large (as opposed to too
// small, which reads as zero).
bool overflows(std::string_view token) {
  // Compares only the decimal exponent of the leading digit with zero, which is enough because the
  // caller already knows that the value does not fit. For 123.4e400 the magnitude is 3 and the sum
  // 403, so it is too large; for 0.001e-400 it is -2 and the sum -402, so it is too small.
  std::size_t i = 0;
  if (i < token.size() && token[i] == '-') ++i;
  long long magnitude = 0;  // position of the first significant digit relative to the point
  bool seen_nonzero = false;
  bool after_point = false;
  long long int_digits = 0;
  long long leading_frac_zeros = 0;
  for (; i < token.size() && token[i] != 'e' && token[i] != 'E'; ++i) {
    char c = token[i];
    if (c == '.') {
      after_point = true;
      continue;
    }
    if (!after_point) {
      if (seen_nonzero || c != '0') {
        seen_nonzero = true;
        ++int_digits;
      }
    } else if (!seen_nonzero) {
      if (c == '0') {
        ++leading_frac_zeros;
      } else {
        seen_nonzero = true;
      }
    }
  }
  // Counts as if the number were written 0.ddd times a power of ten: 123 gives 3, and 0.001 gives
  // -2 for its two zeros after the point.
  magnitude = int_digits > 0 ? int_digits : -leading_frac_zeros;
  long long exp = 0;
  if (i < token.size()) {
    ++i;
    bool neg = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) neg = token[i++] == '-';
    for (; i < token.size(); ++i) {
      // Growth stops once the exponent reaches a billion, so an exponent of any length stays well
      // inside a long long; its sign still decides the answer.
      if (exp < 1'000'000'000) exp = exp * 10 + (token[i] - '0');
    }
    if (neg) exp = -exp;
  }
  return magnitude + exp > 0;
}

}  // namespace

Error TextSource::at(std::string message, const char* pos) const {
  std::uint32_t line = 1;
  const char* line_start = begin_;
  for (const char* q = begin_; q < pos; ++q) {
    if (*q == '\n') {
      ++line;
      line_start = q + 1;
    }
  }
  return Error(std::move(message), line, static_cast<std::uint32_t>(pos - line_start));
}

// To be called once the root value has been read: whitespace may follow it, and any other byte is
// an error.
Status TextSource::finish() {
  skip_ws();
  if (p_ != end_) return std::unexpected(peek_error(msg::kTrailingCharacters));
  return {};
}

Status TextSource::parse_colon() {
  // Cleared before the checks, so the flag is down even when the colon turns out to be missing.
  colon_pending_ = false;
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofObject));
  if (*p_ != ':') return std::unexpected(peek_error(msg::kExpectedColon));
  ++p_;
  return {};
}

Status TextSource::ident_bytes(std::string_view rest) {
  for (char expected : rest) {
    if (p_ == end_) return std::unexpected(here(msg::kEofValue));
    // The cursor moves past the byte before it is compared, so a mismatch is reported with the
    // wrong byte already consumed.
    if (*p_++ != expected) return std::unexpected(here(msg::kExpectedIdent));
  }
  return {};
}

namespace {

// Indexed by the number of fraction digits. Each of these powers is held exactly by a double,
// which the single division in `number` depends on.
constexpr double kExactPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Whether the 8 bytes at `p` are all digits, and then their value (in text order).
bool eight_digits(const char* p, std::uint64_t& value) {
  // The caller makes sure that eight bytes remain. The first digit of the text has to sit in the
  // lowest byte, hence the swap on big-endian machines.
  std::uint64_t v = 0;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = std::byteswap(v);
  // Every byte 0x30..0x39: its high nibble is 3, and adding 6 does not carry out of it.
  if ((v & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL ||
      ((v + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) != 0x3030303030303030ULL)
    return false;
  v -= 0x3030303030303030ULL;
  // Puts a two-digit number in every second byte: for 12345678, bytes 0, 2, 4 and 6 now hold 12,
  // 34, 56 and 78. The bytes between hold leftovers that the masks below drop.
  v = v * 10 + (v >> 8);  // pairs of digits
  // Each product puts its weighted sum in the upper 32 bits. The first takes 12 and 56 and gives
  // 12 * 1000000 + 56 * 100, the second takes 34 and 78 and gives 34 * 10000 + 78; together they
  // make 12345678.
  value = (((v & 0x000000FF000000FFULL) * (100 + (1000000ULL << 32))) +
           (((v >> 16) & 0x000000FF000000FFULL) * (1 + (10000ULL << 32)))) >>
          32;
  return true;
}

}  // namespace

// For a negative number the caller has already consumed the minus sign, which is why the token
// starts one byte back. Integers that fit become 64-bit integers; the rest become doubles, by a
// short exact route or through from_chars.
Status TextSource::number(bool positive, Scalar& out) {
  const char* start = positive ? p_ : p_ - 1;
  if (p_ == end_) return std::unexpected(here(msg::kEofValue));
  // The digits are gathered while they are scanned (up to 19, which a u64 always holds),
  // so short numbers need no second pass.
  std::uint64_t mantissa = 0;
  int digits = 0;
  // Digits past the nineteenth are counted but not added, so the mantissa cannot overflow and the
  // count later tells whether it is complete.
  const auto take = [&](char d) {
    if (digits < 19) mantissa = mantissa * 10 + static_cast<unsigned>(d - '0');
    ++digits;
  };
  char c = *p_++;
  // A zero may not be followed by another digit, so 01 is refused while 0 and 0.5 pass.
  if (c == '0') {
    if (p_ < end_ && is_digit(*p_)) return std::unexpected(peek_error(msg::kInvalidNumber));
    take(c);
  } else if (c >= '1' && c <= '9') {
    take(c);
    // Long integers (times in nanoseconds) eight digits at a time while all of them count.
    std::uint64_t eight = 0;
    // Starting at no more than 11 digits keeps the total within 19. A 19-digit time takes one
    // digit, then eight, then eight more, and the last two singly.
    while (digits <= 11 && end_ - p_ >= 8 && eight_digits(p_, eight)) {
      mantissa = mantissa * 100'000'000 + eight;
      digits += 8;
      p_ += 8;
    }
    while (p_ < end_ && is_digit(*p_)) take(*p_++);
  } else {
    return std::unexpected(here(msg::kInvalidNumber));
  }
  bool is_float = false;
  int fraction = 0;
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!(p_ < end_ && is_digit(*p_))) {
      return std::unexpected(peek_error(p_ < end_ ? msg::kInvalidNumber : msg::kEofValue));
    }
    // Fraction digits go on filling the same mantissa, so 12.34 leaves a mantissa of 1234 and a
    // fraction of 2.
    const int before = digits;
    while (p_ < end_ && is_digit(*p_)) take(*p_++);
    fraction = digits - before;
    is_float = true;
  }
  bool exponent = false;
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    // The exponent is only checked for syntax here; its value is worked out by from_chars, which
    // reads the whole token again.
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return std::unexpected(here(msg::kEofValue));
    if (!is_digit(*p_++)) return std::unexpected(here(msg::kInvalidNumber));
    while (p_ < end_ && is_digit(*p_)) ++p_;
    is_float = true;
    exponent = true;
  }
  if (!is_float) {
    std::uint64_t mag = mantissa;
    // The largest 19-digit number is below 2^64, so the mantissa is the value. With 20 digits or
    // more from_chars decides: 18446744073709551615 still fits, and one more does not and is read
    // as a double further down.
    bool fits = digits <= 19;
    if (!fits) {
      const char* first = positive ? start : start + 1;
      fits = std::from_chars(first, p_, mag).ec == std::errc();
    }
    if (fits) {
      if (positive) {
        out.kind = Kind::unsigned_int;
        out.u = mag;
        return {};
      }
      // An integer has no negative zero, so -0 is answered as a double to keep its sign.
      if (mag == 0) {
        out.kind = Kind::floating;
        out.d = -0.0;
        return {};
      }
      // A magnitude of exactly 2^63 is let in because it is the lowest signed value. Subtracting
      // from zero in unsigned arithmetic avoids the overflow that negating a signed number would
      // have there.
      if (mag <= (std::uint64_t{1} << 63)) {
        out.kind = Kind::signed_int;
        out.i = static_cast<std::int64_t>(0 - mag);
        return {};
      }
    }
  }
  // Prices are short decimals: with at most 15 digits and no exponent the digits make an
  // integer a double holds exactly, and one division by an exact power of ten rounds
  // correctly, as from_chars would.
  if (!exponent && digits <= 15) {
    // For 12.34 this is 1234 / 100: both operands are exact, so the division rounds once.
    const double quick = static_cast<double>(mantissa) / kExactPow10[fraction];
    out.kind = Kind::floating;
    out.d = positive ? quick : -quick;
    // The token is kept beside the double, for readers that want the digits as written.
    out.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
    return {};
  }
  double d = 0;
  auto r = std::from_chars(start, p_, d);
  if (r.ec == std::errc::result_out_of_range) {
    // from_chars gives the same error code for too large and too small. 1e400 is refused, while
    // 1e-400 is read as zero with the sign of the token.
    if (overflows(std::string_view(start, static_cast<std::size_t>(p_ - start)))) {
      return std::unexpected(here(msg::kNumberOutOfRange));
    }
    d = positive ? 0.0 : -0.0;
  } else if (r.ec != std::errc() || !std::isfinite(d)) {
    return std::unexpected(here(msg::kNumberOutOfRange));
  }
  out.kind = Kind::floating;
  out.d = d;
  // Readers that need more digits than a double holds (exact decimals) read these.
  out.text = std::string_view(start, static_cast<std::size_t>(p_ - start));
  return {};
}

Result<std::uint16_t> TextSource::hex4() {
  // With fewer than four bytes left the text ends inside the escape, so the cursor goes to the end
  // and the end is what gets reported.
  if (end_ - p_ < 4) {
    p_ = end_;
    return std::unexpected(here(msg::kEofString));
  }
  int v = 0;
  bool ok = true;
  // All four characters are looked at and consumed before a bad one is reported, so the error lies
  // after the group whichever of them was wrong.
  for (int k = 0; k < 4; ++k) {
    int h = hex_value(p_[k]);
    if (h < 0) ok = false;
    v = v * 16 + (h < 0 ? 0 : h);
  }
  p_ += 4;
  if (!ok) return std::unexpected(here(msg::kInvalidEscape));
  return static_cast<std::uint16_t>(v);
}

// Entered just after the backslash; appends the decoded character to scratch and leaves the cursor
// after the escape.
Status TextSource::escape(std::string& scratch) {
  if (p_ == end_) return std::unexpected(here(msg::kEofString));
  char c = *p_++;
  switch (c) {
    case '"': scratch += '"'; return {};
    case '\\': scratch += '\\'; return {};
    case '/': scratch += '/'; return {};
    case 'b': scratch += '\b'; return {};
    case 'f': scratch += '\f'; return {};
    case 'n': scratch += '\n'; return {};
    case 'r': scratch += '\r'; return {};
    case 't': scratch += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(here(msg::kInvalidEscape));
  }
  auto n = hex4();
  if (!n) return std::unexpected(std::move(n.error()));
  // The second half of a surrogate pair may not come first.
  if (*n >= 0xdc00 && *n <= 0xdfff) return std::unexpected(here(msg::kLoneLeadingSurrogate));
  if (*n < 0xd800 || *n > 0xdbff) {
    append_utf8(scratch, static_cast<char32_t>(*n));
    return {};
  }
  std::uint16_t n1 = *n;
  if (p_ == end_) return std::unexpected(here(msg::kEofString));
  if (*p_++ != '\\') return std::unexpected(here(msg::kUnexpectedEndOfHexEscape));
  if (p_ == end_) return std::unexpected(here(msg::kEofString));
  if (*p_++ != 'u') return std::unexpected(here(msg::kUnexpectedEndOfHexEscape));
  auto n2 = hex4();
  if (!n2) return std::unexpected(std::move(n2.error()));
  if (*n2 < 0xdc00 || *n2 > 0xdfff) return std::unexpected(here(msg::kLoneLeadingSurrogate));
  // Ten bits come from each half: for D83D and DE00 that is 0x3D shifted to 0xF400, plus 0x200,
  // plus 0x10000, which makes U+1F600.
  std::uint32_t cp = ((static_cast<std::uint32_t>(n1 - 0xd800) << 10) |
                      static_cast<std::uint32_t>(*n2 - 0xdc00)) +
                     0x10000;
  append_utf8(scratch, static_cast<char32_t>(cp));
  return {};
}

// Entered after the opening quote. A string without escapes is answered as a view into the text,
// with no copy. The first escape switches to scratch, and the view then lasts until scratch is
// used again.
Status TextSource::string(std::string& scratch, std::string_view& out) {
  bool copied = false;
  // Invalid UTF-8 is remembered and reported at the closing quote. A control character, a bad
  // escape or a missing end met later in the string is therefore reported instead of it.
  bool bad_utf8 = false;
  const char* run = p_;
  for (;;) {
    p_ = scan_plain(p_, end_);
    if (p_ == end_) return std::unexpected(here(msg::kEofString));
    auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      if (copied) {
        // Adds the plain run after the last escape: for ab\ncd, scratch took ab and the newline
        // earlier and takes cd here.
        scratch.append(run, p_);
        out = scratch;
      } else {
        out = std::string_view(run, static_cast<std::size_t>(p_ - run));
      }
      ++p_;
      if (bad_utf8) return std::unexpected(here(msg::kInvalidUnicode));
      return {};
    }
    if (c == '\\') {
      if (!copied) {
        // Cleared at the first escape only, since scratch may still hold an earlier string.
        scratch.clear();
        copied = true;
      }
      scratch.append(run, p_);
      ++p_;
      if (auto st = escape(scratch); !st) return st;
      // The next plain run starts after the escape, whose decoded form is already in scratch.
      run = p_;
      continue;
    }
    if (c < 0x20) {
      ++p_;
      return std::unexpected(here(msg::kControlCharacter));
    }
    // Only bytes from 0x80 up get here, as every other stop byte was dealt with above; a length of
    // 0 therefore means a broken sequence.
    int n = utf8_length(reinterpret_cast<const unsigned char*>(p_),
                        reinterpret_cast<const unsigned char*>(end_));
    if (n == 0) {
      bad_utf8 = true;
      ++p_;
    } else {
      p_ += n;
    }
  }
}

Status TextSource::enter() {
  // Counts down before it tests, so a remaining depth of 1 opens nothing more. Whoever enters must
  // call leave once the closing bracket is consumed, or later siblings would run out of levels.
  if (--remaining_depth_ == 0) return std::unexpected(peek_error(msg::kRecursionLimit));
  return {};
}

Result<Kind> TextSource::peek() {
  if (auto st = prepare(); !st) return std::unexpected(std::move(st.error()));
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  // Judged by the first byte alone: a misspelt null still answers Kind::null here and fails when
  // it is read.
  switch (*p_) {
    case 'n': return Kind::null;
    case 't':
    case 'f': return Kind::boolean;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Kind::floating;
    case '"': return Kind::string;
    case '[': return Kind::array;
    case '{': return Kind::object;
    default: return std::unexpected(peek_error(msg::kExpectedValue));
  }
}

Result<Scalar> TextSource::scalar() {
  // Built in the answer itself (every path returns `out`): a scalar assembled beside it
  // and copied in would be read back before its field stores settle, and the copy's wide
  // loads stall on them.
  Result<Scalar> out(std::in_place);
  Status st = prepare();
  if (st) {
    skip_ws();
    if (p_ == end_) st = std::unexpected(peek_error(msg::kEofValue));
  }
  if (!st) {
    out = std::unexpected(std::move(st.error()));
    return out;
  }
  Scalar& s = *out;
  switch (*p_) {
    case 'n':
      ++p_;
      st = ident("ull");
      s.kind = Kind::null;
      break;
    case 't':
      ++p_;
      st = ident("rue");
      s.kind = Kind::boolean;
      s.boolean = true;
      break;
    case 'f':
      ++p_;
      st = ident("alse");
      s.kind = Kind::boolean;
      break;
    case '-':
      ++p_;
      // The minus sign is consumed first, as `number` expects when it is told the value is not
      // positive.
      st = number(false, s);
      break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':
      st = number(true, s);
      break;
    case '"':
      ++p_;
      // The text may lie in scratch_, so it has to be used before another string is read through
      // that buffer.
      st = string(scratch_, s.text);
      s.kind = Kind::string;
      break;
    // The bracket stays unread, so the caller can go on with begin_array or begin_object.
    case '[': s.kind = Kind::array; break;
    case '{': s.kind = Kind::object; break;
    default: st = std::unexpected(peek_error(msg::kExpectedValue)); break;
  }
  // Replaces the partly filled scalar, so a failed read does not hand out a kind or a value.
  if (!st) out = std::unexpected(std::move(st.error()));
  return out;
}

// peek() and, on a null, scalar() in one step, without the scalar's answer.
Result<bool> TextSource::take_null() {
  if (auto st = prepare(); !st) return std::unexpected(std::move(st.error()));
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  switch (*p_) {
    case 'n': break;
    case 't': case 'f': case '-': case '"': case '[': case '{':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return false;
    default: return std::unexpected(peek_error(msg::kExpectedValue));
  }
  // Only now is anything of the value consumed; on a false answer the cursor still stands at its
  // first byte.
  ++p_;
  if (auto st = ident("ull"); !st) return std::unexpected(std::move(st.error()));
  return true;
}

// Flattened: the number scans run inline, one row per call.
[[gnu::flatten]] std::optional<std::size_t> TextSource::number_row(std::span<Scalar> out) {
  // Only where a value may start (no key's colon pending), with a nesting level to spare,
  // and not while a whole value is parsed for its literals.
  if (colon_pending_ || remaining_depth_ <= 1 || literals_ != nullptr || out.empty()) return std::nullopt;
  skip_ws();
  // The place to return to when the row is given up. No nesting level is entered on the way, so
  // putting the cursor back is enough.
  const char* const start = p_;
  if (p_ == end_ || *p_ != '[') return std::nullopt;
  ++p_;
  // Compact rows have no spaces: the space skip is entered only at a space.
  const auto spaces = [this] {
    if (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) skip_ws();
  };
  std::size_t n = 0;
  for (;;) {
    spaces();
    // A further number after out is full means the array is longer than the caller allows: [1,2,3]
    // with room for two is given up at the 3.
    if (p_ == end_ || n == out.size()) break;
    Scalar& s = out[n];
    // The caller may pass the same slots for row after row, and `number` sets only the fields of
    // the kind it finds.
    s = Scalar{};
    const char c = *p_;
    // Also ends the attempt at the closing bracket of an empty array, which is left to the reader
    // that goes element by element.
    if (c != '-' && !(c >= '0' && c <= '9')) break;
    if (c == '-') ++p_;
    // The error is dropped on purpose: the slower reading meets the same number again and reports
    // it.
    if (!number(c != '-', s)) break;
    ++n;
    spaces();
    if (p_ == end_) break;
    if (*p_ == ',') {
      ++p_;
      continue;
    }
    if (*p_ != ']') break;
    ++p_;
    // Kept so that the row can be put back should the reader refuse one of its numbers.
    row_start_ = start;
    return n;
  }
  p_ = start;
  return std::nullopt;
}

Status TextSource::begin_object() {
  if (auto st = prepare(); !st) return st;
  skip_ws();
  if (p_ == end_ || *p_ != '{') return std::unexpected(invalid_type_here(msg::kExpectMap));
  // The depth is checked before the bracket is consumed, so a refusal is placed at the bracket.
  if (auto st = enter(); !st) return st;
  ++p_;
  ++level_;
  // Every open container has its own flag, so that after a nested one is closed the outer one
  // still knows that it needs a comma.
  first_[static_cast<std::size_t>(level_)] = true;
  return {};
}

// On true the cursor stands at the key's opening quote, with any comma consumed; on false it
// stands at the closing brace, which the caller consumes.
Result<bool> TextSource::has_next_key(bool& first) {
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofObject));
  char c = *p_;
  if (c == '}') return false;
  // A comma before the first key does not take this branch and is refused below, where a key has
  // to be a string.
  if (c == ',' && !first) {
    ++p_;
    skip_ws();
    if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
    c = *p_;
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(msg::kExpectedObjectCommaOrEnd));
  }
  if (c == '"') return true;
  // A closing brace can get here only after a comma, as in {"a":1,}; without the comma it ended
  // the object above.
  if (c == '}') return std::unexpected(peek_error(msg::kTrailingComma));
  return std::unexpected(peek_error(msg::kKeyMustBeString));
}

Result<bool> TextSource::read_key(std::string_view& key) {
  ++p_;
  // Keys have their own scratch buffer, so reading a string value with escapes does not overwrite
  // the key it belongs to.
  if (auto st = string(key_scratch_, key); !st) return std::unexpected(std::move(st.error()));
  colon_pending_ = true;
  return true;
}

Result<bool> TextSource::next_key(std::string_view& key) {
  bool first = first_[static_cast<std::size_t>(level_)];
  auto more = has_next_key(first);
  first_[static_cast<std::size_t>(level_)] = first;
  if (!more || !*more) return more;
  return read_key(key);
}

Result<bool> TextSource::next_key_guess(std::string_view& key, std::string_view quoted, bool& guessed) {
  guessed = false;
  const auto level = static_cast<std::size_t>(level_);
  // Compact text: `,"` between keys and `"` first are what has_next_key would find.
  if (!first_[level] && end_ - p_ >= 2 && p_[0] == ',' && p_[1] == '"') {
    // Takes the comma alone and leaves the cursor at the quote, where the other two branches also
    // leave it.
    ++p_;
  } else if (first_[level] && p_ < end_ && *p_ == '"') {
    first_[level] = false;
  } else {
    bool first = first_[level];
    auto more = has_next_key(first);
    first_[level] = first;
    if (!more || !*more) return more;
  }
  // The writer's form of a key reads back as that key, ending at its closing quote: a
  // text that holds it byte for byte is the key, valid, with nothing left to check.
  if (quoted.size() >= 2 && static_cast<std::size_t>(end_ - p_) >= quoted.size() &&
      same_bytes(p_, quoted.data(), quoted.size())) {
    // The quoted form holds both quotes, so the cursor lands after the closing one, just where
    // read_key would leave it.
    p_ += quoted.size();
    colon_pending_ = true;
    guessed = true;
    return true;
  }
  // The comma and the first flag are already dealt with, so the key is read directly; calling
  // next_key here would look for a second comma.
  return read_key(key);
}

// Relies on next_key having answered false: the cursor is then at the closing brace, which is
// stepped over without a test.
Status TextSource::end_object() {
  skip_ws();
  ++p_;  // the '}' that ended the walk
  leave();
  --level_;
  return {};
}

Status TextSource::begin_array() {
  if (auto st = prepare(); !st) return st;
  skip_ws();
  if (p_ == end_ || *p_ != '[') return std::unexpected(invalid_type_here(msg::kExpectSequence));
  if (auto st = enter(); !st) return st;
  ++p_;
  ++level_;
  first_[static_cast<std::size_t>(level_)] = true;
  return {};
}

Result<bool> TextSource::has_next_element(bool& first) {
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofList));
  char c = *p_;
  if (c == ']') return false;
  // As for keys, but the byte that starts the element is not judged here: [,1] answers true and
  // the value's reader then fails at the comma.
  if (c == ',' && !first) {
    ++p_;
    skip_ws();
    if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
    c = *p_;
  } else if (first) {
    first = false;
  } else {
    return std::unexpected(peek_error(msg::kExpectedListCommaOrEnd));
  }
  if (c == ']') return std::unexpected(peek_error(msg::kTrailingComma));
  return true;
}

Result<bool> TextSource::next_element() {
  bool first = first_[static_cast<std::size_t>(level_)];
  auto more = has_next_element(first);
  first_[static_cast<std::size_t>(level_)] = first;
  return more;
}

// The count is not needed, because in text an overlong array is reported by position. A pair
// reader given [1,2,3] stops at the comma and gets trailing characters; given [1,2,] it gets a
// trailing comma.
Status TextSource::end_array(std::size_t) {
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofList));
  char c = *p_;
  if (c == ']') {
    ++p_;
    leave();
    --level_;
    return {};
  }
  if (c == ',') {
    ++p_;
    skip_ws();
    if (p_ < end_ && *p_ == ']') return std::unexpected(peek_error(msg::kTrailingComma));
  }
  return std::unexpected(peek_error(msg::kTrailingCharacters));
}

Error TextSource::close_object(Error e) {
  // An error that already has a position was placed nearer its cause, so it passes through
  // unchanged.
  if (e.has_position()) return e;
  skip_ws();
  if (p_ < end_ && *p_ == '}') ++p_;
  return at(std::move(e.message), p_);
}

Error TextSource::close_array(Error e) {
  if (e.has_position()) return e;
  skip_ws();
  if (p_ < end_) {
    if (*p_ == ']') {
      ++p_;
    } else if (*p_ == ',') {
      ++p_;
      skip_ws();
    }
  }
  return at(std::move(e.message), p_);
}

// A skipped string is still decoded, so bad escapes, control characters and invalid UTF-8 fail
// here too.
Status TextSource::ignore_string() {
  std::string_view unused;
  return string(scratch_, unused);
}

Status TextSource::ignore_number() {
  // Syntax only: a skipped number is never converted.
  if (p_ == end_) return std::unexpected(here(msg::kEofValue));
  // As the value is not worked out, 1e400 can be skipped although `scalar` refuses it as out of
  // range.
  char c = *p_++;
  if (c == '0') {
    if (p_ < end_ && is_digit(*p_)) return std::unexpected(peek_error(msg::kInvalidNumber));
  } else if (c >= '1' && c <= '9') {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  } else {
    return std::unexpected(here(msg::kInvalidNumber));
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (!(p_ < end_ && is_digit(*p_))) {
      return std::unexpected(peek_error(p_ < end_ ? msg::kInvalidNumber : msg::kEofValue));
    }
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) return std::unexpected(here(msg::kEofValue));
    if (!is_digit(*p_++)) return std::unexpected(here(msg::kInvalidNumber));
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  return {};
}

// Moves out the entries of one object, which lie on top of those of the objects around it, and
// cuts the stack back to where that object began. The stack keeps its room for the next object.
std::vector<Object::Entry> TextSource::take_entries(std::size_t base) {
  std::vector<Object::Entry> entries(
      std::make_move_iterator(entry_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
      std::make_move_iterator(entry_stack_.end()));
  entry_stack_.resize(base);
  return entries;
}

// The entries from `base` on, sorted by key with the last of repeated keys kept; each
// entry moves once.
std::vector<Object::Entry> TextSource::take_sorted_entries(std::size_t base) {
  const std::size_t n = entry_stack_.size() - base;
  // Stays valid because nothing is pushed to the stack until the entries have been moved out.
  const Object::Entry* e = entry_stack_.data() + base;
  auto key = [&](std::uint32_t i) { return std::string_view(e[i].first); };
  // Most keys of an object differ in their first byte, which settles their order without
  // a call.
  const auto less = [](std::string_view a, std::string_view b) {
    // Compared as unsigned bytes, which is how string_view orders characters; a signed comparison
    // would put non-ASCII keys elsewhere and contradict the fallback.
    if (!a.empty() && !b.empty() && a[0] != b[0])
      return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
    return a < b;
  };
  order_.resize(n);
  bool sorted = true;
  // Equal neighbours count as unsorted, so an object passed on by the quick exit has strictly
  // rising keys and no repeats.
  for (std::uint32_t i = 0; i < n; ++i) {
    order_[i] = i;
    if (i > 0 && !less(key(i - 1), key(i))) sorted = false;
  }
  if (sorted) return take_entries(base);
  if (n <= 32) {
    // Insertion sort on the indices, for small objects. Shifting stops at an equal key, so
    // repeated keys keep their text order, as with the stable sort below.
    for (std::size_t i = 1; i < n; ++i) {
      std::uint32_t x = order_[i];
      std::size_t j = i;
      for (; j > 0 && less(key(x), key(order_[j - 1])); --j) order_[j] = order_[j - 1];
      order_[j] = x;
    }
  } else {
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return less(key(a), key(b)); });
  }
  std::vector<Object::Entry> entries;
  entries.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    // An entry is dropped when the next one has the same key: {"b":1,"a":2,"b":3} gives a:2 and
    // b:3. The two keys compared belong to entries not yet moved, so both are still whole.
    if (k + 1 < n && key(order_[k + 1]) == key(order_[k])) continue;
    entries.push_back(std::move(entry_stack_[base + order_[k]]));
  }
  entry_stack_.resize(base);
  return entries;
}

// Skips one value without a nesting limit (an explicit stack of brackets).
Status TextSource::ignore_value() {
  // Holds the brackets around the innermost open container, which is in `current` while its end or
  // next member is looked for. In [1,{}] the brace closes at once, the square bracket is popped
  // back as current, and its end empties the stack.
  std::string stack;
  for (;;) {
    skip_ws();
    if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
    char frame = 0;
    switch (*p_) {
      case 'n':
        ++p_;
        if (auto st = ident("ull"); !st) return st;
        break;
      case 't':
        ++p_;
        if (auto st = ident("rue"); !st) return st;
        break;
      case 'f':
        ++p_;
        if (auto st = ident("alse"); !st) return st;
        break;
      case '-':
        ++p_;
        if (auto st = ignore_number(); !st) return st;
        break;
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9':
        if (auto st = ignore_number(); !st) return st;
        break;
      case '"':
        ++p_;
        if (auto st = ignore_string(); !st) return st;
        break;
      case '[':
      case '{':
        frame = *p_++;
        break;
      default: return std::unexpected(peek_error(msg::kExpectedValue));
    }
    bool accept_comma;
    char current;
    if (frame) {
      // Right after an opening bracket no comma may come, but the container may close.
      accept_comma = false;
      current = frame;
    } else {
      // A scalar with nothing open around it was the whole value.
      if (stack.empty()) return {};
      accept_comma = true;
      current = stack.back();
      stack.pop_back();
    }
    // Close as many containers as end here.
    for (;;) {
      skip_ws();
      if (p_ == end_) {
        return std::unexpected(peek_error(current == '[' ? msg::kEofList : msg::kEofObject));
      }
      char c = *p_;
      if (c == ',' && accept_comma) {
        // What follows a comma fails as the reading of the value would.
        ++p_;
        skip_ws();
        if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
        if ((*p_ == ']' && current == '[') || (*p_ == '}' && current == '{'))
          return std::unexpected(peek_error(msg::kTrailingComma));
        break;
      }
      if ((c == ']' && current == '[') || (c == '}' && current == '{')) {
        ++p_;
        // The outermost container has just closed, so the skipped value ends here.
        if (stack.empty()) return {};
        current = stack.back();
        stack.pop_back();
        accept_comma = true;
        continue;
      }
      if (accept_comma) {
        return std::unexpected(peek_error(current == '[' ? msg::kExpectedListCommaOrEnd
                                                         : msg::kExpectedObjectCommaOrEnd));
      }
      // A container just opened that does not close at once: go on to its first member.
      break;
    }
    // An object's key and colon are consumed here, so the top of the loop meets a value in either
    // kind of container.
    if (current == '{') {
      skip_ws();
      if (p_ == end_) return std::unexpected(peek_error(msg::kEofObject));
      if (*p_ != '"') return std::unexpected(peek_error(msg::kKeyMustBeString));
      ++p_;
      if (auto st = ignore_string(); !st) return st;
      skip_ws();
      if (p_ == end_) return std::unexpected(peek_error(msg::kEofObject));
      if (*p_ != ':') return std::unexpected(peek_error(msg::kExpectedColon));
      ++p_;
    }
    // Pushed back while its next member is read; the member's end pops it again.
    stack.push_back(current);
  }
}

Status TextSource::skip() {
  if (auto st = prepare(); !st) return st;
  return ignore_value();
}

// Members are built where they end up: a scalar straight into its slot on the shared
// stack (no value in between to move), a container from the vector its own walk made.
template <class Put>
Status TextSource::parse_scalar(Put&& put) {
  // The caller has skipped the blanks, so this is the first byte of the token and the literal
  // recorded below has no blanks around it.
  const char* scalar_begin = p_;
  auto s = scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  // When literals are asked for, the spelling of every scalar is recorded in text order, strings
  // with their quotes; parse_object adds the keys.
  if (literals_) literals_->emplace_back(scalar_begin, static_cast<std::size_t>(p_ - scalar_begin));
  switch (s->kind) {
    case Kind::boolean: put(s->boolean); break;
    case Kind::unsigned_int: put(static_cast<unsigned long long>(s->u)); break;
    case Kind::signed_int: put(static_cast<long long>(s->i)); break;
    case Kind::floating: put(s->d); break;
    case Kind::string: put(s->text); break;
    // Null is what is left here, since parse_member sends arrays and objects elsewhere.
    default: put(nullptr); break;
  }
  return {};
}

// A container is finished before `put` is called: its members are then off the shared stack, so
// the finished value lands directly after its earlier siblings. The raw flag is handed down to
// every nested object.
template <class Put>
Status TextSource::parse_member(Put&& put, bool raw) {
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  if (*p_ == '[') {
    Value::Array items;
    if (auto st = parse_array(items, raw); !st) return st;
    put(std::move(items));
    return {};
  }
  if (*p_ == '{') {
    Object obj;
    if (auto st = parse_object(obj, raw); !st) return st;
    put(std::move(obj));
    return {};
  }
  return parse_scalar(put);
}

namespace {
bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
}  // namespace

// At the '['. Compact text's commas are taken in place; anything else goes through
// has_next_element, which gives the errors.
Status TextSource::parse_array(Value::Array& out, bool raw) {
  if (auto st = enter(); !st) return st;
  ++p_;
  // Elements of this array start at base; those below belong to arrays around it. For [1,[2,3],4]
  // the inner array has base 1, takes 2 and 3 away, and its own value is then pushed at place 1.
  const std::size_t base = elem_stack_.size();
  const auto put = [this](auto&& v) { elem_stack_.emplace_back(std::forward<decltype(v)>(v)); };
  bool first = true;
  for (;;) {
    // A closing bracket or a blank after the comma is left to has_next_element, which skips the
    // blanks and refuses a trailing comma.
    if (!first && end_ - p_ >= 2 && p_[0] == ',' && p_[1] != ']' && !is_blank(p_[1])) {
      ++p_;
    } else if (first && p_ < end_ && *p_ != ']' && !is_blank(*p_)) {
      first = false;
    } else {
      auto more = has_next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
    }
    if (auto st = parse_member(put, raw); !st) return st;
  }
  // Steps over the closing bracket at which has_next_element stopped.
  ++p_;
  leave();
  out.assign(std::make_move_iterator(elem_stack_.begin() + static_cast<std::ptrdiff_t>(base)),
             std::make_move_iterator(elem_stack_.end()));
  elem_stack_.resize(base);
  return {};
}

// At the '{'. As parse_array, with each key's quote and colon taken in place in compact
// text.
Status TextSource::parse_object(Object& out, bool raw) {
  if (auto st = enter(); !st) return st;
  ++p_;
  const std::size_t base = entry_stack_.size();
  bool first = true;
  for (;;) {
    if (!first && end_ - p_ >= 2 && p_[0] == ',' && p_[1] == '"') {
      ++p_;
    } else if (first && p_ < end_ && *p_ == '"') {
      first = false;
    } else {
      auto more = has_next_key(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
    }
    // Taken before the opening quote is passed, so a recorded key has both its quotes.
    const char* key_begin = p_;
    ++p_;
    std::string_view key;
    if (auto st = string(key_scratch_, key); !st) return st;
    if (literals_) literals_->emplace_back(key_begin, static_cast<std::size_t>(p_ - key_begin));
    if (p_ < end_ && *p_ == ':') {
      ++p_;
    } else if (auto st = parse_colon(); !st) {
      return st;
    }
    skip_ws();
    if (p_ < end_ && (*p_ == '[' || *p_ == '{')) {
      // A nested key may reuse the key's scratch text: the key is copied first.
      std::string held(key);
      const auto put = [&](auto&& v) { entry_stack_.emplace_back(std::move(held), std::forward<decltype(v)>(v)); };
      if (auto st = parse_member(put, raw); !st) return st;
    } else {
      // A scalar value does not touch the key's scratch buffer, so the view still holds when the
      // entry is made and no extra string is needed.
      const auto put = [&](auto&& v) { entry_stack_.emplace_back(key, std::forward<decltype(v)>(v)); };
      if (auto st = parse_member(put, raw); !st) return st;
    }
  }
  ++p_;
  leave();
  // Raw objects keep the order of the text and repeated keys; otherwise the entries are sorted and
  // the last of repeated keys wins.
  out.adopt_unsorted(raw ? take_entries(base) : take_sorted_entries(base));
  return {};
}

namespace {

// The member stacks of the last parse on this thread, lent to the next one: a program
// reading many small documents (one per line) makes their room once, not per document.
struct SpareStacks {
  std::vector<Value> elems;
  std::vector<Object::Entry> entries;
  std::vector<std::uint32_t> order;
  // Set while a source has the stacks, so that a second one on the same thread makes its own
  // instead of sharing them.
  bool lent = false;
};
thread_local SpareStacks spare_stacks;

// Stacks grown past this many members by one large document are not kept.
constexpr std::size_t kKeptMembers = 4096;

}  // namespace

Status TextSource::parse_into(Value& out, bool raw) {
  // Only a source whose stacks are still empty and unmade borrows (parses do not nest on
  // a thread, but a source used after a failed parse may hold members).
  const bool borrow = !spare_stacks.lent && elem_stack_.capacity() == 0 && entry_stack_.capacity() == 0;
  if (borrow) {
    spare_stacks.lent = true;
    elem_stack_.swap(spare_stacks.elems);
    entry_stack_.swap(spare_stacks.entries);
    order_.swap(spare_stacks.order);
  }
  auto st = parse_member([&out](auto&& v) { out = Value(std::forward<decltype(v)>(v)); }, raw);
  if (borrow) {
    // Runs after a failed parse too: leftover members are destroyed, so no part of one document
    // reaches the next, while the room they used is kept.
    elem_stack_.clear();
    entry_stack_.clear();
    // Swapping gives the room back and returns to this source the empty stack it lent in exchange,
    // so it can borrow again for its next value.
    if (elem_stack_.capacity() <= kKeptMembers) elem_stack_.swap(spare_stacks.elems);
    if (entry_stack_.capacity() <= kKeptMembers) entry_stack_.swap(spare_stacks.entries);
    if (order_.capacity() <= kKeptMembers) order_.swap(spare_stacks.order);
    elem_stack_ = {};
    entry_stack_ = {};
    order_ = {};
    spare_stacks.lent = false;
  }
  return st;
}

// parse_into's walk, step for step, so that both refuse the same texts with the same
// errors; strings without escapes and numbers are checked in place.
Status TextSource::check_into() {
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  const char c = *p_;
  if (c == '[' || c == '{') {
    // The depth limit also bounds how deep this function calls itself.
    if (auto st = enter(); !st) return st;
    ++p_;
    bool first = true;
    for (;;) {
      auto more = c == '[' ? has_next_element(first) : has_next_key(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) break;
      if (c == '{') {
        ++p_;
        std::string_view key;
        if (auto st = string(key_scratch_, key); !st) return st;
        if (auto st = parse_colon(); !st) return st;
      }
      if (auto st = check_into(); !st) return st;
    }
    ++p_;
    leave();
    return {};
  }
  // `scalar` converts numbers as well, so one that is out of range is refused here as it would be
  // when building the value.
  auto s = scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  return {};
}

Status TextSource::check_value() {
  if (auto st = prepare(); !st) return st;
  return check_into();
}

Result<Value> TextSource::parse_any(bool raw) {
  Value v;
  if (auto st = parse_into(v, raw); !st) return std::unexpected(std::move(st.error()));
  return v;
}

Result<Value> TextSource::take_value() {
  if (auto st = prepare(); !st) return std::unexpected(std::move(st.error()));
  return parse_any(/*raw=*/false);
}

Result<Value> TextSource::take_buffered() {
  if (auto st = prepare(); !st) return std::unexpected(std::move(st.error()));
  return parse_any(/*raw=*/true);
}

Error TextSource::invalid_type_any(std::string_view expected) {
  auto k = peek();
  if (!k) return std::move(k.error());
  if (*k != Kind::array && *k != Kind::object) return invalid_type_here(expected);
  // Steps past the opening bracket without reading any members. For an empty array, close_array
  // then passes the closing bracket too; otherwise the place is at the first member.
  if (auto st = enter(); !st) return std::move(st.error());
  ++p_;
  leave();
  Scalar found;
  found.kind = *k;
  Error e(msg::invalid_type(msg::describe(found), expected));
  return *k == Kind::array ? close_array(std::move(e)) : close_object(std::move(e));
}

// The word of an enum or the tag of a union: a string naming a declared word.
Result<std::size_t> TextSource::variant_identifier(const WordList& words, bool tag) {
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  if (*p_ != '"') {
    if (!tag) {
      // Here the word stands as an object's key, so the messages are those for a missing or
      // malformed key.
      return std::unexpected(peek_error(*p_ == '}' ? msg::kExpectedValue : msg::kKeyMustBeString));
    }
    return std::unexpected(invalid_type_here(msg::kExpectVariantIdentifier));
  }
  ++p_;
  std::string_view word;
  if (auto st = string(scratch_, word); !st) return std::unexpected(std::move(st.error()));
  int idx = words.find(word);
  // Tested before the conversion, as -1 would turn into a huge index. The message lists the
  // declared words, without the aliases.
  if (idx < 0) return std::unexpected(here(msg::unknown_variant(word, words.words)));
  return static_cast<std::size_t>(idx);
}

// Accepts "word" and {"word":null} and answers the same index for both.
Result<std::size_t> TextSource::read_word(const WordList& words) {
  if (auto st = prepare(); !st) return std::unexpected(std::move(st.error()));
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  if (*p_ == '"') {
    ++p_;
    std::string_view word;
    if (auto st = string(scratch_, word); !st) return std::unexpected(std::move(st.error()));
    int idx = words.find(word);
    if (idx < 0) return std::unexpected(here(msg::unknown_variant(word, words.words)));
    return static_cast<std::size_t>(idx);
  }
  if (*p_ != '{') return std::unexpected(peek_error(msg::kExpectedValue));
  if (auto st = enter(); !st) return std::unexpected(std::move(st.error()));
  ++p_;
  auto idx = variant_identifier(words, /*tag=*/false);
  if (!idx) return idx;
  if (auto st = parse_colon(); !st) return std::unexpected(std::move(st.error()));
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  if (*p_ == 'n') {
    ++p_;
    if (auto st = ident("ull"); !st) return std::unexpected(std::move(st.error()));
  } else {
    // The key names a word that carries no data, so any value other than null is refused.
    return std::unexpected(invalid_type_here(msg::kExpectUnit));
  }
  skip_ws();
  if (p_ == end_) return std::unexpected(here(msg::kEofObject));
  // Exactly one key is allowed, so a comma here is an error too.
  if (*p_ != '}') return std::unexpected(here(msg::kExpectedValue));
  ++p_;
  leave();
  return idx;
}

// The tag may stand anywhere among an object's keys, so the other entries are kept until the
// variant is known: with the tag key t, {"x":1,"t":"a","y":2} answers the index of a and a body of
// x and y. In the array form the tag comes first, and ["a",1,2] leaves a body of 1 and 2.
Result<std::size_t> TextSource::read_tagged(std::string_view tag_key,
                                             std::string_view union_expected,
                                             const WordList& words, Value& body) {
  if (auto st = prepare(); !st) return std::unexpected(std::move(st.error()));
  skip_ws();
  if (p_ == end_) return std::unexpected(peek_error(msg::kEofValue));
  if (*p_ == '{') {
    if (auto st = enter(); !st) return std::unexpected(std::move(st.error()));
    ++p_;
    Object obj;
    bool first = true;
    bool have_tag = false;
    std::size_t variant = 0;
    for (;;) {
      auto more = has_next_key(first);
      // close_object gives the error a place if it has none yet.
      if (!more) return std::unexpected(close_object(std::move(more.error())));
      if (!*more) break;
      ++p_;
      std::string_view key;
      if (auto st = string(key_scratch_, key); !st) {
        return std::unexpected(close_object(std::move(st.error())));
      }
      if (key == tag_key) {
        // A second tag is refused even when it repeats the same word.
        if (have_tag) return std::unexpected(close_object(Error(msg::duplicate_field(tag_key))));
        if (auto st = parse_colon(); !st) return std::unexpected(std::move(st.error()));
        auto idx = variant_identifier(words, /*tag=*/true);
        if (!idx) return std::unexpected(close_object(std::move(idx.error())));
        have_tag = true;
        variant = *idx;
        continue;
      }
      // Copied before the value is parsed, because keys inside the value use the same scratch
      // buffer.
      std::string k(key);
      if (auto st = parse_colon(); !st) return std::unexpected(std::move(st.error()));
      Value v;
      // Read raw, so that the variant's own reader still sees repeated keys and their order.
      if (auto st = parse_into(v, /*raw=*/true); !st) {
        return std::unexpected(close_object(std::move(st.error())));
      }
      obj.append_unsorted(std::move(k), std::move(v));
    }
    ++p_;
    leave();
    // Known only after the whole object has been walked, so the error lies after its closing
    // brace.
    if (!have_tag) return std::unexpected(here(msg::missing_field(tag_key)));
    body = Value(std::move(obj));
    return variant;
  }
  if (*p_ == '[') {
    if (auto st = enter(); !st) return std::unexpected(std::move(st.error()));
    ++p_;
    bool first = true;
    auto more = has_next_element(first);
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      ++p_;
      leave();
      return std::unexpected(here(msg::missing_field(tag_key)));
    }
    auto idx = variant_identifier(words, /*tag=*/true);
    if (!idx) return std::unexpected(close_array(std::move(idx.error())));
    Value::Array rest;
    for (;;) {
      // The first flag was cleared when the tag was found, so a comma is required from here on.
      auto next = has_next_element(first);
      if (!next) return std::unexpected(std::move(next.error()));
      if (!*next) break;
      Value v;
      if (auto st = parse_into(v, /*raw=*/true); !st) return std::unexpected(std::move(st.error()));
      rest.push_back(std::move(v));
    }
    ++p_;
    leave();
    body = Value(std::move(rest));
    return idx;
  }
  return std::unexpected(invalid_type_here(union_expected));
}

}  // namespace corvane::core::json
