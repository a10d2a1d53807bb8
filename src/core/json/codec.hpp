#pragma once
// The leaf-type customisation point of the record layer, and the built-in codecs.
//
// Every type that appears in a record has a `Codec<T>` with three static members:
//
//   template <> struct corvane::core::json::Codec<Timestamp> {   // at global scope
//     // Reads one value. Make every error through the source (src.error(...),
//     // src.invalid_type(...)) so that text input gets its line and column.
//     static Status read(Source& src, Timestamp& out);
//     // Writes one value (compact text or a value tree; the writer knows which).
//     static void write(Writer& w, const Timestamp& v);
//     // The type's JSON Schema, written in place; a field's own description replaces
//     // the "description" set here.
//     static Value schema(SchemaGen& g);
//   };
//
// A typical leaf reader:
//
//   Status Codec<Timestamp>::read(Source& src, Timestamp& out) {
//     auto s = src.scalar();
//     if (!s) return std::unexpected(std::move(s.error()));
//     switch (s->kind) {
//       case Kind::signed_int: out = Timestamp{s->i}; return {};
//       case Kind::string: ...parse s->text...; return std::unexpected(src.error("..."));
//       // Arrays and objects: invalid_type_any places the error as a reader that takes
//       // any value does (just inside the bracket).
//       case Kind::array: case Kind::object:
//         return std::unexpected(src.invalid_type_any("integer UTC nanoseconds, ..."));
//       default: return std::unexpected(src.invalid_type(*s, "integer UTC nanoseconds, ..."));
//     }
//   }
//
// Leaf codecs may build on the built-in ones: a text-valued id reads with
// `Codec<std::string>::read(src, out.text)` and describes itself with
// `auto s = schema::string_type(); schema::set_description(s, "A trading account.");`.
// Messages come from messages.hpp (msg::quoted, msg::plain_double_text, ...).
//
// Declare the specialisation in the type's own header, so that every record holding the
// type sees it. Records, plain enums, tagged unions and untagged choices need no Codec:
// they declare themselves with `json_decl` (declare.hpp) and the primary template below
// serves them.
//
// Built in: bool, the integer types (u8..u64, i8..i64), double, std::string, Value (any
// JSON), std::optional<T> (null reads as none), std::vector<T>, std::map<std::string, T>,
// std::pair<A, B> (a two-element array).
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/fwd.hpp"
#include "core/json/source.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace corvane::core::json {

// Argument of `json_decl`, the function by which a type declares itself (found by
// argument-dependent lookup, so declare it in the type's namespace).
template <class T>
struct Tag {};

template <class T>
concept Declared = requires { json_decl(Tag<T>{}); };

// The generic engines behind declared types (declare.cpp).
Status read_declared(Source& src, const Record& r, void* out);
Status read_declared(Source& src, const Enum& e, void* out);
Status read_declared(Source& src, const Union& u, void* out);
Status read_declared(Source& src, const Untagged& u, void* out);
void write_declared(Writer& w, const Record& r, const void* v);
void write_declared(Writer& w, const Enum& e, const void* v);
void write_declared(Writer& w, const Union& u, const void* v);
void write_declared(Writer& w, const Untagged& u, const void* v);
Value schema_declared(SchemaGen& g, const Record& r);
Value schema_declared(SchemaGen& g, const Enum& e);
Value schema_declared(SchemaGen& g, const Union& u);
Value schema_declared(SchemaGen& g, const Untagged& u);

template <class T>
struct Codec {
  static_assert(Declared<T>,
                "no JSON codec for this type: declare it with json_decl or specialise Codec");
  static Status read(Source& src, T& out) { return read_declared(src, json_decl(Tag<T>{}), &out); }
  static void write(Writer& w, const T& v) { write_declared(w, json_decl(Tag<T>{}), &v); }
  static Value schema(SchemaGen& g) { return schema_declared(g, json_decl(Tag<T>{})); }
};

// ---- Schema pieces shared by built-in and hand-written codecs (schema.cpp) ----
namespace schema {
// {"type": "string"} and friends.
Value string_type();
Value boolean_type();
Value double_type();
// {"type": "integer", "format": F, ...bounds} for an integer type of that format.
Value integer_type(std::string_view format, std::optional<std::int64_t> minimum,
                   std::optional<std::uint64_t> maximum);
// The allow-null rule: the schema changed so that it also accepts null.
Value allow_null(Value s);
// Sets "description" when `text` is not empty (true becomes an object).
void set_description(Value& s, std::string_view text);
Value list_of(Value items);
Value map_of(Value values);
// {"type": "array", "prefixItems": [...], "minItems": N, "maxItems": N}
Value tuple_of(Value::Array items);
}  // namespace schema

