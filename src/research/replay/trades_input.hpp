#pragma once
// Journaled trades to measure as a study: the input of `research.study_trades`, a name,
// an optional hypothesis and the closed trades (the fields of a trade of
// `journal.list_trades`; its other members are skipped).
//
// JSON: `StudyTradesInput` is an object of `name`, `hypothesis` and `trades` (any other
// key is refused, naming those three) or an array of them in that order; a `ReplayTrade`
// is an object of its five keys, all required (unknown keys skipped), or an array of them.
// Plain values, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"

namespace corvane::research {

// One closed trade to replay.
struct ReplayTrade {
  core::InstrumentId instrument;  // the exact instrument (NQZ6.CME)
  core::Side side = core::Side::buy;  // buy: a long; sell: a short
  double qty = 0;                 // contracts
  core::Timestamp opened_at;
  core::Timestamp closed_at;
  friend bool operator==(const ReplayTrade&, const ReplayTrade&) = default;
};

struct StudyTradesInput {
  std::string name;
  std::optional<std::string> hypothesis;  // none: they pay after costs and beat random bars
  std::vector<ReplayTrade> trades;
  friend bool operator==(const StudyTradesInput&, const StudyTradesInput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<ReplayTrade>);
const core::json::Record& json_decl(core::json::Tag<StudyTradesInput>);

}  // namespace corvane::research
