/*
 * Turns a market error into one line of text or into a tool error, in both cases by switching on
 * its kind.
 */
#include "market/market_error.hpp"

namespace corvane::market {

std::string MarketError::to_string() const {
  switch (kind) {
    case Kind::unknown_instrument: return "unknown instrument " + text;
    case Kind::unsupported: return "unsupported: " + text;
    case Kind::unavailable: return "unavailable: " + text;
    case Kind::invalid_request: return "invalid request: " + text;
  }
  // Reached when `kind` holds a value outside the four enumerators: the bare text still comes
  // back.
  return text;
}

host::ToolErrorInfo MarketError::into_tool_error() const {
  using host::ToolErrorCode;
  switch (kind) {
    case Kind::unknown_instrument:
      return {ToolErrorCode::not_found, "unknown instrument " + text + "; try market.search_instruments"};
    case Kind::unsupported: return {ToolErrorCode::unsupported, text};
    // The one branch that sets the retryable flag.
    case Kind::unavailable: return host::ToolErrorInfo{ToolErrorCode::unavailable, text}.with_retryable(true);
    case Kind::invalid_request: return {ToolErrorCode::invalid_input, text};
  }
  return {ToolErrorCode::internal, text};
}

}  // namespace corvane::market
