#pragma once
// The compact rows of the market tool answers: positional JSON arrays that keep large
// answers small. A book level is [price, size, orders?], a bar [t, o, h, l, c, v, bv?]
// and a print [t, price, size, side, order?]; the last element is written only when
// the feed knows it. Prices and sizes are
// JSON numbers (floating point), bar times integer UTC nanoseconds.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>

#include "core/json/codec.hpp"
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

}  // namespace corvane::core::json
