// JSON declarations of the instrument records and the hand-written leaf forms of
// instrument ids and contract months.
#include <fmt/format.h>

#include "core/instrument.hpp"
#include "core/json/messages.hpp"

namespace corvane::core {

// Shared wording for a refused month, kept apart from the codec that uses it. The offending text
// is quoted into the middle, so input 2026/12 gives a message that starts "invalid contract
// month", shows that text and ends ": expected YYYY-MM".
std::string invalid_contract_month_message(std::string_view text) {
  return fmt::format("invalid contract month {}: expected YYYY-MM", json::msg::quoted(text));
}

// Found by argument-dependent lookup on `Tag<AssetClass>`, so it has to stay in the namespace of
// `AssetClass`. Its return type, `Enum`, selects the enum overloads of `read_declared`,
// `write_declared` and `schema_declared`.
const json::Enum& json_decl(json::Tag<AssetClass>) {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid and concurrent first calls build it once. Each word pairs an enumerator with its JSON
  // spelling; changing a spelling changes the stored and exchanged form.
  static const json::Enum e = json::enumeration<AssetClass>("AssetClass", "Broad asset class.")
                                  .word(AssetClass::equity, "equity", "Single stock.")
                                  .word(AssetClass::etf, "etf", "Exchange-traded fund.")
                                  .word(AssetClass::index, "index", "Index (not directly tradable).")
                                  .word(AssetClass::future, "future", "Futures contract (dated).")
                                  .word(AssetClass::crypto, "crypto", "Crypto spot pair.")
                                  .word(AssetClass::option, "option", "Listed option.");
  return e;
}

// Describes the key that matches instruments across connections. Only exchange, root and month
// take part; no connection or login name is declared, so two connections' spellings of one
// contract can compare alike.
const json::Record& json_decl(json::Tag<ExchangeContract>) {
  static const json::Record r =
      json::record<ExchangeContract>(
          "ExchangeContract",
          "A contract as the exchange lists it, whichever connection names it (decision 0010): its\n"
          "exchange, its root and its contract month. One login's `NQZ6.CME-RITHMIC` and another\n"
          "connection's `NQZ6.CME` are the one exchange contract CME NQ Dec 2026. Two connections' "
          "instruments\nare matched by this, and an instrument of one connection is found by asking "
          "that connection for\nit: an id is never built from another connection's id.")
          .field("exchange", &ExchangeContract::exchange,
                 "The listing exchange (`CME`, `CBOT`, `NYMEX`, `NASDAQ`).")
          .field("root", &ExchangeContract::root,
                 "The futures root (`NQ`, `MNQ`); for an undated instrument, its symbol (`QQQ`).")
          .field("expiry", &ExchangeContract::expiry,
                 "The contract month (`2026-12`); null for an undated instrument (a stock, an "
                 "index, a pair).");
  return r;
}

// Returning a `Record` is what gives `Instrument` its codec: the primary `Codec` template calls
// this function for reading, writing and schema alike, so the three cannot drift apart. Keys are
// camel case where members are snake case, as with `assetClass` and `asset_class`.
const json::Record& json_decl(json::Tag<Instrument>) {
  static const json::Record r =
      json::record<Instrument>("Instrument",
                               "Static description of a tradable (or reference) instrument.")
          .field("id", &Instrument::id, "Identifier.")
          .field("symbol", &Instrument::symbol, "Display symbol (`QQQ`, `NQZ6`, `BTC-USD`).")
          .field("name", &Instrument::name,
                 "Long name (`Invesco QQQ Trust`, `E-mini Nasdaq-100 Dec 2026`).")
          .field("assetClass", &Instrument::asset_class, "Asset class.")
          .field("exchange", &Instrument::exchange,
                 "Listing exchange or venue (`NASDAQ`, `CME`, `COINBASE`).")
          .field("currency", &Instrument::currency, "Quote currency.")
          .field("root", &Instrument::root, "Futures root (`NQ`), if a futures contract.")
          .field("expiry", &Instrument::expiry, "Expiry date of a dated contract.")
          .field("isFront", &Instrument::is_front,
                 "True for the front (most active) contract of its root at catalog build time.")
          .field("tradable", &Instrument::tradable,
                 "False for reference-only instruments such as indices.");
  return r;
}

// Repeats asset class, root, currency and expiry beside the instrument id, so a reader of a spec
// gets the terms without looking up the `Instrument` record.
const json::Record& json_decl(json::Tag<ContractSpec>) {
  // The price figures hang together: one tick's value is the tick size times the multiplier. With
  // the NQ figures below, 5.00 per tick at 20 per point means a tick of 0.25. They are declared as
  // separate fields, and nothing in this declaration derives one from another.
  static const json::Record r =
      json::record<ContractSpec>(
          "ContractSpec", "Contract terms: everything needed for tick math, P&L and sessions.")
          .field("instrument", &ContractSpec::instrument, "Instrument this spec belongs to.")
          .field("assetClass", &ContractSpec::asset_class, "Asset class.")
          .field("root", &ContractSpec::root, "Futures root (`NQ`, `MNQ`).")
          .field("tickSize", &ContractSpec::tick_size, "Minimum price increment.")
          .field("tickValue", &ContractSpec::tick_value,
                 "Value of one tick for one unit (NQ: $5.00).")
          .field("multiplier", &ContractSpec::multiplier,
                 "Point value: money per 1.0 price move per unit (NQ 20, MNQ 2, ES 50, MES 5, "
                 "stocks 1).")
          .field("currency", &ContractSpec::currency, "Settlement currency.")
          .field("priceDecimals", &ContractSpec::price_decimals,
                 "Decimal places to render prices with.")
          .field("qtyStep", &ContractSpec::qty_step, "Quantity increment.")
          .field("minQty", &ContractSpec::min_qty, "Minimum order quantity.")
          .field("sessions", &ContractSpec::sessions, "Session calendar.")
          .field("tz", &ContractSpec::tz, "Exchange time zone.")
          .field("expiry", &ContractSpec::expiry, "Expiry date of a dated contract.")
          .field("lastTrade", &ContractSpec::last_trade,
                 "Last trading instant of a dated contract.")
          .field("rollDate", &ContractSpec::roll_date,
                 "Date Corvane rolls front-month views to the next contract.")
          .field("microOf", &ContractSpec::micro_of,
                 "For micro contracts: the full-size root they mirror (`NQ` for `MNQ`).");
  return r;
}

}  // namespace corvane::core

