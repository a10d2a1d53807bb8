/*
 * Turns the text of a trade export into named cells and typed values. Column names are reduced to
 * lower-case ASCII letters and digits, so one comparison serves both telling the platform and
 * looking up cells. A row then goes through cell lookup and the side, amount and time parsers, and
 * a cell that fails is recorded in the caller's ParseCollector while the answer is none. Times
 * pass from text to a wall clock by fitting fixed forms, then to an instant through the text's own
 * offset or the exchange zone. Nothing is kept between calls.
 */
#include "journal/import/import_reading.hpp"

#include <array>
#include <chrono>

#include <date/date.h>
#include <date/tz.h>

#include "core/csv.hpp"
#include "core/unicode_space.hpp"
#include "journal/import/number_cells.hpp"
#include "journal/messages.hpp"

namespace corvane::journal {

namespace {

constexpr std::uint64_t kDetectionLines = 40;

// Plain range checks keep this independent of the locale, and the bytes of a non-ASCII character
// answer false.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Blank means nothing but white space: a record of bare commas is not blank and stays a data row.
bool is_blank(std::string_view raw) { return core::trim_unicode_space(raw).empty(); }

// Every name, normalized, is one of the row's normalized cells.
bool has_columns(const std::vector<std::string>& normalized_cells, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    const std::string wanted = normalize_column_name(name);
    bool found = false;
    for (const std::string& cell : normalized_cells) {
      if (cell == wanted) {
        found = true;
        break;
      }
    }
    if (!found) return false;
  }
  return true;
}

bool rithmic_row(const std::vector<std::string>& c) {
  return has_columns(c, {"Account", "Status", "Remarks", "Buy/Sell", "Symbol", "Avg Fill Price", "Qty Filled"});
}
bool tradovate_row(const std::vector<std::string>& c) {
  // Either of two column sets is enough, and the second accepts its time column under either of
  // two names.
  if (has_columns(c, {"Position ID", "Buy Price", "Sell Price", "P/L"})) return true;
  return has_columns(c, {"orderId", "B/S", "Contract", "Status"}) &&
         (has_columns(c, {"Fill Time"}) || has_columns(c, {"Timestamp"}));
}
bool projectx_row(const std::vector<std::string>& c) {
  return has_columns(c, {"Id", "ContractName", "EnteredAt", "ExitedAt", "EntryPrice", "ExitPrice", "Size", "Type"});
}
// Such a row also passes `projectx_row`, so `detect_platform` has to try this test first.
bool topstepx_row(const std::vector<std::string>& c) { return projectx_row(c) && has_columns(c, {"TradeDay"}); }
bool ninjatrader_row(const std::vector<std::string>& c) {
  return has_columns(c, {"Instrument", "Action", "Quantity", "Price", "Time", "ID", "E/X"});
}

// ---- date and time forms ----------------------------------------------------------------

struct WallClock {
  // A field that the form does not mention keeps its default, which is how a date alone comes to
  // mean midnight.
  int year = 0;
  unsigned month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
  bool twelve_hour = false;
  bool pm = false;
  std::optional<std::int64_t> offset_seconds;  // from %:z or %z
};

// Reads 1..max_digits digits.
bool read_number(std::string_view text, std::size_t& pos, std::size_t max_digits, std::int64_t& value) {
  std::size_t start = pos;
  value = 0;
  while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
  }
  // One digit is enough, and digits past the limit stay unread; callers that need an exact width
  // compare `pos` with where they started.
  return pos > start;
}

// Takes a sign, two digits, a colon and two digits, so "-05:30" gives -(5 * 3600 + 30 * 60) =
// -19800 seconds. "+0530" and "+5:30" are refused.
bool read_offset(std::string_view text, std::size_t& pos, WallClock& wc) {
  if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) return false;
  const bool negative = text[pos] == '-';
  ++pos;
  std::int64_t h = 0, m = 0;
  const std::size_t h_start = pos;
  if (!read_number(text, pos, 2, h) || pos - h_start != 2) return false;
  if (pos >= text.size() || text[pos] != ':') return false;
  ++pos;
  const std::size_t m_start = pos;
  if (!read_number(text, pos, 2, m) || pos - m_start != 2 || h > 23 || m > 59) return false;
  wc.offset_seconds = (negative ? -1 : 1) * (h * 3600 + m * 60);
  return true;
}

