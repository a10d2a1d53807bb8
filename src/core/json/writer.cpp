#include "core/json/writer.hpp"

#include "core/json/key_order.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <algorithm>

namespace corvane::core::json {
namespace {

// 0: written as is; otherwise the escape letter, or 'u' for \u00xx.
constexpr auto kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

// Bytes `s` takes once escaped, quotes not counted.
std::size_t escaped_size(std::string_view s) {
  std::size_t n = s.size();
  for (const char c : s) {
    const char e = kEscape[static_cast<unsigned char>(c)];
    if (e != 0) n += e == 'u' ? 5 : 1;
  }
  return n;
}

// Writes `s` quoted and escaped at `out`, which has room for escaped_size(s) + 2 bytes;
// answers the end.
char* put_escaped(char* out, std::string_view s, std::size_t escaped) {
  *out++ = '"';
  if (escaped == s.size()) {
    detail::copy_short(out, s.data(), s.size());
    out += s.size();
  } else {
    for (const char c : s) {
      const char e = kEscape[static_cast<unsigned char>(c)];
      if (e == 0) {
        *out++ = c;
      } else if (e == 'u') {
        static constexpr char kHex[] = "0123456789abcdef";
        const auto u = static_cast<unsigned char>(c);
        const char esc[6] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 15]};
        std::memcpy(out, esc, 6);
        out += 6;
      } else {
        *out++ = '\\';
        *out++ = e;
      }
    }
  }
  *out++ = '"';
  return out;
}

}  // namespace

void write_escaped_string(std::string& out, std::string_view s) {
  const std::size_t escaped = escaped_size(s);
  const std::size_t at = out.size();
  // The length answered is the one asked for, not the count handed in: the library of
  // g++ 12 hands in the grown capacity when the string had to grow.
  out.resize_and_overwrite(at + escaped + 2, [&](char* p, std::size_t) {
    return static_cast<std::size_t>(put_escaped(p + at, s, escaped) - p);
  });
}

void Writer::grow(std::size_t n) {
  const std::size_t used = cur_ ? static_cast<std::size_t>(cur_ - out_->data()) : out_->size();
  const auto keep = [](char*, std::size_t size) { return size; };
  // The string's own growth (doubling) where the room runs out; then all its capacity
  // as room, the bytes past the text left as they are. (No growth happens inside
  // resize_and_overwrite here, so the size handed to `keep` is the one asked for.)
  if (used + n > out_->capacity()) out_->reserve(std::max(used + n, 2 * out_->capacity()));
  out_->resize_and_overwrite(out_->capacity(), keep);
  cur_ = out_->data() + used;
  end_ = out_->data() + out_->size();
}

void Writer::close() {
  out_->resize(static_cast<std::size_t>(cur_ - out_->data()));
  cur_ = end_ = nullptr;
}

void Writer::write_literal(std::string_view text) {
  char* p = room(text.size() + 1);
  if (need_comma_) *p++ = ',';
  detail::copy_short(p, text.data(), text.size());
  cur_ = p + text.size();
  done_value();
}

Value& Writer::put(Value v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    has_root_ = true;
    return root_;
  }
  Value& top = *stack_.back();
  if (top.is_array()) {
    top.as_array().push_back(std::move(v));
    return top.as_array().back();
  }
  Object& o = top.as_object();
  o.insert_or_assign(pending_key_, std::move(v));
  return *o.find(pending_key_);
}

void Writer::null() {
  if (out_) {
    write_literal("null");
  } else {
    put(Value());
  }
}

void Writer::boolean(bool b) {
  if (out_) {
    write_literal(b ? std::string_view("true") : std::string_view("false"));
  } else {
    put(Value(b));
  }
}

void Writer::integer(std::int64_t n) {
  if (out_) {
    char* p = room(22);
    if (need_comma_) *p++ = ',';
    cur_ = std::to_chars(p, p + 21, n).ptr;
    done_value();
  } else {
    put(Value(static_cast<long long>(n)));
  }
}

