#include "store/block.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <random>
#include <string>

#include "store/market_stores.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

using core::ExactDecimal;

ExactDecimal dec(std::string_view s) { return *core::parse_decimal_text(s); }

std::string message(const StoreError& e) { return e.to_string(); }

TEST(BlockCompression, EmptyInputRoundTripsAndIsOneFrame) {
  auto packed = compress_block({}, kTickBlockLabel);
  ASSERT_TRUE(packed);
  EXPECT_EQ(ZSTD_getFrameContentSize(packed->data(), packed->size()), 0u);
  auto back = decompress_block(*packed, kTickBlockLabel);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->empty());
}

TEST(BlockCompression, ReadsSeveralFramesInSequence) {
  const Bytes a{1, 2, 3}, b{4, 5};
  auto fa = compress_block(a, kBarBlockLabel), fb = compress_block(b, kBarBlockLabel);
  Bytes both = *fa;
  both.insert(both.end(), fb->begin(), fb->end());
  EXPECT_EQ(*decompress_block(both, kBarBlockLabel), (Bytes{1, 2, 3, 4, 5}));
}

TEST(BlockCompression, BadStoredBytesAreErrors) {
  const Bytes junk{'n', 'o', 't', ' ', 'z', 's', 't', 'd'};
  auto r = unpack_tick_block(junk);
  ASSERT_FALSE(r);
  EXPECT_TRUE(message(r.error()).starts_with("invalid argument: a tick block does not decompress: ")) << message(r.error());

  Bytes big(100000, 7);
  auto packed = compress_block(big, kBarBlockLabel);
  Bytes cut(packed->begin(), packed->end() - 3);
  auto rc = decompress_block(cut, kBarBlockLabel);
  ASSERT_FALSE(rc);
  EXPECT_TRUE(message(rc.error()).starts_with("invalid argument: a bar block does not decompress: "));

  // A frame that declares more than the cap is refused without decoding it.
  auto capped = decompress_block(*packed, kBarBlockLabel, 1000);
  ASSERT_FALSE(capped);
  EXPECT_NE(message(capped.error()).find("larger than 1000 bytes"), std::string::npos);
}

TEST(BlockHead, EncodesTimesAsZigzagDeltas) {
  Bytes out;
  const std::int64_t times[] = {1000, 1000, 999};
  write_block_head(out, 1, 2, 0, times);
  EXPECT_EQ(out, (Bytes{1, 3, 2, 0, 0xD0, 0x0F, 0x00, 0x01}));

  Bytes empty;
  write_block_head(empty, 1, 0, 0, {});
  EXPECT_EQ(empty, (Bytes{1, 0, 0, 0}));

  BlockCursor c{out, kBarBlockLabel};
  auto head = read_block_head(c, 1);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->times, (std::vector<std::int64_t>{1000, 1000, 999}));
  EXPECT_EQ(head->scale_a, 2);
  EXPECT_EQ(c.pos, out.size());
}

TEST(BlockHead, ExtremeTimesWrapAndReadBack) {
  Bytes out;
  const std::int64_t times[] = {INT64_MIN, INT64_MAX, 0, -1};
  write_block_head(out, 1, 0, 0, times);
  BlockCursor c{out, kBarBlockLabel};
  EXPECT_EQ(read_block_head(c, 1)->times, (std::vector<std::int64_t>(std::begin(times), std::end(times))));
}

TEST(BlockHead, Varints) {
  struct Case {
    Bytes bytes;
    std::string expect;  // decimal value or the error text
  };
  Bytes nine_ff(9, 0xFF);
  auto with = [&](std::initializer_list<std::uint8_t> tail) {
    Bytes b = nine_ff;
    b.insert(b.end(), tail);
    return b;
  };
  const Case cases[] = {
      {with({0x01}), "18446744073709551615"},
      {with({0x80, 0x00}), "invalid argument: a tick block has a bad number"},
      {with({0x80}), "invalid argument: a tick block is truncated"},
      {{0x80}, "invalid argument: a tick block is truncated"},
      {{0x7F}, "127"},
  };
  for (const auto& c : cases) {
    BlockCursor cur{c.bytes, kTickBlockLabel};
    auto v = read_varint(cur);
    EXPECT_EQ(v ? std::to_string(*v) : message(v.error()), c.expect);
  }
}

TEST(BlockHead, RefusesBadHeadsBeforeReadingTimes) {
  struct Case {
    Bytes bytes;
    std::string expect;
  };
  const Case cases[] = {
      {{}, "invalid argument: a bar block is truncated"},
      {{2, 0, 0, 0}, "invalid argument: a bar block is malformed: unknown format"},
      {{1, 50, 0, 0, 1}, "invalid argument: a bar block is malformed: length"},
      {{1, 0, 29, 0}, "invalid argument: a bar block is malformed: scale"},
      {{1, 0, 0}, "invalid argument: a bar block is truncated"},
      {{1, 3, 0, 0, 1}, "invalid argument: a bar block is truncated"},
  };
  for (const auto& c : cases) {
    BlockCursor cur{c.bytes, kBarBlockLabel};
    auto h = read_block_head(cur, 1);
    ASSERT_FALSE(h);
    EXPECT_EQ(message(h.error()), c.expect);
  }
}

