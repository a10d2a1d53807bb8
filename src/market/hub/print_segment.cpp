#include "market/hub/print_segment.hpp"

#include <algorithm>

namespace corvane::market {

void PrintSegment::prepend(std::int64_t piece_start, std::span<const PackedPrint> prints) {
  // Newest chunk first, each pushed in front of the one after it.
  std::size_t end = prints.size();
  while (end > 0) {
    const std::size_t begin = end > kPrintChunkSize ? end - kPrintChunkSize : 0;
    chunks.push_front(std::make_shared<const std::vector<PackedPrint>>(prints.begin() + static_cast<std::ptrdiff_t>(begin),
                                                                       prints.begin() + static_cast<std::ptrdiff_t>(end)));
    end = begin;
  }
  count += prints.size();
  from = std::min(from, piece_start);
}

}  // namespace corvane::market
