/*
 * Supplies the topics the runtime itself publishes and the tool that reads a card. When a client
 * subscribes, a topic's snapshot reads the parameters if it takes any, sets the filter for later
 * events, and returns the events the subscriber gets first. The topics that need live data reach
 * it through a weak pointer to the shared CoreState, which in turn holds the invoker weakly, so
 * both may be gone by the time a snapshot is asked for and each use checks. The JSON declarations
 * at the top tie the parameter structs to their wire names.
 */
#include "runtime/assembly/core_module.hpp"

#include "core/json/declare.hpp"
#include "host/approval.hpp"
#include "host/tool.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::host {
// Stands in corvane::host because argument-dependent lookup through the tag finds it in
// OriginKind's own namespace. The description is built on the first call and shared from then on.
const core::json::Enum& json_decl(core::json::Tag<OriginKind>) {
  static const core::json::Enum e = core::json::enumeration<OriginKind>("OriginKind", "Who made a call.")
                                        .word(OriginKind::user, "user")
                                        .word(OriginKind::agent, "agent")
                                        .word(OriginKind::external, "external");
  return e;
}
}  // namespace corvane::host

namespace corvane::runtime {

namespace json = core::json;
using boost::asio::awaitable;

// Subscription parameters of `tool.calls`.
struct ToolCallsParams {
  // Each member narrows the subscription by itself; one left out sets no condition.
  std::optional<std::string> session_id;
  std::optional<host::OriginKind> origin;
};

// Subscription parameters of `drafts`.
struct AccountParams {
  std::optional<std::string> account_id;
};

struct GetCardInput {
  std::string card_id;
};

const json::Record& json_decl(json::Tag<ToolCallsParams>) {
  static const json::Record r =
      json::record<ToolCallsParams>("ToolCallsParams", "Which calls a tool.calls subscription receives.")
          .field("sessionId", &ToolCallsParams::session_id, "Only the calls of this analyst session.")
          .field("origin", &ToolCallsParams::origin, "Only the calls of this kind of caller.");
  return r;
}

const json::Record& json_decl(json::Tag<AccountParams>) {
  static const json::Record r = json::record<AccountParams>("AccountParams", "Which drafts a subscription receives.")
                                    .field("accountId", &AccountParams::account_id, "Only this account's drafts.");
  return r;
}

const json::Record& json_decl(json::Tag<GetCardInput>) {
  // Closed with refuse_unknown(), which the two subscription records above do not call.
  static const json::Record r = json::record<GetCardInput>("GetCardInput", "The card to read.")
                                    .field("cardId", &GetCardInput::card_id, "The card.")
                                    .refuse_unknown();
  return r;
}

namespace {

constexpr std::string_view kShuttingDown = "the runtime is shutting down";

// Each event of a snapshot is written as the snapshot is built; one that cannot be
// written is left out and the others still go.
template <class T>
void add_snapshot_event(host::SnapshotReply& reply, std::string_view topic, const T& value) {
  try {
    reply.events.push_back(json::to_text(value));
  } catch (const std::exception& e) {
    log("corvane_runtime")->warn("snapshot serialization failed topic={} error={}", topic, e.what());
  }
}

// Sends no past calls; the snapshot's work is to turn the parameters into the filter for the calls
// to come.
class ToolCallsTopic final : public host::Topic {
 public:
  std::string name() const override { return "tool.calls"; }
  host::TopicOptions options() const override { return {1024, 100}; }
  awaitable<host::SnapshotResult> snapshot(json::Value params) override {
    auto read = host::read_snapshot_params<ToolCallsParams>(params);
    if (!read) co_return std::unexpected(std::move(read.error()));
    host::SnapshotReply reply;
    // The filter is set only when a parameter was given: {"origin":"agent"} yields agent with no
    // session, while {} leaves the reply without a filter.
    if (read->session_id || read->origin) reply.filter = host::EventFilter::ToolCalls{read->origin, read->session_id};
    co_return reply;
  }
};

class ApprovalsTopic final : public host::Topic {
 public:
  explicit ApprovalsTopic(std::weak_ptr<CoreState> state) : state_(std::move(state)) {}
  std::string name() const override { return "approvals"; }
  host::TopicOptions options() const override { return {256, 0}; }
  awaitable<host::SnapshotResult> snapshot(json::Value) override {
    // Starts as an empty snapshot, so a subscriber gets its one event, with nothing pending, even
    // when the state or the invoker is gone. The std::get below relies on this alternative being
    // the one held.
    host::ApprovalsEvent event = host::ApprovalsSnapshot{};
    auto state = state_.lock();
    if (auto invoker = state ? state->invoker() : nullptr)
      std::get<host::ApprovalsSnapshot>(event).pending = invoker->pending_approvals();
    host::SnapshotReply reply;
    add_snapshot_event(reply, "approvals", event);
    co_return reply;
  }

