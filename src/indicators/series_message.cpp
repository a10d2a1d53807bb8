/*
 * Defines the JSON form of the series and catalog messages: static member tables for the records,
 * and codecs for the packed columns. `SeriesMessage::serialize` reserves room and appends the
 * message, and the column codecs size each string first and let the packing code fill it in place.
 * Times are rounded to milliseconds and encoded block by block, while values on a little-endian
 * machine are encoded from their own memory. The packing functions get a bare pointer, so the
 * caller must provide `packed_size(n)` bytes.
 */
#include "indicators/series_message.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <span>

#include "core/base64.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/value_codecs.hpp"

namespace corvane::indicators {

const json::Record& json_decl(json::Tag<ReplaceSpan>) {
  // A local static is built once, even when first calls race, and the returned reference stays
  // valid afterwards. The other tables here rely on the same rule.
  static const json::Record r = json::struct_variant<ReplaceSpan>("SeriesSpan", "Span")
                                    .field("from", &ReplaceSpan::from, "First bar open replaced.")
                                    .field("to", &ReplaceSpan::to, "Last bar open replaced.");
  return r;
}

// `kind` tells the two alternatives apart: `all` has no members of its own, `span` brings its two
// bar opens.
const json::Union& json_decl(json::Tag<SeriesSpan>) {
  static const json::Union u =
      json::tagged_union<SeriesSpan>("SeriesSpan", "kind", "What part of the series a message replaces.")
          .unit<ReplaceAll>("all", "The whole series.")
          .variant<ReplaceSpan>("span", "The bars that open from `from` to `to`.");
  return u;
}

const json::Record& json_decl(json::Tag<SeriesColumn>) {
  static const json::Record r = json::record<SeriesColumn>("SeriesColumn", "One plot's values, packed.")
                                    .field("key", &SeriesColumn::key, "Plot key.")
                                    .field("values", &SeriesColumn::values, "The values; null when none is a number.");
  return r;
}

const json::Record& json_decl(json::Tag<SeriesError>) {
  static const json::Record r = json::record<SeriesError>("SeriesError", "Why the indicator did not compute.")
                                    .field("message", &SeriesError::message, "What went wrong.")
                                    .field("line", &SeriesError::line, "The line of the code it names.");
  return r;
}

// The strings are the names readers see, and some differ from the members, such as
// `aggressorSource` and `computeMs`; changing one changes the message format.
const json::Record& json_decl(json::Tag<SeriesMessage>) {
  using M = SeriesMessage;
  static const json::Record r =
      json::record<M>("SeriesMessage", "One update of one computed series.")
          .field("indicator", &M::indicator, "A built-in's kind or a custom indicator's id.")
          .field("version", &M::version, "The custom indicator's version computed.")
          .field("instrument", &M::instrument, "Instrument.")
          .field("tf", &M::tf, "Timeframe.")
          .field("rev", &M::rev, "The series' revision.")
          .field("replaces", &M::replaces, "What part of the series this replaces.")
          .field("time", &M::time, "Bar open times (ms), packed.")
          .field("columns", &M::columns, "One column per computed plot.")
          .field("objects", &M::objects, "The lines, labels and boxes drawn.")
          .field("aggressorSource", &M::aggressor_source, "Where the prints' aggressor sides came from.")
          .field("loaded", &M::loaded, "How much of the sessions loaded from prints is held.")
          .field("filling", &M::filling, "The history under the series is still arriving.")
          .field("error", &M::error, "Why the indicator did not compute.")
          .field("provider", &M::provider, "The market-data connection the bars came from.")
          .field("computeMs", &M::compute_ms, "Time spent computing the update, ms.");
  return r;
}

const json::Record& json_decl(json::Tag<CatalogMessage>) {
  static const json::Record r = json::record<CatalogMessage>("CatalogMessage", "The custom indicators.")
                                    .field("custom", &CatalogMessage::custom, "Every custom indicator, oldest first.");
  return r;
}

std::string SeriesMessage::serialize() const {
  // The packed columns are nearly all of the text: room for them up front.
  const std::size_t bars = time.times.size();
  std::string out;
  // The extra one is the time column. For 1,500 bars and two plots a column is 16,000 characters,
  // so this reserves 512 + 3 * 16,048 = 48,656 bytes. It is an estimate: a longer text, say with
  // many drawn objects, still grows.
  out.reserve(512 + (columns.size() + 1) * (core::b64_encoded_size(8 * bars) + 48));
  json::append_text(*this, out);
  return out;
}

std::string CatalogMessage::serialize() const { return json::to_text(*this); }

std::int64_t packed_millis(core::Timestamp t) {
  constexpr std::int64_t kNsPerMs = 1'000'000;
  const std::int64_t q = t.ns / kNsPerMs;  // toward zero
  // The remainder takes the sign of `t.ns`, which is why each side has its own test. 1,500,000 ns
  // gives 1 and 500,000, so 2; -1,500,000 ns gives -1 and -500,000, so -2; 1,499,999 ns stays 1.
  const std::int64_t r = t.ns % kNsPerMs;
  if (r >= kNsPerMs / 2) return q + 1;
  if (r <= -kNsPerMs / 2) return q - 1;
  return q;
}

namespace {

// Doubles from `value_at(i)`, i < n, as the base64 of their little-endian bytes, written
// through a block of whole 3-byte groups so that no padding falls inside the text.
template <class ValueAt>
void pack_to(char* out, std::size_t n, ValueAt value_at) {
  constexpr std::size_t kBlock = 384;  // doubles: 3072 bytes, a multiple of 3
  std::array<std::uint8_t, 8 * kBlock> bytes;
  // 1,000 doubles go out as blocks of 384, 384 and 232, making 4,096 + 4,096 + 2,476 = 10,668
  // characters, the same as one encoding of all 8,000 bytes. Padding can appear in the last block
  // alone.
  for (std::size_t at = 0; at < n; at += kBlock) {
    const std::size_t k = std::min(kBlock, n - at);
    for (std::size_t i = 0; i < k; ++i) {
      auto bits = std::bit_cast<std::uint64_t>(value_at(at + i));
      // The format is little-endian whatever the machine, so a big-endian one swaps each value
      // before copying it.
      if constexpr (std::endian::native == std::endian::big) bits = std::byteswap(bits);
      std::memcpy(bytes.data() + 8 * i, &bits, 8);
    }
    // The encoder returns the characters it wrote, which moves `out` to where the next block
    // starts.
    out += core::b64_encode_to(out, std::span<const std::uint8_t>(bytes.data(), 8 * k));
  }
}

}  // namespace

// The conversion to double is exact: 64-bit nanoseconds divided down to milliseconds stay far
// below 2^53.
void pack_times_to(char* out, std::span<const std::int64_t> times_ns) {
  pack_to(out, times_ns.size(),
          [&](std::size_t i) { return static_cast<double>(packed_millis(core::Timestamp(times_ns[i]))); });
}

void pack_values_to(char* out, std::span<const double> values) {
  if constexpr (std::endian::native == std::endian::little) {
    // The values' own bytes are the packed bytes.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values.data());
    // One call encodes the whole column, with no block buffer and no copy of the values.
    core::b64_encode_to(out, std::span(bytes, 8 * values.size()));
  } else {
    pack_to(out, values.size(), [&](std::size_t i) { return values[i]; });
  }
}

}  // namespace corvane::indicators