TEST(BlockScales, DropTrailingZeros) {
  std::vector<Bar> bars(2);
  bars[0].o = dec("1.50");
  bars[0].h = dec("2.25");
  bars[0].l = dec("100");
  bars[0].c = dec("2.000");
  bars[1].v = dec("12.10");
  bars[1].bv = dec("0.000");
  EXPECT_EQ(bar_scales(bars), (std::pair<std::uint8_t, std::uint8_t>{2, 1}));
  std::vector<StoredPrint> prints(1);
  prints[0].price = dec("100");
  prints[0].size = dec("3");
  EXPECT_EQ(print_scales(prints), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
  EXPECT_EQ(print_scales({}), (std::pair<std::uint8_t, std::uint8_t>{0, 0}));
}

TEST(BarBlock, RoundTripsAndKeepsBuyVolumePresence) {
  std::vector<Bar> bars(3);
  bars[0] = {core::Timestamp(60), dec("100.25"), dec("100.5"), dec("100"), dec("100.25"), dec("12"), std::nullopt};
  bars[1] = {core::Timestamp(120), dec("100.25"), dec("101"), dec("99.75"), dec("-3.5"), dec("0"), dec("0")};
  bars[2] = {core::Timestamp(180), dec("-1"), dec("0"), dec("-2"), dec("-1.125"), dec("1.5"), dec("7")};
  auto raw = encode_bar_block(bars);
  ASSERT_TRUE(raw);
  EXPECT_EQ((*raw)[2], 3);  // price scale
  EXPECT_EQ((*raw)[3], 1);  // volume scale
  auto back = decode_bar_block(*raw);
  ASSERT_TRUE(back) << message(back.error());
  EXPECT_EQ(*back, bars);
  EXPECT_TRUE((*back)[1].bv.has_value());
  EXPECT_FALSE((*back)[0].bv.has_value());

  auto packed = pack_bar_block(bars);
  ASSERT_TRUE(packed);
  EXPECT_EQ(*unpack_bar_block(*packed), bars);

  raw->push_back(0);
  EXPECT_EQ(message(decode_bar_block(*raw).error()), "invalid argument: a bar block is malformed: trailing bytes");
}

TEST(BarBlock, RefusesValuesThatDoNotFit) {
  std::vector<Bar> bars(1);
  bars[0].o = dec("9223372036854775808");
  auto r = encode_bar_block(bars);
  ASSERT_FALSE(r);
  EXPECT_EQ(message(r.error()), "invalid argument: 9223372036854775808 does not fit a bar block");
}

TEST(TickBlock, RoundTripsFlagsAndOrderKeys) {
  std::vector<StoredPrint> prints = {
      {5, dec("4500.25"), dec("1"), Aggressor::buy, AggressorSource::exchange, 4294967295u},
      {5, dec("4500.5"), dec("2"), Aggressor::sell, AggressorSource::inferred, std::nullopt},
      {9, dec("4499"), dec("0.5"), Aggressor::unknown, AggressorSource::replay_mapped, 7u},
  };
  auto raw = encode_tick_block(prints);
  ASSERT_TRUE(raw);
  EXPECT_EQ(*decode_tick_block(*raw), prints);

  struct Case {
    std::size_t flag_index;
    std::uint8_t flag;
    std::string expect;
  };
  // Head (4 + 3 times) + 3 prices + 3 sizes: the flags start at byte 13.
  const std::size_t flags_at = raw->size() - 3 - 1 - 5;
  const Case cases[] = {
      {0, 0x13, "invalid argument: a tick block is malformed: aggressor"},
      {1, 0x0C, "invalid argument: a tick block is malformed: aggressor source"},
  };
  for (const auto& c : cases) {
    Bytes bad = *raw;
    bad[flags_at + c.flag_index] = c.flag;
    auto r = decode_tick_block(bad);
    ASSERT_FALSE(r);
    EXPECT_EQ(message(r.error()), c.expect);
  }
}

// Large blocks take the decoders' word-at-a-time paths, which small ones never
// reach: values of every varint length (one to ten bytes), every scale the
// decoders treat apart (0 to 4) and past them, signs, zeros and the extremes.
// Each decoded value must equal the written one and come out normalised.
TEST(BlockFormat, LargeBlocksOfEveryValueShapeRoundTrip) {
  std::mt19937_64 rng(11);
  auto mantissa = [&](unsigned scale) -> std::int64_t {
    switch (rng() % 8) {
      case 0: return 0;
      case 1: return INT64_MAX;
      case 2: return INT64_MIN + 1;
      case 3: return static_cast<std::int64_t>(rng() % 400) * 25;  // quarters at scale 2
      default: {
        const int bits = static_cast<int>(rng() % 62);
        auto v = static_cast<std::int64_t>(rng() >> (63 - bits));
        if (scale > 0 && rng() % 2) v -= v % 10;  // a trailing zero to drop
        return rng() % 2 ? -v : v;
      }
    }
  };
  auto value = [&](unsigned scale) { return core::ExactDecimal::from_scaled(mantissa(scale), scale); };
  for (unsigned scale : {0u, 1u, 2u, 3u, 4u, 6u, 18u}) {
    std::vector<Bar> bars(700);
    std::vector<StoredPrint> prints(700);
    std::uint64_t clock = 0;  // times wrap freely, as the deltas do
    for (std::size_t i = 0; i < bars.size(); ++i) {
      clock += rng() >> (rng() % 64);
      const auto t = static_cast<std::int64_t>(clock);
      bars[i] = {core::Timestamp(t), value(scale), value(scale), value(scale), value(scale), value(scale / 2),
                 rng() % 3 ? std::optional<core::Qty>(value(scale / 2)) : std::nullopt};
      prints[i] = {t, value(scale), value(scale / 2), static_cast<Aggressor>(rng() % 3),
                   static_cast<AggressorSource>(rng() % 3),
                   rng() % 2 ? std::optional<std::uint32_t>(static_cast<std::uint32_t>(rng() >> (rng() % 64)))
                             : std::nullopt};
    }
    auto bar_raw = encode_bar_block(bars);
    ASSERT_TRUE(bar_raw) << message(bar_raw.error());
    auto bars_back = decode_bar_block(*bar_raw);
    ASSERT_TRUE(bars_back) << "scale " << scale << ": " << message(bars_back.error());
    ASSERT_EQ(*bars_back, bars) << "scale " << scale;
    auto tick_raw = encode_tick_block(prints);
    ASSERT_TRUE(tick_raw) << message(tick_raw.error());
    auto prints_back = decode_tick_block(*tick_raw);
    ASSERT_TRUE(prints_back) << "scale " << scale << ": " << message(prints_back.error());
    ASSERT_EQ(*prints_back, prints) << "scale " << scale;
    for (std::size_t i = 0; i < bars.size(); ++i) {
      const auto& b = (*bars_back)[i];
      const core::ExactDecimal* values[] = {&b.o, &b.h, &b.l, &b.c, &b.v};
      for (const core::ExactDecimal* d : values) {
        ASSERT_EQ(d->scale(), d->normalized().scale()) << d->to_string();
      }
      const auto& x = (*prints_back)[i];
      ASSERT_EQ(x.price.scale(), x.price.normalized().scale()) << x.price.to_string();
      ASSERT_EQ(x.size.scale(), x.size.normalized().scale()) << x.size.to_string();
    }
    // Every cut of a large block is refused, whatever column the cut falls in.
    for (std::size_t len = 0; len < bar_raw->size(); len += 1 + len / 64) {
      ASSERT_FALSE(decode_bar_block(ByteSpan(bar_raw->data(), len))) << len;
    }
    for (std::size_t len = 0; len < tick_raw->size(); len += 1 + len / 64) {
      ASSERT_FALSE(decode_tick_block(ByteSpan(tick_raw->data(), len))) << len;
    }
  }
}

// The decoders drop a value's trailing zeros without dividing (a test of
// divisibility by 2^k and 5^k each), and take varints apart in one of two
// ways by processor. Values whose twos and fives run out at different depths
// show a fault there; each way must give the normalised value.
TEST(BlockFormat, TrailingZerosComeOffAlikeByEitherVarintMethod) {
  const std::int64_t cores[] = {1, 2, 4, 8, 16, 5, 25, 125, 625, 3125, 7, 30, 3072, 2734375, 999'999'999};
  for (unsigned scale : {1u, 2u, 3u, 4u, 6u}) {
    std::vector<core::ExactDecimal> values{core::ExactDecimal(0)};
    for (std::int64_t c : cores) {
      std::int64_t m = c;
      for (unsigned k = 0; k <= scale + 1; ++k, m *= 10) {
        values.push_back(core::ExactDecimal::from_scaled(m, scale));
        values.push_back(core::ExactDecimal::from_scaled(-m, scale));
      }
    }
    std::vector<Bar> bars;
    std::vector<StoredPrint> prints;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const auto& v = values[i];
      const auto& w = values[values.size() - 1 - i];
      bars.push_back({core::Timestamp(static_cast<std::int64_t>(i) * 60), v, w, v, w, v.abs(), w.abs()});
      prints.push_back({static_cast<std::int64_t>(i), v, w, Aggressor::buy, AggressorSource::exchange, std::nullopt});
    }
    const auto bar_raw = encode_bar_block(bars);
    const auto tick_raw = encode_tick_block(prints);
    ASSERT_TRUE(bar_raw && tick_raw);
    for (VarintMethod method : {VarintMethod::shifts, VarintMethod::bit_extract}) {
      const auto bars_back = decode_bar_block(*bar_raw, method);
      const auto prints_back = decode_tick_block(*tick_raw, method);
      ASSERT_TRUE(bars_back && prints_back);
      ASSERT_EQ(bars_back->size(), bars.size());
      ASSERT_EQ(prints_back->size(), prints.size());
      for (std::size_t i = 0; i < bars.size(); ++i) {
        const auto& in = bars[i];
        const auto& out = (*bars_back)[i];
        const std::pair<const core::ExactDecimal*, const core::ExactDecimal*> pairs[] = {
            {&in.o, &out.o}, {&in.h, &out.h}, {&in.l, &out.l}, {&in.c, &out.c}, {&in.v, &out.v},
            {&*in.bv, &*out.bv}, {&prints[i].price, &(*prints_back)[i].price}, {&prints[i].size, &(*prints_back)[i].size}};
        for (const auto& [want, got] : pairs) {
          ASSERT_EQ(got->to_string(), want->normalized().to_string())
              << "scale " << scale << ", written " << want->to_string() << ", method " << static_cast<int>(method);
        }
      }
    }
  }
}

