#pragma once
// What decides a study's positions: one of the built-in rules, or JavaScript run by the
// program's own script engine (a module exporting `positions(bars, inputs)`, which may
// declare its inputs with `export const strategy = { inputs }`). Either way the output is
// the target-position series of rules/rule.hpp.
//
// JSON: an object tagged by `kind` ("rules" with `rule`; "script" with `code`, `inputs`
// and `freeParameters`, the last two defaulted to {} and 0), or an array of the tag and
// the variant's fields. Every field is always written. Plain values, safe from any thread.
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "research/rules/rule.hpp"

namespace corvane::research {

struct RulesStrategy {
  Rule rule;
  friend bool operator==(const RulesStrategy&, const RulesStrategy&) = default;
};

struct ScriptStrategy {
  std::string code;
  // Values for the inputs the code declares; the rest take the code's defaults.
  std::map<std::string, core::json::Value> inputs;
  // Free parameters the research budget counts: at least the inputs the code declares.
  std::uint32_t free_parameters = 0;
  friend bool operator==(const ScriptStrategy&, const ScriptStrategy&) = default;
};

// The alternatives stand in the order of the `kind` words.
using Strategy = std::variant<RulesStrategy, ScriptStrategy>;

const core::json::Record& json_decl(core::json::Tag<RulesStrategy>);
const core::json::Record& json_decl(core::json::Tag<ScriptStrategy>);
const core::json::Union& json_decl(core::json::Tag<Strategy>);

}  // namespace corvane::research
