#include "store/block.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace corvane::store {

namespace {

StoreError invalid(std::string message) { return StoreError::InvalidArgument{std::move(message)}; }

StoreError truncated(std::string_view label) { return invalid(fmt::format("{} is truncated", label)); }

StoreError malformed(std::string_view label, std::string_view detail) {
  return invalid(fmt::format("{} is malformed: {}", label, detail));
}

struct CctxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DctxFree {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

std::expected<Bytes, std::string> zstd_compress(ByteSpan bytes, int level) {
  std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return std::unexpected(std::string("out of memory"));
  if (auto rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level); ZSTD_isError(rc)) {
    return std::unexpected(std::string(ZSTD_getErrorName(rc)));
  }
  // Reserved once at the library's bound, so the one call never runs short.
  Bytes out(ZSTD_compressBound(bytes.size()));
  const auto n = ZSTD_compress2(cctx.get(), out.data(), out.size(), bytes.data(), bytes.size());
  if (ZSTD_isError(n)) return std::unexpected(std::string(ZSTD_getErrorName(n)));
  out.resize(n);
  return out;
}

std::expected<Bytes, std::string> zstd_decompress(ByteSpan stored, std::size_t max_bytes) {
  const auto too_large = [&] {
    return std::unexpected(fmt::format("the content is larger than {} bytes", max_bytes));
  };
  Bytes out;
  if (stored.empty()) return out;
  // A declared size only sizes the buffer, and only when within the cap; the
  // output is checked as it grows, whatever the frame declares.
  const auto declared = ZSTD_getFrameContentSize(stored.data(), stored.size());
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR) {
    if (declared > max_bytes) return too_large();
    // The common case, one frame that states its size: decode it in one call
    // into a buffer of that size, on a context this thread keeps. Anything
    // else (more frames, a size that lies, a damaged frame) takes the checked
    // streaming path below, which also words the error.
    static thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> reused(ZSTD_createDCtx());
    if (reused) {
      out.resize(static_cast<std::size_t>(declared));
      const auto n = ZSTD_decompressDCtx(reused.get(), out.data(), out.size(), stored.data(), stored.size());
      if (!ZSTD_isError(n) && n == out.size()) return out;
      out.clear();
    }
    out.reserve(static_cast<std::size_t>(declared));
  }
  std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return std::unexpected(std::string("out of memory"));
  ZSTD_inBuffer in{stored.data(), stored.size(), 0};
  const std::size_t chunk = ZSTD_DStreamOutSize();
  std::size_t pending = 0;  // 0 once the last frame is complete and flushed
  for (;;) {
    const bool input_left = in.pos < in.size;
    if (!input_left && pending == 0) break;
    const std::size_t used = out.size();
    if (used >= max_bytes + 1) return too_large();
    out.resize(used + std::min(chunk, max_bytes + 1 - used));
    ZSTD_outBuffer ob{out.data() + used, out.size() - used, 0};
    const std::size_t in_before = in.pos;
    pending = ZSTD_decompressStream(dctx.get(), &ob, &in);
    out.resize(used + ob.pos);
    if (ZSTD_isError(pending)) return std::unexpected(std::string(ZSTD_getErrorName(pending)));
    if (out.size() > max_bytes) return too_large();
    if (ob.pos == 0 && in.pos == in_before) {
      // No progress although there was room: the data ends inside a frame.
      if (pending != 0) return std::unexpected(std::string("the data ends inside a frame"));
      break;
    }
  }
  return out;
}

StoreResult<Bytes> compress_block(ByteSpan bytes, std::string_view label) {
  auto out = zstd_compress(bytes, kBlockZstdLevel);
  if (!out) return std::unexpected(invalid(fmt::format("compressing {}: {}", label, out.error())));
  return std::move(*out);
}

StoreResult<Bytes> decompress_block(ByteSpan stored, std::string_view label, std::size_t max_bytes) {
  auto out = zstd_decompress(stored, max_bytes);
  if (!out) return std::unexpected(invalid(fmt::format("{} does not decompress: {}", label, out.error())));
  return std::move(*out);
}

namespace {

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Whether `pext` (BMI2) is there and fast. The first Zen generations (and the
// Hygon chips built on them) run it in microcode, far slower than the shifts
// it replaces, so there it is left alone.
bool fast_bit_extract() {
#if defined(__x86_64__) && defined(__GNUC__)
  static const bool fast = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("bmi2")) return false;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
    const bool amd = (b == 0x68747541 && d == 0x69746e65 && c == 0x444d4163) ||  // AuthenticAMD
                     (b == 0x6f677948 && d == 0x6e65476e && c == 0x656e6975);    // HygonGenuine
    if (!amd) return true;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    const unsigned family = ((a >> 8) & 0xF) + (((a >> 8) & 0xF) == 0xF ? (a >> 20) & 0xFF : 0);
    return family >= 0x19;
  }();
  return fast;
#else
  return false;
#endif
}

bool extract_bits(VarintMethod method) { return method != VarintMethod::shifts && fast_bit_extract(); }

// The bits of `x` under `mask`, packed at the bottom. Only called when
// fast_bit_extract() said so; written as the instruction itself so that the
// code around it needs no BMI2 target of its own.
[[gnu::always_inline]] inline std::uint64_t bit_extract(std::uint64_t x, std::uint64_t mask) {
#if defined(__x86_64__) && defined(__GNUC__)
  std::uint64_t out;
  asm("pextq %2, %1, %0" : "=r"(out) : "r"(x), "r"(mask));
  return out;
#else
  std::uint64_t out = 0;
  for (std::uint64_t bit = 1; mask != 0; bit <<= 1) {
    const std::uint64_t lowest = mask & (0 - mask);
    if (x & lowest) out |= bit;
    mask ^= lowest;
  }
  return out;
#endif
}

// The varint at the start of the eight bytes `x`, given `stops` (the high
// bits of the bytes that end a varint; not zero): its value, and its length
// through `*len`. The 7-bit groups are squeezed together with no branch on
// the length: by `pext` when `Extract`, else by three rounds of shifts.
template <bool Extract = false>
[[gnu::always_inline]] inline std::uint64_t squeeze_varint(std::uint64_t x, std::uint64_t stops, unsigned* len) {
  *len = static_cast<unsigned>(std::countr_zero(stops) >> 3) + 1;
  const std::uint64_t through = (stops ^ (stops - 1)) & 0x7F7F7F7F7F7F7F7FULL;  // the bytes through the last one
  if constexpr (Extract) {
    return bit_extract(x, through);
  } else {
    x &= through;
    x = (x & 0x007F007F007F007FULL) | ((x & 0x7F007F007F007F00ULL) >> 1);
    x = (x & 0x00003FFF00003FFFULL) | ((x & 0x3FFF00003FFF0000ULL) >> 2);
    return (x & 0x000000000FFFFFFFULL) | ((x & 0x0FFFFFFF00000000ULL) >> 4);
  }
}

// The column reader of the decoders. Reading a varint never fails by value:
// the first fault is kept, the position jumps to the end, and every later
// read answers 0, so a column loop runs without a branch on a result and the
// caller checks `failed()` once per column. While ten bytes remain (the
// longest varint) a read makes no bounds check at all.
class ColumnReader {
 public:
  ColumnReader(ByteSpan bytes, std::size_t pos)
      : begin_(bytes.data()), p_(bytes.data() + pos), end_(bytes.data() + bytes.size()) {}

  [[gnu::always_inline]] std::uint64_t varint() {
    if (end_ - p_ >= 10) [[likely]] {
      // Up to eight bytes at once.
      const std::uint64_t x = load_le64(p_);
      const std::uint64_t stops = ~x & kHighBits;
      if (stops != 0) [[likely]] {
        unsigned len;
        const std::uint64_t v = squeeze_varint(x, stops, &len);
        p_ += len;
        return v;
      }
      return varint_long();
    }
    return varint_near_end();
  }
  [[gnu::always_inline]] std::int64_t zigzag() { return unzigzag(varint()); }
  std::uint8_t byte() {
    if (p_ < end_) [[likely]] return *p_++;
    fail(Fault::truncated);
    return 0;
  }

  bool failed() const { return fault_ != Fault::none; }
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }
  std::size_t pos() const { return static_cast<std::size_t>(p_ - begin_); }
  StoreError error(std::string_view label) const {
    if (fault_ == Fault::bad_number) return invalid(fmt::format("{} has a bad number", label));
    return truncated(label);
  }

 private:
  enum class Fault : std::uint8_t { none, truncated, bad_number };

  void fail(Fault f) {
    if (fault_ == Fault::none) fault_ = f;
    p_ = end_;
  }

  // Nine or ten bytes, with at least ten left.
  std::uint64_t varint_long() {
    std::uint64_t v = 0;
    for (int shift = 0; shift < 63; shift += 7) {
      const std::uint64_t b = *p_++;
      v |= (b & 0x7F) << shift;
      if (b < 0x80) return v;
    }
    const std::uint64_t b = *p_++;
    if (b & 0x80) {
      fail(p_ < end_ ? Fault::bad_number : Fault::truncated);
      return 0;
    }
    return v | ((b & 1) << 63);
  }

  std::uint64_t varint_near_end() {
    std::uint64_t v = 0;
    for (int i = 0; i < 10; ++i) {
      if (p_ >= end_) {
        fail(Fault::truncated);
        return 0;
      }
      const std::uint64_t b = *p_++;
      if (i == 9) {
        if (b & 0x80) {
          fail(p_ < end_ ? Fault::bad_number : Fault::truncated);
          return 0;
        }
        return v | ((b & 1) << 63);
      }
      v |= (b & 0x7F) << (7 * i);
      if (b < 0x80) return v;
    }
    return v;  // not reached
  }

  const std::uint8_t* begin_;
  const std::uint8_t* p_;
  const std::uint8_t* end_;
  Fault fault_ = Fault::none;
};

// 5^j for the scales the decoders know at compile time: its inverse modulo
// 2^N and the largest multiple-test bound, (2^N - 1) / 5^j, in N = 64 bits and,
// for magnitudes below 2^32, in 32.
template <class Word>
struct PowerOfFive {
  Word inverse;
  Word limit;
};
template <class Word>
constexpr PowerOfFive<Word> power_of_five(unsigned j) {
  Word d = 1;
  for (unsigned k = 0; k < j; ++k) d *= 5;
  Word inv = d;  // Newton's iteration doubles the correct low bits
  for (int k = 0; k < 6; ++k) inv *= 2 - d * inv;
  return {inv, static_cast<Word>(~Word{0} / d)};
}
template <class Word>
constexpr std::array<PowerOfFive<Word>, 5> powers_of_five() {
  return {power_of_five<Word>(0), power_of_five<Word>(1), power_of_five<Word>(2), power_of_five<Word>(3),
          power_of_five<Word>(4)};
}
constexpr auto kFives = powers_of_five<std::uint64_t>();
constexpr auto kFives32 = powers_of_five<std::uint32_t>();
static_assert(kFives[1].inverse * 5 == 1 && kFives[4].inverse * 625 == 1);
static_assert(kFives32[1].inverse * 5u == 1 && kFives32[4].inverse * 625u == 1);
static_assert(kFives[4].limit == UINT64_MAX / 625 && kFives32[4].limit == UINT32_MAX / 625);