// "" when the rows are the same to the bit (every decimal's digits and scale, not
// merely equal values), else where they first differ.
std::string same_rows(const std::vector<Bar>& a, const std::vector<Bar>& b) {
  if (a.size() != b.size()) return "sizes differ";
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto& x = a[i];
    const auto& y = b[i];
    const bool bv = x.bv.has_value() == y.bv.has_value() && (!x.bv || x.bv->identical(*y.bv));
    if (x.t != y.t || !x.o.identical(y.o) || !x.h.identical(y.h) || !x.l.identical(y.l) || !x.c.identical(y.c) ||
        !x.v.identical(y.v) || !bv) {
      return "row " + std::to_string(i) + ": t " + std::to_string(x.t.ns) + " " + x.o.to_string() + " " + x.h.to_string() + " " + x.l.to_string() +
             " " + x.c.to_string() + " against t " + std::to_string(y.t.ns) + " " + y.o.to_string() + " " + y.h.to_string() + " " +
             y.l.to_string() + " " + y.c.to_string();
    }
  }
  return "";
}

// The bar decoder makes a bar's four prices side by side where the processor allows
// and one at a time elsewhere; both must give the very same rows (the same digits
// and scale, not merely equal values) and refuse the same damaged blocks with the
// same text. Random blocks of lengths around the reader's chunk of rows and the
// 32-byte count, with values of every shape and with bars as a market makes them
// (short deltas, with jumps across the four- and five-byte varint lengths and to
// magnitudes around 2^52), every price scale; then the same blocks cut and with
// bytes changed.
TEST(BlockFormat, PricesSideBySideMatchOneAtATime) {
#if defined(__x86_64__) && defined(__GNUC__)
  // Else the comparison below would be of the one-row reader with itself.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) {
    ASSERT_TRUE(bar_prices_side_by_side());
  }
