/*
 * Turns an alert's steps into the English title a trader reads, and numbers into short text.
 * condition_title starts with the symbol and appends one step_words phrase per step; step_words
 * takes its names from operand_words, which formats fixed values through trim_number. Everything
 * is built from the arguments with no shared state. Nothing here checks a step for sense: whatever
 * it is given gets worded.
 */
#include "alerts/io/words.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/unicode_case.hpp"

namespace corvane::alerts::io {

namespace {

// These follow the subject directly, so they read as verbs. Subjects that are trades, prints or
// stacked imbalances return from step_words before this is used.
constexpr std::string_view op_words(AlertOp op) {
  switch (op) {
    case AlertOp::crosses_above: return "crosses above";
    case AlertOp::crosses_below: return "crosses below";
    case AlertOp::crosses: return "crosses";
    case AlertOp::above: return "is above";
    case AlertOp::below: return "is below";
    case AlertOp::at_least: return "is at least";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn when an operator is added without words.
  return "";
}

// The leading space belongs to the phrase, so `either` adds nothing at all and callers can append
// the result without a test.
constexpr std::string_view side_text(FlowSide side) {
  switch (side) {
    case FlowSide::ask: return " at the ask";
    case FlowSide::bid: return " at the bid";
    case FlowSide::either: return "";
  }
  return "";
}

// Unlike side_text this goes before the noun, so the space trails: "a " + "buy " + "stacked
// imbalance".
constexpr std::string_view stack_side_text(FlowSide side) {
  switch (side) {
    case FlowSide::ask: return "buy ";
    case FlowSide::bid: return "sell ";
    case FlowSide::either: return "";
  }
  return "";
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_alnum(char c) { return is_ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_month_code(char c) { return std::string_view("FGHJKMNQUVXZ").find(c) != std::string_view::npos; }

// " 9" for inputs {"length": 9}, then the same for "period"; nothing without either.
std::string length_text(const OperandInputs& inputs) {
  // The order matters: with both keys present the length is shown and the period is left out.
  for (std::string_view key : {"length", "period"}) {
    auto it = inputs.find(std::string(key));
    if (it != inputs.end()) return " " + core::json::to_text(it->second);
  }
  return {};
}

}  // namespace

std::string trim_number(double value) {
  // NaN and infinities are answered first, because to_chars would spell them its own way and the
  // trimming below expects a decimal point.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[400];  // the largest double at six decimals fits in 316 characters
  // to_chars ignores the locale, so the separator is a point everywhere. It writes no terminator,
  // hence the view built from `end`.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
  if (ec != std::errc{}) return "NaN";
  // Six decimals guarantee a point, which stops the first loop before it reaches the whole part:
  // 100.000000 becomes "100." and then "100", never "1".
  std::string_view text(buf, static_cast<std::size_t>(end - buf));
  while (!text.empty() && text.back() == '0') text.remove_suffix(1);
  while (!text.empty() && text.back() == '.') text.remove_suffix(1);
  return std::string(text);
}

std::string symbol_text(std::string_view symbol) {
  const auto dot = symbol.find('.');
  if (dot == std::string_view::npos) return std::string(symbol);
  const std::string_view head = symbol.substr(0, dot);
  const std::size_t n = head.size();
  // The length test comes first and keeps head[n - 2] in bounds. For ESH7.CME the head has 4
  // characters, '7' is a digit and 'H' a month code, giving "ES H7". In NQZ26 the character before
  // the last is '2', so it is no match and stays joined.
  bool contract = n >= 3 && n <= 5 && is_ascii_digit(head[n - 1]) && is_month_code(head[n - 2]) &&
                  head[0] >= 'A' && head[0] <= 'Z';
  // Checks the characters before the month code. Writing i + 2 < n avoids the wrap of n - 2 on an
  // unsigned size.
  for (std::size_t i = 0; contract && i + 2 < n; ++i) contract = is_ascii_alnum(head[i]);
  if (!contract) return std::string(head);
  return fmt::format("{} {}", head.substr(0, n - 2), head.substr(n - 2));
}

std::string operand_words(const Operand& operand) {
  return std::visit(
      [](const auto& o) -> std::string {
        using K = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<K, Operand::Price>) {
          return "price";
        } else if constexpr (std::is_same_v<K, Operand::Value>) {
          return trim_number(o.value);
        } else if constexpr (std::is_same_v<K, Operand::Level>) {
          return o.label ? *o.label : o.key;
        } else if constexpr (std::is_same_v<K, Operand::IndicatorLine>) {
          return o.name ? fmt::format("{} ({})", o.label, *o.name) : o.label;
        } else if constexpr (std::is_same_v<K, Operand::Drawing>) {
          return o.label ? *o.label : std::string("a drawn line");
        } else if constexpr (std::is_same_v<K, Operand::BigTrade>) {
          return fmt::format("a big trade{}", side_text(o.side));
        } else if constexpr (std::is_same_v<K, Operand::Print>) {
          return fmt::format("a print{}", side_text(o.side));
        } else if constexpr (std::is_same_v<K, Operand::StackedImbalance>) {
          return fmt::format("a {}stacked imbalance", stack_side_text(o.side));
        } else {
          // The last branch asserts its type, so a new operand kind fails to compile here until it
          // is given words.
          static_assert(std::is_same_v<K, Operand::Plot>);
          if (o.label) return *o.label;
          std::string words = core::unicode_upper(o.indicator) + length_text(o.inputs);
          // A plot keyed like its indicator adds nothing: "ema" with length 9 reads "EMA 9", while
          // plot "upper" of "bb" with length 20 reads "BB 20 upper".
          if (o.plot != o.indicator) words += " " + o.plot;
          return words;
        }
      },
      operand.kind);
}

std::string step_words(const AlertStep& step, const core::Timeframe& interval, bool same_target) {
  const std::string target = same_target ? std::string("it") : operand_words(step.target);
  const bool on_close = step.on == EvaluateOn::bar_close;
  const std::string close_clause = on_close ? fmt::format(" on a {} close", interval.to_string()) : std::string();
  // For the three order-flow subjects the target is a minimum size or stack, so the phrase has its
  // own verb and uses neither the operator nor the close clause.
  if (const auto* b = step.subject.as<Operand::BigTrade>()) {
    return fmt::format("prints a big trade of at least {}{}", target, side_text(b->side));
  }
  if (const auto* p = step.subject.as<Operand::Print>()) {
    return fmt::format("prints at least {}{} in one print", target, side_text(p->side));
  }
  if (const auto* s = step.subject.as<Operand::StackedImbalance>()) {
    return fmt::format("returns to a {}stacked imbalance of at least {} {}", stack_side_text(s->side), target,
                       target == "1" ? "row" : "rows");
  }
  if (step.subject.is<Operand::Price>()) {
    // Above and below on a bar close become "a 5m bar closes above 21500"; crossings keep their
    // verb and take the clause at the end, "crosses above 21500 on a 5m close".
    if (step.op == AlertOp::above || step.op == AlertOp::below) {
      if (!on_close) return fmt::format("{} {}", op_words(step.op), target);
      return fmt::format("a {} bar closes {} {}", interval.to_string(), step.op == AlertOp::above ? "above" : "below",
                         target);
    }
    return fmt::format("{} {}{}", op_words(step.op), target, close_clause);
  }
  return fmt::format("{} {} {}{}", operand_words(step.subject), op_words(step.op), target, close_clause);
}

std::string condition_title(std::string_view symbol, const core::Timeframe& interval,
                            std::span<const AlertStep> steps, bool keeps_window, std::uint32_t within_bars) {
  std::string title = symbol_text(symbol);
  for (std::size_t i = 0; i < steps.size(); ++i) {
    title += i == 0 ? " " : ", then ";
    // Only the step just before counts, since "it" must point at the last name read. With targets
    // A, B, A the third step names A again in full.
    const bool same = i > 0 && steps[i - 1].target.same_as(steps[i].target);
    title += step_words(steps[i], interval, same);
  }
  if (keeps_window) title += fmt::format(" within {} bar{}", within_bars, within_bars == 1 ? "" : "s");
  return title;
}

std::string condition_title(const Alert& alert) {
  // The 0 for a missing window is printed only if keeps_window() is true.
  return condition_title(alert.symbol, alert.interval, alert.steps, alert.keeps_window(),
                         alert.within_bars.value_or(0));
}

}  // namespace corvane::alerts::io
