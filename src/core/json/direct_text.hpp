#pragma once
// Helpers for writers that put a hot message's text straight into a string, without
// the record writer in between (a series update, a quote): the text is the record's
// own, byte for byte, with the parts that seldom change written once by the declared
// fields' own codecs and kept.
//
// - `same_text`: equal texts, the short ones compared a word at a time in place;
// - `append_field_value`: a declared field's value as its codec writes it, appended;
// - `TextRoom`: a cursor writing into room made beforehand in a string, for the bytes a
//   writer sizes itself; a value written by its codec goes through the record writer.
//
// Threading: plain functions and a cursor owned by one write on one thread.
#include <cassert>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/json/writer.hpp"

namespace corvane::core::json {

// Equal texts. Most compared here are a few bytes long: those are compared a word at a
// time in place, without a call.
inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n > 16) return std::memcmp(a.data(), b.data(), n) == 0;
  if (n >= 8) {
    std::uint64_t x[2], y[2];
    std::memcpy(&x[0], a.data(), 8);
    std::memcpy(&y[0], b.data(), 8);
    std::memcpy(&x[1], a.data() + n - 8, 8);
    std::memcpy(&y[1], b.data() + n - 8, 8);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
  }
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The value of field `f` of `record` (a record of the type `f` is declared on),
// written through its declared codec and appended to `out`.
inline void append_field_value(std::string& out, const Field& f, const void* record) {
  Writer w(out);
  f.ops->write(w, static_cast<const char*>(record) + f.offset);
}

// Writes into room made in `out` beforehand, enough for everything but what is written
// by a codec: before one of those, `out` is cut to the text so far, and the room is made
// again after it. `close()` leaves `out` holding exactly the text written.
class TextRoom {
 public:
  TextRoom(std::string& out, std::size_t room) : out_(out), room_(room) { open(); }
  TextRoom(const TextRoom&) = delete;
  TextRoom& operator=(const TextRoom&) = delete;

  void put(std::string_view s) {
    detail::copy_short(p_, s.data(), s.size());
    p_ += s.size();
  }
  void put(char c) { *p_++ = c; }
  char* at() const { return p_; }
  // Moves the cursor past `n` bytes written at at().
  void skip(std::size_t n) { p_ += n; }
  template <class Int>
  void integer(Int v) {
    p_ = std::to_chars(p_, p_ + 21, v).ptr;
  }
  void number(double d) { p_ = write_double(p_, d); }
  // `n` bytes that need no escaping, written at the cursor by `fill(char*)`, quoted.
  template <class Fill>
  void quoted(std::size_t n, Fill&& fill) {
    *p_++ = '"';
    fill(p_);
    p_ += n;
    *p_++ = '"';
  }
  // A value appended to the exact text by its codec.
  template <class T>
  void codec(const T& v) {
    close();
    append_text(v, out_);
    open();
  }
  // Leaves `out` holding exactly the text written.
  void close() {
    assert(p_ <= end_ && "a text outgrew the room made for it");
    out_.resize(static_cast<std::size_t>(p_ - out_.data()));
  }

 private:
  void open() {
    const std::size_t at = out_.size();
    const std::size_t size = at + room_;
    // The bytes past the text are written before anything reads them: they are not
    // cleared. (The size answered is the one asked for: g++ 12's library may hand the
    // callback the grown capacity.)
    out_.resize_and_overwrite(size, [size](char*, std::size_t) { return size; });
    p_ = out_.data() + at;
    end_ = out_.data() + size;
  }

  std::string& out_;
  std::size_t room_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

}  // namespace corvane::core::json