#endif
  std::mt19937_64 rng(53);
  auto mantissa = [&](unsigned scale) -> std::int64_t {
    switch (rng() % 10) {
      case 0: return 0;
      case 1: return INT64_MAX;
      case 2: return INT64_MIN + 1;
      case 3: return static_cast<std::int64_t>(rng() % 400) * 25 * (rng() % 2 ? 1 : -1);  // quarters at scale 2
      case 4: return static_cast<std::int64_t>(rng() % 100000) * 10000;  // zeros past any scale
      case 5: return (std::int64_t{1} << 32) * static_cast<std::int64_t>(1 + rng() % 1000);  // past 32 bits
      default: {
        const int bits = static_cast<int>(rng() % 62);
        auto v = static_cast<std::int64_t>(rng() >> (63 - bits));
        if (scale > 0 && rng() % 2) v -= v % 10;
        return rng() % 2 ? -v : v;
      }
    }
  };
  auto value = [&](unsigned scale) { return core::ExactDecimal::from_scaled(mantissa(scale), scale); };
  auto outcome = [](const StoreResult<std::vector<Bar>>& r) { return r ? std::string("ok") : message(r.error()); };
  // Bars as a market makes them: prices walking in small steps (varints of one or two
  // bytes), now and then a jump to delta lengths around four and five bytes or to
  // magnitudes around 2^52; small volumes; the time moving by a fixed step.
  std::int64_t level = 0;
  auto walked = [&](unsigned scale) {
    switch (rng() % 40) {
      case 0: level += (std::int64_t{1} << 27) - static_cast<std::int64_t>(rng() % 3); break;
      case 1: level -= (std::int64_t{1} << 28) + static_cast<std::int64_t>(rng() % 3); break;
      case 2: level = ((std::int64_t{1} << 52) - 20 + static_cast<std::int64_t>(rng() % 40)) * (rng() % 2 ? 1 : -1); break;
      case 3: level = 0; break;
      default: level += static_cast<std::int64_t>(rng() % 9) * 25 - 100; break;
    }
    return core::ExactDecimal::from_scaled(level, scale);
  };
  auto small = [&](unsigned scale) {
    return core::ExactDecimal::from_scaled(static_cast<std::int64_t>(rng() % 20000) - (rng() % 8 == 0 ? 5000 : 0), scale);
  };
  const std::size_t lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 31, 32, 33, 63, 64, 65, 127, 128, 129, 700};
  for (bool market : {false, true}) {
    for (unsigned scale : {0u, 1u, 2u, 3u, 4u, 5u}) {
      for (std::size_t n : lengths) {
        std::vector<Bar> bars(n);
        std::int64_t clock = 1'765'000'000'000'000'000;
        for (auto& b : bars) {
          if (market) {
            clock += 60'000'000'000;
            const auto open = walked(scale), high = walked(scale), low = walked(scale), close = walked(scale);
            b = {core::Timestamp(clock), open, high, low, close, small(scale % 3),
                 rng() % 3 ? std::optional<core::Qty>(small(scale % 3)) : std::nullopt};
          } else {
            clock += static_cast<std::int64_t>(rng() % 120'000'000'000);
            b = {core::Timestamp(clock), value(scale), value(scale), value(scale), value(scale), value(scale % 3),
                 rng() % 3 ? std::optional<core::Qty>(value(scale % 3)) : std::nullopt};
          }
        }
        const std::string where =
            (market ? "market, scale " : "scale ") + std::to_string(scale) + ", " + std::to_string(n) + " rows";
        const auto raw = encode_bar_block(bars);
        ASSERT_TRUE(raw) << message(raw.error());
        for (VarintMethod varints : {VarintMethod::shifts, VarintMethod::best}) {
          const auto wide = decode_bar_block(*raw, varints, PriceMethod::best);
          const auto one = decode_bar_block(*raw, varints, PriceMethod::one_at_a_time);
          ASSERT_TRUE(wide && one) << where;
          ASSERT_EQ(same_rows(*wide, *one), "") << where;
          ASSERT_EQ(*wide, bars) << where;
        }
        if (raw->empty()) continue;
        for (int k = 0; k < 40; ++k) {
          Bytes damaged = *raw;
          if (k % 2 == 0) {
            damaged.resize(rng() % damaged.size());
          } else {
            for (int flips = 0; flips < 1 + k % 3; ++flips) damaged[rng() % damaged.size()] ^= 1u << (rng() % 8);
          }
          const auto wide = decode_bar_block(damaged, VarintMethod::best, PriceMethod::best);
          const auto one = decode_bar_block(damaged, VarintMethod::best, PriceMethod::one_at_a_time);
          ASSERT_EQ(outcome(wide), outcome(one)) << where << ", damage " << k;
          if (wide && one) {
            ASSERT_EQ(same_rows(*wide, *one), "") << where << ", damage " << k;
          }
        }
      }
    }
  }
}

