/*
 * A JSON tree that keeps object members in order and remembers how each number, string and key was
 * spelled, so text can be parsed, added to and written back with its values unchanged. parse gets
 * the values and a flat list of their source spellings, and from_parsed walks both in step to
 * build the tree. Writing copies a remembered spelling where there is one and formats the value
 * otherwise; the whitespace is always laid out anew.
 */
#include "runtime/mcp/ordered_json.hpp"

#include <algorithm>
#include <cmath>

#include "core/json/in_order.hpp"
#include "core/json/writer.hpp"

namespace corvane::runtime::mcp {

namespace json = core::json;

OrderedJson OrderedJson::unsigned_number(std::uint64_t n) {
  OrderedJson j;
  j.v_ = n;
  return j;
}

// Non-negative numbers are stored as unsigned, so an integer has one representation however it was
// made: 5 is held as uint64, -5 as int64.
OrderedJson OrderedJson::signed_number(std::int64_t n) {
  OrderedJson j;
  if (n >= 0) j.v_ = static_cast<std::uint64_t>(n);
  else j.v_ = n;
  return j;
}

OrderedJson OrderedJson::floating(double d) {
  OrderedJson j;
  j.v_ = d;
  return j;
}

OrderedJson OrderedJson::array(Array elements) {
  OrderedJson j;
  j.v_ = std::move(elements);
  return j;
}

OrderedJson OrderedJson::object_from_pairs(Members members) {
  OrderedJson j;
  j.v_ = std::move(members);
  return j;
}

namespace {

void indent(std::string& out, int depth) { out.append(static_cast<std::size_t>(depth) * 2, ' '); }

}  // namespace

// `next` is shared by the whole recursion and must advance one slot per scalar and per key, in
// source order; arrays and objects take none of their own. For {"a":[1.5,null]} the key takes slot
// 0, 1.5 slot 1 and null slot 2. A missed step would give every later value its neighbour's
// spelling.
OrderedJson OrderedJson::from_parsed(const json::Value& v, const std::vector<std::string_view>& literals,
                                     std::size_t& next) {
  auto written = [&](OrderedJson j) {
    if (next < literals.size()) j.written_ = std::string(literals[next++]);
    return j;
  };
  switch (v.kind()) {
    // null and booleans have one spelling, so their slot is skipped, not stored.
    case json::Kind::null: ++next; return OrderedJson();
    case json::Kind::boolean: ++next; return OrderedJson(v.as_bool());
    case json::Kind::unsigned_int: return written(unsigned_number(v.as_uint()));
    case json::Kind::signed_int: return written(signed_number(v.as_int()));
    case json::Kind::floating: return written(floating(v.as_double()));
    case json::Kind::string: return written(OrderedJson(v.as_string()));
    case json::Kind::array: {
      Array out;
      out.reserve(v.as_array().size());
      for (const auto& e : v.as_array()) out.push_back(from_parsed(e, literals, next));
      return array(std::move(out));
    }
    case json::Kind::object: {
      Members out;
      for (const auto& [key, value] : v.as_object()) {
        // The key's slot comes before those of its value, so it must be taken before the recursive
        // call.
        std::string written_key = next < literals.size() ? std::string(literals[next++]) : std::string();
        auto parsed = from_parsed(value, literals, next);
        // Members a:1, b:2, a:3 become a:3, b:2. The repeated key's slots are used up all the
        // same, which keeps the walk in step.
        auto same = std::find_if(out.begin(), out.end(), [&](const auto& m) { return m.key == key; });
        if (same != out.end()) same->value = std::move(parsed);  // first place, last value
        else out.push_back({key, std::move(parsed), std::move(written_key)});
      }
      return object_from_pairs(std::move(out));
    }
  }
  return OrderedJson();
}

// Spellings are copied into the tree as strings, so the result does not depend on `text`
// afterwards.
std::expected<OrderedJson, std::string> OrderedJson::parse(std::string_view text) {
  std::vector<std::string_view> literals;
  auto v = json::parse_in_order(text, literals);
  if (!v) return std::unexpected(v.error().to_string());
  std::size_t next = 0;
  return from_parsed(*v, literals, next);
}

// Throws std::bad_variant_access when this value is not an object. An existing member is returned
// as it is, whatever its type, and `value` is dropped. A later insertion may move the members, so
// don't hold the reference across one.
OrderedJson& OrderedJson::entry_or_insert(std::string_view key, OrderedJson value) {
  auto& members = std::get<Members>(v_);
  for (auto& m : members)
    if (m.key == key) return m.value;
  members.push_back({std::string(key), std::move(value)});
  return members.back().value;
}

std::string OrderedJson::to_pretty_text() const {
  std::string out;
  write(out, 0);
  return out;
}

void OrderedJson::write(std::string& out, int depth) const {
  // Copied as it stands, so 1.0 or 1e3 is not reformatted; a string's spelling must bring its own
  // quotes and escapes.
  if (!written_.empty()) {
    out += written_;
    return;
  }
  struct Visit {
    std::string& out;
    int depth;
    void operator()(std::monostate) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::uint64_t n) const { out += std::to_string(n); }
    void operator()(std::int64_t n) const { out += std::to_string(n); }
    void operator()(double d) const {
      // JSON has no NaN or infinity, so these are written as null.
      if (std::isfinite(d)) json::write_double(out, d);
      else out += "null";
    }
    void operator()(const std::string& s) const { json::write_escaped_string(out, s); }
    void operator()(const Array& a) const {
      if (a.empty()) {
        out += "[]";
        return;
      }
      out += "[\n";
      for (std::size_t i = 0; i < a.size(); ++i) {
        // The container indents its children and its closing bracket, never its opening one, which
        // follows a key or an indent already written. At depth 0, an array holding 1 gives "[",
        // then "1" two spaces in, then "]".
        indent(out, depth + 1);
        a[i].write(out, depth + 1);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      indent(out, depth);
      out += ']';
    }
    void operator()(const Members& m) const {
      if (m.empty()) {
        out += "{}";
        return;
      }
      out += "{\n";
      for (std::size_t i = 0; i < m.size(); ++i) {
        indent(out, depth + 1);
        if (!m[i].written_key.empty()) out += m[i].written_key;
        else json::write_escaped_string(out, m[i].key);
        out += ": ";
        m[i].value.write(out, depth + 1);
        out += i + 1 < m.size() ? ",\n" : "\n";
      }
      indent(out, depth);
      out += '}';
    }
  };
  std::visit(Visit{out, depth}, v_);
}

}  // namespace corvane::runtime::mcp
