#pragma once
// The error of every market-data operation: one of four kinds, each with a text.
// Plain value, safe from any thread.
#include <cstdint>
#include <string>

#include "host/tool_error.hpp"

namespace corvane::market {

struct MarketError {
  enum class Kind : std::uint8_t { unknown_instrument, unsupported, unavailable, invalid_request };

  Kind kind = Kind::unavailable;
  std::string text;

  static MarketError unknown_instrument(std::string t) { return {Kind::unknown_instrument, std::move(t)}; }
  static MarketError unsupported(std::string t) { return {Kind::unsupported, std::move(t)}; }
  static MarketError unavailable(std::string t) { return {Kind::unavailable, std::move(t)}; }
  static MarketError invalid_request(std::string t) { return {Kind::invalid_request, std::move(t)}; }

  // The one-line form with the kind in front: "unavailable: no market-data connection x".
  std::string to_string() const;

  // The tool error a failed tool call carries: the text alone as its message.
  host::ToolErrorInfo into_tool_error() const;

  friend bool operator==(const MarketError&, const MarketError&) = default;
};

}  // namespace corvane::market
