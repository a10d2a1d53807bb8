/*
 * Parses and normalises instrument ids and futures contract codes, and derives contract months,
 * exchange identities and expiry facts from them. Text is trimmed and ASCII upper-cased before it
 * is matched. Contract codes are cut from the right by split_contract_code, narrowed by
 * letter_code to letter roots with short years, and given a full year by read_code. The month
 * lookups for catalogue records and contract specs build on that chain and fall back to the expiry
 * date. Reference years and today's date come from the caller, so results do not depend on a
 * clock.
 */
#include "core/instrument.hpp"

#include <array>
#include <charconv>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/contract_code.hpp"
#include "core/json/messages.hpp"
#include "core/text.hpp"

namespace corvane::core {
namespace {

constexpr std::string_view kMonthCodes = "FGHJKMNQUVXZ";
constexpr std::array<std::string_view, 12> kMonthNames = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

constexpr bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a short run of decimal digits the way an unsigned integer parser does:
// one optional leading "+", then at least one digit and nothing else.
std::optional<std::uint32_t> read_unsigned(std::string_view text) {
  // from_chars accepts no leading plus, so one is dropped here. A second plus, or a minus, still
  // fails below.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The error code catches a value too large for 32 bits, and the end check catches trailing
  // characters such as in "1x".
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The code's root and month, and its year digits, when the root is letters only (empty
// only if `allow_empty_root`) and one or two digits end it.
std::optional<ContractCodeParts> letter_code(std::string_view text, bool allow_empty_root) {
  auto parts = split_contract_code(text);
  // The split takes the whole run of trailing digits, so a year of three or more digits is refused
  // here.
  if (!parts || parts->year_digits.size() > 2) return std::nullopt;
  for (char c : parts->root) {
    if (!is_ascii_upper(c)) return std::nullopt;
  }
  if (parts->root.empty() && !allow_empty_root) return std::nullopt;
  return parts;
}

// `text` is trimmed and upper-cased.
std::optional<ContractCode> read_code(std::string_view text, bool allow_empty_root,
                                      std::int32_t reference_year) {
  const auto parts = letter_code(text, allow_empty_root);
  if (!parts) return std::nullopt;
  const std::string_view digits = parts->year_digits;
  std::int32_t year = 0;
  if (digits.size() == 2) {
    // Two digits fix the year within 2000 to 2099 without the reference year: "26" is 2026.
    year = 2000 + (digits[0] - '0') * 10 + (digits[1] - '0');
  } else {
    year = resolve_contract_year(static_cast<unsigned>(digits[0] - '0'), reference_year);
  }
  return ContractCode{std::string(parts->root), parts->month, year};
}

}  // namespace

std::string InvalidInstrumentId::message() const {
  return fmt::format(
      "invalid instrument id {}: expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /",
      json::msg::quoted(text));
}

bool InstrumentId::valid_part(std::string_view part) {
  if (part.empty()) return false;
  if (!is_ascii_upper(part.front()) && !is_ascii_digit(part.front())) return false;
  for (char c : part) {
    if (!is_ascii_upper(c) && !is_ascii_digit(c) && c != '-' && c != '_' && c != '/') {
      return false;
    }
  }
  return true;
}

std::expected<InstrumentId, InvalidInstrumentId> InstrumentId::parse(
    std::string_view symbol, std::optional<std::string_view> venue) {
  // An id as written back (stored ids, ids met again): valid as it stands, so trimming
  // and upper-casing would leave it as it is.
  if (!venue && symbol.size() <= kMaxBytes) {
    // Only the first dot splits the id. A second one lands in the venue part, where valid_part
    // refuses it.
    const auto dot = symbol.find('.');
    if (dot == std::string_view::npos ? valid_part(symbol)
                                      : valid_part(symbol.substr(0, dot)) && valid_part(symbol.substr(dot + 1))) {
      return InstrumentId(std::string(symbol));
    }
  }
  std::string given(symbol);
  if (venue) {
    given.push_back('.');
    given.append(*venue);
  }
  // The limit is applied to the trimmed text, so surrounding blanks do not count towards the 64
  // bytes. The untrimmed text stays in `given` for the error.
  std::string text = ascii_upper(trim_unicode_whitespace(given));
  const std::string_view view = text;
  bool ok = text.size() <= kMaxBytes;
  if (ok) {
    const auto dot = view.find('.');
    if (dot == std::string_view::npos) {
      ok = valid_part(view);
    } else {
      // A second "." fails valid_part on the venue side.
      ok = valid_part(view.substr(0, dot)) && valid_part(view.substr(dot + 1));
    }
  }
  if (!ok) return std::unexpected(InvalidInstrumentId{std::move(given)});
  return InstrumentId(std::move(text));
}

// The view points into text_, so it must not outlive the id. Without a dot, find gives npos and
// substr returns the whole text.
std::string_view InstrumentId::symbol() const {
  const std::string_view view = text_;
  return view.substr(0, view.find('.'));
}

std::optional<std::string_view> InstrumentId::venue() const {
  const std::string_view view = text_;
  const auto dot = view.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  return view.substr(dot + 1);
}

bool InstrumentId::matches_text(std::string_view text) const {
  const std::string asked = ascii_upper(trim_unicode_whitespace(text));
  if (asked.empty()) return false;
  if (asked == text_ || asked == symbol()) return true;
  const auto own = venue();
  if (!own) return false;
  // The symbol with the exchange alone: NQZ6.CME names NQZ6.CME-RITHMIC.
  const auto dot = asked.find('.');
  if (dot != std::string::npos) {
    // Venue CME-RITHMIC gives CME. A venue without a dash is taken whole, because substr stops at
    // the end of the text.
    const std::string_view exchange = own->substr(0, own->find('-'));
    return std::string_view(asked).substr(0, dot) == symbol() && std::string_view(asked).substr(dot + 1) == exchange;
  }
  // A futures root names its dated contracts.
  const auto root = contract_code_root(symbol());
  // The typed text must equal the root exactly: "NQ" matches NQZ6, but "N" does not. A symbol that
  // is no contract code has no root and matches nothing here.
  return root && *root == asked;
}

std::optional<unsigned> month_from_code(char code) {
  // The position in kMonthCodes is the month less one: H is at 1, so it gives 2 for March.
  const auto pos = kMonthCodes.find(ascii_upper(code));
  if (pos == std::string_view::npos) return std::nullopt;
  return static_cast<unsigned>(pos + 1);
}

// The month must be 1 to 12. For 0 the unsigned subtraction wraps to a huge index, and at() throws
// std::out_of_range, as it does for 13. month_short_name behaves the same way.
char month_code(unsigned month) { return kMonthCodes.at(month - 1); }

std::string_view month_short_name(unsigned month) { return kMonthNames.at(month - 1); }

std::optional<ContractMonth> ContractMonth::parse(std::string_view text) {
  text = trim_unicode_whitespace(text);
  const auto dash = text.find('-');
  // The first dash must be at index 4 of exactly seven bytes, so "2026-1" and a text that starts
  // with a minus sign are refused, and both substr calls below stay in bounds.
  if (dash != 4 || text.size() != 7) return std::nullopt;
  const auto year = read_unsigned(text.substr(0, 4));
  const auto month = read_unsigned(text.substr(5, 2));
  if (!year || !month || *month < 1 || *month > 12) return std::nullopt;
  return ContractMonth{static_cast<std::int32_t>(*year), *month};
}

std::string ContractMonth::to_string() const { return fmt::format("{:04}-{:02}", year, month); }

std::int32_t resolve_contract_year(unsigned digit, std::int32_t reference_year) {
  const std::int32_t r = reference_year;
  // The second modulo keeps the remainder in 0..9 for a negative reference year too.
  const std::int32_t rem = ((r % 10) + 10) % 10;
  const std::int32_t c = r - rem + static_cast<std::int32_t>(digit);
  // The candidate starts in the reference year's own decade and moves by ten when it leaves the
  // window. Digit 6 against 2029 starts as 2026, below 2027, and becomes 2036. Digit 9 against
  // 2021 starts as 2029, above 2028, and becomes 2019.
  if (c < r - 2) return c + 10;
  if (c > r + 7) return c - 10;
  return c;
}

std::optional<ContractCode> parse_contract_code(std::string_view text,
                                                std::int32_t reference_year) {
  const std::string upper = ascii_upper(trim_unicode_whitespace(text));
  return read_code(upper, /*allow_empty_root=*/false, reference_year);
}

std::optional<ContractCodeParts> split_contract_code(std::string_view text) {
  std::size_t digits_at = text.size();
  while (digits_at > 0 && is_ascii_digit(text[digits_at - 1])) --digits_at;
  // Text without trailing digits has no year, and text of digits alone has no month letter.
  if (digits_at == text.size() || digits_at == 0) return std::nullopt;
  const auto month = month_from_code(text[digits_at - 1]);
  // month_from_code also accepts lower-case letters, so the upper-case test is what refuses "NQz6"
  // when a caller has not upper-cased the text.
  if (!month || !is_ascii_upper(text[digits_at - 1])) return std::nullopt;
  // The parts are views into `text`, which must outlive them. The root may be empty or hold digits
  // here; letter_code applies the stricter rules.
  return ContractCodeParts{text.substr(0, digits_at - 1), *month, text.substr(digits_at)};
}

std::optional<std::string> contract_code_root(std::string_view text) {
  const std::string upper = ascii_upper(trim_unicode_whitespace(text));
  const auto parts = letter_code(upper, /*allow_empty_root=*/false);
  if (!parts) return std::nullopt;
  // The root is copied out because the parts point into the local `upper`.
  return std::string(parts->root);
}

std::optional<ContractMonth> contract_month_of(std::string_view symbol, std::string_view root,
                                               std::int32_t reference_year) {
  const std::string sym = ascii_upper(trim_unicode_whitespace(symbol));
  const std::string rt = ascii_upper(trim_unicode_whitespace(root));
  // Removing the known root first lets roots with digits work: "6EZ6" under "6E" leaves "Z6",
  // although parse_contract_code refuses the full text.
  if (!std::string_view(sym).starts_with(rt)) return std::nullopt;
  const std::string_view rest = std::string_view(sym).substr(rt.size());
  // Capital letters between the root and the month code are allowed and not compared,
  // so the rest is read as a code with a free (letters-only) root of its own.
  auto code = read_code(rest, /*allow_empty_root=*/true, reference_year);
  if (!code) return std::nullopt;
  return ContractMonth{code->year, code->month};
}

}  // namespace corvane::core

namespace corvane::core {

// Equality compares the texts byte for byte, so both are normalised here for two spellings of one
// contract to compare equal.
ExchangeContract ExchangeContract::make(std::string_view exchange, std::string_view root,
                                        std::optional<ContractMonth> expiry) {
  return ExchangeContract{ascii_upper(trim_unicode_whitespace(exchange)),
                          ascii_upper(trim_unicode_whitespace(root)), expiry};
}

ExchangeContract ExchangeContract::with_root(std::string_view new_root) const {
  return make(exchange, new_root, expiry);
}

std::optional<ExchangeContract> ExchangeContract::of_instrument(const Instrument& instrument,
                                                                std::int32_t reference_year) {
  const std::string_view exchange = trim_unicode_whitespace(instrument.exchange);
  if (exchange.empty()) return std::nullopt;
  const std::string_view root =
      instrument.root ? trim_unicode_whitespace(*instrument.root) : std::string_view{};
  // Without a root the symbol stands in for it and no month is set, even when the record has an
  // expiry date.
  if (root.empty()) return make(exchange, instrument.symbol, std::nullopt);
  // Reading the year digit near the expiry keeps the decade right for contracts far from the
  // caller's reference year.
  const std::int32_t reference = instrument.expiry ? instrument.expiry->year() : reference_year;
  std::optional<ContractMonth> month = contract_month_of(instrument.symbol, root, reference);
  // The symbol's month takes precedence, since a contract can expire before its named month: CLF7
  // expiring in December 2026 stays January 2027. The expiry's month is used only when the symbol
  // yields none.
  if (!month && instrument.expiry) {
    month = ContractMonth{instrument.expiry->year(), instrument.expiry->month()};
  }
  return make(exchange, root, month);
}

std::string ExchangeContract::to_string() const {
  // The exchange is left out of the text, so contracts on different exchanges can read the same
  // and should be compared by value instead.
  if (!expiry) return root;
  return fmt::format("{} {} {}", root, month_short_name(expiry->month), expiry->year);
}

std::optional<Timestamp> tradable_from(const ContractSpec& spec, std::int32_t current_year) {
  if (spec.asset_class != AssetClass::future) return std::nullopt;
  const std::string_view symbol = spec.instrument.symbol();
  std::size_t digits = 0;
  while (digits < symbol.size() && symbol[symbol.size() - 1 - digits] >= '0' &&
         symbol[symbol.size() - 1 - digits] <= '9')
    ++digits;
  if (digits != 1 && digits != 2) return std::nullopt;
  // A symbol with one year digit comes round again after 10 years, and one with two digits after
  // 100.
  const std::int32_t span = digits == 1 ? 10 : 100;
  const std::int32_t reference = spec.expiry ? spec.expiry->year() : current_year;
  std::optional<ContractMonth> month;
  if (spec.root) month = contract_month_of(symbol, *spec.root, reference);
  if (!month && spec.expiry) month = ContractMonth{spec.expiry->year(), spec.expiry->month()};
  if (!month) return std::nullopt;
  // The month after December is January of the next year.
  std::int32_t year = month->year - span;
  // For NQZ6 expiring in 2026 the month is 2026-12 and the year less the span is 2016. Month 13
  // then becomes January 2017, so the result is 00:00 on 2017-01-01.
  unsigned next = month->month + 1;
  if (next > 12) {
    next = 1;
    ++year;
  }
  // Taking the span from a small year can reach zero or below, and such a year gives no instant.
  if (year < 1 || year > 9999) return std::nullopt;
  return local_time_ns(calendar_zone(spec.sessions), CalendarDate(year, next, 1), 0, 0);
}

// The comparison is strict, so a contract is not expired on its expiry day. One without an expiry
// date does not expire.
bool has_expired(const std::optional<CalendarDate>& expiry, CalendarDate today) { return expiry && *expiry < today; }

CalendarDate utc_date(Timestamp at) {
  // floor rounds towards the past, so one nanosecond before 1970 falls on 1969-12-31. A truncating
  // cast would give 1970-01-01.
  return CalendarDate(
      date::year_month_day(date::floor<date::days>(date::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(at.ns)))));
}

// The flags are only cleared and never set, so repeating the call is harmless, but an earlier
// `today` does not bring them back.
void settle_expiry(Instrument& instrument, CalendarDate today) {
  if (!has_expired(instrument.expiry, today)) return;
  instrument.is_front = false;
  instrument.tradable = false;
}

}  // namespace corvane::core