// Prices are made two bars at a time while their magnitudes stay below 2^32 and one
// bar at a time past it: magnitudes on either side of 2^32 (with and without
// trailing zeros, either sign), mixed within and across the pairs of a block, come
// out as the one-bar-at-a-time reader makes them, at every scale and for odd and
// even block lengths.
TEST(BlockFormat, PricesAcrossTwoToThe32MatchOneAtATime) {
  const std::int64_t magnitudes[] = {0,          1,          10,         100,        10'000,     4'294'967'200,
                                     4'294'967'290, 4'294'967'295, 4'294'967'296, 4'294'967'300, 8'589'934'500,
                                     2'147'483'648, 999'999'999'990};
  constexpr std::size_t kCount = std::size(magnitudes);
  for (unsigned scale : {0u, 1u, 2u, 3u, 4u}) {
    for (std::size_t n : {1u, 2u, 3u, 4u, 63u, 64u, 65u, 130u}) {
      std::vector<Bar> bars(n);
      for (std::size_t i = 0; i < n; ++i) {
        ExactDecimal p[4];
        for (std::size_t k = 0; k < 4; ++k) {
          const std::size_t pick = (i * 4 + k) * 5 % kCount;
          const std::int64_t m = magnitudes[(pick + scale) % kCount];
          p[k] = ExactDecimal::from_scaled((i + k) % 3 == 0 ? -m : m, scale);
        }
        bars[i] = {core::Timestamp(static_cast<std::int64_t>(i) * 60), p[0], p[1], p[2], p[3],
                   ExactDecimal(static_cast<std::int64_t>(i)), std::nullopt};
      }
      const std::string where = "scale " + std::to_string(scale) + ", " + std::to_string(n) + " rows";
      const auto raw = encode_bar_block(bars);
      ASSERT_TRUE(raw) << where << ": " << message(raw.error());
      const auto wide = decode_bar_block(*raw, VarintMethod::best, PriceMethod::best);
      const auto one = decode_bar_block(*raw, VarintMethod::best, PriceMethod::one_at_a_time);
      ASSERT_TRUE(wide && one) << where;
      EXPECT_EQ(same_rows(*wide, *one), "") << where;
      EXPECT_EQ(*wide, bars) << where;
    }
  }
}

