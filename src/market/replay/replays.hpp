#pragma once
// The open replays of saved days. Each replay plays one saved trade date of a
// contract under its own replay instrument id ("NQZ6-R1.CME" for the first
// replay of a runtime, whatever its contract); its clock lives in a watch cell,
// so a feed that plays its prints wakes on every play, pause or speed change,
// and ends once the replay is gone. The registry also keeps a cache of loaded
// days (weak links only: a second replay of a day still in memory shares it),
// and serves as the market-data connection "replay" ("Replay") for replay
// instruments (replay_connection.cpp).
//
// Threading: safe from any thread. The registry map sits behind a read-write
// lock and the day cache behind a mutex; neither is held across a wait, a disk
// read or another lock but a replay's clock (taken inside the map's lock by
// list, never the reverse). A replay's clock is changed only through its cell.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/watch.hpp"
#include "market/hub/print_saver.hpp"
#include "market/io/replay_records.hpp"
#include "market/provider.hpp"
#include "market/replay/replay_clock.hpp"
#include "market/replay/replay_day.hpp"

namespace corvane::market {

class MarketRouter;

// One open replay: the day it plays, its own instrument and contract, and its
// clock. Immutable but for the clock.
class Replay {
 public:
  Replay(std::string id, std::shared_ptr<const ReplayDay> day, ReplayClock clock);

  const std::string& id() const { return id_; }
  const std::shared_ptr<const ReplayDay>& day() const { return day_; }
  // The saved contract's with the id, symbol and name of the replay.
  const core::Instrument& instrument() const { return instrument_; }
  const core::ContractSpec& spec() const { return spec_; }
  ReplayClock clock() const { return clock_.get(); }
  // A reader of the clock that has seen its current value.
  async::WatchReceiver<ReplayClock> clock_changes() const { return clock_.subscribe(); }
  // Changes the clock (ReplayClock::update) and wakes every feed.
  void control(async::MonoTime now, std::optional<bool> play, std::optional<std::uint32_t> speed);
  // The replay as the tools show it: a clock that reached its end reports
  // `playing` false, although it still says playing.
  ReplayState state(async::MonoTime now) const;
  // The number of day prints before the clock's time.
  std::size_t prints_played(async::MonoTime now) const;

 private:
  std::string id_;
  std::shared_ptr<const ReplayDay> day_;
  core::Instrument instrument_;
  core::ContractSpec spec_;
  async::WatchSender<ReplayClock> clock_;
};

// What opening a replay of a saved day asks for.
struct ReplayOpen {
  std::string source;
  std::string contract;
  core::CalendarDate trade_date;
  std::optional<std::int64_t> start;
  std::uint32_t speed = 1;
  bool playing = true;
};

class Replays final : public MarketDataProvider {
 public:
  static constexpr std::string_view kId = "replay";
  static constexpr std::string_view kName = "Replay";

  // `saved` may be null (a registry that opens no days: for tests of the
  // clock and the feeds); `bars` may be null (no stored bars). `pool` runs the
  // day loads and must outlive the registry's work.
  Replays(std::shared_ptr<SavedTrades> saved, std::shared_ptr<const store::BarStore> bars,
          std::shared_ptr<async::Clock> clock, async::BlockingPool* pool);

  // The router asked for a saved contract that was never kept.
  void set_router(std::weak_ptr<MarketRouter> router) { router_ = std::move(router); }
  const std::shared_ptr<SavedTrades>& saved() const { return saved_; }
  async::BlockingPool* pool() const { return pool_; }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }

  // Opens a replay of the day at `start` (limited to [from, to]) under the next
  // number. Invalid request when the formed id breaks the instrument-id rules
  // (the number stays used).
  MarketResult<std::shared_ptr<Replay>> create(std::shared_ptr<const ReplayDay> day, std::int64_t start,
                                               std::uint32_t speed, bool playing);
  // Unknown instrument "<id> is no open replay" when no open replay has the id.
  MarketResult<std::shared_ptr<Replay>> get(std::string_view id) const;
  bool contains(std::string_view id) const;
  // Closes a replay; answers whether it was open. Its feeds end once the last
  // holder lets it go.
  bool close(std::string_view id);
  // The state of every open replay, by id (bytes: R10 before R2).
  std::vector<ReplayState> list() const;
  MarketResult<ReplayState> control(std::string_view id, std::optional<bool> playing,
                                    std::optional<std::uint32_t> speed);
  // Continues the replay at another time of its day under a new id; the old id
  // closes. A failed create leaves the old replay open.
  MarketResult<ReplayState> jump(std::string_view id, std::int64_t at);

  // Finds or loads the saved day (on the blocking pool), pins it, reads the
  // bars stored around it and opens a replay of it.
  boost::asio::awaitable<MarketResult<ReplayState>> open_day(ReplayOpen request);

  // The replay id of the n-th replay of a contract: "NQZ6-R<n>.CME", "QQQ-R<n>".
  static std::string replay_id(std::string_view contract, std::uint32_t n);

  // ---- the market-data connection (replay_connection.cpp) ----
  std::string_view id() const override { return kId; }
  std::string_view name() const override { return kName; }
  bool replays_saved_data() const override { return true; }
  bool is_logged_in() const override { return true; }
  core::MarketCapabilities capabilities() const override;
  core::ProviderHealth health() const override;
  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId id) override;
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract contract) override;
  boost::asio::awaitable<MarketResult<std::vector<core::Instrument>>> search(
      std::string query, std::optional<core::AssetClass> asset_class, std::uint32_t limit) override;
  boost::asio::awaitable<MarketResult<core::InstrumentId>> resolve_text(std::string text) override;
  boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_details(std::string instrument) override;
  boost::asio::awaitable<MarketResult<core::Quote>> quote(std::string instrument) override;
  boost::asio::awaitable<MarketResult<BarHistory>> history_bars(BarHistoryRequest request) override;
  boost::asio::awaitable<MarketResult<std::vector<core::Print>>> history_prints(
      std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
      std::optional<std::uint64_t> limit) override;
  boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> trade_history(TradeHistoryRequest request) override;
  MarketResult<FeedPtr<core::Quote>> subscribe_quotes(std::string instrument) override;
  MarketResult<FeedPtr<PrintEvent>> subscribe_prints(std::string instrument) override;
  MarketResult<FeedPtr<BarEvent>> subscribe_bars(std::string instrument, core::Timeframe tf) override;
  MarketResult<FeedPtr<DepthEvent>> subscribe_depth(std::string instrument, std::uint32_t levels) override;

 private:
  using DayKey = std::tuple<std::string, std::string, core::CalendarDate>;
  std::shared_ptr<const ReplayDay> cached_day(const DayKey& key);
  void cache_day(const DayKey& key, const std::shared_ptr<const ReplayDay>& day);
  boost::asio::awaitable<MarketResult<std::shared_ptr<const ReplayDay>>> load_day(const ReplayOpen& request);

  std::shared_ptr<SavedTrades> saved_;
  std::shared_ptr<const store::BarStore> bars_;
  std::shared_ptr<async::Clock> clock_;
  async::BlockingPool* pool_;
  std::weak_ptr<MarketRouter> router_;

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Replay>> open_;
  std::mutex days_mutex_;
  std::map<DayKey, std::weak_ptr<const ReplayDay>> days_;
  std::atomic<std::uint32_t> numbers_{0};
};

// Installs the registry as the router's replay provider (replacing any earlier
// one): requests for the id of an open replay go to it, every other id as before.
void install_replay_provider(MarketRouter& router, const std::shared_ptr<Replays>& replays);

}  // namespace corvane::market
