#pragma once
// The record layer's entry points: read a declared (or built-in) type from JSON text or a
// value tree, write it as compact text or as a value tree.
//
//   auto money = json::from_text<Money>(R"({"amount": 5, "currency": "USD"})");
//   if (!money) log(money.error().to_string());   // "missing field `currency` at line 1 column 14"
//   std::string text = json::to_text(*money);       // {"amount":5,"currency":"USD"}
//   json::Value tree = json::to_value(*money);
//
// Text input: one JSON document; only whitespace may follow it; errors carry the line and
// column where reading stopped. Value input: errors carry no position. Safe from any
// thread (each call owns its state).
#include <string>
#include <string_view>

#include "core/json/codec.hpp"
#include "core/json/declare.hpp"
#include "core/json/error.hpp"
#include "core/json/schema.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace corvane::core::json {

// Parses JSON text into a value (nesting limit 127, a repeated key keeps its last value).
Result<Value> parse(std::string_view text);

namespace detail {
using ErasedRead = Status (*)(Source&, void*);
Status read_text_erased(std::string_view text, void* out, ErasedRead read);
Status read_value_erased(const Value& v, void* out, ErasedRead read, Texts texts = Texts::as_declared);
}  // namespace detail

template <class T>
Status read_text(std::string_view text, T& out) {
  return detail::read_text_erased(text, &out, type_ops<T>.read);
}

template <class T>
Result<T> from_text(std::string_view text) {
  T out{};
  if (auto st = read_text(text, out); !st) return std::unexpected(std::move(st.error()));
  return out;
}

template <class T>
Status read_value(const Value& v, T& out) {
  return detail::read_value_erased(v, &out, type_ops<T>.read);
}

template <class T>
Result<T> from_value(const Value& v) {
  T out{};
  if (auto st = read_value(v, out); !st) return std::unexpected(std::move(st.error()));
  return out;
}

// A tool input: every text inside is held to its field's bound (`Field::input_bytes`),
// kTextBytes outside any field.
template <class T>
Result<T> from_value(const Value& v, Texts texts) {
  T out{};
  if (auto st = detail::read_value_erased(v, &out, type_ops<T>.read, texts); !st)
    return std::unexpected(std::move(st.error()));
  return out;
}

template <class T>
void append_text(const T& v, std::string& out) {
  Writer w(out);
  Codec<T>::write(w, v);
}

template <class T>
std::string to_text(const T& v) {
  std::string out;
  out.reserve(128);
  append_text(v, out);
  return out;
}

// As to_text, with every decimal written in its exact digits (stored records).
template <class T>
std::string to_text_exact(const T& v) {
  std::string out;
  out.reserve(256);
  {
    Writer w(out);
    w.set_exact_decimals(true);
    Codec<T>::write(w, v);
  }
  return out;
}

template <class T>
Value to_value(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  return w.take();
}

// As to_value, but a value that a codec refuses to write is an error (with no position).
template <class T>
Result<Value> write_value(const T& v) {
  Writer w;
  Codec<T>::write(w, v);
  if (w.refusal()) return std::unexpected(Error(*w.refusal()));
  return w.take();
}

}  // namespace corvane::core::json