// A mantissa at a block scale, normalised: the decoders' hot path, done in 64
// bits (a block mantissa always fits them) rather than through the general
// 96-bit normalisation. `Scale` is either a compile-time constant (the usual
// block scales) or an unsigned.
template <class Scale>
[[gnu::always_inline]] inline core::ExactDecimal block_decimal(std::int64_t mantissa, Scale block_scale) {
  const bool negative = mantissa < 0;
  const std::uint64_t mag =
      negative ? 0 - static_cast<std::uint64_t>(mantissa) : static_cast<std::uint64_t>(mantissa);
  std::uint64_t out = mag;
  unsigned scale = block_scale;
  if constexpr (std::is_same_v<Scale, unsigned>) {
    // Trailing zeros off, one digit per step while the scale allows.
    bool more = true;
    for (unsigned k = block_scale; k > 0; --k) {
      const std::uint64_t q = out / 10;
      more = more && q * 10 == out;
      out = more ? q : out;
      scale -= more ? 1 : 0;
    }
  } else {
    // Trailing zeros counted without a division: 10^j divides the magnitude
    // when 2^j does (its low j bits are zero) and 5^j does, which holds
    // exactly when the magnitude times the inverse of 5^j modulo 2^64 stays
    // at most (2^64 - 1) / 5^j. The tests of each j are independent and
    // summed (10^j dividing implies 10^(j-1) does), so nothing branches on the
    // digits: a minimum of the two counts compiled to a branch, which prices
    // in ticks (x.25, x.50, x.00) take either way at random. The division by
    // 10^zeros, known to be exact, is a shift and a multiply by the inverse.
    // A zero comes out at scale 0.
    unsigned zeros = 0;
    for (unsigned j = 1; j <= Scale::value; ++j) {
      const bool twos = (mag & ((std::uint64_t{1} << j) - 1)) == 0;
      const bool fives = mag * kFives[j].inverse <= kFives[j].limit;
      zeros += static_cast<unsigned>(twos & fives);
    }
    out = (mag >> zeros) * kFives[zeros].inverse;
    scale -= zeros;
  }
  return *core::ExactDecimal::from_parts(out, negative, scale);
}

// Hands a row to `emplace_back` as a maker, so the row's initialiser runs
// straight in the vector's storage. Rows are neither zero-filled first nor
// built aside and copied in: a row built aside is read back in wider loads
// than it was written with, which stalls the store buffer on every row.
template <class Make>
struct RowMaker {
  Make make;
  // NOLINTNEXTLINE(google-explicit-constructor): the conversion is the point
  [[gnu::always_inline]] operator std::invoke_result_t<Make&>() { return make(); }
};
template <class Make>
RowMaker(Make) -> RowMaker<Make>;

template <class D, class Scale>
[[gnu::always_inline]] inline D block_value(std::int64_t mantissa, Scale scale) {
  return D(block_decimal(mantissa, scale));
}

// Calls `body` with the scale as a compile-time constant for the scales
// blocks usually have, and as a run-time value otherwise.
template <class Body>
[[gnu::always_inline]] inline void with_scale(unsigned scale, Body&& body) {
  switch (scale) {
    case 0: return body(std::integral_constant<unsigned, 0>{});
    case 1: return body(std::integral_constant<unsigned, 1>{});
    case 2: return body(std::integral_constant<unsigned, 2>{});
    case 3: return body(std::integral_constant<unsigned, 3>{});
    case 4: return body(std::integral_constant<unsigned, 4>{});
    default: return body(scale);
  }
}

// The same for a block's two scales, where the second (volumes and sizes) is
// nearly always 0: a compile-time 0, or a run-time value.
template <class Body>
[[gnu::always_inline]] inline void with_scales(unsigned price_scale, unsigned amount_scale, Body&& body) {
  with_scale(price_scale, [&](auto p) __attribute__((always_inline)) {
    if (amount_scale == 0) return body(p, std::integral_constant<unsigned, 0>{});
    return body(p, amount_scale);
  });
}

// The position just past the `n`th varint from `p`, found by counting the
// bytes that end one (high bit clear) eight at a time; null when the bytes
// end first. Over-long varints are not looked for here: the reads find them.
const std::uint8_t* after_varints(const std::uint8_t* p, const std::uint8_t* end, std::size_t n) {
  if (n == 0) return p;
  while (end - p >= 8) {
    std::uint64_t stops = ~load_le64(p) & kHighBits;
    // One bit per byte at most: summed by a multiply (no popcount
    // instruction is assumed of the target).
    const auto here = static_cast<std::size_t>(((stops >> 7) * 0x0101010101010101ULL) >> 56);
    if (here >= n) {
      for (std::size_t k = 1; k < n; ++k) stops &= stops - 1;
      return p + (std::countr_zero(stops) >> 3) + 1;
    }
    n -= here;
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p < 0x80 && --n == 0) return p + 1;
  }
  return nullptr;
}

// The room the decoders read a block from: kBlockSlack bytes past its end may
// be read, so that column reads need no bounds check. They are continuation
// bytes (high bit set), so no varint ends among them: a read that starts in
// the block never ends past it. Each thread keeps its own from block to block; room grown for an
// unusually large block is given back at the next use.
constexpr std::size_t kBlockSlack = 16;

std::uint8_t* padded_room(std::size_t size) {
  static thread_local Bytes room;
  constexpr std::size_t kKeepBytes = std::size_t{4} << 20;
  if (room.size() > kKeepBytes && size + kBlockSlack <= kKeepBytes) Bytes().swap(room);
  if (room.size() < size + kBlockSlack) room.resize(size + kBlockSlack);
  std::memset(room.data() + size, 0x80, kBlockSlack);
  return room.data();
}

// `bytes` copied into the padded room.
ByteSpan in_padded_room(ByteSpan bytes) {
  std::uint8_t* room = padded_room(bytes.size());
  if (!bytes.empty()) std::memcpy(room, bytes.data(), bytes.size());
  return {room, bytes.size()};
}

// A read position in one column of a block whose columns were counted out
// with after_varints, so that several columns can be read side by side: each
// column's position depends only on its own bytes, and the reads of
// different columns overlap instead of waiting on one another. The block lies
// in a padded room (kBlockSlack readable bytes after its end), so a read
// takes eight bytes with no bounds check: a column's varint ends within the
// column, as the count found. Only a varint of more than eight bytes looks
// for the end of the block; one longer than ten bytes, or one that runs off
// the end, sets `bad` and answers 0.
template <bool Extract>
struct ColumnCursor {
  const std::uint8_t* p;

  [[gnu::always_inline]] std::uint64_t varint(const std::uint8_t* end, bool& bad) {
    const std::uint64_t x = load_le64(p);
    const std::uint64_t stops = ~x & kHighBits;
    if (stops != 0) [[likely]] {
      unsigned len;
      const std::uint64_t v = squeeze_varint<Extract>(x, stops, &len);
      p += len;
      return v;
    }
    const Slow slow = varint_slow(p, end);
    p = slow.next != nullptr ? slow.next : end;
    bad |= slow.next == nullptr;
    return slow.value;
  }
  [[gnu::always_inline]] std::int64_t zigzag(const std::uint8_t* end, bool& bad) { return unzigzag(varint(end, bad)); }

  // The long or damaged case, out of line. It takes the position by value
  // and hands the next one back (null when the varint is bad): a cursor whose
  // address went to an out-of-line call was kept on the stack, and every read
  // of every column paid a store and a reload.
  struct Slow {
    std::uint64_t value;
    const std::uint8_t* next;
  };
  [[gnu::noinline]] static Slow varint_slow(const std::uint8_t* q, const std::uint8_t* end) {
    std::uint64_t v = 0;
    for (int i = 0; i < 10 && q < end; ++i) {
      const std::uint64_t b = *q++;
      if (i == 9) {
        if (b & 0x80) break;
        return {v | ((b & 1) << 63), q};
      }
      v |= (b & 0x7F) << (7 * i);
      if (b < 0x80) return {v, q};
    }
    return {0, nullptr};
  }
};

// Counts out `k` columns of `n` varints each from `from`: the start of each
// column, then the end of the last. False when the bytes run out first.
bool count_columns(const std::uint8_t* from, const std::uint8_t* end, std::size_t n, std::span<const std::uint8_t*> out) {
  out[0] = from;
  for (std::size_t k = 1; k < out.size(); ++k) {
    out[k] = after_varints(out[k - 1], end, n);
    if (out[k] == nullptr) return false;
  }
  return true;
}

// Reads the lead column after the format byte, count and scales: the times
// as summed deltas.
bool read_times(ColumnReader& r, std::int64_t* times, std::size_t n) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    sum += static_cast<std::uint64_t>(r.zigzag());
    times[i] = static_cast<std::int64_t>(sum);
  }
  return !r.failed();
}

struct LeadColumn {
  std::size_t count = 0;
  std::uint8_t scale_a = 0;
  std::uint8_t scale_b = 0;
};

// Format byte, count and the two scales, with the checks every block makes
// before it trusts the count.
StoreResult<LeadColumn> read_lead(ColumnReader& r, ByteSpan bytes, std::string_view label,
                                  std::uint8_t expected_format = kBlockFormat) {
  const std::uint8_t format = r.byte();
  if (r.failed()) return std::unexpected(r.error(label));
  if (format != expected_format) return std::unexpected(malformed(label, "unknown format"));
  const std::uint64_t count = r.varint();
  if (r.failed()) return std::unexpected(r.error(label));
  if (count > bytes.size()) return std::unexpected(malformed(label, "length"));
  LeadColumn lead;
  lead.scale_a = r.byte();
  lead.scale_b = r.byte();
  if (r.failed()) return std::unexpected(r.error(label));
  if (lead.scale_a > core::ExactDecimal::kMaxScale || lead.scale_b > core::ExactDecimal::kMaxScale) {
    return std::unexpected(malformed(label, "scale"));
  }
  // Every time takes at least one byte, so the count is capped by the bytes left.
  if (count > r.remaining()) return std::unexpected(truncated(label));
  lead.count = static_cast<std::size_t>(count);
  return lead;
}

}  // namespace

// ---- head ----

void write_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void write_block_head(Bytes& out, std::uint8_t format, std::uint8_t scale_a, std::uint8_t scale_b,
                      std::span<const std::int64_t> times) {
  out.push_back(format);
  write_varint(out, times.size());
  out.push_back(scale_a);
  out.push_back(scale_b);
  std::uint64_t prev = 0;
  for (auto t : times) {
    const auto now = static_cast<std::uint64_t>(t);
    write_varint(out, zigzag(static_cast<std::int64_t>(now - prev)));
    prev = now;
  }
}

StoreResult<std::uint64_t> read_varint(BlockCursor& c) {
  ColumnReader r(c.bytes, c.pos);
  const std::uint64_t v = r.varint();
  c.pos = r.pos();
  if (r.failed()) return std::unexpected(r.error(c.label));
  return v;
}

StoreResult<BlockHead> read_block_head(BlockCursor& c, std::uint8_t expected_format) {
  ColumnReader r(c.bytes, c.pos);
  auto lead = read_lead(r, c.bytes, c.label, expected_format);
  if (!lead) return std::unexpected(std::move(lead).error());
  BlockHead head;
  head.scale_a = lead->scale_a;
  head.scale_b = lead->scale_b;
  head.times.resize(lead->count);
  if (!read_times(r, head.times.data(), lead->count)) return std::unexpected(r.error(c.label));
  c.pos = r.pos();
  return head;
}

