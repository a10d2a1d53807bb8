/*
 * Connects the account state, the cloud client and the host: three tools and one topic expose the
 * account, and a start-up task brings it back from the kept session. That task hands the stored
 * refresh token to the client, shows the user as signed in provisionally, asks the cloud to
 * confirm and then tries a check-in. The state lives in one AccountShared, which the cloud client
 * receives too, so session changes on either side meet there. A check-in is tried both after the
 * session is read and when a client announces its version, so the order of the two does not
 * matter. A null client_ means accounts are off, and the session, check-in and feedback paths then
 * end early.
 */
#include "runtime/account/account_module.hpp"

#include <exception>

#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "host/topic.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::account {

namespace asio = boost::asio;
namespace json = core::json;
using protocol::AccountPhase;
using protocol::AccountState;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::account";

class AccountStatusHandler
    : public host::ServiceHandler<AccountModule, protocol::AccountStatusInput, protocol::AccountState> {
 public:
  using ServiceHandler::ServiceHandler;
  // The copy of service_ sits in the coroutine frame, so the wait does not reach through the
  // handler. A missing `check` counts as false and answers from memory.
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const {
    auto module = service_;
    co_return co_await module->status(input.check.value_or(false));
  }
};

class AccountSignInHandler
    : public host::ServiceHandler<AccountModule, protocol::AccountSignInInput, protocol::AccountSignInOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input, host::ToolContext&) const { co_return service_->sign_in(); }
};

class AccountSignOutHandler
    : public host::ServiceHandler<AccountModule, protocol::AccountSignOutInput, protocol::AccountState> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input, host::ToolContext&) const {
    auto module = service_;
    co_return co_await module->sign_out();
  }
};

// The state as one event text; none (logged) when it cannot be written.
std::optional<std::string> state_text(const AccountState& state) {
  try {
    return json::to_text(state);
  } catch (const std::exception& e) {
    log(kTarget)->warn("snapshot serialization failed topic={} error={}", kAccountTopic, e.what());
    return std::nullopt;
  }
}

// Holds the shared state weakly, so a subscribed topic does not keep the account alive; once the
// state is gone the snapshot is an empty reply.
class AccountTopic final : public host::Topic {
 public:
  explicit AccountTopic(std::weak_ptr<AccountShared> shared) : shared_(std::move(shared)) {}
  std::string name() const override { return std::string(kAccountTopic); }
  host::TopicOptions options() const override { return {256, 0}; }
  asio::awaitable<host::SnapshotResult> snapshot(json::Value) override {
    host::SnapshotReply reply;
    auto shared = shared_.lock();
    if (!shared) co_return reply;
    // State and number come from one locked read. With seq 7, event 7 and earlier count as covered
    // and event 8 does not; two separate reads could mark as covered an event the state lacks.
    auto [state, seq] = shared->published();
    if (auto text = state_text(state)) reply.events.push_back(std::move(*text));
    // The events up to the one that carried this state are in it already.
    reply.covered = [seq](const host::BusEvent& event) { return event.seq <= seq; };
    // Reads the state at the time of the call, not the one captured for this snapshot, and yields
    // none when the shared state is gone or the text cannot be written.
    reply.resync = [weak = shared_]() -> std::optional<std::string> {
      auto s = weak.lock();
      return s ? state_text(s->state()) : std::nullopt;
    };
    co_return reply;
  }

 private:
  std::weak_ptr<AccountShared> shared_;
};

}  // namespace

// `options.blocking` must be set even with accounts off, because it is dereferenced either way.
// The shared state is built first since the client takes it as a constructor argument, and the
// executor is copied into the client before it is moved into the module.
std::expected<std::shared_ptr<AccountModule>, cloud::CloudError> AccountModule::make(AccountOptions options) {
  const bool cloud_on = options.base_url.has_value();
  auto shared = std::make_shared<AccountShared>(cloud_on, std::move(options.secrets), *options.blocking,
                                                std::move(options.bus), std::move(options.clock));
  std::shared_ptr<cloud::CloudClient> client;
  if (cloud_on) {
    auto made = cloud::CloudClient::make(*options.base_url, "Corvane/" + options.version, shared, options.executor);
    if (!made) return std::unexpected(std::move(made.error()));
    client = std::move(*made);
  }
  return std::make_shared<AccountModule>(std::move(shared), std::move(client), std::move(options.executor));
}

AccountModule::AccountModule(std::shared_ptr<AccountShared> shared, std::shared_ptr<cloud::CloudClient> client,
                             asio::any_io_executor executor)
    : shared_(std::move(shared)), client_(std::move(client)), executor_(std::move(executor)) {}

