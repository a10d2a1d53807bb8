#pragma once
// Declarations of records, plain enums and tagged unions.
//
// A type declares itself once, with a `json_decl(Tag<T>)` function in its own namespace
// (found by argument-dependent lookup; a type made only of std parts, such as
// std::variant<std::int64_t, std::string>, declares it in namespace corvane::core::json);
// the one generic reader, writer and schema generator serve it from then on. Declare the
// function in the type's header and define it in a .cpp (or inline in the header):
//
//   // money.hpp
//   #include "core/json/fwd.hpp"
//   struct Money { ExactDecimal amount; Currency currency; };
//   const json::Record& json_decl(json::Tag<Money>);
//
//   // money.cpp
//   #include "core/json/declare.hpp"
//   const json::Record& json_decl(json::Tag<Money>) {
//     static const json::Record r =
//         json::record<Money>("Money", "An amount of money in a currency.")
//             .field("amount", &Money::amount, "The amount, as a decimal number.")
//             .field("currency", &Money::currency, "Currency of the amount.");
//     return r;
//   }
//
// Fields are listed in declaration order (the written key order and the array form's
// order). Presence: a field is required, unless its member is a std::optional (then
// "optional": absent or null reads as none, none is written as null) or it is marked
// `.defaulted()` (absent reads as T{}) or `.defaulted(value)`. Write-skip rules:
// `.skip_if_none()`, `.skip_if_empty()` (none, or an empty list/map/string),
// `.skip_if_false()`, `.skip_if_zero()`, `.skip_if_default()`. A second accepted key:
// `.alias("old")` (giving both is a duplicate). Length: `.max_bytes(n)` refuses a longer
// text in every read; a bounded read (a tool input, `Texts::bounded`) also holds every
// text inside a field to `.input_bytes(n)`, else to the default of its key (an id 256
// bytes, any other text 64 KiB). Bounds a handler checks in its own words are stated in
// the input schema with `.min_length`, `.max_length`, `.pattern`, `.min_items`,
// `.max_items`, `.minimum`, `.exclusive_minimum` and `.maximum`. Unknown keys are skipped
// unless the record says `.refuse_unknown()`; keys of which an input gives one at least
// (or exactly one) are stated with `.any_of_keys(...)` (`.one_of_keys(...)`). `.flatten(&R::member)` takes in every field
// of the declared
// record that the member holds, at this record's own level and in that record's order (a
// record that extends another one's object with keys of its own). A record read from an object only, never by position, says
// `.object_only()` (an array then fails as any other kind: "invalid type: sequence,
// expected struct {Name}"). A record is the "struct {Name}" of the error texts; records
// are read into R{} (default-constructible).
//
//   enum class Side { buy, sell };
//   const json::Enum& json_decl(json::Tag<Side>) {
//     static const json::Enum e = json::enumeration<Side>("Side", "Order side.")
//                                     .word(Side::buy, "buy")
//                                     .word(Side::sell, "sell");
//     return e;
//   }
//   // Words may carry descriptions: .word(Currency::usd, "USD", "US dollar.")
//   // An older word may still read: .alias(TileKind::markets, "watchlist")
//
//   struct UserOrigin {};
//   struct AgentOrigin { SessionId session_id; std::string provider; };
//   using Origin = std::variant<UserOrigin, AgentOrigin>;
//   const json::Record& json_decl(json::Tag<AgentOrigin>) {   // "struct variant Origin::Agent"
//     static const json::Record r = json::struct_variant<AgentOrigin>("Origin", "Agent")
//         .field("sessionId", &AgentOrigin::session_id, "The agent session.")
//         .field("provider", &AgentOrigin::provider, "Provider id.");
//     return r;
//   }
//   const json::Union& json_decl(json::Tag<Origin>) {
//     static const json::Union u = json::tagged_union<Origin>("Origin", "kind", "The origin.")
//         .unit<UserOrigin>("user", "The human user, through the UI.")
//         .variant<AgentOrigin>("agent", "An agent session.");
//     return u;
//   }
//   // Declare the variants in the order of the std::variant's alternatives (that order is
//   // the word list of "unknown variant" messages). A variant that is an ordinary record
//   // (json::record<...>) reads and writes the same; only its messages say "struct X".
//
// A declaration is built once (a function-local static) and then read-only: safe from
// any thread.
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/messages.hpp"

