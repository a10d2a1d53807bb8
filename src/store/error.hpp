#pragma once
// The one error of every store operation, and its display texts.
// Plain values, safe from any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

namespace corvane::store {

// An error of the SQLite layer: SQLite's own result codes and message, or one
// of the layer's own failures (a query without rows, a wrong parameter count,
// a column that does not decode), which carry code 0.
struct SqliteError {
  int code = 0;           // primary result code, 0 for the layer's own errors
  int extended_code = 0;  // extended result code
  std::string message;    // the display text

  std::string to_string() const { return message; }
};

class StoreError {
 public:
  struct Sqlite {
    SqliteError error;
  };
  // The connection pool's error; its text is the pool's display text.
  struct Pool {
    std::string message;
  };
  // A JSON reading or writing failure; the text carries line and column when
  // the reader has them.
  struct Json {
    std::string message;
  };
  struct Io {
    std::filesystem::path path;
    std::error_code source;
  };
  struct Migration {
    std::int64_t version = 0;
    std::string message;
  };
  struct Conflict {
    std::int64_t expected = 0;
    std::int64_t found = 0;
  };
  struct NotFound {
    std::string what;
  };
  struct BlobCorrupt {
    std::string id;
    std::string reason;
  };
  struct InvalidArgument {
    std::string message;
  };

  using Variant = std::variant<Sqlite, Pool, Json, Io, Migration, Conflict, NotFound, BlobCorrupt,
                               InvalidArgument>;

  template <typename T>
    requires std::is_constructible_v<Variant, T&&>
  StoreError(T&& v) : value_(std::forward<T>(v)) {}  // NOLINT: implicit by design

  // The SQLite layer's own failure with the given display text.
  static StoreError sqlite(std::string message) { return Sqlite{SqliteError{0, 0, std::move(message)}}; }

  const Variant& value() const { return value_; }
  template <typename T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // The display text, e.g. "sqlite: database is locked".
  std::string to_string() const;

 private:
  Variant value_;
};

template <typename T>
using StoreResult = std::expected<T, StoreError>;

}  // namespace corvane::store
