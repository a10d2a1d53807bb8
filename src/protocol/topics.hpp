#pragma once
// Payloads that travel both as bus events and as tool results: the levels of one
// instrument (`intel.levels`, `intel.get_levels`) and one account with its standing
// (`accounts`, an entry of `portfolio.get_accounts`); and the parameters of the levels
// topics. They embed the core records whole, in their own JSON forms. Plain values, safe
// from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/levels.hpp"
#include "core/limits.hpp"
#include "core/time.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct LevelsUpdate {
  core::InstrumentId instrument;
  std::vector<core::Level> levels;  // written as [] when empty
  core::Timestamp as_of;
  std::string provider;
  friend bool operator==(const LevelsUpdate&, const LevelsUpdate&) = default;
};
const json::Record& json_decl(json::Tag<LevelsUpdate>);

// The parameters of a subscription to a levels topic (`intel.levels`, `concepts.levels`):
// the instrument as typed. Other keys are passed over.
struct InstrumentParams {
  std::string instrument;
  friend bool operator==(const InstrumentParams&, const InstrumentParams&) = default;
};
const json::Record& json_decl(json::Tag<InstrumentParams>);

// `risk` is written as null when the platform reports none; `limits` is left out while
// the trader has no limits of their own on.
struct AccountUpdate {
  core::TradingAccount account;
  core::AccountSummary summary;
  std::optional<core::RiskStatus> risk;
  std::optional<core::LimitsStatus> limits;
};
const json::Record& json_decl(json::Tag<AccountUpdate>);

}  // namespace corvane::protocol
