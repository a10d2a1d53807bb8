#pragma once
// PullError: the error of the pull, estimate and saved-trades operations, and its
// translation into the tool error those tools answer. The first four kinds are the
// market-data kinds of MarketError, in the same order.
// Plain value, safe from any thread.
#include <cstdint>
#include <string>

#include "host/tool_error.hpp"
#include "market/market_error.hpp"

namespace corvane::market {

struct PullError {
  enum class Kind : std::uint8_t {
    unknown_instrument,  // text: the instrument as asked
    unsupported,
    unavailable,
    invalid_request,
    invalid_pull_span,   // text: the span check's message
    unknown_pull,        // text: the pull id as asked
  };

  Kind kind = Kind::unavailable;
  std::string text;

  static PullError unknown_instrument(std::string t) { return {Kind::unknown_instrument, std::move(t)}; }
  static PullError unsupported(std::string t) { return {Kind::unsupported, std::move(t)}; }
  static PullError unavailable(std::string t) { return {Kind::unavailable, std::move(t)}; }
  static PullError invalid_request(std::string t) { return {Kind::invalid_request, std::move(t)}; }
  static PullError invalid_pull_span(std::string t) { return {Kind::invalid_pull_span, std::move(t)}; }
  static PullError unknown_pull(std::string id) { return {Kind::unknown_pull, std::move(id)}; }
  // The same kind and text.
  static PullError from_market(const MarketError& e);

  // not_found, unsupported, unavailable (retryable) or invalid_input; no details.
  host::ToolErrorInfo to_tool_error() const;

  friend bool operator==(const PullError&, const PullError&) = default;
};

}  // namespace corvane::market
