/*
 * Turns contract text and Rithmic reference fields into the system's own identifiers, instruments
 * and contract specs. Typed text goes through parse_rithmic_contract, which normalizes it, splits
 * off a venue and hands the code to parse_contract_with_roots; ids are split and joined by the
 * smaller helpers. instrument_from_reference draws on most of these pieces, taking reported values
 * first, then the futures table, then fixed defaults, so it gives a result even without reference
 * data. The functions share only the constant root list and venue suffix and may be called in any
 * order.
 */
#include "rithmic/symbols.hpp"

#include <array>
#include <cctype>

#include <fmt/format.h>

#include "broker/connection.hpp"
#include "core/calendar.hpp"
#include "core/contract_months.hpp"
#include "core/text.hpp"
#include "rithmic/price.hpp"
#include "rithmic/proto/ticker.pb.h"

namespace corvane::rithmic {
namespace {

// Entries must be upper case, because supported_root raises only the caller's text before
// comparing. The order counts as well: parse_contract_with_roots takes the first matching prefix.
constexpr std::array<std::string_view, 12> kRoots{"NQ", "ES", "MNQ", "MES", "RTY", "M2K",
                                                  "YM", "MYM", "CL", "MCL", "GC", "MGC"};
// Used for splitting ids only. The functions that build ids and read typed text spell out RITHMIC
// themselves, so a change here has to be made there too.
constexpr std::string_view kVenueSuffix = "-RITHMIC";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool has_digit(std::string_view text) {
  for (char c : text)
    if (is_digit(c)) return true;
  return false;
}

// Reads year, month and day by position, so "20251219" becomes 2025, 12 and 19. The length and
// digit checks come first because std::stoi throws on text without a number.
std::optional<core::CalendarDate> read_compact_date(std::string_view text) {
  text = core::trim_unicode_whitespace(text);
  if (text.size() != 8) return std::nullopt;
  for (char c : text)
    if (!is_digit(c)) return std::nullopt;
  const int y = std::stoi(std::string(text.substr(0, 4)));
  const unsigned m = static_cast<unsigned>(std::stoi(std::string(text.substr(4, 2))));
  const unsigned d = static_cast<unsigned>(std::stoi(std::string(text.substr(6, 2))));
  const core::CalendarDate date(y, m, d);
  // Eight digits may still name no real day, such as month 13.
  if (!date.valid()) return std::nullopt;
  return date;
}

}  // namespace

std::span<const std::string_view> rithmic_roots() { return kRoots; }

const core::FuturesRoot* supported_root(std::string_view text) {
  for (const auto root : kRoots) {
    // Equal length is required, so "NQZ5" does not match NQ; it also keeps text[i] within bounds.
    if (root.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < root.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(text[i])) == root[i];
    if (same) return core::futures_root_lookup(root);
  }
  return nullptr;
}

std::optional<RithmicContract> rithmic_symbol_exchange(std::string_view id) {
  // The first dot separates the parts, so any later dot stays in the venue.
  const auto dot = id.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view venue = id.substr(dot + 1);
  // The extra character demands a non-empty exchange: "CME-RITHMIC" has 11 characters and leaves
  // "CME", while a bare "-RITHMIC" has 8 and is turned away.
  if (venue.size() < kVenueSuffix.size() + 1 || !venue.ends_with(kVenueSuffix)) return std::nullopt;
  return RithmicContract{std::string(id.substr(0, dot)), std::string(venue.substr(0, venue.size() - kVenueSuffix.size()))};
}

std::expected<RithmicContract, broker::BrokerError> rithmic_contract_of(std::string_view id) {
  if (auto contract = rithmic_symbol_exchange(id)) return std::move(*contract);
  return std::unexpected(broker::BrokerError::unsupported(fmt::format("{} is not a Rithmic contract", id)));
}

std::optional<core::InstrumentId> rithmic_instrument_id(std::string_view symbol, std::string_view exchange) {
  auto id = core::InstrumentId::parse(symbol, fmt::format("{}-{}", exchange, "RITHMIC"));
  if (!id) return std::nullopt;
  return std::move(*id);
}

std::string rithmic_instrument_text(std::string_view symbol, std::string_view exchange) {
  if (auto id = rithmic_instrument_id(symbol, exchange)) return id->str();
  return fmt::format("{}.{}-{}", symbol, exchange, "RITHMIC");
}

std::optional<core::ContractCode> parse_contract_with_roots(std::string_view text, std::int32_t reference_year) {
  // The core reader gets the first try; the root list is consulted only for what it could not
  // read.
  if (auto code = core::parse_contract_code(text, reference_year)) return code;
  // The core reader takes letters only as the root, so M2KZ5 stops at the 2.
  const std::string up = core::ascii_upper(core::trim_unicode_whitespace(text));
  for (const auto root : kRoots) {
    if (!has_digit(root) || !std::string_view(up).starts_with(root)) continue;
    // The X stands in for the root so that the core reader sees letters only: "M2KZ5" is read as
    // "XZ5", and the real root is put back afterwards.
    auto code = core::parse_contract_code("X" + up.substr(root.size()), reference_year);
    if (!code) return std::nullopt;
    code->root = std::string(root);
    return code;
  }
  return std::nullopt;
}

// Yields a contract, a table row for a bare root, or monostate when the text cannot be read or no
// exchange can be found for it.
TypedContract parse_rithmic_contract(std::string_view typed, std::int32_t reference_year) {
  std::string text;
  // Inner spaces go as well, so "nq z25" becomes "NQZ25".
  for (char c : core::ascii_upper(core::trim_unicode_whitespace(typed)))
    if (!std::isspace(static_cast<unsigned char>(c))) text.push_back(c);
  if (text.empty()) return std::monostate{};

  std::string code = text;
  std::string venue;
  if (const auto dot = text.find('.'); dot == std::string::npos) {
    // A bare root is recognized only without a dot; with one, the part before it has to be a full
    // contract code.
    if (const auto* row = supported_root(text)) return row;
  } else {
    code = text.substr(0, dot);
    venue = text.substr(dot + 1);
    // With more than six characters in the venue, the seven of RITHMIC lie wholly inside it.
    // "CME-RITHMIC" shrinks to "CME-" and then to "CME"; a venue of just "RITHMIC" ends up empty
    // and gets its exchange from the table below.
    if (venue.size() > 6 && std::string_view(text).ends_with("RITHMIC")) {
      venue.resize(venue.size() - 7);
      while (!venue.empty() && venue.back() == '-') venue.pop_back();
    }
  }
  const auto parsed = parse_contract_with_roots(code, reference_year);
  if (!parsed) return std::monostate{};
  std::string exchange = venue;
  if (exchange.empty()) {
    // Without a typed exchange only the supported roots can supply one, so "ZNZ5" gives nothing
    // while "ZNZ5.CBOT" is accepted.
    const auto* row = supported_root(parsed->root);
    if (!row) return std::monostate{};
    exchange = std::string(row->exchange);
  }
  // The symbol is rebuilt from root, year and month rather than copied, so different spellings of
  // one contract month end in the same symbol.
  return RithmicContract{core::contract_symbol(parsed->root, core::ContractMonth{parsed->year, parsed->month}),
                         std::move(exchange)};
}

core::SessionCalendar calendar_for_symbol(std::string_view symbol) {
  const std::string_view trimmed = core::trim_unicode_whitespace(symbol);
  std::size_t end = trimmed.size();
  while (end > 0 && is_digit(trimmed[end - 1])) --end;
  const std::size_t digits = trimmed.size() - end;
  std::string_view root = trimmed;
  // Strips a month code and year only when one or two digits follow a valid month letter and at
  // least one root character remains: "NQZ5" gives NQ and "M2KZ5" gives M2K. Other text is looked
  // up whole.
  if ((digits == 1 || digits == 2) && end >= 2 && core::month_from_code(trimmed[end - 1]))
    root = trimmed.substr(0, end - 1);
  if (const auto* row = core::futures_root_lookup(root)) return row->calendar;
  return core::SessionCalendar::cme_globex;
}

ReferenceData reference_data_from(const rprotocol::ResponseReferenceData& m) {
  ReferenceData r;
  // The presence checks keep a field that was not sent apart from one sent as zero or empty, which
  // lets later code choose its fallbacks.
  if (m.has_min_qprice_change()) r.min_qprice_change = m.min_qprice_change();
  if (m.has_single_point_value()) r.single_point_value = m.single_point_value();
  if (m.has_min_qprice_change_precision()) r.min_qprice_change_precision = m.min_qprice_change_precision();
  if (m.has_product_code()) r.product_code = m.product_code();
  if (m.has_symbol_name()) r.symbol_name = m.symbol_name();
  if (m.has_expiration_date()) r.expiration_date = m.expiration_date();
  return r;
}

std::optional<core::ExactDecimal> reference_tick_size(const ReferenceData& reference) {
  // Written as a negated comparison so that NaN is rejected along with zero and negative values.
  if (!reference.min_qprice_change || !(*reference.min_qprice_change > 0)) return std::nullopt;
  auto tick = rithmic_f64_decimal(reference.min_qprice_change);
  // A tiny positive double can round to zero in decimal form, so the sign is tested again.
  if (!tick || *tick <= core::ExactDecimal(0)) return std::nullopt;
  return tick;
}

std::pair<core::Instrument, core::ContractSpec> instrument_from_reference(std::string_view symbol,
                                                                          std::string_view exchange,
                                                                          const ReferenceData* reference,
                                                                          bool is_front,
                                                                          std::int32_t reference_year) {
  const std::string id_text = rithmic_instrument_text(symbol, exchange);
  auto id = core::InstrumentId::from_str(id_text);
  // Text that breaks the id rules leaves a default id here, while symbol and exchange are still
  // filled in below.
  const core::InstrumentId instrument_id = id ? std::move(*id) : core::InstrumentId();

  const auto contract = parse_contract_with_roots(symbol, reference_year);
  std::optional<std::string> root;
  // The reported product code outranks the root read from the symbol. row stays null for a root
  // outside the supported list, and the steps below must allow for that.
  if (reference && reference->product_code) root = reference->product_code;
  else if (contract) root = contract->root;
  const core::FuturesRoot* row = root ? supported_root(*root) : nullptr;

  // The tick comes from the reference data if usable, then from the table, and is 1 when neither
  // has it.
  core::ExactDecimal tick(1);
  if (auto t = reference ? reference_tick_size(*reference) : std::nullopt) tick = *t;
  else if (row) tick = row->tick_size_decimal();

  core::ExactDecimal point_value(1);
  if (reference && reference->single_point_value && *reference->single_point_value > 0) {
    if (auto pv = core::decimal_from_f64(*reference->single_point_value)) point_value = *pv;
  } else if (row) {
    point_value = row->point_value_decimal();
  }

  // The normalized scale drops trailing zeros, so a tick of 0.25 gives 2 decimals and 0.10 gives
  // 1. A reported precision that is not negative replaces it.
  std::uint32_t decimals = tick.normalized().scale();
  if (reference && reference->min_qprice_change_precision && *reference->min_qprice_change_precision >= 0)
    decimals = static_cast<std::uint32_t>(*reference->min_qprice_change_precision);

  std::optional<core::CalendarDate> expiry;
  if (reference && reference->expiration_date) expiry = read_compact_date(*reference->expiration_date);

  core::SessionCalendar calendar = calendar_for_symbol(symbol);
  if (root) {
    // Looks in the whole futures table, not just the supported roots, so a product without a row
    // above can still get its own calendar.
    const auto* any = core::futures_root_lookup(*root);
    calendar = any ? any->calendar : core::SessionCalendar::cme_globex;
  }

  std::string name(symbol);
  if (row) name = std::string(row->name);
  else if (reference && reference->symbol_name && !reference->symbol_name->empty()) name = *reference->symbol_name;
  // The month and year are added only when the symbol could be read as a contract code.
  if (contract) name = fmt::format("{} {} {}", name, core::month_short_name(contract->month), contract->year);

  core::Instrument instrument;
  instrument.id = instrument_id;
  instrument.symbol = std::string(symbol);
  instrument.name = std::move(name);
  instrument.asset_class = core::AssetClass::future;
  instrument.exchange = std::string(exchange);
  instrument.currency = core::Currency::kUsd;
  instrument.root = root;
  instrument.expiry = expiry;
  instrument.is_front = is_front;
  instrument.tradable = true;

  core::ContractSpec spec;
  spec.instrument = instrument_id;
  spec.asset_class = core::AssetClass::future;
  spec.currency = core::Currency::kUsd;
  spec.root = root;
  spec.tick_size = tick;
  spec.multiplier = point_value;
  // Money per tick: a tick of 0.25 with a point value of 20 gives 5.
  spec.tick_value = core::Money{tick.checked_mul(point_value).value_or(tick), core::Currency::kUsd};
  spec.price_decimals = decimals;
  spec.qty_step = core::Qty(1);
  spec.min_qty = core::Qty(1);
  spec.sessions = calendar;
  spec.tz = core::ExchangeTz::find("America/Chicago").value_or(core::ExchangeTz::utc());
  spec.expiry = expiry;
  // The last trade instant and roll date are set only for equity index contracts with a known
  // expiry. The 9:30 is local time in the calendar's zone, which is looked up separately from
  // spec.tz.
  if (calendar == core::SessionCalendar::cme_equity_index && expiry) {
    if (auto at = core::local_instant(core::calendar_zone(calendar), *expiry, 9, 30)) spec.last_trade = *at;
    spec.roll_date = core::roll_date_of(calendar, *expiry);
  }
  if (row && row->micro_of) spec.micro_of = std::string(*row->micro_of);
  return {std::move(instrument), std::move(spec)};
}

core::Timestamp session_open_before(core::CalendarDate date) {
  const auto* hours = core::cme_hours(core::SessionCalendar::cme_globex);
  core::CalendarDate day = date;
  // Each round steps back before testing, which keeps the given date itself out. Early-close days
  // count as trading days. The bound of 3660 days guarantees an end; if no day qualifies, the last
  // one reached is used.
  for (int i = 0; i < 3660; ++i) {
    day = core::CalendarDate(date::year_month_day(day.days() - date::days(1)));
    const auto status = core::calendar_day_status(*hours, day);
    using K = core::CalendarDayStatus::Kind;
    if (status.kind == K::regular || status.kind == K::early_close) break;
  }
  return core::local_time_ns(core::calendar_zone(core::SessionCalendar::cme_globex), day, 18, 0);
}

std::uint32_t fnv1a32(std::string_view bytes) {
  std::uint32_t hash = 0x811c9dc5u;
  for (const char c : bytes) {
    // The cast keeps bytes from 0x80 up from being sign-extended into the upper bits. The XOR must
    // precede the multiplication, which wraps at 32 bits: "a" hashes to 0xe40c292c, and empty text
    // returns the starting value.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x01000193u;
  }
  return hash;
}

}  // namespace corvane::rithmic
