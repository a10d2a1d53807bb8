#pragma once
// Reading records in tests: the record or a failed expectation, and the message of a
// refused read (from JSON text without its position, or from a value tree); and the
// same read both ways, from text and from the parsed value of that text, which must
// agree on the record or on the refusal's words.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::testing {

namespace json = corvane::core::json;

// The value of JSON text written in a test (a failed expectation, and null, when it is
// not JSON).
inline json::Value js(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

template <class T>
T read(std::string_view text) {
  auto r = json::from_text<T>(text);
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error().to_string());
  return r ? std::move(*r) : T{};
}

template <class T>
std::string refusal(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? "<accepted>" : r.error().message;
}

template <class T>
std::string value_refusal(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "<not json: " + v.error().to_string() + ">";
  auto r = json::from_value<T>(*v);
  return r ? "<accepted>" : r.error().message;
}

// A table row of texts read as one type: the text and how its read ends, kAccepted or
// the refusal's words (without a position).
inline constexpr std::string_view kAccepted = "<accepted>";
struct ReadRow {
  std::string text;
  std::string outcome;
};
template <class T>
void check_reads(const std::vector<ReadRow>& rows) {
  for (const auto& row : rows) EXPECT_EQ(refusal<T>(row.text), row.outcome) << row.text;
}
// The same, each text read from its parsed value (as tool calls and stored values are).
template <class T>
void check_value_reads(const std::vector<ReadRow>& rows) {
  for (const auto& row : rows) EXPECT_EQ(value_refusal<T>(row.text), row.outcome) << row.text;
}

template <class T>
std::string written(const T& v) {
  return json::to_text(v);
}

// Reads `text` both ways; a refusal read from text must say where it stopped unless
// `text_errors_have_position` is false. Repeated keys belong to text alone (a parsed
// value keeps the last one), and an over-long array form is worded by each input on its
// own: check those with json::from_text.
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

// The words of the refusal of `text` in both inputs, or "<accepted>".
template <class T>
std::string refusal_both(std::string_view text, bool text_errors_have_position = true) {
  auto r = read_both<T>(text, text_errors_have_position);
  return r ? std::string("<accepted>") : r.error().message;
}

// Where the inputs word a refusal each their own way (a plain enum met as neither a
// string nor an object is "expected value" in text): {from the value, from text}.
template <class T>
std::pair<std::string, std::string> refusals(std::string_view text) {
  return {value_refusal<T>(text), refusal<T>(text)};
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
  return {written(v), json::print(json::to_value(v))};
}

}  // namespace corvane::testing