namespace corvane::core::json {

enum class Presence : std::uint8_t { required, optional, defaulted };
enum class Skip : std::uint8_t { never, if_none, if_empty, if_false, if_zero, if_default };

struct Field {
  std::string key;
  std::string description;
  std::size_t offset = 0;
  const TypeOps* ops = nullptr;
  Presence presence = Presence::required;
  Skip skip = Skip::never;
  // The default of a defaulted field (and the value skip-if-default compares with).
  std::shared_ptr<const void> default_value;
  bool (*equals)(const void*, const void*) = nullptr;  // for Skip::if_default
  std::vector<std::string> aliases;                     // further accepted keys
  std::string quoted_key;                               // `,"key":` as the text writer puts it
  // A text field's longest accepted value in bytes (0: no limit), and how to measure
  // the member read; a longer text fails the read.
  std::size_t max_bytes = 0;
  std::size_t (*text_bytes)(const void*) = nullptr;
  // The bound of a bounded read (a tool input) on every text inside this field, in bytes:
  // `input_bytes(n)`, else `max_bytes`, else the default of its key (`text_bound_of`).
  // Set when the record is made.
  std::size_t input_bytes = 0;
  // Schema keywords the field states beside its type ("minLength", "maximum", ...): bounds
  // that the tool's handler checks in its own words, so that the schema says them too.
  std::vector<std::pair<std::string, Value>> stated;
};

// The text bounds of a bounded read where a field declares none: a field whose key names
// an id (`id`, `ids`, `...Id`, `...Ids`) or an instrument or symbol takes at most
// kIdBytes, any other text kTextBytes.
inline constexpr std::size_t kIdBytes = 256;
inline constexpr std::size_t kTextBytes = 65'536;
std::size_t text_bound_of(std::string_view key);

// Keys of which an input gives one way at least (or exactly one way), each way a set of
// keys given together, none of them null; the handler checks it in its own words and the
// input schema states it.
struct KeyChoice {
  std::vector<std::vector<std::string>> ways;
  bool exclusive = false;
};

struct RecordSpec {
  std::string name;
  std::string expected;  // "struct Money", "struct variant Origin::Agent"
  std::string description;
  std::vector<Field> fields;
  bool refuse_unknown = false;
  bool object_only = false;  // no array form
  std::vector<KeyChoice> key_choices;
};

class Record {
 public:
  explicit Record(RecordSpec spec);
  template <class B>
    requires requires(B b) { b.take_spec(); }
  Record(B&& builder) : Record(builder.take_spec()) {}
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  const std::string& name() const { return spec_.name; }
  const std::string& expected() const { return spec_.expected; }
  const std::string& length_expected() const { return length_expected_; }
  const std::string& description() const { return spec_.description; }
  const std::vector<Field>& fields() const { return spec_.fields; }
  const std::vector<KeyChoice>& key_choices() const { return spec_.key_choices; }
  std::span<const std::string_view> keys() const { return keys_; }
  bool refuses_unknown() const { return spec_.refuse_unknown; }
  bool object_only() const { return spec_.object_only; }
  // Index of the field with `key`, or -1; `hint` is tried first.
  int find(std::string_view key, std::size_t hint) const;