namespace {

std::uint8_t value_scale(const core::ExactDecimal& d) {
  if (d.is_zero()) return 0;
  return static_cast<std::uint8_t>(d.normalized().scale());
}

StoreResult<std::int64_t> mantissa_at(const core::ExactDecimal& v, unsigned scale, std::string_view label,
                                      bool allow_min = true) {
  auto r = v.rescale(scale);
  auto too_big = [&] {
    return invalid(fmt::format("{} does not fit {}", r ? r->to_string() : v.to_string(), label));
  };
  if (!r) return std::unexpected(too_big());
  const auto mag = r->magnitude();
  constexpr auto kMax = static_cast<core::uint128>(INT64_MAX);
  if (r->negative()) {
    if (mag > kMax + (allow_min ? 1 : 0)) return std::unexpected(too_big());
    return static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(mag));
  }
  if (mag > kMax) return std::unexpected(too_big());
  return static_cast<std::int64_t>(mag);
}

std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

}  // namespace

std::pair<std::uint8_t, std::uint8_t> bar_scales(std::span<const Bar> bars) {
  std::uint8_t p = 0, v = 0;
  for (const auto& b : bars) {
    for (const core::ExactDecimal* d : {&b.o, &b.h, &b.l, &b.c}) p = std::max(p, value_scale(*d));
    v = std::max(v, value_scale(b.v));
    if (b.bv) v = std::max(v, value_scale(*b.bv));
  }
  return {p, v};
}

std::pair<std::uint8_t, std::uint8_t> print_scales(std::span<const StoredPrint> prints) {
  std::uint8_t p = 0, s = 0;
  for (const auto& x : prints) {
    p = std::max(p, value_scale(x.price));
    s = std::max(s, value_scale(x.size));
  }
  return {p, s};
}

// ---- bar blocks ----

StoreResult<Bytes> encode_bar_block(std::span<const Bar> bars) {
  const auto [p, v] = bar_scales(bars);
  const std::size_t n = bars.size();
  std::vector<std::int64_t> times(n);
  // Mantissas at the block scales: open, high, low, close, volume, bv.
  std::vector<std::int64_t> m(n * 6);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& b = bars[i];
    times[i] = b.t.ns;
    const core::ExactDecimal* prices[] = {&b.o, &b.h, &b.l, &b.c};
    for (int k = 0; k < 4; ++k) {
      auto x = mantissa_at(*prices[k], p, kBarBlockLabel);
      if (!x) return std::unexpected(std::move(x).error());
      m[i * 6 + k] = *x;
    }
    auto vol = mantissa_at(b.v, v, kBarBlockLabel);
    if (!vol) return std::unexpected(std::move(vol).error());
    m[i * 6 + 4] = *vol;
    if (b.bv) {
      // zigzag + 1 must not wrap to the "absent" 0.
      auto bv = mantissa_at(*b.bv, v, kBarBlockLabel, /*allow_min=*/false);
      if (!bv) return std::unexpected(std::move(bv).error());
      m[i * 6 + 5] = *bv;
    }
  }
  Bytes out;
  out.reserve(8 + n * 12);
  write_block_head(out, kBlockFormat, p, v, times);
  std::int64_t prev_close = 0;
  for (std::size_t i = 0; i < n; ++i) {
    write_varint(out, zigzag(wrap_sub(m[i * 6], prev_close)));
    prev_close = m[i * 6 + 3];
  }
  for (std::size_t i = 0; i < n; ++i) write_varint(out, zigzag(wrap_sub(m[i * 6 + 1], m[i * 6])));
  for (std::size_t i = 0; i < n; ++i) write_varint(out, zigzag(wrap_sub(m[i * 6], m[i * 6 + 2])));
  for (std::size_t i = 0; i < n; ++i) write_varint(out, zigzag(wrap_sub(m[i * 6 + 3], m[i * 6 + 2])));
  for (std::size_t i = 0; i < n; ++i) write_varint(out, zigzag(m[i * 6 + 4]));
  for (std::size_t i = 0; i < n; ++i) write_varint(out, bars[i].bv ? zigzag(m[i * 6 + 5]) + 1 : 0);
  return out;
}

namespace {

// The first fault of a damaged bar block, found by reading its columns one
// after the other as they are laid out; the fast decoder below hands over to
// it whenever its own checks fail, so both name the same fault.
StoreError bar_block_fault(ByteSpan bytes) {
  const std::string_view label = kBarBlockLabel;
  ColumnReader r(bytes, 0);
  auto lead = read_lead(r, bytes, label);
  if (!lead) return std::move(lead).error();
  const std::size_t n = lead->count;
  if (n * 7 > r.remaining()) return truncated(label);
  for (std::size_t k = 0; k < 7; ++k) {
    for (std::size_t i = 0; i < n; ++i) r.varint();
    if (r.failed()) return r.error(label);
  }
  if (r.pos() != bytes.size()) return malformed(label, "trailing bytes");
  // Not reached for a block the fast decoder refused.
  return malformed(label, "bad number");
}

StoreError tick_block_fault(ByteSpan bytes) {
  const std::string_view label = kTickBlockLabel;
  ColumnReader r(bytes, 0);
  auto lead = read_lead(r, bytes, label);
  if (!lead) return std::move(lead).error();
  const std::size_t n = lead->count;
  if (n * 4 > r.remaining()) return truncated(label);
  for (std::size_t k = 0; k < 3; ++k) {
    for (std::size_t i = 0; i < n; ++i) r.varint();
    if (r.failed()) return r.error(label);
  }
  if (n > r.remaining()) return truncated(label);
  const std::uint8_t* flags = bytes.data() + r.pos();
  ColumnReader keys(bytes, r.pos() + n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t f = flags[i];
    if ((f & 3) == 3) return malformed(label, "aggressor");
    if (((f >> 2) & 3) == 3) return malformed(label, "aggressor source");
    if (f & 0x10) {
      const std::uint64_t key = keys.varint();
      if (keys.failed()) return keys.error(label);
      if (key > UINT32_MAX) return malformed(label, "order key");
    }
  }
  if (keys.pos() != bytes.size()) return malformed(label, "trailing bytes");
  return malformed(label, "bad number");
}

}  // namespace

namespace {

// The rows of a bar block whose columns were counted out: `starts` holds the
// start of each of the seven columns and the block's end. False when a read
// runs off the end or the last column does not end the block.
template <bool Extract>
bool read_bar_rows(const LeadColumn& lead, const std::array<const std::uint8_t*, 8>& starts, std::vector<Bar>& bars) {
  const std::uint8_t* const end = starts[7];
  bool ok = false;
  const std::size_t n = lead.count;
  bars.reserve(n);
  // Flattened: with the row's construction left out of line (the compiler's
  // choice), every column's read position lived in memory across the call.
  // The cursors are the loop's own: made outside it, they were reached
  // through the closure and kept on the stack.
  with_scales(lead.scale_a, lead.scale_b, [&](auto p, auto v) __attribute__((flatten)) {
    ColumnCursor<Extract> times{starts[0]}, open_d{starts[1]}, high_d{starts[2]}, low_d{starts[3]},
        close_d{starts[4]}, vol{starts[5]}, buy_vol{starts[6]};
    bool bad = false;
    std::uint64_t t = 0;
    std::int64_t prev_close = 0;
    for (std::size_t i = 0; i < n; ++i) {
      t += static_cast<std::uint64_t>(times.zigzag(end, bad));
      const std::int64_t open = wrap_add(prev_close, open_d.zigzag(end, bad));
      const std::int64_t high = wrap_add(open, high_d.zigzag(end, bad));
      const std::int64_t low = wrap_sub(open, low_d.zigzag(end, bad));
      const std::int64_t close = wrap_add(low, close_d.zigzag(end, bad));
      const std::int64_t volume = vol.zigzag(end, bad);
      const std::uint64_t bv = buy_vol.varint(end, bad);
      prev_close = close;
      bars.emplace_back(RowMaker{[&]() __attribute__((always_inline)) {
        return Bar{core::Timestamp(static_cast<std::int64_t>(t)),
                   block_value<core::Price>(open, p),
                   block_value<core::Price>(high, p),
                   block_value<core::Price>(low, p),
                   block_value<core::Price>(close, p),
                   block_value<core::Qty>(volume, v),
                   bv != 0 ? std::optional<core::Qty>(block_value<core::Qty>(unzigzag(bv - 1), v)) : std::nullopt};
      }});
    }
    ok = !bad && buy_vol.p == end;
  });
  return ok;
}

}  // namespace

#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// ---- bar rows, four prices at a time ----
//
// The four prices of a bar are normalised side by side in one AVX2 register, where
// one at a time they were a third of the row reader's instructions. The columns are
// counted out 32 bytes at a time, and each value column is then read whole into plain
// numbers, eight bytes of varints at a time (a varint read at a time, the six columns
// cost about sixty instructions a row); the rows are made from those numbers, two at
// a time, a chunk of rows at a time. This code is built for AVX2 with BMI1/2 and used
// only where the processor has them, for the usual price scales (0 to 4); the rows
// are the same as the reader above makes, which is kept for the rest.

// A bar as the processor check below gives it: the time, the four prices as
// mantissas at the block's price scale (open, high, low, close), the volume's
// mantissa and the buy volume's varint (0: absent).
struct BarMantissas {
  std::uint64_t t;
  std::int64_t price[4];
  std::int64_t volume;
  std::uint64_t bv;
};
constexpr std::size_t kRowChunk = 64;

// Everything up to the matching pop is built for AVX2 and BMI, whatever the target of
// the rest; wide_prices() below checks the processor before any of it runs. clang
// ignores GCC's target pragma and states the same through an attribute on each
// function of the region.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

// The low 64 bits of each lane's product; `a_hi` and `b_hi` are the lanes' high
// halves. AVX2 multiplies 32 by 32 bits only.
inline __m256i mul_low64(__m256i a, __m256i a_hi, __m256i b, __m256i b_hi) {
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(a_hi, b), _mm256_mul_epu32(a, b_hi));
  return _mm256_add_epi64(_mm256_mul_epu32(a, b), _mm256_slli_epi64(cross, 32));
}

// The four mantissas at `m` (scale S) as four normalised decimals, in the decimals'
// own layout: 64 bytes, open and high in `first`, low and close in `second`. The
// same rule as block_decimal: trailing zeros counted by the tests of 2^j and 5^j,
// the magnitude divided by 10^zeros exactly, a zero at scale 0, no negative zero.
template <unsigned S>
[[gnu::always_inline]] inline void normalised_prices(__m256i m, __m256i& first, __m256i& second) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i neg = _mm256_cmpgt_epi64(zero, m);
  const __m256i mag = _mm256_sub_epi64(_mm256_xor_si256(m, neg), neg);
  const __m256i mag_hi = _mm256_srli_epi64(mag, 32);
  const __m256i flip = _mm256_set1_epi64x(INT64_MIN);
  __m256i zeros = zero;
  __m256i inverse = _mm256_set1_epi64x(1);
  for (unsigned j = 1; j <= S; ++j) {
    const auto inv = static_cast<std::int64_t>(kFives[j].inverse);
    const __m256i twos = _mm256_cmpeq_epi64(_mm256_and_si256(mag, _mm256_set1_epi64x((std::int64_t{1} << j) - 1)), zero);
    const __m256i product = mul_low64(mag, mag_hi, _mm256_set1_epi64x(inv), _mm256_set1_epi64x(inv >> 32 & 0xFFFFFFFF));
    const __m256i over = _mm256_cmpgt_epi64(_mm256_xor_si256(product, flip),
                                            _mm256_set1_epi64x(static_cast<std::int64_t>(kFives[j].limit ^ (1ULL << 63))));
    zeros = _mm256_sub_epi64(zeros, _mm256_andnot_si256(over, twos));
  }
  for (unsigned j = 1; j <= S; ++j) {
    const auto inv = static_cast<std::int64_t>(kFives[j].inverse);
    inverse = _mm256_blendv_epi8(inverse, _mm256_set1_epi64x(inv), _mm256_cmpeq_epi64(zeros, _mm256_set1_epi64x(j)));
  }
  const __m256i shifted = _mm256_srlv_epi64(mag, zeros);
  const __m256i out = mul_low64(shifted, _mm256_srli_epi64(shifted, 32), inverse, _mm256_srli_epi64(inverse, 32));
  const __m256i scale = _mm256_sub_epi64(_mm256_set1_epi64x(S), zeros);
  const __m256i sign = _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpeq_epi64(out, zero), neg),
                                        _mm256_set1_epi64x(0x80000000));
  // The second word of a decimal: the upper magnitude (0 here) and the flags above it.
  const __m256i upper = _mm256_slli_epi64(_mm256_or_si256(scale, sign), 32);
  const __m256i a = _mm256_unpacklo_epi64(out, upper);  // open, low
  const __m256i b = _mm256_unpackhi_epi64(out, upper);  // high, close
  first = _mm256_permute2x128_si256(a, b, 0x20);
  second = _mm256_permute2x128_si256(a, b, 0x31);
}

