#pragma once
// The intel service: routes a request for an instrument's levels or for a price conversion
// to the connected providers, in hub order, and turns their failures into tool errors. It
// keeps no state between requests and caches no answer: every request reads the current
// provider list and asks the providers, one after another, never in parallel. A
// point-in-time answer (`asOf`) is the provider's own.
//
// Threading: safe from any thread; any number of requests may run at once. It holds no
// lock of its own (the hub's is taken only while copying the list).
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/conversion.hpp"
#include "host/tool.hpp"
#include "host/tool_error.hpp"
#include "intel/hub/intel_hub.hpp"
#include "intel/io/intel_inputs.hpp"
#include "protocol/topics.hpp"

namespace corvane::intel {

// Turns an instrument as the user typed it (`NQ`, `NQZ6`, `MNQZ6.CME`) into a resolved
// instrument id text (`NQZ6.CME`), or says why it cannot. The runtime implements it over
// its market routing. Safe from any thread.
class InstrumentResolver {
 public:
  virtual ~InstrumentResolver() = default;
  virtual boost::asio::awaitable<std::expected<std::string, std::string>> resolve(std::string text) = 0;
};

// What a request asks of its providers.
enum class Offer : std::uint8_t { levels, conversions };

// An intel error as the tool caller sees it (no details): NoIntelligence is not_found
// "no intelligence for {}; intel.list_providers shows what is connected"; Unsupported is
// unsupported and Unavailable unavailable (retryable), each with its own text; NoSnapshot
// is not_found "no levels snapshot at or before {}".
host::ToolErrorInfo to_tool_error(const IntelError& error);

// The update with its `provider` set to the id of the provider that answered it.
protocol::LevelsUpdate stamped(protocol::LevelsUpdate update, const IntelProvider& provider);

class IntelService {
 public:
  IntelService(std::shared_ptr<IntelHub> hub, std::shared_ptr<InstrumentResolver> resolver)
      : hub_(std::move(hub)), resolver_(std::move(resolver)) {}

  const std::shared_ptr<IntelHub>& hub() const { return hub_; }

  // The resolved id, or NoIntelligence "{the resolver's text} (unknown instrument)".
  boost::asio::awaitable<IntelResult<std::string>> resolve_instrument(std::string text) const;

  // The connected providers, in hub order, that offer what is asked; with a provider id
  // only that one. Refusals: not_found "provider {id} is not connected; ..." for an id
  // that no connected provider has; unsupported "no connected intelligence provider
  // offers {levels|conversions}; ..." when none is left.
  host::ToolResult<std::vector<std::shared_ptr<IntelProvider>>> choose(Offer offer,
                                                                       const std::optional<std::string>& provider) const;

  // The first answer of the chosen providers. NoSnapshot ends the search at once; a
  // provider with nothing for the instrument is passed over; of the other failures the
  // last is answered when no provider answers, else not_found for the resolved id.
  host::ToolFuture<protocol::LevelsUpdate> levels(io::GetLevelsInput input) const;
  // The same for a conversion from `from` (trimmed) to the resolved `to`; here no failure
  // ends the search, and the fall-back names "{from} → {to}".
  host::ToolFuture<core::ConversionRecord> conversion(io::GetConversionInput input) const;

 private:
  std::shared_ptr<IntelHub> hub_;
  std::shared_ptr<InstrumentResolver> resolver_;
};

}  // namespace corvane::intel
