#pragma once
// Reading records in tests: the record or a failed expectation, and the message of a
// refused read (from JSON text without its position, or from a value tree).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::testing {

namespace json = corvane::core::json;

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

template <class T>
std::string written(const T& v) {
  return json::to_text(v);
}

}  // namespace corvane::testing
