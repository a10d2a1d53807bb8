#pragma once
// The JSON bodies the journal keeps in its tables: a fill as the journal keeps it, what
// the trader added to a trade (with the trade's kept excursion) and a setup's body. They
// are a persisted format: bodies written by one build are read by the next, so keys,
// value forms and defaults stay. Stored bodies skip keys they do not know. Plain values,
// safe from any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/days.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

// One fill as the journal keeps it (the body of a journal_fills row). `reported_pnl`
// keeps its own scale ("-125.50").
struct JournalFill {
  core::Fill fill;
  std::int64_t seq = 0;
  FillOrigin origin = FillOrigin::broker;
  std::optional<std::string> import_id;
  std::optional<core::OrderRole> role;
  std::optional<core::Price> stop;
  std::optional<core::Price> target;
  std::optional<core::PlainDecimal> reported_pnl;
  friend bool operator==(const JournalFill&, const JournalFill&) = default;
};

struct Excursion {
  double mae = 0;
  double mfe = 0;
  double mae_price = 0;
  double mfe_price = 0;
  std::uint32_t bars = 0;
  std::int64_t closed_at = 0;  // nanoseconds, a plain integer
  ExcursionBasis basis = ExcursionBasis::bars;  // rows kept before prints were read were bars
  friend bool operator==(const Excursion&, const Excursion&) = default;
};

// What the trader added to a trade (the body of a journal_trade_meta row).
struct TradeMeta {
  std::string notes;
  std::optional<std::string> setup_id;
  std::optional<std::uint8_t> rating;
  bool reviewed = false;
  std::optional<Emotion> emotion;
  std::optional<ExitReason> exit_reason;
  std::optional<double> stop_price;
  std::optional<double> target_price;
  std::optional<Excursion> excursion;
  bool excursion_missing = false;
  friend bool operator==(const TradeMeta&, const TradeMeta&) = default;
};

inline constexpr std::string_view kDefaultSetupColor = "#7f9fbf";

// A setup's body (a journal_setups row, keyed by setup id).
struct SetupBody {
  std::string name;
  std::string description;
  std::string color = std::string(kDefaultSetupColor);
  std::string entry_criteria;
  std::string exit_rules;
  std::vector<SetupRule> rules;
  bool active = true;
  std::optional<std::string> study_id;
  friend bool operator==(const SetupBody&, const SetupBody&) = default;
};

// The notes of the trade `trade_id` in the journal's map of what traders added, or none
// when the trade has no stored meta. Reads the map in place: the caller holds the lock
// that guards it.
std::optional<std::string_view> trade_notes(const std::map<std::string, TradeMeta, std::less<>>& meta,
                                            std::string_view trade_id);

const json::Record& json_decl(json::Tag<JournalFill>);
const json::Record& json_decl(json::Tag<Excursion>);
const json::Record& json_decl(json::Tag<TradeMeta>);
const json::Record& json_decl(json::Tag<SetupBody>);

}  // namespace corvane::journal
