/*
 * Turns market rows into JSON arrays whose meaning lies in element position, and reads them back.
 * In the row codecs, read hands each index to a switch through read_row, write emits the same
 * order and schema publishes it through row_schema, so a new order must be made in all three.
 * Levels, bars and single trades hold doubles; cells, delta rows, profile rows and TPO brackets
 * hold decimals. PrintRows differs: it decodes a batch straight into core prints, trying each row
 * in one step before going element by element, and borrows the schema of CompactTrade.
 */
#include "market/io/compact_rows.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/json/messages.hpp"
#include "core/json/schema.hpp"
#include "core/value_codecs.hpp"

namespace corvane::market {

// Prices and volumes become doubles here, so a decimal with no exact binary form, such as 0.1, is
// rounded. Exact sums belong on the core bar.
CompactBar compact_bar(const core::Bar& bar) {
  CompactBar row;
  row.t = bar.t;
  row.o = bar.o.to_f64();
  row.h = bar.h.to_f64();
  row.l = bar.l.to_f64();
  row.c = bar.c.to_f64();
  row.v = bar.v.to_f64();
  // An unknown buy volume stays empty rather than 0. With v 10, a bv of 7 gives delta 2·7 − 10 =
  // 4, but a bv of 0 would claim a delta of −10.
  if (bar.bv) row.bv = bar.bv->to_f64();
  return row;
}

}  // namespace corvane::market

namespace corvane::core::json {

namespace {

// Reads a row of `required` to `max` elements; element i goes to read_at(i).
template <class ReadAt>
Status read_row(Source& src, std::string_view expected, std::size_t required, std::size_t max, ReadAt read_at) {
  // The kind is checked before begin_array so that a wrong type is reported together with the
  // row's expected shape. No array is open yet, so these errors return directly; once it is open,
  // errors from the elements pass through close_array.
  auto k = src.peek();
  if (!k) return std::unexpected(std::move(k.error()));
  if (*k != Kind::array) return std::unexpected(src.invalid_type_here(expected));
  CORVANE_JSON_TRY(src.begin_array());
  std::size_t i = 0;
  // `i` counts the elements read. After `max` the loop stops without asking for another, so a
  // surplus element is left for end_array to meet. Since `read_at` gets no index of `max` or more,
  // the `default` branch in each caller's switch stands for the last element alone.
  for (; i < max; ++i) {
    auto more = src.next_element();
    if (!more) return std::unexpected(src.close_array(std::move(more.error())));
    if (!*more) break;
    if (auto st = read_at(i); !st) return std::unexpected(src.close_array(std::move(st.error())));
  }
  // A trade row of three elements leaves the loop with i at 3, under the required 4, and is
  // refused with a length error that carries the 3 and the expected shape.
  if (i < required) return std::unexpected(src.close_array(Error(msg::invalid_length(i, expected))));
  return src.end_array(i);
}

// The element schemas of a row are plain types written in place: the row's description
// is where a caller learns the element order.
Value item(std::string_view type) { return Value(Object{{"type", Value(std::string(type))}}); }

// `items` holds a schema for each possible element, optional ones last, and `required` says how
// many must be present: five items with 4 required give minItems 4 and maxItems 5.
Value row_schema(Value::Array items, std::size_t required, std::string_view description) {
  // Taken before `items` is moved into the object below; after the move its size could no longer
  // be relied on.
  const auto max = items.size();
  return Value(Object{{"type", "array"},
                      {"description", Value(std::string(description))},
                      {"prefixItems", Value(std::move(items))},
                      {"minItems", Value(static_cast<std::uint64_t>(required))},
                      {"maxItems", Value(static_cast<std::uint64_t>(max))}});
}

// These texts go into both the type and the length errors of read_row. A trailing ? marks an
// optional element, so order and marks must match the switch and the two counts in the reader that
// uses them.
constexpr std::string_view kLevelExpected = "a book level [price, size, orders?]";
constexpr std::string_view kBarExpected = "a bar [t, o, h, l, c, v, bv?]";
constexpr std::string_view kTradeExpected = "a print [t, price, size, side, order?]";
constexpr std::string_view kCellExpected = "a footprint cell [price, bidVolume, askVolume, trades]";

// The reverse of the sign test in the print readers: an unknown side becomes 0, and 0 reads back
// as unknown.
std::int8_t side_of(core::Aggressor a) {
  return a == core::Aggressor::buy ? 1 : a == core::Aggressor::sell ? -1 : 0;
}

}  // namespace

// The reset matters when `out` is reused: a row of two elements never reaches the `orders` branch,
// so the count of an earlier level would otherwise remain. After an error `out` may be partly
// filled.
Status Codec<market::CompactLevel>::read(Source& src, market::CompactLevel& out) {
  out = {};
  return read_row(src, kLevelExpected, 2, 3, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return detail::read_double(src, out.price);
      case 1: return detail::read_double(src, out.size);
      default: return Codec<std::optional<std::uint32_t>>::read(src, out.orders);
    }
  });
}

