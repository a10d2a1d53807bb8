#pragma once
// PaperBroker: the broker connection of every paper account ("paper"). It owns the
// paper engine behind one lock, feeds it the market's quotes and prints, publishes each
// change the engine reports as a broker event, hands the same changes to its writer,
// and answers an operation only after what it changed is stored.
//
// Market following: the follower task keeps one feeder task per instrument that an open
// paper order or a paper position uses (the follow set); each feeder hands that
// instrument's quotes and prints to the engine. The follower passes once a second, and
// at once when an operation or a feeder signals that the follow set may have changed.
// A day timer runs the engine's day step every 15 s, so day orders of an idle account
// still expire when the trading day turns.
//
// While the writer cannot store (the database refuses writes), changes are kept and
// retried, health reads degraded, and operations that would change state answer
// unavailable before they change anything.
//
// Threading: safe from any thread. The engine lock is a plain mutex held only for one
// synchronous engine step and its publication, never across a wait; the clock is read
// before it is taken.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "async/blocking.hpp"
#include "async/broadcast.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "broker/connection.hpp"
#include "broker/paper/engine.hpp"
#include "broker/paper/market.hpp"
#include "broker/paper/persistence.hpp"
#include "store/store.hpp"

namespace corvane::broker::paper {

class PaperBroker final : public BrokerConnection, public std::enable_shared_from_this<PaperBroker> {
 public:
  static constexpr std::size_t kEventCapacity = 4096;
  static constexpr std::chrono::seconds kFollowPass{1};
  static constexpr std::chrono::seconds kDayStep{15};

  struct Options {
    boost::asio::any_io_executor executor;
    std::shared_ptr<async::Clock> clock;
    std::shared_ptr<PaperMarket> market;
    // With a store: state is loaded from it, changes are stored by a writer and fills
    // are read back from it. Without: everything lives in memory for the run.
    std::optional<store::Store> store;
    async::BlockingPool* blocking = nullptr;
    // A writer of the caller's (tests); by default one on `store`.
    std::shared_ptr<PaperWriter> writer;
    std::vector<PaperAccountSeed> definitions = default_paper_accounts();
    EngineConfig config;
    PaperEngine::IdSource ids;
  };

  // Loads the stored state, makes sure the contract facts of what it follows, runs the
  // day step and stores the accounts that were opened or renamed. A failed read of the
  // store is unavailable with the store's text.
  static boost::asio::awaitable<BrokerResult<std::shared_ptr<PaperBroker>>> open(Options options);

  ~PaperBroker() override;

  // ---- BrokerConnection ----
  std::string id() const override { return std::string(kPaperConnectionId); }
  core::BrokerCapabilities capabilities() const override;
  BrokerSystem system() const override;
  core::ProviderHealth health() const override;
  std::optional<core::Environment> account_environment(const AccountId& account) const override;
  std::optional<core::Order> order(const OrderId& order) const override;
  BrokerFuture<std::vector<core::TradingAccount>> accounts() override;
  BrokerFuture<std::optional<core::TradingAccount>> listed_account(AccountId account) override;
  BrokerFuture<core::AccountSummary> account_summary(AccountId account) override;
  BrokerFuture<std::vector<core::Position>> positions(AccountId account) override;
  BrokerFuture<std::optional<core::Position>> position(AccountId account, core::InstrumentId instrument) override;
  BrokerFuture<std::vector<core::Order>> orders(AccountId account) override;
  BrokerFuture<std::vector<core::Fill>> fills(AccountId account, core::Timestamp since) override;
  BrokerFuture<core::OrderPreview> preview(core::OrderRequest request) override;
  BrokerFuture<core::Order> submit(const SendPermit& permit, core::OrderRequest request,
                                   std::optional<core::DraftId> draft) override;
  BrokerFuture<core::Order> modify(const SendPermit& permit, OrderId order, OrderChanges changes) override;
  BrokerFuture<core::Order> cancel(const SendPermit& permit, OrderId order) override;
  async::Receiver<BrokerEvent> events() override;

