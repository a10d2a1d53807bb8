/*
 * Declares the JSON of what a step can read on either side, and answers two questions about it:
 * which trade side it wants, and whether two operands mean the same thing. An operand holds one of
 * several kinds in a variant; each kind with fields has its own record, and the union at the end
 * maps the `kind` word to it. Display texts such as `label` and `name` travel with the operand
 * but, where they merely describe, are optional in JSON and ignored by `same_as`. That split
 * between identity and wording has to stay the same in both places.
 */
#include "alerts/io/operand.hpp"

#include "core/json/declare.hpp"

namespace corvane::alerts::io {

namespace {
// Optional texts are defaulted to none, so that a short array form may leave them off.
constexpr const char* kSideDescription = "The side that crossed the spread.";
}  // namespace

// The three words serve the subjects big trade, print and stacked imbalance, and also the `side`
// of a recorded firing.
const json::Enum& json_decl(json::Tag<FlowSide>) {
  static const json::Enum e =
      json::enumeration<FlowSide>("FlowSide", "The side that crossed the spread, for an order-flow subject.")
          .word(FlowSide::ask, "ask", "At the ask: a buyer lifted the offer.")
          .word(FlowSide::bid, "bid", "At the bid: a seller hit the bid.")
          .word(FlowSide::either, "either", "Either side.");
  return e;
}

// The sign of `side` tells who crossed the spread: above 0 a buyer, below 0 a seller, 0 unknown or
// neither. A side of 0 matches nothing, so `either` accepts 1 and -1 but not 0.
bool side_matches(FlowSide want, std::int8_t side) {
  switch (want) {
    case FlowSide::ask: return side > 0;
    case FlowSide::bid: return side < 0;
    case FlowSide::either: return side != 0;
  }
  // Reached only if `want` holds a value outside the enumerators, for instance after a cast; such
  // a value matches no trade.
  return false;
}

// Tries the three kinds that have a side in turn and returns the first that is held. Empty means
// the operand is not an order-flow subject, which differs from `either`; a new kind with a side
// has to be added here or it will read as having none.
std::optional<FlowSide> Operand::flow_side() const {
  if (const auto* b = as<BigTrade>()) return b->side;
  if (const auto* p = as<Print>()) return p->side;
  if (const auto* s = as<StackedImbalance>()) return s->side;
  return std::nullopt;
}

// Compares what the operands refer to, not how they are worded. Two levels with the key
// `corvane.concepts.pdh` and no provider are the same even if one is labelled and the other is
// not, but naming a provider on just one of them makes them differ.
bool Operand::same_as(const Operand& other) const {
  // Different kinds are never the same, and past this check `std::get` below cannot throw, since
  // both variants hold the same alternative.
  if (kind.index() != other.kind.index()) return false;
  return std::visit(
      [&](const auto& a) -> bool {
        using K = std::decay_t<decltype(a)>;
        const K& b = std::get<K>(other.kind);
        if constexpr (std::is_same_v<K, Price>) {
          return true;
        } else if constexpr (std::is_same_v<K, Value>) {
          // Exact comparison of doubles, with no tolerance: 0.1 + 0.2 is not the same as 0.3, and
          // a NaN is not the same as itself.
          return a.value == b.value;
        } else if constexpr (std::is_same_v<K, Level>) {
          return a.key == b.key && a.provider == b.provider;
        } else if constexpr (std::is_same_v<K, IndicatorLine>) {
          // Here `label` counts, because it picks the line among those the indicator draws; `name`
          // is the wording and is left out.
          return a.indicator == b.indicator && a.inputs == b.inputs && a.label == b.label;
        } else if constexpr (std::is_same_v<K, Drawing>) {
          return a.drawing_id == b.drawing_id;
        } else if constexpr (std::is_same_v<K, Plot>) {
          // The plot's key picks the output, so `upper` and `hist` of one indicator differ, while
          // `label` is left out.
          return a.indicator == b.indicator && a.inputs == b.inputs && a.plot == b.plot;
        } else {
          // A new kind lands here unless it gets its own branch, and then a display text in it
          // would count as identity.
          return a == b;  // big_trade, print (the side), stacked_imbalance (every field)
        }
      },
      kind);
}

const json::Record& json_decl(json::Tag<Operand::Value>) {
  static const json::Record r =
      json::struct_variant<Operand::Value>("Operand", "Value").field("value", &Operand::Value::value, "The price.");
  return r;
}

// `key` has no fallback, while `provider` and `label` may be missing and are then not written
// back. A missing `provider` is a choice in itself, any provider with the key, so it must not be
// filled in on reading.
const json::Record& json_decl(json::Tag<Operand::Level>) {
  static const json::Record r =
      json::struct_variant<Operand::Level>("Operand", "Level")
          .field("key", &Operand::Level::key, "The level's stable key (`<source>.<package>.<field>`).")
          .field("provider", &Operand::Level::provider,
                 "Only this provider's level (`acme`, `corvane-concepts`); any provider carrying the key\nwhen absent.")
          .defaulted(std::nullopt)
          .skip_if_none()
          .field("label", &Operand::Level::label, "The level's name as it reads (`Zero Gamma`).")
          .defaulted(std::nullopt)
          .skip_if_none();
  return r;
}

// Unlike in the other kinds, `label` is neither defaulted nor skipped, since without it no line
// could be picked out.
const json::Record& json_decl(json::Tag<Operand::IndicatorLine>) {
  static const json::Record r =
      json::struct_variant<Operand::IndicatorLine>("Operand", "IndicatorLine")
          .field("indicator", &Operand::IndicatorLine::indicator, "The custom indicator's id (`ci_…`).")
          .field("inputs", &Operand::IndicatorLine::inputs, "Its inputs (absent: its defaults).")
          .defaulted()
          .field("label", &Operand::IndicatorLine::label, "The line's label text, exactly as drawn.")
          .field("name", &Operand::IndicatorLine::name, "The indicator's name as it reads.")
          .defaulted(std::nullopt)
          .skip_if_none();
  return r;
}

// Keeps a reference by id and none of the line's points, which is why a moved line can move its
// alert.
const json::Record& json_decl(json::Tag<Operand::Drawing>) {
  static const json::Record r =
      json::struct_variant<Operand::Drawing>("Operand", "Drawing")
          .field("drawingId", &Operand::Drawing::drawing_id, "The drawing's id (`dr_…`).")
          .field("label", &Operand::Drawing::label, "What it reads as (`Trend line`).")
          .defaulted(std::nullopt)
          .skip_if_none();
  return r;
}

// Holds the side alone; the size to reach is given by the step's target, so 100 contracts is a
// `value` operand, not a field here.
const json::Record& json_decl(json::Tag<Operand::BigTrade>) {
  static const json::Record r =
      json::struct_variant<Operand::BigTrade>("Operand", "BigTrade").field("side", &Operand::BigTrade::side, kSideDescription);
  return r;
}

const json::Record& json_decl(json::Tag<Operand::Print>) {
  static const json::Record r =
      json::struct_variant<Operand::Print>("Operand", "Print").field("side", &Operand::Print::side, kSideDescription);
  return r;
}

// A subject giving only `side` `ask` is read with ratio 3, volume 5, difference 0, zero rows not
// counted and 1 tick per row. `same_as` therefore finds it equal to one that spells out those
// numbers. Changing a fallback here also changes what short bodies already stored mean.
const json::Record& json_decl(json::Tag<Operand::StackedImbalance>) {
  using S = Operand::StackedImbalance;
  static const json::Record r =
      json::struct_variant<S>("Operand", "StackedImbalance")
          .field("side", &S::side,
                 "`ask`: a buy stack (buyers lifted the offer); `bid`: a sell stack (sellers hit the\nbid); `either`.")
          .field("ratio", &S::ratio,
                 "How many times the other side's volume one side must trade on the diagonal (default 3,\n1.5 to 20).")
          .defaulted(3.0)
          .field("minVolume", &S::min_volume, "Volume the imbalanced side must reach (default 5).")
          .defaulted(5.0)
          .field("minDifference", &S::min_difference,
                 "How far the imbalanced side must lead the other, in contracts (default 0).")
          .defaulted(0.0)
          .field("includeZero", &S::include_zero,
                 "Count a side against a row the bar traded nothing at (default false).")
          .defaulted(false)
          .field("rowTicks", &S::row_ticks, "Ticks per footprint row (default 1; the study passes its own rows).")
          .defaulted(std::uint32_t{1});
  return r;
}

// `plot` is required because an indicator may have several outputs, and `inputs` may be missing,
// which stands for the indicator's own defaults.
const json::Record& json_decl(json::Tag<Operand::Plot>) {
  static const json::Record r =
      json::struct_variant<Operand::Plot>("Operand", "Plot")
          .field("indicator", &Operand::Plot::indicator, "`ema`, `sma`, `rsi`, … or a custom indicator's id.")
          .field("inputs", &Operand::Plot::inputs, "Its inputs (`{\"length\": 9}`; absent: its defaults).")
          .defaulted()
          .field("plot", &Operand::Plot::plot, "The plot's key (`ema`, `upper`, `hist`).")
          .field("label", &Operand::Plot::label, "What it reads as (`EMA 9`).")
          .defaulted(std::nullopt)
          .skip_if_none();
  return r;
}

// `price` is a `unit`, having no fields and so no record above. The words are stored within alerts
// and have to stay stable. Order-flow kinds are described as subjects only, but the union is
// shared by both sides of a step and does not itself tell subject from target.
const json::Union& json_decl(json::Tag<Operand::Kind>) {
  static const json::Union u =
      json::tagged_union<Operand::Kind>("Operand", "kind", "What one side of a step reads.")
          .unit<Operand::Price>(
              "price",
              "The instrument's price: the last trade on a `trade` step, the bar's close on a `bar_close`\nstep.")
          .variant<Operand::Value>("value", "A fixed price.")
          .variant<Operand::Level>(
              "level",
              "A level by its identity, as its vendor names it (`acme.classic.zero_gamma`,\n"
              "`corvane.concepts.pdh`): the alert follows the level's current value as it updates.")
          .variant<Operand::IndicatorLine>(
              "indicator_line",
              "A labelled line a custom indicator draws (`London high`): the newest line with that label,\n"
              "recomputed at each bar close of the alert's interval.")
          .variant<Operand::Drawing>(
              "drawing",
              "A line drawn on a chart (horizontal line or ray, trend line, ray, extended line): its value\n"
              "at the time, as it is now (moving the line moves the alert).")
          .variant<Operand::BigTrade>(
              "big_trade",
              "The size of a big trade as it ends: one aggressor order's prints, and other orders on the\n"
              "same side within 5 ms that do not retreat (a sweep), joined as Corvane's big trades join\n"
              "them. A subject only, compared `at_least` with a value in contracts.")
          .variant<Operand::Print>(
              "print",
              "The size of one print, on every trade. A subject only, compared `at_least` with a value in\n"
              "contracts.")
          .variant<Operand::StackedImbalance>(
              "stacked_imbalance",
              "Price trading back into a stacked imbalance zone that is still open on the alert's\n"
              "interval, as the stacked_imbalance study draws it: a closed bar's stack of adjacent rows\n"
              "where one side's aggression beat the other's on the diagonal by `ratio`, open from that bar\n"
              "until a later bar trades into it or three trading days pass. Each zone fires at most once,\n"
              "on the first trade inside it. A subject only, compared `at_least` with the minimum stack in\n"
              "rows.")
          .variant<Operand::Plot>(
              "plot",
              "One plot of an indicator (a built-in such as `ema`, or a custom `ci_…`) on the alert's\n"
              "interval, read at each bar close.");
  return u;
}

}  // namespace corvane::alerts::io