void Codec<market::CompactLevel>::write(Writer& w, const market::CompactLevel& v) {
  w.begin_array();
  w.compact_number(v.price);
  w.compact_number(v.size);
  // Left out rather than written as null, so a level has 2 or 3 elements. That works only because
  // it comes last; an element after it would change position.
  if (v.orders) w.uinteger(*v.orders);
  w.end_array();
}

Value Codec<market::CompactLevel>::schema(SchemaGen& g) {
  // The address of this static, not its 0, is the key passed to `named`. Each schema function has
  // its own, so no two row types share a key.
  static const int identity = 0;
  return g.named(&identity, "CompactLevel", [](SchemaGen&, const void*) {
    return row_schema({item("number"), item("number"), item("integer")}, 2,
                      "Depth level as [price, size, orders?]; orders only when the feed counts them.");
  });
}

Status Codec<market::CompactBar>::read(Source& src, market::CompactBar& out) {
  out = {};
  return read_row(src, kBarExpected, 6, 7, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return Codec<Timestamp>::read(src, out.t);
      case 1: return detail::read_double(src, out.o);
      case 2: return detail::read_double(src, out.h);
      case 3: return detail::read_double(src, out.l);
      case 4: return detail::read_double(src, out.c);
      case 5: return detail::read_double(src, out.v);
      default: return Codec<std::optional<double>>::read(src, out.bv);
    }
  });
}

void Codec<market::CompactBar>::write(Writer& w, const market::CompactBar& v) {
  w.begin_array();
  // Written as an integer because a double holds whole numbers exactly only up to 2^53, about
  // 9·10^15, while present-day nanosecond times are near 1.7·10^18.
  w.integer(v.t.ns);
  w.compact_number(v.o);
  w.compact_number(v.h);
  w.compact_number(v.l);
  w.compact_number(v.c);
  w.compact_number(v.v);
  if (v.bv) w.compact_number(*v.bv);
  w.end_array();
}

Value Codec<market::CompactBar>::schema(SchemaGen& g) {
  static const int identity = 0;
  return g.named(&identity, "CompactBar", [](SchemaGen&, const void*) {
    return row_schema({item("integer"), item("number"), item("number"), item("number"), item("number"),
                       item("number"), item("number")},
                      6,
                      "Bar as [t, o, h, l, c, v, bv?]; t = bar open time, integer UTC nanoseconds; bv = aggressive "
                      "buy volume when known (delta = 2·bv − v).");
  });
}

Status Codec<market::CompactTrade>::read(Source& src, market::CompactTrade& out) {
  out = {};
  return read_row(src, kTradeExpected, 4, 5, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return Codec<Timestamp>::read(src, out.t);
      case 1: return detail::read_double(src, out.price);
      case 2: return detail::read_double(src, out.size);
      case 3: return Codec<std::int8_t>::read(src, out.side);
      default: return Codec<std::optional<std::uint32_t>>::read(src, out.order);
    }
  });
}

void Codec<market::CompactTrade>::write(Writer& w, const market::CompactTrade& v) {
  w.begin_array();
  w.integer(v.t.ns);
  w.compact_number(v.price);
  w.compact_number(v.size);
  w.integer(v.side);
  if (v.order) w.uinteger(*v.order);
  w.end_array();
}

Value Codec<market::CompactTrade>::schema(SchemaGen& g) {
  static const int identity = 0;
  return g.named(&identity, "CompactTrade", [](SchemaGen&, const void*) {
    // Built by hand because item() can only name a type, and this element also lists its permitted
    // values.
    Value side(Object{{"type", "integer"},
                      {"enum", Value(Value::Array{Value(std::int64_t{-1}), Value(std::int64_t{0}), Value(std::int64_t{1})})}});
    return row_schema({item("integer"), item("number"), item("number"), std::move(side), item("integer")}, 4,
                      "Print as [t, price, size, side, order?]; t = integer UTC nanoseconds; side 1 = buyer lifted "
                      "the offer, -1 = seller hit the bid, 0 = unknown; order = key of the aggressor order when the "
                      "feed names it (prints of one order share it).");
  });
}

