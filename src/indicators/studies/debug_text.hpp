#pragma once
// The one writer of a study's description text, `Name { field: value, … }`. The text
// names the study and every setting it computes with, so the indicators service keys a
// built-in study by its digest: equal settings print equal texts, and any difference in a
// setting changes the text.
//
// Values: counts in decimal digits; floats in their shortest round-trip form with ".0"
// on whole values, in exponent form (1e16, 1e-5) from 1e16 up or below 1e-4 and not 0;
// strings quoted with backslash escapes; enums by name; lists in brackets; options as
// `Some(…)` or `None`; nested records in the same form. Pure functions, safe from any
// thread.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::indicators::debug {

std::string number(double v);
std::string count(std::uint64_t v);
std::string quote(std::string_view s);
std::string strings(const std::vector<std::string>& list);
std::string option(const std::optional<double>& v);
// `[a, b, …]` of texts already written.
std::string list(std::initializer_list<std::string> items);
// `name { field: value, … }`; a record without fields prints `name {  }`.
std::string record(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> fields);

}  // namespace corvane::indicators::debug
