#pragma once
// Writer: what every codec writes to, compact JSON text or a value tree alike.
//
// Text: keys in the order written, no whitespace; strings escape \" \\ \b \t \n \f \r and
// other bytes below 0x20 as \u00xx (lower-case hex), everything else is written as is;
// doubles in their shortest round-trip form (1.0, 0.25, 1e16, 1.5e20, 1e-7); NaN and
// the infinities as null. Value: objects sort their keys; the same value prints the same
// text as written directly except for key order.
//
// A writer belongs to one write on one thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace corvane::core::json {

class Writer {
 public:
  // Appends compact text to `out`.
  explicit Writer(std::string& out) : out_(&out) {}
  // Builds a value tree; take it with `take()` after the last token.
  Writer() = default;

  bool is_text() const { return out_ != nullptr; }

  // Stored records keep every digit of their decimals: with this set, decimal codecs
  // write their exact text as the number (text mode only) in place of the nearest
  // double. Results and events keep the double form their readers expect.
  void set_exact_decimals(bool on) { exact_decimals_ = on; }
  bool exact_decimals() const { return exact_decimals_ && out_ != nullptr; }
  // A number token written as given: plain JSON number syntax, checked by the caller.
  void raw_number(std::string_view digits);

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
      before_value();
      const std::size_t at = out_->size();
      out_->resize(at + n + 2);
      char* p = out_->data() + at;
      p[0] = '"';
      fill(p + 1);
      p[n + 1] = '"';
    } else {
      std::string text(n, '\0');
      fill(text.data());
      put(Value(std::move(text)));
    }
  }
  void value(const Value& v);

  void begin_object();
  void key(std::string_view k);
  // The same key with its text already escaped and quoted, colon included (`"k":`),
  // as a record's declaration keeps it.
  void key(std::string_view k, std::string_view quoted);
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
  void before_value();
  Value& put(Value v);

  std::string* out_ = nullptr;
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

}  // namespace corvane::core::json