// The constants of normalised_price_pair, each in all eight lanes, read from memory
// as operands: made in registers, they crowded out the loop's own values and were
// made again for every pair of bars.
struct alignas(32) PairConstants {
  std::uint32_t twos[5][8];     // 2^j - 1
  std::uint32_t inverse[5][8];  // the inverse of 5^j
  std::uint32_t limit[5][8];    // (2^32 - 1) / 5^j
  std::uint32_t scale[5][8];    // j
  std::uint32_t inverses[8];    // the inverse of 5^k at lane k, 0 to 4
  std::uint32_t sign[8];
  std::uint64_t high_words[4];
  std::uint64_t low_words[4];
};
constexpr PairConstants pair_constants() {
  PairConstants c{};
  for (unsigned j = 0; j < 5; ++j) {
    for (unsigned k = 0; k < 8; ++k) {
      c.twos[j][k] = (1u << j) - 1;
      c.inverse[j][k] = kFives32[j].inverse;
      c.limit[j][k] = kFives32[j].limit;
      c.scale[j][k] = j;
    }
  }
  for (unsigned k = 0; k < 8; ++k) {
    c.inverses[k] = k < 5 ? kFives32[k].inverse : 1;
    c.sign[k] = 0x80000000u;
  }
  for (unsigned k = 0; k < 4; ++k) {
    c.high_words[k] = 0xFFFFFFFF00000000ULL;
    c.low_words[k] = 0xFFFFFFFFULL;
  }
  return c;
}
inline constexpr PairConstants kPair = pair_constants();

// kPair, with the compiler not shown where the address points: shown, it folds the
// values and makes them in registers again. Taken once per chunk of rows.
[[gnu::always_inline]] inline const PairConstants* pair_constants_in_memory() {
  const PairConstants* k = &kPair;
  asm("" : "+r"(k));
  return k;
}
[[gnu::always_inline]] inline __m256i lanes(const void* p) { return _mm256_load_si256(static_cast<const __m256i*>(p)); }

// The prices of two bars, `ma` and `mb` (scale S), normalised as normalised_prices
// does, eight at a time in 32-bit lanes: `out` gets the first bar's two halves, then
// the second's. False, with nothing made, when a magnitude reaches 2^32, where the
// 32-bit tests no longer hold (the caller makes those one bar at a time).
template <unsigned S>
[[gnu::always_inline]] inline bool normalised_price_pair(__m256i ma, __m256i mb, const PairConstants& k,
                                                         __m256i out[4]) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i na = _mm256_cmpgt_epi64(zero, ma);
  const __m256i nb = _mm256_cmpgt_epi64(zero, mb);
  const __m256i aa = _mm256_sub_epi64(_mm256_xor_si256(ma, na), na);
  const __m256i ab = _mm256_sub_epi64(_mm256_xor_si256(mb, nb), nb);
  if (!_mm256_testz_si256(_mm256_or_si256(aa, ab), lanes(k.high_words))) {
    return false;
  }
  // The low halves side by side, the two bars' words taking turns: the first bar's
  // open, the second's, the first's high, ..., with no move across the halves.
  const __m256i mag = _mm256_blend_epi32(aa, _mm256_slli_epi64(ab, 32), 0xAA);
  const __m256i neg = _mm256_blend_epi32(na, nb, 0xAA);
  __m256i zeros = zero;
  for (unsigned j = 1; j <= S; ++j) {
    const __m256i twos = _mm256_cmpeq_epi32(_mm256_and_si256(mag, lanes(k.twos[j])), zero);
    const __m256i product = _mm256_mullo_epi32(mag, lanes(k.inverse[j]));
    const __m256i fives = _mm256_cmpeq_epi32(_mm256_min_epu32(product, lanes(k.limit[j])), product);
    zeros = _mm256_sub_epi32(zeros, _mm256_and_si256(twos, fives));
  }
  const __m256i value =
      _mm256_mullo_epi32(_mm256_srlv_epi32(mag, zeros), _mm256_permutevar8x32_epi32(lanes(k.inverses), zeros));
  const __m256i sign =
      _mm256_and_si256(_mm256_andnot_si256(_mm256_cmpeq_epi32(value, zero), neg), lanes(k.sign));
  const __m256i flags = _mm256_or_si256(_mm256_sub_epi32(lanes(k.scale[S]), zeros), sign);
  // Each decimal as two words: the value, and the flags above a zero upper
  // magnitude. Per 128 bits, open and high (low half) or low and close (high half).
  const __m256i low_word = lanes(k.low_words);
  const __m256i value_a = _mm256_and_si256(value, low_word);
  const __m256i value_b = _mm256_srli_epi64(value, 32);
  const __m256i flags_a = _mm256_slli_epi64(flags, 32);
  const __m256i flags_b = _mm256_andnot_si256(low_word, flags);
  const __m256i a_open_low = _mm256_unpacklo_epi64(value_a, flags_a);
  const __m256i a_high_close = _mm256_unpackhi_epi64(value_a, flags_a);
  const __m256i b_open_low = _mm256_unpacklo_epi64(value_b, flags_b);
  const __m256i b_high_close = _mm256_unpackhi_epi64(value_b, flags_b);
  out[0] = _mm256_permute2x128_si256(a_open_low, a_high_close, 0x20);
  out[1] = _mm256_permute2x128_si256(a_open_low, a_high_close, 0x31);
  out[2] = _mm256_permute2x128_si256(b_open_low, b_high_close, 0x20);
  out[3] = _mm256_permute2x128_si256(b_open_low, b_high_close, 0x31);
  return true;
}

// The whole number `m` written over `q` as block_value makes it at scale 0, in two
// 8-byte stores: the magnitude, then the upper magnitude (0) with the sign above it.
[[gnu::always_inline]] inline void put_whole_qty(std::int64_t m, core::Qty& q) {
  static_assert(std::is_trivially_copyable_v<core::Qty> && sizeof(core::Qty) == 16);
  const bool negative = m < 0;
  const std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(m) : static_cast<std::uint64_t>(m);
  const std::uint64_t upper = negative ? std::uint64_t{0x80000000} << 32 : 0;
  auto* at = reinterpret_cast<unsigned char*>(&q);
  std::memcpy(at, &mag, 8);
  std::memcpy(at + 8, &upper, 8);
}

// The value columns of a bar block as read (read_varint_column, below): open, high,
// low and close as the stored deltas, the volume's mantissa, all unzigzagged, and the
// buy volume's varint (0: absent).
struct ValueColumns {
  const std::int64_t* open_d;
  const std::int64_t* high_d;
  const std::int64_t* low_d;
  const std::int64_t* close_d;
  const std::int64_t* volume;
  const std::int64_t* buy;
};

[[gnu::always_inline]] inline __m128i two_at(const std::int64_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The price mantissas of rows i and i + 1 from the delta columns, side by side (open,
// high, low, close of one row in `first`, of the next in `second`); `close_before`
// holds the close before row i in both halves, and then row i + 1's. The same sums
// as one row at a time: each close is the one before plus the open, low and close
// deltas, all wrapping.
[[gnu::always_inline]] inline void price_pair(const ValueColumns& c, std::size_t i, __m128i& close_before,
                                              __m256i& first, __m256i& second) {
  const __m128i open_d = two_at(c.open_d + i);
  const __m128i low_d = two_at(c.low_d + i);
  const __m128i rise = _mm_add_epi64(_mm_sub_epi64(open_d, low_d), two_at(c.close_d + i));
  const __m128i closes = _mm_add_epi64(_mm_add_epi64(rise, _mm_slli_si128(rise, 8)), close_before);
  const __m128i opens = _mm_add_epi64(_mm_alignr_epi8(closes, close_before, 8), open_d);
  const __m128i highs = _mm_add_epi64(opens, two_at(c.high_d + i));
  const __m128i lows = _mm_sub_epi64(opens, low_d);
  close_before = _mm_unpackhi_epi64(closes, closes);
  first = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(opens, highs)),
                                  _mm_unpacklo_epi64(lows, closes), 1);
  second = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpackhi_epi64(opens, highs)),
                                   _mm_unpackhi_epi64(lows, closes), 1);
}

// The volumes and buy volumes of rows i and i + 1 where amounts are whole (scale 0),
// made side by side as put_whole_qty makes each: `first` gets row i's volume and buy
// volume, one after the other as they lie in a bar, `second` row i + 1's. An absent
// buy volume (varint 0) gets a value too, which the row then leaves unused.
[[gnu::always_inline]] inline void whole_amount_pair(const ValueColumns& c, std::size_t i, __m256i& first,
                                                     __m256i& second) {
  const __m128i buy = _mm_sub_epi64(two_at(c.buy + i), _mm_set1_epi64x(1));
  const __m128i buy_odd = _mm_sub_epi64(_mm_setzero_si128(), _mm_and_si128(buy, _mm_set1_epi64x(1)));
  const __m128i buys = _mm_xor_si128(_mm_srli_epi64(buy, 1), buy_odd);
  const __m256i m = _mm256_inserti128_si256(_mm256_castsi128_si256(two_at(c.volume + i)), buys, 1);
  const __m256i neg = _mm256_cmpgt_epi64(_mm256_setzero_si256(), m);
  const __m256i mag = _mm256_sub_epi64(_mm256_xor_si256(m, neg), neg);
  const __m256i upper = _mm256_and_si256(neg, _mm256_set1_epi64x(INT64_MIN));
  first = _mm256_unpacklo_epi64(mag, upper);
  second = _mm256_unpackhi_epi64(mag, upper);
}

// Writes a row over `row` at time `t`, its prices made (open and high in `first`, low
// and close in `second`) and its whole volume and buy volume too (`amounts`, the buy
// volume there whether or not `has_buy`).
[[gnu::always_inline]] inline void write_whole_bar_row(bool has_buy, std::uint64_t t, __m256i first, __m256i second,
                                                       __m256i amounts, Bar& row) {
  row.t = core::Timestamp(static_cast<std::int64_t>(t));
  if (has_buy) {
    row.bv.emplace();
  } else {
    row.bv.reset();
  }
  auto* prices = reinterpret_cast<unsigned char*>(&row.o);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(prices), first);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(prices + 32), second);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(&row.v), amounts);
}