 private:
  RecordSpec spec_;
  std::string length_expected_;  // "struct Money with 2 elements"
  std::vector<std::string_view> keys_;
};

namespace detail {
template <class R>
struct OffsetProbe {
  alignas(R) static inline unsigned char storage[sizeof(R)];
};
// A member's offset in R. Address arithmetic only: nothing is read from the storage.
template <class R, class M>
std::size_t member_offset(M R::*member) {
  unsigned char* base = OffsetProbe<R>::storage;
  auto* r = reinterpret_cast<R*>(base);
  return static_cast<std::size_t>(reinterpret_cast<unsigned char*>(std::addressof(r->*member)) -
                                  base);
}
}  // namespace detail

template <class R>
class RecordBuilder;

namespace detail {
template <class T>
std::size_t text_size(const T& v) {
  if constexpr (requires { v.has_value(); *v; }) {
    return v.has_value() ? text_size(*v) : 0;
  } else if constexpr (requires { v.text(); }) {
    return v.text().size();
  } else {
    static_assert(requires { std::string_view(v); }, "max_bytes is for text fields");
    return std::string_view(v).size();
  }
}
// Whether the writer leaves this field out for the member's current value.
bool field_skipped(const Field& f, const void* member);
}  // namespace detail

// The step after `.field(...)`: options of that field, or the next field.
template <class R, class M>
class FieldStep {
 public:
  explicit FieldStep(RecordBuilder<R>& b) : b_(&b) {}

  // Absent reads as M{} (also in the array form, which may then stop early).
  FieldStep& defaulted() {
    last().presence = Presence::defaulted;
    if (!last().default_value) last().default_value = std::make_shared<const M>();
    return *this;
  }
  FieldStep& defaulted(M value) {
    last().presence = Presence::defaulted;
    last().default_value = std::make_shared<const M>(std::move(value));
    return *this;
  }
  FieldStep& alias(std::string key) {
    last().aliases.push_back(std::move(key));
    return *this;
  }
  // Refuses a text longer than `n` bytes (a text, an optional text or an id type with
  // `text()`); the schema says maxLength.
  FieldStep& max_bytes(std::size_t n) {
    last().max_bytes = n;
    last().text_bytes = [](const void* p) -> std::size_t { return detail::text_size(*static_cast<const M*>(p)); };
    return *this;
  }
  // The longest text (in bytes) a tool input may give anywhere inside this field, in
  // place of the default of its key; the input schema says maxLength. For a content
  // that is larger than a text (a file, a script's code).
  FieldStep& input_bytes(std::size_t n) {
    last().input_bytes = n;
    return *this;
  }
  // Bounds that the handler checks in its own words, stated in the schema: the length of
  // a text in characters or the form it takes, the count of a list, the least or greatest
  // value of a number. A text stated
  // `max_length(n)` is read (in a bounded read) up to the 4n bytes that n characters may
  // take, so that the reader never refuses what the schema allows.
  FieldStep& min_length(std::uint64_t n) { return state("minLength", Value(n)); }
  FieldStep& max_length(std::uint64_t n) {
    if (last().input_bytes == 0) last().input_bytes = static_cast<std::size_t>(4 * n);
    return state("maxLength", Value(n));
  }
  // Any other keyword, as the schema writes it (a value's "type", say).
  FieldStep& states(std::string keyword, Value v) {
    last().stated.emplace_back(std::move(keyword), std::move(v));
    return *this;
  }
  FieldStep& pattern(std::string regex) { return state("pattern", Value(std::move(regex))); }
  FieldStep& min_items(std::uint64_t n) { return state("minItems", Value(n)); }
  FieldStep& max_items(std::uint64_t n) { return state("maxItems", Value(n)); }
  FieldStep& minimum(double v) { return state("minimum", number(v)); }
  FieldStep& exclusive_minimum(double v) { return state("exclusiveMinimum", number(v)); }
  FieldStep& maximum(double v) { return state("maximum", number(v)); }
  FieldStep& skip_if_none() { return skip(Skip::if_none); }
  FieldStep& skip_if_empty() { return skip(Skip::if_empty); }
  FieldStep& skip_if_false() { return skip(Skip::if_false); }
  FieldStep& skip_if_zero() { return skip(Skip::if_zero); }
  FieldStep& skip_if_default() {
    last().equals = [](const void* a, const void* b) {
      return *static_cast<const M*>(a) == *static_cast<const M*>(b);
    };
    if (!last().default_value) last().default_value = std::make_shared<const M>();
    return skip(Skip::if_default);
  }

