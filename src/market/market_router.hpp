#pragma once
// MarketRouter: the one router of market-data requests. It holds the registered
// market-data connections (registration order, unique ids), the user's data source
// (the connection that feeds the desk; none means the first registered), the
// per-exchange overrides, an optional replay provider for replay instruments, and
// a memory of which connection resolved which instrument (and on which exchange).
//
// No market component picks a connection itself: it asks the router by lookup
// (provider_for: the remembered connection, the only connection, or a replay
// instrument; never a search) or by resolve (resolve: the lookup, else a search
// across the connections that is remembered), or it uses the router as a
// MarketDataProvider ("market"), whose every answer comes from the serving
// connection and is labelled with that connection's id.
//
// Two signals: the routing generation moves when what serves an instrument may have
// changed (a routing change, a connection added or removed, a remembered resolution
// replaced); live streams that follow routing re-open on it. The change signal moves
// with every generation and also when a connection's login state moves; login waits
// watch it.
//
// Threading: safe from any thread. The routing lock is held only to copy lists and
// maps and to record resolutions, never while a connection is asked; the replay slot
// has a lock of its own, taken before and apart from the routing lock. Signals are
// raised after the lock is released.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/watch.hpp"
#include "market/download_pace.hpp"
#include "market/foreground_reads.hpp"
#include "market/provider.hpp"
#include "market/routing_check.hpp"

namespace corvane::market {

using ProviderPtr = std::shared_ptr<MarketDataProvider>;

// The bar read through the local bar store, installed by the runtime when it has
// one. Without it bar reads go to the connection as asked.
class HistoryReader {
 public:
  virtual ~HistoryReader() = default;
  virtual boost::asio::awaitable<MarketResult<BarHistory>> read(ProviderPtr connection, BarHistoryRequest request,
                                                                HistoryMode mode) = 0;
};

// The exchange text as routing compares it: trimmed, ASCII upper case.
std::string routing_exchange(std::string_view exchange);
// Both instruments trade on the same exchange (texts compared as routing does).
bool same_exchange(const core::Instrument& a, const core::Instrument& b);

// One connection asked by an instrument search and its answer; no list when its
// search failed.
struct SearchOutcome {
  ProviderPtr connection;
  std::optional<std::vector<core::Instrument>> instruments;
};
// The ids of the connections whose search failed, in the order asked.
std::vector<std::string> failed_search_connections(std::span<const SearchOutcome> outcomes);

class MarketRouter final : public MarketDataProvider {
 public:
  static constexpr std::string_view kId = "market";
  static constexpr std::string_view kName = "Market data";

  MarketRouter();

  // ---- configuration ----
  // The replay provider and the test for its open replay instruments (exact ids).
  void set_replay_provider(ProviderPtr replay, std::function<bool(std::string_view)> holds);
  void set_history_reader(std::shared_ptr<HistoryReader> reader);
  std::shared_ptr<HistoryReader> history_reader() const;
  // The data source (none: "auto"). Prunes the resolutions and moves the routing
  // generation only when the routing really changed.
  void set_data_source(std::optional<std::string> id);
  // Replaces the whole override map (exchange -> connection id); exchange keys are
  // trimmed and upper-cased so that they meet the instruments' exchanges.
  void set_exchange_overrides(std::map<std::string, std::string> overrides);
  // Registers a connection at the end. A connection whose id is registered already
  // is refused: that id is answered and nothing changes.
  std::optional<std::string> add_provider(ProviderPtr connection);
  // Unregisters the connection of that id with its resolutions; answers it, or none.
  ProviderPtr remove_provider(std::string_view id);

  // ---- lookups (never a search, never a wait) ----
  std::vector<ProviderPtr> connections() const;
  ProviderPtr provider_by_id(std::string_view id) const;
  // Unavailable "no market-data connection is configured" with none registered;
  // with several and the instrument never resolved, unknown instrument
  // "<instrument> (not resolved on any connection yet)".
  MarketResult<ProviderPtr> provider_for(std::string_view instrument) const;
  // The connection the instrument's exchange should come from when that is neither
  // `current` nor one of `asked`; none without overrides.
  ProviderPtr provider_for_exchange(const core::Instrument& instrument, std::string_view current,
                                    std::span<const ProviderPtr> asked) const;
  std::optional<std::string> remembered_connection(std::string_view instrument) const;
  std::optional<ResolutionEntry> resolution(std::string_view instrument) const;
  // (id, display name) of the default connection.
  std::optional<ProviderIdentity> data_source_info() const;
  std::optional<ProviderIdentity> source_info_for_exchange(std::string_view exchange) const;
  std::map<std::string, std::string> exchange_overrides() const;
  // The default connection, then the others in registration order.
  std::vector<ProviderPtr> search_order() const;
  // Ids of the registered connections that are not serving, registration order.
  std::vector<std::string> connections_down() const;
  // The instruments grouped by serving connection (provider_for of each; the first
  // error is the answer), groups in order of their first instrument.
  MarketResult<std::vector<std::pair<ProviderPtr, std::vector<std::string>>>> group_by_provider(
      std::span<const std::string> instruments) const;
  // Whether the serving connection is logged in; false when none serves it.
  bool is_logged_in(std::string_view instrument) const;

