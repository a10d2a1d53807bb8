#pragma once
// A member that a brief reading of a record steps over: any JSON value is taken and
// nothing is kept (text is still checked for its syntax), so a bulky member costs no
// memory. A record that reads another one's document in brief declares the members it
// leaves unread with this type, keeping their keys, presence and array places. Written
// as null. Plain value, safe from any thread.
#include "core/json/codec.hpp"
#include "core/json/messages.hpp"

namespace corvane::core::json {

struct Unread {
  friend bool operator==(Unread, Unread) = default;
};

template <>
struct Codec<Unread> {
  static Status read(Source& src, Unread&) { return src.skip(); }
  static void write(Writer& w, Unread) { w.null(); }
  static Value schema(SchemaGen&) { return Value(true); }
};

// A text member that a brief reading steps over: it must be a string, as the member's
// full reading requires (anything else fails as a string field does), and nothing is
// kept. Written as "".
struct UnreadText {
  friend bool operator==(UnreadText, UnreadText) = default;
};

template <>
struct Codec<UnreadText> {
  static Status read(Source& src, UnreadText&) {
    auto s = src.scalar();
    if (!s) return std::unexpected(std::move(s.error()));
    if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, msg::kExpectString));
    return {};
  }
  static void write(Writer& w, UnreadText) { w.string(""); }
  static Value schema(SchemaGen&) {
    Value v = Value::object();
    v["type"] = "string";
    return v;
  }
};

}  // namespace corvane::core::json
