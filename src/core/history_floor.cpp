/*
 * Derives a contract's earliest possible history from its year digits and contract month.
 */
#include "core/history_floor.hpp"

#include "core/calendar.hpp"

namespace corvane::core {

std::optional<Timestamp> history_floor(const ContractSpec& spec, std::int32_t reference_year) {
  if (spec.asset_class != AssetClass::future) return std::nullopt;
  const std::string_view symbol = spec.instrument.symbol();
  // Counting stops at three, enough to tell longer digit runs, which are rejected, from one or two
  // digits.
  std::size_t digits = 0;
  while (digits < symbol.size() && digits < 3) {
    const char c = symbol[symbol.size() - 1 - digits];
    if (c < '0' || c > '9') break;
    ++digits;
  }
  if (digits != 1 && digits != 2) return std::nullopt;
  std::optional<ContractMonth> month;
  if (spec.root)
    month = contract_month_of(symbol, *spec.root, spec.expiry ? spec.expiry->year() : reference_year);
  if (!month && spec.expiry) month = ContractMonth{spec.expiry->year(), spec.expiry->month()};
  if (!month) return std::nullopt;
  // For December 2026, one digit gives 1 December 2016 and two give 1 December 1926.
  const int back = digits == 1 ? 10 : 100;
  return local_time_ns(calendar_zone(spec.sessions), CalendarDate(month->year - back, month->month, 1), 0, 0);
}

}  // namespace corvane::core
