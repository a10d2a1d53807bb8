#pragma once
// The built-in rules a study's strategy may name instead of a script: an EMA cross, a
// breakout and an RSI reversion, each a kind with a few parameters and the sides it may
// take. A rule never sees fills, costs, stops or targets: it only says, bar by bar, which
// position it wants.
//
// The target-position series (`Rule::positions`) has one entry per bar: the position
// wanted after that bar closes, in contracts (positive long, negative short, 0 flat), NaN
// for no change; before the first decision the position is flat, and a decision taken on
// bar i acts at the open of bar i + 1 (the backtester's business). A rule writes only
// qty, −qty, 0 or NaN.
//
// JSON: an object tagged by `rule` ("ema_cross", "breakout", "rsi_reversion") with the
// kind's fields beside it, or an array of the tag and the fields in order; `sides` may be
// left out (both). Inside a strategy the tag may also be the kind's index 0, 1 or 2.
// `Sides` is its word ("long", "short", "both") or an object whose only key is the word.
// Plain values and pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/fwd.hpp"
#include "research/rules/bar_columns.hpp"

namespace corvane::research {

enum class Sides : std::uint8_t {
  long_only,   // "long": where the rule would go short it stays flat
  short_only,  // "short": where it would go long it stays flat
  both,        // either side
};

// In the direction of the fast EMA of closes against the slow one, flipping as they
// cross: always in the market under `both`.
struct EmaCross {
  std::uint32_t fast = 0;
  std::uint32_t slow = 0;
  Sides sides = Sides::both;
  friend bool operator==(const EmaCross&, const EmaCross&) = default;
};

// A close beyond the highest high (lowest low) of the `lookback` bars before it, held
// for `hold_bars` bars.
struct Breakout {
  std::uint32_t lookback = 0;
  std::uint32_t hold_bars = 0;
  Sides sides = Sides::both;
  friend bool operator==(const Breakout&, const Breakout&) = default;
};

// Against a Wilder RSI extreme: long under `lower`, short over `upper`, out when the RSI
// comes back to 50 or after `hold_bars` bars.
struct RsiReversion {
  std::uint32_t length = 0;
  double lower = 0;
  double upper = 0;
  std::uint32_t hold_bars = 0;
  Sides sides = Sides::both;
  friend bool operator==(const RsiReversion&, const RsiReversion&) = default;
};

struct Rule {
  // The alternatives stand in the order of the kinds (their index in JSON).
  std::variant<EmaCross, Breakout, RsiReversion> value;

  // The parameter check a study runs before it is saved, frozen or run: none, or the one
  // message of the rule's kind ("an EMA cross needs 0 < fast < slow"). Reading a rule
  // checks nothing; a rule that passes satisfies 0 < fast < slow, lookback ≥ 1 and
  // hold ≥ 1, length ≥ 2, 0 ≤ lower < 50 < upper < 100 and hold ≥ 1.
  std::optional<std::string> check() const;

  // The target-position series over `bars`: one entry per bar. Never fails; too few bars
  // for the rule's window give NaN throughout. `qty` is the contracts per trade.
  std::vector<double> positions(const BarColumns& bars, double qty) const;

  // "ema-cross", "breakout" or "rsi-reversion": the kind's word in family names.
  std::string_view family_word() const;

  friend bool operator==(const Rule&, const Rule&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<Sides>);
const core::json::Record& json_decl(core::json::Tag<EmaCross>);
const core::json::Record& json_decl(core::json::Tag<Breakout>);
const core::json::Record& json_decl(core::json::Tag<RsiReversion>);
const core::json::Union& json_decl(core::json::Tag<std::variant<EmaCross, Breakout, RsiReversion>>);

}  // namespace corvane::research

namespace corvane::core::json {

// A rule is a struct around its variant; the variant is the declared tagged union.
template <>
struct Codec<research::Rule> {
  using Variant = decltype(research::Rule::value);
  static Status read(Source& src, research::Rule& out) { return Codec<Variant>::read(src, out.value); }
  static void write(Writer& w, const research::Rule& v) { Codec<Variant>::write(w, v.value); }
  static Value schema(SchemaGen& g) { return Codec<Variant>::schema(g); }
};

}  // namespace corvane::core::json
