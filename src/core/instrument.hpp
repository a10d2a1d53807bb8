#pragma once
// Naming and describing tradable things: instrument ids, contract months, futures
// contract codes and the exchange's own identity of a listed contract.
// Plain values and pure functions, safe from any thread.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/json/declare.hpp"
#include "core/money.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "core/time_zone.hpp"
#include "core/value_codecs.hpp"

namespace corvane::core {

// The refusal of an instrument id. `text` is what the caller passed (symbol and
// venue joined by "."), before trimming and upper-casing.
struct InvalidInstrumentId {
  std::string text;
  // "invalid instrument id "a.b.c": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /"
  std::string message() const;
  friend bool operator==(const InvalidInstrumentId&, const InvalidInstrumentId&) = default;
};

// SYMBOL or SYMBOL.VENUE, trimmed and ASCII upper-cased, at most 64 bytes. Each part
// starts with A-Z or 0-9 and holds only A-Z 0-9 - _ /. Only parse() builds a
// non-empty one, so a held id is in normal form; ids compare byte for byte.
class InstrumentId {
 public:
  static constexpr std::size_t kMaxBytes = 64;

  // An empty id, only as the slot a reader fills; never a valid id.
  InstrumentId() = default;

  static std::expected<InstrumentId, InvalidInstrumentId> parse(
      std::string_view symbol, std::optional<std::string_view> venue = std::nullopt);
  static std::expected<InstrumentId, InvalidInstrumentId> from_str(std::string_view text) {
    return parse(text);
  }
  // One part of an id: non-empty, first A-Z or 0-9, then only A-Z 0-9 - _ /.
  static bool valid_part(std::string_view part);

  const std::string& str() const { return text_; }
  // Text before the first "." (the whole id without one).
  std::string_view symbol() const;
  // Text after the first ".", none without one.
  std::optional<std::string_view> venue() const;
  // Whether a user's text names this id, as the order road reads what a trader types:
  // the text, trimmed and ASCII upper-cased, is the id, its symbol part, the symbol with
  // the venue's exchange (the venue up to its first "-"), or the futures root of a dated
  // symbol ("nqz6 ", "NQZ6.CME", "NQZ6.CME-RITHMIC" and "NQ" name NQZ6.CME-RITHMIC;
  // "NQZ6.CBOT" and "NQH7" do not). A blank text names nothing.
  bool matches_text(std::string_view text) const;

  friend bool operator==(const InstrumentId&, const InstrumentId&) = default;
  friend std::strong_ordering operator<=>(const InstrumentId&, const InstrumentId&) = default;

