/*
 * Converts between the JSON value of the watchlists setting and Watchlist records, and supplies
 * the setting's default, schema and id check. The check reads through watchlists_from_value, so it
 * compares just the elements that read as a watchlist.
 */
#include "runtime/watchlists/watchlists_document.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"

namespace corvane::runtime::watchlists {
namespace {

namespace json = core::json;

// A text that does not parse gives a null Value and no error, so a slip in a built-in text below
// shows up as a null document.
Value literal(std::string_view text) {
  auto v = json::parse(text);
  return v ? std::move(*v) : Value();
}

}  // namespace

Value watchlists_default() {
  return literal(R"({"lists": [{"id": "main", "name": "Watchlist",
      "symbols": ["NQ", "ES", "MNQ", "MES", "RTY", "YM", "CL", "GC"]}]})");
}

Value watchlists_schema() {
  // Parsed once, on the first call; later calls copy it.
  static const Value schema = literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "lists": {"type": "array", "maxItems": 50, "items": {"type": "object", "additionalProperties": false,
          "required": ["id", "name"],
          "properties": {
              "id": {"type": "string", "minLength": 1, "maxLength": 64},
              "name": {"type": "string", "minLength": 1, "maxLength": 40},
              "symbols": {"type": "array", "maxItems": 500,
                          "items": {"type": "string", "minLength": 1, "maxLength": 64}}}}}}})");
  return schema;
}

std::optional<std::string> check_watchlist_ids(const Value& value) {
  const auto lists = watchlists_from_value(value);
  // Each list is compared with those before it: ids a, b, b stop at i = 2, j = 1, and the message
  // names b.
  for (std::size_t i = 1; i < lists.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (lists[i].id == lists[j].id) return fmt::format("two watchlists have the id {}", lists[i].id);
  return std::nullopt;
}

std::vector<Watchlist> watchlists_from_value(const Value& value) {
  std::vector<Watchlist> out;
  const Value* lists = value.is_object() ? value.find("lists") : nullptr;
  if (lists == nullptr || !lists->is_array()) return out;
  for (const Value& element : lists->as_array()) {
    auto list = json::from_value<Watchlist>(element);
    if (list) out.push_back(std::move(*list));
  }
  return out;
}

Value watchlists_to_value(const std::vector<Watchlist>& lists) {
  Value doc = Value::object();
  doc["lists"] = json::to_value(lists);
  return doc;
}

}  // namespace corvane::runtime::watchlists