void Writer::uinteger(std::uint64_t n) {
  if (out_) {
    char* p = room(22);
    if (need_comma_) *p++ = ',';
    cur_ = std::to_chars(p, p + 21, n).ptr;
    done_value();
  } else {
    put(Value(static_cast<unsigned long long>(n)));
  }
}

void Writer::number(double d) {
  if (out_) {
    char* p = room(kDoubleTextMax + 1);
    if (need_comma_) *p++ = ',';
    cur_ = write_double(p, d);
    done_value();
  } else {
    put(std::isfinite(d) ? Value(d) : Value());
  }
}

void Writer::compact_number(double d) {
  constexpr double kTwoTo53 = 9007199254740992.0;
  if (std::isfinite(d) && std::fabs(d) < kTwoTo53 && d == std::trunc(d)) {
    integer(static_cast<std::int64_t>(d));
    return;
  }
  number(d);
}

void Writer::raw_number(std::string_view digits) {
  if (out_) {
    char* p = room(digits.size() + 1);
    if (need_comma_) *p++ = ',';
    detail::copy_short(p, digits.data(), digits.size());
    cur_ = p + digits.size();
    done_value();
  } else {
    double d = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), d);
    put(Value(d));
  }
}

void Writer::printed(std::string_view text) {
  assert(out_ && "a printed value goes only into text");
  char* p = room(text.size() + 1);
  if (need_comma_) *p++ = ',';
  detail::copy_short(p, text.data(), text.size());
  cur_ = p + text.size();
  done_value();
}

void Writer::string(std::string_view s) {
  if (out_) {
    const std::size_t escaped = escaped_size(s);
    char* p = room(escaped + 3);
    if (need_comma_) *p++ = ',';
    cur_ = put_escaped(p, s, escaped);
    done_value();
  } else {
    put(Value(s));
  }
}

void Writer::value(const Value& v) {
  if (out_) {
    // The value printer appends to the string itself: the text so far made exact first.
    if (cur_) close();
    if (need_comma_) *out_ += ',';
    print_to(v, *out_);
    need_comma_ = true;  // left closed: the next token takes up from the string's end
  } else {
    put(v);
  }
}

void Writer::begin_object() {
  if (out_) {
    if (auto* order = key_order_of(*this)) order->open_object();
    char* p = room(2);
    if (need_comma_) *p++ = ',';
    *p++ = '{';
    cur_ = p;
    ++depth_;
    need_comma_ = false;
    return;
  }
  stack_.push_back(&put(Value::object()));
}

void Writer::key(std::string_view k) {
  if (out_) {
    if (auto* order = key_order_of(*this)) order->note_key(k);
    const std::size_t escaped = escaped_size(k);
    char* p = room(escaped + 4);
    if (need_comma_) *p++ = ',';
    p = put_escaped(p, k, escaped);
    *p++ = ':';
    cur_ = p;
    need_comma_ = false;
  } else {
    pending_key_.assign(k);
  }
}

void Writer::end_object() {
  if (out_) {
    if (auto* order = key_order_of(*this)) order->close_object();
    *room(1) = '}';
    ++cur_;
    --depth_;
    done_value();
  } else {
    stack_.pop_back();
  }
}

void Writer::begin_array() {
  if (out_) {
    char* p = room(2);
    if (need_comma_) *p++ = ',';
    *p++ = '[';
    cur_ = p;
    ++depth_;
    need_comma_ = false;
    return;
  }
  stack_.push_back(&put(Value::array()));
}

void Writer::end_array() {
  if (out_) {
    *room(1) = ']';
    ++cur_;
    --depth_;
    done_value();
  } else {
    stack_.pop_back();
  }
}

Value Writer::take() {
  assert(!out_ && stack_.empty());
  has_root_ = false;
  return std::move(root_);
}

}  // namespace corvane::core::json
