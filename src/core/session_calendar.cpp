/*
 * Keeps the name and description of each calendar in one table and answers lookups from it, by
 * enum value as an index and by name as a linear search. The index form holds only while the rows
 * stand in the enum's declaration order. The views handed out point at string literals, so they
 * stay valid for the life of the program.
 */
#include "core/session_calendar.hpp"

namespace corvane::core {
namespace {

struct CalendarText {
  SessionCalendar calendar;
  std::string_view name;
  std::string_view description;
};

// Row order is the enum's, from us_equities at 0 to crypto24x7 at 10. A new calendar needs its row
// at the same position as its enumerator, or lookups by value would read a neighbour's texts.
constexpr std::array<CalendarText, 11> kTexts = {{
    {SessionCalendar::us_equities, "us_equities",
     "NYSE/NASDAQ: pre-market 04:00, RTH 09:30\u201316:00, post-market to 20:00 ET."},
    {SessionCalendar::cme_equity_index, "cme_equity_index",
     "CME equity index futures (ES, NQ, RTY, YM and their micros): RTH 09:30\u201316:00 ET."},
    {SessionCalendar::cme_interest_rates, "cme_interest_rates",
     "CBOT Treasury futures (ZT, ZF, ZN, TN, ZB, UB): RTH 08:20\u201315:00 ET."},
    {SessionCalendar::cme_fx, "cme_fx",
     "CME currency futures (6E, 6J, 6B, 6A, 6C, 6S and their micros): RTH 08:20\u201315:00 ET."},
    {SessionCalendar::cme_energy, "cme_energy",
     "NYMEX energy futures (CL, NG, RB, HO and their micros): RTH 09:00\u201314:30 ET."},
    {SessionCalendar::cme_gold, "cme_gold", "COMEX gold futures (GC, MGC): RTH 08:20\u201313:30 ET."},
    {SessionCalendar::cme_silver, "cme_silver", "COMEX silver futures (SI, SIL): RTH 08:25\u201313:25 ET."},
    {SessionCalendar::cme_copper, "cme_copper", "COMEX copper futures (HG, MHG): RTH 08:10\u201313:00 ET."},
    {SessionCalendar::cme_platinum, "cme_platinum", "NYMEX platinum futures (PL): RTH 08:20\u201313:05 ET."},
    {SessionCalendar::cme_globex, "cme_globex",
     "Another CME Globex product, whose regular session Corvane does not know: no RTH."},
    {SessionCalendar::crypto24x7, "crypto24x7", "Continuous trading; the session date is the UTC date."},
}};

}  // namespace

// Expects a declared enumerator, since its value is the table index.
std::string_view session_calendar_name(SessionCalendar calendar) {
  return kTexts[static_cast<std::size_t>(calendar)].name;
}

// Compares whole strings: "cme_fx" finds its row, while "CME_FX" and an empty name give nullopt.
std::optional<SessionCalendar> session_calendar_from_name(std::string_view name) {
  for (const auto& t : kTexts) {
    if (t.name == name) return t.calendar;
  }
  return std::nullopt;
}

std::string_view session_calendar_description(SessionCalendar calendar) {
  return kTexts[static_cast<std::size_t>(calendar)].description;
}

std::string_view session_calendar_type_description() {
  return "Which session calendar an instrument trades on. Every CME calendar trades Globex Sunday to "
         "Friday,\n18:00 to 17:00 ET, with the CME trade date; they differ in their regular session "
         "(RTH) and in how\nthey trade on holidays.";
}

}  // namespace corvane::core
