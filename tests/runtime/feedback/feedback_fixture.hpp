/*
 * Builds a feedback module whose account, broker and writers are in-memory scripts, so a test sets
 * what each neighbour answers and then reads back what it was asked. One fake clock is shared by
 * the outbox, the module and the account, and run() drives a call to its end on the fixture's own
 * io_context. The scripts are public fields behind shared pointers, so they can be changed after
 * the module is built, and they outlast rebuild(), as do the folder and the store. Answers are
 * taken from the front, one per call: an empty queue means success for the account, while the
 * writers need one queued for each call.
 */
#pragma once
// A feedback module over scripted neighbours: the account's delivery and the cloud's
// answers, the broker's accounts, locks and orders, the agent writers; an outbox in a
// temporary data directory, the audit in a temporary store, and a fake clock.
// Threading: the test's thread drives `io`.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "runtime/feedback/feedback_module.hpp"
#include "store/store.hpp"
#include "support/io_loop.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::feedback::testing {

using CloudAnswer = std::expected<cloud::FiledIssue, cloud::CloudError>;

inline CloudAnswer filed(std::uint64_t number) {
  return cloud::FiledIssue{number, "https://example.invalid/issues/" + std::to_string(number)};
}
// A failure in which the cloud did reply. The tests use 500 for a report that stays queued and 422
// for one that is refused.
inline CloudAnswer answered(std::uint16_t status) {
  return std::unexpected(cloud::CloudError{cloud::CloudError::Answered{status, std::nullopt}});
}
// A failure without any reply, so there is no status to sort it by.
inline CloudAnswer unreachable() {
  return std::unexpected(cloud::CloudError{cloud::CloudError::Unreachable{"connection refused"}});
}

class ScriptedAccount final : public FeedbackAccount {
 public:
  explicit ScriptedAccount(std::shared_ptr<async::Clock> clock) : clock_(std::move(clock)) {}
  protocol::FeedbackDelivery feedback_delivery() const override { return delivery; }
  // The report is recorded before the delay, so `sent` counts tries that have begun, not those
  // that have ended. With no answer queued the issue number is the size of `sent`: the first
  // report gets 1, the second 2.
  boost::asio::awaitable<CloudAnswer> send_feedback(cloud::FeedbackReport report) override {
    sent.push_back(report);
    // Sleeps on the shared fake clock, so the answer comes only once a test advances it. The queue
    // is looked at after the sleep.
    if (delay) co_await clock_->sleep_for(*delay);
    if (answers.empty()) co_return filed(sent.size());
    auto a = answers.front();
    answers.pop_front();
    co_return a;
  }

  protocol::FeedbackDelivery delivery = protocol::FeedbackDelivery::cloud;
  std::deque<CloudAnswer> answers;  // then every report is filed
  std::optional<async::Duration> delay;
  std::vector<cloud::FeedbackReport> sent;

 private:
  std::shared_ptr<async::Clock> clock_;
};

class ScriptedBroker final : public FeedbackBroker {
 public:
  boost::asio::awaitable<std::vector<core::TradingAccount>> accounts() override { co_return listed; }
  // The time passed in is ignored: a lock is in force for as long as it is in the map, whatever
  // end it holds.
  std::optional<LockInForce> active_lock(const core::AccountId& account, core::Timestamp) const override {
    auto it = locks.find(std::string(account.text()));
    if (it == locks.end()) return std::nullopt;
    return it->second;
  }
  bool per_entry() const override { return per_entry_mode; }
  // 2026-01-01 00:00:00 UTC in nanoseconds. It is fixed and apart from the fake clock, so
  // advancing that clock does not move it.
  core::Timestamp now() const override { return core::Timestamp{1'767'225'600'000'000'000}; }
  std::optional<std::string> order_instrument(std::string_view order_id) const override {
    auto it = orders.find(std::string(order_id));
    if (it == orders.end()) return std::nullopt;
    return it->second;
  }

  std::vector<core::TradingAccount> listed;
  std::map<std::string, LockInForce> locks;
  std::map<std::string, std::string> orders;
  bool per_entry_mode = true;
};

class ScriptedWriters final : public FeedbackWriters {
 public:
  std::vector<Writer> list() override { return writers; }
  // Precondition: one queued answer for each writer that will be asked, since front() on an empty
  // deque is undefined. The provider and the prompt are recorded, the instruction is dropped.
  boost::asio::awaitable<std::expected<std::string, host::ToolErrorInfo>> write(const Writer& writer,
                                                                               std::string instruction,
                                                                               std::string prompt) override {
    asked.push_back(writer.provider);
    prompts.push_back(std::move(prompt));
    (void)instruction;
    auto a = answers.front();
    answers.pop_front();
    co_return a;
  }

  std::vector<Writer> writers;
  std::deque<std::expected<std::string, host::ToolErrorInfo>> answers;
  std::vector<std::string> asked;
  std::vector<std::string> prompts;
};

struct FeedbackFixture {
  FeedbackFixture() { rebuild(); }

  // A module as a fresh start builds it: the outbox read again from the folder.
  void rebuild() {
    FeedbackOptions options;
    options.outbox = FeedbackOutbox::load(dir.path(), clock);
    options.store = store;
    // The pool and the recent errors are lent as raw pointers and must outlive the module. They
    // are declared before `module`, so they are destroyed after the fixture lets go of it.
    options.blocking = &blocking;
    options.account = account;
    options.clock = clock;
    options.writers = writers;
    options.broker = broker;
    options.executor = io.get_executor();
    options.recent = &recent;
    module = std::make_shared<FeedbackModule>(std::move(options));
  }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }

  // The outbox is loaded from the parent folder, and its files are looked for in this subfolder.
  std::filesystem::path outbox_dir() const { return dir.path() / "outbox"; }

  // Declared first and so destroyed last, because the module holds its executor.
  boost::asio::io_context io;
  // Has to stand before `account`, whose initializer takes it: members are built in the order they
  // are declared.
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  runtime::testing::TempDir dir;
  async::BlockingPool blocking{2};
  store::Store store = std::move(*store::Store::open_temp());
  std::shared_ptr<ScriptedAccount> account = std::make_shared<ScriptedAccount>(clock);
  std::shared_ptr<ScriptedBroker> broker = std::make_shared<ScriptedBroker>();
  std::shared_ptr<ScriptedWriters> writers = std::make_shared<ScriptedWriters>();
  RecentErrors recent;
  std::shared_ptr<FeedbackModule> module;
};

}  // namespace corvane::runtime::feedback::testing
