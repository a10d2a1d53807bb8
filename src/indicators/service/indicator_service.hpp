#pragma once
// The indicators service: the single owner of the user's custom indicators (each at its
// latest version in memory, every version in the store) and the common ground of the
// `indicators.*` tools: the listing, one indicator with its versions, and creating,
// changing and deleting custom indicators, each change announced on `indicators.catalog`.
//
// Threading: shared by the tools and the catalogue topic; safe from any thread. The
// in-memory list sits behind a read-write lock held only for in-memory work, never across
// a store call or a script run; store calls and declaration reads run on the blocking pool.
//
// The service owns the series cache: its frames are read through the market router (order
// flow and print bars through the market hub when there is one), and its computations share
// the service's script permits with the declaration reads.
#include <cstdint>
#include <functional>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/semaphore.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "host/bus.hpp"
#include "host/tool_error.hpp"
#include "indicators/cache/series_cache.hpp"
#include "indicators/io/tool_inputs.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/io/tool_outputs.hpp"
#include "indicators/service/resolve.hpp"
#include "protocol/indicators/manifest.hpp"
#include "store/indicators_repo.hpp"

namespace corvane::market {
class MarketHub;
class MarketRouter;
}

namespace corvane::indicators {

// One saved custom indicator at its latest version.
struct CustomEntry {
  std::string id;
  std::string name;
  std::string created_by;
  core::Timestamp created_at;
  core::Timestamp updated_at;
  std::uint32_t latest = 0;
  std::string code;
  protocol::IndicatorManifest manifest;
};

// A custom indicator at one version: the entry and that version's code and declaration.
struct CustomVersion {
  CustomEntry entry;
  std::uint32_t version = 0;
  std::string code;
  protocol::IndicatorManifest manifest;
};

// What the series cache reads besides the router.
struct SeriesSources {
  std::shared_ptr<market::MarketHub> hub;  // none: no order flow and no print bars
  std::shared_ptr<async::Clock> clock;     // its wall time is now; none: the system clock
};

template <class T>
using ServiceResult = std::expected<T, host::ToolErrorInfo>;

class IndicatorService {
 public:
  static constexpr std::size_t kMaxCodeBytes = 262'144;
  // Script runs under way at once: declaration reads here, computations in the series cache.
  static constexpr std::size_t kScriptPermits = 4;
  static constexpr std::size_t kCustomChanges = 64;

  // Loads every saved custom indicator; one whose stored declaration does not read, or
  // whose code no longer declares, is logged and left out (its rows stay). Blocks: call it
  // on the blocking pool. Fails only when the store does.
  // `router` gives instruments' session calendars (none: every instrument is cme_globex).
  static store::StoreResult<std::shared_ptr<IndicatorService>> start(store::Store db, std::shared_ptr<host::Bus> bus,
                                                                     async::BlockingPool& blocking,
                                                                     std::shared_ptr<market::MarketRouter> router = nullptr,
                                                                     SeriesSources sources = {});

  // The built-ins, the custom indicators oldest first, and the sandbox status.
  IndicatorsListOutput list() const;
  // Each custom indicator at its latest version, by creation time then id.
  std::vector<CustomIndicator> custom_list() const;
  // The catalogue message: {"custom": custom_list()}.
  std::expected<std::string, std::string> catalog_text() const;

  boost::asio::awaitable<ServiceResult<IndicatorDetail>> get(std::string id, std::optional<std::uint32_t> version);
  boost::asio::awaitable<ServiceResult<CustomVersion>> custom_version(std::string id,
                                                                      std::optional<std::uint32_t> version);
  // The study of an indicator: a layer kind's id resolves as a built-in (also `custom`,
  // `levels` and `sessions`, which are no indicators), anything else as a custom id.
  boost::asio::awaitable<ServiceResult<ResolvedStudy>> study_for(std::string indicator,
                                                                  std::optional<std::uint32_t> version,
                                                                  core::json::Value inputs);
  // A frame's bar spec for an instrument: the bars and session filter as given, the
  // instrument's calendar from the router (kept per instrument text once known; cme_globex,
  // not kept, while the router cannot say).
  boost::asio::awaitable<BarSpec> frame_settings(std::string instrument, std::variant<core::Timeframe, core::PrintBars> bars,
                                                 bool rth_only);
  // The code's declaration, read in the script engine on the blocking pool under one of the
  // script permits (waiting while none is free).
  boost::asio::awaitable<ServiceResult<protocol::IndicatorManifest>> check_code(std::string code);

