#pragma once
// Number cells of an export as the platform wrote them. A platform writes every number of
// one file in one style, its decimal mark a point (21,012.25) or, from a European
// computer, a comma (21.012,25); thousands go in groups of three behind the other mark or
// a space. Money may carry "$" or "%", a sign, or the accounting brackets ((12.50), and
// $(12.50) or ($12.50) alike: -12.50).
//
// Most cells say their own style: one mark followed by other than three digits, a first
// group of more than three digits or one starting with 0, both marks, or one mark twice.
// A cell like 1,234 or 1.234 does not: it is read by the style the file's other number
// cells show, and refused when they show none or both, never guessed.
//
// Pure functions, safe from any thread.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/decimal.hpp"

namespace corvane::journal {

// What a file's number cells show of its decimal mark.
enum class DecimalMark : std::uint8_t { unknown, point, comma, mixed };

// How one cell reads on its own.
struct NumberForm {
  enum class Kind : std::uint8_t {
    not_number,
    plain,      // no mark at all, or an exponent with at most one mark
    point,      // the point is its decimal mark (or its commas group thousands)
    comma,      // the comma is its decimal mark (or its points group thousands)
    two_way,    // one mark before exactly three digits: `point` reads 1.234, `comma` 1234 for 1,234
  };
  Kind kind = Kind::not_number;
  core::ExactDecimal value;                    // plain, point and comma: the number
  core::ExactDecimal as_point;                 // two_way: read with a decimal point
  core::ExactDecimal as_comma;                 // two_way: read with a decimal comma
};

NumberForm number_form(std::string_view cell);

// The mark the cells show: `point` or `comma` when some cell shows that one and none the
// other, `mixed` when both are shown, `unknown` when none is.
DecimalMark decimal_mark_of(std::span<const std::string> cells);

// The number a cell holds in a file of `mark`: none for an empty cell or no number; the
// row's refusal when the number reads two ways and the file does not tell which (quoting
// the cell and both readings).
using AmountRead = std::expected<std::optional<core::ExactDecimal>, std::string>;
AmountRead read_amount(const std::optional<std::string>& cell, DecimalMark mark);

}  // namespace corvane::journal
