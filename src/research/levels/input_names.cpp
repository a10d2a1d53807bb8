/*
 * Sorts level names into initial-balance lines and vendor levels by their prefix, and reports the
 * first name or window a study cannot use. Matching is done on a trimmed, lower-cased copy, while
 * refusals quote the text as written.
 */
#include "research/levels/input_names.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "store/levels_repo.hpp"

namespace corvane::research {

namespace {

// Must stay lower case, as it is compared with folded text. The final dot keeps a name such as
// `corvane.ibx.high` out.
constexpr std::string_view kPrefix = "corvane.ib.";

std::string folded(std::string_view name) { return core::ascii_lower(core::trim_unicode_space(name)); }

}  // namespace

bool is_initial_balance_line(std::string_view name) { return folded(name).starts_with(kPrefix); }

std::expected<std::string_view, std::string> parse_initial_balance_line(std::string_view name) {
  const std::string text = folded(name);
  if (text.starts_with(kPrefix)) {
    const std::string_view level = std::string_view(text).substr(kPrefix.size());
    // Returns `known`, which has static storage, and not `level`, which points into the local
    // `text` and would dangle after the return.
    for (const std::string_view known : kInitialBalanceLevels)
      if (level == known) return known;
  }
  return std::unexpected(fmt::format("{} is not an initial balance line; use corvane.ib. with one of {}", name,
                                     fmt::join(kInitialBalanceLevels, ", ")));
}

std::optional<std::string> check_level_inputs(std::span<const std::string> levels,
                                              const std::optional<TimeWindow>& window, const core::Timeframe& tf) {
  for (const std::string& name : levels) {
    // Branching on the prefix alone gives a misspelt line such as `corvane.ib.hgh` the
    // initial-balance refusal with its list of levels.
    if (is_initial_balance_line(name)) {
      if (auto line = parse_initial_balance_line(name); !line) return std::move(line.error());
    } else if (auto parsed = store::parse_level_name(name); !parsed) {
      return std::move(parsed.error());
    }
  }
  if (window) {
    if (auto resolved = window->resolve(); !resolved) return std::move(resolved.error());
    if (tf.unit == core::TimeUnit::sessions) return "a time-of-day window needs intraday bars, not " + tf.to_string();
  }
  return std::nullopt;
}

}  // namespace corvane::research
