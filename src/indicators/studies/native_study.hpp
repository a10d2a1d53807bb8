#pragma once
// The factory of the native studies: a built-in layer kind and its inputs give the kind's
// study, built by that study's own reader of the inputs. Kinds the chart draws from other
// data ("levels", "volume_profile", "market_profile", "footprint", "big_trades",
// "sessions", "stacked_imbalance") and "custom" (a script study, which the indicators
// service builds) give none, as does any other text. Never fails; safe from any thread.
#include <string_view>

#include "core/json/value.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

StudyPtr native_study(std::string_view kind, const core::json::Object& inputs);

}  // namespace corvane::indicators
