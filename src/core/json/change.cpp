/*
 * Refuses a one-key object whose key is a known word or alias and whose content is not null; other
 * values pass without an error.
 */
#include "core/json/change.hpp"

namespace corvane::core::json::detail {

std::optional<Error> unit_variant_refusal(const Value& v, const WordList& words) {
  if (!v.is_object() || v.as_object().size() != 1) return std::nullopt;
  const auto& [word, content] = *v.as_object().begin();
  if (content.is_null() || words.find(word) < 0) return std::nullopt;
  return Error(msg::invalid_type(msg::describe(scalar_of(content)), msg::kExpectUnitVariant));
}

}  // namespace corvane::core::json::detail
