#pragma once
// Rithmic names a futures contract by a symbol and an exchange (NQZ5 on CME); the rest
// of the system names it by an instrument id, SYMBOL.EXCHANGE-RITHMIC. This holds every
// conversion between the two, the reading of contract codes a user types, the session
// calendar of a symbol, and the Instrument and ContractSpec of a Rithmic contract built
// from Rithmic's reference data.
// Pure functions without state; a conversion that cannot be made answers none.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "core/decimal.hpp"
#include "core/futures_roots.hpp"
#include "core/instrument.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::broker {
struct BrokerError;
}
namespace corvane::rprotocol {
class ResponseReferenceData;
}

namespace corvane::rithmic {

// What R|Protocol requests carry in their symbol and exchange fields.
struct RithmicContract {
  std::string symbol;
  std::string exchange;
  friend bool operator==(const RithmicContract&, const RithmicContract&) = default;
};

// The roots this code knows by itself, in the order the typed-code reader tries them.
std::span<const std::string_view> rithmic_roots();

// The futures-table row of one of rithmic_roots() (ASCII case-insensitive, exact length).
const core::FuturesRoot* supported_root(std::string_view text);

// Symbol and exchange of an id whose venue (after the first ".") is at least 9
// characters and ends in "-RITHMIC" (case-sensitive); none for any other id.
std::optional<RithmicContract> rithmic_symbol_exchange(std::string_view id);
// The same, or unsupported "{id} is not a Rithmic contract".
std::expected<RithmicContract, broker::BrokerError> rithmic_contract_of(std::string_view id);

// SYMBOL.EXCHANGE-RITHMIC, trimmed and upper-cased; none when a part breaks the id rules.
std::optional<core::InstrumentId> rithmic_instrument_id(std::string_view symbol, std::string_view exchange);
// The id's text, or the joined text unchanged when it breaks the id rules: a Rithmic
// contract always has a name to show, even one our ids would refuse.
std::string rithmic_instrument_text(std::string_view symbol, std::string_view exchange);

// A contract code: root letters, a month code and one or two year digits, read against
// a reference year; roots with a digit (M2K) are found through rithmic_roots().
std::optional<core::ContractCode> parse_contract_with_roots(std::string_view text, std::int32_t reference_year);

// What a user typed: a contract ("nq z25", "ESH6.cme-rithmic", "ZNZ5.CBOT"), a bare
// supported root ("NQ"), or nothing.
using TypedContract = std::variant<std::monostate, RithmicContract, const core::FuturesRoot*>;
TypedContract parse_rithmic_contract(std::string_view text, std::int32_t reference_year);

// The session calendar of a symbol's root; cme_globex for a root the table lacks.
core::SessionCalendar calendar_for_symbol(std::string_view symbol);

// What ResponseReferenceData tells of a contract (the fields read here).
struct ReferenceData {
  std::optional<double> min_qprice_change;
  std::optional<double> single_point_value;
  std::optional<std::int32_t> min_qprice_change_precision;
  std::optional<std::string> product_code;
  std::optional<std::string> symbol_name;
  std::optional<std::string> expiration_date;  // "%Y%m%d"
};

ReferenceData reference_data_from(const rprotocol::ResponseReferenceData& message);

// min_qprice_change when above 0, still above 0 after rounding to 9 places.
std::optional<core::ExactDecimal> reference_tick_size(const ReferenceData& reference);

std::pair<core::Instrument, core::ContractSpec> instrument_from_reference(std::string_view symbol,
                                                                          std::string_view exchange,
                                                                          const ReferenceData* reference,
                                                                          bool is_front,
                                                                          std::int32_t reference_year);

// 18:00 New York on the last CME trading day before `date` (never the date itself):
// the start of a replay of today's executions.
core::Timestamp session_open_before(core::CalendarDate date);

// The 32-bit FNV-1a hash of a text's bytes: the key of an aggressor order.
std::uint32_t fnv1a32(std::string_view bytes);

}  // namespace corvane::rithmic
