/*
 * Turns columns of the current SQLite row into C++ values, with each value decoder checking the
 * storage class first so that SQLite's own coercions (such as text to number) do not hide a wrong
 * type. Decoders are layered: text and opt_text end in text_view, while u32, flag, count and
 * opt_integer go through integer, so a type rule is changed in one place. The opt_ forms test for
 * NULL before delegating, because the plain forms reject it. Failures come back as StoreError
 * values, and the only shared state is the borrowed statement pointer.
 */
#include "store/row.hpp"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

namespace corvane::store {
namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_NULL: return "Null";
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    default: return "Blob";
  }
}

}  // namespace

std::optional<std::string> utf8_error(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII, eight bytes at a time.
    std::uint64_t word = 0;
    // The bounds test must come first, as it keeps memcpy inside the buffer; memcpy also allows
    // unaligned reads. The mask finds any byte with its top bit set. With 11 ASCII bytes, one pass
    // moves i to 8 and the byte path below handles the other three.
    while (i + sizeof word <= n && (std::memcpy(&word, s + i, sizeof word), (word & 0x8080808080808080ULL) == 0))
      i += sizeof word;
    if (i == n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms of ASCII. For the same
    // reason E0 needs a second byte from A0 and F0 one from 90; F4 stops at 8F, the end of Unicode
    // at U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
      width = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      width = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      width = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    // Count how many bytes of the sequence are well formed.
    std::size_t good = 1;
    for (std::size_t k = 1; k < width; ++k) {
      // Input that ends mid-sequence gets its own message: E2 82 at the end passes k = 1, then k =
      // 2 runs past n.
      if (i + k >= n) {
        return fmt::format("incomplete utf-8 byte sequence from index {}", i);
      }
      const unsigned char b = s[i + k];
      const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
      // For E2 82 41 the first two bytes fit and 41 does not, so the text says 2 bytes from the
      // index of E2.
      if (!ok) return fmt::format("invalid utf-8 sequence of {} bytes from index {}", good, i);
      ++good;
    }
    i += width;
  }
  return std::nullopt;
}

int Row::column_count() const { return sqlite3_column_count(stmt_); }

std::string_view Row::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

StoreError Row::type_error(int index) const {
  return StoreError::sqlite(fmt::format("Invalid column type {} at index: {}, name: {}",
                                        storage_class_name(sqlite3_column_type(stmt_, index)), index,
                                        column_name(index)));
}

StoreResult<std::string_view> Row::text_view(int index) const {
  // The type has to be read before sqlite3_column_text, since SQLite leaves the reported type
  // undefined after a conversion.
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return std::unexpected(type_error(index));
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked for after the text call, this is the length of the UTF-8 form, so embedded zero bytes
  // stay in the view.
  const int len = sqlite3_column_bytes(stmt_, index);
  std::string_view view = p ? std::string_view(p, static_cast<std::size_t>(len)) : std::string_view();
  if (auto err = utf8_error(view)) {
    return std::unexpected(StoreError::sqlite(fmt::format("{} at index {}", *err, index)));
  }
  return view;
}

StoreResult<std::string> Row::text(int index) const {
  auto v = text_view(index);
  if (!v) return std::unexpected(std::move(v).error());
  return std::string(*v);
}

StoreResult<std::optional<std::string>> Row::opt_text(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string>();
  auto v = text(index);
  if (!v) return std::unexpected(std::move(v).error());
  return std::optional<std::string>(std::move(*v));
}

StoreResult<void> Row::texts(int first, std::initializer_list<std::string*> into) const {
  for (auto* target : into) {
    // Targets before a failing column have already been overwritten, so callers should discard
    // them all on error.
    auto v = text(first++);
    if (!v) return std::unexpected(std::move(v).error());
    *target = std::move(*v);
  }
  return {};
}

StoreResult<void> Row::opt_texts(int first, std::initializer_list<std::optional<std::string>*> into) const {
  for (auto* target : into) {
    auto v = opt_text(first++);
    if (!v) return std::unexpected(std::move(v).error());
    *target = std::move(*v);
  }
  return {};
}

StoreResult<std::int64_t> Row::integer(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return std::unexpected(type_error(index));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

StoreResult<std::optional<std::int64_t>> Row::opt_integer(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::int64_t>();
  auto v = integer(index);
  if (!v) return std::unexpected(std::move(v).error());
  return std::optional<std::int64_t>(*v);
}

StoreResult<std::uint32_t> Row::u32(int index) const {
  auto v = integer(index);
  if (!v) return std::unexpected(std::move(v).error());
  // Compared in 64 bits before narrowing; otherwise 4294967296 would wrap to 0.
  if (*v < 0 || *v > static_cast<std::int64_t>(UINT32_MAX)) {
    return std::unexpected(
        StoreError::sqlite(fmt::format("Integer {} out of range at index {}", *v, index)));
  }
  return static_cast<std::uint32_t>(*v);
}

StoreResult<bool> Row::flag(int index) const {
  auto v = integer(index);
  if (!v) return std::unexpected(std::move(v).error());
  return *v != 0;
}

StoreResult<double> Row::real(int index) const {
  switch (sqlite3_column_type(stmt_, index)) {
    // Integers beyond 2^53 in magnitude may lose their low digits here.
    case SQLITE_INTEGER: return static_cast<double>(sqlite3_column_int64(stmt_, index));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt_, index);
    default: return std::unexpected(type_error(index));
  }
}

StoreResult<std::optional<double>> Row::opt_real(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<double>();
  auto v = real(index);
  if (!v) return std::unexpected(std::move(v).error());
  return std::optional<double>(*v);
}

StoreResult<std::vector<std::uint8_t>> Row::bytes(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_BLOB) return std::unexpected(type_error(index));
  const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int len = sqlite3_column_bytes(stmt_, index);
  // SQLite returns a null pointer for a zero-length blob, so this is an empty value and not an
  // error.
  if (!p || len <= 0) return std::vector<std::uint8_t>();
  return std::vector<std::uint8_t>(p, p + len);
}

StoreResult<std::uint64_t> Row::count(int index) const {
  auto v = integer(index);
  if (!v) return std::unexpected(std::move(v).error());
  // Without the clamp, a stored -1 would become 18446744073709551615.
  return *v < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(*v);
}

}  // namespace corvane::store
