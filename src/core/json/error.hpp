#pragma once
// The one error of reading JSON: a message and, when it arose while reading JSON text,
// the line and column where reading stopped. Plain value.
#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace corvane::core::json {

struct Error {
  std::string message;
  std::uint32_t line = 0;    // 1-based; 0 means no position
  std::uint32_t column = 0;  // bytes of the line read up to the point; 0 at a line start

  Error() = default;
  explicit Error(std::string msg) : message(std::move(msg)) {}
  Error(std::string msg, std::uint32_t l, std::uint32_t c)
      : message(std::move(msg)), line(l), column(c) {}

  bool has_position() const { return line != 0; }
  // The message, followed by " at line L column C" when a position is known.
  std::string to_string() const;

  friend bool operator==(const Error&, const Error&) = default;
};

using Status = std::expected<void, Error>;
template <class T>
using Result = std::expected<T, Error>;

}  // namespace corvane::core::json

// Propagates a failed Status/Result from the current function (which must return a
// Status or Result). For codec authors.
#define CORVANE_JSON_TRY(expr)                              \
  do {                                                      \
    if (auto corvane_json_try_ = (expr); !corvane_json_try_) \
      return std::unexpected(std::move(corvane_json_try_.error())); \
  } while (false)
