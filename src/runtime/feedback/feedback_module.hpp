#pragma once
// The `feedback` module: the tools `feedback.context` (the redacted facts a report would
// carry), `feedback.write_up` (the user's agent drafts a report from a note),
// `feedback.send` (the report is kept in the outbox, then tried at once) and
// `feedback.outbox` (the reports waiting, made due at once), and the outbox sender that
// retries waiting reports every 15 seconds while the user is signed in.
//
// One report travels to the cloud at a time: the `sending` permit is held around each
// send, by a tool's immediate try and by the sender alike. A report is on disk before
// anything of it is sent, so a crash or shutdown loses none.
//
// The account identifiers seen by `feedback.context` are kept for the run (in memory
// only; the next run's first context gathers them again) and redacted from every later
// report text.
//
// Threading: every operation is safe from any thread or task; locks are short and never
// held across a wait.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "core/accounts.hpp"
#include "core/limits.hpp"
#include "host/module.hpp"
#include "host/tool_error.hpp"
#include "protocol/feedback.hpp"
#include "runtime/cloud/cloud_error.hpp"
#include "runtime/cloud/cloud_records.hpp"
#include "runtime/feedback/outbox.hpp"
#include "runtime/feedback/write_up.hpp"
#include "runtime/logging/recent_errors.hpp"
#include "store/store.hpp"

namespace corvane::runtime::feedback {

// How long `feedback.send` waits for its immediate try; the try goes on afterwards.
inline constexpr std::chrono::seconds kSendWait{20};
// The outbox sender's pause between passes.
inline constexpr std::chrono::seconds kSenderPause{15};

// A trading lock in force.
struct LockInForce {
  core::LockKind kind = core::LockKind::manual;
  core::Timestamp until;
};

// The broker side as the report's facts read it. Threading: safe from any task.
class FeedbackBroker {
 public:
  virtual ~FeedbackBroker() = default;
  // Every trading account; empty when the listing fails.
  virtual boost::asio::awaitable<std::vector<core::TradingAccount>> accounts() = 0;
  virtual std::optional<LockInForce> active_lock(const core::AccountId& account, core::Timestamp at) const = 0;
  // The position bracket mode in force: true for per entry, false for grow.
  virtual bool per_entry() const = 0;
  // The order service's clock.
  virtual core::Timestamp now() const = 0;
  // The instrument of an order the broker holds.
  virtual std::optional<std::string> order_instrument(std::string_view order_id) const = 0;
};

// The account module's side of delivery. Threading: safe from any task.
class FeedbackAccount {
 public:
  virtual ~FeedbackAccount() = default;
  virtual protocol::FeedbackDelivery feedback_delivery() const = 0;
  virtual boost::asio::awaitable<std::expected<cloud::FiledIssue, cloud::CloudError>> send_feedback(cloud::FeedbackReport report) = 0;
};

// What one delivery attempt came to.
struct SendOutcome {
  enum class Kind : std::uint8_t { sent, kept, refused };
  Kind kind = Kind::kept;
  std::optional<cloud::FiledIssue> issue;  // sent
  std::string text;                        // kept: the reason; refused: the cloud's error text
};

struct FeedbackOptions {
  std::shared_ptr<FeedbackOutbox> outbox;
  std::optional<store::Store> store;  // the audit of tool calls; none: no order events
  async::BlockingPool* blocking = nullptr;
  std::shared_ptr<FeedbackAccount> account;
  std::shared_ptr<async::Clock> clock;
  std::shared_ptr<FeedbackWriters> writers;  // none: no agent service
  std::shared_ptr<FeedbackBroker> broker;
  boost::asio::any_io_executor executor;
  RecentErrors* recent = &RecentErrors::process();
};

class FeedbackModule final : public host::Module, public std::enable_shared_from_this<FeedbackModule> {
 public:
  explicit FeedbackModule(FeedbackOptions options);

  std::string name() const override { return "feedback"; }
  // feedback.context, feedback.send, feedback.outbox, feedback.write_up, in this order.
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  // The outbox sender.
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;

  boost::asio::awaitable<protocol::FeedbackContextOutput> context(protocol::FeedbackContextInput input);
  boost::asio::awaitable<std::expected<protocol::FeedbackWriteUpOutput, host::ToolErrorInfo>> write_up(
      protocol::FeedbackWriteUpInput input);
  boost::asio::awaitable<std::expected<protocol::FeedbackSendOutput, host::ToolErrorInfo>> send(
      protocol::FeedbackSendInput input);
  // Makes every waiting report due now, then lists them oldest first.
  boost::asio::awaitable<protocol::FeedbackOutboxOutput> outbox(protocol::FeedbackOutboxInput = {});

  void remember_identifiers(const std::vector<std::string>& ids);
  // The identifiers redaction replaces, longest first.
  std::vector<std::string> redaction_identifiers() const;

  // One immediate try of a queued report: nothing without a signed-in cloud, "already
  // sent" when it no longer waits; under the sending permit.
  static boost::asio::awaitable<SendOutcome> deliver_now(std::shared_ptr<FeedbackModule> self, std::string id);
  // Sends one waiting report and settles it in the outbox. The caller holds the permit.
  boost::asio::awaitable<SendOutcome> try_send_report(Queued queued);
  // One pass of the sender: the due reports in id order, until the first one that is
  // not sent. Nothing while the user is not signed in.
  boost::asio::awaitable<void> send_due();
  // The sender: a pass, then a pause, while the module lives.
  static boost::asio::awaitable<void> run_outbox_sender(std::weak_ptr<FeedbackModule> module,
                                                        std::shared_ptr<async::Clock> clock);

  const std::shared_ptr<FeedbackOutbox>& outbox_store() const { return options_.outbox; }

 private:
  boost::asio::awaitable<std::vector<std::string>> event_lines(const std::optional<std::string>& chart);

  FeedbackOptions options_;
  mutable std::mutex ids_mutex_;
  std::vector<std::string> account_identifiers_;  // under ids_mutex_; only grows
  async::AsyncMutex sending_;
};

}  // namespace corvane::runtime::feedback
