#include "core/json/writer.hpp"

#include <array>
#include <cassert>
#include <charconv>
#include <cmath>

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

}  // namespace

void write_escaped_string(std::string& out, std::string_view s) {
  out += '"';
  const char* p = s.data();
  const char* end = p + s.size();
  const char* run = p;
  for (; p < end; ++p) {
    char e = kEscape[static_cast<unsigned char>(*p)];
    if (e == 0) continue;
    out.append(run, p);
    if (e == 'u') {
      static constexpr char kHex[] = "0123456789abcdef";
      auto c = static_cast<unsigned char>(*p);
      char buf[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      out.append(buf, 6);
    } else {
      out += '\\';
      out += e;
    }
    run = p + 1;
  }
  out.append(run, end);
  out += '"';
}

void Writer::before_value() {
  if (need_comma_) *out_ += ',';
  need_comma_ = true;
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
    before_value();
    *out_ += "null";
  } else {
    put(Value());
  }
}

void Writer::boolean(bool b) {
  if (out_) {
    before_value();
    *out_ += b ? "true" : "false";
  } else {
    put(Value(b));
  }
}

void Writer::integer(std::int64_t n) {
  if (out_) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_->append(buf, r.ptr);
  } else {
    put(Value(static_cast<long long>(n)));
  }
}

void Writer::uinteger(std::uint64_t n) {
  if (out_) {
    before_value();
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out_->append(buf, r.ptr);
  } else {
    put(Value(static_cast<unsigned long long>(n)));
  }
}

void Writer::number(double d) {
  if (out_) {
    before_value();
    write_double(*out_, d);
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
    before_value();
    out_->append(digits);
  } else {
    double d = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), d);
    put(Value(d));
  }
}

void Writer::string(std::string_view s) {
  if (out_) {
    before_value();
    write_escaped_string(*out_, s);
  } else {
    put(Value(s));
  }
}

void Writer::value(const Value& v) {
  if (out_) {
    before_value();
    print_to(v, *out_);
  } else {
    put(v);
  }
}

void Writer::begin_object() {
  if (out_) {
    before_value();
    *out_ += '{';
    need_comma_ = false;
    return;
  }
  stack_.push_back(&put(Value::object()));
}

void Writer::key(std::string_view k) {
  if (out_) {
    if (need_comma_) *out_ += ',';
    write_escaped_string(*out_, k);
    *out_ += ':';
    need_comma_ = false;
  } else {
    pending_key_.assign(k);
  }
}

void Writer::key(std::string_view k, std::string_view quoted) {
  if (out_) {
    if (need_comma_) *out_ += ',';
    out_->append(quoted);
    need_comma_ = false;
  } else {
    pending_key_.assign(k);
  }
}

void Writer::end_object() {
  if (out_) {
    *out_ += '}';
    need_comma_ = true;
  } else {
    stack_.pop_back();
  }
}

void Writer::begin_array() {
  if (out_) {
    before_value();
    *out_ += '[';
    need_comma_ = false;
    return;
  }
  stack_.push_back(&put(Value::array()));
}

void Writer::end_array() {
  if (out_) {
    *out_ += ']';
    need_comma_ = true;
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