// A block whose times all go in one step (bars without gaps) has its times summed
// from the first two instead of read row by row, and one whose times go in one step
// with some longer ones (quiet minutes without a bar) from the step and its gaps.
// Steps of one, two and six varint bytes, zero, backwards and wrapping past INT64_MAX,
// blocks where one step is off (at the start, in the middle, at the end, or one of
// another varint length), and blocks with a gap every few rows (few enough to be
// summed, or too many; gaps of another varint length, backwards, beside a step of
// nine bytes; the first step a gap among others) come out as they went in, and as the
// one-at-a-time reader makes them.
TEST(BlockFormat, EvenTimeStepsReadAsStored) {
  constexpr std::size_t kNone = SIZE_MAX, kLast = SIZE_MAX - 1;
  struct Case {
    const char* name;
    std::uint64_t first;
    std::uint64_t step;
    std::size_t off_at;  // the row whose step from the one before differs, or kNone
    std::uint64_t off_by;
    std::size_t every = 0;  // or every `every`th row's step is off by `off_by`
  };
  const Case cases[] = {
      {"minutes", 1'765'000'000'000'000'000, 60'000'000'000, kNone, 0},
      {"one-byte step", 0, 1, kNone, 0},
      {"two-byte step", 5, 64, kNone, 0},  // zigzag 128
      {"zero step", 42, 0, kNone, 0},
      {"backwards", 1000, static_cast<std::uint64_t>(-7), kNone, 0},
      {"wrapping", static_cast<std::uint64_t>(INT64_MAX) - 100, static_cast<std::uint64_t>(INT64_MAX / 3), kNone, 0},
      {"first step off", 0, 60, 1, 1},
      {"middle step off", 7, 60, 40, static_cast<std::uint64_t>(-1)},
      {"last step off", 7, 60, kLast, 60},
      {"one step a byte longer", 0, 63, 20, 1},  // zigzag 126 (one byte), then 128 (two)
      {"minutes, one missing", 1'765'000'000'000'000'000, 60'000'000'000, 64, 60'000'000'000},
      {"minutes, one missing in ten", 1'765'000'000'000'000'000, 60'000'000'000, kNone, 60'000'000'000, 10},
      {"minutes, one missing in three", 1'765'000'000'000'000'000, 60'000'000'000, kNone, 60'000'000'000, 3},
      // The first step is a gap, and others follow: the plan takes the step of the rows after it.
      {"minutes, the second missing, one in ten", 1'765'000'000'000'000'000, 60'000'000'000, 1, 60'000'000'000, 10},
      {"gaps a byte longer", 0, 63, kNone, 1, 9},
      {"backwards gaps", 7'000, 60, kNone, static_cast<std::uint64_t>(-120), 11},
      {"gaps beside a nine-byte step", 3, static_cast<std::uint64_t>(INT64_MAX / 3), kNone, 60, 10},
  };
  for (const auto& c : cases) {
    for (std::size_t n : {1u, 2u, 3u, 41u, 64u, 65u, 130u}) {
      const std::size_t off_at = c.off_at == kLast ? n - 1 : c.off_at;
      std::vector<Bar> bars(n);
      for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t t = c.first + c.step * i;
        if (off_at != kNone && i >= off_at) t += c.off_by;
        if (c.every != 0) t += c.off_by * (i / c.every);
        const auto p = ExactDecimal::from_scaled(84'000 + static_cast<std::int64_t>(i % 7) * 25, 2);
        bars[i] = {core::Timestamp(static_cast<std::int64_t>(t)), p, p, p, p, ExactDecimal(static_cast<std::int64_t>(i)),
                   std::nullopt};
      }
      const std::string where = std::string(c.name) + ", " + std::to_string(n) + " rows";
      const auto raw = encode_bar_block(bars);
      ASSERT_TRUE(raw) << where << ": " << message(raw.error());
      for (VarintMethod varints : {VarintMethod::shifts, VarintMethod::best}) {
        const auto wide = decode_bar_block(*raw, varints, PriceMethod::best);
        const auto one = decode_bar_block(*raw, varints, PriceMethod::one_at_a_time);
        ASSERT_TRUE(wide && one) << where;
        EXPECT_EQ(same_rows(*wide, *one), "") << where;
        EXPECT_EQ(*wide, bars) << where;
      }
      // Cut inside the times or the columns after them: refused alike by both readers.
      for (std::size_t keep : {raw->size() - 1, raw->size() - n, raw->size() / 4}) {
        if (n < 2 || keep >= raw->size()) continue;
        const Bytes cut(raw->begin(), raw->begin() + static_cast<std::ptrdiff_t>(keep));
        const auto wide = decode_bar_block(cut, VarintMethod::best, PriceMethod::best);
        const auto one = decode_bar_block(cut, VarintMethod::best, PriceMethod::one_at_a_time);
        ASSERT_FALSE(wide) << where << ", cut to " << keep;
        ASSERT_FALSE(one) << where << ", cut to " << keep;
        EXPECT_EQ(message(wide.error()), message(one.error())) << where << ", cut to " << keep;
      }
    }
  }
}

// `v` as a varint of at least `bytes` bytes: zero groups after the value's own
// (a form the encoder never writes, which readers take all the same); eleven bytes
// make an over-long one.
void put_padded_varint(Bytes& out, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < 10; ++i) {
    const bool more = (v >> 7) != 0 || i + 1 < bytes;
    out.push_back(static_cast<std::uint8_t>((v & 0x7F) | (more ? 0x80 : 0)));
    v >>= 7;
    if (!more) return;
  }
  if (bytes > 10) {
    out.back() |= 0x80;
    out.push_back(0x00);
  }
}

// The value columns of a bar block are read eight bytes at a time, the varints of one
// or two bytes side by side and a group where a longer one ends byte by byte. Blocks
// written by hand, with columns of each shape (one byte, one or two, two or three, a
// long one now and then, every length, small values written long, ten-byte varints
// whose last byte has more than its one bit), times in minutes with quiet ones
// missing, at lengths around the groups and the chunks of rows; each read as the
// one-at-a-time reader reads it (the same rows to the bit), then cut at every byte and
// with one varint made eleven bytes long in each column, refused alike with one text.
TEST(BlockFormat, VarintColumnsMatchOneAtATime) {
  struct Shape {
    const char* name;
    std::uint64_t (*value)(std::mt19937_64&);
    std::size_t (*bytes)(std::mt19937_64&);  // at least this many bytes
    bool extra_last_bits = false;            // ten bytes, the last holding bits past 64
  };
  const Shape shapes[] = {
      {"one byte", [](std::mt19937_64& r) -> std::uint64_t { return r() % 128; },
       [](std::mt19937_64&) -> std::size_t { return 1; }},
      {"one or two bytes", [](std::mt19937_64& r) -> std::uint64_t { return r() % 2 ? r() % 128 : r() % 16384; },
       [](std::mt19937_64&) -> std::size_t { return 1; }},
      {"two or three bytes", [](std::mt19937_64& r) -> std::uint64_t { return 16384 - 64 + r() % 128; },
       [](std::mt19937_64&) -> std::size_t { return 1; }},
      {"a long one now and then",
       [](std::mt19937_64& r) -> std::uint64_t { return r() % 50 == 0 ? r() >> (r() % 40) : r() % 300; },
       [](std::mt19937_64&) -> std::size_t { return 1; }},
      {"every length", [](std::mt19937_64& r) -> std::uint64_t { return r() >> (r() % 64); },
       [](std::mt19937_64&) -> std::size_t { return 1; }},
      {"small values written long", [](std::mt19937_64& r) -> std::uint64_t { return r() % 100; },
       [](std::mt19937_64& r) -> std::size_t { return 1 + r() % 10; }},
      {"ten bytes, the last with more bits", [](std::mt19937_64& r) -> std::uint64_t { return r() | (1ULL << 63); },
       [](std::mt19937_64&) -> std::size_t { return 10; }, true},
  };
  std::mt19937_64 rng(71);
  // Bytes of a block: the head, minutes with about one in ten missing, then the six
  // value columns of the shape (`long_at`: the column and row made eleven bytes).
  auto block = [&](const Shape& shape, std::size_t n, std::pair<std::size_t, std::size_t> long_at) {
    Bytes out{kBlockFormat};
    write_varint(out, n);
    out.push_back(2);
    out.push_back(static_cast<std::uint8_t>(rng() % 2));
    std::int64_t t = 1'765'000'000'000'000'000, prev = 0;
    for (std::size_t i = 0; i < n; ++i) {
      t += 60'000'000'000 * (rng() % 10 == 0 ? 2 : 1);
      put_padded_varint(out, zigzag(t - prev), long_at == std::pair<std::size_t, std::size_t>{0, i} ? 11 : 1);
      prev = t;
    }
    for (std::size_t k = 1; k <= 6; ++k) {
      for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t v = shape.value(rng);
        const std::size_t bytes = shape.bytes(rng);
        if (long_at == std::pair<std::size_t, std::size_t>{k, i}) {
          put_padded_varint(out, v, 11);
          continue;
        }
        if (shape.extra_last_bits) {
          Bytes ten;
          put_padded_varint(ten, v, 10);
          ten.back() = static_cast<std::uint8_t>(0x7E | (v >> 63));
          out.insert(out.end(), ten.begin(), ten.end());
          continue;
        }
        put_padded_varint(out, v, bytes);
      }
    }
    return out;
  };
  auto outcome = [](const StoreResult<std::vector<Bar>>& r) { return r ? std::string("ok") : message(r.error()); };
  auto same = [&](const Bytes& bytes, const std::string& where) {
    const auto wide = decode_bar_block(bytes, VarintMethod::best, PriceMethod::best);
    const auto one = decode_bar_block(bytes, VarintMethod::best, PriceMethod::one_at_a_time);
    EXPECT_EQ(outcome(wide), outcome(one)) << where;
    if (wide && one) {
      EXPECT_EQ(same_rows(*wide, *one), "") << where;
    }
    return outcome(one);
  };
  constexpr std::size_t kNone = SIZE_MAX;
  for (const auto& shape : shapes) {
    for (std::size_t n : {1u, 2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 63u, 64u, 65u, 300u}) {
      const std::string where = std::string(shape.name) + ", " + std::to_string(n) + " rows";
      const Bytes whole = block(shape, n, {kNone, kNone});
      ASSERT_EQ(same(whole, where), "ok") << where;
      for (std::size_t len = 0; len < whole.size(); len += n < 20 ? 1 : 1 + len / 64) {
        same(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(len)), where + ", cut to " + std::to_string(len));
      }
      for (std::size_t k = 0; k <= 6; ++k) {
        for (std::size_t i : {std::size_t{0}, n / 2, n - 1}) {
          const std::string at = where + ", eleven bytes at column " + std::to_string(k) + " row " + std::to_string(i);
          EXPECT_EQ(same(block(shape, n, {k, i}), at), "invalid argument: a bar block has a bad number") << at;
        }
      }
    }
  }
}

