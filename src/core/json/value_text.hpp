#pragma once
// ValueText: a JSON value carried as the compact text its value tree prints (every
// object's keys in byte order), with the tree itself built only when someone asks for it.
//
// An answer that is written once and sent as text (a tool's output on its way to the
// WebSocket or MCP) never needs the tree: `write` writes the record straight to that
// text, and a writer splices it unchanged into the envelope around it. Callers inside
// the process that read the answer as a value (`value()`, `find`, a comparison) get the
// tree parsed from the text on first use. Made from a tree, it is the other way round:
// the text is printed on first use. Either way the text and the tree are the same value,
// byte for byte what `print` gives for the tree.
//
//   auto out = ValueText::write(page);   // the text, in key order, no tree
//   json::to_text(answer);               // a record holding it: the text put in as is
//   out->find("total");                  // the tree, parsed once, then kept
//
// Plain value type: copies share one immutable state (the text and tree made on first
// use, once, under std::call_once), so a ValueText may be read from any thread.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/json/codec.hpp"
#include "core/json/error.hpp"
#include "core/json/key_order.hpp"
#include "core/json/value.hpp"
#include "core/json/writer.hpp"

namespace corvane::core::json {

class ValueText {
 public:
  // null.
  ValueText() = default;
  // Anything a Value is made from: the tree (its text printed when asked for).
  template <class V>
    requires(!std::is_same_v<std::remove_cvref_t<V>, ValueText> && std::is_constructible_v<Value, V &&>)
  ValueText(V&& v) : held_(std::make_shared<Held>(Value(std::forward<V>(v)))) {}

  // Text that `print` wrote for some value (or `write` below): taken as it stands.
  static ValueText from_printed(std::string text);
  // Writes `v` as its value tree would print, without building the tree: straight to
  // text in key order, or through the tree when some codec's keys do not come in order.
  // A value a codec refuses to write is an error (with no position).
  template <class T>
  static Result<ValueText> write(const T& v);

  // The compact text, as `print` gives it for the value.
  const std::string& text() const;
  // The value tree (parsed on first use).
  const Value& value() const;
  operator const Value&() const { return value(); }

  Kind kind() const;
  bool is_null() const { return kind() == Kind::null; }
  bool is_object() const { return kind() == Kind::object; }
  const Value* find(std::string_view key) const { return value().find(key); }
  const Object& as_object() const { return value().as_object(); }
  const Value::Array& as_array() const { return value().as_array(); }

  friend bool operator==(const ValueText& a, const ValueText& b);
  friend bool operator==(const ValueText& a, const Value& b) { return a.value() == b; }

 private:
  struct Held {
    explicit Held(Value v) : value(std::move(v)), has_value(true) {}
    explicit Held(std::string t) : text(std::move(t)), has_text(true) {}
    mutable std::once_flag once;
    mutable Value value;
    mutable std::string text;
    bool has_value = false;
    bool has_text = false;
  };
  explicit ValueText(std::shared_ptr<const Held> held) : held_(std::move(held)) {}

  std::shared_ptr<const Held> held_;  // none: null
};

namespace detail {
// Writes `v` to `out` with every object's keys in byte order; answers whether they all
// came so (a codec with an order of its own leaves the text unlike the tree's).
template <class T>
bool write_in_key_order(const T& v, std::string& out, std::optional<std::string>& refusal) {
  Writer w(out);
  KeyOrderScope order(w);
  Codec<T>::write(w, v);
  refusal = w.refusal();
  return !order.out_of_order();
}
}  // namespace detail

template <class T>
Result<ValueText> ValueText::write(const T& v) {
  std::string text;
  text.reserve(256);
  std::optional<std::string> refusal;
  const bool in_order = detail::write_in_key_order(v, text, refusal);
  if (refusal) return std::unexpected(Error(std::move(*refusal)));
  if (in_order) return from_printed(std::move(text));
  Writer tree;
  Codec<T>::write(tree, v);
  return ValueText(tree.take());
}

template <>
struct Codec<ValueText> {
  static Status read(Source& src, ValueText& out);
  // Text takes the printed text as it stands; a tree takes the value.
  static void write(Writer& w, const ValueText& v) {
    if (w.is_text()) {
      w.printed(v.text());
    } else {
      w.value(v.value());
    }
  }
  static Value schema(SchemaGen&) { return Value(true); }
};

}  // namespace corvane::core::json
