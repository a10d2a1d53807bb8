#pragma once
// The failure of every operation of a market-intelligence provider, with its display
// text. How a tool caller sees it is the intel service's (module/intel_service.hpp).
// Plain value, safe from any thread.
#include <cstdint>
#include <expected>
#include <string>

#include "core/time.hpp"

namespace corvane::intel {

struct IntelError {
  enum class Kind : std::uint8_t {
    no_intelligence,  // the provider has nothing for what was asked (`text` names it)
    unsupported,      // it cannot answer this at all
    unavailable,      // it cannot answer now; asking again may work
    no_snapshot,      // no snapshot at or before `at`
  };
  Kind kind = Kind::unavailable;
  std::string text;
  core::Timestamp at;  // no_snapshot only

  static IntelError no_intelligence(std::string what) { return {Kind::no_intelligence, std::move(what), {}}; }
  static IntelError unsupported(std::string text) { return {Kind::unsupported, std::move(text), {}}; }
  static IntelError unavailable(std::string text) { return {Kind::unavailable, std::move(text), {}}; }
  static IntelError no_snapshot(core::Timestamp at) { return {Kind::no_snapshot, {}, at}; }

  // "no intelligence for {}", "unsupported: {}", "unavailable: {}", "no snapshot at or
  // before {}" (the instant in RFC 3339, UTC).
  std::string to_string() const;
  friend bool operator==(const IntelError&, const IntelError&) = default;
};

template <class T>
using IntelResult = std::expected<T, IntelError>;

}  // namespace corvane::intel