// Fits the whole of `text` (upper-cased) to a strftime-like form: %Y %m %d %H %I %M %S %y,
// %.f (an optional point and digits), %p (AM or PM), %:z (+HH:MM), %Z (Z or +HH:MM), %T (T
// or a space); other characters stand for themselves.
std::optional<WallClock> fit_form(std::string_view text, std::string_view form) {
  WallClock wc;
  std::size_t pos = 0;
  for (std::size_t f = 0; f < form.size(); ++f) {
    if (form[f] != '%') {
      // The text is already upper-cased, so a letter standing for itself in a form must be a
      // capital, like the T in `kWallForms`.
      if (pos >= text.size() || text[pos] != form[f]) return std::nullopt;
      ++pos;
      continue;
    }
    ++f;
    if (f >= form.size()) return std::nullopt;
    std::int64_t v = 0;
    switch (form[f]) {
      case 'Y': {
        // Four digits: a two-digit year is left to the %y forms.
        const std::size_t start = pos;
        if (!read_number(text, pos, 4, v) || pos - start != 4) return std::nullopt;
        wc.year = static_cast<int>(v);
        break;
      }
      case 'y':
        if (!read_number(text, pos, 2, v)) return std::nullopt;
        // The two-digit year turns over at 69: 68 reads as 2068 and 69 as 1969.
        wc.year = static_cast<int>(v < 69 ? 2000 + v : 1900 + v);
        break;
      case 'm':
        if (!read_number(text, pos, 2, v) || v < 1 || v > 12) return std::nullopt;
        wc.month = static_cast<unsigned>(v);
        break;
      case 'd':
        if (!read_number(text, pos, 2, v) || v < 1 || v > 31) return std::nullopt;
        wc.day = static_cast<unsigned>(v);
        break;
      case 'H':
        if (!read_number(text, pos, 2, v) || v > 23) return std::nullopt;
        wc.hour = static_cast<unsigned>(v);
        break;
      case 'I':
        if (!read_number(text, pos, 2, v) || v < 1 || v > 12) return std::nullopt;
        wc.hour = static_cast<unsigned>(v);
        wc.twelve_hour = true;
        break;
      case 'M':
        if (!read_number(text, pos, 2, v) || v > 59) return std::nullopt;
        wc.minute = static_cast<unsigned>(v);
        break;
      case 'S':
        // 60 is let through for a leap second; `wall_nanos` simply adds it, so 23:59:60 becomes
        // 00:00:00 of the next day.
        if (!read_number(text, pos, 2, v) || v > 60) return std::nullopt;
        wc.second = static_cast<unsigned>(v);
        break;
      case '.':
        if (f + 1 >= form.size() || form[f + 1] != 'f') return std::nullopt;
        ++f;
        if (pos < text.size() && text[pos] == '.') {
          ++pos;
          std::size_t digits = 0;
          std::int64_t nanos = 0;
          while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the ninth are dropped, not rounded, which also keeps the value from
            // overflowing however long the fraction is.
            if (digits < 9) nanos = nanos * 10 + (text[pos] - '0');
            ++digits;
            ++pos;
          }
          if (digits == 0) return std::nullopt;
          // Scales a short fraction up to nanoseconds: ".25" gives 25, multiplied by ten seven
          // times to 250,000,000.
          for (std::size_t i = digits; i < 9; ++i) nanos *= 10;
          wc.nanos = nanos;
        }
        break;
      case 'p':
        // `pos` never passes the end of the text, so `substr` cannot throw; at the end it yields
        // an empty view and the form fails.
        if (text.substr(pos, 2) == "AM") {
          wc.pm = false;
        } else if (text.substr(pos, 2) == "PM") {
          wc.pm = true;
        } else {
          return std::nullopt;
        }
        pos += 2;
        break;
      case ':':
        if (f + 1 >= form.size() || form[f + 1] != 'z') return std::nullopt;
        ++f;
        if (!read_offset(text, pos, wc)) return std::nullopt;
        break;
      case 'Z':
        if (pos < text.size() && text[pos] == 'Z') {
          wc.offset_seconds = 0;
          ++pos;
        } else if (!read_offset(text, pos, wc)) {
          return std::nullopt;
        }
        break;
      case 'T':
        if (pos >= text.size() || (text[pos] != 'T' && text[pos] != ' ')) return std::nullopt;
        ++pos;
        break;
      default:
        return std::nullopt;
    }
  }
  // Leftover text refuses the form. Without this, "2024-01-05 09:30:15" would fit a form ending in
  // %H:%M and lose its seconds.
  if (pos != text.size()) return std::nullopt;
  if (wc.twelve_hour) {
    // Done after the loop because %p comes after %I. Twelve becomes 0 before the PM shift: 12:15
    // AM is 00:15, 12:15 PM is 12:15 and 1:15 PM is 13:15.
    if (wc.hour == 12) wc.hour = 0;
    if (wc.pm) wc.hour += 12;
  }
  return wc;
}

