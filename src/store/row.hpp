#pragma once
// One result row of a stepped statement and the column decoders that every
// row reader uses. Each decoder accepts exactly the storage classes it names
// and answers StoreError::Sqlite with a fixed text for anything else:
//   "Invalid column type Text at index: 1, name: data"
//   "Integer 4294967296 out of range at index 2"
// The only conversion is INTEGER to floating point.
//
// A Row borrows the statement: use it only until the next step or reset, on
// the thread that holds the connection.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/error.hpp"

struct sqlite3_stmt;

namespace corvane::store {

class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}

  int column_count() const;
  std::string_view column_name(int index) const;

  // TEXT that is valid UTF-8.
  StoreResult<std::string> text(int index) const;
  // As `text`, but the view lives only until the next step.
  StoreResult<std::string_view> text_view(int index) const;
  // NULL or TEXT.
  StoreResult<std::optional<std::string>> opt_text(int index) const;
  // The columns from `first` on, one per target in order, as `text` and `opt_text` read
  // them; the first failure is the answer.
  StoreResult<void> texts(int first, std::initializer_list<std::string*> into) const;
  StoreResult<void> opt_texts(int first, std::initializer_list<std::optional<std::string>*> into) const;
  StoreResult<std::int64_t> integer(int index) const;
  StoreResult<std::optional<std::int64_t>> opt_integer(int index) const;
  // INTEGER from 0 to 4,294,967,295.
  StoreResult<std::uint32_t> u32(int index) const;
  // INTEGER: 0 is false, anything else true.
  StoreResult<bool> flag(int index) const;
  // REAL, or INTEGER converted to the nearest double.
  StoreResult<double> real(int index) const;
  StoreResult<std::optional<double>> opt_real(int index) const;
  // BLOB, also of length 0.
  StoreResult<std::vector<std::uint8_t>> bytes(int index) const;
  // INTEGER read as an unsigned count; a negative stored value reads as 0.
  StoreResult<std::uint64_t> count(int index) const;

 private:
  StoreError type_error(int index) const;
  sqlite3_stmt* stmt_;
};

// The UTF-8 check the text decoders use; answers the error text (without the
// column position) when `bytes` is not valid UTF-8.
std::optional<std::string> utf8_error(std::string_view bytes);

// Saturating conversion of an in-memory count to its stored form.
constexpr std::int64_t stored_count(std::uint64_t n) {
  return n > static_cast<std::uint64_t>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
}

}  // namespace corvane::store
