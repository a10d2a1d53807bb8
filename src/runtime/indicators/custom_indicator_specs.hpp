#pragma once
// Where the chart tools get a custom indicator's settings declaration: the indicators
// service's answer for a custom indicator (`ci_…`) at a saved version, or at its latest.
// The indicator-preset store checks a custom indicator's presets against it and the layout
// service a custom layer's params.
//
// Threading: shared by handle; `spec` is safe from any task. An older version is a store
// read on the blocking pool, so the call may wait.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "host/tool_error.hpp"
#include "protocol/indicator_spec.hpp"

namespace corvane::indicators {
class IndicatorService;
}

namespace corvane::runtime {

class CustomIndicatorSpecs {
 public:
  virtual ~CustomIndicatorSpecs() = default;
  // The declaration, or the refusal: not_found "no custom indicator {}; indicators.list
  // lists them" or "{} has no version {}"; internal when the store fails.
  virtual boost::asio::awaitable<std::expected<protocol::IndicatorSpec, host::ToolErrorInfo>> spec(
      std::string id, std::optional<std::uint32_t> version) const = 0;
};

// The specs as the running indicators service answers them.
std::shared_ptr<const CustomIndicatorSpecs> service_indicator_specs(
    std::shared_ptr<indicators::IndicatorService> service);

}  // namespace corvane::runtime