// Nanoseconds of the wall clock counted as if it were UTC; none for a day the month lacks.
std::optional<std::int64_t> wall_nanos(const WallClock& wc) {
  const date::year_month_day ymd{date::year{wc.year}, date::month{wc.month}, date::day{wc.day}};
  // `fit_form` only limits the day to 1..31, so February 30 gets this far and is refused here.
  if (!ymd.ok()) return std::nullopt;
  const std::int64_t days = date::sys_days{ymd}.time_since_epoch().count();
  const std::int64_t seconds = days * 86400 + wc.hour * 3600 + wc.minute * 60 + wc.second;
  // Leaves a margin for a zone offset; nanoseconds since 1970 span about 1678-2262.
  constexpr std::int64_t kLimit = 9'100'000'000;
  // Tested in seconds, before the multiplication below can overflow 64 bits.
  if (seconds > kLimit || seconds < -kLimit) return std::nullopt;
  return seconds * 1'000'000'000 + wc.nanos;
}

// Requires a wall clock whose form held %Z or %:z, since the offset is read without a check. The
// offset is subtracted: 10:00 at +02:00 is 08:00 UTC.
std::optional<core::Timestamp> instant_of(const WallClock& wc) {
  const auto local = wall_nanos(wc);
  if (!local) return std::nullopt;
  return core::Timestamp{*local - *wc.offset_seconds * 1'000'000'000};
}

// Forms without an offset, read in the exchange zone. Slashed dates put the month first, so
// 05/04/2024 is May 4. The %Y and %y variants cannot both fit one text: %Y insists on four digits,
// and %y stops after two, leaving the rest to fail against the next character of the form.
constexpr std::array<std::string_view, 10> kWallForms = {
    "%Y-%m-%d %H:%M:%S%.f", "%Y-%m-%dT%H:%M:%S%.f", "%Y-%m-%d %H:%M",       "%m/%d/%Y %I:%M:%S %p",
    "%m/%d/%Y %I:%M %p",    "%m/%d/%y %I:%M:%S %p", "%m/%d/%Y %H:%M:%S%.f", "%m/%d/%Y %H:%M",
    "%m/%d/%y %H:%M:%S",    "%m/%d/%y %H:%M"};
constexpr std::array<std::string_view, 3> kDateForms = {"%Y-%m-%d", "%m/%d/%Y", "%m/%d/%y"};

}  // namespace

std::string_view strip_byte_order_mark(std::string_view text) {
  if (text.size() > 3 && text.starts_with("\xEF\xBB\xBF")) return text.substr(3);
  return text;
}

std::string normalize_column_name(std::string_view name) {
  std::string out;
  for (char c : name) {
    // A name made only of other characters, such as "#", comes out empty; `read_table` leaves such
    // columns out.
    if (!is_ascii_alnum(c)) continue;
    out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return out;
}

std::optional<Platform> detect_platform(std::string_view text) {
  std::vector<std::vector<std::string>> candidates;
  core::CsvReader reader(text, ',');
  while (auto record = reader.next_record()) {
    if (record->line > kDetectionLines) break;
    // A line without a comma, such as a title above the table, cannot be a header row.
    if (record->raw.find(',') == std::string::npos) continue;
    std::vector<std::string> cells;
    cells.reserve(record->fields.size());
    for (const std::string& f : record->fields) cells.push_back(normalize_column_name(f));
    candidates.push_back(std::move(cells));
  }
  using Test = bool (*)(const std::vector<std::string>&);
  const std::array<std::pair<Test, Platform>, 5> tests = {{{rithmic_row, Platform::rithmic},
                                                           {tradovate_row, Platform::tradovate},
                                                           {topstepx_row, Platform::topstepx},
                                                           {projectx_row, Platform::projectx},
                                                           {ninjatrader_row, Platform::ninjatrader}}};
  // The tests form the outer loop, so their order outranks the order of lines: a row matching an
  // earlier test wins even when a row above it matches a later one.
  for (const auto& [test, platform] : tests) {
    for (const auto& row : candidates) {
      if (test(row)) return platform;
    }
  }
  return std::nullopt;
}

// The first pass only finds the header's line. `read_table` then starts again from the top of the
// text, which keeps the row line numbers those of the file.
ImportTable read_headed_table(std::string_view text) {
  std::uint64_t header_line = 1;
  core::CsvReader reader(text, ',');
  while (auto record = reader.next_record()) {
    if (!is_blank(record->raw)) {
      header_line = record->line;
      break;
    }
  }
  return read_table(text, header_line, false);
}

ImportTable read_table(std::string_view text, std::uint64_t header_line, bool stop_at_commaless) {
  ImportTable table;
  core::CsvReader reader(text, ',');
  std::optional<core::CsvRecord> record;
  while ((record = reader.next_record())) {
    if (record->line >= header_line) break;
  }
  // A record that starts before `header_line` and runs across it, as a quoted field with line
  // breaks can, is no header; the table is then returned empty.
  if (!record || record->line != header_line) return table;
  table.header = record->fields;
  std::vector<std::string> keys;
  keys.reserve(table.header.size());
  for (const std::string& h : table.header) keys.push_back(normalize_column_name(h));
  while ((record = reader.next_record())) {
    // Blank records are passed over before the comma test, so an empty line inside the table does
    // not end it.
    if (is_blank(record->raw)) continue;
    if (stop_at_commaless && record->raw.find(',') == std::string::npos) break;
    ImportRow row;
    row.line = record->line;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].empty()) continue;
      // A row shorter than the header gets empty cells for the missing columns; fields beyond the
      // header are ignored.
      std::string value = i < record->fields.size() ? record->fields[i] : std::string{};
      // When two headers normalize to the same key, the last non-empty cell wins: "5" then ""
      // keeps "5", while "5" then "6" gives "6".
      auto it = row.cells.find(keys[i]);
      if (it == row.cells.end()) {
        row.cells.emplace(keys[i], std::move(value));
      } else if (!value.empty()) {
        it->second = std::move(value);
      }
    }
    table.rows.push_back(std::move(row));
  }
  return table;
}

