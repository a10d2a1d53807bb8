#pragma once
// The value forms of the journal's CSV export (fields quoted by `csv_field`): numbers as their shortest round-trip text without
// an exponent; UTC times in RFC 3339 with "+00:00" and a fraction only when there is one; a text that a spreadsheet would
// run as a formula with an apostrophe in front (`core::csv_formula_guarded`).
// Pure; safe from any thread.
#include <string>
#include <string_view>

#include "core/time.hpp"
#include "journal/model/text_checks.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

inline constexpr std::string_view kTradeCsvHeader =
    "Account,Symbol,Instrument,Direction,Status,Quantity,Entry Time,Entry Price,Exit Time,Exit Price,Gross P&L,"
    "Fees,Net P&L,R Multiple,Minutes Held,Setup,Tags,Rating,Reviewed,Mood,Notes";

std::string csv_number(double x);
std::string csv_time(core::Timestamp t);
// One trade's row (no line feed); `notes` are the trader's notes, empty for none.
std::string trade_csv_row(const JournalTrade& trade, std::string_view notes);

}  // namespace corvane::journal