namespace corvane::core::json {

// Reads an id from a JSON string. `out` is assigned only after the text has parsed, so a failed
// read leaves the caller's id as it was.
Status Codec<InstrumentId>::read(Source& src, InstrumentId& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  // Numbers, null and other kinds are refused here, before `s->text` is used, since that text is
  // the content of a string scalar.
  if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
  auto id = InstrumentId::from_str(s->text);
  // The parser's own message is kept but raised again through the source, which adds the line and
  // column when the input is text.
  if (!id) return std::unexpected(src.error(id.error().message()));
  out = std::move(*id);
  return {};
}

// The generator argument is unused because the schema is written in place. The pattern informs
// clients only; `read` decides by `InstrumentId::from_str`, so a change to the accepted form has
// to be made in both.
Value Codec<InstrumentId>::schema(SchemaGen&) {
  return Value(Object{{"type", "string"},
                      {"description", Value(kInstrumentIdDescription)},
                      {"pattern", Value(kInstrumentIdPattern)}});
}

}  // namespace corvane::core::json

namespace corvane::core {
// Turns an optional month into a value tree directly, without a `Writer`. An empty month gives a
// default-constructed `Value`, never an empty string.
json::Value ContractMonth::serialize(const std::optional<ContractMonth>& month) {
  if (!month) return json::Value();
  return json::Value(month->to_string());
}
}  // namespace corvane::core

namespace corvane::core::json {

// Follows the same steps as the instrument id reader: scalar, kind test, parse, then assign, with
// `out` untouched on any failure. Null is refused here too; an optional month is handled by the
// `std::optional` codec, which tests for null before calling this.
Status Codec<ContractMonth>::read(Source& src, ContractMonth& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
  auto month = ContractMonth::parse(s->text);
  // Unlike the id reader, this one drops whatever the parser reports and builds the message from
  // the original text, so every refused month is worded alike.
  if (!month) return std::unexpected(src.error(invalid_contract_month_message(s->text)));
  out = *month;
  return {};
}

// Describes the month as a patterned string. As with ids, the pattern is not consulted when
// reading, so it must be kept in step with `ContractMonth::parse`.
Value Codec<ContractMonth>::schema(SchemaGen&) {
  return Value(Object{{"type", "string"},
                      {"description", Value(kContractMonthDescription)},
                      {"pattern", Value(kContractMonthPattern)}});
}

}  // namespace corvane::core::json