// Blocks already on disk must keep decoding: these bytes are the stored form
// of the example rows, written out by hand from the layout.
TEST(BlockFormat, KnownBytesDecodeAndEncodeAlike) {
  const Bytes bar_bytes = {0x01, 0x01, 0x02, 0x00, 0x78, 0xD2, 0x9C, 0x01, 0x32, 0x32, 0x32, 0x18, 0x00};
  const std::vector<Bar> bars = {
      {core::Timestamp(60), dec("100.25"), dec("100.5"), dec("100"), dec("100.25"), dec("12"), std::nullopt}};
  auto decoded_bars = decode_bar_block(bar_bytes);
  ASSERT_TRUE(decoded_bars) << message(decoded_bars.error());
  EXPECT_EQ(*decoded_bars, bars);
  EXPECT_EQ((*decoded_bars)[0].h.to_string(), "100.5");  // normalised, not 100.50
  EXPECT_EQ((*decoded_bars)[0].l.to_string(), "100");
  EXPECT_EQ(*encode_bar_block(bars), bar_bytes);

  const Bytes tick_bytes = {0x01, 0x02, 0x02, 0x00, 0x0A, 0x08, 0xD2, 0xF7,
                            0x36, 0xF9, 0x01, 0x02, 0x04, 0x10, 0x09, 0x07};
  const std::vector<StoredPrint> prints = {
      {5, dec("4500.25"), dec("1"), Aggressor::buy, AggressorSource::exchange, 7u},
      {9, dec("4499"), dec("2"), Aggressor::sell, AggressorSource::inferred, std::nullopt}};
  auto decoded_prints = decode_tick_block(tick_bytes);
  ASSERT_TRUE(decoded_prints) << message(decoded_prints.error());
  EXPECT_EQ(*decoded_prints, prints);
  EXPECT_EQ(*encode_tick_block(prints), tick_bytes);
}

