/*
 * Reads typed arguments for a desktop command out of its JSON value. Each reader looks its key up
 * through find or required, checks the JSON type and returns either the value or an error text.
 * Args::fault wraps those errors with the key and command, while the file-filter helpers return
 * bare reasons that Args::filters wraps. Nothing is coerced between types except integers, which
 * optional_number turns into doubles.
 */
#include "desktop/shell/command_args.hpp"

#include <fmt/format.h>

#include "core/json/messages.hpp"
#include "core/json/source.hpp"
#include "core/json/value_source.hpp"

namespace corvane::desktop {
namespace {

namespace json = core::json;
namespace msg = core::json::msg;

std::string found(const json::Value& v) { return msg::describe(json::scalar_of(v)); }

// Stops at the first element that is not a string; an empty array gives an empty list.
std::expected<std::vector<std::string>, std::string> read_extensions(const json::Value& v) {
  if (!v.is_array()) return std::unexpected(msg::invalid_type(found(v), msg::kExpectSequence));
  std::vector<std::string> out;
  for (const auto& e : v.as_array()) {
    if (!e.is_string()) return std::unexpected(msg::invalid_type(found(e), msg::kExpectString));
    out.push_back(e.as_string());
  }
  return out;
}

// Accepts a filter in two shapes: an array of exactly [name, extensions], or an object with those
// keys. Both shapes only set the two pointers, which borrow from `v`, and share the type checks
// below.
std::expected<FileFilter, std::string> read_filter(const json::Value& v) {
  FileFilter f;
  const json::Value *name = nullptr, *extensions = nullptr;
  if (v.is_array()) {
    const auto& a = v.as_array();
    if (a.size() < 2) return std::unexpected(msg::invalid_length(a.size(), msg::with_elements("struct FileFilter", 2)));
    if (a.size() > 2) return std::unexpected(msg::invalid_length(a.size(), msg::kExpectFewerInArray));
    name = &a[0];
    extensions = &a[1];
  } else if (v.is_object()) {
    // Other keys are skipped with their values.
    name = v.as_object().find("name");
    extensions = v.as_object().find("extensions");
    // Presence of both keys is checked before either type, so an object with a bad name and no
    // extensions reports the absent field.
    if (!name) return std::unexpected(msg::missing_field("name"));
    if (!extensions) return std::unexpected(msg::missing_field("extensions"));
  } else {
    return std::unexpected(msg::invalid_type(found(v), "struct FileFilter"));
  }
  if (!name->is_string()) return std::unexpected(msg::invalid_type(found(*name), msg::kExpectString));
  f.name = name->as_string();
  auto ext = read_extensions(*extensions);
  if (!ext) return std::unexpected(ext.error());
  f.extensions = std::move(*ext);
  return f;
}

}  // namespace

// Arguments that are not an object act as if no key were present: required readers fail and
// optional ones come back empty. The result is a borrowed pointer, not a copy.
const json::Value* Args::find(std::string_view key) const {
  return args_.is_object() ? args_.as_object().find(key) : nullptr;
}

std::string Args::fault(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

// A key holding null counts as present here, so it is the caller's type check that refuses it. For
// key "path" of command "save" the full text is "invalid args `path` for command `save`: command
// save missing required key path".
std::expected<const json::Value*, std::string> Args::required(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v) return std::unexpected(fault(key, fmt::format("command {} missing required key {}", command_, key)));
  return v;
}

std::expected<std::string, std::string> Args::string(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_string()) return std::unexpected(fault(key, msg::invalid_type(found(**v), msg::kExpectString)));
  return (*v)->as_string();
}

std::expected<bool, std::string> Args::boolean(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_bool()) return std::unexpected(fault(key, msg::invalid_type(found(**v), msg::kExpectBoolean)));
  return (*v)->as_bool();
}

// An absent key and an explicit null both give an empty optional, as in the other optional
// readers; a value of another type is still an error, not an empty result.
std::expected<std::optional<std::string>, std::string> Args::optional_string(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return std::unexpected(fault(key, msg::invalid_type(found(*v), msg::kExpectString)));
  return std::optional<std::string>(v->as_string());
}

std::expected<std::optional<bool>, std::string> Args::optional_boolean(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_bool()) return std::unexpected(fault(key, msg::invalid_type(found(*v), msg::kExpectBoolean)));
  return std::optional<bool>(v->as_bool());
}

std::expected<std::optional<double>, std::string> Args::optional_number(std::string_view key) const {
  const json::Value* v = find(key);
  if (!v || v->is_null()) return std::optional<double>{};
  if (!v->is_number()) return std::unexpected(fault(key, msg::invalid_type(found(*v), msg::kExpectF64)));
  // Integers are stored as their own kinds, so each is read by its matching accessor before
  // conversion. Beyond 2^53 the double may round: 9007199254740993 becomes 9007199254740992.
  if (v->kind() == json::Kind::unsigned_int) return std::optional<double>(static_cast<double>(v->as_uint()));
  if (v->kind() == json::Kind::signed_int) return std::optional<double>(static_cast<double>(v->as_int()));
  return std::optional<double>(v->as_double());
}

std::expected<Args, std::string> Args::object(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_object()) return std::unexpected(fault(key, msg::invalid_type(found(**v), msg::kExpectMap)));
  // The nested reader keeps the command name, so its errors name the same command, but they give
  // only the inner key and not the path to it.
  return Args(**v, command_);
}

std::expected<std::vector<FileFilter>, std::string> Args::filters(std::string_view key) const {
  auto v = required(key);
  if (!v) return std::unexpected(v.error());
  if (!(*v)->is_array()) return std::unexpected(fault(key, msg::invalid_type(found(**v), msg::kExpectSequence)));
  std::vector<FileFilter> out;
  for (const auto& item : (*v)->as_array()) {
    auto f = read_filter(item);
    // One bad filter fails the whole argument. The error names the key of the list, not the
    // position of the filter in it.
    if (!f) return std::unexpected(fault(key, f.error()));
    out.push_back(std::move(*f));
  }
  return out;
}

}  // namespace corvane::desktop
