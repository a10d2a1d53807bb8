/*
 * Reads a few flags and a colour out of nested JSON in which each level may be missing or of
 * another kind. Lookups chain through null pointers, so a broken step reads as nothing stored.
 */
#include "runtime/settings/vwap_level_choice.hpp"

#include "protocol/colors.hpp"

namespace corvane::runtime::settings {
namespace {

using core::json::Value;

// Accepts null so that calls can be nested without a test between the steps. The result points
// into the caller's value and lives no longer than it.
const Value* member(const Value* v, std::string_view key) {
  if (v == nullptr || !v->is_object()) return nullptr;
  return v->find(key);
}

// A missing member matches neither true nor false, so testing for false is not the negation of
// testing for true.
bool is_bool(const Value* v, bool b) { return v != nullptr && v->is_bool() && v->as_bool() == b; }

}  // namespace

VwapLevelChoice read_vwap_level_choice(const std::optional<Value>& levels) {
  VwapLevelChoice out;
  if (!levels) return out;
  const Value* root = &*levels;
  const Value* vwap = member(member(root, "levels"), "vwap");
  out.off = is_bool(member(member(root, "sources"), "vwap"), false) || is_bool(member(vwap, "on"), false);
  if (const Value* color = member(vwap, "color"); color != nullptr && color->is_string()) {
    const std::string& text = color->as_string();
    if (protocol::is_color_value(text) && text != "mist") out.color = text;
  }
  out.bands = is_bool(member(root, "vwapBands"), true);
  return out;
}

}  // namespace corvane::runtime::settings