// Writes a row over `row` at time `t`, its prices already made (open and high in
// `first`, low and close in `second`), its volume from the mantissa `volume` and its
// buy volume from the varint `buy`.
template <class V>
[[gnu::always_inline]] inline void write_bar_row(std::int64_t volume, std::uint64_t buy, std::uint64_t t, V v,
                                                 __m256i first, __m256i second, Bar& row) {
  row.t = core::Timestamp(static_cast<std::int64_t>(t));
  if constexpr (std::is_same_v<V, std::integral_constant<unsigned, 0>>) {
    put_whole_qty(volume, row.v);
    if (buy != 0) {
      row.bv.emplace();
      put_whole_qty(unzigzag(buy - 1), *row.bv);
    } else {
      row.bv.reset();
    }
  } else {
    row.v = block_value<core::Qty>(volume, v);
    if (buy != 0) {
      row.bv = block_value<core::Qty>(unzigzag(buy - 1), v);
    } else {
      row.bv.reset();
    }
  }
  auto* prices = reinterpret_cast<unsigned char*>(&row.o);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(prices), first);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(prices + 32), second);
}

// The row times make_bar_rows_wide writes, each asked for by row: read from the time
// column as the rows are made, summed from an even step, or (for the processor check
// below) given.
template <class Cursor>
struct ReadTimes {
  Cursor column;
  const std::uint8_t* end;
  bool bad = false;
  std::uint64_t t = 0;
  [[gnu::always_inline]] std::uint64_t operator()(std::size_t) { return t += static_cast<std::uint64_t>(column.zigzag(end, bad)); }
};
struct EvenSteps {
  std::uint64_t t;  // the time before the next row's
  std::uint64_t step;
  [[gnu::always_inline]] std::uint64_t operator()(std::size_t) { return t += step; }
};
struct GivenTimes {
  const std::uint64_t* t;
  [[gnu::always_inline]] std::uint64_t operator()(std::size_t i) const { return t[i]; }
};

// Makes rows `from` to `from + count` (at most a chunk) of the value columns in
// `made`, then appends them to `bars` in one copy; `close_before` is the close before
// row `from`, and then the chunk's last. Two bars' prices are made at a time where
// they are below 2^32, else one bar's. The rows are made aside, in the same rows each
// chunk, and copied once the chunk is whole: appended one at a time, the two rows of a
// pair were built on the stack and copied in wider loads than they were stored with,
// which stalled every row.
template <unsigned S, class V, class Times>
[[gnu::noinline, gnu::flatten]] void make_bar_rows_wide(const ValueColumns& c, std::size_t from, std::size_t count,
                                                        std::int64_t& close_before, V v, Bar* made,
                                                        std::vector<Bar>& bars, Times& times_out) {
  Times times = times_out;  // in a register: through the reference, each row's time was a store and a reload
  const PairConstants* k = pair_constants_in_memory();
  __m128i carried = _mm_set1_epi64x(close_before);
  const std::size_t to = from + count;
  std::size_t i = from;
  Bar* row = made;
  for (; i + 2 <= to; i += 2, row += 2) {
    __m256i ma, mb;
    price_pair(c, i, carried, ma, mb);
    __m256i prices[4];
    if (!normalised_price_pair<S>(ma, mb, *k, prices)) {
      normalised_prices<S>(ma, prices[0], prices[1]);
      normalised_prices<S>(mb, prices[2], prices[3]);
    }
    if constexpr (std::is_same_v<V, std::integral_constant<unsigned, 0>>) {
      __m256i amounts[2];
      whole_amount_pair(c, i, amounts[0], amounts[1]);
      write_whole_bar_row(c.buy[i] != 0, times(i), prices[0], prices[1], amounts[0], row[0]);
      write_whole_bar_row(c.buy[i + 1] != 0, times(i + 1), prices[2], prices[3], amounts[1], row[1]);
    } else {
      write_bar_row(c.volume[i], static_cast<std::uint64_t>(c.buy[i]), times(i), v, prices[0], prices[1], row[0]);
      write_bar_row(c.volume[i + 1], static_cast<std::uint64_t>(c.buy[i + 1]), times(i + 1), v, prices[2], prices[3],
                    row[1]);
    }
  }
  std::int64_t last_close = _mm_cvtsi128_si64(carried);
  if (i < to) {
    const std::int64_t open = wrap_add(last_close, c.open_d[i]);
    const std::int64_t low = wrap_sub(open, c.low_d[i]);
    const std::int64_t high = wrap_add(open, c.high_d[i]);
    last_close = wrap_add(low, c.close_d[i]);
    __m256i first, second;
    normalised_prices<S>(_mm256_set_epi64x(last_close, low, high, open), first, second);
    write_bar_row(c.volume[i], static_cast<std::uint64_t>(c.buy[i]), times(i), v, first, second, row[0]);
  }
  close_before = last_close;
  times_out = times;
  bars.insert(bars.end(), made, made + count);
}

// after_varints, 32 bytes at a time: a byte that ends a varint is one whose high
// bit is clear, and the nth of them in a run is found by a bit deposit.
const std::uint8_t* after_varints_wide(const std::uint8_t* p, const std::uint8_t* end, std::size_t n) {
  if (n == 0) return p;
  while (end - p >= 32) {
    const auto ends = static_cast<std::uint32_t>(
        ~_mm256_movemask_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p))));
    const auto here = static_cast<std::size_t>(std::popcount(ends));
    if (here >= n) {
      const std::uint64_t nth = _pdep_u64(std::uint64_t{1} << (n - 1), ends);
      return p + std::countr_zero(nth) + 1;
    }
    n -= here;
    p += 32;
  }
  return after_varints(p, end, n);
}

// count_columns with after_varints_wide.
bool count_columns_wide(const std::uint8_t* from, const std::uint8_t* end, std::size_t n,
                        std::span<const std::uint8_t*> out) {
  out[0] = from;
  for (std::size_t k = 1; k < out.size(); ++k) {
    out[k] = after_varints_wide(out[k - 1], end, n);
    if (out[k] == nullptr) return false;
  }
  return true;
}

// ---- varint columns, eight bytes at a time ----
//
// A column of varints is read in groups of eight bytes at fixed places (not at
// varint starts), so no group waits on the one before: which bytes end a varint is
// known from the high bits alone. The varints that end in a group and have one or
// two bytes (nearly all in a bar block) are put in 16-bit lanes by one byte shuffle,
// chosen by the high bits of the group's bytes and the byte before it; a group where
// a longer varint ends is read byte by byte. The shuffles take the 16 bytes from two
// before the group, so that a two-byte varint begun in the group before is at hand.

// The shuffle of one group. Index bit 0 is the high bit of the byte before the group,
// bits 1 to 8 those of the group's own eight bytes; lane k gets the kth varint that
// ends in the group, its first byte low and its second (if any) high. Positions
// count from two bytes before the group; 0x80 makes a zero.
struct alignas(16) GroupShuffle {
  std::uint8_t lanes[16];
};
constexpr std::array<GroupShuffle, 512> group_shuffles() {
  std::array<GroupShuffle, 512> table{};
  for (unsigned index = 0; index < 512; ++index) {
    GroupShuffle& s = table[index];
    for (auto& b : s.lanes) b = 0x80;
    unsigned lane = 0;
    for (unsigned at = 2; at <= 9; ++at) {
      if ((index >> (at - 1)) & 1) continue;  // goes on: no varint ends here
      const bool two = ((index >> (at - 2)) & 1) != 0;
      s.lanes[2 * lane] = static_cast<std::uint8_t>(two ? at - 1 : at);
      if (two) s.lanes[2 * lane + 1] = static_cast<std::uint8_t>(at);
      ++lane;
    }
  }
  return table;
}
alignas(64) inline constexpr std::array<GroupShuffle, 512> kGroupShuffles = group_shuffles();

// The group at `g`, read byte by byte: the varints that end at the bytes marked in
// `ends` (bit k: the byte at g - 2 + k), each from the byte after the varint before
// (found back from the first, never before `from`, the column's start, whose byte
// before ends a varint). The same value as a varint read from its start gives,
// ten-byte varints included; a longer one clears `ok`.
template <bool Zigzag>
[[gnu::noinline]] std::int64_t* read_group_bytewise(const std::uint8_t* g, unsigned ends, const std::uint8_t* from,
                                                    std::int64_t* out, bool& ok) {
  const std::uint8_t* start = nullptr;
  while (ends != 0) {
    const std::uint8_t* last = g - 2 + std::countr_zero(ends);
    ends &= ends - 1;
    if (start == nullptr) {
      start = last;
      while (start > from && (start[-1] & 0x80) != 0 && last - start < 10) --start;
    }
    const auto len = static_cast<std::size_t>(last - start) + 1;
    std::uint64_t v = 0;
    if (len > 10) {
      ok = false;
    } else {
      for (std::size_t i = 0; i < len; ++i) {
        const std::uint64_t b = start[i];
        v |= i == 9 ? (b & 1) << 63 : (b & 0x7F) << (7 * i);
      }
    }
    *out++ = Zigzag ? unzigzag(v) : static_cast<std::int64_t>(v);
    start = last + 1;
  }
  return out;
}

// The varints of the column [from, to) into `out`, each unzigzagged when `Zigzag`:
// as many as end in the column, which the caller counted out, and `out` has room
// for eight more (a group writes eight lanes, used or not). The bytes from two
// before `from` to 14 past `to` must be readable; the byte before `from` ends a
// varint. False when a varint is longer than ten bytes.
template <bool Zigzag>
[[gnu::noinline]] bool read_varint_column(const std::uint8_t* from, const std::uint8_t* to, std::int64_t* out) {
  bool ok = true;
  const std::uint8_t* g = from;
  const __m128i low7 = _mm_set1_epi16(0x7F);
  const __m128i high7 = _mm_set1_epi16(0x3F80);
  for (; to - g >= 8; g += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g - 2));
    const auto highs = static_cast<unsigned>(_mm_movemask_epi8(x));
    const unsigned ends = ~highs & 0x3FC;
    // Two bytes in a row that go on: a varint of three bytes or more, ending here
    // or in the next group (which sees the pair too).
    if ((highs & (highs >> 1) & 0xFF) != 0) [[unlikely]] {
      out = read_group_bytewise<Zigzag>(g, ends, from, out, ok);
      continue;
    }
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(kGroupShuffles[(highs >> 1) & 0x1FF].lanes));
    const __m128i lanes = _mm_shuffle_epi8(x, shuffle);
    __m128i v = _mm_or_si128(_mm_and_si128(lanes, low7), _mm_and_si128(_mm_srli_epi16(lanes, 1), high7));
    if constexpr (Zigzag) v = _mm_xor_si128(_mm_srli_epi16(v, 1), _mm_srai_epi16(_mm_slli_epi16(v, 15), 15));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_cvtepi16_epi64(v));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4), _mm256_cvtepi16_epi64(_mm_unpackhi_epi64(v, v)));
    out += std::popcount(ends);
  }
  if (g < to) {
    // The last few bytes: only those before `to` count.
    const auto highs = static_cast<unsigned>(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(g - 2))));
    const unsigned ends = ~highs & (((1u << (to - g)) - 1) << 2);
    read_group_bytewise<Zigzag>(g, ends, from, out, ok);
  }
  return ok;
}

