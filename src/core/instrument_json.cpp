// JSON declarations of the instrument records and the hand-written leaf forms of
// instrument ids and contract months.
#include <fmt/format.h>

#include "core/instrument.hpp"
#include "core/json/messages.hpp"

namespace corvane::core {

std::string invalid_contract_month_message(std::string_view text) {
  return fmt::format("invalid contract month {}: expected YYYY-MM", json::msg::quoted(text));
}

const json::Enum& json_decl(json::Tag<AssetClass>) {
  static const json::Enum e = json::enumeration<AssetClass>("AssetClass", "Broad asset class.")
                                  .word(AssetClass::equity, "equity", "Single stock.")
                                  .word(AssetClass::etf, "etf", "Exchange-traded fund.")
                                  .word(AssetClass::index, "index", "Index (not directly tradable).")
                                  .word(AssetClass::future, "future", "Futures contract (dated).")
                                  .word(AssetClass::crypto, "crypto", "Crypto spot pair.")
                                  .word(AssetClass::option, "option", "Listed option.");
  return e;
}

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

}  // namespace corvane::core

namespace corvane::core::json {

Status Codec<InstrumentId>::read(Source& src, InstrumentId& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
  auto id = InstrumentId::from_str(s->text);
  if (!id) return std::unexpected(src.error(id.error().message()));
  out = std::move(*id);
  return {};
}

Value Codec<InstrumentId>::schema(SchemaGen&) {
  return Value(Object{{"type", "string"},
                      {"description", Value(kInstrumentIdDescription)},
                      {"pattern", Value(kInstrumentIdPattern)}});
}

Status Codec<ContractMonth>::read(Source& src, ContractMonth& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
  auto month = ContractMonth::parse(s->text);
  if (!month) return std::unexpected(src.error(invalid_contract_month_message(s->text)));
  out = *month;
  return {};
}

Value Codec<ContractMonth>::schema(SchemaGen&) {
  return Value(Object{{"type", "string"},
                      {"description", Value(kContractMonthDescription)},
                      {"pattern", Value(kContractMonthPattern)}});
}

}  // namespace corvane::core::json