  template <class M2>
  FieldStep<R, M2> field(std::string key, M2 R::*member, std::string description = {}) {
    return b_->field(std::move(key), member, std::move(description));
  }
  template <class M2>
  RecordBuilder<R>& flatten(M2 R::*member) {
    return b_->flatten(member);
  }
  FieldStep& refuse_unknown() {
    b_->refuse_unknown();
    return *this;
  }
  FieldStep& object_only() {
    b_->object_only();
    return *this;
  }
  FieldStep& any_of_keys(std::vector<std::vector<std::string>> ways) {
    b_->any_of_keys(std::move(ways));
    return *this;
  }
  FieldStep& one_of_keys(std::vector<std::vector<std::string>> ways) {
    b_->one_of_keys(std::move(ways));
    return *this;
  }
  RecordSpec take_spec() { return b_->take_spec(); }

 private:
  Field& last() { return b_->spec_.fields.back(); }
  // The keyword's text is made in its place in the list, not made aside and moved in.
  FieldStep& state(const char* keyword, Value v) {
    last().stated.emplace_back(keyword, std::move(v));
    return *this;
  }
  // A whole number as an integer, so that the schema reads `1`, not `1.0`.
  static Value number(double v) {
    if (v >= -9e15 && v <= 9e15 && v == static_cast<double>(static_cast<long long>(v)))
      return Value(static_cast<long long>(v));
    return Value(v);
  }
  FieldStep& skip(Skip s) {
    last().skip = s;
    return *this;
  }
  RecordBuilder<R>* b_;
};

template <class R>
class RecordBuilder {
 public:
  RecordBuilder(std::string name, std::string expected, std::string description) {
    spec_.name = std::move(name);
    spec_.expected = std::move(expected);
    spec_.description = std::move(description);
  }

  template <class M>
  FieldStep<R, M> field(std::string key, M R::*member, std::string description = {}) {
    Field f;
    f.key = std::move(key);
    f.description = std::move(description);
    f.offset = detail::member_offset(member);
    f.ops = &type_ops<M>;
    f.presence = type_ops<M>.nullable ? Presence::optional : Presence::required;
    spec_.fields.push_back(std::move(f));
    return FieldStep<R, M>(*this);
  }
  // The fields of the declared record M, each read into and written from `member`.
  template <class M>
  RecordBuilder& flatten(M R::*member) {
    static_assert(std::is_same_v<std::remove_cvref_t<decltype(json_decl(Tag<M>{}))>, Record>,
                  "only a declared record is flattened");
    const std::size_t base = detail::member_offset(member);
    for (const Field& inner : json_decl(Tag<M>{}).fields()) {
      Field f = inner;
      f.offset += base;
      spec_.fields.push_back(std::move(f));
    }
    return *this;
  }
  RecordBuilder& refuse_unknown() {
    spec_.refuse_unknown = true;
    return *this;
  }
  RecordBuilder& object_only() {
    spec_.object_only = true;
    return *this;
  }
  // An input gives at least one of these ways (`{{"from"}, {"priceMin", "priceMax"}}`), or
  // exactly one: see KeyChoice.
  RecordBuilder& any_of_keys(std::vector<std::vector<std::string>> ways) {
    spec_.key_choices.push_back(KeyChoice{std::move(ways), false});
    return *this;
  }
  RecordBuilder& one_of_keys(std::vector<std::vector<std::string>> ways) {
    spec_.key_choices.push_back(KeyChoice{std::move(ways), true});
    return *this;
  }
  RecordSpec take_spec() { return std::move(spec_); }

