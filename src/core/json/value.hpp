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
// One member of an object (defined after Value, so that Object never needs Value complete).
struct ObjectEntry;

// Object entries sorted by key bytes, each key once.
class Object {
 public:
  using Entry = ObjectEntry;

  Object() = default;
  Object(std::initializer_list<Entry> entries);

  std::size_t size() const;
  bool empty() const;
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
  void adopt_unsorted(std::vector<Entry> entries);
  // Sorts by key (stable) and keeps the last of repeated keys.
  void normalize();

 private:
  std::vector<Entry> entries_;
};

class Value {
 public:
  using Array = std::vector<Value>;

  Value();
  Value(std::nullptr_t);
  Value(bool b);
  Value(int n);
  Value(long n);
  Value(long long n);
  Value(unsigned n);
  Value(unsigned long n);
  Value(unsigned long long n);
  Value(double d);
  Value(const char* s);
  Value(std::string_view s);
  Value(std::string s);
  Value(Array a);
  Value(Object o);
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value array();
  static Value object();

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_number() const {
    return kind() == Kind::unsigned_int || kind() == Kind::signed_int || kind() == Kind::floating;
  }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Accessors; calling one for another kind is a programmer error (throws
  // std::bad_variant_access).
  bool as_bool() const;
  std::uint64_t as_uint() const;
  std::int64_t as_int() const;
  double as_double() const;
  const std::string& as_string() const;
  std::string& as_string();
  const Array& as_array() const;
  Array& as_array();
  const Object& as_object() const;
  Object& as_object();

  // Object conveniences: `v["key"]` turns a null into an empty object first.
  Value& operator[](std::string_view key);
  const Value* find(std::string_view key) const;
  // Array convenience: turns a null into an empty array first.
  void push_back(Value v);

  friend bool operator==(const Value& a, const Value& b);

 private:
  void set_int(long long n);

  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      v_;
};

struct ObjectEntry {
  std::string first;
  Value second;

  ObjectEntry() = default;
  template <class K, class V>
  ObjectEntry(K&& key, V&& value) : first(std::forward<K>(key)), second(std::forward<V>(value)) {}
  friend bool operator==(const ObjectEntry&, const ObjectEntry&) = default;
};

inline void Value::set_int(long long n) {
  if (n < 0) {
    v_ = static_cast<std::int64_t>(n);
  } else {
    v_ = static_cast<std::uint64_t>(n);
  }
}

inline Value::Value() = default;
inline Value::Value(std::nullptr_t) {}
inline Value::Value(bool b) : v_(b) {}
inline Value::Value(int n) { set_int(n); }
inline Value::Value(long n) { set_int(n); }
inline Value::Value(long long n) { set_int(n); }
inline Value::Value(unsigned n) : v_(static_cast<std::uint64_t>(n)) {}
inline Value::Value(unsigned long n) : v_(static_cast<std::uint64_t>(n)) {}
inline Value::Value(unsigned long long n) : v_(static_cast<std::uint64_t>(n)) {}
inline Value::Value(double d) : v_(d) {}
inline Value::Value(const char* s) : v_(std::string(s)) {}
inline Value::Value(std::string_view s) : v_(std::string(s)) {}
inline Value::Value(std::string s) : v_(std::move(s)) {}
inline Value::Value(Array a) : v_(std::move(a)) {}
inline Value::Value(Object o) : v_(std::move(o)) {}
inline Value::Value(const Value&) = default;
inline Value::Value(Value&&) noexcept = default;
inline Value& Value::operator=(const Value&) = default;
inline Value& Value::operator=(Value&&) noexcept = default;
inline Value::~Value() = default;

inline Value Value::array() { return Value(Array{}); }
inline Value Value::object() { return Value(Object{}); }
inline bool Value::as_bool() const { return std::get<bool>(v_); }
inline std::uint64_t Value::as_uint() const { return std::get<std::uint64_t>(v_); }
inline std::int64_t Value::as_int() const { return std::get<std::int64_t>(v_); }
inline double Value::as_double() const { return std::get<double>(v_); }
inline const std::string& Value::as_string() const { return std::get<std::string>(v_); }
inline std::string& Value::as_string() { return std::get<std::string>(v_); }
inline const Value::Array& Value::as_array() const { return std::get<Array>(v_); }
inline Value::Array& Value::as_array() { return std::get<Array>(v_); }
inline const Object& Value::as_object() const { return std::get<Object>(v_); }
inline Object& Value::as_object() { return std::get<Object>(v_); }
inline bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

inline void Object::adopt_unsorted(std::vector<Entry> entries) { entries_ = std::move(entries); }
inline std::size_t Object::size() const { return entries_.size(); }
inline bool Object::empty() const { return entries_.empty(); }
inline const Object::Entry* Object::begin() const { return entries_.data(); }
inline const Object::Entry* Object::end() const { return entries_.data() + entries_.size(); }
inline Object::Entry* Object::begin() { return entries_.data(); }
inline Object::Entry* Object::end() { return entries_.data() + entries_.size(); }

// Compact JSON text of a value (keys in the object's order, no whitespace).
std::string print(const Value& v);
void print_to(const Value& v, std::string& out);

}  // namespace corvane::core::json