// The six value columns of a bar block as read_varint_column reads them, in this
// thread's room, one after the other `stride` apart: open, high, low and close as
// deltas, the volume (all unzigzagged) and the buy volume's varint.
std::int64_t* value_columns_room(std::size_t stride) {
  static thread_local std::vector<std::int64_t> room;
  constexpr std::size_t kKeep = std::size_t{1} << 19;
  const std::size_t size = stride * 6;
  if (room.size() > kKeep && size <= kKeep) std::vector<std::int64_t>().swap(room);
  if (room.size() < size) room.resize(size);
  return room.data();
}

// The masks of a varint read, which the wide reader's times cursor takes as memory
// operands rather than holding two of its row loop's registers.
struct VarintMasks {
  std::uint64_t high_bits;  // the bytes' high bits
  std::uint64_t low_bits;   // the bytes' seven value bits
};
inline constexpr VarintMasks kVarintMasks{kHighBits, 0x7F7F7F7F7F7F7F7FULL};

// ColumnCursor<true> with its masks read from kVarintMasks (written out in asm: the
// compiler loads a constant once into a register however it is hidden) and its
// length counted by a `tzcnt` of our own, without the clearing `xor` the compiler
// puts before each one.
struct MaskedColumnCursor {
  const std::uint8_t* p;

  [[gnu::always_inline]] std::uint64_t varint(const std::uint8_t* end, bool& bad) {
    const std::uint64_t x = load_le64(p);
    std::uint64_t stops;
    asm("andn %c[high](%%rip), %[x], %[stops]" : [stops] "=r"(stops) : [x] "r"(x), [high] "i"(&kVarintMasks.high_bits));
    if (stops != 0) [[likely]] {
      std::uint64_t len, through;
      asm("tzcnt %[stops], %[len]\n\t"
          "blsmsk %[stops], %[through]\n\t"
          "and %c[low](%%rip), %[through]\n\t"
          "shr $3, %[len]"
          : [len] "=&r"(len), [through] "=&r"(through)
          : [stops] "r"(stops), [low] "i"(&kVarintMasks.low_bits)
          : "cc");
      p += len + 1;
      return bit_extract(x, through);
    }
    const auto slow = ColumnCursor<true>::varint_slow(p, end);
    p = slow.next != nullptr ? slow.next : end;
    bad |= slow.next == nullptr;
    return slow.value;
  }
  // unzigzag in three instructions where the compiler takes five: the shift leaves
  // the low bit in the carry, and a subtract with borrow of a register from itself
  // spreads the carry over the word.
  [[gnu::always_inline]] std::int64_t zigzag(const std::uint8_t* end, bool& bad) {
    std::uint64_t u = varint(end, bad), sign;
    asm("shr %[u]\n\t"
        "sbb %[sign], %[sign]\n\t"
        "xor %[sign], %[u]"
        : [u] "+r"(u), [sign] "=&r"(sign)
        :
        : "cc");
    return static_cast<std::int64_t>(u);
  }
};

// How the wide reader comes by the rows' times. A block of bars without gaps has a
// first time and then n - 1 copies of one step; a block where some quiet minutes have no
// bar has the same step with now and then a longer one (a gap). Both are summed without
// reading the column in the row loop: even steps from the first time, gapped steps from
// the rows' own deltas where they differ from the step, found by one scan of the column
// beforehand. A column that is neither (more than one row in eight off the step) is read
// row by row as the rows are made.
enum class TimesKind : std::uint8_t { read, even, gapped };

// A row whose time delta is not the step, and that delta. Row 0 (the first time) is
// always one; the list ends with a row past every row.
struct TimeGap {
  std::size_t row;
  std::uint64_t delta;
};

struct TimesPlan {
  TimesKind kind = TimesKind::read;
  std::uint64_t first = 0;
  std::uint64_t step = 0;
  const TimeGap* gaps = nullptr;      // gapped: the rows off the step, in order
  const std::uint8_t* end = nullptr;  // even or gapped: where the column ends
};

// The gap list's room: this thread's own, kept from block to block.
std::vector<TimeGap>& gap_room() {
  static thread_local std::vector<TimeGap> gaps;
  return gaps;
}

// The plan for the `n` times from `p` (the block ending at `end`, in a padded room). Even
// steps are found by comparing the steps with themselves one step further on; gapped ones
// by comparing each delta's bytes with the step's (a delta of other bytes is read as a
// varint and kept as a gap). Anything odd (a bad or over-long varint, a column that runs
// past the end, too many gaps) leaves the column to the row loop, whose checks name the
// fault.
TimesPlan plan_times(const std::uint8_t* p, const std::uint8_t* end, std::size_t n) {
  TimesPlan plan;
  if (n < 2) return plan;
  bool bad = false;
  ColumnCursor<false> c{p};
  plan.first = static_cast<std::uint64_t>(c.zigzag(end, bad));
  const std::uint8_t* const steps = c.p;
  plan.step = static_cast<std::uint64_t>(c.zigzag(end, bad));
  auto len = static_cast<std::size_t>(c.p - steps);
  if (bad || c.p > end) return plan;
  if (n - 1 <= static_cast<std::size_t>(end - steps) / len && std::memcmp(steps, steps + len, (n - 2) * len) == 0) {
    plan.kind = TimesKind::even;
    plan.end = steps + (n - 1) * len;
    return plan;
  }
  // The step is row 1's delta, unless rows 2 and 3 agree on another: then row 1 is a
  // gap (the first bar after a quiet start), and taking its delta for the step would
  // make every other row one.
  const std::uint8_t* step_bytes_at = steps;
  if (n >= 4) {
    ColumnCursor<false> d{c.p};
    const std::uint8_t* const second = d.p;
    const auto second_step = static_cast<std::uint64_t>(d.zigzag(end, bad));
    const auto second_len = static_cast<std::size_t>(d.p - second);
    if (!bad && d.p <= end && second_step != plan.step && static_cast<std::size_t>(end - d.p) >= second_len &&
        std::memcmp(second, d.p, second_len) == 0) {
      plan.step = second_step;
      step_bytes_at = second;
      len = second_len;
    }
    bad = false;
  }
  // A step's varint ends in a byte with the high bit clear, and the room's slack bytes
  // all have it set, so a delta that matches the step's bytes ends inside the block.
  if (len > 8) return plan;
  const std::uint64_t mask = len == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * len)) - 1;
  const std::uint64_t word = load_le64(step_bytes_at) & mask;
  const std::size_t most = n / 8 + 1;
  std::vector<TimeGap>& gaps = gap_room();
  gaps.clear();
  gaps.push_back({0, plan.first});
  // Runs of steps are compared 32 bytes at a time with the step's bytes over and over,
  // as many whole steps as a window holds; where one differs, the steps before it are
  // counted off and the one that differs is read as a gap. Near the end of the block,
  // and for the last few rows, one step at a time.
  alignas(32) std::uint8_t pattern[32];
  for (std::size_t j = 0; j < 32; ++j) pattern[j] = step_bytes_at[j % len];
  const __m256i step_bytes = _mm256_load_si256(reinterpret_cast<const __m256i*>(pattern));
  const std::size_t per_window = 32 / len;
  const std::size_t window_bytes = per_window * len;
  const unsigned window_mask = window_bytes == 32 ? ~0u : (1u << window_bytes) - 1;
  std::uint8_t steps_before[32];  // whole steps before the byte at each place
  for (std::size_t j = 0; j < 32; ++j) steps_before[j] = static_cast<std::uint8_t>(j / len);
  const std::uint8_t* q = steps;
  for (std::size_t i = 1; i < n;) {
    if (n - i >= per_window && end - q >= 32) {
      const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
      const unsigned differ = ~static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, step_bytes))) & window_mask;
      if (differ == 0) [[likely]] {
        q += window_bytes;
        i += per_window;
        continue;
      }
      const std::size_t alike = steps_before[std::countr_zero(differ)];
      q += alike * len;
      i += alike;
    } else {
      if (q >= end) return plan;
      if ((load_le64(q) & mask) == word) {
        q += len;
        ++i;
        continue;
      }
    }
    ColumnCursor<false> g{q};
    const auto delta = static_cast<std::uint64_t>(g.zigzag(end, bad));
    if (bad || g.p > end || gaps.size() > most) return plan;
    gaps.push_back({i, delta});
    q = g.p;
    ++i;
  }
  gaps.push_back({SIZE_MAX, 0});
  plan.kind = TimesKind::gapped;
  plan.gaps = gaps.data();
  plan.end = q;
  return plan;
}

// The row times of a gapped plan: the step, or the row's own delta where it is a gap.
struct GappedSteps {
  std::uint64_t t = 0;  // the time before the next row's
  std::uint64_t step;
  const TimeGap* gap;  // the next row off the step
  std::size_t gap_row = gap != nullptr ? gap->row : SIZE_MAX;
  [[gnu::always_inline]] std::uint64_t operator()(std::size_t row) {
    if (row == gap_row) [[unlikely]] {
      t += gap->delta;
      gap_row = (++gap)->row;
      return t;
    }
    return t += step;
  }
};

// The rows' room of the wide reader: made in place chunk after chunk, then copied
// into the result. This thread's own, so that a block does not clear a fresh one.
Bar* made_rows() {
  static thread_local std::array<Bar, kRowChunk> rows;
  return rows.data();
}