// The module must already be owned by a shared_ptr, or shared_from_this throws. Registration stops
// at the first refusal and returns it; tools registered before that point are not taken back.
std::expected<void, host::RegisterError> AccountModule::register_tools(host::ToolRegistry& registry) {
  auto status = host::ToolSpec::make("account.status", "Account status", host::ToolRisk::read)
                    .with_description(
                        "The user's Corvane account on this machine: whether this build has accounts, who is signed "
                        "in. `check` asks Cloud again first.")
                    .with_hidden()
                    .with_user_only()
                    .with_quiet();
  auto sign_in = host::ToolSpec::make("account.sign_in", "Sign in", host::ToolRisk::modify)
                     .with_description(
                         "Starts a sign-in to Corvane: the page to open in the system browser. The browser comes back "
                         "to Corvane, which keeps the session in the keychain. Works once, for ten minutes.")
                     .with_hidden()
                     .with_user_only();
  auto sign_out = host::ToolSpec::make("account.sign_out", "Sign out", host::ToolRisk::modify)
                      .with_description(
                          "Signs out of Corvane on this machine: ends the session at Corvane Cloud and deletes it "
                          "from the keychain.")
                      .with_hidden()
                      .with_user_only();
  auto self = shared_from_this();
  if (auto done = registry.register_tool(
          host::make_tool(std::move(status), std::make_shared<const AccountStatusHandler>(self)));
      !done)
    return done;
  if (auto done = registry.register_tool(
          host::make_tool(std::move(sign_in), std::make_shared<const AccountSignInHandler>(self)));
      !done)
    return done;
  return registry.register_tool(
      host::make_tool(std::move(sign_out), std::make_shared<const AccountSignOutHandler>(self)));
}

std::vector<std::shared_ptr<host::Topic>> AccountModule::topics(const host::ModuleContext&) {
  return {std::make_shared<AccountTopic>(shared_)};
}

std::vector<async::TaskHandle<void>> AccountModule::start(const host::ModuleContext& context) {
  if (!client_) return {};
  // The module is a parameter, not a capture: parameters are copied into the coroutine frame,
  // while captures would die with the lambda before the task has finished.
  auto run = [](std::shared_ptr<AccountModule> self) -> asio::awaitable<void> { co_await self->keep_session(); };
  std::vector<async::TaskHandle<void>> tasks;
  tasks.push_back(async::spawn(context.executor, run(shared_from_this()), "account session"));
  return tasks;
}

// Only two phases react to `check`: unreadable starts over from the secret store, signed_in asks
// the cloud. In the other phases, loading and signed_out among them, the current state is returned
// at once.
asio::awaitable<AccountState> AccountModule::status(bool check) {
  const auto phase = shared_->state().phase;
  if (check && phase == AccountPhase::unreadable) {
    shared_->reset_to_loading();
    co_await read_and_check();
  } else if (check && phase == AccountPhase::signed_in) {
    co_await check_with_cloud();
  }
  co_return shared_->state();
}

asio::awaitable<void> AccountModule::keep_session() {
  if (!client_) co_return;
  co_await read_and_check();
}

// Three outcomes of the read: a record goes on to the cloud check, a failure gives the phase
// unreadable, and neither of them means that nobody is signed in.
asio::awaitable<void> AccountModule::read_and_check() {
  if (!client_) co_return;
  auto read = co_await shared_->read_kept();
  if (!read.kept) {
    if (read.failure) {
      log(kTarget)->warn("the kept Corvane session cannot be read why={}", *read.failure);
      shared_->mark_unreadable(*read.failure);
    } else {
      shared_->set_signed_out(std::nullopt);
    }
    co_return;
  }
  Kept kept = std::move(*read.kept);
  // Copied because `kept` is still needed whole for the state and the in-memory record below.
  std::string refresh = kept.refresh_token;
  // The order matters from here on. The client needs its session before check_with_cloud asks
  // has_session, and the record must be kept before the check, because confirm_user finds nothing
  // to compare without it. The check-in comes last, since start_check_in turns away while
  // `checking` is set.
  co_await client_->restore(std::move(refresh));
  shared_->mark_signed_in(kept);
  shared_->keep(std::move(kept));
  co_await check_with_cloud();
  start_check_in();
}

