/*
 * Adapts the broker and account modules to the two narrow interfaces the feedback module reads,
 * and assembles that module from its parts. Each adapter shares ownership of the module it wraps
 * and holds no other state, so every answer is asked for afresh.
 */
#include "runtime/feedback/feedback_setup.hpp"

#include "broker/module.hpp"
#include "runtime/account/account_module.hpp"

namespace corvane::runtime::feedback {

namespace asio = boost::asio;

namespace {

class BrokerFacts final : public FeedbackBroker {
 public:
  explicit BrokerFacts(std::shared_ptr<broker::BrokerModule> broker) : broker_(std::move(broker)) {}

  asio::awaitable<std::vector<core::TradingAccount>> accounts() override {
    auto listed = co_await broker_->router()->accounts();
    // A failed listing becomes an empty one here, so callers cannot tell it from a user without
    // accounts.
    if (!listed) co_return std::vector<core::TradingAccount>{};
    co_return std::move(*listed);
  }
  std::optional<LockInForce> active_lock(const core::AccountId& account, core::Timestamp at) const override {
    auto lock = broker_->service()->lockout()->active_lock(account, at);
    if (!lock) return std::nullopt;
    return LockInForce{lock->kind(), lock->until};
  }
  bool per_entry() const override { return broker_->protection()->state()->per_entry(); }
  core::Timestamp now() const override { return broker_->service()->clock()->utc_now(); }
  std::optional<std::string> order_instrument(std::string_view order_id) const override {
    return broker::lookup_order_instrument(broker_.get(), order_id);
  }

 private:
  std::shared_ptr<broker::BrokerModule> broker_;
};

class AccountDelivery final : public FeedbackAccount {
 public:
  explicit AccountDelivery(std::shared_ptr<account::AccountModule> account) : account_(std::move(account)) {}
  protocol::FeedbackDelivery feedback_delivery() const override { return account_->feedback_delivery(); }
  asio::awaitable<cloud::CloudResult<cloud::FiledIssue>> send_feedback(cloud::FeedbackReport report) override {
    // The coroutine's own copy keeps the account module alive while the send is suspended, even if
    // this adapter is destroyed meanwhile.
    auto account = account_;
    co_return co_await account->send_feedback(std::move(report));
  }

 private:
  std::shared_ptr<account::AccountModule> account_;
};

}  // namespace

std::shared_ptr<FeedbackModule> make_feedback_module(FeedbackSetup setup) {
  FeedbackOptions options;
  // The outbox takes its copy of the clock here, before the clock is moved into the options below;
  // in the other order it would get a null one.
  options.outbox = FeedbackOutbox::load(setup.data_dir, setup.clock);
  options.store = std::move(setup.store);
  options.blocking = setup.blocking;
  options.account = std::make_shared<AccountDelivery>(std::move(setup.account));
  options.clock = std::move(setup.clock);
  options.writers = std::move(setup.writers);
  // Without a broker module the option stays null, rather than an adapter around a null pointer.
  if (setup.broker) options.broker = std::make_shared<BrokerFacts>(std::move(setup.broker));
  options.executor = std::move(setup.executor);
  return std::make_shared<FeedbackModule>(std::move(options));
}

}  // namespace corvane::runtime::feedback
