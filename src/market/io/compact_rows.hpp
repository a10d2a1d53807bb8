#pragma once
// The compact rows of the market answers and events: positional JSON arrays that keep
// large answers small. A book level is [price, size, orders?], a bar
// [t, o, h, l, c, v, bv?], a print [t, price, size, side, order?] and a footprint cell
// [price, bidVolume, askVolume, trades]; an optional last element is written only when
// the feed knows it, never as null. Times are integer UTC nanoseconds; prices, sizes
// and volumes are the nearest doubles, written by the compact number rule
// (Writer::compact_number: 20600 for 20600.0, null for NaN). Readers take integers and
// floats alike.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>

#include <vector>

#include "core/bars.hpp"
#include "core/json/codec.hpp"
#include "core/money.hpp"
#include "core/print.hpp"
#include "core/time.hpp"

namespace corvane::market {

struct CompactLevel {
  double price = 0;
  double size = 0;
  std::optional<std::uint32_t> orders;  // when the feed counts them
  friend bool operator==(const CompactLevel&, const CompactLevel&) = default;
};

struct CompactBar {
  core::Timestamp t;  // bar open
  double o = 0;
  double h = 0;
  double l = 0;
  double c = 0;
  double v = 0;
  std::optional<double> bv;  // aggressive buy volume, when the feed knows it
  friend bool operator==(const CompactBar&, const CompactBar&) = default;
};

struct CompactTrade {
  core::Timestamp t;
  double price = 0;
  double size = 0;
  std::int8_t side = 0;                // 1 buyer lifted the offer, -1 seller hit the bid, 0 unknown
  std::optional<std::uint32_t> order;  // key of the aggressor order, when the feed names it
  friend bool operator==(const CompactTrade&, const CompactTrade&) = default;
};

// One footprint row: [price, bidVolume, askVolume, trades]. The decimals are written as
// their nearest doubles; the totals of a footprint bar are summed from the decimals.
struct CompactCell {
  core::Price price;
  core::Qty bid;
  core::Qty ask;
  std::uint32_t trades = 0;
  friend bool operator==(const CompactCell&, const CompactCell&) = default;
};

// One delta row: [t, volume, buyVolume, sellVolume, delta, cumDelta], the volumes exact
// decimals written as their nearest doubles.
struct CompactDeltaBar {
  core::Timestamp t;  // bar open
  core::Qty volume;
  core::Qty buy;
  core::Qty sell;
  core::Qty delta;
  core::Qty cum_delta;
  friend bool operator==(const CompactDeltaBar&, const CompactDeltaBar&) = default;
};

// One volume profile row: [price, volume, buyVolume, sellVolume].
struct CompactProfileRow {
  core::Price price;
  core::Qty volume;
  core::Qty buy;
  core::Qty sell;
  friend bool operator==(const CompactProfileRow&, const CompactProfileRow&) = default;
};

// One market profile bracket: [start, letter, low, high] (letter 0 is A).
struct CompactTpoBracket {
  core::Timestamp start;
  std::uint32_t letter = 0;
  core::Price low;
  core::Price high;
  friend bool operator==(const CompactTpoBracket&, const CompactTpoBracket&) = default;
};

// The prints of a trades batch written as print rows, straight from their decimals
// (the same text as CompactTrade rows of their nearest doubles, without the copy).
// Read back, a row gives a print with its time, price, size, side and order key.
struct PrintRows {
  std::vector<core::Print> prints;
  friend bool operator==(const PrintRows&, const PrintRows&) = default;
};

// A bar as its row.
CompactBar compact_bar(const core::Bar& bar);

}  // namespace corvane::market

namespace corvane::core::json {

template <>
struct Codec<market::CompactTrade> {
  static Status read(Source& src, market::CompactTrade& out);
  static void write(Writer& w, const market::CompactTrade& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<market::CompactLevel> {
  static Status read(Source& src, market::CompactLevel& out);
  static void write(Writer& w, const market::CompactLevel& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<market::CompactBar> {
  static Status read(Source& src, market::CompactBar& out);
  static void write(Writer& w, const market::CompactBar& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<market::CompactCell> {
  static Status read(Source& src, market::CompactCell& out);
  static void write(Writer& w, const market::CompactCell& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<market::CompactDeltaBar> {
  static Status read(Source& src, market::CompactDeltaBar& out);
  static void write(Writer& w, const market::CompactDeltaBar& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<market::CompactProfileRow> {
  static Status read(Source& src, market::CompactProfileRow& out);
  static void write(Writer& w, const market::CompactProfileRow& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<market::CompactTpoBracket> {
  static Status read(Source& src, market::CompactTpoBracket& out);
  static void write(Writer& w, const market::CompactTpoBracket& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<market::PrintRows> {
  static Status read(Source& src, market::PrintRows& out);
  static void write(Writer& w, const market::PrintRows& v);
  static Value schema(SchemaGen& g);
};

}  // namespace corvane::core::json
