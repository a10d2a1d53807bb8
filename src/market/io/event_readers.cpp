/*
 * Turns the text of a bar or footprint event into its record, or into an error. A bar goes through
 * a private twin of BarUpdate whose row has a Codec of its own, so this path can be strict without
 * changing how CompactBar is read elsewhere. A footprint is read straight into its public record.
 */
#include "market/io/event_readers.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "core/json/declare.hpp"
#include "core/json/messages.hpp"
#include "core/json/schema.hpp"
#include "core/value_codecs.hpp"

namespace corvane::market {

namespace {

// A bar row as the indicator side takes it from an event.
struct StrictBarRow {
  // Wrapped to give the row a type of its own: Codec is chosen by type, and CompactBar already has
  // one.
  CompactBar bar;
};

// The bar event with its strict row; read, then handed on as a BarUpdate.
struct BarEvent {
  std::string instrument;
  core::Timeframe tf;
  StrictBarRow bar;
  bool closed = false;
  core::DataSource source;
};

}  // namespace

}  // namespace corvane::market

namespace corvane::core::json {

// Must stand before the code below that reads a BarEvent, since a specialization has to be
// declared before its first use. It also has to be in this namespace, which is why the unnamed one
// is closed and opened again.
template <>
struct Codec<market::StrictBarRow> {
  static constexpr std::string_view kExpected = "a bar [t, o, h, l, c, v, bv?]";
  static constexpr std::string_view kLength = "6 or 7 elements";

  static Status read(Source& src, market::StrictBarRow& out) {
    // Clears a reused target, so that a row of six elements cannot keep the `bv` of an earlier
    // one.
    out = {};
    auto k = src.peek();
    if (!k) return std::unexpected(std::move(k.error()));
    if (*k != Kind::array) return std::unexpected(src.invalid_type_here(kExpected));
    CORVANE_JSON_TRY(src.begin_array());
    std::size_t i = 0;
    // `i` ends as the number of elements read. Five elements leave it at 5 and fail the length
    // check; six leave it at 6 with `bv` empty; after seven the loop stops without asking for
    // more, and end_array deals with what follows.
    for (; i < 7; ++i) {
      auto more = src.next_element();
      if (!more) return std::unexpected(src.close_array(std::move(more.error())));
      if (!*more) break;
      Status st;
      switch (i) {
        case 0: {
          std::int64_t t = 0;
          // Read as an integer because a double cannot hold such times exactly: near
          // 1700000000000000000 neighbouring doubles are 256 ns apart.
          st = Codec<std::int64_t>::read(src, t);
          out.bar.t = core::Timestamp(t);
          break;
        }
        case 1: st = detail::read_double(src, out.bar.o); break;
        case 2: st = detail::read_double(src, out.bar.h); break;
        case 3: st = detail::read_double(src, out.bar.l); break;
        case 4: st = detail::read_double(src, out.bar.c); break;
        case 5: st = detail::read_double(src, out.bar.v); break;
        default: st = Codec<std::optional<double>>::read(src, out.bar.bv); break;
      }
      // Once the array is open, errors from its elements, and the length error below, go out
      // through close_array; the type error above comes before begin_array and does not.
      if (!st) return std::unexpected(src.close_array(std::move(st.error())));
    }
    if (i < 6) return std::unexpected(src.close_array(Error(msg::invalid_length(i, kLength))));
    return src.end_array(i);
  }
  static void write(Writer& w, const market::StrictBarRow& v) { Codec<market::CompactBar>::write(w, v.bar); }
  static Value schema(SchemaGen& g) { return Codec<market::CompactBar>::schema(g); }
};

}  // namespace corvane::core::json

namespace corvane::market {

namespace {

// Carries the public record's name, and its keys must stay the same as those declared for
// BarUpdate: a key added only there would be skipped here as unknown.
const core::json::Record& json_decl(core::json::Tag<BarEvent>) {
  static const core::json::Record r =
      core::json::record<BarEvent>("BarUpdate", "One bar of an instrument's timeframe.")
          .field("instrument", &BarEvent::instrument, "Instrument id.")
          .field("tf", &BarEvent::tf, "Timeframe of the bar.")
          .field("bar", &BarEvent::bar, "The bar [t, o, h, l, c, v, bv?].")
          .field("closed", &BarEvent::closed, "True once the bar is final.")
          .field("source", &BarEvent::source, "Connection the bar came from.");
  return r;
}

}  // namespace

core::json::Result<BarUpdate> read_bar_update(std::string_view text) {
  auto read = core::json::from_text<BarEvent>(text);
  if (!read) return std::unexpected(std::move(read.error()));
  // Values are passed by position, so their order must follow the members of BarUpdate. `bar.bar`
  // takes the plain row out of its strict wrapper.
  return BarUpdate{std::move(read->instrument), read->tf, read->bar.bar, read->closed, std::move(read->source)};
}

core::json::Result<FootprintUpdate> read_footprint_update(std::string_view text) {
  return core::json::from_text<FootprintUpdate>(text);
}

}  // namespace corvane::market
