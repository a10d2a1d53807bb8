/*
 * Turns the text of one number cell into an exact decimal and settles whether a point or a comma
 * is the decimal mark. number_form strips decoration and sign, then sorts the cell by how many
 * points and commas are left; canonical and grouped check the digits, and decimal_of parses text
 * that by then has a point or no mark. A file takes two passes: decimal_mark_of gathers the style
 * from its cells, then read_amount applies that style to a cell that reads two ways. No state is
 * kept between calls.
 */
#include "journal/import/number_cells.hpp"

#include <algorithm>

#include "core/unicode_space.hpp"
#include "journal/messages.hpp"

namespace corvane::journal {

namespace {

using Kind = NumberForm::Kind;

// True for empty text too, so a caller that needs at least one digit tests for emptiness itself.
bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits in groups of three behind `sep`, the first of one to three digits not starting
// with 0 (1,234,567).
bool grouped(std::string_view text, char sep) {
  bool first = true;
  for (;;) {
    const auto at = text.find(sep);
    const std::string_view group = text.substr(0, at);
    if (!all_digits(group)) return false;
    // The last group is whatever follows the final separator: "1,234," fails on its empty last
    // group and 0,123 on its leading zero, while 123 with no separator passes.
    if (first ? group.empty() || group.size() > 3 || (group.front() == '0') : group.size() != 3) return false;
    first = false;
    if (at == std::string_view::npos) return true;
    text.remove_prefix(at + 1);
  }
}

std::string without(std::string_view text, char sep) {
  std::string out;
  for (char c : text)
    if (c != sep) out += c;
  return out;
}

std::optional<core::ExactDecimal> decimal_of(const std::string& text, bool negative) {
  auto value = core::parse_decimal_text(text);
  if (!value) return std::nullopt;
  return negative ? value->negated() : *value;
}

// A mantissa with `mark` as its decimal mark and `group` (when any) between thousands.
std::optional<std::string> canonical(std::string_view mantissa, char mark, char group) {
  // Only the first mark splits the text; a second one lands in the fraction and fails the digit
  // test there. Without a mark the whole text is the integer part.
  const auto at = mantissa.find(mark);
  std::string_view whole = mantissa.substr(0, at);
  std::string_view fraction = at == std::string_view::npos ? std::string_view() : mantissa.substr(at + 1);
  if (!all_digits(fraction)) return std::nullopt;
  if (whole.find(group) != std::string_view::npos) {
    if (!grouped(whole, group)) return std::nullopt;
  } else if (!all_digits(whole)) {
    return std::nullopt;
  }
  // One side may be empty, as in .5, but not both: a lone mark is no number.
  if (whole.empty() && fraction.empty()) return std::nullopt;
  std::string out = without(whole, group);
  if (at != std::string_view::npos) out += "." + std::string(fraction);
  return out;
}

// A failed parse leaves the kind at not_number, so callers pass the optional on unchecked.
NumberForm of(Kind kind, std::optional<core::ExactDecimal> value) {
  NumberForm f;
  if (!value) return f;
  f.kind = kind;
  f.value = *value;
  return f;
}

}  // namespace

NumberForm number_form(std::string_view cell) {
  std::string s;
  for (std::string_view rest = core::trim_unicode_space(cell); !rest.empty();) {
    // Blanks, the no-break space and the narrow no-break space group thousands; "$" and
    // "%" only mark money and rates.
    if (rest.starts_with("\xC2\xA0")) {
      rest.remove_prefix(2);
    } else if (rest.starts_with("\xE2\x80\xAF")) {
      rest.remove_prefix(3);
    } else {
      // Dropped wherever they stand, so $(12.50) and ($12.50) both become (12.50), and 5% reads as
      // 5, not 0.05. Stray letters stay and fail a digit test later.
      if (rest.front() != ' ' && rest.front() != '$' && rest.front() != '%') s += rest.front();
      rest.remove_prefix(1);
    }
  }
  bool negative = false;
  // `t` and the views cut from it point into `s`, which must not change from here on.
  std::string_view t = s;
  if (t.size() > 1 && t.front() == '(' && t.back() == ')') {
    t = t.substr(1, t.size() - 2);
    negative = true;
  }
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    if (t.front() == '-') negative = !negative;
    t.remove_prefix(1);
  }
  const auto e = t.find_first_of("eE");
  const std::string_view mantissa = t.substr(0, e);
  const auto points = std::count(mantissa.begin(), mantissa.end(), '.');
  const auto commas = std::count(mantissa.begin(), mantissa.end(), ',');