// The rows of a bar block, as read_bar_rows makes them, with the value columns read
// eight bytes at a time and the prices made four at a time; for price scales 0 to 4.
// A block whose times go in one step, or in one step with gaps (`plan`), has its times
// summed without reading the column in the row loop.
template <bool Extract, unsigned S>
bool read_bar_rows_wide(const LeadColumn& lead, const std::array<const std::uint8_t*, 8>& starts,
                        const TimesPlan& plan, std::vector<Bar>& bars) {
  const std::uint8_t* const end = starts[7];
  bool ok = false;
  const std::size_t n = lead.count;
  // The value columns first, each in a loop of its own; the rows then take them
  // from there.
  const std::size_t stride = n + 8;
  std::int64_t* const columns = value_columns_room(stride);
  const ValueColumns values{columns, columns + stride, columns + 2 * stride, columns + 3 * stride,
                            columns + 4 * stride, columns + 5 * stride};
  bool read = true;
  for (int k = 0; k < 5; ++k) read &= read_varint_column<true>(starts[1 + k], starts[2 + k], columns + k * stride);
  read &= read_varint_column<false>(starts[6], starts[7], columns + 5 * stride);
  if (!read) return false;
  bars.reserve(n);
  const auto run = [&](auto v, auto times_kind) __attribute__((flatten)) {
    constexpr TimesKind kind = decltype(times_kind)::value;
    using Cursor = std::conditional_t<Extract, MaskedColumnCursor, ColumnCursor<false>>;
    // Even steps: the sum starts a step before the first time.
    EvenSteps even{plan.first - plan.step, plan.step};
    GappedSteps gapped{0, plan.step, plan.gaps};
    ReadTimes<Cursor> as_read{Cursor{starts[0]}, end};
    std::int64_t close_before = 0;
    Bar* const made = made_rows();
    for (std::size_t from = 0; from < n; from += kRowChunk) {
      const std::size_t count = std::min(kRowChunk, n - from);
      if constexpr (kind == TimesKind::even) {
        make_bar_rows_wide<S>(values, from, count, close_before, v, made, bars, even);
      } else if constexpr (kind == TimesKind::gapped) {
        make_bar_rows_wide<S>(values, from, count, close_before, v, made, bars, gapped);
      } else {
        make_bar_rows_wide<S>(values, from, count, close_before, v, made, bars, as_read);
      }
    }
    ok = kind != TimesKind::read || (!as_read.bad && as_read.column.p == starts[1]);
  };
  const auto with_times = [&](auto v) {
    switch (plan.kind) {
      case TimesKind::even: run(v, std::integral_constant<TimesKind, TimesKind::even>{}); break;
      case TimesKind::gapped: run(v, std::integral_constant<TimesKind, TimesKind::gapped>{}); break;
      case TimesKind::read: run(v, std::integral_constant<TimesKind, TimesKind::read>{}); break;
    }
  };
  if (lead.scale_b == 0)
    with_times(std::integral_constant<unsigned, 0>{});
  else
    with_times(static_cast<unsigned>(lead.scale_b));
  return ok;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

// Whether the prices can be made four or eight at a time here: AVX2, and a bar's
// prices lying one after the other in the decimals' layout, checked once against
// the one-at-a-time rule on a few values (with the volumes, written whole in the
// decimals' layout too).
bool wide_prices() {
  static const bool ok = [] {
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("bmi") || !__builtin_cpu_supports("bmi2") ||
        !__builtin_cpu_supports("popcnt")) {
      return false;
    }
    static_assert(sizeof(core::Price) == 16 && sizeof(core::ExactDecimal) == 16);
    Bar shape;
    shape.bv.emplace();
    const auto* o = reinterpret_cast<const unsigned char*>(&shape.o);
    if (reinterpret_cast<const unsigned char*>(&shape.h) != o + 16 ||
        reinterpret_cast<const unsigned char*>(&shape.l) != o + 32 ||
        reinterpret_cast<const unsigned char*>(&shape.c) != o + 48 ||
        reinterpret_cast<const unsigned char*>(&*shape.bv) != reinterpret_cast<const unsigned char*>(&shape.v) + 16) {
      return false;
    }
    // Two bars made side by side (below 2^32) and one alone (past it); volumes and
    // buy volumes (absent, 0, -2) written whole.
    const BarMantissas samples[] = {{60, {-250, 0, 123456, 4'294'967'295}, 7, 0},
                                    {120, {-4'294'967'295, 100, 7, -1}, -5, 1},
                                    {180, {-250, 0, 4'294'967'296, INT64_MIN}, INT64_MIN, 4}};
    // The samples as the columns hold them: deltas from the close before.
    std::int64_t columns[6][3];
    std::uint64_t times[3];
    std::int64_t close = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      const BarMantissas& r = samples[i];
      columns[0][i] = wrap_sub(r.price[0], close);
      columns[1][i] = wrap_sub(r.price[1], r.price[0]);
      columns[2][i] = wrap_sub(r.price[0], r.price[2]);
      columns[3][i] = wrap_sub(r.price[3], r.price[2]);
      columns[4][i] = r.volume;
      columns[5][i] = static_cast<std::int64_t>(r.bv);
      times[i] = r.t;
      close = r.price[3];
    }
    const ValueColumns values{columns[0], columns[1], columns[2], columns[3], columns[4], columns[5]};
    Bar made[3];
    std::vector<Bar> wide;
    GivenTimes given{times};
    std::int64_t close_before = 0;
    make_bar_rows_wide<2>(values, 0, 3, close_before, std::integral_constant<unsigned, 0>{}, made, wide, given);
    bool same = wide.size() == 3 && close_before == close;
    for (std::size_t i = 0; same && i < 3; ++i) {
      const Bar& b = wide[i];
      const core::ExactDecimal* got[] = {&b.o, &b.h, &b.l, &b.c};
      for (int k = 0; k < 4; ++k) {
        same = same && got[k]->identical(block_decimal(samples[i].price[k], std::integral_constant<unsigned, 2>{}));
      }
      const auto whole = [](std::int64_t m) { return block_decimal(m, std::integral_constant<unsigned, 0>{}); };
      same = same && b.t.ns == static_cast<std::int64_t>(samples[i].t) && b.v.identical(whole(samples[i].volume)) &&
             b.bv.has_value() == (samples[i].bv != 0) &&
             (!b.bv || b.bv->identical(whole(unzigzag(samples[i].bv - 1))));
    }
    return same;
  }();
  return ok;
}

}  // namespace
#endif

namespace {

StoreResult<std::vector<Bar>> decode_bar_padded(ByteSpan bytes, VarintMethod method, PriceMethod prices) {
  const auto refuse = [&] { return std::unexpected(bar_block_fault(bytes)); };
  ColumnReader r(bytes, 0);
  auto lead = read_lead(r, bytes, kBarBlockLabel);
  if (!lead) return std::unexpected(std::move(lead).error());
  const std::size_t n = lead->count;
  // The times, then open, high, low, close, volume and buy volume.
  const std::uint8_t* const end = bytes.data() + bytes.size();
  std::array<const std::uint8_t*, 8> starts;
  if (n * 7 > r.remaining()) return refuse();
  std::vector<Bar> bars;
  const bool extract = extract_bits(method);
  bool read = false;
#if defined(__x86_64__) && defined(__GNUC__)
  if (prices != PriceMethod::one_at_a_time && lead->scale_a <= 4 && wide_prices()) {
    const std::uint8_t* const from = bytes.data() + r.pos();
    const TimesPlan plan = plan_times(from, end, n);
    starts[0] = from;
    const bool counted = plan.end != nullptr ? count_columns_wide(plan.end, end, n, std::span(starts).subspan(1))
                                             : count_columns_wide(from, end, n, starts);
    if (!counted || starts[7] != end) return refuse();
    const auto wide = [&](auto s) {
      read = extract ? read_bar_rows_wide<true, decltype(s)::value>(*lead, starts, plan, bars)
                     : read_bar_rows_wide<false, decltype(s)::value>(*lead, starts, plan, bars);
    };
    switch (lead->scale_a) {
      case 0: wide(std::integral_constant<unsigned, 0>{}); break;
      case 1: wide(std::integral_constant<unsigned, 1>{}); break;
      case 2: wide(std::integral_constant<unsigned, 2>{}); break;
      case 3: wide(std::integral_constant<unsigned, 3>{}); break;
      default: wide(std::integral_constant<unsigned, 4>{}); break;
    }
    if (!read) return refuse();
    return bars;
  }
#endif
  if (!count_columns(bytes.data() + r.pos(), end, n, starts) || starts[7] != end) return refuse();
  read = extract ? read_bar_rows<true>(*lead, starts, bars) : read_bar_rows<false>(*lead, starts, bars);
  if (!read) return refuse();
  return bars;
}

}  // namespace

bool bar_prices_side_by_side() {
#if defined(__x86_64__) && defined(__GNUC__)
  return wide_prices();
#else
  return false;
#endif
}

StoreResult<std::vector<Bar>> decode_bar_block(ByteSpan bytes, VarintMethod method, PriceMethod prices) {
  return decode_bar_padded(in_padded_room(bytes), method, prices);
}

// ---- tick blocks ----

StoreResult<Bytes> encode_tick_block(std::span<const StoredPrint> prints) {
  const auto [p, s] = print_scales(prints);
  const std::size_t n = prints.size();
  std::vector<std::int64_t> times(n), prices(n), sizes(n);
  for (std::size_t i = 0; i < n; ++i) {
    times[i] = prints[i].t;
    auto pr = mantissa_at(prints[i].price, p, kTickBlockLabel);
    if (!pr) return std::unexpected(std::move(pr).error());
    prices[i] = *pr;
    auto sz = mantissa_at(prints[i].size, s, kTickBlockLabel);
    if (!sz) return std::unexpected(std::move(sz).error());
    sizes[i] = *sz;
  }
  Bytes out;
  out.reserve(8 + n * 8);
  write_block_head(out, kBlockFormat, p, s, times);
  std::int64_t prev = 0;
  for (auto x : prices) {
    write_varint(out, zigzag(wrap_sub(x, prev)));
    prev = x;
  }
  for (auto x : sizes) write_varint(out, zigzag(x));
  for (const auto& x : prints) {
    out.push_back(static_cast<std::uint8_t>(static_cast<unsigned>(x.aggressor) |
                                            (static_cast<unsigned>(x.aggressor_source) << 2) |
                                            (x.order ? 0x10u : 0u)));
  }
  for (const auto& x : prints) {
    if (x.order) write_varint(out, *x.order);
  }
  return out;
}

namespace {

// The rows of a tick block whose columns were counted out: `starts` holds the
// start of the times, prices, sizes and flags; the order keys follow the
// flags. False when a read runs off the end, a key passes 32 bits or the keys
// do not end the block.
template <bool Extract>
bool read_print_rows(const LeadColumn& lead, const std::array<const std::uint8_t*, 4>& starts,
                     const std::uint8_t* end, std::vector<StoredPrint>& prints) {
  const std::size_t n = lead.count;
  const std::uint8_t* flags = starts[3];
  bool ok = false;
  prints.reserve(n);
  // Flattened: with the row's construction left out of line (the compiler's
  // choice), every column's read position lived in memory across the call.
  // The cursors are the loop's own: made outside it, they were reached
  // through the closure and kept on the stack.
  with_scales(lead.scale_a, lead.scale_b, [&](auto p, auto s) __attribute__((flatten)) {
    ColumnCursor<Extract> times{starts[0]}, price_d{starts[1]}, sizes{starts[2]}, keys{flags + n};
    bool bad = false;
    std::uint64_t key_bits = 0;  // every key ORed: one test for a key past 32 bits
    // An aggressor or a source of 3 sets bit 0 or 2 of a flag ANDed with
    // itself shifted down by one; collected over the rows and tested once.
    unsigned both_bits = 0;
    std::uint64_t t = 0, price = 0;
    for (std::size_t i = 0; i < n; ++i) {
      t += static_cast<std::uint64_t>(times.zigzag(end, bad));
      price += static_cast<std::uint64_t>(price_d.zigzag(end, bad));
      const std::int64_t size = sizes.zigzag(end, bad);
      const std::uint8_t f = flags[i];
      both_bits |= f & (f >> 1);
      const bool keyed = (f & 0x10) != 0;
      const std::uint64_t key = keyed ? keys.varint(end, bad) : 0;
      key_bits |= key;
      // The order key is made in the row itself: an optional built aside was
      // stored as a number and a flag and read back as one word, a stall on
      // every print.
      prints.emplace_back(RowMaker{[&]() __attribute__((always_inline)) {
        return StoredPrint{static_cast<std::int64_t>(t), block_value<core::Price>(static_cast<std::int64_t>(price), p),
                           block_value<core::Qty>(size, s), static_cast<Aggressor>(f & 3),
                           static_cast<AggressorSource>((f >> 2) & 3),
                           keyed ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(key)) : std::nullopt};
      }});
    }
    ok = !bad && key_bits <= UINT32_MAX && (both_bits & 0x5) == 0 && keys.p == end;
  });
  return ok;
}

}  // namespace

namespace {

StoreResult<std::vector<StoredPrint>> decode_tick_padded(ByteSpan bytes, VarintMethod method) {
  const auto refuse = [&] { return std::unexpected(tick_block_fault(bytes)); };
  ColumnReader r(bytes, 0);
  auto lead = read_lead(r, bytes, kTickBlockLabel);
  if (!lead) return std::unexpected(std::move(lead).error());
  const std::size_t n = lead->count;
  // Times, prices and sizes as varints, a flag byte per print, then the
  // order keys of the prints whose flag says they have one.
  const std::uint8_t* const end = bytes.data() + bytes.size();
  std::array<const std::uint8_t*, 4> starts;
  if (n * 4 > r.remaining() || !count_columns(bytes.data() + r.pos(), end, n, starts) ||
      static_cast<std::size_t>(end - starts[3]) < n) {
    return refuse();
  }
  // The flags and the order keys are checked as the rows are read: the key
  // column is the block's last, and the room's spare bytes are no varint's
  // end, so a key read stops at the block's end at the latest.
  std::vector<StoredPrint> prints;
  const bool read = extract_bits(method) ? read_print_rows<true>(*lead, starts, end, prints)
                                       : read_print_rows<false>(*lead, starts, end, prints);
  if (!read) return refuse();
  return prints;
}

}  // namespace

StoreResult<std::vector<StoredPrint>> decode_tick_block(ByteSpan bytes, VarintMethod method) {
  return decode_tick_padded(in_padded_room(bytes), method);
}

StoreResult<Bytes> pack_bar_block(std::span<const Bar> bars) {
  auto raw = encode_bar_block(bars);
  if (!raw) return std::unexpected(std::move(raw).error());
  return compress_block(*raw, kBarBlockLabel);
}

namespace {

// The bytes of a stored block, decompressed into the padded room: a read of
// many blocks neither allocates nor clears a fresh buffer for each. The view
// lasts until this thread's next use of the room.
StoreResult<ByteSpan> decompress_padded(ByteSpan stored, std::string_view label) {
  // One frame that states its size, the usual case, decodes in one call;
  // anything else takes the checked general path, which also words errors.
  const auto declared = stored.empty() ? ZSTD_CONTENTSIZE_UNKNOWN : ZSTD_getFrameContentSize(stored.data(), stored.size());
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != ZSTD_CONTENTSIZE_ERROR && declared <= kMaxBlockBytes) {
    static thread_local std::unique_ptr<ZSTD_DCtx, DctxFree> dctx(ZSTD_createDCtx());
    const auto size = static_cast<std::size_t>(declared);
    if (dctx) {
      std::uint8_t* room = padded_room(size);
      const auto n = ZSTD_decompressDCtx(dctx.get(), room, size, stored.data(), stored.size());
      if (!ZSTD_isError(n) && n == size) return ByteSpan(room, size);
    }
  }
  auto raw = decompress_block(stored, label);
  if (!raw) return std::unexpected(std::move(raw).error());
  return in_padded_room(*raw);
}

}  // namespace

StoreResult<std::vector<Bar>> unpack_bar_block(ByteSpan stored) {
  auto raw = decompress_padded(stored, kBarBlockLabel);
  if (!raw) return std::unexpected(std::move(raw).error());
  return decode_bar_padded(*raw, VarintMethod::best, PriceMethod::best);
}

StoreResult<Bytes> pack_tick_block(std::span<const StoredPrint> prints) {
  auto raw = encode_tick_block(prints);
  if (!raw) return std::unexpected(std::move(raw).error());
  return compress_block(*raw, kTickBlockLabel);
}

StoreResult<std::vector<StoredPrint>> unpack_tick_block(ByteSpan stored) {
  auto raw = decompress_padded(stored, kTickBlockLabel);
  if (!raw) return std::unexpected(std::move(raw).error());
  return decode_tick_padded(*raw, VarintMethod::best);
}

// ---- keyed tables ----

std::string key_condition(KeyList keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += " AND ";
    out += fmt::format("{} = ?{}", keys[i].column, i + 1);
  }
  return out;
}

std::string key_columns(KeyList keys) {
  std::string out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ", ";
    out += keys[i].column;
  }
  return out;
}

std::string placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 1; i <= n; ++i) {
    if (i > 1) out += ", ";
    out += fmt::format("?{}", i);
  }
  return out;
}

