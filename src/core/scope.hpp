#pragma once
// Which spans of a trade date a request covers: the regular session only, or all tradable time.
#include "core/json/fwd.hpp"

namespace corvane::core {

enum class Scope { rth, session };

const json::Enum& json_decl(json::Tag<Scope>);

}  // namespace corvane::core
