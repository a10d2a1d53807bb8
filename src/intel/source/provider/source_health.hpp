#pragma once
// How a level source is doing, from its state: the first rule that applies of a refused
// key (down), a pool the vendor rate-limits now (degraded, with the minutes left to the
// latest block), never asked (ok), no answer yet (down), a failing request (degraded),
// inside the window (ok, with the latency), outside it after levels were given (ok,
// "Market closed; showing the last levels it sent."). Pure, safe from any thread.
#include <string_view>

#include "core/health.hpp"
#include "intel/source/provider/source_state.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel {

core::ProviderHealth source_health(const LevelSourceSpec& spec, std::string_view name, const SourceState& state,
                                   core::Timestamp now);

}  // namespace corvane::intel