StoreResult<void> add_coverage_span(Connection& conn, std::string_view table, KeyList keys, std::int64_t start,
                                    std::int64_t end) {
  const std::size_t n = keys.size();
  const std::string cond =
      fmt::format("{} AND start <= ?{} AND \"end\" >= ?{}", key_condition(keys), n + 2, n + 1);
  std::vector<SqlParam> params;
  params.reserve(n + 2);
  for (const auto& k : keys) params.push_back(k.value);
  params.emplace_back(start);
  params.emplace_back(end);

  std::optional<std::int64_t> lo, hi;
  {
    auto stmt = conn.prepare_cached(fmt::format("SELECT min(start), max(\"end\") FROM {} WHERE {}", table, cond));
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto row = (*stmt)->query_row(params, [](const Row& r) -> StoreResult<std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>> {
      auto a = r.opt_integer(0);
      if (!a) return std::unexpected(std::move(a).error());
      auto b = r.opt_integer(1);
      if (!b) return std::unexpected(std::move(b).error());
      return std::pair{*a, *b};
    });
    if (!row) return std::unexpected(std::move(row).error());
    if (*row) std::tie(lo, hi) = **row;
  }
  const std::int64_t new_start = lo ? std::min(start, *lo) : start;
  const std::int64_t new_end = hi ? std::max(end, *hi) : end;
  {
    auto stmt = conn.prepare_cached(fmt::format("DELETE FROM {} WHERE {}", table, cond));
    if (!stmt) return std::unexpected(std::move(stmt).error());
    if (auto r = (*stmt)->execute(params); !r) return std::unexpected(std::move(r).error());
  }
  params.erase(params.begin() + static_cast<std::ptrdiff_t>(n), params.end());
  params.emplace_back(new_start);
  params.emplace_back(new_end);
  auto stmt = conn.prepare_cached(fmt::format("INSERT INTO {} ({}, start, \"end\") VALUES ({})", table,
                                              key_columns(keys), placeholders(n + 2)));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  if (auto r = (*stmt)->execute(params); !r) return std::unexpected(std::move(r).error());
  return {};
}

namespace {

std::int64_t time_of(const Bar& b) { return b.t.ns; }
std::int64_t time_of(const StoredPrint& p) { return p.t; }

StoreResult<std::vector<Bar>> unpack_items(ByteSpan stored, const Bar*) { return unpack_bar_block(stored); }
StoreResult<std::vector<StoredPrint>> unpack_items(ByteSpan stored, const StoredPrint*) {
  return unpack_tick_block(stored);
}
StoreResult<Bytes> pack_items(std::span<const Bar> items) { return pack_bar_block(items); }
StoreResult<Bytes> pack_items(std::span<const StoredPrint> items) { return pack_tick_block(items); }

template <class Item>
StoreResult<std::vector<Item>> unpack_within(std::span<const Bytes> blocks, std::int64_t from, std::int64_t to) {
  std::vector<std::vector<Item>> decoded;
  decoded.reserve(blocks.size());
  std::size_t total = 0;
  for (const auto& data : blocks) {
    auto items = unpack_items(data, static_cast<const Item*>(nullptr));
    if (!items) return std::unexpected(std::move(items).error());
    std::erase_if(*items, [&](const Item& x) { return time_of(x) < from || time_of(x) >= to; });
    total += items->size();
    decoded.push_back(std::move(*items));
  }
  if (decoded.size() == 1) return std::move(decoded.front());
  std::vector<Item> out;
  out.reserve(total);
  for (auto& items : decoded) out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return out;
}

template <class Item>
StoreResult<void> put_items(const BlockTable& table, Connection& conn, KeyList keys, KeyList extras,
                            std::int64_t block, std::span<const Item> items) {
  const std::size_t nk = keys.size();
  std::vector<SqlParam> params;
  params.reserve(nk + extras.size() + 5);
  for (const auto& k : keys) params.push_back(k.value);
  params.emplace_back(block);

  std::vector<Item> all;
  {
    auto stmt = conn.prepare_cached(
        fmt::format("SELECT data FROM {} WHERE {} AND block = ?{}", table.table, key_condition(keys), nk + 1));
    if (!stmt) return std::unexpected(std::move(stmt).error());
    auto stored = (*stmt)->query_row(params, [](const Row& r) { return r.bytes(0); });
    if (!stored) return std::unexpected(std::move(stored).error());
    if (*stored) {
      auto old = unpack_items(**stored, static_cast<const Item*>(nullptr));
      if (!old) return std::unexpected(std::move(old).error());
      all = std::move(*old);
    }
  }
  all.insert(all.end(), items.begin(), items.end());
  std::stable_sort(all.begin(), all.end(), [](const Item& a, const Item& b) { return time_of(a) < time_of(b); });
  if (!table.keep_duplicates && all.size() > 1) {
    // Within a run of equal times the last (the newest) stays.
    std::size_t out = 0;
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (i + 1 < all.size() && time_of(all[i + 1]) == time_of(all[i])) continue;
      if (out != i) all[out] = std::move(all[i]);
      ++out;
    }
    all.resize(out);
  }
  if (all.empty()) return {};
  auto packed = pack_items(std::span<const Item>(all));
  if (!packed) return std::unexpected(std::move(packed).error());

  std::string columns = key_columns(keys);
  for (const auto& e : extras) fmt::format_to(std::back_inserter(columns), ", {}", e.column);
  fmt::format_to(std::back_inserter(columns), ", block, first_t, last_t, {}, data", table.count_column);
  params.pop_back();  // the block goes after the extras
  for (const auto& e : extras) params.push_back(e.value);
  params.emplace_back(block);
  params.emplace_back(time_of(all.front()));
  params.emplace_back(time_of(all.back()));
  params.emplace_back(static_cast<std::int64_t>(all.size()));
  params.emplace_back(Blob{*packed});
  auto stmt = conn.prepare_cached(fmt::format(
      "INSERT INTO {0} ({1}) VALUES ({2}) ON CONFLICT ({3}, block) DO UPDATE SET first_t = excluded.first_t, "
      "last_t = excluded.last_t, {4} = excluded.{4}, data = excluded.data",
      table.table, columns, placeholders(params.size()), key_columns(keys), table.count_column));
  if (!stmt) return std::unexpected(std::move(stmt).error());
  if (auto r = (*stmt)->execute(params); !r) return std::unexpected(std::move(r).error());
  return {};
}

}  // namespace

StoreResult<void> put_block(const BlockTable& table, Connection& conn, KeyList keys, KeyList extras,
                            std::int64_t block, std::span<const Bar> items) {
  return put_items(table, conn, keys, extras, block, items);
}

StoreResult<void> put_block(const BlockTable& table, Connection& conn, KeyList keys, KeyList extras,
                            std::int64_t block, std::span<const StoredPrint> items) {
  return put_items(table, conn, keys, extras, block, items);
}

StoreResult<std::vector<Bar>> unpack_bars_within(std::span<const Bytes> blocks, std::int64_t from, std::int64_t to) {
  return unpack_within<Bar>(blocks, from, to);
}

StoreResult<std::vector<StoredPrint>> unpack_prints_within(std::span<const Bytes> blocks, std::int64_t from,
                                                           std::int64_t to) {
  return unpack_within<StoredPrint>(blocks, from, to);
}

std::vector<std::pair<std::int64_t, std::int64_t>> span_gaps(
    std::span<const std::pair<std::int64_t, std::int64_t>> spans, std::int64_t from, std::int64_t to) {
  std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
  if (from >= to) return gaps;
  std::int64_t cursor = from;
  for (const auto& [s, e] : spans) {
    if (e <= cursor) continue;
    if (s >= to) break;
    if (cursor < s) gaps.emplace_back(cursor, s);
    cursor = e;
    if (cursor >= to) break;
  }
  if (cursor < to) gaps.emplace_back(cursor, to);
  return gaps;
}

}  // namespace corvane::store
