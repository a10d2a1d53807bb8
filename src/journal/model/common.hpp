#pragma once
// Inputs and the answer that many journal tools share: one thing named by id, no input at
// all, and how many trades a change touched. Plain values, safe from any thread.
#include <cstdint>
#include <string>

#include "core/json/fwd.hpp"

namespace corvane::journal {

namespace json = core::json;

struct IdInput {
  std::string id;
  friend bool operator==(const IdInput&, const IdInput&) = default;
};

// Reads from {} and [] only.
struct Empty {
  friend bool operator==(const Empty&, const Empty&) = default;
};

struct Changed {
  std::uint32_t changed = 0;
  friend bool operator==(const Changed&, const Changed&) = default;
};

const json::Record& json_decl(json::Tag<IdInput>);
const json::Record& json_decl(json::Tag<Empty>);
const json::Record& json_decl(json::Tag<Changed>);

}  // namespace corvane::journal
