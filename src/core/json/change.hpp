#pragma once
// A field that tells absent from null, for the edits of a record: an absent key keeps
// what is stored, `null` clears it, a value sets it.
//
//   struct UpdateNote { std::string id; json::Change<std::string> notes; };
//   ... .field("notes", &UpdateNote::notes, "Notes.").defaulted()
//
// Declare the field `.defaulted()`: absence (and an array form that ends before it) reads
// as keep. Written back, keep and clear are both null and a set value is the value; the
// schema is the value's, admitting null. Over a plain enum read from a parsed value, a
// one-key map whose content is not null is refused as "expected unit variant". A plain
// value, safe from any thread.
#include <utility>

#include "core/json/codec.hpp"
#include "core/json/declare.hpp"
#include "core/json/messages.hpp"
#include "core/json/value_source.hpp"

namespace corvane::core::json {

template <class T>
struct Change {
  enum class State : unsigned char { keep, clear, set };
  State state = State::keep;
  T value{};

  static Change keep() { return {}; }
  static Change clear() { return {State::clear, T{}}; }
  static Change set(T v) { return {State::set, std::move(v)}; }

  bool is_keep() const { return state == State::keep; }
  bool is_clear() const { return state == State::clear; }
  bool is_set() const { return state == State::set; }
  friend bool operator==(const Change&, const Change&) = default;
};

namespace detail {
// A one-key map with content other than null for an enum of `words` (from a value).
std::optional<Error> unit_variant_refusal(const Value& v, const WordList& words);
}  // namespace detail

template <class T>
struct Codec<Change<T>> {
  static Status read(Source& src, Change<T>& out) {
    auto null = detail::read_null(src);
    if (!null) return std::unexpected(std::move(null.error()));
    if (*null) {
      out = Change<T>::clear();
      return {};
    }
    if constexpr (requires { { json_decl(Tag<T>{}) } -> std::same_as<const Enum&>; }) {
      if (!src.is_text()) {
        auto kind = src.peek();
        if (!kind) return std::unexpected(std::move(kind.error()));
        if (*kind == Kind::object) {
          auto v = src.take_value();
          if (!v) return std::unexpected(std::move(v.error()));
          if (auto refusal = detail::unit_variant_refusal(*v, json_decl(Tag<T>{}).words())) {
            return std::unexpected(std::move(*refusal));
          }
          ValueSource inner(*v, /*body=*/false);
          out.state = Change<T>::State::set;
          return Codec<T>::read(inner, out.value);
        }
      }
    }
    out.state = Change<T>::State::set;
    return Codec<T>::read(src, out.value);
  }
  static void write(Writer& w, const Change<T>& v) {
    if (v.is_set()) {
      Codec<T>::write(w, v.value);
    } else {
      w.null();
    }
  }
  static Value schema(SchemaGen& g) { return schema::allow_null(Codec<T>::schema(g)); }
};

}  // namespace corvane::core::json