  // ---- resolution ----
  // provider_for, else a search across the connections in search order that is
  // remembered; unknown instrument "<instrument>" when no connection has it.
  boost::asio::awaitable<MarketResult<ProviderPtr>> resolve(std::string instrument);
  // Records which connection resolved an instrument. A different connection
  // replaces a remembered one only when it is the routing's pick for the exchange.
  void remember_resolution(std::string instrument, std::string connection, std::optional<std::string> exchange);
  // The serving connection's id and capabilities, footprint set when it has
  // trades with a known aggressor source.
  boost::asio::awaitable<MarketResult<std::pair<std::string, core::MarketCapabilities>>> capabilities_for(
      std::string instrument);

  // ---- signals ----
  async::WatchReceiver<std::uint64_t> routing_generation() const { return generation_.subscribe(); }
  std::uint64_t generation() const { return generation_.get(); }
  async::WatchReceiver<std::uint64_t> changes() const { return changed_.subscribe(); }
  // A connection's login state moved.
  void notify_changed();

  // ---- bar reads ----
  ForegroundReads& foreground_reads() { return *foreground_; }
  // A bar read on the given connection: a connection that plays saved data back
  // answers itself; otherwise the history reader when installed (without it a
  // cached-only read answers no bars). Every mode but CachedOnly counts as a
  // foreground read for its run.
  boost::asio::awaitable<MarketResult<BarHistory>> read_bars(BarHistoryRequest request, ProviderPtr connection,
                                                             HistoryMode mode);

  // Prints and busy time of each connection's history downloads.
  DownloadPace& download_pace() { return pace_; }

  // ---- hub helpers (by lookup) ----
  boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_spec(std::string instrument);
  boost::asio::awaitable<MarketResult<std::vector<core::Print>>> prints(std::string instrument,
                                                                        std::optional<std::int64_t> from,
                                                                        std::optional<std::int64_t> to,
                                                                        std::optional<std::uint64_t> limit);

  // ---- the router as a market-data provider ----
  std::string_view id() const override { return kId; }
  std::string_view name() const override { return kName; }
  // The union of the connections' capabilities.
  core::MarketCapabilities capabilities() const override;
  // The most severe status of the connections; disconnected with none.
  core::ProviderHealth health() const override;
  bool is_logged_in() const override;
  boost::asio::awaitable<MarketResult<std::vector<core::Instrument>>> search(
      std::string query, std::optional<core::AssetClass> asset_class, std::uint32_t limit) override;
  boost::asio::awaitable<MarketResult<core::InstrumentId>> resolve_text(std::string text) override;
  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId id) override;
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract contract) override;
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument_on(
      std::string connection_id, core::ExchangeContract contract) override;
  boost::asio::awaitable<MarketResult<ProviderIdentity>> connection_for(core::InstrumentId instrument) override;
  boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> trade_history(TradeHistoryRequest request) override;
  HistoryUse history_use() const override { return {}; }
  boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_details(std::string instrument) override;
  boost::asio::awaitable<MarketResult<core::Quote>> quote(std::string instrument) override;
  boost::asio::awaitable<MarketResult<BarHistory>> history_bars(BarHistoryRequest request) override;
  boost::asio::awaitable<MarketResult<std::vector<core::Print>>> history_prints(
      std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
      std::optional<std::uint64_t> limit) override;
  MarketResult<FeedPtr<core::Quote>> subscribe_quotes(std::string instrument) override;
  MarketResult<FeedPtr<PrintEvent>> subscribe_prints(std::string instrument) override;
  MarketResult<FeedPtr<BarEvent>> subscribe_bars(std::string instrument, core::Timeframe tf) override;
  MarketResult<FeedPtr<DepthEvent>> subscribe_depth(std::string instrument, std::uint32_t levels) override;

 private:
  struct Resolved {
    ProviderPtr connection;
    core::Instrument instrument;
  };
  // Under the routing lock.
  std::vector<std::string> connection_ids() const;
  RoutingInputs inputs(const std::vector<std::string>& ids) const { return {ids, data_source_, overrides_}; }
  ProviderPtr find_locked(std::string_view id) const;
  ProviderPtr default_locked() const;
  std::vector<ProviderPtr> search_order_locked() const;
  ProviderPtr effective_locked(const std::string& exchange) const;
  // Prunes after a change when the routing moved; answers whether it did.
  bool prune_locked(const RoutingSnapshot& before);
  RoutingSnapshot snapshot_locked() const;

  void bump();
  boost::asio::awaitable<MarketResult<ProviderPtr>> resolve_search(std::string instrument);
  // The instrument's exchange after a lookup: fills a resolution remembered without one.
  void learn_exchange(const std::string& instrument, std::string_view connection, std::string_view exchange);

  mutable std::shared_mutex mutex_;  // the routing lock
  std::vector<ProviderPtr> connections_;
  std::optional<std::string> data_source_;
  std::map<std::string, std::string> overrides_;
  std::unordered_map<std::string, ResolutionEntry> resolutions_;

  mutable std::shared_mutex replay_mutex_;
  ProviderPtr replay_;
  std::function<bool(std::string_view)> replay_holds_;

  mutable std::shared_mutex history_mutex_;
  std::shared_ptr<HistoryReader> history_;

  // Shared with the connections (see MarketDataProvider::share_foreground_reads).
  std::shared_ptr<ForegroundReads> foreground_ = std::make_shared<ForegroundReads>();
  DownloadPace pace_;
  async::WatchSender<std::uint64_t> generation_{0};
  async::WatchSender<std::uint64_t> changed_{0};
};

}  // namespace corvane::market
