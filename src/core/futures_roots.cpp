/*
 * Holds the static terms of the futures roots in one compile-time table and answers every query by
 * scanning it from the top. A lookup trims and case-folds the caller's text, and its row then
 * feeds the contract spec, whose tick value is computed from the row's decimal texts. The texts
 * become numbers only when asked for, so nothing is cached and no state changes after start-up.
 * Rows are handed out as pointers or a span into the table, which stay valid for the whole run and
 * must not be freed.
 */
#include "core/futures_roots.hpp"

#include <array>
#include <cassert>

#include "core/contract_code.hpp"
#include "core/instrument.hpp"
#include "core/text.hpp"

namespace corvane::core {
namespace {

using namespace std::string_view_literals;

// Fields follow the declaration order of FuturesRoot, so a swapped tick size and point value would
// still compile. Keep the array size equal to the number of rows: too many rows fail to compile,
// while too few leave default rows with an empty root, which a lookup of blank text would then
// match. Roots must be unique, since the first match wins and a second row would never be found. A
// micro's full-size root need not have a row itself: MBT names BTC, which the table does not list.
constexpr std::array<FuturesRoot, 54> kRoots{{
    {"ES", "E-mini S&P 500", "CME", "0.25", "50", 25777, std::nullopt, SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"NQ", "E-mini Nasdaq-100", "CME", "0.25", "20", 45532, std::nullopt, SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"YM", "E-mini Dow ($5)", "CBOT", "1", "5", 17027, std::nullopt, SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"RTY", "E-mini Russell 2000", "CME", "0.1", "50", 11239, std::nullopt, SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"MES", "Micro E-mini S&P 500", "CME", "0.25", "5", 2577, "ES", SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"MNQ", "Micro E-mini Nasdaq-100", "CME", "0.25", "2", 4553, "NQ", SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"MYM", "Micro E-mini Dow", "CBOT", "1", "0.5", 1695, "YM", SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"M2K", "Micro E-mini Russell 2000", "CME", "0.1", "5", 1124, "RTY", SessionCalendar::cme_equity_index, "HMUZ", ExpiryRule::third_friday},
    {"NKD", "Nikkei 225 (Dollar)", "CME", "5", "5", 27077, std::nullopt, SessionCalendar::cme_globex, "HMUZ", ExpiryRule::business_day_before_second_friday},
    {"CL", "Crude Oil", "NYMEX", "0.01", "1000", 10117, std::nullopt, SessionCalendar::cme_energy, "FGHJKMNQUVXZ", ExpiryRule::crude_oil},
    {"MCL", "Micro WTI Crude Oil", "NYMEX", "0.01", "100", 1014, "CL", SessionCalendar::cme_energy, "FGHJKMNQUVXZ", ExpiryRule::business_day_before_crude_oil},
    {"QM", "E-mini Crude Oil", "NYMEX", "0.025", "500", 5069, std::nullopt, SessionCalendar::cme_energy, "FGHJKMNQUVXZ", ExpiryRule::business_day_before_crude_oil},
    {"NG", "Henry Hub Natural Gas", "NYMEX", "0.001", "10000", 3619, std::nullopt, SessionCalendar::cme_energy, "FGHJKMNQUVXZ", ExpiryRule::third_last_business_day_of_prior_month},
    {"MNG", "Micro Henry Hub Natural Gas", "NYMEX", "0.001", "1000", 364, "NG", SessionCalendar::cme_globex, "FGHJKMNQUVXZ", ExpiryRule::fourth_last_business_day_of_prior_month},
    {"HO", "NY Harbor ULSD", "NYMEX", "0.0001", "42000", 15225, std::nullopt, SessionCalendar::cme_energy, "FGHJKMNQUVXZ", ExpiryRule::last_business_day_of_prior_month},
    {"RB", "RBOB Gasoline", "NYMEX", "0.0001", "42000", 8896, std::nullopt, SessionCalendar::cme_energy, "FGHJKMNQUVXZ", ExpiryRule::last_business_day_of_prior_month},
    {"GC", "Gold", "COMEX", "0.1", "100", 22864, std::nullopt, SessionCalendar::cme_gold, "GJMQVZ", ExpiryRule::third_last_business_day},
    {"MGC", "Micro Gold", "COMEX", "0.1", "10", 2406, "GC", SessionCalendar::cme_gold, "GJMQVZ", ExpiryRule::third_last_business_day},
    {"SI", "Silver", "COMEX", "0.005", "5000", 32683, std::nullopt, SessionCalendar::cme_silver, "HKNUZ", ExpiryRule::third_last_business_day},
    {"SIL", "Micro Silver", "COMEX", "0.005", "500", 6618, "SI", SessionCalendar::cme_silver, "HKNUZ", ExpiryRule::third_last_business_day},
    {"HG", "Copper", "COMEX", "0.0005", "25000", 13200, std::nullopt, SessionCalendar::cme_copper, "HKNUZ", ExpiryRule::third_last_business_day},
    {"MHG", "Micro Copper", "COMEX", "0.0005", "2500", 1320, "HG", SessionCalendar::cme_copper, "HKNUZ", ExpiryRule::third_last_business_day},
    {"PL", "Platinum", "NYMEX", "0.1", "50", 8128, std::nullopt, SessionCalendar::cme_platinum, "FJNV", ExpiryRule::third_last_business_day_of_prior_month},
    {"6A", "Australian Dollar", "CME", "0.0001", "100000", 1925, std::nullopt, SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"6B", "British Pound", "CME", "0.0001", "62500", 1870, std::nullopt, SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"6C", "Canadian Dollar", "CME", "0.00005", "100000", 880, std::nullopt, SessionCalendar::cme_fx, "HMUZ", ExpiryRule::business_day_before_third_wednesday},
    {"6E", "Euro FX", "CME", "0.00005", "125000", 2310, std::nullopt, SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"6J", "Japanese Yen", "CME", "0.0000005", "12500000", 3080, std::nullopt, SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"6M", "Mexican Peso", "CME", "0.000005", "500000", 1210, std::nullopt, SessionCalendar::cme_globex, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"6N", "New Zealand Dollar", "CME", "0.0001", "100000", 1320, std::nullopt, SessionCalendar::cme_globex, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"6S", "Swiss Franc", "CME", "0.0001", "125000", 3960, std::nullopt, SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"M6A", "Micro AUD/USD", "CME", "0.0001", "10000", 193, "6A", SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"M6B", "Micro GBP/USD", "CME", "0.0001", "6250", 187, "6B", SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"M6E", "Micro EUR/USD", "CME", "0.0001", "12500", 231, "6E", SessionCalendar::cme_fx, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"MCD", "Micro CAD/USD", "CME", "0.0001", "10000", 99, "6C", SessionCalendar::cme_globex, "HMUZ", ExpiryRule::business_day_before_third_wednesday},
    {"MSF", "Micro CHF/USD", "CME", "0.0001", "12500", 440, "6S", SessionCalendar::cme_globex, "HMUZ", ExpiryRule::second_business_day_before_third_wednesday},
    {"MBT", "Micro Bitcoin", "CME", "5", "0.1", 2001, "BTC", SessionCalendar::cme_globex, "FGHJKMNQUVXZ", ExpiryRule::last_friday},
    {"ZB", "U.S. Treasury Bond", "CBOT", "0.03125", "1000", 4070, std::nullopt, SessionCalendar::cme_interest_rates, "HMUZ", ExpiryRule::seventh_business_day_before_last},
    {"ZN", "10-Year T-Note", "CBOT", "0.015625", "1000", 2063, std::nullopt, SessionCalendar::cme_interest_rates, "HMUZ", ExpiryRule::seventh_business_day_before_last},
    {"ZF", "5-Year T-Note", "CBOT", "0.0078125", "1000", 1375, std::nullopt, SessionCalendar::cme_interest_rates, "HMUZ", ExpiryRule::last_business_day},
    {"ZT", "2-Year T-Note", "CBOT", "0.0078125", "2000", 1320, std::nullopt, SessionCalendar::cme_interest_rates, "HMUZ", ExpiryRule::last_business_day},
    {"TN", "Ultra 10-Year T-Note", "CBOT", "0.015625", "1000", 2805, std::nullopt, SessionCalendar::cme_interest_rates, "HMUZ", ExpiryRule::seventh_business_day_before_last},
    {"UB", "Ultra U.S. Treasury Bond", "CBOT", "0.03125", "1000", 5665, std::nullopt, SessionCalendar::cme_interest_rates, "HMUZ", ExpiryRule::seventh_business_day_before_last},
    {"ZC", "Corn", "CBOT", "0.25", "50", 1155, std::nullopt, SessionCalendar::cme_globex, "HKNUZ", ExpiryRule::business_day_before_fifteenth},
    {"XC", "Mini Corn", "CBOT", "0.125", "10", 231, std::nullopt, SessionCalendar::cme_globex, "HKNUZ", ExpiryRule::business_day_before_fifteenth},
    {"ZW", "Chicago SRW Wheat", "CBOT", "0.25", "50", 2255, std::nullopt, SessionCalendar::cme_globex, "HKNUZ", ExpiryRule::business_day_before_fifteenth},
    {"ZO", "Oats", "CBOT", "0.25", "50", 1375, std::nullopt, SessionCalendar::cme_globex, "HKNUZ", ExpiryRule::business_day_before_fifteenth},
    {"ZR", "Rough Rice", "CBOT", "0.005", "2000", 1375, std::nullopt, SessionCalendar::cme_globex, "FHKNUX", ExpiryRule::business_day_before_fifteenth},
    {"ZS", "Soybeans", "CBOT", "0.25", "50", 2530, std::nullopt, SessionCalendar::cme_globex, "FHKNQUX", ExpiryRule::business_day_before_fifteenth},
    {"ZL", "Soybean Oil", "CBOT", "0.01", "600", 2255, std::nullopt, SessionCalendar::cme_globex, "FHKNQUVZ", ExpiryRule::business_day_before_fifteenth},
    {"ZM", "Soybean Meal", "CBOT", "0.1", "100", 1650, std::nullopt, SessionCalendar::cme_globex, "FHKNQUVZ", ExpiryRule::business_day_before_fifteenth},
    {"LE", "Live Cattle", "CME", "0.025", "400", 3300, std::nullopt, SessionCalendar::cme_globex, "GJMQVZ", ExpiryRule::last_business_day},
    {"GF", "Feeder Cattle", "CME", "0.025", "500", 5940, std::nullopt, SessionCalendar::cme_globex, "FHJKQUVX", ExpiryRule::last_thursday},
    {"HE", "Lean Hogs", "CME", "0.025", "400", 1650, std::nullopt, SessionCalendar::cme_globex, "GJKMNQVZ", ExpiryRule::tenth_business_day},
}};

// Turns a table text into its exact decimal, with no float in between, so "0.0000005" keeps all
// its digits. It is meant for the table's own constants: a text that does not parse stops a build
// with asserts on, and gives zero in a build without them.
ExactDecimal exact(std::string_view text) {
  auto d = parse_decimal_text(text);
  assert(d && "futures root table holds a bad decimal");
  return d ? *d : ExactDecimal{};
}

// Folds only a to z, by subtracting 32 ('q' is 113, 'Q' is 81), so digits and bytes outside ASCII
// must match exactly and the locale plays no part.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Besides ruling out prefixes such as "ES" against "MES", this keeps b[i] in bounds, as the loop
  // runs over the length of a alone.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// Parses the text anew on each call, so a caller in a hot loop does better to keep the result.
ExactDecimal FuturesRoot::tick_size_decimal() const { return exact(tick_size); }
ExactDecimal FuturesRoot::point_value_decimal() const { return exact(point_value); }

std::span<const FuturesRoot> futures_roots() { return kRoots; }

// Trimming only narrows the view, so nothing is copied and the caller's text need only live
// through the call. Blank text trims to length zero and gives null, because no row has an empty
// root.
const FuturesRoot* futures_root_lookup(std::string_view text) {
  text = trim_unicode_whitespace(text);
  for (const FuturesRoot& row : kRoots) {
    if (equal_ignoring_ascii_case(row.root, text)) return &row;
  }
  return nullptr;
}

// Matches on the root text and not on the row's address, so a copy of a row works too. The
// comparison is case-sensitive, which holds because both sides use the table's upper-case
// spelling. For CL it passes over QM, whose micro_of is empty, and gives MCL.
const FuturesRoot* micro_for(const FuturesRoot& row) {
  for (const FuturesRoot& r : kRoots) {
    if (r.micro_of && *r.micro_of == row.root) return &r;
  }
  return nullptr;
}

// Fills the spec from the row and leaves the row's margin, name, exchange, cycle and expiry rule
// out of it.
std::optional<ContractSpec> spec_from_root_table(const InstrumentId& instrument) {
  // The root's row, whatever the year: the year only matters for the expiry, which the
  // table does not know.
  const auto root = contract_code_root(instrument.symbol());
  if (!root) return std::nullopt;
  const auto* row = futures_root_lookup(*root);
  if (!row) return std::nullopt;
  ContractSpec s;
  s.instrument = instrument;
  s.asset_class = AssetClass::future;
  // Takes the table's spelling, not the one in the symbol, and copies it into a string the spec
  // owns.
  s.root = std::string(row->root);
  s.tick_size = Price(row->tick_size_decimal());
  s.multiplier = row->point_value_decimal();
  // Needs the tick size and multiplier set just above. For ES this is 0.25 × 50 = 12.50 dollars a
  // tick. The product is dereferenced unchecked, which relies on table values small enough to stay
  // far inside the decimal range; a new row must keep to that.
  s.tick_value = Money{*s.tick_size.checked_mul(s.multiplier), Currency::kUsd};
  const std::string_view tick = row->tick_size;
  const auto point = tick.find('.');
  // Counts the characters after the point, so the way the tick is written matters: "0.25" gives 4
  // - 1 - 1 = 2, "0.03125" gives 5 and "1" gives 0. Writing a tick as "0.10" instead of "0.1"
  // would raise the count from 1 to 2.
  s.price_decimals = point == std::string_view::npos ? 0 : static_cast<std::uint32_t>(tick.size() - point - 1);
  // Every root trades in whole contracts, one at the least, so neither value comes from the row.
  s.qty_step = Qty(ExactDecimal(1));
  s.min_qty = Qty(ExactDecimal(1));
  s.sessions = row->calendar;
  // Set only for a micro, so the field stays as ContractSpec initialises it for the other roots.
  if (row->micro_of) s.micro_of = std::string(*row->micro_of);
  return s;
}

}  // namespace corvane::core
