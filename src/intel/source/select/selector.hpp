#pragma once
// The selector language of level-source specs: the short texts (`levels`, `data.spot`,
// `levels[type=zero_gamma].price`, `['a.b']`, `rows[-1]`) that name one place in a
// vendor's JSON answer. A selector is dotted names, bracketed indexes, quoted keys and
// key=value filters, nothing more (no wildcards, recursion, slices or escapes), and picks
// at most one value. Spec validation parses them, answer extraction, request runs,
// history downloads and dry runs evaluate them.
//
// Pure functions over immutable values, safe from any thread. Evaluation borrows into
// the value it is given and copies nothing.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value.hpp"

namespace corvane::intel {

// The member of that exact name (byte for byte) of an object.
struct KeyStep {
  std::string name;
  friend bool operator==(const KeyStep&, const KeyStep&) = default;
};
// The element at that position of an array; a negative index counts from the end.
struct IndexStep {
  std::int64_t index = 0;
  friend bool operator==(const IndexStep&, const IndexStep&) = default;
};
// The first object element of an array whose member `key` has the text `value`
// (json_value_text).
struct FilterStep {
  std::string key;
  std::string value;
  friend bool operator==(const FilterStep&, const FilterStep&) = default;
};
using SelectorStep = std::variant<KeyStep, IndexStep, FilterStep>;

// A selector that does not parse: the text as the caller passed it (untrimmed) and one
// of five fixed reasons.
struct SelectorError {
  std::string text;
  std::string message;
  // selector "levels[0": an unclosed [  (the text quoted with escapes)
  std::string to_string() const;
  friend bool operator==(const SelectorError&, const SelectorError&) = default;
};

class Selector {
 public:
  // Trims the text, drops a leading "$" (and a "." right after it), then reads the steps;
  // the first fault ends the reading.
  static std::expected<Selector, SelectorError> parse(std::string_view text);

  // The value the steps lead to inside `value`, or null when a step finds nothing. The
  // empty selector gives `value` itself. The result lives as long as `value`.
  const core::json::Value* select(const core::json::Value& value) const;

  const std::string& text() const { return text_; }  // trimmed
  const std::vector<SelectorStep>& steps() const { return steps_; }

 private:
  std::string text_;
  std::vector<SelectorStep> steps_;
};

// Parse and evaluate; a text that does not parse finds nothing, like one that matches
// nothing (callers that must tell them apart parse first).
const core::json::Value* select_path(std::string_view selector, const core::json::Value& value);

// The text of a value as selectors compare it: "" for null, a string as it is, anything
// else as compact JSON (5000, true, [1,2], {"a":1}).
std::string json_value_text(const core::json::Value& value);

}  // namespace corvane::intel
