/*
 * Builds the copy of a tool input that goes into the audit. audit_input first runs mask_input,
 * which walks the JSON tree and rebuilds it with secrets replaced, then measures the result and
 * swaps it for a size and a hash if it is too long.
 */
#include "host/audit_mask.hpp"

#include <algorithm>
#include <array>

#include "core/generated_id.hpp"
#include "core/json/json.hpp"

namespace corvane::host {

namespace json = core::json;

namespace {

constexpr std::array<std::string_view, 9> kSensitiveWords{
    "password", "passwd", "secret", "token", "apikey", "api_key", "credential", "authorization", "privatekey"};

// Compares in lower case, with '-' as '_', and by substring: "X-Api-Key" becomes "x_api_key",
// which contains "api_key".
bool sensitive_key(std::string_view key) {
  std::string norm(key);
  for (char& c : norm) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return std::any_of(kSensitiveWords.begin(), kSensitiveWords.end(),
                     [&](std::string_view w) { return norm.find(w) != std::string::npos; });
}

}  // namespace

json::Value mask_input(const json::Value& input, std::span<const std::string> extra_keys) {
  switch (input.kind()) {
    case json::Kind::string:
      // A key name cannot reveal a token pasted under an innocent name; the token's own
      // shape can.
      return json::Value(core::redact_tokens(input.as_string(), kRedactedMask));
    case json::Kind::array: {
      json::Value::Array out;
      out.reserve(input.as_array().size());
      for (const auto& v : input.as_array()) out.push_back(mask_input(v, extra_keys));
      return json::Value(std::move(out));
    }
    case json::Kind::object: {
      json::Object out;
      for (const auto& [key, value] : input.as_object()) {
        // A masked key loses its whole value, nested objects included. Names in extra_keys must
        // match exactly, case and all.
        const bool masked = sensitive_key(key) ||
                            std::find(extra_keys.begin(), extra_keys.end(), key) != extra_keys.end();
        out.insert_or_assign(key, masked ? json::Value(kRedactedMask) : mask_input(value, extra_keys));
      }
      return json::Value(std::move(out));
    }
    default:
      return input;
  }
}

json::Value audit_input(const json::Value& input, std::span<const std::string> extra_keys,
                        std::string_view input_hash) {
  json::Value masked = mask_input(input, extra_keys);
  // Measured after masking: a masked text of 65'536 bytes is kept whole, one of 65'537 is
  // replaced.
  const std::size_t bytes = json::to_text(masked).size();
  if (bytes <= kMaxAuditInputBytes) return masked;
  return json::Value(json::Object{{"inputBytes", json::Value(std::uint64_t{bytes})}, {"inputSha256", json::Value(input_hash)}});
}

}  // namespace corvane::host
