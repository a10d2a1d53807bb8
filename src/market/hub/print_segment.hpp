#pragma once
// A run of an instrument's prints with no hole, kept in shared immutable
// chunks so that readers copy no prints: a reader takes references to the
// chunks under the owner's lock and reads them after releasing it.
//
// Threading: PrintSegment is guarded by its owner's lock; a PrintChunk never
// changes once built and is safe from any thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <vector>

#include "market/hub/packed_print.hpp"

namespace corvane::market {

// Prints in non-decreasing time order, 1 to kPrintChunkSize of them.
using PrintChunk = std::shared_ptr<const std::vector<PackedPrint>>;
inline constexpr std::size_t kPrintChunkSize = 4096;

struct PrintSegment {
  std::deque<PrintChunk> chunks;  // oldest first
  std::int64_t from = 0;          // the segment answers for [from, to)
  std::int64_t to = 0;
  std::uint64_t count = 0;        // prints in `chunks`

  // Adds older prints, read for a piece that begins at `piece_start`, in
  // front of the segment. The prints (oldest first) are cut into chunks
  // counted from the newest end, so every chunk but the oldest of the batch
  // is full. A piece without prints still lowers `from`.
  void prepend(std::int64_t piece_start, std::span<const PackedPrint> prints);
};

}  // namespace corvane::market
