/*
 * Splits delimited text into records, guesses a delimiter and guards cells that a spreadsheet
 * would run as formulas. The reader carries its position, line number and finished flag from call
 * to call, so records come out in text order. Odd quoting is absorbed rather than reported.
 */
#include "core/csv.hpp"

#include <array>

#include "core/unicode_space.hpp"

namespace corvane::core {

std::optional<CsvRecord> CsvReader::next_record() {
  if (finished_) return std::nullopt;
  CsvRecord record;
  record.line = line_;
  const std::size_t start = position_;
  std::string field;
  bool quoted = false;
  auto end_field = [&] {
    // Trimming comes after unquoting, so spaces just inside the quotes are lost too.
    record.fields.emplace_back(trim_unicode_space(field));
    field.clear();
  };

  std::size_t pos = position_;
  bool ended_by_newline = false;
  while (pos < text_.size()) {
    const char c = text_[pos];
    if (quoted) {
      if (c == '"') {
        if (pos + 1 < text_.size() && text_[pos + 1] == '"') {
          field.push_back('"');
          pos += 2;
          continue;
        }
        quoted = false;
        ++pos;
        continue;
      }
      // A quoted newline stays in the field but still counts, keeping later records' line numbers
      // right.
      if (c == '\n') ++line_;
      field.push_back(c);
      ++pos;
      continue;
    }
    // A quote opens quoting anywhere in a field: ab"c,d"e reads as abc,de. Left unclosed, it runs
    // to the end of the text.
    if (c == '"') {
      quoted = true;
    } else if (c == '\n') {
      ended_by_newline = true;
      break;
    } else if (c == delimiter_) {
      end_field();
    } else {
      field.push_back(c);
    }
    ++pos;
  }
  end_field();

  std::string_view raw = text_.substr(start, pos - start);
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  record.raw = std::string{raw};

  if (ended_by_newline) {
    position_ = pos + 1;
    ++line_;
  } else {
    position_ = pos;
    finished_ = true;
  }
  return record;
}

char sniff_delimiter(std::string_view text) {
  static constexpr std::array<char, 4> kCandidates = {',', ';', '\t', '|'};
  std::array<std::size_t, 4> counts{};
  bool quoted = false;
  for (const char c : text) {
    if (c == '"') {
      // A doubled quote flips this twice, leaving the state as it was.
      quoted = !quoted;
      continue;
    }
    if (quoted) continue;
    for (std::size_t i = 0; i < kCandidates.size(); ++i) {
      if (c == kCandidates[i]) ++counts[i];
    }
  }
  std::size_t best = 0;
  for (std::size_t i = 1; i < counts.size(); ++i) {
    if (counts[i] >= counts[best]) best = i;
  }
  return counts[best] == 0 ? ',' : kCandidates[best];
}

namespace {

// Whether the text, past its leading apostrophes, begins as a formula would.
bool formula_start(std::string_view text) {
  // Looking past apostrophes keeps guarding reversible: '=1 becomes ''=1, and unguarding gives
  // back '=1.
  const auto at = text.find_first_not_of('\'');
  if (at == std::string_view::npos) return false;
  const char c = text[at];
  return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

}  // namespace

std::string csv_formula_guarded(std::string_view text) {
  if (!formula_start(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 1);
  out += '\'';
  out += text;
  return out;
}

std::string_view csv_formula_unguarded(std::string_view cell) {
  if (cell.starts_with('\'') && formula_start(cell)) cell.remove_prefix(1);
  return cell;
}

}  // namespace corvane::core
