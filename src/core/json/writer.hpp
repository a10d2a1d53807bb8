#pragma once
// Writer: what every codec writes to, compact JSON text or a value tree alike.
//
// Text: keys in the order written, no whitespace; strings escape \" \\ \b \t \n \f \r and
// other bytes below 0x20 as \u00xx (lower-case hex), everything else is written as is;
// doubles in their shortest round-trip form (1.0, 0.25, 1e16, 1.5e20, 1e-7); NaN and
// the infinities as null. Value: objects sort their keys; the same value prints the same
// text as written directly except for key order.
//
// Text is written through the writer's own cursor into room it reserves in `out`: while
// an object or array is open, `out` holds spare bytes past the text. Whenever no
// object or array is open (after each complete top-level value) and once the writer is
// gone, `out` holds exactly the text written, so a caller may then read it or append
// to it; it must not touch `out` in the middle of a value.
//
// A writer belongs to one write on one thread.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace corvane::core::json {

namespace detail {
// A short copy without a call: keys and most values are a few bytes long.
inline void copy_short(char* to, const char* from, std::size_t n) {
  if (n >= 16) {
    std::memcpy(to, from, n);
  } else if (n >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + n - 8, from + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + n - 4, from + n - 4, 4);
  } else if (n > 0) {
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  }
}
}  // namespace detail

class Writer {
 public:
  // Appends compact text to `out`.
  explicit Writer(std::string& out) : out_(&out) {}
  // Builds a value tree; take it with `take()` after the last token.
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() {
    if (cur_) close();
  }

  bool is_text() const { return out_ != nullptr; }

  // Stored records keep every digit of their decimals: with this set, decimal codecs
  // write their exact text as the number (text mode only) in place of the nearest
  // double. Results and events keep the double form their readers expect.
  void set_exact_decimals(bool on) { exact_decimals_ = on; }
  bool exact_decimals() const { return exact_decimals_ && out_ != nullptr; }
  // A number token written as given: plain JSON number syntax, checked by the caller.
  void raw_number(std::string_view digits);
  // A whole value already printed as compact JSON (a printed tree's text), put in as
  // it stands. Text mode only: a writer that builds a tree takes the value itself.
  void printed(std::string_view text);
  // A number token of at most `max` bytes that `fill(char*)` writes in place, answering
  // its length; 0 writes nothing and answers false (text mode only: false in value mode).
  template <class Fill>
  bool number_in_place(std::size_t max, Fill&& fill) {
    if (!out_) return false;
    char* p = room(max + 1);
    *p = ',';
    p += need_comma_ ? 1 : 0;
    const std::size_t n = fill(p);
    if (n == 0) return false;
    cur_ = p + n;
    done_value();
    return true;
  }

  void null();
  void boolean(bool b);
  void integer(std::int64_t n);
  void uinteger(std::uint64_t n);
  void number(double d);  // non-finite: null
  // A number of a compact row: a whole value below 2^53 in magnitude as an integer
  // (20600, and 0 for -0.0), any other finite value in its shortest form, a non-finite
  // one as null. Every row codec writes its numbers through this one rule.
  void compact_number(double d);
  void string(std::string_view s);
  // A string of `n` bytes that need no escaping (base64, hex digits), which `fill(char*)`
  // writes in place: long packed texts go straight into the output, with no copy.
  template <class Fill>
  void plain_string(std::size_t n, Fill&& fill) {
    if (out_) {
      char* p = room(n + 3);
      if (need_comma_) *p++ = ',';
      p[0] = '"';
      fill(p + 1);
      p[n + 1] = '"';
      cur_ = p + n + 2;
      done_value();
    } else {
      std::string text(n, '\0');
      fill(text.data());
      put(Value(std::move(text)));
    }
  }
  void value(const Value& v);

  void begin_object();
  void key(std::string_view k);
  // The same key with its text already escaped and quoted, the comma before it and the
  // colon after it included (`,"k":`), as a record's declaration keeps it; the comma is
  // written only where one is due.
  void key(std::string_view k, std::string_view quoted) {
    if (!out_) {
      pending_key_.assign(k);
      return;
    }
    const std::size_t skip = need_comma_ ? 0 : 1;
    const std::size_t n = quoted.size() - skip;
    char* p = room(n);
    detail::copy_short(p, quoted.data() + skip, n);
    cur_ = p + n;
    need_comma_ = false;
  }
  void end_object();
  void begin_array();
  void end_array();

  // The finished value tree (value mode).
  Value take();

  // A codec that cannot write its value says why; the first refusal is kept and the
  // rest of the write goes on, so callers that care check `refusal()` once at the end.
  void refuse(std::string message) {
    if (!refusal_) refusal_ = std::move(message);
  }
  const std::optional<std::string>& refusal() const { return refusal_; }

 private:
  // Room for `n` more bytes at the cursor (text mode).
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
    return cur_;
  }
  void grow(std::size_t n);
  // Leaves `out` holding exactly the text written; the cursor reopens on the next token.
  void close();
  // After a value's last byte: a comma is due before the next, and a complete top-level
  // value leaves `out` exact.
  void done_value() {
    need_comma_ = true;
    if (depth_ == 0) close();
  }
  void write_literal(std::string_view text);
  Value& put(Value v);

  std::string* out_ = nullptr;
  char* cur_ = nullptr;  // next byte of text, inside `out`'s room; null while closed
  char* end_ = nullptr;  // end of the room
  std::size_t depth_ = 0;  // objects and arrays open (text mode)
  bool need_comma_ = false;
  bool exact_decimals_ = false;
  // Value mode.
  Value root_;
  std::vector<Value*> stack_;
  std::string pending_key_;
  bool has_root_ = false;
  std::optional<std::string> refusal_;
};

// Text helpers shared with the value printer and canonical JSON.
void write_escaped_string(std::string& out, std::string_view s);
void write_double(std::string& out, double d);
// The same double text written at `out`, which has room for kDoubleTextMax bytes;
// answers the end of the text.
inline constexpr std::size_t kDoubleTextMax = 32;
char* write_double(char* out, double d);

}  // namespace corvane::core::json
