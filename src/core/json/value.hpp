#pragma once
// The JSON value tree of the system.
//
// Six kinds: null, boolean, number, string, array, object. A number holds exactly one
// of: an unsigned 64-bit integer (every non-negative integer), a signed 64-bit integer
// (negative integers only) or a finite double. An object keeps one entry per key,
// sorted by the keys' bytes (a key sorts before every longer key it begins); inserting
// a key that is present replaces its value. So a value always prints the same text.
//
// Plain value type: a copy is a deep copy; safe to share read-only between threads.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace corvane::core::json {

enum class Kind : std::uint8_t {
  null,
  boolean,
  unsigned_int,  // 0 .. 2^64-1
  signed_int,    // negative values only when made by the parser or the writers
  floating,      // a double (finite in any value built by this library)
  string,
  array,
  object,
};

class Value;

// Object entries sorted by key bytes, each key once.
class Object {
 public:
  using Entry = std::pair<std::string, Value>;

  Object() = default;
  Object(std::initializer_list<Entry> entries);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const Entry* begin() const;
  const Entry* end() const;
  Entry* begin();
  Entry* end();

  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Inserts null under `key` when absent; returns the slot.
  Value& operator[](std::string_view key);
  void insert_or_assign(std::string key, Value value);
  bool erase(std::string_view key);

  friend bool operator==(const Object& a, const Object& b);

  // For the reader's buffered bodies only: appends in document order, keeping repeats,
  // which breaks the sorted invariant until `normalize` runs.
  void append_unsorted(std::string key, Value value);
  void adopt_unsorted(std::vector<Entry> entries) { entries_ = std::move(entries); }
  // Sorts by key (stable) and keeps the last of repeated keys.
  void normalize();

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  using Array = std::vector<Value>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int n) { set_int(n); }
  Value(long n) { set_int(n); }
  Value(long long n) { set_int(n); }
  Value(unsigned n) : v_(static_cast<std::uint64_t>(n)) {}
  Value(unsigned long n) : v_(static_cast<std::uint64_t>(n)) {}
  Value(unsigned long long n) : v_(static_cast<std::uint64_t>(n)) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  static Value array() { return Value(Array{}); }
  static Value object() { return Value(Object{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_number() const {
    return kind() == Kind::unsigned_int || kind() == Kind::signed_int || kind() == Kind::floating;
  }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Accessors; calling one for another kind is a programmer error (asserted).
  bool as_bool() const { return std::get<bool>(v_); }
  std::uint64_t as_uint() const { return std::get<std::uint64_t>(v_); }
  std::int64_t as_int() const { return std::get<std::int64_t>(v_); }
  double as_double() const { return std::get<double>(v_); }
  const std::string& as_string() const { return std::get<std::string>(v_); }
  std::string& as_string() { return std::get<std::string>(v_); }
  const Array& as_array() const { return std::get<Array>(v_); }
  Array& as_array() { return std::get<Array>(v_); }
  const Object& as_object() const { return std::get<Object>(v_); }
  Object& as_object() { return std::get<Object>(v_); }

  // Object conveniences: `v["key"]` turns a null into an empty object first.
  Value& operator[](std::string_view key);
  const Value* find(std::string_view key) const;
  // Array convenience: turns a null into an empty array first.
  void push_back(Value v);

  friend bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

 private:
  template <class I>
  void set_int(I n) {
    if (n < 0) {
      v_ = static_cast<std::int64_t>(n);
    } else {
      v_ = static_cast<std::uint64_t>(n);
    }
  }

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      v_;
};

inline const Object::Entry* Object::begin() const { return entries_.data(); }
inline const Object::Entry* Object::end() const { return entries_.data() + entries_.size(); }
inline Object::Entry* Object::begin() { return entries_.data(); }
inline Object::Entry* Object::end() { return entries_.data() + entries_.size(); }

// Compact JSON text of a value (keys in the object's order, no whitespace).
std::string print(const Value& v);
void print_to(const Value& v, std::string& out);

}  // namespace corvane::core::json