// ---- Built-in leaf readers (codec.cpp) ----
namespace detail {
Status read_bool(Source& src, bool& out);
Status read_unsigned(Source& src, std::uint64_t& out, std::uint64_t max, std::string_view name);
Status read_signed(Source& src, std::int64_t& out, std::int64_t min, std::int64_t max,
                   std::string_view name);
Status read_double(Source& src, double& out);
Status read_string(Source& src, std::string& out);
Status read_value(Source& src, Value& out);
// Null (consumed) or not: the optional reader's test.
Result<bool> read_null(Source& src);
// An optional text: the null test and the string read in one look at the value, with the
// answers and errors of the two.
Status read_optional_string(Source& src, std::optional<std::string>& out);
// Lists and maps: the element or entry reader is a thin per-type function.
// `reserve` is given the element count when the source knows it (at most 1 MiB worth).
Status read_list(Source& src, void* list, void (*clear)(void*),
                 void (*reserve)(void*, std::size_t), Status (*read_one)(Source&, void*));
Status read_map(Source& src, void* map, void (*clear)(void*),
                Status (*read_entry)(Source&, void*, std::string_view key));
// A fixed-size array ("a tuple of size N"): element i by read_at(src, tuple, i).
Status read_tuple(Source& src, void* tuple, std::size_t n,
                  Status (*read_at)(Source&, void*, std::size_t));

template <class T>
struct IntName;
template <> struct IntName<std::uint8_t> { static constexpr std::string_view name = "u8", format = "uint8"; };
template <> struct IntName<std::uint16_t> { static constexpr std::string_view name = "u16", format = "uint16"; };
template <> struct IntName<std::uint32_t> { static constexpr std::string_view name = "u32", format = "uint32"; };
template <> struct IntName<unsigned long> { static constexpr std::string_view name = "u64", format = "uint64"; };
template <> struct IntName<unsigned long long> { static constexpr std::string_view name = "u64", format = "uint64"; };
template <> struct IntName<std::int8_t> { static constexpr std::string_view name = "i8", format = "int8"; };
template <> struct IntName<std::int16_t> { static constexpr std::string_view name = "i16", format = "int16"; };
template <> struct IntName<std::int32_t> { static constexpr std::string_view name = "i32", format = "int32"; };
template <> struct IntName<long> { static constexpr std::string_view name = "i64", format = "int64"; };
template <> struct IntName<long long> { static constexpr std::string_view name = "i64", format = "int64"; };
}  // namespace detail

template <>
struct Codec<bool> {
  static Status read(Source& src, bool& out) { return detail::read_bool(src, out); }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static Value schema(SchemaGen&) { return schema::boolean_type(); }
};

template <class I>
  requires(std::integral<I> && !std::same_as<I, bool> && !std::same_as<I, char>)
struct Codec<I> {
  static Status read(Source& src, I& out) {
    if constexpr (std::is_unsigned_v<I>) {
      std::uint64_t v = 0;
      CORVANE_JSON_TRY(detail::read_unsigned(src, v, std::numeric_limits<I>::max(),
                                             detail::IntName<I>::name));
      out = static_cast<I>(v);
    } else {
      std::int64_t v = 0;
      CORVANE_JSON_TRY(detail::read_signed(src, v, std::numeric_limits<I>::min(),
                                           std::numeric_limits<I>::max(),
                                           detail::IntName<I>::name));
      out = static_cast<I>(v);
    }
    return {};
  }
  static void write(Writer& w, I v) {
    if constexpr (std::is_unsigned_v<I>) {
      w.uinteger(v);
    } else {
      w.integer(v);
    }
  }
  static Value schema(SchemaGen&) {
    if constexpr (std::is_unsigned_v<I>) {
      constexpr bool bounded = sizeof(I) <= 2;
      return schema::integer_type(detail::IntName<I>::format, 0,
                                  bounded ? std::optional<std::uint64_t>(std::numeric_limits<I>::max())
                                          : std::nullopt);
    } else if constexpr (sizeof(I) <= 2) {
      return schema::integer_type(detail::IntName<I>::format, std::numeric_limits<I>::min(),
                                  static_cast<std::uint64_t>(std::numeric_limits<I>::max()));
    } else {
      return schema::integer_type(detail::IntName<I>::format, std::nullopt, std::nullopt);
    }
  }
};

template <>
struct Codec<double> {
  static Status read(Source& src, double& out) { return detail::read_double(src, out); }
  static void write(Writer& w, double v) { w.number(v); }
  static Value schema(SchemaGen&) { return schema::double_type(); }
};

template <>
struct Codec<std::string> {
  static Status read(Source& src, std::string& out) { return detail::read_string(src, out); }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static Value schema(SchemaGen&) { return schema::string_type(); }
};

template <>
struct Codec<Value> {
  static Status read(Source& src, Value& out) { return detail::read_value(src, out); }
  static void write(Writer& w, const Value& v) { w.value(v); }
  static Value schema(SchemaGen&) { return Value(true); }
};

