#pragma once
// What the market store files share: one-shot zstd compression of a stored
// block, the block head (format, row count, two decimal scales and the time
// column as zigzag deltas in LEB128), the bar and tick block codecs, the SQL
// builders of tables keyed by a list of columns, and the merge of a newly
// covered span into a coverage table.
//
// Decoding never trusts a size found in the data: a frame's declared size is
// capped, and every count is capped by the bytes that remain; a corrupt block
// is an error value.
//
// Threading: everything here is pure and runs on the calling thread, except
// add_coverage_span, which runs on a connection its caller holds (inside the
// caller's transaction).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/decimal.hpp"
#include "store/error.hpp"
#include "store/market_records.hpp"
#include "store/sqlite.hpp"

namespace corvane::store {

inline constexpr std::string_view kBarBlockLabel = "a bar block";
inline constexpr std::string_view kTickBlockLabel = "a tick block";
inline constexpr std::string_view kDepthMinuteLabel = "a depth minute";

inline constexpr int kBlockZstdLevel = 3;
// The most bytes one stored block may decompress to. A session day of bars
// or five minutes of prints is far below; a larger frame is refused as
// corrupt rather than allowed to exhaust memory.
inline constexpr std::size_t kMaxBlockBytes = std::size_t{256} << 20;

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;

// Decodes any standard zstd input (frames in sequence) to its end; answers
// the decoder's error text, or a text of its own when the output would pass
// `max_bytes` or the input ends inside a frame.
std::expected<Bytes, std::string> zstd_decompress(ByteSpan input, std::size_t max_bytes);
// One zstd frame at `level`, content size recorded; the library's error text.
std::expected<Bytes, std::string> zstd_compress(ByteSpan input, int level);

// One zstd frame at level 3, no dictionary, content size recorded.
StoreResult<Bytes> compress_block(ByteSpan bytes, std::string_view label);
// Any standard zstd input (one frame or several), decoded to its end.
StoreResult<Bytes> decompress_block(ByteSpan stored, std::string_view label,
                                    std::size_t max_bytes = kMaxBlockBytes);

// ---- the block head ----

struct BlockCursor {
  ByteSpan bytes;
  std::string_view label;
  std::size_t pos = 0;

