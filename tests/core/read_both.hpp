#pragma once
// Reading a declared type from JSON text and from the parsed value of the same text, for
// the tests of the core records: both inputs must agree on the record or on the refusal's
// words, and a refusal read from text must say where it stopped.
#include <string>
#include <utility>
#include <string_view>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::core::testing {

// Reads `text` both ways. Repeated keys belong to text alone (a parsed value keeps the
// last one), and an over-long array form is worded by each input on its own: check those
// with json::from_text.
template <class T>
json::Result<T> read_both(std::string_view text, bool text_errors_have_position = true) {
  auto from_text = json::from_text<T>(text);
  auto tree = json::parse(text);
  EXPECT_TRUE(tree.has_value()) << text;
  if (!tree) return from_text;
  auto from_value = json::from_value<T>(*tree);
  EXPECT_EQ(from_text.has_value(), from_value.has_value()) << text;
  if (!from_text && !from_value) {
    EXPECT_EQ(from_value.error().message, from_text.error().message) << text;
    if (text_errors_have_position) {
      EXPECT_TRUE(from_text.error().has_position()) << text;
    }
  }
  return from_value;
}

// The words of the refusal of `text` in both inputs, or "<read>".
template <class T>
std::string refusal_both(std::string_view text, bool text_errors_have_position = true) {
  auto r = read_both<T>(text, text_errors_have_position);
  return r ? std::string("<read>") : r.error().message;
}

// Where the inputs word a refusal each their own way (a plain enum met as neither a
// string nor an object is "expected value" in text): {from the value, from text}.
template <class T>
std::pair<std::string, std::string> refusals(std::string_view text) {
  auto tree = json::parse(text);
  EXPECT_TRUE(tree.has_value()) << text;
  auto from_value = tree ? json::from_value<T>(*tree) : json::Result<T>(std::unexpected(tree.error()));
  auto from_text = json::from_text<T>(text);
  return {from_value ? "<read>" : from_value.error().message, from_text ? "<read>" : from_text.error().message};
}

// The record read both ways (a failed read fails the test and gives T{}).
template <class T>
T accepted_both(std::string_view text) {
  auto r = read_both<T>(text);
  EXPECT_TRUE(r.has_value()) << text << ": " << (r ? std::string() : r.error().to_string());
  return r ? std::move(*r) : T{};
}

// A value written as compact text (declared key order) and as a printed value tree
// (keys in byte order).
template <class T>
std::pair<std::string, std::string> written_both(const T& v) {
  return {json::to_text(v), json::print(json::to_value(v))};
}

}  // namespace corvane::core::testing
