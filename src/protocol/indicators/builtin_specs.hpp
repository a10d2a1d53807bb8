#pragma once
// The built-in indicators: the declaration of each of the 18 layer kinds that has one
// (`levels`, `sessions` and `custom` have none), and the lists the indicators service and
// the desk tools take from them. Every declaration is a constant built afresh on each
// call, so a caller may change what it gets. Pure functions, safe from any thread.
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "protocol/indicator_spec.hpp"
#include "protocol/layers.hpp"

namespace corvane::protocol {

// The kind's declaration, or none for `levels`, `sessions` and `custom`.
std::optional<IndicatorSpec> builtin_indicator_spec(LayerKind kind);

// The declarations of the kinds that have one, in the order of `kinds`.
std::vector<IndicatorSpec> builtin_indicator_specs(std::span<const LayerKind> kinds);

// The ids of the kinds a layer may carry as an indicator, in the order of `kinds`: `custom`
// and every kind with a built-in declaration.
std::vector<std::string_view> indicator_kind_ids(std::span<const LayerKind> kinds);

}  // namespace corvane::protocol
