/*
 * Builds the journal's variable messages by filling fixed English templates; texts without values
 * are constants in the header. Each function returns a new string and keeps nothing, so no call
 * depends on another. Values go in as format arguments and never as the template, so braces in a
 * symbol or a cell print as they are. Where a count decides the grammar, the function picks the
 * word endings itself.
 */
#include "journal/messages.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace corvane::journal::msg {

std::string session_zone_unknown(std::string_view name, std::string_view zone) {
  return fmt::format("session {}: {} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)", name,
                     zone);
}

std::string cannot_read(std::string_view symbol) { return fmt::format("cannot read {}", symbol); }
std::string joined_trade(std::string_view trade_id, std::uint32_t executions) {
  return fmt::format("the trade joined another one on that account and contract: {}, now {} executions", trade_id,
                     executions);
}
std::string no_setup(std::string_view id) { return fmt::format("no setup {}", id); }
std::string no_trade(std::string_view id) { return fmt::format("no trade {}", id); }
std::string not_in_trash(std::string_view trade_id) { return fmt::format("no trade {} in the Trash", trade_id); }
std::string no_file(std::string_view id) { return fmt::format("no file {}", id); }
std::string no_tag(std::string_view id) { return fmt::format("no tag {}", id); }
std::string tag_exists(std::string_view name) { return fmt::format("a tag {} exists", name); }

// The reading with a decimal point comes first: for 1,234 the arguments are 1234, then 1.234.
std::string number_two_ways(std::string_view cell, std::string_view as_point, std::string_view as_comma) {
  return fmt::format("\"{}\" reads as {} or as {}, and the file's other numbers do not show which", cell, as_point,
                     as_comma);
}

std::string above_max_contracts(std::uint64_t max) {
  return fmt::format("must be at most {} contracts (the most one order may hold)", max);
}

// `bound` arrives as text, so its digits print just as the caller wrote them.
std::string above_price_bound(std::string_view bound, std::string_view root) {
  return fmt::format("must be at most {} for {}", bound, root);
}

std::string cannot_read_contract(std::string_view text) {
  // The added backslashes keep a quote inside the text apart from the closing one: NQ"Z prints as
  // "NQ\"Z".
  std::string quoted;
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return fmt::format("cannot read the contract \"{}\"", quoted);
}

// Only exactly 1 takes the singular, so 0 gives "0 trades had no exit yet and stay open."
std::string trades_without_exit(std::uint64_t n) {
  return fmt::format("{} trade{} had no exit yet and {} open.", n, n == 1 ? "" : "s", n == 1 ? "stays" : "stay");
}
// Noun ending and verb stand side by side, so one placeholder takes both: " was" for 1, "s were"
// otherwise.
std::string unfilled_orders_left_out(std::uint64_t n) {
  return fmt::format("{} unfilled or cancelled order{} left out.", n, n == 1 ? " was" : "s were");
}
std::string open_positions_left_out(std::uint64_t n) {
  return fmt::format("{} open position{} left out.", n, n == 1 ? " was" : "s were");
}
std::string orders_not_filled(std::uint64_t n) {
  return fmt::format("{} order{} not filled (cancelled or working) and left out.", n, n == 1 ? " was" : "s were");
}
std::string rows_not_read(std::uint64_t n) {
  return fmt::format("{} row{} could not be read and {} left out.", n, n == 1 ? "" : "s", n == 1 ? "was" : "were");
}
std::string not_that_export(std::string_view requested, std::string_view read) {
  return fmt::format("this is not a {} export: its columns are {}'s", requested, read);
}
std::string unknown_time_zone(std::string_view text) { return fmt::format("unknown time zone {}", text); }
std::string no_account(std::string_view id) { return fmt::format("no account {}", id); }
// The verb follows the number of roots: NQ alone gives "NQ has", NQ and ES give "NQ, ES have".
std::string no_point_value(const std::vector<std::string>& roots) {
  return fmt::format("{} {} no known point value: P&L is counted at $1 a point.", fmt::join(roots, ", "),
                     roots.size() == 1 ? "has" : "have");
}

}  // namespace corvane::journal::msg
