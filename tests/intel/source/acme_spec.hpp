#pragma once
// A valid level-source spec for the level-source tests, and the same spec changed by a
// JSON merge patch: Acme's open API at https://api.acme.example/v1, NQ mapped to NDX with
// a ratio of 41.2, one request `classic` of the package Classic at /{ticker}/classic
// with the field zero_gamma.
#include <string_view>

#include "core/json/json.hpp"
#include "core/json/merge_patch.hpp"
#include "intel/source/spec/level_source_spec.hpp"

namespace corvane::intel::testing {

inline constexpr std::string_view kAcmeSpec = R"({"version":1,"id":"acme-levels","name":"Acme levels",
  "vendor":"Acme","baseUrl":"https://api.acme.example/v1",
  "instruments":[{"root":"NQ","ticker":"NDX","convert":{"model":"ratio","ratio":41.2}}],
  "requests":[{"id":"classic","package":"Classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]}]})";

// The spec with `patch` merged in (RFC 7396: null removes a member; lists are replaced).
inline LevelSourceSpec acme_spec(std::string_view patch = "{}") {
  auto value = *core::json::parse(kAcmeSpec);
  core::json::merge_patch(value, *core::json::parse(patch));
  auto spec = core::json::from_value<LevelSourceSpec>(value);
  if (!spec) throw std::runtime_error("the patched spec does not read: " + spec.error().to_string());
  return *spec;
}

}  // namespace corvane::intel::testing
