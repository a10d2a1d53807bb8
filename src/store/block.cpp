#include "store/block.hpp"

#include <fmt/format.h>
#include <zstd.h>

#include <algorithm>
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
  std::uint64_t v = 0;
  for (int i = 0; i < 10; ++i) {
    if (c.pos >= c.bytes.size()) {
      c.pos = c.bytes.size();
      return std::unexpected(truncated(c.label));
    }
    const std::uint8_t b = c.bytes[c.pos++];
    if (i == 9) {
      v |= static_cast<std::uint64_t>(b & 1) << 63;
      if (b & 0x80) {
        if (c.pos < c.bytes.size()) return std::unexpected(invalid(fmt::format("{} has a bad number", c.label)));
        return std::unexpected(truncated(c.label));
      }
      return v;
    }
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if (!(b & 0x80)) return v;
  }
  return v;  // not reached
}

namespace {

StoreResult<std::uint8_t> read_byte(BlockCursor& c) {
  if (c.pos >= c.bytes.size()) return std::unexpected(truncated(c.label));
  return c.bytes[c.pos++];
}

StoreResult<std::int64_t> read_zigzag(BlockCursor& c) {
  auto u = read_varint(c);
  if (!u) return std::unexpected(std::move(u).error());
  return unzigzag(*u);
}

}  // namespace

StoreResult<BlockHead> read_block_head(BlockCursor& c, std::uint8_t expected_format) {
  auto format = read_byte(c);
  if (!format) return std::unexpected(std::move(format).error());
  if (*format != expected_format) return std::unexpected(malformed(c.label, "unknown format"));
  auto count = read_varint(c);
  if (!count) return std::unexpected(std::move(count).error());
  if (*count > c.bytes.size()) return std::unexpected(malformed(c.label, "length"));
  BlockHead head;
  auto a = read_byte(c);
  if (!a) return std::unexpected(std::move(a).error());
  auto b = read_byte(c);
  if (!b) return std::unexpected(std::move(b).error());
  if (*a > core::ExactDecimal::kMaxScale || *b > core::ExactDecimal::kMaxScale) {
    return std::unexpected(malformed(c.label, "scale"));
  }
  head.scale_a = *a;
  head.scale_b = *b;
  // Every time takes at least one byte, so the count is capped by the bytes left.
  if (*count > c.remaining()) return std::unexpected(truncated(c.label));
  head.times.reserve(static_cast<std::size_t>(*count));
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < *count; ++i) {
    auto d = read_zigzag(c);
    if (!d) return std::unexpected(std::move(d).error());
    sum += static_cast<std::uint64_t>(*d);
    head.times.push_back(static_cast<std::int64_t>(sum));
  }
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

core::ExactDecimal decimal_at(std::int64_t mantissa, unsigned scale) {
  return core::ExactDecimal::from_scaled(mantissa, scale).normalized();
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

std::pair<std::uint8_t, std::uint8_t> print_scales(std::span<const Print> prints) {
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
  BlockCursor c{bytes, kBarBlockLabel};
  auto head = read_block_head(c, kBlockFormat);
  if (!head) return std::unexpected(std::move(head).error());
  const std::size_t n = head->times.size();
  // Columns 2 to 6, then 7; each value takes at least one byte.
  if (n * 6 > c.remaining()) return std::unexpected(truncated(c.label));
  std::vector<std::int64_t> cols(n * 5);
  for (std::size_t k = 0; k < 5; ++k) {
    for (std::size_t i = 0; i < n; ++i) {
      auto x = read_zigzag(c);
      if (!x) return std::unexpected(std::move(x).error());
      cols[k * n + i] = *x;
    }
  }
  std::vector<Bar> bars;
  bars.reserve(n);
  std::int64_t prev_close = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto raw_bv = read_varint(c);
    if (!raw_bv) return std::unexpected(std::move(raw_bv).error());
    const std::int64_t open = wrap_add(prev_close, cols[i]);
    const std::int64_t high = wrap_add(open, cols[n + i]);
    const std::int64_t low = wrap_sub(open, cols[2 * n + i]);
    const std::int64_t close = wrap_add(low, cols[3 * n + i]);
    prev_close = close;
    Bar b;
    b.t = core::Timestamp(head->times[i]);
    b.o = decimal_at(open, head->scale_a);
    b.h = decimal_at(high, head->scale_a);
    b.l = decimal_at(low, head->scale_a);
    b.c = decimal_at(close, head->scale_a);
    b.v = decimal_at(cols[4 * n + i], head->scale_b);
    if (*raw_bv != 0) b.bv = decimal_at(unzigzag(*raw_bv - 1), head->scale_b);
    bars.push_back(std::move(b));
  }
  if (c.pos != bytes.size()) return std::unexpected(malformed(c.label, "trailing bytes"));
  return bars;
}

// ---- tick blocks ----

StoreResult<Bytes> encode_tick_block(std::span<const Print> prints) {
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

StoreResult<std::vector<Print>> decode_tick_block(ByteSpan bytes) {
  BlockCursor c{bytes, kTickBlockLabel};
  auto head = read_block_head(c, kBlockFormat);
  if (!head) return std::unexpected(std::move(head).error());
  const std::size_t n = head->times.size();
  if (n * 3 > c.remaining()) return std::unexpected(truncated(c.label));
  std::vector<Print> prints(n);
  std::int64_t price = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto d = read_zigzag(c);
    if (!d) return std::unexpected(std::move(d).error());
    price = wrap_add(price, *d);
    prints[i].t = head->times[i];
    prints[i].price = decimal_at(price, head->scale_a);
  }
  for (std::size_t i = 0; i < n; ++i) {
    auto s = read_zigzag(c);
    if (!s) return std::unexpected(std::move(s).error());
    prints[i].size = decimal_at(*s, head->scale_b);
  }
  std::vector<std::uint8_t> flags(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto f = read_byte(c);
    if (!f) return std::unexpected(std::move(f).error());
    flags[i] = *f;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto f = flags[i];
    if ((f & 3) == 3) return std::unexpected(malformed(c.label, "aggressor"));
    if (((f >> 2) & 3) == 3) return std::unexpected(malformed(c.label, "aggressor source"));
    prints[i].aggressor = static_cast<Aggressor>(f & 3);
    prints[i].aggressor_source = static_cast<AggressorSource>((f >> 2) & 3);
    if (f & 0x10) {
      auto key = read_varint(c);
      if (!key) return std::unexpected(std::move(key).error());
      if (*key > UINT32_MAX) return std::unexpected(malformed(c.label, "order key"));
      prints[i].order = static_cast<std::uint32_t>(*key);
    }
  }
  if (c.pos != bytes.size()) return std::unexpected(malformed(c.label, "trailing bytes"));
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

StoreResult<Bytes> pack_tick_block(std::span<const Print> prints) {
  auto raw = encode_tick_block(prints);
  if (!raw) return std::unexpected(std::move(raw).error());
  return compress_block(*raw, kTickBlockLabel);
}

StoreResult<std::vector<Print>> unpack_tick_block(ByteSpan stored) {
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
