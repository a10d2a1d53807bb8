/*
 * Builds JSON Schema documents from declared records, enums and unions. document_of makes a
 * SchemaGen and runs the root's builder through document; schema_declared sends nested
 * declarations to named, which writes them in place or stores them under $defs and answers a $ref.
 * The generator's record of pending declarations, roots and taken names stops recursion and keeps
 * references distinct, so each document gets its own generator. Keywords are added in a fixed
 * order, since a later one can overwrite an earlier one.
 */
#include "core/json/schema.hpp"

#include <algorithm>

#include "core/json/declare.hpp"

namespace corvane::core::json {
namespace schema {

Value string_type() { return Value(Object{{"type", "string"}}); }
Value boolean_type() { return Value(Object{{"type", "boolean"}}); }
Value double_type() { return Value(Object{{"type", "number"}, {"format", "double"}}); }

Value integer_type(std::string_view format, std::optional<std::int64_t> minimum,
                   std::optional<std::uint64_t> maximum) {
  Object o{{"type", "integer"}, {"format", Value(format)}};
  if (minimum) o.insert_or_assign("minimum", Value(static_cast<long long>(*minimum)));
  if (maximum) o.insert_or_assign("maximum", Value(static_cast<unsigned long long>(*maximum)));
  return Value(std::move(o));
}

namespace {
// Judges by a boolean schema or the schema's own `type` alone. References and enums are not looked
// into, so without a type that names null they answer false.
bool accepts_null(const Value& s) {
  if (s.is_bool()) return s.as_bool();
  if (!s.is_object()) return false;
  const Value* t = s.find("type");
  if (!t) return false;
  if (t->is_string()) return t->as_string() == "null";
  if (t->is_array()) {
    for (const auto& e : t->as_array()) {
      if (e.is_string() && e.as_string() == "null") return true;
    }
  }
  return false;
}
}  // namespace

// Edits or wraps whichever keywords would refuse null. A second call on the result changes
// nothing.
Value allow_null(Value s) {
  if (s.is_bool()) {
    if (s.as_bool()) return s;
    return Value(Object{{"type", "null"}});
  }
  if (!s.is_object()) return s;
  Object& o = s.as_object();
  // A lone anyOf with a null alternative is what the wrapping below produces, so it is returned as
  // it is instead of being wrapped again.
  if (o.size() == 1) {
    if (const Value* any = o.find("anyOf"); any && any->is_array()) {
      for (const auto& alt : any->as_array()) {
        if (accepts_null(alt)) return s;
      }
    }
  }
  // The schemas under these keywords could still refuse a null added to `type`, so the whole
  // schema becomes one alternative: {"$ref": X} turns into {"anyOf": [{"$ref": X}, {"type":
  // "null"}]}. o refers into s, which has been moved from, hence the immediate return.
  for (std::string_view k : {"$ref", "allOf", "anyOf", "oneOf", "if"}) {
    if (o.contains(k)) {
      Value::Array alts;
      alts.push_back(std::move(s));
      alts.push_back(Value(Object{{"type", "null"}}));
      return Value(Object{{"anyOf", Value(std::move(alts))}});
    }
  }
  // "string" becomes ["string", "null"]. A limit such as maxLength can stay, since it applies to
  // strings only.
  if (Value* t = o.find("type")) {
    if (t->is_string() && t->as_string() != "null") {
      Value::Array types;
      types.push_back(std::move(*t));
      types.push_back(Value("null"));
      *t = Value(std::move(types));
    } else if (t->is_array()) {
      bool has_null = false;
      for (const auto& e : t->as_array()) has_null |= e.is_string() && e.as_string() == "null";
      if (!has_null) t->as_array().push_back(Value("null"));
    }
  }
  // `const` would refuse null whatever `type` says, so a const of 5 becomes the enum [5, null].
  // The value is moved out first because erase destroys what c points to.
  if (Value* c = o.find("const")) {
    Value cv = std::move(*c);
    o.erase("const");
    if (!cv.is_null()) {
      Value::Array e;
      e.push_back(std::move(cv));
      e.push_back(Value());
      o.insert_or_assign("enum", Value(std::move(e)));
    }
  } else if (Value* e = o.find("enum"); e && e->is_array()) {
    bool has_null = false;
    for (const auto& x : e->as_array()) has_null |= x.is_null();
    if (!has_null) e->as_array().push_back(Value());
  }
  return s;
}

void set_description(Value& s, std::string_view text) {
  // An empty text leaves an existing description alone, so a field without one keeps its type's.
  if (text.empty()) return;
  if (s.is_bool()) s = Value(Object{});
  if (!s.is_object()) return;
  s.as_object().insert_or_assign("description", Value(text));
}

Value list_of(Value items) { return Value(Object{{"type", "array"}, {"items", std::move(items)}}); }

Value map_of(Value values) {
  return Value(Object{{"type", "object"}, {"additionalProperties", std::move(values)}});
}

Value tuple_of(Value::Array items) {
  // Counted before items is moved from. Equal minItems and maxItems fix the length, which
  // prefixItems alone does not.
  const auto n = static_cast<unsigned long long>(items.size());
  return Value(Object{{"type", "array"},
                      {"prefixItems", Value(std::move(items))},
                      {"minItems", Value(n)},
                      {"maxItems", Value(n)}});
}

}  // namespace schema

namespace {

// Makes a definition name fit a $ref, which holds a JSON Pointer in a URI fragment: ~ and / get
// their pointer escapes, and bytes outside the listed set are percent-encoded. "A<B>" becomes
// "A%3CB%3E".
std::string escape_pointer(std::string_view name) {
  std::string out;
  // As unsigned char, a byte above 0x7f still gives c >> 4 between 0 and 15, a valid index into
  // kHex.
  for (unsigned char c : name) {
    if (c == '/') {
      out += "~1";
    } else if (c == '~') {
      out += "~0";
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-._!$&'()*+,;=:@?").find(static_cast<char>(c)) !=
                   std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// An enum or const already fixes which strings pass, so a length limit would add nothing.
bool takes_strings(const Object& o) {
  const Value* t = o.find("type");
  if (!t || o.contains("enum") || o.contains("const")) return false;
  if (t->is_string()) return t->as_string() == "string";
  if (t->is_array())
    for (const auto& e : t->as_array())
      if (e.is_string() && e.as_string() == "string") return true;
  return false;
}

// Gives every string of a field's schema that states no length of its own the field's
// bound, through lists, maps and choices; a nested record's fields carry their own.
void bound_strings(Value& s, std::size_t bound) {
  if (!s.is_object()) return;
  Object& o = s.as_object();
  if (takes_strings(o) && !o.contains("maxLength")) o.insert_or_assign("maxLength", Value(std::uint64_t{bound}));
  if (Value* items = o.find("items")) bound_strings(*items, bound);
  if (Value* values = o.find("additionalProperties")) bound_strings(*values, bound);
  for (std::string_view k : {"prefixItems", "anyOf", "oneOf", "allOf"})
    if (Value* alts = o.find(k); alts && alts->is_array())
      for (auto& a : alts->as_array()) bound_strings(a, bound);
}

// {"type": "object", "properties": ..., "required": ..., "description": ...}
Value record_schema(SchemaGen& g, const Record& r) {
  Object o{{"type", "object"}};
  Object props;
  Value::Array required;
  const bool input = g.direction() == Direction::input;
  for (const Field& f : r.fields()) {
    Value fs = f.ops->schema(g);
    schema::set_description(fs, f.description);
    // The order matters: stated keywords replace what the type gave, and bound_strings runs after
    // them so that a stated maxLength stands. max_bytes, in the other branch, overwrites it.
    if (input && !f.stated.empty()) {
      if (fs.is_bool()) fs = Value(Object{});
      for (const auto& [keyword, v] : f.stated) fs.as_object().insert_or_assign(keyword, v);
    }
    if (input && g.texts() == Texts::bounded) {
      bound_strings(fs, f.input_bytes);
    } else if (f.max_bytes > 0 && fs.is_object()) {
      fs.as_object().insert_or_assign("maxLength", Value(std::uint64_t{f.max_bytes}));
    }
    if (f.presence == Presence::defaulted && f.default_value &&
        !detail::field_skipped(f, f.default_value.get())) {
      // The default as JSON, unless the writer would leave that value out.
      Writer w;
      f.ops->write(w, f.default_value.get());
      if (fs.is_bool()) fs = Value(Object{});
      fs.as_object().insert_or_assign("default", w.take());
    }
    // Input requires what the sender must give, output what the writer never leaves out. A
    // defaulted field with Skip::never is thus optional going in and required coming out.
    bool is_required = g.direction() == Direction::input ? f.presence == Presence::required
                                                          : f.skip == Skip::never;
    props.insert_or_assign(f.key, std::move(fs));
    if (is_required) required.push_back(Value(f.key));
  }
  if (!r.fields().empty()) o.insert_or_assign("properties", Value(std::move(props)));
  if (!required.empty()) o.insert_or_assign("required", Value(std::move(required)));
  if (r.refuses_unknown()) o.insert_or_assign("additionalProperties", Value(false));
  if (input && !r.key_choices().empty()) {
    // Each way: its keys all given, none of them null.
    Value::Array all;
    for (const KeyChoice& choice : r.key_choices()) {
      Value::Array ways;
      for (const auto& way : choice.ways) {
        Value::Array keys;
        Object given;
        for (const auto& k : way) {
          keys.push_back(Value(k));
          // `required` is satisfied by a key whose value is null, so null has to be refused
          // separately.
          given.insert_or_assign(k, Value(Object{{"not", Value(Object{{"type", "null"}})}}));
        }
        ways.push_back(Value(Object{{"type", "object"}, {"required", Value(std::move(keys))},
                                    {"properties", Value(std::move(given))}}));
      }
      all.push_back(Value(Object{{choice.exclusive ? "oneOf" : "anyOf", Value(std::move(ways))}}));
    }
    // A single choice puts its oneOf or anyOf straight into the record's schema. Several could
    // overwrite each other under the same keyword, so they go into an allOf, which demands every
    // one.
    if (all.size() == 1) {
      for (auto& [k, v] : all.front().as_object()) o.insert_or_assign(k, std::move(v));
    } else {
      o.insert_or_assign("allOf", Value(std::move(all)));
    }
  }
  Value s(std::move(o));
  schema::set_description(s, r.description());
  return s;
}

Value enum_schema(SchemaGen&, const Enum& e) {
  const auto& spec = e.spec();
  // descriptions runs parallel to words and needs an entry, even if empty, for each. With words a,
  // b and c and only b described, the result is oneOf [enum [a, c], const b].
  bool described = std::any_of(spec.descriptions.begin(), spec.descriptions.end(),
                               [](const std::string& d) { return !d.empty(); });
  Value s;
  if (!described) {
    Value::Array words;
    for (const auto& w : spec.words) words.push_back(Value(w));
    s = Value(Object{{"type", "string"}, {"enum", Value(std::move(words))}});
  } else {
    Value::Array alts;
    Value::Array plain;
    for (std::size_t i = 0; i < spec.words.size(); ++i) {
      if (spec.descriptions[i].empty()) plain.push_back(Value(spec.words[i]));
    }
    if (!plain.empty()) alts.push_back(Value(Object{{"type", "string"}, {"enum", Value(std::move(plain))}}));
    for (std::size_t i = 0; i < spec.words.size(); ++i) {
      if (spec.descriptions[i].empty()) continue;
      alts.push_back(Value(Object{{"type", "string"},
                                  {"const", Value(spec.words[i])},
                                  {"description", Value(spec.descriptions[i])}}));
    }
    s = Value(Object{{"oneOf", Value(std::move(alts))}});
  }
  schema::set_description(s, e.description());
  return s;
}

Value union_schema(SchemaGen& g, const Union& u) {
  Value::Array alts;
  for (const VariantSpec& v : u.variants()) {
    Value entry;
    if (v.record) {
      // Built afresh rather than taken as a $ref, because the tag is written into it below.
      entry = record_schema(g, v.record());
    } else {
      entry = Value(Object{{"type", "object"}});
    }
    Object& o = entry.as_object();
    // A record without fields has no `properties`. The tag must be listed there, or a record that
    // refuses unknown keys would refuse its own tag.
    if (!o.contains("properties")) o.insert_or_assign("properties", Value::object());
    o.find("properties")->as_object().insert_or_assign(
        u.tag_key(), Value(Object{{"type", "string"}, {"const", Value(v.word)}}));
    // The tag leads and the record's required keys follow: ["id"] under the tag "kind" becomes
    // ["kind", "id"].
    Value::Array required;
    required.push_back(Value(u.tag_key()));
    if (const Value* req = o.find("required")) {
      for (const auto& k : req->as_array()) required.push_back(k);
    }
    o.insert_or_assign("required", Value(std::move(required)));
    schema::set_description(entry, v.description);
    alts.push_back(std::move(entry));
  }
  Value s(Object{{"oneOf", Value(std::move(alts))}});
  schema::set_description(s, u.description());
  return s;
}

Value untagged_schema(SchemaGen& g, const Untagged& u) {
  Value::Array alts;
  for (const AlternativeSpec& a : u.alternatives()) {
    Value s = a.ops->schema(g);
    schema::set_description(s, a.description);
    alts.push_back(std::move(s));
  }
  // Without a tag a value may fit several alternatives, which anyOf accepts and oneOf would
  // refuse.
  Value s(Object{{"anyOf", Value(std::move(alts))}});
  schema::set_description(s, u.description());
  return s;
}

}  // namespace

// Marks identity as being built while own runs, so that named can recognise a recursive use. Only
// the call that set the mark removes it; an inner call for the same identity leaves it to the
// outer one.
Value SchemaGen::guarded(const void* identity, Value (*own)(SchemaGen&, const void*)) {
  bool added = std::find(pending_.begin(), pending_.end(), identity) == pending_.end();
  if (added) pending_.push_back(identity);
  Value s = own(*this, identity);
  if (added) pending_.erase(std::find(pending_.begin(), pending_.end(), identity));
  return s;
}

// In place, a declaration is inlined until it turns up inside itself. Take a Node with a Node
// child, below another root: the outer Node is written out, the inner one is pending and goes to
// $defs, and its own child refers to that definition.
Value SchemaGen::named(const void* identity, const std::string& name,
                       Value (*own)(SchemaGen&, const void*)) {
  if (placement_ == Placement::in_place && std::find(pending_.begin(), pending_.end(), identity) == pending_.end()) {
    return guarded(identity, own);
  }
  // The document is itself the root's schema, so a use of the root inside it needs no definition.
  if (!roots_.empty() && roots_.back() == identity) return Value(Object{{"$ref", "#"}});
  std::string def_name;
  // Names belong to identities: a second declaration called Item becomes Item2, a third Item3, and
  // each keeps its name for later references.
  if (auto it = names_.find(identity); it != names_.end()) {
    def_name = it->second;
  } else {
    def_name = name;
    for (int n = 2; std::find(used_names_.begin(), used_names_.end(), def_name) != used_names_.end(); ++n) {
      def_name = name + std::to_string(n);
    }
    used_names_.push_back(def_name);
    names_.emplace(identity, def_name);
  }
  // The placeholder false lets a nested use find the name and return a reference instead of
  // building without end. The finished schema then replaces it.
  if (!defs_.contains(def_name)) {
    defs_.insert_or_assign(def_name, Value(false));
    Value s = guarded(identity, own);
    defs_.insert_or_assign(def_name, std::move(s));
  }
  return Value(Object{{"$ref", Value("#/$defs/" + escape_pointer(def_name))}});
}

Value SchemaGen::document(const void* identity, const std::string& name,
                          Value (*own)(SchemaGen&, const void*)) {
  roots_.push_back(identity);
  Value body = guarded(identity, own);
  roots_.pop_back();
  // A boolean cannot carry a title, so true becomes {} and false becomes {"not": {}}, which accept
  // the same values.
  if (body.is_bool()) body = body.as_bool() ? Value(Object{}) : Value(Object{{"not", Value::object()}});
  Object& o = body.as_object();
  if (!o.contains("title")) o.insert_or_assign("title", Value(name));
  o.insert_or_assign("$schema", Value(kSchemaDialect));
  // Done after the body, whose building fills defs_. The schemas are moved out, so the generator
  // cannot give them a second time.
  if (!defs_.empty()) {
    Value& defs = o["$defs"];
    if (!defs.is_object()) defs = Value::object();
    for (auto& [k, v] : defs_) defs.as_object().insert_or_assign(k, std::move(v));
  }
  return body;
}

// The declaration's address is its identity, so two objects with the same name count as two
// declarations. The lambda captures nothing and therefore converts to the plain function pointer
// that named takes.
Value schema_declared(SchemaGen& g, const Record& r) {
  return g.named(&r, r.name(), [](SchemaGen& gen, const void* d) {
    return record_schema(gen, *static_cast<const Record*>(d));
  });
}

Value schema_declared(SchemaGen& g, const Enum& e) {
  return g.named(&e, e.name(), [](SchemaGen& gen, const void* d) {
    return enum_schema(gen, *static_cast<const Enum*>(d));
  });
}

Value schema_declared(SchemaGen& g, const Union& u) {
  return g.named(&u, u.name(), [](SchemaGen& gen, const void* d) {
    return union_schema(gen, *static_cast<const Union*>(d));
  });
}

Value schema_declared(SchemaGen& g, const Untagged& u) {
  return g.named(&u, u.name(), [](SchemaGen& gen, const void* d) {
    return untagged_schema(gen, *static_cast<const Untagged*>(d));
  });
}

namespace detail {

Value document_of(Direction d, const Record& r, Placement p, Texts t) {
  SchemaGen g(d, p, t);
  // document makes the record the body and registers it as the root, where named could answer with
  // a mere reference.
  return g.document(&r, r.name(), [](SchemaGen& gen, const void* p) {
    return record_schema(gen, *static_cast<const Record*>(p));
  });
}

Value document_of(Direction d, const Enum& e, Texts t) {
  SchemaGen g(d, Placement::in_place, t);
  return g.document(&e, e.name(), [](SchemaGen& gen, const void* p) {
    return enum_schema(gen, *static_cast<const Enum*>(p));
  });
}

namespace {

// A union read as a whole document (a tool's input) is also an object closed to keys no
// variant declares, for readers that look at the top level only: its tag with its words,
// and every variant's keys.
void close_union_document(Value& doc, const Union& u) {
  if (!doc.is_object()) return;
  const Value* alts = doc.find("oneOf");
  if (!alts || !alts->is_array()) return;
  Object properties;
  Value::Array words;
  for (const VariantSpec& v : u.variants()) words.push_back(Value(v.word));
  // Gathers the variants' keys as `true`, which allows any value at this level; the oneOf stays in
  // place and still checks them per variant.
  for (const auto& alt : alts->as_array()) {
    const Value* props = alt.is_object() ? alt.find("properties") : nullptr;
    if (!props || !props->is_object()) continue;
    for (const auto& entry : props->as_object())
      if (entry.first != u.tag_key()) properties.insert_or_assign(entry.first, Value(true));
  }
  // Each variant pins the tag to one word, so the top level lists them all.
  properties.insert_or_assign(u.tag_key(), Value(Object{{"type", "string"}, {"enum", Value(std::move(words))}}));
  doc.as_object().insert_or_assign("type", Value("object"));
  doc.as_object().insert_or_assign("properties", Value(std::move(properties)));
  doc.as_object().insert_or_assign("required", Value(Value::Array{Value(u.tag_key())}));
  // additionalProperties looks at the `properties` beside it and not inside oneOf, so without the
  // keys gathered above it would refuse the variants' fields.
  doc.as_object().insert_or_assign("additionalProperties", Value(false));
}

}  // namespace

Value document_of(Direction d, const Union& u, Texts t) {
  SchemaGen g(d, Placement::in_place, t);
  Value doc = g.document(&u, u.name(), [](SchemaGen& gen, const void* p) {
    return union_schema(gen, *static_cast<const Union*>(p));
  });
  if (d == Direction::input) close_union_document(doc, u);
  return doc;
}

}  // namespace detail
}  // namespace corvane::core::json