  if (e != std::string_view::npos) {
    // An exponent takes one decimal mark at most and no grouping.
    std::string_view exponent = t.substr(e + 1);
    if (!exponent.empty() && (exponent.front() == '+' || exponent.front() == '-')) exponent.remove_prefix(1);
    if (exponent.empty() || !all_digits(exponent) || points + commas > 1) return {};
    const char mark = commas ? ',' : '.';
    auto plain = canonical(mantissa, mark, mark == '.' ? ',' : '.');
    if (!plain) return {};
    // With an exponent the single mark is decimal even before three digits: 1,234e3 is parsed as
    // 1.234e3 and counts as comma, while 12e3 is plain.
    const Kind kind = points ? Kind::point : commas ? Kind::comma : Kind::plain;
    return of(kind, decimal_of(*plain + "e" + std::string(t.substr(e + 1)), negative));
  }
  if (points == 0 && commas == 0) {
    // A blank cell, a lone "$" or a bare sign ends here with nothing left.
    if (mantissa.empty() || !all_digits(mantissa)) return {};
    return of(Kind::plain, decimal_of(std::string(mantissa), negative));
  }
  if (points > 0 && commas > 0) {
    // Both marks: the last one is the decimal mark, and it stands once.
    const char mark = mantissa[mantissa.find_last_of(".,")];
    // 1.234,56 ends in its only comma and gives 1234.56; 1,234.5,6 has two commas and is refused.
    if ((mark == '.' ? points : commas) != 1) return {};
    auto plain = canonical(mantissa, mark, mark == '.' ? ',' : '.');
    if (!plain) return {};
    return of(mark == '.' ? Kind::point : Kind::comma, decimal_of(*plain, negative));
  }
  const char mark = points ? '.' : ',';
  const char other = points ? ',' : '.';
  // The mark style that groups with `mark`: a comma grouping thousands is a point file.
  const Kind grouping_kind = mark == ',' ? Kind::point : Kind::comma;
  const Kind decimal_kind = mark == '.' ? Kind::point : Kind::comma;
  if (points + commas >= 2) {
    // A mark that stands twice cannot be decimal, so 1.234.567 passes as groups and 1.23.456 is
    // refused.
    if (!grouped(mantissa, mark)) return {};
    return of(grouping_kind, decimal_of(without(mantissa, mark), negative));
  }
  const std::string_view after = mantissa.substr(mantissa.find(mark) + 1);
  auto as_decimal = canonical(mantissa, mark, other);
  if (!as_decimal) return {};
  // Both readings are possible only here: 1,234 gives as_point 1234 and as_comma 1.234. 0,123 and
  // 1234,567 fail the grouping test and go on as the decimals 0.123 and 1234.567.
  if (after.size() == 3 && grouped(mantissa, mark)) {
    auto as_group = decimal_of(without(mantissa, mark), negative);
    auto as_mark = decimal_of(*as_decimal, negative);
    if (!as_group || !as_mark) return {};
    NumberForm f;
    f.kind = Kind::two_way;
    f.as_point = mark == '.' ? *as_mark : *as_group;
    f.as_comma = mark == ',' ? *as_mark : *as_group;
    return f;
  }
  return of(decimal_kind, decimal_of(*as_decimal, negative));
}

DecimalMark decimal_mark_of(std::span<const std::string> cells) {
  bool point = false, comma = false;
  for (const std::string& cell : cells) {
    // Plain, two-way and unreadable cells leave both flags alone, so they have no say in the
    // file's style.
    const Kind kind = number_form(cell).kind;
    point = point || kind == Kind::point;
    comma = comma || kind == Kind::comma;
  }
  if (point && comma) return DecimalMark::mixed;
  if (point) return DecimalMark::point;
  if (comma) return DecimalMark::comma;
  return DecimalMark::unknown;
}

AmountRead read_amount(const std::optional<std::string>& cell, DecimalMark mark) {
  // An empty optional is a success that holds no number; callers must tell it apart from the
  // unexpected text below, which is a refusal.
  if (!cell) return std::nullopt;
  const NumberForm form = number_form(*cell);
  switch (form.kind) {
    case Kind::not_number: return std::nullopt;
    case Kind::plain:
    case Kind::point:
    case Kind::comma: return form.value;
    case Kind::two_way:
      if (mark == DecimalMark::point) return form.as_point;
      if (mark == DecimalMark::comma) return form.as_comma;
      // Both `unknown` and `mixed` end here, since neither picks one of the two readings.
      return std::unexpected(msg::number_two_ways(core::trim_unicode_space(*cell), form.as_point.to_string(),
                                                  form.as_comma.to_string()));
  }
  return std::nullopt;
}

}  // namespace corvane::journal