namespace corvane::core::json {
namespace {

constexpr std::string_view kWrittenOnly = "packed columns are written, never read";

}  // namespace

Status Codec<indicators::PackedTimes>::read(Source& src, indicators::PackedTimes&) {
  return std::unexpected(src.error(std::string(kWrittenOnly)));
}

void Codec<indicators::PackedTimes>::write(Writer& w, const indicators::PackedTimes& v) {
  const auto& times = v.times;
  // The column holds `Timestamp` values rather than raw nanoseconds, so it calls `pack_to` itself,
  // with the same rounding as `pack_times_to`. Base64 has no character that JSON must escape, so
  // the text can be written as it is.
  w.plain_string(indicators::packed_size(times.size()), [&](char* out) {
    indicators::pack_to(out, times.size(),
                        [&](std::size_t i) { return static_cast<double>(indicators::packed_millis(times[i])); });
  });
}

// Times have no null form, unlike values: an empty list still goes out as a string.
Value Codec<indicators::PackedTimes>::schema(SchemaGen&) { return schema::string_type(); }

Status Codec<indicators::PackedValues>::read(Source& src, indicators::PackedValues&) {
  return std::unexpected(src.error(std::string(kWrittenOnly)));
}

void Codec<indicators::PackedValues>::write(Writer& w, const indicators::PackedValues& v) {
  const auto& values = v.values;
  // An empty column counts as null too. A single number is enough to pack the whole column, NaNs
  // included, so that positions keep matching the bar times.
  if (indicators::packs_as_null(values)) {
    w.null();
    return;
  }
  w.plain_string(indicators::packed_size(values.size()), [&](char* out) { indicators::pack_values_to(out, values); });
}

Value Codec<indicators::PackedValues>::schema(SchemaGen&) { return schema::allow_null(schema::string_type()); }

}  // namespace corvane::core::json