 private:
  template <class, class>
  friend class FieldStep;
  RecordSpec spec_;
};

// A record: "struct {name}" in messages.
template <class R>
RecordBuilder<R> record(std::string name, std::string description = {}) {
  static_assert(std::is_default_constructible_v<R>, "records are read into R{}");
  std::string expected = msg::struct_expected(name);
  return RecordBuilder<R>(std::move(name), std::move(expected), std::move(description));
}

// The fields of a union's variant: "struct variant {Union}::{Variant}" in messages.
template <class R>
RecordBuilder<R> struct_variant(std::string_view union_name, std::string_view variant_name,
                                std::string description = {}) {
  std::string name = std::string(union_name) + "::" + std::string(variant_name);
  std::string expected = msg::struct_variant_expected(union_name, variant_name);
  return RecordBuilder<R>(std::move(name), std::move(expected), std::move(description));
}

// ---- Plain enums ----

struct EnumSpec {
  std::string name;
  std::string description;
  std::vector<std::string> words;
  std::vector<std::string> descriptions;  // "" where a word has none
  std::vector<std::int64_t> values;
  std::vector<std::string> aliases;     // older words that still read ...
  std::vector<std::size_t> alias_of;    // ... as the word at this index
  bool index_in_body = false;           // a buffered body may give the word's index
  void (*store)(void*, std::int64_t) = nullptr;
  std::int64_t (*load)(const void*) = nullptr;
};

class Enum {
 public:
  explicit Enum(EnumSpec spec);
  template <class B>
    requires requires(B b) { b.take_spec(); }
  Enum(B&& builder) : Enum(builder.take_spec()) {}
  Enum(const Enum&) = delete;
  Enum& operator=(const Enum&) = delete;

  const std::string& name() const { return spec_.name; }
  const std::string& description() const { return spec_.description; }
  const EnumSpec& spec() const { return spec_; }
  const WordList& words() const { return list_; }
  // Index of the word of `v`, or -1.
  int index_of(const void* v) const;

 private:
  EnumSpec spec_;
  std::vector<std::string_view> views_;
  std::vector<std::string_view> alias_views_;
  WordList list_;
  bool dense_ = false;  // values are 0, 1, 2 ... in order
};

template <class E>
class EnumBuilder {
 public:
  EnumBuilder(std::string name, std::string description) {
    spec_.name = std::move(name);
    spec_.description = std::move(description);
    spec_.store = [](void* p, std::int64_t v) { *static_cast<E*>(p) = static_cast<E>(v); };
    spec_.load = [](const void* p) { return static_cast<std::int64_t>(*static_cast<const E*>(p)); };
  }
  EnumBuilder& word(E value, std::string word, std::string description = {}) {
    spec_.words.push_back(std::move(word));
    spec_.descriptions.push_back(std::move(description));
    spec_.values.push_back(static_cast<std::int64_t>(value));
    return *this;
  }
  // An older word that still reads as the value (declared before); it is never written,
  // listed in messages or shown in the schema.
  EnumBuilder& alias(E value, std::string word) {
    for (std::size_t i = 0; i < spec_.values.size(); ++i) {
      if (spec_.values[i] == static_cast<std::int64_t>(value)) {
        spec_.aliases.push_back(std::move(word));
        spec_.alias_of.push_back(i);
        return *this;
      }
    }
    assert(false && "an alias names a declared value");
    return *this;
  }
  // Inside a buffered body (a tagged union's), the value may also be given by its index
  // in declaration order; elsewhere, and for other enums, a number is refused.
  EnumBuilder& index_in_body() {
    spec_.index_in_body = true;
    return *this;
  }
  EnumSpec take_spec() { return std::move(spec_); }

 private:
  EnumSpec spec_;
};

template <class E>
EnumBuilder<E> enumeration(std::string name, std::string description = {}) {
  static_assert(std::is_enum_v<E>);
  return EnumBuilder<E>(std::move(name), std::move(description));
}

// A plain enum from a bare word, not JSON (a table column that holds the word itself):
// the whole text matched exactly against the declared words, else the unknown-variant
// error (no position). Answers the value as declared.
Result<std::int64_t> value_of_word(const Enum& e, std::string_view word);
// The declared word of a value ("" for a value without one).
std::string_view word_of_value(const Enum& e, const void* v);

template <class E>
  requires Declared<E>
Result<E> from_word(std::string_view word) {
  auto v = value_of_word(json_decl(Tag<E>{}), word);
  if (!v) return std::unexpected(std::move(v.error()));
  return static_cast<E>(*v);
}

template <class E>
  requires Declared<E>
std::string_view word_of(E v) {
  return word_of_value(json_decl(Tag<E>{}), &v);
}

// ---- Tagged unions over std::variant ----

struct VariantSpec {
  std::string word;
  std::string description;
  const Record& (*record)() = nullptr;  // null for a unit variant
  void* (*emplace)(void* union_value) = nullptr;
  const void* (*get)(const void* union_value) = nullptr;
};

struct UnionSpec {
  std::string name;
  std::string tag_key;
  std::string description;
  std::vector<VariantSpec> variants;  // in the order of the std::variant's alternatives
  std::size_t (*index)(const void*) = nullptr;
};

class Union {
 public:
  explicit Union(UnionSpec spec);
  template <class B>
    requires requires(B b) { b.take_spec(); }
  Union(B&& builder) : Union(builder.take_spec()) {}
  Union(const Union&) = delete;
  Union& operator=(const Union&) = delete;