// Prices and volumes stay decimals from reading to writing, unlike those of levels and bars. All
// four elements are required, hence 4 as both the least and the most.
Status Codec<market::CompactCell>::read(Source& src, market::CompactCell& out) {
  out = {};
  return read_row(src, kCellExpected, 4, 4, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return core::detail::read_decimal(src, out.price);
      case 1: return core::detail::read_decimal(src, out.bid);
      case 2: return core::detail::read_decimal(src, out.ask);
      default: return Codec<std::uint32_t>::read(src, out.trades);
    }
  });
}

void Codec<market::CompactCell>::write(Writer& w, const market::CompactCell& v) {
  w.begin_array();
  core::detail::write_decimal_compact(w, v.price);
  core::detail::write_decimal_compact(w, v.bid);
  core::detail::write_decimal_compact(w, v.ask);
  w.uinteger(v.trades);
  w.end_array();
}

Value Codec<market::CompactCell>::schema(SchemaGen& g) {
  static const int identity = 0;
  return g.named(&identity, "CompactCell", [](SchemaGen&, const void*) {
    Value trades(Object{{"type", "integer"}, {"minimum", Value(std::uint64_t{0})}});
    return row_schema({item("number"), item("number"), item("number"), std::move(trades)}, 4,
                      "Footprint row as [price, bidVolume, askVolume, trades]: sellers hitting the bid and buyers "
                      "lifting the offer at that price, and how many prints traded there.");
  });
}

constexpr std::string_view kDeltaExpected = "a delta row [t, volume, buyVolume, sellVolume, delta, cumDelta]";

// `delta` and `cumDelta` are taken as sent. Nothing here compares them with the other elements, so
// whoever builds the row must see that buy 7 and sell 4 come with delta 3.
Status Codec<market::CompactDeltaBar>::read(Source& src, market::CompactDeltaBar& out) {
  out = {};
  return read_row(src, kDeltaExpected, 6, 6, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return Codec<Timestamp>::read(src, out.t);
      case 1: return core::detail::read_decimal(src, out.volume);
      case 2: return core::detail::read_decimal(src, out.buy);
      case 3: return core::detail::read_decimal(src, out.sell);
      case 4: return core::detail::read_decimal(src, out.delta);
      default: return core::detail::read_decimal(src, out.cum_delta);
    }
  });
}

void Codec<market::CompactDeltaBar>::write(Writer& w, const market::CompactDeltaBar& v) {
  w.begin_array();
  w.integer(v.t.ns);
  core::detail::write_decimal_compact(w, v.volume);
  core::detail::write_decimal_compact(w, v.buy);
  core::detail::write_decimal_compact(w, v.sell);
  core::detail::write_decimal_compact(w, v.delta);
  core::detail::write_decimal_compact(w, v.cum_delta);
  w.end_array();
}

Value Codec<market::CompactDeltaBar>::schema(SchemaGen& g) {
  static const int identity = 0;
  return g.named(&identity, "CompactDeltaBar", [](SchemaGen&, const void*) {
    return row_schema({item("integer"), item("number"), item("number"), item("number"), item("number"),
                       item("number")},
                      6,
                      "Delta row as [t, volume, buyVolume, sellVolume, delta, cumDelta]; t = bar open time, integer "
                      "UTC nanoseconds; delta = buyVolume − sellVolume; cumDelta runs from the session's start (or "
                      "the first bar with reset none).");
  });
}

constexpr std::string_view kProfileRowExpected = "a profile row [price, volume, buyVolume, sellVolume]";
constexpr std::string_view kTpoExpected = "a TPO bracket [start, letter, low, high]";

// Volume is an element of its own because it can exceed buy plus sell: 12 traded with 7 bought and
// 4 sold leaves 1 of unknown side.
Status Codec<market::CompactProfileRow>::read(Source& src, market::CompactProfileRow& out) {
  out = {};
  return read_row(src, kProfileRowExpected, 4, 4, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return core::detail::read_decimal(src, out.price);
      case 1: return core::detail::read_decimal(src, out.volume);
      case 2: return core::detail::read_decimal(src, out.buy);
      default: return core::detail::read_decimal(src, out.sell);
    }
  });
}

void Codec<market::CompactProfileRow>::write(Writer& w, const market::CompactProfileRow& v) {
  w.begin_array();
  core::detail::write_decimal_compact(w, v.price);
  core::detail::write_decimal_compact(w, v.volume);
  core::detail::write_decimal_compact(w, v.buy);
  core::detail::write_decimal_compact(w, v.sell);
  w.end_array();
}