 private:
  std::weak_ptr<CoreState> state_;
};

class DraftsTopic final : public host::Topic {
 public:
  explicit DraftsTopic(std::weak_ptr<CoreState> state) : state_(std::move(state)) {}
  std::string name() const override { return "drafts"; }
  host::TopicOptions options() const override { return {512, 0}; }
  awaitable<host::SnapshotResult> snapshot(json::Value params) override {
    auto read = host::read_snapshot_params<AccountParams>(params);
    if (!read) co_return std::unexpected(std::move(read.error()));
    host::SnapshotReply reply;
    // Set before the early return below, so that the subscription stays limited to its account
    // even when there is no invoker to list drafts from.
    if (read->account_id) reply.filter = host::EventFilter::Account{read->account_id};
    auto state = state_.lock();
    auto invoker = state ? state->invoker() : nullptr;
    if (!invoker) co_return reply;
    // The same account test as the filter's, applied to the drafts that already exist: with
    // accountId "A" a draft of "B" is skipped, and without one every live draft is sent as its own
    // event.
    for (const auto& draft : invoker->live_drafts())
      if (!read->account_id || draft.account == *read->account_id) add_snapshot_event(reply, "drafts", draft);
    co_return reply;
  }

 private:
  std::weak_ptr<CoreState> state_;
};

class NotificationsTopic final : public host::Topic {
 public:
  std::string name() const override { return "notifications"; }
  host::TopicOptions options() const override { return {512, 32}; }
  awaitable<host::SnapshotResult> snapshot(json::Value) override { co_return host::SnapshotReply{}; }
};

// `health` and `capabilities`: the current record from the runtime's source.
class RuntimeRecordTopic final : public host::Topic {
 public:
  using Read = std::optional<std::string> (*)(const CoreState&);
  // One class serves both records: the name and the `read` function tell them apart. `read` is a
  // plain function pointer, so only lambdas without captures fit.
  RuntimeRecordTopic(std::string name, std::weak_ptr<CoreState> state, Read read)
      : name_(std::move(name)), state_(std::move(state)), read_(read) {}
  std::string name() const override { return name_; }
  host::TopicOptions options() const override { return {64, 0}; }
  awaitable<host::SnapshotResult> snapshot(json::Value) override {
    // Here a missing state is an error, unlike in the approvals and drafts topics, and is answered
    // like a runtime that is stopping.
    auto state = state_.lock();
    if (!state || state->stopping())
      co_return std::unexpected(host::SnapshotError{host::kShuttingDownCode, std::string(kShuttingDown)});
    host::SnapshotReply reply;
    // No record yet is still a success: the reply then carries no event, only the way to ask
    // again.
    std::optional<std::string> now = read_(*state);
    if (now) reply.events.push_back(std::move(*now));
    std::weak_ptr<CoreState> weak = state_;
    auto read = read_;
    // Captures the weak state and the function pointer rather than `this`, so the callback can
    // outlive the topic and does not keep the state alive. Once the state is gone it answers none.
    reply.resync = [weak, read]() -> std::optional<std::string> {
      auto s = weak.lock();
      return s ? read(*s) : std::nullopt;
    };
    co_return reply;
  }

 private:
  std::string name_;
  std::weak_ptr<CoreState> state_;
  Read read_;
};

class GetCardHandler {
 public:
  using Input = GetCardInput;
  using Output = host::Card;
  explicit GetCardHandler(std::shared_ptr<host::CardStore> cards) : cards_(std::move(cards)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const {
    // An unknown id, say "c7", answers not_found with "no card c7", marked as not worth retrying.
    if (auto card = cards_->get(input.card_id)) co_return std::move(*card);
    co_return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::not_found, "no card " + input.card_id).with_retryable(false));
  }

 private:
  std::shared_ptr<host::CardStore> cards_;
};

}  // namespace

// A CoreState may be built with an empty source; calling an empty std::function would throw, so
// that case answers none, as for a record not available.
std::optional<std::string> CoreState::health() const { return health_ ? health_() : std::nullopt; }

std::optional<std::string> CoreState::capabilities() const {
  return capabilities_ ? capabilities_() : std::nullopt;
}

std::vector<std::shared_ptr<host::Topic>> CoreModule::topics(const host::ModuleContext&) {
  // The topics get a weak pointer because they are handed out and may be held longer than this
  // module; the module's own `state_` is the strong one.
  std::weak_ptr<CoreState> weak = state_;
  return {
      std::make_shared<ToolCallsTopic>(),
      std::make_shared<ApprovalsTopic>(weak),
      std::make_shared<DraftsTopic>(weak),
      std::make_shared<NotificationsTopic>(),
      std::make_shared<RuntimeRecordTopic>("health", weak, [](const CoreState& s) { return s.health(); }),
      std::make_shared<RuntimeRecordTopic>("capabilities", weak, [](const CoreState& s) { return s.capabilities(); }),
  };
}

std::expected<void, host::RegisterError> CardsModule::register_tools(host::ToolRegistry& registry) {
  auto spec = host::ToolSpec::make("cards.get", "Get a card", host::ToolRisk::read)
                  .with_description(
                      "A card as it stands now: one a tool showed in the chat (data coverage and its downloads), with "
                      "what it holds and the actions it offers, each a tool call. Cards are kept while Corvane runs, "
                      "the newest 200.")
                  .with_activity_label("Reading a card");
  // The handler shares the store that the module also publishes as its topic, so the tool and the
  // subscribers see the same cards.
  return registry.register_tool(host::make_tool(std::move(spec), std::make_shared<const GetCardHandler>(cards_)));
}

}  // namespace corvane::runtime
