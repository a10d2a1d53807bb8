/*
 * Picks a study by comparing the kind with fixed names, exactly and case-sensitively; the matching
 * branch has that study's own `from_inputs` read the inputs, and `make` moves the result into
 * shared ownership.
 */
#include "indicators/studies/native_study.hpp"

#include "indicators/studies/delta.hpp"
#include "indicators/studies/effort.hpp"
#include "indicators/studies/moving_averages.hpp"
#include "indicators/studies/natives.hpp"
#include "indicators/studies/opening.hpp"
#include "indicators/studies/vwap.hpp"

namespace corvane::indicators {

namespace {

template <class S>
StudyPtr make(S study) {
  // Held as const, so whoever shares the pointer can call only the study's const methods.
  return std::make_shared<const S>(std::move(study));
}

}  // namespace

StudyPtr native_study(std::string_view kind, const core::json::Object& inputs) {
  if (kind == "volume") return make(Volume::from_inputs(inputs));
  if (kind == "vwap") return make(Vwap::from_inputs(inputs));
  if (kind == "sma") return make(Sma::from_inputs(inputs));
  if (kind == "ema") return make(Ema::from_inputs(inputs));
  if (kind == "rsi") return make(Rsi::from_inputs(inputs));
  if (kind == "atr") return make(Atr::from_inputs(inputs));
  if (kind == "wma") return make(Wma::from_inputs(inputs));
  if (kind == "bollinger") return make(Bollinger::from_inputs(inputs));
  if (kind == "macd") return make(Macd::from_inputs(inputs));
  if (kind == "stochastic") return make(Stochastic::from_inputs(inputs));
  if (kind == "delta") return make(Delta::from_inputs(inputs));
  if (kind == "effort") return make(Effort::from_inputs(inputs));
  if (kind == "opening_range") return make(OpeningRange::from_inputs(inputs));
  // A caller has to test for null: it is the ordinary answer for a kind with no branch above, not
  // an error.
  return nullptr;
}

}  // namespace corvane::indicators