Value Codec<market::CompactProfileRow>::schema(SchemaGen& g) {
  static const int identity = 0;
  return g.named(&identity, "CompactProfileRow", [](SchemaGen&, const void*) {
    return row_schema({item("number"), item("number"), item("number"), item("number")}, 4,
                      "Profile row as [price, volume, buyVolume, sellVolume]; price is the row's floor; volume "
                      "counts prints of unknown side too.");
  });
}

Status Codec<market::CompactTpoBracket>::read(Source& src, market::CompactTpoBracket& out) {
  out = {};
  return read_row(src, kTpoExpected, 4, 4, [&](std::size_t i) -> Status {
    switch (i) {
      case 0: return Codec<Timestamp>::read(src, out.start);
      // The letter travels as a number, so 0 is A and 2 is C, and a span with more brackets than
      // the alphabet has letters still fits.
      case 1: return Codec<std::uint32_t>::read(src, out.letter);
      case 2: return core::detail::read_decimal(src, out.low);
      default: return core::detail::read_decimal(src, out.high);
    }
  });
}

void Codec<market::CompactTpoBracket>::write(Writer& w, const market::CompactTpoBracket& v) {
  w.begin_array();
  w.integer(v.start.ns);
  w.uinteger(v.letter);
  core::detail::write_decimal_compact(w, v.low);
  core::detail::write_decimal_compact(w, v.high);
  w.end_array();
}

Value Codec<market::CompactTpoBracket>::schema(SchemaGen& g) {
  static const int identity = 0;
  return g.named(&identity, "CompactTpoBracket", [](SchemaGen&, const void*) {
    Value letter(Object{{"type", "integer"}, {"minimum", Value(std::uint64_t{0})}});
    return row_schema({item("integer"), std::move(letter), item("number"), item("number")}, 4,
                      "TPO bracket as [start, letter, low, high]; start in integer UTC nanoseconds; letter 0 is A, "
                      "counted from the session's open (or the span's start); low and high are the prices it "
                      "traded.");
  });
}

namespace {
// A row's price or size: a number, read exactly; a decimal string is refused.
Status read_row_number(Source& src, core::ExactDecimal& out) {
  // A string is caught by its kind before read_decimal is reached. Its scalar is still taken from
  // the source, because the error names the value that was found.
  auto kind = src.peek();
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind == Kind::string) {
    auto s = src.scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    return std::unexpected(src.invalid_type(*s, "f64"));
  }
  return core::detail::read_decimal(src, out);
}


// A print from a row of numbers read whole, by the rules of the element readers below
// (integer nanoseconds, price and size as exact decimals, a side in i8, an order key in
// u32), written into a fresh print; false when one of them refuses an element.
// A batch's room at its first print: text gives no count, and batches of a busy market
// carry dozens, so the first few doublings are skipped.
constexpr std::size_t kFirstPrints = 32;

// Runs once per print, so `flatten` asks the compiler to inline the calls in its body. A false can
// leave `p` half filled, and the caller must drop it. The limits here must stay equal to those of
// the element readers, because a row accepted here never reaches them.
[[gnu::flatten]] bool print_of_row(std::span<const Scalar> row, core::Print& p) {
  if (row.size() < 4) return false;
  const Scalar& t = row[0];
  // The bound is tested before the cast: 9223372036854775807 still fits, while one more would turn
  // negative and is refused.
  if (t.kind == Kind::unsigned_int && t.u <= static_cast<std::uint64_t>(INT64_MAX)) {
    p.time = static_cast<std::int64_t>(t.u);
  } else if (t.kind == Kind::signed_int) {
    p.time = t.i;
  } else {
    return false;
  }
  auto price = core::detail::number_decimal(row[1]);
  auto size = core::detail::number_decimal(row[2]);
  if (!price || !size) return false;
  p.price = *price;
  p.size = *size;
  const Scalar& side = row[3];
  std::int64_t v = 0;
  // The bounds are those of an i8: 127 passes and 128 does not, as with the `Codec<std::int8_t>`
  // of the slower path.
  if (side.kind == Kind::unsigned_int && side.u <= 127) {
    v = static_cast<std::int64_t>(side.u);
  } else if (side.kind == Kind::signed_int && side.i >= -128) {
    v = side.i;
  } else {
    return false;
  }
  // Only the sign counts, so a side of 5 is a buy just as 1 is.
  p.aggressor = v > 0 ? core::Aggressor::buy : v < 0 ? core::Aggressor::sell : core::Aggressor::unknown;
  // `p` arrives fresh, so a row of four leaves its order key empty. The caller's array has five
  // slots, so no longer row gets here.
  if (row.size() == 5) {
    const Scalar& order = row[4];
    if (order.kind != Kind::unsigned_int || order.u > UINT32_MAX) return false;
    p.order_key = static_cast<std::uint32_t>(order.u);
  }
  return true;
}
}  // namespace

