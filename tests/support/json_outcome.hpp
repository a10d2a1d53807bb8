#pragma once
// What the record layer makes of a JSON text, as a short string for table tests: "ok",
// or the error's text. `value_outcome` reads a parsed value (as tool inputs and the
// window's requests are read: no position); `text_outcome` reads the text itself (as
// stored records are) and cuts the " at line L column C" off its error.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace corvane::testing {

template <class T>
std::string value_outcome(std::string_view text) {
  auto v = core::json::parse(text);
  EXPECT_TRUE(v) << text;
  if (!v) return "not JSON";
  auto r = core::json::from_value<T>(*v);
  return r ? "ok" : r.error().to_string();
}

template <class T>
std::string text_outcome(std::string_view text) {
  auto r = core::json::from_text<T>(text);
  if (r) return "ok";
  auto message = r.error().to_string();
  return message.substr(0, message.rfind(" at line "));
}

}  // namespace corvane::testing
