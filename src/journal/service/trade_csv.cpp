/*
 * Turns one journal trade into a comma-separated row, cell by cell in the order of
 * kTradeCsvHeader. Free text goes through text_cell, doubles through csv_number and times through
 * csv_time; the fixed words and the rating are written bare, as they hold no comma or quote. An
 * absent optional value leaves its cell empty, so the row keeps its 21 columns.
 */
#include "journal/service/trade_csv.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/csv.hpp"

namespace corvane::journal {

std::string csv_number(double x) {
  if (!std::isfinite(x)) return "";
  // Fixed form spells out each zero: the largest double takes 309 digits and the smallest about
  // 326 characters, so 400 is enough.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  std::string out(buf, r.ptr);
  // Negative zero prints as "-0"; a small negative such as -0.001 keeps its sign.
  if (out == "-0") out = "0";
  return out;
}

std::string csv_time(core::Timestamp t) {
  const core::UtcDateTime u = t.utc();
  const auto ymd = u.ymd();
  const std::int64_t s = u.second_of_day;
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), s / 3600,
                                s / 60 % 60, s % 60);
  const std::int64_t ns = u.nanosecond;
  // The shortest of three, six or nine digits that loses nothing: 250'000'000 ns gives ".250",
  // 1'000 ns gives ".000001".
  if (ns % 1'000'000 == 0 && ns != 0)
    out += fmt::format(".{:03}", ns / 1'000'000);
  else if (ns % 1'000 == 0 && ns != 0)
    out += fmt::format(".{:06}", ns / 1'000);
  else if (ns != 0)
    out += fmt::format(".{:09}", ns);
  return out + "+00:00";
}

namespace {

// Indexed by the number of a trade's emotion, so the order must follow that enum.
constexpr const char* kMoods[] = {"Confident", "Neutral", "Anxious", "Fearful", "Greedy", "Frustrated", "Excited"};

// A text column: never read by a spreadsheet as a formula, quoted when it needs it.
std::string text_cell(std::string_view text) { return csv_field(core::csv_formula_guarded(text)); }

template <class T>
std::string optional_number(const std::optional<T>& v) {
  return v ? csv_number(static_cast<double>(*v)) : std::string();
}

}  // namespace

std::string trade_csv_row(const JournalTrade& t, std::string_view notes) {
  std::string tags;
  for (const auto& tag : t.tags) {
    if (!tags.empty()) tags += "; ";
    tags += tag.name;
  }
  std::string minutes;
  // Rounded to a tenth of a minute: 100 s is 1.67 minutes and becomes 1.7.
  if (t.hold_secs) minutes = csv_number(std::round(static_cast<double>(*t.hold_secs) / 60 * 10) / 10);
  const std::string cells[] = {
      text_cell(t.account_name),
      text_cell(t.symbol),
      text_cell(t.instrument),
      t.side == core::Side::buy ? "Long" : "Short",
      t.status == TradeStatus::open ? "Open" : "Closed",
      csv_number(t.qty),
      csv_time(t.opened_at),
      csv_number(t.entry_price),
      t.closed_at ? csv_time(*t.closed_at) : std::string(),
      optional_number(t.exit_price),
      csv_number(t.gross_pnl),
      csv_number(t.fees),
      csv_number(t.net_pnl),
      optional_number(t.r_multiple),
      minutes,
      text_cell(t.setup_name.value_or("")),
      text_cell(tags),
      t.rating ? std::to_string(*t.rating) : std::string(),
      t.reviewed ? "yes" : "no",
      t.emotion ? kMoods[static_cast<std::size_t>(*t.emotion)] : "",
      text_cell(notes),
  };
  std::string row;
  for (const auto& c : cells) {
    // The address test marks the first cell; an empty account name leaves the row empty, and its
    // comma must still be written.
    if (!row.empty() || &c != &cells[0]) row += ',';
    row += c;
  }
  return row;
}

}  // namespace corvane::journal