  // Stop and target legs for an entry that has filled; the legs as they stand.
  BrokerFuture<std::vector<core::Order>> attach_bracket(const SendPermit& permit, OrderId entry, core::Bracket bracket,
                                                        core::Qty qty) override;

  // ---- for the runtime ----
  // A negative rate counts as 0.
  void set_commissions(core::ExactDecimal standard, core::ExactDecimal micro);
  // Starts the follower and the day timer; their handles, the follower's first.
  std::vector<async::TaskHandle<void>> start();
  // Stops every feeder (the follower and timer are stopped through their handles).
  void stop_feeds();
  // The environment of the first account in `accounts` order; none without accounts.
  std::optional<core::Environment> first_environment() const;
  // Null without a store.
  const std::shared_ptr<PaperWriter>& writer() const { return writer_; }

  // ---- market following (public for tests) ----
  std::vector<core::InstrumentId> follow_set() const;
  boost::asio::awaitable<BrokerResult<void>> ensure_contract(core::InstrumentId instrument);
  // What the market says of an instrument just before an order action: fetched by
  // fetch_market, and given to the engine by apply_market under the same hold of
  // the engine's lock as the action itself. A quote still on its way through the quote
  // stream (older than the one fetched) then lands before or after the action, never
  // between the two: a market order fills at the quote it was placed against.
  struct MarketNow {
    core::InstrumentId instrument;
    std::optional<core::Quote> quote;
    bool live = false;
    core::Timestamp data_time{};
  };
  boost::asio::awaitable<BrokerResult<MarketNow>> fetch_market(core::InstrumentId instrument);
  // One follower pass: drops feeds no longer needed or finished, opens the missing ones.
  boost::asio::awaitable<void> follow_pass();
  // Instruments with a feeder entry (finished or not), sorted.
  std::vector<std::string> followed() const;
  // The day step (day roll and day-order expiry) at the clock's now.
  void day_step();

 private:
  explicit PaperBroker(Options options, PaperEngine engine);
  // Under engine_mutex_.
  void apply_market(const MarketNow& market, core::Timestamp now);

  // Publishes a change set and queues its batch. Call under engine_mutex_.
  void commit(const PaperChanges& changes, core::Timestamp now);
  void wake();
  BrokerResult<void> writable() const;
  boost::asio::awaitable<void> flush();
  // A market item, under the engine lock; signals the follower when the follow set's
  // size changed.
  void market_step(const core::Quote* quote, const MarketPrint* print);

  static boost::asio::awaitable<void> follow_market(std::weak_ptr<PaperBroker> weak,
                                                    async::WatchReceiver<std::uint64_t> wake,
                                                    std::shared_ptr<async::Clock> clock);
  static boost::asio::awaitable<void> day_timer(std::weak_ptr<PaperBroker> weak, std::shared_ptr<async::Clock> clock);
  static boost::asio::awaitable<void> feed_instrument(std::weak_ptr<PaperBroker> weak,
                                                      async::Receiver<core::Quote> quotes,
                                                      async::Receiver<MarketPrint> prints);
  static boost::asio::awaitable<void> pump_quotes(std::weak_ptr<PaperBroker>& weak, async::Receiver<core::Quote>& rx);
  static boost::asio::awaitable<void> pump_prints(std::weak_ptr<PaperBroker>& weak, async::Receiver<MarketPrint>& rx);

  boost::asio::any_io_executor executor_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<PaperMarket> market_;
  std::optional<store::Store> store_;
  async::BlockingPool* blocking_ = nullptr;
  std::shared_ptr<PaperWriter> writer_;
  async::Sender<BrokerEvent> events_;
  async::WatchSender<std::uint64_t> wake_{0};

  mutable std::mutex engine_mutex_;
  PaperEngine engine_;

  mutable std::mutex feeds_mutex_;
  std::map<std::string, async::TaskHandle<void>> feeds_;
};

// Paper accounts in the order `accounts` lists them: paper before eval, then by display
// name in lower case, byte-wise; equal keys keep their order.
void sort_paper_accounts(std::vector<core::TradingAccount>& accounts);

}  // namespace corvane::broker::paper
