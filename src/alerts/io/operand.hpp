#pragma once
// One side of an alert step: the instrument's price, a fixed value, a vendor or computed
// level, a custom indicator's labelled line, a drawn line, an order-flow size (a big
// trade, a print, a stacked-imbalance zone entered) or one plot of an indicator.
//
// JSON: an object tagged by "kind" (or an array whose first element is the kind), the
// kind's own keys after it; the optional texts are left out when absent, everything else
// is always written. Unknown keys of an operand are ignored. Which kinds may stand as a
// subject or a target, and with which operator, is the step checks' business.
//
// Plain values, safe from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

#include "core/json/codec.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::alerts::io {

namespace json = core::json;

// The side that crossed the spread: ask matches a buyer (+1), bid a seller (-1), either
// both (never the unknown side 0).
enum class FlowSide : std::uint8_t { ask, bid, either };
const json::Enum& json_decl(json::Tag<FlowSide>);
// Whether an aggressor side (+1 buyer, -1 seller, 0 unknown) matches `want`.
bool side_matches(FlowSide want, std::int8_t side);

// An indicator's inputs by name; written in byte order of the names.
using OperandInputs = std::map<std::string, json::Value>;

struct Operand {
  struct Price {
    friend bool operator==(const Price&, const Price&) = default;
  };
  struct Value {
    double value = 0;
    friend bool operator==(const Value&, const Value&) = default;
  };
  struct Level {
    std::string key;
    std::optional<std::string> provider;
    std::optional<std::string> label;
    friend bool operator==(const Level&, const Level&) = default;
  };
  struct IndicatorLine {
    std::string indicator;
    OperandInputs inputs;
    std::string label;
    std::optional<std::string> name;
    friend bool operator==(const IndicatorLine&, const IndicatorLine&) = default;
  };
  struct Drawing {
    std::string drawing_id;
    std::optional<std::string> label;
    friend bool operator==(const Drawing&, const Drawing&) = default;
  };
  struct BigTrade {
    FlowSide side = FlowSide::either;
    friend bool operator==(const BigTrade&, const BigTrade&) = default;
  };
  struct Print {
    FlowSide side = FlowSide::either;
    friend bool operator==(const Print&, const Print&) = default;
  };
  struct StackedImbalance {
    FlowSide side = FlowSide::either;
    double ratio = 3;
    double min_volume = 5;
    double min_difference = 0;
    bool include_zero = false;
    std::uint32_t row_ticks = 1;
    friend bool operator==(const StackedImbalance&, const StackedImbalance&) = default;
  };
  struct Plot {
    std::string indicator;
    OperandInputs inputs;
    std::string plot;
    std::optional<std::string> label;
    friend bool operator==(const Plot&, const Plot&) = default;
  };
  // In the order of the kinds: price, value, level, indicator_line, drawing, big_trade,
  // print, stacked_imbalance, plot.
  using Kind = std::variant<Price, Value, Level, IndicatorLine, Drawing, BigTrade, Print, StackedImbalance, Plot>;

  Kind kind;

  Operand() = default;
  template <class K>
    requires std::is_constructible_v<Kind, K&&>
  Operand(K&& k) : kind(std::forward<K>(k)) {}  // NOLINT: an operand is any of its kinds

  template <class K>
  const K* as() const {
    return std::get_if<K>(&kind);
  }
  template <class K>
  bool is() const {
    return std::holds_alternative<K>(kind);
  }
  // big_trade, print and stacked_imbalance.
  bool is_order_flow() const { return is<BigTrade>() || is<Print>() || is<StackedImbalance>(); }
  // The aggressor side an order-flow operand asks for.
  std::optional<FlowSide> flow_side() const;

  // Field-by-field equality: a NaN value is never equal, labels count.
  friend bool operator==(const Operand&, const Operand&) = default;
  // Whether both name the same thing (labels and an indicator line's name ignored), as
  // the condition words decide when a target reads "it".
  bool same_as(const Operand& other) const;
};

const json::Record& json_decl(json::Tag<Operand::Value>);
const json::Record& json_decl(json::Tag<Operand::Level>);
const json::Record& json_decl(json::Tag<Operand::IndicatorLine>);
const json::Record& json_decl(json::Tag<Operand::Drawing>);
const json::Record& json_decl(json::Tag<Operand::BigTrade>);
const json::Record& json_decl(json::Tag<Operand::Print>);
const json::Record& json_decl(json::Tag<Operand::StackedImbalance>);
const json::Record& json_decl(json::Tag<Operand::Plot>);
const json::Union& json_decl(json::Tag<Operand::Kind>);

}  // namespace corvane::alerts::io

// An operand reads, writes and describes itself as its kind.
template <>
struct corvane::core::json::Codec<corvane::alerts::io::Operand> {
  using Kind = corvane::alerts::io::Operand::Kind;
  static Status read(Source& src, corvane::alerts::io::Operand& out) { return Codec<Kind>::read(src, out.kind); }
  static void write(Writer& w, const corvane::alerts::io::Operand& v) { Codec<Kind>::write(w, v.kind); }
  static Value schema(SchemaGen& g) { return Codec<Kind>::schema(g); }
};