template <class T>
struct Codec<std::optional<T>> {
  static Status read(Source& src, std::optional<T>& out) {
    if constexpr (std::is_same_v<T, std::string>) return detail::read_optional_string(src, out);
    auto null = detail::read_null(src);
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
      out.reset();
      return {};
    }
    return Codec<T>::read(src, out.emplace());
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) {
      Codec<T>::write(w, *v);
    } else {
      w.null();
    }
  }
  static Value schema(SchemaGen& g) { return schema::allow_null(Codec<T>::schema(g)); }
};

template <class T, class A>
struct Codec<std::vector<T, A>> {
  using List = std::vector<T, A>;
  static Status read(Source& src, List& out) {
    return detail::read_list(
        src, &out, [](void* l) { static_cast<List*>(l)->clear(); },
        [](void* l, std::size_t n) {
          constexpr std::size_t kCap = (std::size_t{1} << 20) / (sizeof(T) ? sizeof(T) : 1);
          static_cast<List*>(l)->reserve(n < kCap ? n : kCap);
        },
        [](Source& s, void* l) { return Codec<T>::read(s, static_cast<List*>(l)->emplace_back()); });
  }
  static void write(Writer& w, const List& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static Value schema(SchemaGen& g) { return schema::list_of(Codec<T>::schema(g)); }
};

template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
  using Map = std::map<std::string, T, C, A>;
  static Status read(Source& src, Map& out) {
    return detail::read_map(
        src, &out, [](void* m) { static_cast<Map*>(m)->clear(); },
        [](Source& s, void* m, std::string_view key) {
          T& slot = (*static_cast<Map*>(m))[std::string(key)];
          slot = T{};
          return Codec<T>::read(s, slot);
        });
  }
  static void write(Writer& w, const Map& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      Codec<T>::write(w, e);
    }
    w.end_object();
  }
  static Value schema(SchemaGen& g) { return schema::map_of(Codec<T>::schema(g)); }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
  using Pair = std::pair<A, B>;
  static Status read(Source& src, Pair& out) {
    return detail::read_tuple(src, &out, 2, [](Source& s, void* p, std::size_t i) -> Status {
      auto& pr = *static_cast<Pair*>(p);
      return i == 0 ? Codec<A>::read(s, pr.first) : Codec<B>::read(s, pr.second);
    });
  }
  static void write(Writer& w, const Pair& v) {
    w.begin_array();
    Codec<A>::write(w, v.first);
    Codec<B>::write(w, v.second);
    w.end_array();
  }
  static Value schema(SchemaGen& g) {
    Value::Array items;
    items.push_back(Codec<A>::schema(g));
    items.push_back(Codec<B>::schema(g));
    return schema::tuple_of(std::move(items));
  }
};

// ---- Type-erased operations of a field's type, one table per type ----
struct TypeOps {
  Status (*read)(Source&, void*);
  void (*write)(Writer&, const void*);
  Value (*schema)(SchemaGen&);
  void (*reset)(void*);                      // value-initialise
  void (*assign)(void*, const void*);        // copy
  bool (*is_none)(const void*);              // optional without value (null when not optional)
  bool (*is_empty)(const void*);             // none, or an empty list, map or string
  bool (*is_false)(const void*);             // bool false
  bool (*is_zero)(const void*);              // arithmetic zero
  bool nullable;                             // null and absence read as none
};

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class T>
bool is_empty_of(const T& v) {
  if constexpr (IsOptional<T>::value) {
    if (!v.has_value()) return true;
    return is_empty_of(*v);
  } else if constexpr (requires { v.empty(); }) {
    return v.empty();
  } else {
    return false;
  }
}

template <class T>
constexpr TypeOps make_type_ops() {
  TypeOps ops{};
  ops.read = [](Source& s, void* p) { return Codec<T>::read(s, *static_cast<T*>(p)); };
  ops.write = [](Writer& w, const void* p) { Codec<T>::write(w, *static_cast<const T*>(p)); };
  ops.schema = [](SchemaGen& g) { return Codec<T>::schema(g); };
  ops.reset = [](void* p) { *static_cast<T*>(p) = T{}; };
  ops.assign = [](void* d, const void* s) { *static_cast<T*>(d) = *static_cast<const T*>(s); };
  if constexpr (IsOptional<T>::value) {
    ops.is_none = [](const void* p) { return !static_cast<const T*>(p)->has_value(); };
  }
  ops.is_empty = [](const void* p) { return is_empty_of(*static_cast<const T*>(p)); };
  if constexpr (std::same_as<T, bool>) {
    ops.is_false = [](const void* p) { return !*static_cast<const bool*>(p); };
  }
  if constexpr (std::is_arithmetic_v<T>) {
    ops.is_zero = [](const void* p) { return *static_cast<const T*>(p) == T{}; };
  }
  ops.nullable = IsOptional<T>::value;
  return ops;
}
}  // namespace detail

template <class T>
inline constexpr TypeOps type_ops = detail::make_type_ops<T>();

}  // namespace corvane::core::json
