/*
 * Checks a JSON value against a schema by walking both together and stopping at the first problem.
 * validate_against_schema tests the type first, then the keywords that fit the value's kind, then
 * the enum; check_object and the array branch call it again for members and items. On the way back
 * each level puts its own name or index in front of the message. There is no shared state, and the
 * recursion goes only as deep as the schema does.
 */
#include "runtime/settings/schema_validator.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace corvane::runtime::settings {
namespace {

using core::json::Kind;
using core::json::Object;
using core::json::Value;

// Unsigned values count only up to the largest signed 64-bit number, so 9223372036854775808 is a
// number but not an integer here.
bool is_integer(const Value& v) {
  if (v.kind() == Kind::signed_int) return true;
  if (v.kind() == Kind::unsigned_int)
    return v.as_uint() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return false;  // a number written with a fraction or an exponent never is
}

// Integers above 2^53 can lose their low digits in a double; the bounds written in
// setting_values.cpp go no higher than 100000000.
double number_of(const Value& v) {
  switch (v.kind()) {
    case Kind::unsigned_int: return static_cast<double>(v.as_uint());
    case Kind::signed_int: return static_cast<double>(v.as_int());
    default: return v.as_double();
  }
}

// A count keyword counts only as a non-negative integer.
std::optional<std::uint64_t> count_keyword(const Object& schema, std::string_view key) {
  // A count in another form, such as "maxItems": 2.5, is treated as absent: the check is skipped,
  // not failed.
  const Value* v = schema.find(key);
  if (v == nullptr || v->kind() != Kind::unsigned_int) return std::nullopt;
  return v->as_uint();
}

// Takes any kind of number, unlike count_keyword, because bounds such as 0.01 and -5 are valid.
std::optional<double> bound_keyword(const Object& schema, std::string_view key) {
  const Value* v = schema.find(key);
  if (v == nullptr || !v->is_number()) return std::nullopt;
  return number_of(*v);
}

bool type_matches(std::string_view name, const Value& v) {
  if (name == "null") return v.is_null();
  if (name == "boolean") return v.is_bool();
  if (name == "number") return v.is_number();
  if (name == "integer") return is_integer(v);
  if (name == "string") return v.is_string();
  if (name == "array") return v.is_array();
  if (name == "object") return v.is_object();
  return true;  // a name this validator does not know restricts nothing
}

std::optional<std::string> check_type(const Object& schema, const Value& value) {
  const Value* type = schema.find("type");
  if (type == nullptr) return std::nullopt;
  std::vector<std::string_view> names;
  if (type->is_string()) {
    names.push_back(type->as_string());
  } else if (type->is_array()) {
    for (const Value& n : type->as_array())
      if (n.is_string()) names.push_back(n.as_string());
  }
  if (names.empty()) return std::nullopt;
  // One matching name is enough: null passes ["string", "null"], while 7 is refused with "expected
  // string or null".
  for (auto n : names)
    if (type_matches(n, value)) return std::nullopt;
  return fmt::format("expected {}", fmt::join(names, " or "));
}

// The innermost message ends up last: "too long" becomes "name: too long", then "[0]: name: too
// long".
std::string nested(std::string_view where, const std::string& message) {
  return fmt::format("{}: {}", where, message);
}

// The order decides which problem is named: size, field names, field values, then missing fields.
// An object with both an unknown and a missing field reports the unknown one.
std::optional<std::string> check_object(const Object& schema, const Object& value) {
  if (auto n = count_keyword(schema, "maxProperties"); n && value.size() > *n)
    return fmt::format("at most {} fields", *n);

  if (const Value* names = schema.find("propertyNames")) {
    // The name is wrapped as a string value so that the ordinary string checks, such as minLength,
    // apply to it.
    for (const auto& [name, _] : value)  // objects keep their keys in byte order
      if (auto m = validate_against_schema(*names, Value(name))) return nested(name, *m);
  }

  const Value* props_value = schema.find("properties");
  const Object* props = props_value != nullptr && props_value->is_object() ? &props_value->as_object() : nullptr;
  const Value* additional = schema.find("additionalProperties");
  for (const auto& [name, member] : value) {
    if (props != nullptr) {
      if (const Value* sub = props->find(name)) {
        if (auto m = validate_against_schema(*sub, member)) return nested(name, *m);
        // A declared field is done here; without this step, additionalProperties set to false
        // would refuse the known fields too.
        continue;
      }
    }
    if (additional == nullptr) continue;
    if (additional->is_bool()) {
      if (additional->as_bool()) continue;
      // Without properties this list stays empty, and the message ends in "(known: )".
      std::vector<std::string_view> known;
      if (props != nullptr)
        for (const auto& [k, _] : *props) known.push_back(k);
      return fmt::format("unknown field {} (known: {})", name, fmt::join(known, ", "));
    }
    if (additional->is_object()) {
      if (auto m = validate_against_schema(*additional, member)) return nested(name, *m);
    }
  }

  if (const Value* required = schema.find("required"); required != nullptr && required->is_array()) {
    for (const Value& r : required->as_array()) {
      if (!r.is_string()) continue;
      if (!value.contains(r.as_string())) return fmt::format("missing field {}", r.as_string());
    }
  }
  return std::nullopt;
}

}  // namespace