// Every way a stored block can be cut or bent ends in its own text.
TEST(BlockFormat, DamagedBlocksAreRefusedWithTheirText) {
  const Bytes bar = {0x01, 0x01, 0x02, 0x00, 0x78, 0xD2, 0x9C, 0x01, 0x32, 0x32, 0x32, 0x18, 0x00};
  const Bytes tick = {0x01, 0x02, 0x02, 0x00, 0x0A, 0x08, 0xD2, 0xF7, 0x36, 0xF9, 0x01, 0x02, 0x04, 0x10, 0x09, 0x07};
  auto edit = [](Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
  };
  auto cut = [](Bytes b, std::size_t n) {
    b.resize(n);
    return b;
  };
  auto plus = [](Bytes b, std::initializer_list<std::uint8_t> tail) {
    b.insert(b.end(), tail);
    return b;
  };
  struct Case {
    bool is_bar;
    Bytes bytes;
    std::string expect;
  };
  const Case cases[] = {
      {true, edit(bar, 0, 2), "invalid argument: a bar block is malformed: unknown format"},
      {true, plus(bar, {0}), "invalid argument: a bar block is malformed: trailing bytes"},
      {true, edit(bar, 1, 100), "invalid argument: a bar block is malformed: length"},
      {true, edit(bar, 2, 29), "invalid argument: a bar block is malformed: scale"},
      {true, cut(bar, 12), "invalid argument: a bar block is truncated"},
      {true, cut(bar, 6), "invalid argument: a bar block is truncated"},
      {true, {}, "invalid argument: a bar block is truncated"},
      {true, edit(edit(bar, 1, 9), 4, 0x80), "invalid argument: a bar block is truncated"},
      {false, edit(tick, 13, 0x03), "invalid argument: a tick block is malformed: aggressor"},
      {false, edit(tick, 13, 0x0C), "invalid argument: a tick block is malformed: aggressor source"},
      // Order key 4,294,967,296.
      {false, plus(cut(tick, 15), {0x80, 0x80, 0x80, 0x80, 0x10}),
       "invalid argument: a tick block is malformed: order key"},
      {false, cut(tick, 15), "invalid argument: a tick block is truncated"},
      // The last order key runs off the end: the keys are read with the rows,
      // not counted out first.
      {false, plus(cut(tick, 15), {0x80, 0x80}), "invalid argument: a tick block is truncated"},
      {false, cut(tick, 13), "invalid argument: a tick block is truncated"},
      {false, plus(tick, {1}), "invalid argument: a tick block is malformed: trailing bytes"},
      // A tenth varint byte with its high bit set, more bytes after it.
      {false, plus(cut(tick, 15), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}),
       "invalid argument: a tick block has a bad number"},
  };
  for (const auto& c : cases) {
    const std::string got = c.is_bar ? (decode_bar_block(c.bytes) ? "ok" : message(decode_bar_block(c.bytes).error()))
                                     : (decode_tick_block(c.bytes) ? "ok" : message(decode_tick_block(c.bytes).error()));
    EXPECT_EQ(got, c.expect);
  }
  // Order key 4,294,967,295 is the largest that reads back.
  auto max_key = decode_tick_block(plus(cut(tick, 15), {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  ASSERT_TRUE(max_key) << message(max_key.error());
  EXPECT_EQ((*max_key)[0].order, 4294967295u);
}

TEST(KeyedTables, SqlBuilders) {
  const KeyColumn keys[] = {{"source", "a"}, {"instrument", "b"}};
  EXPECT_EQ(key_condition(keys), "source = ?1 AND instrument = ?2");
  EXPECT_EQ(key_columns(keys), "source, instrument");
  EXPECT_EQ(placeholders(3), "?1, ?2, ?3");
  EXPECT_EQ(placeholders(0), "");
}

TEST(KeyedTables, SpanGaps) {
  using S = std::vector<TimeSpan>;
  EXPECT_EQ(span_gaps(S{{10, 20}, {20, 30}}, 0, 40), (S{{0, 10}, {30, 40}}));
  EXPECT_EQ(span_gaps(S{{5, 15}, {8, 12}}, 0, 20), (S{{0, 5}, {15, 20}}));
  EXPECT_EQ(span_gaps(S{}, 0, 20), (S{{0, 20}}));
  EXPECT_EQ(span_gaps(S{{0, 20}}, 0, 20), S{});
  EXPECT_EQ(span_gaps(S{}, 5, 5), S{});
}

class CoverageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = TickStore::open(dir_.path());
    ASSERT_TRUE(t) << t.error().to_string();
    ticks_.emplace(std::move(*t));
  }
  void add(std::string_view date, std::int64_t s, std::int64_t e) {
    const KeyColumn keys[] = {{"source", "c1"}, {"instrument", "NQZ6.CME"}, {"trade_date", date}};
    auto conn = ticks_->db.lock();
    auto r = add_coverage_span(*conn, "tick_coverage", keys, s, e);
    ASSERT_TRUE(r) << r.error().to_string();
  }
  std::vector<TimeSpan> all() {
    auto conn = ticks_->db.lock();
    auto stmt = conn->prepare("SELECT start, \"end\" FROM tick_coverage ORDER BY start");
    return *collect_rows(*stmt, {}, [](const Row& r) -> StoreResult<TimeSpan> {
      return TimeSpan{*r.integer(0), *r.integer(1)};
    });
  }
  testing::TestDir dir_;
  std::optional<TickStore> ticks_;
};

TEST_F(CoverageTest, MergesTouchingAndSwallowedSpans) {
  add("2026-12-01", 0, 10);
  add("2026-12-01", 20, 30);
  add("2026-12-01", 10, 20);
  EXPECT_EQ(all(), (std::vector<TimeSpan>{{0, 30}}));
  add("2026-12-01", 5, 8);
  EXPECT_EQ(all(), (std::vector<TimeSpan>{{0, 30}}));
}

TEST_F(CoverageTest, KeysNeverMix) {
  add("2026-12-01", 0, 10);
  add("2026-12-02", 10, 20);
  EXPECT_EQ(all(), (std::vector<TimeSpan>{{0, 10}, {10, 20}}));
}

}  // namespace
}  // namespace corvane::store
