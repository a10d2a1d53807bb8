#pragma once
// Which spans of a trade date a request covers: the regular session only, or all tradable time.
namespace corvane::core {

enum class Scope { rth, session };

}  // namespace corvane::core
