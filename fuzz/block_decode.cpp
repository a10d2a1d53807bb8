// Feeds arbitrary bytes to the block readers: the first byte picks the path
// (raw bar block, raw tick block, either through decompression, or a depth
// minute's payload). Every
// input must end in a value or an error, never a crash; what decodes must
// encode and decode again to the same rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "store/block.hpp"
#include "store/depth_payload.hpp"

using namespace corvane::store;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const ByteSpan body(data + 1, size - 1);
  const auto mode = data[0] % 5;
  if (mode == 4) {
    auto columns = decode_depth_payload(body, 0);
    if (columns) {
      Bytes again;
      for (const auto& c : *columns) append_depth_column(again, 0, c);
      auto back = decode_depth_payload(again, 0);
      if (!back || *back != *columns) abort();
    }
    return 0;
  }
  if (mode == 0 || mode == 2) {
    StoreResult<std::vector<Bar>> bars = std::unexpected(StoreError::InvalidArgument{""});
    if (mode == 0) {
      bars = decode_bar_block(body);
    } else {
      auto raw = decompress_block(body, kBarBlockLabel, 1 << 20);
      if (raw) bars = decode_bar_block(*raw);
    }
    if (bars) {
      // Mantissas of decoded values fit 64 bits, so they encode again.
      auto again = encode_bar_block(*bars);
      if (!again) abort();
      auto back = decode_bar_block(*again);
      if (!back || *back != *bars) abort();
    }
  } else {
    StoreResult<std::vector<StoredPrint>> prints = std::unexpected(StoreError::InvalidArgument{""});
    if (mode == 1) {
      prints = decode_tick_block(body);
    } else {
      auto raw = decompress_block(body, kTickBlockLabel, 1 << 20);
      if (raw) prints = decode_tick_block(*raw);
    }
    if (prints) {
      auto again = encode_tick_block(*prints);
      if (!again) abort();
      auto back = decode_tick_block(*again);
      if (!back || *back != *prints) abort();
    }
  }
  return 0;
}
