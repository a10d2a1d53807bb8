/*
 * Carries market-data errors into pull errors and pull errors into tool errors, keeping the text
 * along the way. The four kinds shared with MarketError go back through it, so a tool answers them
 * just as it would the market error itself.
 */
#include "market/pull/pull_error.hpp"

#include <fmt/format.h>

#include "market/pull/pull_messages.hpp"

namespace corvane::market {

PullError PullError::from_market(const MarketError& e) {
  switch (e.kind) {
    case MarketError::Kind::unknown_instrument: return unknown_instrument(e.text);
    case MarketError::Kind::unsupported: return unsupported(e.text);
    case MarketError::Kind::unavailable: return unavailable(e.text);
    case MarketError::Kind::invalid_request: return invalid_request(e.text);
  }
  // Reached only by a value outside the four cases.
  return unavailable(e.text);
}

host::ToolErrorInfo PullError::to_tool_error() const {
  using host::ToolErrorCode;
  switch (kind) {
    case Kind::unknown_instrument: return MarketError::unknown_instrument(text).into_tool_error();
    case Kind::unsupported: return MarketError::unsupported(text).into_tool_error();
    case Kind::unavailable: return MarketError::unavailable(text).into_tool_error();
    case Kind::invalid_request: return MarketError::invalid_request(text).into_tool_error();
    case Kind::invalid_pull_span: return host::ToolErrorInfo::invalid_input(text);
    case Kind::unknown_pull:
      // Here the text is the pull id, which is set into the message rather than used as the
      // message.
      return {ToolErrorCode::not_found, fmt::format(fmt::runtime(pull_text::kNoPull), text)};
  }
  return {ToolErrorCode::internal, text};
}

}  // namespace corvane::market