std::optional<std::string> row_cell(const ImportRow& row, const ColumnAliases& aliases) {
  for (std::string_view alias : aliases.headers) {
    auto it = row.cells.find(normalize_column_name(alias));
    if (it == row.cells.end()) continue;
    // A cell an export kept from a spreadsheet's formulas reads as its text.
    std::string_view value = core::csv_formula_unguarded(core::trim_unicode_space(it->second));
    // An empty cell does not end the search, so a later alias can still supply the value.
    if (!value.empty()) return std::string(value);
  }
  return std::nullopt;
}

// Gathers the cells of all rows and all the given headers, so one mark is settled for the whole
// table and not row by row. Absent columns and empty cells add nothing.
DecimalMark table_decimal_mark(const ImportTable& table, std::span<const std::string_view> number_headers) {
  std::vector<std::string> cells;
  for (const ImportRow& row : table.rows)
    for (std::string_view header : number_headers)
      if (auto it = row.cells.find(normalize_column_name(header)); it != row.cells.end() && !it->second.empty())
        cells.push_back(it->second);
  return decimal_mark_of(cells);
}

// The whole trimmed cell must be one of these words in either case: " BOT " is a buy, but "Buy to
// cover" is none.
std::optional<core::Side> parse_side(const std::optional<std::string>& cell) {
  if (!cell) return std::nullopt;
  const std::string text = ascii_lower(core::trim_unicode_space(*cell));
  if (text == "b" || text == "buy" || text == "bot" || text == "bought") return core::Side::buy;
  if (text == "s" || text == "sell" || text == "sld" || text == "sold") return core::Side::sell;
  return std::nullopt;
}

// Compares the whole cell, so "Partially filled" does not count as filled, nor does a missing
// cell.
bool is_filled_status(const std::optional<std::string>& cell) {
  if (!cell) return false;
  const std::string text = ascii_lower(core::trim_unicode_space(*cell));
  return text == "fill" || text == "filled";
}

std::optional<core::Timestamp> local_to_utc(const core::ExchangeTz& zone, std::int64_t local_ns) {
  using namespace std::chrono;
  const std::int64_t ns_per_s = 1'000'000'000;
  std::int64_t secs = local_ns / ns_per_s;
  std::int64_t rest = local_ns % ns_per_s;
  // Division rounds toward zero, so times before 1970 need a step down: -1 ns becomes second -1
  // with 999,999,999 ns, keeping the remainder within 0 to 999,999,999.
  if (rest < 0) {
    rest += ns_per_s;
    --secs;
  }
  const date::local_seconds local{seconds{secs}};
  const date::local_info info = zone.zone().get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  // Unique and ambiguous alike: `first` is the earlier reading of a repeated time.
  const std::int64_t utc_secs = secs - info.first.offset.count();
  return core::Timestamp{utc_secs * ns_per_s + rest};
}

