#pragma once
// The open replays of saved days. Each replay plays one saved trade date of a
// contract under its own replay instrument id ("NQZ6-R1.CME" for the first
// replay of NQZ6.CME); its clock lives in a watch cell, so a feed that plays
// its prints wakes on every play, pause or speed change. The registry also
// lists the saved days that can be replayed, and serves as the market-data
// connection "replay" ("Replay") for replay instruments.
//
// Threading: safe from any thread. `open` sits behind a read-write lock that
// is never held across a wait; a replay's clock is changed only through its
// cell. `list_days` blocks on the tick store (run it on the blocking pool).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "async/clock.hpp"
#include "async/watch.hpp"
#include "core/time.hpp"
#include "market/hub/hub_lists.hpp"
#include "market/provider.hpp"
#include "market/replay/replay_clock.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

class MarketRouter;

// The saved day a replay plays, shared by every replay of it.
struct ReplayDescription {
  std::string contract;  // the saved contract's instrument id
  std::string source;    // the connection that saved the prints
  core::CalendarDate trade_date;
  std::int64_t from = 0;  // the first saved print of the day
  std::int64_t to = 0;    // the end of the saved prints, exclusive
  std::optional<std::int64_t> earlier;  // how far the bars saved before the day reach
  std::vector<StoredPrint> prints;      // time order
};

// What the replay tools answer for an open replay.
struct ReplayState {
  std::string instrument;
  std::string contract;
  std::string source;
  core::CalendarDate trade_date;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t cursor = 0;
  bool playing = false;
  std::uint32_t speed = 1;
  std::optional<std::int64_t> earlier;
  friend bool operator==(const ReplayState&, const ReplayState&) = default;
};

class OpenReplay {
 public:
  OpenReplay(std::string id, std::shared_ptr<const ReplayDescription> description, ReplayClock clock)
      : id_(std::move(id)), description_(std::move(description)), clock_(clock) {}

  const std::string& id() const { return id_; }
  const std::shared_ptr<const ReplayDescription>& description() const { return description_; }
  async::WatchReceiver<ReplayClock> clock_changes() const { return clock_.subscribe(); }
  ReplayClock clock() const { return clock_.get(); }
  // Changes the clock: see ReplayClock::update.
  void control(async::MonoTime now, std::optional<bool> play, std::optional<std::uint32_t> speed);

  // The replay as the tools show it: a clock that reached its end reports
  // `playing` false and `cursor` = `to`, although it still says playing.
  ReplayState state(async::MonoTime now) const;
  // Where its print feed starts: the first print not before the clock's time.
  std::size_t first_print_index(async::MonoTime now) const;

 private:
  std::string id_;
  std::shared_ptr<const ReplayDescription> description_;
  async::WatchSender<ReplayClock> clock_;
};

// The saved days of one series that can be replayed.
struct ReplayDays {
  std::string instrument;
  std::string source;
  std::vector<DayExtent> days;
  friend bool operator==(const ReplayDays&, const ReplayDays&) = default;
};

// As a market-data connection ("replay"), the registry is the router's replay
// provider: the router sends it every request for an open replay's id. It needs no
// login and plays saved data back; the operations it does not answer yet keep the
// connection defaults.
class Replays final : public MarketDataProvider {
 public:
  static constexpr std::string_view kId = "replay";
  static constexpr std::string_view kName = "Replay";

  Replays(std::shared_ptr<const store::TickStore> ticks, std::shared_ptr<async::Clock> clock)
      : ticks_(std::move(ticks)), clock_(std::move(clock)) {}

  // Unknown instrument "<id> is no open replay" when no open replay has the id.
  MarketResult<std::shared_ptr<OpenReplay>> get(std::string_view id) const;
  // Whether an open replay has exactly this id.
  bool contains(std::string_view id) const { return get(id).has_value(); }
  // Opens a replay of the day at `time` (clamped into the day's saved stretch)
  // under the next replay number.
  MarketResult<std::shared_ptr<OpenReplay>> open(std::shared_ptr<const ReplayDescription> description,
                                                 std::int64_t time, std::uint32_t speed, bool playing);
  // Plays, pauses or changes the speed of an open replay.
  MarketResult<ReplayState> control(std::string_view id, std::optional<bool> playing,
                                    std::optional<std::uint32_t> speed);
  // Moves an open replay to another time of its day: the old id closes and the
  // replay goes on under a new one, paused when it had reached its end.
  MarketResult<ReplayState> jump(std::string_view id, std::int64_t time);
  // Closes a replay; answers whether it was open.
  bool remove(std::string_view id);
  std::vector<ReplayState> states() const;
  // The days of every saved series whose instrument text is an instrument id.
  StoreResult<std::vector<ReplayDays>> list_days() const;

  // The replay instrument id of the n-th replay of a contract: "NQZ6-R<n>.CME".
  static std::string replay_id(std::string_view contract, std::uint32_t n);

  // ---- the market-data connection ----
  std::string_view id() const override { return kId; }
  std::string_view name() const override { return kName; }
  bool replays_saved_data() const override { return true; }
  bool is_logged_in() const override { return true; }
  // The error of `get` for an id that is not open; else unsupported, as the replay
  // keeps no instrument records of its own yet.
  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId id) override;
  // None: a replay serves only its own replay ids.
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract contract) override;

 private:
  std::shared_ptr<const store::TickStore> ticks_;
  std::shared_ptr<async::Clock> clock_;
  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<OpenReplay>> open_;
  std::atomic<std::uint32_t> numbers_{0};
};

// Installs the registry as the router's replay provider (replacing any earlier one):
// requests for the id of an open replay go to it, every other id as before.
void install_replay_provider(MarketRouter& router, const std::shared_ptr<Replays>& replays);

}  // namespace corvane::market
