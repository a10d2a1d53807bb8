/*
 * Builds the text for one placed order by appending suffixes in a fixed order: closing mark,
 * status, bracket.
 */
#include "broker/copy/report.hpp"

namespace corvane::broker::copy {

std::string placed_part_words(std::string_view words, bool closing, core::OrderStatus status, bool bracket) {
  std::string out(words);
  if (closing) out += " (closes)";
  // A filled closing part without a bracket, given "Sell 1", reads "Sell 1 (closes) · filled".
  switch (status) {
    case core::OrderStatus::partially_filled: out += " \u00b7 part filled"; break;
    case core::OrderStatus::filled: out += " \u00b7 filled"; break;
    case core::OrderStatus::cancelled: out += " \u00b7 cancelled"; break;
    case core::OrderStatus::rejected: out += " \u00b7 rejected"; break;
    default: out += " \u00b7 working"; break;
  }
  if (bracket) out += " \u00b7 bracket";
  return out;
}

}  // namespace corvane::broker::copy