  std::size_t remaining() const { return bytes.size() - pos; }
};

struct BlockHead {
  std::uint8_t scale_a = 0;
  std::uint8_t scale_b = 0;
  std::vector<std::int64_t> times;
};

inline constexpr std::uint8_t kBlockFormat = 1;

constexpr std::uint64_t zigzag(std::int64_t n) {
  return (static_cast<std::uint64_t>(n) << 1) ^ static_cast<std::uint64_t>(n >> 63);
}
constexpr std::int64_t unzigzag(std::uint64_t u) {
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

void write_varint(Bytes& out, std::uint64_t v);
void write_block_head(Bytes& out, std::uint8_t format, std::uint8_t scale_a, std::uint8_t scale_b,
                      std::span<const std::int64_t> times);
StoreResult<BlockHead> read_block_head(BlockCursor& cursor, std::uint8_t expected_format);
StoreResult<std::uint64_t> read_varint(BlockCursor& cursor);

// The largest scale a group's values need once trailing zero digits are
// dropped: (price scale, volume scale) of bars, (price, size) of prints.
std::pair<std::uint8_t, std::uint8_t> bar_scales(std::span<const Bar> bars);
std::pair<std::uint8_t, std::uint8_t> print_scales(std::span<const StoredPrint> prints);

// ---- the block codecs (bytes before compression) ----

// How the decoders take a varint apart: with the processor's bit-extract
// instruction (BMI2 `pext`) where it has a fast one, else with shifts. Both
// give the same rows; `best` picks by the processor, and `bit_extract` falls
// back to shifts where the instruction is missing or slow.
enum class VarintMethod : std::uint8_t { best, shifts, bit_extract };
// How the bar decoder makes a bar's four prices: side by side (AVX2) where the
// processor has it and the price scale is at most 4, or one at a time. Both give
// the same rows; `best` picks by the processor and the block.
enum class PriceMethod : std::uint8_t { best, one_at_a_time };
// Whether `best` makes a bar's prices side by side on this processor.
bool bar_prices_side_by_side();

StoreResult<Bytes> encode_bar_block(std::span<const Bar> bars);
StoreResult<std::vector<Bar>> decode_bar_block(ByteSpan bytes, VarintMethod method = VarintMethod::best,
                                               PriceMethod prices = PriceMethod::best);
StoreResult<Bytes> encode_tick_block(std::span<const StoredPrint> prints);
StoreResult<std::vector<StoredPrint>> decode_tick_block(ByteSpan bytes, VarintMethod method = VarintMethod::best);

StoreResult<Bytes> pack_bar_block(std::span<const Bar> bars);
StoreResult<std::vector<Bar>> unpack_bar_block(ByteSpan stored);
StoreResult<Bytes> pack_tick_block(std::span<const StoredPrint> prints);
StoreResult<std::vector<StoredPrint>> unpack_tick_block(ByteSpan stored);

// The items with from <= t < to of stored blocks, block after block as given: the
// first damaged block ends the read with its error. The result is gathered once, at
// its final size, and a block wholly inside the span moves over as it was decoded.
StoreResult<std::vector<Bar>> unpack_bars_within(std::span<const Bytes> blocks, std::int64_t from, std::int64_t to);
StoreResult<std::vector<StoredPrint>> unpack_prints_within(std::span<const Bytes> blocks, std::int64_t from,
                                                           std::int64_t to);

// ---- tables keyed by a list of columns ----

// One key column: a fixed identifier of the calling code (never user input)
// and the value bound for it.
struct KeyColumn {
  std::string_view column;
  SqlParam value;
};
using KeyList = std::span<const KeyColumn>;

// "source = ?1 AND instrument = ?2"
std::string key_condition(KeyList keys);
// "source, instrument"
std::string key_columns(KeyList keys);
// "?1, ?2, ?3"; empty for 0.
std::string placeholders(std::size_t n);

// One table of stored blocks as `put_block` writes it.
struct BlockTable {
  std::string_view table;
  std::string_view count_column;
  std::string_view label;  // names the block in errors
  // Items with equal times are all kept (prints), or the later replaces the
  // stored one (bars).
  bool keep_duplicates = false;
};
inline constexpr BlockTable kBarBlocks{"bar_blocks", "bars", kBarBlockLabel, false};
inline constexpr BlockTable kTickBlocks{"tick_blocks", "prints", kTickBlockLabel, true};

// Merges `items` into the stored block `block` of the key and rewrites the
// row whole: stored items before new ones at equal times, duplicates dropped
// unless the table keeps them. Extra columns are written when the row is
// created and keep their first value. Nothing is written when the merged list
// is empty. Opens no transaction: run it inside the caller's.
StoreResult<void> put_block(const BlockTable& table, Connection& conn, KeyList keys, KeyList extras,
                            std::int64_t block, std::span<const Bar> items);
StoreResult<void> put_block(const BlockTable& table, Connection& conn, KeyList keys, KeyList extras,
                            std::int64_t block, std::span<const StoredPrint> items);

// Merges [start, end) into `table` under the key: every stored span of the
// key that overlaps or touches it is swallowed, so the spans of one key stay
// disjoint and never touch. Opens no transaction: run it inside the one that
// writes the blocks it describes.
StoreResult<void> add_coverage_span(Connection& conn, std::string_view table, KeyList keys, std::int64_t start,
                                    std::int64_t end);

// The pieces of [from, to) that no span covers, in order; `spans` sorted by
// start (overlapping spans are fine).
std::vector<std::pair<std::int64_t, std::int64_t>> span_gaps(
    std::span<const std::pair<std::int64_t, std::int64_t>> spans, std::int64_t from, std::int64_t to);

}  // namespace corvane::store
