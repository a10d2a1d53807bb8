#pragma once
// A member that a brief reading of a record steps over: any JSON value is taken and
// nothing is kept (text is still checked for its syntax), so a bulky member costs no
// memory. A record that reads another one's document in brief declares the members it
// leaves unread with this type, keeping their keys, presence and array places. Written
// as null. Plain value, safe from any thread.
#include "core/json/codec.hpp"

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

}  // namespace corvane::core::json
