#pragma once
// The platforms whose exports the journal reads, and a row of an export that could not
// be read. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"

namespace corvane::journal {

namespace json = core::json;

enum class Platform : std::uint8_t { projectx, topstepx, ninjatrader, tradovate, rithmic, apex };

struct RowError {
  std::uint64_t line = 0;  // from 1
  std::optional<std::string> field;
  std::string message;
  friend bool operator==(const RowError&, const RowError&) = default;
};

const json::Enum& json_decl(json::Tag<Platform>);
const json::Record& json_decl(json::Tag<RowError>);

}  // namespace corvane::journal
