#pragma once
// JSON Schema (draft 2020-12) generation for declared types.
//
// Two directions: `input` describes what the readers accept (a field is required unless
// it is optional or defaulted), `output` what the writers produce (a field is required
// unless a skip rule may leave it out). Everything else is equal in both, a defaulted
// field's `default` included.
//
// By default every nested type is written in place at each use; a declared type that
// contains itself (directly or through others) is filed once under "$defs" by its name
// and referred to with {"$ref": "#/$defs/Name"} ({"$ref": "#"} for the document's own
// root type). With writing in place switched off (`Placement::defs`), every declared type
// below the root is filed under "$defs" and referred to at each use: documents published
// on their own, such as a layer kind's params schema, read better so. A generator serves
// one document and is then discarded; not thread-safe.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/codec.hpp"
#include "core/json/value.hpp"

namespace corvane::core::json {

enum class Direction : std::uint8_t { input, output };

// Where the schemas of declared types below the root go: in place (tool schemas) or
// under "$defs".
enum class Placement : std::uint8_t { in_place, defs };

inline constexpr std::string_view kSchemaDialect = "https://json-schema.org/draft/2020-12/schema";

class SchemaGen {
 public:
  explicit SchemaGen(Direction d, Placement p = Placement::in_place, Texts t = Texts::as_declared)
      : direction_(d), placement_(p), texts_(t) {}
  Direction direction() const { return direction_; }
  // A bounded input document (a tool's) gives every string the bound that the bounded
  // read holds it to, as maxLength (JSON Schema counts characters, the read bytes: the
  // same for ASCII).
  Texts texts() const { return texts_; }

  // The subschema of a declared type identified by `identity`: in place, or a reference
  // when the type is met again while its own schema is being built.
  Value named(const void* identity, const std::string& name, Value (*own)(SchemaGen&, const void*));

  // A finished document for the root type: its own schema with "title", "$schema" and
  // the "$defs" gathered on the way.
  Value document(const void* identity, const std::string& name,
                 Value (*own)(SchemaGen&, const void*));

 private:
  Value guarded(const void* identity, Value (*own)(SchemaGen&, const void*));

  Direction direction_;
  Placement placement_;
  Texts texts_;
  std::vector<const void*> pending_;
  std::vector<const void*> roots_;
  std::map<const void*, std::string> names_;
  std::vector<std::string> used_names_;
  Object defs_;
};

namespace detail {
Value document_of(Direction d, const Record& r, Placement p = Placement::in_place,
                  Texts t = Texts::as_declared);
Value document_of(Direction d, const Enum& e, Texts t = Texts::as_declared);
Value document_of(Direction d, const Union& u, Texts t = Texts::as_declared);
}  // namespace detail

// The schema fragment of T as embedded in a document (no "$schema", no "title").
template <class T>
Value schema_of(Direction d) {
  SchemaGen g(d);
  return Codec<T>::schema(g);
}

// The title of a document whose root is T: a declared type's own name; for a list,
// "Array_of_" and the element's title; for an optional value, "Nullable_" and the inner
// one's (Array_of_Drawing, Nullable_DrawingLabel).
template <class T>
std::string schema_title() {
  if constexpr (detail::IsOptional<T>::value) {
    return "Nullable_" + schema_title<typename T::value_type>();
  } else if constexpr (detail::IsVector<T>::value) {
    return "Array_of_" + schema_title<typename T::value_type>();
  } else {
    static_assert(Declared<T>, "a document's root is a declared type, a list or an optional value");
    return json_decl(Tag<T>{}).name();
  }
}

// A schema document for the declared type T (a tool's input or output record).
template <class T>
  requires Declared<T>
Value schema_document(Direction d) {
  return detail::document_of(d, json_decl(Tag<T>{}));
}

// A tool's input document: every text bounded as the bounded read holds it.
template <class T>
  requires Declared<T>
Value schema_document(Direction d, Texts t) {
  const auto& decl = json_decl(Tag<T>{});
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(decl)>, Record>) {
    return detail::document_of(d, decl, Placement::in_place, t);
  } else {
    return detail::document_of(d, decl, t);
  }
}

// A schema document for the record T with its nested declared types under "$defs".
template <class T>
  requires Declared<T>
Value schema_document(Direction d, Placement p) {
  return detail::document_of(d, json_decl(Tag<T>{}), p);
}

// A schema document whose root is a list or an optional value: the root written in place
// and titled by `schema_title`.
template <class T>
  requires(!Declared<T>)
Value schema_document(Direction d) {
  SchemaGen g(d);
  return g.document(&type_ops<T>, schema_title<T>(),
                    [](SchemaGen& gen, const void*) { return Codec<T>::schema(gen); });
}

}  // namespace corvane::core::json
