#pragma once
// A market-intelligence provider: one source of levels, price conversions and past level
// files that the intel hub lists (a level source the user added from a spec, or the
// placeholder of one saved without a spec).
//
// A provider is held by shared ownership: by the hub while it is connected, and by every
// call in flight and every watch that uses it, so removing it from the hub never cuts a
// call short. A caller keeps its shared reference until the awaitable it got has ended.
//
// Threading: every operation may be called from any task at any time; a provider
// protects its own state.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "async/mpsc.hpp"
#include "core/capabilities.hpp"
#include "core/conversion.hpp"
#include "core/health.hpp"
#include "core/time.hpp"
#include "intel/hub/intel_error.hpp"
#include "intel/io/level_source_info.hpp"
#include "protocol/topics.hpp"

namespace corvane::intel {

// A provider's live updates for one instrument, in the order it produced them; the stream
// ends when the provider closes it (its receiver then answers Closed).
using LevelsStream = async::MpscReceiver<protocol::LevelsUpdate>;

// One day file of a vendor's history API, exactly as the vendor sent it (gzip or not).
struct HistoryDayFile {
  std::string name;
  std::string endpoint;
  std::vector<std::uint8_t> body;
  friend bool operator==(const HistoryDayFile&, const HistoryDayFile&) = default;
};

class IntelProvider {
 public:
  virtual ~IntelProvider() = default;

  // Unique within the hub (a spec's id, `acme`); compared byte for byte.
  virtual std::string id() const = 0;
  virtual std::string name() const = 0;  // display name
  virtual core::IntelCapabilities capabilities() const = 0;
  virtual core::ProviderHealth health() const = 0;
  // The latest snapshot for the instrument (a resolved id), or with `as_of` the one in
  // effect at that instant. NoIntelligence: nothing for this instrument.
  virtual boost::asio::awaitable<IntelResult<protocol::LevelsUpdate>> levels(
      std::string instrument, std::optional<core::Timestamp> as_of) const = 0;
  // The conversion from the price space `from` (a level's basis, `NDX`) to the instrument.
  virtual boost::asio::awaitable<IntelResult<core::ConversionRecord>> conversion(std::string from,
                                                                               std::string instrument) const = 0;
  // Live updates for the instrument, for a provider whose capabilities say `realtime`.
  // By default: Unsupported "{id} does not stream levels for {instrument}".
  virtual IntelResult<LevelsStream> stream(const std::string& instrument) const;
  // How often a watch asks this provider when it polls it.
  virtual async::Duration poll_every() const = 0;
  // What `intel.list_sources` shows of it; none for a provider that is no level source.
  virtual std::optional<io::LevelSourceInfo> source_info() const = 0;
  // One day file of the vendor's own history API for a ticker and a package.
  virtual boost::asio::awaitable<IntelResult<HistoryDayFile>> fetch_history_day(std::string ticker,
                                                                               std::string package,
                                                                               core::CalendarDate day) const = 0;
};

}  // namespace corvane::intel
