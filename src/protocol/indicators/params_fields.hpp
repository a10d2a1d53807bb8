#pragma once
// The `inputs`, `style` and `height` fields that a built-in indicator layer's params and a
// custom layer's params share, declared once for both records (include only in the .cpp
// files that declare them).
#include "core/json/declare.hpp"

namespace corvane::protocol::detail {

template <class P>
void indicator_params_fields(core::json::RecordBuilder<P>& b) {
  b.field("inputs", &P::inputs, "Input values by key.").defaulted();
  b.field("style", &P::style, "Styles of plots and fills by key.").defaulted();
  b.field("height", &P::height, "Pane indicators: share of the plot height (0.05–0.8).").defaulted();
}

}  // namespace corvane::protocol::detail
