#pragma once
// A forgiving record reader for comma-separated (and similar) text already in memory: it never
// fails, keeps line numbers for the caller's messages and hands back each record's raw text.
// Callers strip a leading byte-order mark and skip records whose raw text is blank.
// A reader borrows its text and is used from one thread at a time.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

struct CsvRecord {
  std::vector<std::string> fields;  // unquoted and trimmed; always at least one
  std::string raw;                  // the record's text up to its newline, one final "\r" removed
  std::size_t line = 1;             // 1-based line on which the record starts
  friend bool operator==(const CsvRecord&, const CsvRecord&) = default;
};

class CsvReader {
 public:
  CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {}

  // The next record, or none once the text is used up. A text that ends with a newline yields a
  // last record with one empty field and an empty raw text.
  std::optional<CsvRecord> next_record();

 private:
  std::string_view text_;
  std::size_t position_ = 0;
  std::size_t line_ = 1;
  char delimiter_;
  bool finished_ = false;
};

// A text cell as a CSV export writes it for a spreadsheet: a text that begins with "=",
// "+", "-", "@", a tab or a carriage return (after any apostrophes) gets one apostrophe in
// front, so that a spreadsheet shows it as text and never runs it as a formula; any other
// text is unchanged. Numbers are written as they are, never through this.
std::string csv_formula_guarded(std::string_view text);
// The text of a cell `csv_formula_guarded` wrote: one apostrophe fewer in front of such a
// text; any other cell unchanged. csv_formula_unguarded(csv_formula_guarded(t)) == t.
std::string_view csv_formula_unguarded(std::string_view cell);

// The likeliest delimiter of a line: the most frequent of ',', ';', tab and '|' outside double
// quotes (on a tie the later one of that list wins), ',' when there is none.
char sniff_delimiter(std::string_view text);

}  // namespace corvane::core