std::optional<core::Timestamp> parse_import_time(const std::optional<std::string>& cell,
                                                 const core::ExchangeTz& zone) {
  if (!cell) return std::nullopt;
  const std::string_view trimmed = core::trim_unicode_space(*cell);
  if (trimmed.empty()) return std::nullopt;
  std::string upper(trimmed);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // A date and time with its own offset (ISO 8601).
  if (auto wc = fit_form(upper, "%Y-%m-%d%T%H:%M:%S%.f%Z")) return instant_of(*wc);
  const std::size_t last_space = upper.rfind(' ');
  if (last_space != std::string::npos) {
    std::string_view tail = std::string_view(upper).substr(last_space + 1);
    // The sign and colon tell an offset set off by a space, as in "01/05/2024 09:30:00 -05:00",
    // from a plain time or an AM/PM mark.
    if (!tail.empty() && (tail.front() == '+' || tail.front() == '-') && tail.find(':') != std::string_view::npos) {
      for (std::string_view form : {"%m/%d/%Y %H:%M:%S %:z", "%Y-%m-%d %H:%M:%S %:z"}) {
        if (auto wc = fit_form(upper, form)) return instant_of(*wc);
      }
    }
  }
  for (std::string_view form : kWallForms) {
    if (auto wc = fit_form(upper, form)) {
      const auto local = wall_nanos(*wc);
      if (!local) return std::nullopt;
      return local_to_utc(zone, *local);
    }
  }
  // A date alone stands for midnight in `zone`; it gives none where the zone's clock skips
  // midnight that day.
  for (std::string_view form : kDateForms) {
    if (auto wc = fit_form(upper, form)) {
      const auto local = wall_nanos(*wc);
      if (!local) return std::nullopt;
      return local_to_utc(zone, *local);
    }
  }
  return std::nullopt;
}

// Each call adds one to `skipped`, so a row should be reported once and then left; a second call
// would count it twice.
void ParseCollector::row_error(std::uint64_t line, std::string_view field, std::string message) {
  errors.push_back(RowError{line, std::string(field), std::move(message)});
  ++skipped;
}

// The cells are checked in the order side, quantity, price, time, and each failure returns at
// once, which keeps it to one error and one skip per row.
std::optional<FillColumns> read_fill_columns(const ImportRow& row, std::uint64_t line, const ColumnAliases& side,
                                             const ColumnAliases& quantity, const ColumnAliases& price,
                                             const ColumnAliases& time, const core::ExchangeTz& zone,
                                             DecimalMark mark, ParseCollector& out) {
  FillColumns fill;
  const auto s = parse_side(row_cell(row, side));
  if (!s) {
    out.row_error(line, side.name, std::string(msg::kCellNotSide));
    return std::nullopt;
  }
  fill.side = *s;
  const auto q = read_amount(row_cell(row, quantity), mark);
  if (!q) {
    out.row_error(line, quantity.name, q.error());
    return std::nullopt;
  }
  // `read_amount` has three outcomes: an error text, no value, or a number. No value is refused
  // here together with zero and negative sizes; whether the size is a whole number is not tested.
  if (!*q || (*q)->is_zero() || (*q)->negative()) {
    out.row_error(line, quantity.name, std::string(msg::kCellNotPositive));
    return std::nullopt;
  }
  fill.quantity = **q;
  const auto p = read_amount(row_cell(row, price), mark);
  if (!p) {
    out.row_error(line, price.name, p.error());
    return std::nullopt;
  }
  // Only a missing price is refused at this point; a zero or negative one is passed on to the
  // caller.
  if (!*p) {
    out.row_error(line, price.name, std::string(msg::kCellNotNumber));
    return std::nullopt;
  }
  fill.price = **p;
  const auto t = parse_import_time(row_cell(row, time), zone);
  if (!t) {
    out.row_error(line, time.name, std::string(msg::kCellNotTime));
    return std::nullopt;
  }
  fill.time = *t;
  return fill;
}

std::optional<ContractSymbol> read_contract(std::string_view contract_text, core::Timestamp time,
                                            std::uint64_t line, ParseCollector& out) {
  // The UTC year can differ from the local one: 19:00 on December 31, 2024 at UTC-5 is already
  // 2025 here.
  const int year = static_cast<int>(time.utc().ymd().year());
  auto symbol = parse_contract_symbol(contract_text, year);
  if (!symbol) out.row_error(line, "symbol", msg::cannot_read_contract(contract_text));
  return symbol;
}

}  // namespace corvane::journal