  boost::asio::awaitable<ServiceResult<IndicatorDetail>> create_custom(CreateCustomInput input, core::Origin origin,
                                                                       core::Timestamp now);
  boost::asio::awaitable<ServiceResult<IndicatorDetail>> update_custom(UpdateCustomInput input, core::Origin origin,
                                                                       core::Timestamp now);
  boost::asio::awaitable<ServiceResult<DeleteCustomOutput>> delete_custom(DeleteCustomInput input);

  // A chart scrolled back: the instrument's frame (one timeframe and session filter)
  // brought up to date and extended back to `from`; answers the first bar open its series
  // now cover, never before `from` (none when the instrument has no bars).
  boost::asio::awaitable<ServiceResult<ReachOutput>> reach(ReachInput input);

  // indicators.compute (compute.cpp): one indicator's values over an instrument's bars, from
  // the key's cached frame (made and kept when new) or, when it cannot cover the request, a
  // detached one; the newest `limit` bars of the span.
  boost::asio::awaitable<ServiceResult<IndicatorSeries>> compute(ComputeInput input);
  // indicators.preview: unsaved code's declaration, then its values over the instrument's
  // newest `limit` bars on a detached frame; nothing is kept.
  boost::asio::awaitable<ServiceResult<IndicatorSeries>> preview(PreviewInput input);
  // Bars answered: 500 without a limit, else the limit within 1..20,000.
  static std::uint64_t effective_limit(std::optional<std::uint32_t> limit);

  // Publishes the catalogue message on `indicators.catalog` and announces `id` to the live
  // series (custom_changes).
  void catalog_changed(const std::string& id);
  // The ids of custom indicators created, saved in a new version or deleted from now on
  // (64 held; a slower reader is told how many it missed).
  async::Receiver<std::string> custom_changes() const { return changes_.subscribe(); }

  IndicatorService(store::Store db, std::shared_ptr<host::Bus> bus, async::BlockingPool& blocking,
                   std::map<std::string, CustomEntry> customs, std::shared_ptr<market::MarketRouter> router = nullptr,
                   SeriesSources sources = {});

 private:
  std::optional<CustomEntry> entry(const std::string& id) const;

 public:
  const std::shared_ptr<async::Semaphore>& script_permits() const { return script_permits_; }
  const std::shared_ptr<SeriesCache>& series() const { return series_; }
  const std::shared_ptr<host::Bus>& bus() const { return bus_; }
  const std::shared_ptr<market::MarketRouter>& router() const { return router_; }
  const std::shared_ptr<market::MarketHub>& hub() const { return hub_; }
  async::BlockingPool& blocking() const { return *blocking_; }

 private:

  store::IndicatorsRepo repo_;
  std::shared_ptr<host::Bus> bus_;
  async::BlockingPool* blocking_;
  std::shared_ptr<market::MarketRouter> router_;
  mutable std::shared_mutex calendars_mutex_;
  std::map<std::string, core::SessionCalendar, std::less<>> calendars_;  // by instrument text; only grows
  std::shared_ptr<async::Semaphore> script_permits_ = std::make_shared<async::Semaphore>(kScriptPermits);
  std::shared_ptr<market::MarketHub> hub_;
  std::shared_ptr<SeriesCache> series_;  // its permits are script_permits_
  async::Sender<std::string> changes_ = async::make_broadcast<std::string>(kCustomChanges).first;
  mutable std::shared_mutex mutex_;
  std::map<std::string, CustomEntry> customs_;  // by id
};

// The listing record of a custom indicator at `version` with that version's declaration.
CustomIndicator custom_indicator_view(const CustomEntry& entry, std::uint32_t version,
                                      const protocol::IndicatorManifest& manifest);

// The built-in indicators in kind order: every kind with a declaration (18).
std::vector<BuiltinIndicator> builtin_indicators();

// "user", "agent" or "external".
std::string created_by_word(const core::Origin& origin);

}  // namespace corvane::indicators