// An answer records the account, NotSignedIn signs out, and other errors except SessionEnded only
// set the offline flag, so a network failure never signs the user out. Once set, `checking` is
// cleared on each of these paths.
asio::awaitable<void> AccountModule::check_with_cloud() {
  if (!client_) co_return;
  const bool held = co_await client_->has_session();
  if (!held) co_return;
  shared_->set_checking();
  auto me = co_await client_->me();
  if (me) {
    co_await record_account(std::move(*me));
  } else if (me.error().is<cloud::CloudError::NotSignedIn>()) {
    shared_->set_signed_out(std::nullopt);
  } else if (!me.error().is<cloud::CloudError::SessionEnded>()) {
    // The session hook has signed out already when the cloud ended the session.
    log(kTarget)->info("Corvane Cloud did not answer: the account stands as last known error={}", me.error().text());
    shared_->set_offline();
  }
  shared_->clear_checking();
}

// One timestamp serves both the published state and the kept record. The secret store is written
// only when the user's details differ from the kept ones, so a routine check costs no write.
asio::awaitable<void> AccountModule::record_account(cloud::CloudAccount account) {
  const auto at = shared_->now();
  shared_->set_signed_in(account, at);
  if (auto changed = shared_->confirm_user(account.user, at)) co_await shared_->write_kept(std::move(*changed));
}

// Other clients, a missing version and a blank one are ignored. " 1.4.2 " is kept as "1.4.2", and
// a later hello replaces it.
void AccountModule::note_client(std::string_view client_name, std::optional<std::string_view> client_version) {
  if (!client_ || client_name != kDesktopClient || !client_version) return;
  const auto version = core::trim_unicode_space(*client_version);
  if (version.empty()) return;
  {
    // The lock must end with this block: start_check_in takes the same mutex, which is not
    // recursive.
    std::lock_guard lock(app_version_mutex_);
    app_version_ = std::string(version);
  }
  start_check_in();
}

// Safe to call whenever a condition may have changed, as it returns quietly until they all hold.
// The version is copied out so that the lock is not held while the state is read.
void AccountModule::start_check_in() {
  std::optional<std::string> version;
  {
    std::lock_guard lock(app_version_mutex_);
    version = app_version_;
  }
  if (!version) return;
  if (shared_->state().phase != AccountPhase::signed_in) return;
  if (shared_->state().checking) return;
  if (checked_in_.load()) return;
  // Must stay the last test. The exchange claims the flag, so of two simultaneous callers only one
  // goes on; a return after it would leave the flag set with no task to clear it.
  if (check_in_running_.exchange(true)) return;
  (void)async::spawn(executor_, check_in(shared_from_this(), std::move(*version), std::string(kCheckInPlatform)),
                     "check-in");
}

// Static, with the module passed as a shared_ptr, so that the frame keeps it alive until the post
// has ended.
asio::awaitable<void> AccountModule::check_in(std::shared_ptr<AccountModule> self, std::string version,
                                              std::string platform) {
  // Cleared however the task ends, aborted included.
  struct Running {
    // The reference stays valid because locals are destroyed before the parameter `self` that owns
    // the flag.
    std::atomic<bool>& flag;
    ~Running() { flag.store(false); }
  } running{self->check_in_running_};
  if (!self->client_) co_return;
  cloud::CheckIn body{version, std::move(platform), std::string(kCheckInArch), std::string(kCheckInChannel)};
  auto done = co_await self->client_->check_in(std::move(body));
  if (done) {
    // Set only on success. After a failure nothing retries by itself; the next hello or session
    // read may try again.
    self->checked_in_.store(true);
    log(kTarget)->info("checked in version={} channel={}", version, kCheckInChannel);
  } else {
    log(kTarget)->info("could not check in with Corvane Cloud error={}", done.error().text());
  }
}

// Goes by the phase alone: a signed-in user who is offline still gets `cloud`.
protocol::FeedbackDelivery AccountModule::feedback_delivery() const {
  if (!client_) return protocol::FeedbackDelivery::off;
  return shared_->state().phase == AccountPhase::signed_in ? protocol::FeedbackDelivery::cloud
                                                           : protocol::FeedbackDelivery::signed_out;
}

// Tests the phase again itself, because the user may have signed out since feedback_delivery was
// asked.
asio::awaitable<cloud::CloudResult<cloud::FiledIssue>> AccountModule::send_feedback(cloud::FeedbackReport report) {
  if (!client_ || shared_->state().phase != AccountPhase::signed_in)
    co_return std::unexpected(cloud::CloudError{cloud::CloudError::NotSignedIn{}});
  co_return co_await client_->send_feedback(std::move(report));
}

// The weak capture lets a provider outlive the module and then answer none. The id comes from the
// kept record because the published user is built from email and name only.
PersonIdProvider AccountModule::person_id(std::weak_ptr<AccountModule> module) {
  return [module = std::move(module)]() -> std::optional<std::string> {
    auto live = module.lock();
    return live ? live->shared_->kept_user_id() : std::nullopt;
  };
}

}  // namespace corvane::runtime::account
