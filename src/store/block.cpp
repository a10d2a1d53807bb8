#include "store/block.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <memory>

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
      // Up to eight bytes at once: find the first byte without the
      // continuation bit and squeeze the 7-bit groups together, no branch
      // on the length.
      std::uint64_t x;
      std::memcpy(&x, p_, 8);
      x = le64(x);
      const std::uint64_t stops = ~x & 0x8080808080808080ULL;
      if (stops != 0) [[likely]] {
        const int last_bit = std::countr_zero(stops);  // 7, 15, ..., 63
        p_ += (last_bit + 1) / 8;
        x &= last_bit == 63 ? ~std::uint64_t{0} : (std::uint64_t{2} << last_bit) - 1;
        x &= 0x7F7F7F7F7F7F7F7FULL;
        x = (x & 0x007F007F007F007FULL) | ((x & 0x7F007F007F007F00ULL) >> 1);
        x = (x & 0x00003FFF00003FFFULL) | ((x & 0x3FFF00003FFF0000ULL) >> 2);
        return (x & 0x000000000FFFFFFFULL) | ((x & 0x0FFFFFFF00000000ULL) >> 4);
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

  static std::uint64_t le64(std::uint64_t x) {
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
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

// A mantissa at a block scale, normalised: the decoders' hot path, done in 64
// bits (a block mantissa always fits them) rather than through the general
// 96-bit normalisation.
[[gnu::always_inline]] inline core::ExactDecimal block_decimal(std::int64_t mantissa, unsigned scale) {
  const bool negative = mantissa < 0;
  std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(mantissa) : static_cast<std::uint64_t>(mantissa);
  if (mag == 0) return {};
  // Trailing zeros off, one digit per step while the scale allows; the steps
  // select rather than branch, as whether a digit is zero is data.
  bool more = true;
  for (unsigned k = scale; k > 0; --k) {
    const std::uint64_t q = mag / 10;
    more = more && q * 10 == mag;
    mag = more ? q : mag;
    scale -= more ? 1 : 0;
  }
  return *core::ExactDecimal::from_parts(mag, negative, scale);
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

StoreResult<std::vector<Bar>> decode_bar_block(ByteSpan bytes) {
  const std::string_view label = kBarBlockLabel;
  ColumnReader r(bytes, 0);
  auto lead = read_lead(r, bytes, label);
  if (!lead) return std::unexpected(std::move(lead).error());
  const std::size_t n = lead->count;
  // The times, then columns 2 to 7; each value takes at least one byte.
  if (n * 7 > r.remaining()) return std::unexpected(truncated(label));
  // Scratch columns, written in full before they are read: no zeroing.
  const auto cols = std::make_unique_for_overwrite<std::int64_t[]>(n * 7);
  std::int64_t* times = cols.get();
  if (!read_times(r, times, n)) return std::unexpected(r.error(label));
  for (std::size_t k = 1; k < 6; ++k) {
    std::int64_t* col = cols.get() + k * n;
    for (std::size_t i = 0; i < n; ++i) col[i] = r.zigzag();
    if (r.failed()) return std::unexpected(r.error(label));
  }
  std::int64_t* raw_bv = cols.get() + 6 * n;
  for (std::size_t i = 0; i < n; ++i) raw_bv[i] = static_cast<std::int64_t>(r.varint());
  if (r.failed()) return std::unexpected(r.error(label));
  if (r.pos() != bytes.size()) return std::unexpected(malformed(label, "trailing bytes"));

  const unsigned p = lead->scale_a, v = lead->scale_b;
  std::vector<Bar> bars;
  bars.reserve(n);
  std::int64_t prev_close = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::int64_t open = wrap_add(prev_close, cols[n + i]);
    const std::int64_t high = wrap_add(open, cols[2 * n + i]);
    const std::int64_t low = wrap_sub(open, cols[3 * n + i]);
    const std::int64_t close = wrap_add(low, cols[4 * n + i]);
    prev_close = close;
    const auto bv = static_cast<std::uint64_t>(raw_bv[i]);
    bars.push_back(Bar{core::Timestamp(times[i]), block_decimal(open, p), block_decimal(high, p),
                       block_decimal(low, p), block_decimal(close, p), block_decimal(cols[5 * n + i], v),
                       bv != 0 ? std::optional<core::Qty>(block_decimal(unzigzag(bv - 1), v)) : std::nullopt});
  }
  return bars;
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

StoreResult<std::vector<StoredPrint>> decode_tick_block(ByteSpan bytes) {
  const std::string_view label = kTickBlockLabel;
  ColumnReader r(bytes, 0);
  auto lead = read_lead(r, bytes, label);
  if (!lead) return std::unexpected(std::move(lead).error());
  const std::size_t n = lead->count;
  // Times, prices, sizes and flags take at least one byte each.
  if (n * 4 > r.remaining()) return std::unexpected(truncated(label));
  const auto cols = std::make_unique_for_overwrite<std::int64_t[]>(n * 3);
  std::int64_t* times = cols.get();
  std::int64_t* prices = cols.get() + n;
  std::int64_t* sizes = cols.get() + 2 * n;
  if (!read_times(r, times, n)) return std::unexpected(r.error(label));
  std::uint64_t price = 0;
  for (std::size_t i = 0; i < n; ++i) {
    price += static_cast<std::uint64_t>(r.zigzag());
    prices[i] = static_cast<std::int64_t>(price);
  }
  if (r.failed()) return std::unexpected(r.error(label));
  for (std::size_t i = 0; i < n; ++i) sizes[i] = r.zigzag();
  if (r.failed()) return std::unexpected(r.error(label));
  if (n > r.remaining()) return std::unexpected(truncated(label));
  const std::uint8_t* flags = bytes.data() + r.pos();
  ColumnReader keys(bytes, r.pos() + n);

  const unsigned p = lead->scale_a, s = lead->scale_b;
  std::vector<StoredPrint> prints;
  prints.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t f = flags[i];
    if ((f & 3) == 3) return std::unexpected(malformed(label, "aggressor"));
    if (((f >> 2) & 3) == 3) return std::unexpected(malformed(label, "aggressor source"));
    std::optional<std::uint32_t> order;
    if (f & 0x10) {
      const std::uint64_t key = keys.varint();
      if (keys.failed()) return std::unexpected(keys.error(label));
      if (key > UINT32_MAX) return std::unexpected(malformed(label, "order key"));
      order = static_cast<std::uint32_t>(key);
    }
    prints.push_back(StoredPrint{times[i], block_decimal(prices[i], p), block_decimal(sizes[i], s),
                                 static_cast<Aggressor>(f & 3), static_cast<AggressorSource>((f >> 2) & 3), order});
  }
  if (keys.pos() != bytes.size()) return std::unexpected(malformed(label, "trailing bytes"));
  return prints;
}

StoreResult<Bytes> pack_bar_block(std::span<const Bar> bars) {
  auto raw = encode_bar_block(bars);
  if (!raw) return std::unexpected(std::move(raw).error());
  return compress_block(*raw, kBarBlockLabel);
}

StoreResult<std::vector<Bar>> unpack_bar_block(ByteSpan stored) {
  auto raw = decompress_block(stored, kBarBlockLabel);
  if (!raw) return std::unexpected(std::move(raw).error());
  return decode_bar_block(*raw);
}

StoreResult<Bytes> pack_tick_block(std::span<const StoredPrint> prints) {
  auto raw = encode_tick_block(prints);
  if (!raw) return std::unexpected(std::move(raw).error());
  return compress_block(*raw, kTickBlockLabel);
}

StoreResult<std::vector<StoredPrint>> unpack_tick_block(ByteSpan stored) {
  auto raw = decompress_block(stored, kTickBlockLabel);
  if (!raw) return std::unexpected(std::move(raw).error());
  return decode_tick_block(*raw);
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