// The callbacks capture nothing and reach their state through the untyped pointer, so it must be
// the address of a Reading, which is what each of them casts it to. `reading` is a local that
// outlives the read_list call.
Status Codec<market::PrintRows>::read(Source& src, market::PrintRows& out) {
  using Prints = std::vector<core::Print>;
  // The prints and the scalars of the row being read, made once per batch.
  struct Reading {
    Prints* prints;
    // Shared by all rows of the batch. The span passed on is cut to the number of elements just
    // read, so a fifth value left from an earlier row is not taken for this row's order key.
    std::array<Scalar, 5> row;
  };
  Reading reading{&out.prints, {}};
  return detail::read_list(
      src, &reading, [](void* l) { static_cast<Reading*>(l)->prints->clear(); },
      [](void* l, std::size_t n) { static_cast<Reading*>(l)->prints->reserve(n); },
      [](Source& s, void* l) -> Status {
        // A row of plain numbers is read in one step; a row the rules below refuse is read
        // again element by element for its error.
        auto& row = static_cast<Reading*>(l)->row;
        auto& prints = *static_cast<Reading*>(l)->prints;
        if (const auto n = s.number_row(row)) {
          // Capacity is 0 only while no room has been made: clear() keeps the room of a reused
          // batch, and an earlier reserve with a count also makes this step needless.
          if (prints.capacity() == 0) prints.reserve(kFirstPrints);
          // The print is built in its final place at the end of the batch, so an accepted row
          // needs no move.
          if (print_of_row(std::span(row).first(*n), prints.emplace_back())) return {};
          // The half-filled print has to go before the second reading, which adds one of its own.
          // unread_row then sets the source back so that read_row meets the row's array again.
          prints.pop_back();
          s.unread_row();
        }
        core::Print p;
        core::Timestamp t;
        std::int8_t side = 0;
        std::uint32_t order = 0;
        // Tells a key of 0 from no key: `order` is 0 in both cases, and only a fifth element sets
        // this flag.
        bool ordered = false;
        // A row is plain numbers: integer nanoseconds, price and size as numbers (no
        // decimal strings), the side, and the order key only when the element is there.
        CORVANE_JSON_TRY(read_row(s, kTradeExpected, 4, 5, [&](std::size_t i) -> Status {
          switch (i) {
            case 0: return Codec<std::int64_t>::read(s, t.ns);
            case 1: return read_row_number(s, p.price);
            case 2: return read_row_number(s, p.size);
            case 3: return Codec<std::int8_t>::read(s, side);
            default: ordered = true; return Codec<std::uint32_t>::read(s, order);
          }
        }));
        if (ordered) p.order_key = order;
        p.time = t.ns;
        p.aggressor = side > 0 ? core::Aggressor::buy : side < 0 ? core::Aggressor::sell : core::Aggressor::unknown;
        // Added only once the whole row has been read, so a refused row leaves no print behind.
        prints.push_back(std::move(p));
        return {};
      });
}

// Keeps the element order of CompactTrade but writes price and size as decimals. An empty batch
// gives an empty array. Sides go out as 1, 0 or −1, so one that was read as 5 is written as 1.
void Codec<market::PrintRows>::write(Writer& w, const market::PrintRows& v) {
  w.begin_array();
  for (const auto& p : v.prints) {
    w.begin_array();
    w.integer(p.time);
    core::detail::write_decimal_compact(w, p.price);
    core::detail::write_decimal_compact(w, p.size);
    w.integer(side_of(p.aggressor));
    if (p.order_key) w.uinteger(*p.order_key);
    w.end_array();
  }
  w.end_array();
}

// Because the row shape is borrowed, a change to CompactTrade's elements also changes what is
// published for batches, and both reading paths and the writer above must follow it.
Value Codec<market::PrintRows>::schema(SchemaGen& g) { return schema::list_of(Codec<market::CompactTrade>::schema(g)); }

}  // namespace corvane::core::json