std::size_t scalar_length(std::string_view text) {
  std::size_t n = 0;
  // The sign U+2265 takes three bytes, E2 89 A5, and only E2 is counted, giving 1. The text is not
  // checked for being well-formed UTF-8.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;  // count lead bytes, not continuation bytes
  return n;
}

std::string format_bound(double bound) {
  // 400 characters hold the fixed form of any double: about 309 digits for the largest and under
  // 330 characters for the tiniest.
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, bound, std::chars_format::fixed);
  if (ec != std::errc{}) return fmt::format("{}", bound);
  return std::string(buf, end);
}

std::optional<std::string> validate_against_schema(const Value& schema_value, const Value& value) {
  // A schema that is not an object restricts nothing.
  if (!schema_value.is_object()) return std::nullopt;
  const Object& schema = schema_value.as_object();

  // A wrong type ends the check at once, so a text given for a ranged integer is told "expected
  // integer" and nothing about the range.
  if (auto m = check_type(schema, value)) return m;

  if (value.is_number()) {
    double x = number_of(value);
    // Both bounds are inclusive: 0.01 passes a minimum of 0.01.
    if (auto min = bound_keyword(schema, "minimum"); min && x < *min)
      return fmt::format("must be \u2265 {}", format_bound(*min));
    if (auto max = bound_keyword(schema, "maximum"); max && x > *max)
      return fmt::format("must be \u2264 {}", format_bound(*max));
  }

  if (value.is_object()) {
    if (auto m = check_object(schema, value.as_object())) return m;
  }

  if (value.is_string()) {
    std::size_t len = scalar_length(value.as_string());
    if (auto n = count_keyword(schema, "minLength"); n && len < *n) return std::string("too short");
    if (auto n = count_keyword(schema, "maxLength"); n && len > *n) return std::string("too long");
  }

  if (value.is_array()) {
    const auto& items = value.as_array();
    if (auto n = count_keyword(schema, "maxItems"); n && items.size() > *n)
      return fmt::format("at most {} items", *n);
    if (const Value* item_schema = schema.find("items")) {
      for (std::size_t i = 0; i < items.size(); ++i)
        if (auto m = validate_against_schema(*item_schema, items[i])) return fmt::format("[{}]: {}", i, *m);
    }
  }

  // Applies to values of every kind and comes last, so a text that is too long is reported as such
  // even if it is also not in the list.
  if (const Value* allowed = schema.find("enum"); allowed != nullptr && allowed->is_array()) {
    bool found = false;
    for (const Value& a : allowed->as_array()) {
      if (a == value) {
        found = true;
        break;
      }
    }
    if (!found) return "must be one of " + core::json::print(*allowed);
  }
  return std::nullopt;
}

}  // namespace corvane::runtime::settings