 private:
  explicit InstrumentId(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Month codes F G H J K M N Q U V X Z are January to December. A lower-case letter is
// upper-cased first. Gives the month 1..12.
std::optional<unsigned> month_from_code(char code);
// The month code letter of a month 1..12.
char month_code(unsigned month);
// "Jan" .. "Dec" for a month 1..12.
std::string_view month_short_name(unsigned month);

// A contract month: a year and a month 1..12. Text form "YYYY-MM" (the year
// zero-padded to at least four digits).
struct ContractMonth {
  std::int32_t year = 0;
  unsigned month = 1;

  // Trims, then YYYY-MM exactly ("+5" reads as a month number too); none otherwise.
  static std::optional<ContractMonth> parse(std::string_view text);
  // YYYY-MM: the year zero-padded to at least four characters (after a minus sign), the
  // month to two digits; a five-digit year is written whole.
  std::string to_string() const;
  // The JSON value of an optional month, as every record naming a contract writes its
  // `expiry`: null when absent, else the text of to_string.
  static json::Value serialize(const std::optional<ContractMonth>& month);

  friend bool operator==(const ContractMonth&, const ContractMonth&) = default;
  friend auto operator<=>(const ContractMonth&, const ContractMonth&) = default;
};

// A futures contract code read apart: NQZ6 is {NQ, 12, 2026} against 2026.
struct ContractCode {
  std::string root;
  unsigned month = 1;
  std::int32_t year = 0;
  friend bool operator==(const ContractCode&, const ContractCode&) = default;
};

// A one-digit year resolved against a reference year R lands in R-2 .. R+7.
std::int32_t resolve_contract_year(unsigned digit, std::int32_t reference_year);

// ROOT + month code + one or two year digits; the root is letters only ("6E" roots
// give none). Trimmed and ASCII upper-cased first.
std::optional<ContractCode> parse_contract_code(std::string_view text,
                                                std::int32_t reference_year);

// The month and year of a dated contract's symbol whose root is already known.
std::optional<ContractMonth> contract_month_of(std::string_view symbol, std::string_view root,
                                               std::int32_t reference_year);

}  // namespace corvane::core

namespace corvane::core {

enum class AssetClass : std::uint8_t { equity, etf, index, future, crypto, option };

// Static description of a tradable (or reference) instrument.
struct Instrument {
  InstrumentId id;
  std::string symbol;
  std::string name;
  AssetClass asset_class = AssetClass::equity;
  std::string exchange;
  Currency currency = Currency::kUsd;
  std::optional<std::string> root;
  std::optional<CalendarDate> expiry;
  bool is_front = false;
  bool tradable = false;
  friend bool operator==(const Instrument&, const Instrument&) = default;
};

// A dated contract has expired once its expiry date lies before `today` (UTC): it trades
// through its expiry day, and after it is neither the front month nor tradable.
bool has_expired(const std::optional<CalendarDate>& expiry, CalendarDate today);
// The UTC date of an instant.
CalendarDate utc_date(Timestamp at);
// Clears `is_front` and `tradable` of an expired contract.
void settle_expiry(Instrument& instrument, CalendarDate today);

// Everything tick math, P&L and session handling need of a contract. Readers take any
// values; checks against the spec happen in the tick math.
struct ContractSpec {
  InstrumentId instrument;
  AssetClass asset_class = AssetClass::future;
  std::optional<std::string> root;
  Price tick_size;
  Money tick_value;
  ExactDecimal multiplier;
  Currency currency = Currency::kUsd;
  std::uint32_t price_decimals = 0;
  Qty qty_step;
  Qty min_qty;
  SessionCalendar sessions = SessionCalendar::cme_globex;
  ExchangeTz tz;
  std::optional<CalendarDate> expiry;
  std::optional<Timestamp> last_trade;
  std::optional<CalendarDate> roll_date;
  std::optional<std::string> micro_of;
  friend bool operator==(const ContractSpec&, const ContractSpec&) = default;
};

// The instant before which a dated futures contract cannot have traded, so that a
// bar of an earlier contract of the same symbol (ten or a hundred years before) is
// never taken for one of this contract: 00:00, in the calendar's zone, of the first
// day of the month after the contract month, one symbol span (10 years for one year
// digit, 100 for two) before the contract's year. The month comes from the symbol
// after the root (the year digits read near the expiry's year, else near
// `current_year`), else from the expiry date. None for anything else.
std::optional<Timestamp> tradable_from(const ContractSpec& spec, std::int32_t current_year);

// A contract as the exchange lists it, whichever connection names it: two
// connections' instruments are the same contract when these are equal.
struct ExchangeContract {
  std::string exchange;
  std::string root;
  std::optional<ContractMonth> expiry;

  // Trims and ASCII upper-cases both texts.
  static ExchangeContract make(std::string_view exchange, std::string_view root,
                               std::optional<ContractMonth> expiry);
  // The same exchange and expiry under another root.
  ExchangeContract with_root(std::string_view root) const;
  // From a catalogue record: none when the exchange is blank. A dated contract takes
  // its month from the symbol (against the expiry's year, else `reference_year`),
  // falling back to the expiry date's own month.
  static std::optional<ExchangeContract> of_instrument(const Instrument& instrument,
                                                       std::int32_t reference_year);
  // "NQ Dec 2026", or the root alone without an expiry.
  std::string to_string() const;

  friend bool operator==(const ExchangeContract&, const ExchangeContract&) = default;
};

}  // namespace corvane::core

// ---- JSON forms ----

namespace corvane::core {

inline constexpr std::string_view kInstrumentIdDescription =
    "Instrument id: SYMBOL or SYMBOL.VENUE, e.g. QQQ, NQZ6.CME, BTC-USD.COINBASE. Use "
    "market.search_instruments to resolve names like NQ or BTC.";
inline constexpr std::string_view kInstrumentIdPattern =
    "^[A-Za-z0-9][A-Za-z0-9_/-]*(\\.[A-Za-z0-9][A-Za-z0-9_/-]*)?$";
inline constexpr std::string_view kContractMonthDescription =
    "The contract month, YYYY-MM: 2026-12 for the December 2026 contract (NQZ6).";
inline constexpr std::string_view kContractMonthPattern = "^[0-9]{4}-(0[1-9]|1[0-2])$";

// "invalid contract month "2026-13": expected YYYY-MM"
std::string invalid_contract_month_message(std::string_view text);

const json::Enum& json_decl(json::Tag<AssetClass>);
const json::Record& json_decl(json::Tag<ExchangeContract>);
const json::Record& json_decl(json::Tag<Instrument>);
const json::Record& json_decl(json::Tag<ContractSpec>);

}  // namespace corvane::core

namespace corvane::core::json {

template <>
struct Codec<InstrumentId> {
  static Status read(Source& src, InstrumentId& out);
  static void write(Writer& w, const InstrumentId& v) { w.string(v.str()); }
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<ContractMonth> {
  static Status read(Source& src, ContractMonth& out);
  static void write(Writer& w, const ContractMonth& v) { w.string(v.to_string()); }
  static Value schema(SchemaGen& g);
};

}  // namespace corvane::core::json
