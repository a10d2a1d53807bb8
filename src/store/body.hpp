#pragma once
// Stored JSON bodies: reading a column's text whole as a record kind, and
// writing a record as compact JSON text.
//
// Reading goes through the JSON record layer, so texts are refused with its
// exact messages and positions ("json: trailing characters at line 1
// column 3"). Writing refuses what would not read back: a non-finite number
// would be written as null and make the body unreadable where a number is
// required, and list reads are all-or-nothing, so one bad body could stop a
// whole load. Pure functions, safe from any thread.
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "store/error.hpp"
#include "store/row.hpp"

namespace corvane::store {

inline StoreError json_error(const core::json::Error& e) { return StoreError::Json{e.to_string()}; }

// Whether a value holds a NaN or an infinity anywhere.
bool has_non_finite(const core::json::Value& v);

template <class T>
StoreResult<T> decode_body(std::string_view text) {
  auto r = core::json::from_text<T>(text);
  if (!r) return std::unexpected(json_error(r.error()));
  return std::move(*r);
}

inline StoreResult<std::string> encode_body(const core::json::Value& v) {
  if (has_non_finite(v)) {
    return std::unexpected(StoreError::Json{"a number that is not finite cannot be stored"});
  }
  return core::json::print(v);
}

template <class T>
StoreResult<std::string> encode_body(const T& v) {
  std::string text = core::json::to_text(v);
  // A non-finite float is written as null; only a read-back shows whether
  // the record still reads with that null.
  if (auto back = core::json::from_text<T>(text); !back) {
    return std::unexpected(StoreError::Json{"the record does not read back as written: " + back.error().to_string()});
  }
  return text;
}

// The JSON decoder of a column: TEXT read whole as T.
template <class T>
StoreResult<T> read_json(const Row& row, int index) {
  auto text = row.text_view(index);
  if (!text) return std::unexpected(std::move(text).error());
  return decode_body<T>(*text);
}

}  // namespace corvane::store
