#pragma once
// For the declarations of chart and layout tool inputs (include in .cpp files only): the
// descriptions of the target pair, and the start of a chart input's declaration, which
// carries `tileId` and `layoutId` first, both optional (default: the active chart of the
// active layout).
#include <string>
#include <utility>

#include "core/json/declare.hpp"

namespace corvane::protocol {

inline constexpr const char* kTileIdText = "Chart tile id (default: the active chart).";
inline constexpr const char* kLayoutIdText = "Layout id (default: the active layout).";

// json::record<I> with the target pair declared; I has `tile_id` and `layout_id`.
template <class I>
core::json::RecordBuilder<I> chart_input(std::string name, std::string description = {}) {
  auto b = core::json::record<I>(std::move(name), std::move(description));
  b.field("tileId", &I::tile_id, kTileIdText).defaulted();
  b.field("layoutId", &I::layout_id, kLayoutIdText).defaulted();
  return b;
}

}  // namespace corvane::protocol
