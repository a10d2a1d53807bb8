/*
 * Turns selector text into a list of steps and walks those steps through a JSON tree.
 * Selector::parse scans the trimmed text once from left to right, gathering plain names in a
 * buffer and passing the inside of each bracket to read_bracket, so the steps stand in text order.
 * Selector::select then starts at the given value and feeds the result of one step_into call to
 * the next until a step finds nothing. Results point into the caller's value, not into the
 * Selector.
 */
#include "intel/source/select/selector.hpp"

#include <charconv>
#include <optional>

#include "core/json/messages.hpp"
#include "core/text.hpp"

namespace corvane::intel {

namespace json = core::json;

namespace {

// Views of string literals, so read_bracket can return one without owning it; parse copies it into
// the SelectorError.
constexpr std::string_view kEmptyStep = "an empty step";
constexpr std::string_view kUnclosed = "an unclosed [";
constexpr std::string_view kStrayClose = "a ] without [";
constexpr std::string_view kBadBracket = "[\u2026] holds an index, a \"key\" or key=value";
constexpr std::string_view kFilterKey = "a filter needs a key: [name=value]";

// The size test comes first: it keeps front() off empty text and stops a lone quote from counting
// as its own partner.
bool quoted_pair(std::string_view text) {
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

// An optional sign and one or more ASCII digits, nothing else, within 64 bits.
std::optional<std::int64_t> read_index(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  // Stops a lone sign, and guarantees that text.front() below has a character to read.
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars takes a "-" but not a "+".
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t out = 0;
  // Digits alone do not prove a fit: 9223372036854775808 is one past the largest value, sets ec
  // and is refused.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return out;
}

std::expected<SelectorStep, std::string_view> read_bracket(std::string_view inner) {
  inner = core::trim_unicode_whitespace(inner);
  // Quotes are tested before digits, so ["0"] is the member named 0 while [0] is the first
  // element.
  if (quoted_pair(inner)) return KeyStep{std::string(inner.substr(1, inner.size() - 2))};
  if (auto index = read_index(inner)) return IndexStep{*index};
  const auto eq = inner.find('=');
  if (eq == std::string_view::npos) return std::unexpected(kBadBracket);
  // The first "=" splits, so [a=b=c] has the key a and the value b=c.
  const auto key = core::trim_unicode_whitespace(inner.substr(0, eq));
  if (key.empty()) return std::unexpected(kFilterKey);
  auto value = core::trim_unicode_whitespace(inner.substr(eq + 1));
  if (quoted_pair(value)) value = value.substr(1, value.size() - 2);
  return FilterStep{std::string(key), std::string(value)};
}

// The "]" that closes the bracket opened just before `from`, quoted parts skipped.
std::size_t closing_bracket(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      // A quoted "]" does not close: ['a]b'] ends at its last character. A quote without a partner
      // gives npos, which parse reports as an unclosed bracket.
      const auto end = text.find(c, i + 1);
      if (end == std::string_view::npos) return std::string_view::npos;
      i = end;
    } else if (c == ']') {
      return i;
    }
  }
  return std::string_view::npos;
}

const json::Value* step_into(const SelectorStep& step, const json::Value& current) {
  if (const auto* key = std::get_if<KeyStep>(&step)) {
    return current.is_object() ? current.as_object().find(key->name) : nullptr;
  }
  if (!current.is_array()) return nullptr;
  const auto& items = current.as_array();
  if (const auto* at = std::get_if<IndexStep>(&step)) {
    std::int64_t i = at->index;
    const auto size = static_cast<std::int64_t>(items.size());
    // With 3 items, -1 becomes 2 and is found; -4 becomes -1 and the range check below refuses it.
    if (i < 0) i += size;
    if (i < 0 || i >= size) return nullptr;
    return &items[static_cast<std::size_t>(i)];
  }
  // The one alternative left; a fourth kind of step would make std::get throw here, so it needs
  // its own branch above.
  const auto& filter = std::get<FilterStep>(step);
  for (const auto& item : items) {
    if (!item.is_object()) continue;
    const auto* member = item.as_object().find(filter.key);
    // Compared as text, so [strike=5000] matches both the number 5000 and the string "5000".
    if (member && json_value_text(*member) == filter.value) return &item;
  }
  return nullptr;
}

}  // namespace

std::string SelectorError::to_string() const { return "selector " + json::msg::quoted(text) + ": " + message; }

std::expected<Selector, SelectorError> Selector::parse(std::string_view text) {
  const auto fail = [&](std::string_view why) {
    return std::unexpected(SelectorError{std::string(text), std::string(why)});
  };
  Selector out;
  std::string_view rest = core::trim_unicode_whitespace(text);
  // Taken before the "$" goes, so "$.levels" keeps that text while its single step is levels.
  out.text_ = std::string(rest);
  if (!rest.empty() && rest.front() == '$') {
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  }
  // The delimiters are ASCII, and no byte of a multi-byte UTF-8 character is, so reading
  // bytes reads characters.
  std::string pending;
  // Does nothing without a pending name, which lets a "." or "[" follow a "]" without adding an
  // empty key.
  const auto flush = [&] {
    if (!pending.empty()) out.steps_.push_back(KeyStep{std::exchange(pending, {})});
  };
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const char c = rest[i];
    if (c == '.') {
      // An empty buffer is a fault at the very start only; in rows[-1].price the bracket has
      // already added a step.
      if (pending.empty() && out.steps_.empty()) return fail(kEmptyStep);
      flush();
      if (i + 1 == rest.size() || rest[i + 1] == '.') return fail(kEmptyStep);
    } else if (c == '[') {
      flush();
      const auto close = closing_bracket(rest, i + 1);
      if (close == std::string_view::npos) return fail(kUnclosed);
      auto step = read_bracket(rest.substr(i + 1, close - i - 1));
      if (!step) return fail(step.error());
      out.steps_.push_back(std::move(*step));
      // The loop's ++i then moves on to the character after the "]".
      i = close;
    } else if (c == ']') {
      return fail(kStrayClose);
    } else {
      pending += c;
    }
  }
  // The last name has no delimiter after it; without this call data.spot would lose spot.
  flush();
  return out;
}

const json::Value* Selector::select(const json::Value& value) const {
  const json::Value* current = &value;
  for (const auto& step : steps_) {
    current = step_into(step, *current);
    if (!current) return nullptr;
  }
  return current;
}

// The Selector dies on return, but the pointer leads into `value` and stays good.
const json::Value* select_path(std::string_view selector, const json::Value& value) {
  auto parsed = Selector::parse(selector);
  return parsed ? parsed->select(value) : nullptr;
}

std::string json_value_text(const json::Value& value) {
  if (value.is_null()) return {};
  // Printing a string as JSON would add quotes, and [type=zero_gamma] would then match no string.
  if (value.is_string()) return value.as_string();
  return json::print(value);
}

}  // namespace corvane::intel
