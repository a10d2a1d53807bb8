#pragma once
// What a record's header needs to declare its JSON form, and nothing more:
//
//   #include "core/json/fwd.hpp"
//   struct Money { ... };
//   const corvane::core::json::Record& json_decl(corvane::core::json::Tag<Money>);
//
// The definition (in the record's .cpp) includes "core/json/declare.hpp"; code that reads
// or writes the record includes "core/json/json.hpp".
namespace corvane::core::json {

template <class T>
struct Tag;
class Record;
class Enum;
class Union;
class Untagged;
class Value;
class Source;
class Writer;
class SchemaGen;
template <class T>
struct Codec;

}  // namespace corvane::core::json