  const std::string& name() const { return spec_.name; }
  const std::string& expected() const { return expected_; }  // "internally tagged enum X"
  const std::string& tag_key() const { return spec_.tag_key; }
  const std::string& description() const { return spec_.description; }
  const std::vector<VariantSpec>& variants() const { return spec_.variants; }
  const WordList& words() const { return list_; }
  std::size_t index_of(const void* v) const { return spec_.index(v); }

 private:
  UnionSpec spec_;
  std::string expected_;
  std::vector<std::string_view> views_;
  WordList list_;
};

namespace detail {
template <class T, class V>
struct AltIndex;
template <class T, class... Ts>
struct AltIndex<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    for (std::size_t i = 0; i < sizeof...(Ts); ++i)
      if (same[i]) return i;
    return sizeof...(Ts);
  }();
};
}  // namespace detail

template <class U>
class UnionBuilder {
 public:
  UnionBuilder(std::string name, std::string tag_key, std::string description) {
    spec_.name = std::move(name);
    spec_.tag_key = std::move(tag_key);
    spec_.description = std::move(description);
    spec_.index = [](const void* p) { return static_cast<const U*>(p)->index(); };
  }
  // A variant whose fields are the declared record V (its json_decl).
  template <class V>
  UnionBuilder& variant(std::string word, std::string description = {}) {
    VariantSpec v = make<V>(std::move(word), std::move(description));
    v.record = []() -> const Record& { return json_decl(Tag<V>{}); };
    return add(std::move(v), detail::AltIndex<V, U>::value);
  }
  // A variant without fields.
  template <class V>
  UnionBuilder& unit(std::string word, std::string description = {}) {
    return add(make<V>(std::move(word), std::move(description)), detail::AltIndex<V, U>::value);
  }
  UnionSpec take_spec() { return std::move(spec_); }

 private:
  template <class V>
  static VariantSpec make(std::string word, std::string description) {
    static_assert(detail::AltIndex<V, U>::value < std::variant_size_v<U>,
                  "not an alternative of the union's std::variant");
    VariantSpec v;
    v.word = std::move(word);
    v.description = std::move(description);
    v.emplace = [](void* p) -> void* { return &static_cast<U*>(p)->template emplace<V>(); };
    v.get = [](const void* p) -> const void* { return std::get_if<V>(static_cast<const U*>(p)); };
    return v;
  }
  UnionBuilder& add(VariantSpec v, std::size_t index) {
    if (spec_.variants.size() <= index) spec_.variants.resize(index + 1);
    spec_.variants[index] = std::move(v);
    return *this;
  }
  UnionSpec spec_;
};

// ---- Untagged choices over std::variant ----
//
//   using MinSize = std::variant<AutoSize, Qty>;   // AutoSize: a plain enum with one word
//   const json::Untagged& json_decl(json::Tag<MinSize>) {
//     static const json::Untagged u = json::untagged<MinSize>("MinSize", "A size filter.")
//         .alternative<AutoSize>().alternative<Qty>();
//     return u;
//   }
//
// A value is whichever alternative reads it first, in declaration order; when none does:
// "data did not match any variant of untagged enum MinSize". A declared record among the
// alternatives reads only its object form: an array is never taken for its fields.
// Written in the chosen alternative's own form; schema {"anyOf": [...]}.

// A set of value kinds, one bit a Kind.
using KindSet = std::uint16_t;
constexpr KindSet kind_bit(Kind k) { return static_cast<KindSet>(1u << static_cast<unsigned>(k)); }
inline constexpr KindSet kAnyKind = 0xff;

struct AlternativeSpec {
  const TypeOps* ops = nullptr;
  std::string description;
  void* (*emplace)(void* union_value) = nullptr;
  const void* (*get)(const void* union_value) = nullptr;
  bool object_only = false;  // a declared record: its array form is not offered
  // The kinds of value its reader can take at all; a value of another kind is not
  // offered to it (an attempt would only build a refusal to drop).
  KindSet kinds = kAnyKind;
};

namespace detail {
// What an alternative of type V can read: exact for strings, booleans and numbers, any
// kind for everything else (their readers decide).
template <class V>
constexpr KindSet readable_kinds() {
  if constexpr (std::is_same_v<V, std::string>) return kind_bit(Kind::string);
  else if constexpr (std::is_same_v<V, bool>) return kind_bit(Kind::boolean);
  else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, char>)
    return kind_bit(Kind::unsigned_int) | kind_bit(Kind::signed_int);
  else if constexpr (std::is_same_v<V, double>)
    return kind_bit(Kind::unsigned_int) | kind_bit(Kind::signed_int) | kind_bit(Kind::floating);
  else return kAnyKind;
}
}  // namespace detail

struct UntaggedSpec {
  std::string name;
  std::string description;
  std::vector<AlternativeSpec> alternatives;  // in declaration order
  std::size_t (*index)(const void*) = nullptr;
};

class Untagged {
 public:
  explicit Untagged(UntaggedSpec spec);
  template <class B>
    requires requires(B b) { b.take_spec(); }
  Untagged(B&& builder) : Untagged(builder.take_spec()) {}
  Untagged(const Untagged&) = delete;
  Untagged& operator=(const Untagged&) = delete;

  const std::string& name() const { return spec_.name; }
  const std::string& description() const { return spec_.description; }
  const std::vector<AlternativeSpec>& alternatives() const { return spec_.alternatives; }
  // The alternative that holds the value (by std::variant index).
  const AlternativeSpec& alternative_of(const void* v) const;

 private:
  UntaggedSpec spec_;
  std::vector<std::size_t> by_index_;  // variant index -> declaration order
};

template <class U>
class UntaggedBuilder {
 public:
  UntaggedBuilder(std::string name, std::string description) {
    spec_.name = std::move(name);
    spec_.description = std::move(description);
    spec_.index = [](const void* p) { return static_cast<const U*>(p)->index(); };
  }
  template <class V>
  UntaggedBuilder& alternative(std::string description = {}) {
    static_assert(detail::AltIndex<V, U>::value < std::variant_size_v<U>,
                  "not an alternative of the choice's std::variant");
    AlternativeSpec a;
    a.ops = &type_ops<V>;
    a.description = std::move(description);
    a.emplace = [](void* p) -> void* { return &static_cast<U*>(p)->template emplace<V>(); };
    a.get = [](const void* p) -> const void* { return std::get_if<V>(static_cast<const U*>(p)); };
    a.kinds = detail::readable_kinds<V>();
    if constexpr (Declared<V>) {
      a.object_only = std::is_same_v<std::remove_cvref_t<decltype(json_decl(Tag<V>{}))>, Record>;
    }
    spec_.alternatives.push_back(std::move(a));
    return *this;
  }
  UntaggedSpec take_spec() { return std::move(spec_); }

 private:
  UntaggedSpec spec_;
};

template <class U>
UntaggedBuilder<U> untagged(std::string name, std::string description = {}) {
  return UntaggedBuilder<U>(std::move(name), std::move(description));
}

// A union written as one object whose `tag_key` holds the variant's word.
template <class U>
UnionBuilder<U> tagged_union(std::string name, std::string tag_key, std::string description = {}) {
  return UnionBuilder<U>(std::move(name), std::move(tag_key), std::move(description));
}

}  // namespace corvane::core::json
