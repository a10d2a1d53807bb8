/*
 * Gathers, drafts, sends and queues a user's feedback reports, behind four tools that call the
 * methods of one shared module. context collects redacted facts and write_up has an agent draft
 * the text, while send puts the report in the outbox before it tries the cloud. A background task
 * goes through the reports that are due; it and send take the same sending_ lock, so one delivery
 * runs at a time. Account identifiers that context meets are stored in the module, and send and
 * write_up redact with that stored list.
 */
#include "runtime/feedback/feedback_module.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "async/deadline.hpp"
#include "async/task.hpp"
#include "core/unicode_space.hpp"
#include "host/audit_rows.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/feedback/feedback_facts.hpp"
#include "runtime/feedback/feedback_report.hpp"
#include "runtime/logging/logging.hpp"
#include "store/tool_calls_repo.hpp"

namespace corvane::runtime::feedback {

namespace asio = boost::asio;
using protocol::FeedbackDelivery;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::feedback";
// Far more than the 50 lines a report shows, because the rows are filtered only after the read:
// with a chart set, calls on other instruments drop out, and calls waiting for approval do in any
// case.
constexpr std::uint32_t kAuditRows = 600;
constexpr std::size_t kErrorLines = 30;

constexpr std::string_view kNoAgent = "no agent is connected: the user connects one in Settings › Analyst";
constexpr std::string_view kNoCloud = "This build has no Corvane Cloud: it stays on this computer";
constexpr std::string_view kSignedOut = "Not signed in to Corvane: it goes once you sign in";
constexpr std::string_view kUnreachable = "Corvane Cloud can’t be reached: it goes once it can";
constexpr std::string_view kSlow = "Corvane Cloud is slow to answer; it keeps trying";

host::ToolErrorInfo no_agent() {
  return host::ToolErrorInfo(host::ToolErrorCode::unavailable, std::string(kNoAgent)).with_retryable(true);
}

// A refusal is an answer from 400 to 499 that is not about the session, the time or the
// rate; every other error keeps the report for a later try.
bool is_refusal(const cloud::CloudError& error) {
  auto status = error.status();
  // An error that carries no status is not a refusal either. By these tests 400 and 422 are
  // refusals, while 401, 429 and 503 keep the report queued.
  if (!status || *status < 400 || *status > 499) return false;
  return *status != 401 && *status != 408 && *status != 425 && *status != 429;
}

std::string kept_reason(const cloud::CloudError& error) {
  if (error.is<cloud::CloudError::NotSignedIn>() || error.is<cloud::CloudError::SessionEnded>())
    return std::string(kSignedOut);
  if (error.is<cloud::CloudError::Unreachable>()) return std::string(kUnreachable);
  return error.text() + ": it is tried again";
}

SendOutcome kept(std::string_view why) { return {SendOutcome::Kind::kept, std::nullopt, std::string(why)}; }

protocol::FeedbackItem fact(std::string key, std::string label, std::string value,
                            std::optional<std::string> detail = std::nullopt) {
  return {std::move(key), std::move(label), std::move(value), std::move(detail)};
}

std::optional<std::string> joined(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(lines, "\n"));
}

std::optional<std::string> taken(const std::optional<std::string>& text) {
  if (!text || core::trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

// A tool of the module: `method` of the shared module runs each call.
template <class In, class Out, auto method>
class FeedbackHandler : public host::ServiceHandler<FeedbackModule, In, Out> {
 public:
  using host::ServiceHandler<FeedbackModule, In, Out>::ServiceHandler;
  host::ToolFuture<Out> run(In input, host::ToolContext&) const {
    // Kept in the coroutine frame, so the module lives until the call ends, even if the handler
    // goes away while it is suspended.
    auto module = this->service_;
    co_return co_await ((*module).*method)(std::move(input));
  }
};

using ContextHandler = FeedbackHandler<protocol::FeedbackContextInput, protocol::FeedbackContextOutput,
                                       &FeedbackModule::context>;
using SendHandler =
    FeedbackHandler<protocol::FeedbackSendInput, protocol::FeedbackSendOutput, &FeedbackModule::send>;
using OutboxHandler =
    FeedbackHandler<protocol::FeedbackOutboxInput, protocol::FeedbackOutboxOutput, &FeedbackModule::outbox>;
using WriteUpHandler = FeedbackHandler<protocol::FeedbackWriteUpInput, protocol::FeedbackWriteUpOutput,
                                       &FeedbackModule::write_up>;

}  // namespace

// The outbox, recent problems, clock and executor are used without a check and must be set. The
// store, blocking pool, broker, account and writers may be missing; the methods test for them and
// do without.
FeedbackModule::FeedbackModule(FeedbackOptions options) : options_(std::move(options)) {}

std::expected<void, host::RegisterError> FeedbackModule::register_tools(host::ToolRegistry& registry) {
  auto context = host::ToolSpec::make("feedback.context", "Read what a report would carry", host::ToolRisk::read)
                     .with_description(
                         "The facts Corvane attaches to a feedback report, redacted, for the user to look over and "
                         "remove: the app's version and commit, the system, the focused account's broker and kind "
                         "(never its number), the protect mode, the focused chart, the latest order and protect "
                         "events on its instrument, and recent runtime errors. Also where a report would go and "
                         "whether the user's agent can write one up.")
                     .with_hidden()
                     .with_user_only()
                     .with_quiet();
  auto send = host::ToolSpec::make("feedback.send", "Send feedback", host::ToolRisk::modify)
                  .with_description(
                      "Sends the user's feedback report (bug, idea or other) to the Corvane team through Corvane "
                      "Cloud, where it becomes an issue labelled feedback. Every string is redacted again first: no "
                      "credentials, account numbers, hosts or tokens. Offline or signed out, it is kept and sent by "
                      "itself later; the answer carries its id either way.")
                  .with_timeout_ms(30000)
                  .with_hidden()
                  .with_user_only()
                  .with_rate_limit(0.1, 3)
                  .with_redact({"screenshot"});
  auto outbox = host::ToolSpec::make("feedback.outbox", "Read the reports waiting to go", host::ToolRisk::read)
                    .with_description("The user's feedback reports still waiting to be sent, and where they go.")
                    .with_hidden()
                    .with_user_only()
                    .with_quiet();
  auto write_up = host::ToolSpec::make("feedback.write_up", "Write up feedback", host::ToolRisk::read)
                      .with_description(
                          "Has the user's own connected agent turn their feedback note and the facts they kept into a "
                          "title, steps, expected and actual, from this session. It calls no tools and sends nothing: "
                          "the user edits the draft and sends it.")
                      .with_timeout_ms(130000)
                      .with_hidden()
                      .with_user_only()
                      .with_rate_limit(0.1, 3);
  // The handlers share ownership of the module, so a shared_ptr must already hold it:
  // shared_from_this throws otherwise. The first refused registration ends the method with its
  // error; tools registered before it are not taken back here.
  auto self = shared_from_this();
  if (auto done = registry.register_tool(
          host::make_tool(std::move(context), std::make_shared<const ContextHandler>(self)));
      !done)
    return done;
  if (auto done =
          registry.register_tool(host::make_tool(std::move(send), std::make_shared<const SendHandler>(self)));
      !done)
    return done;
  if (auto done =
          registry.register_tool(host::make_tool(std::move(outbox), std::make_shared<const OutboxHandler>(self)));
      !done)
    return done;
  return registry.register_tool(
      host::make_tool(std::move(write_up), std::make_shared<const WriteUpHandler>(self)));
}

std::vector<async::TaskHandle<void>> FeedbackModule::start(const host::ModuleContext&) {
  std::vector<async::TaskHandle<void>> tasks;
  // The sender gets a weak pointer so that the task alone does not keep the module alive, and its
  // own clock because it sleeps while holding no module.
  tasks.push_back(async::spawn(options_.executor, run_outbox_sender(weak_from_this(), options_.clock),
                               "feedback outbox sender"));
  return tasks;
}

void FeedbackModule::remember_identifiers(const std::vector<std::string>& ids) {
  // The list only grows: an account that has left the broker's listing is still redacted from
  // later reports. The lock is needed because one call may store identifiers while another copies
  // them.
  std::lock_guard lock(ids_mutex_);
  for (const auto& id : ids)
    if (std::find(account_identifiers_.begin(), account_identifiers_.end(), id) == account_identifiers_.end())
      account_identifiers_.push_back(id);
}

std::vector<std::string> FeedbackModule::redaction_identifiers() const {
  std::vector<std::string> seen;
  {
    std::lock_guard lock(ids_mutex_);
    seen = account_identifiers_;
  }
  return order_identifiers(seen);
}

// chart is a reference held across a suspension, so the caller must keep it alive until the result
// is there; context awaits at once with a local. Without a store or a pool there are no calls and
// the answer is empty.
asio::awaitable<std::vector<std::string>> FeedbackModule::event_lines(const std::optional<std::string>& chart) {
  std::vector<host::ToolCallRecord> calls;
  if (options_.store && options_.blocking) {
    auto read = [store = *options_.store]() {
      const auto tools = order_event_tools();
      return store::ToolCallsRepo(store).recent_for_tools(tools, kAuditRows);
    };
    auto rows = co_await async::try_spawn_blocking(*options_.blocking, std::move(read));
    // Two layers can fail: the job on the pool, whose error is already text, and the read inside
    // it. Either is logged and leaves the events empty, so a report can still be made without
    // them.
    std::optional<std::string> failure;
    if (!rows) failure = rows.error();
    else if (!*rows) failure = rows->error().to_string();
    if (failure) {
      log(kTarget)->warn("the order events could not be read for a report error={}", *failure);
    } else {
      for (const auto& row : **rows) {
        auto call = host::from_tool_call_row(row);
        if (call) calls.push_back(std::move(*call));
      }
    }
  }
  std::vector<EventCall> events;
  events.reserve(calls.size());
  for (auto& call : calls) {
    // Turning an orderId into an instrument needs the broker. Without one, a call that names only
    // an order has no instrument and drops out when a chart is set. This is worked out before the
    // call is moved into the event.
    auto instrument = options_.broker ? call_instrument(call, [&](const std::string& order) {
      return options_.broker->order_instrument(order);
    })
                                      : input_instrument(call);
    events.push_back({std::move(call), std::move(instrument)});
  }
  co_return order_event_lines(events, chart);
}

asio::awaitable<protocol::FeedbackContextOutput> FeedbackModule::context(protocol::FeedbackContextInput input) {
  std::vector<core::TradingAccount> accounts;
  if (options_.broker) accounts = co_await options_.broker->accounts();
  const core::TradingAccount* chosen = nullptr;
  for (const auto& a : accounts)
    if (input.account_id && a.id.text() == *input.account_id) chosen = &a;
  // An unknown or missing account id falls back to the first account listed. chosen points into
  // accounts, which must not change from here on. With no accounts, the broker, account and lock
  // facts are left out.
  if (!chosen && !accounts.empty()) chosen = &accounts.front();
  std::optional<LockInForce> lock;
  if (chosen && options_.broker) lock = options_.broker->active_lock(chosen->id, options_.broker->now());
  const bool per_entry = options_.broker ? options_.broker->per_entry() : true;

  const auto instrument = taken(input.instrument);
  const auto timeframe = taken(input.timeframe);

  // Must come before redaction_identifiers below, or the facts of this very report would be
  // redacted without these accounts. The id the app asked for is stored even when no listed
  // account has it.
  remember_identifiers(account_identifiers(accounts));
  if (input.account_id) remember_identifiers({*input.account_id});

  const auto events = co_await event_lines(instrument);
  std::vector<std::string> errors;
  for (const auto& problem : options_.recent->last(kErrorLines)) errors.push_back(recent_problem_line(problem));

  const auto ids = redaction_identifiers();
  std::vector<protocol::FeedbackItem> facts;
  facts.push_back(fact("app", "App", build_line(input.app)));
  facts.push_back(fact("system", "System", system_line(input.app)));
  if (chosen) {
    facts.push_back(fact("broker", "Broker", std::string(broker_label(chosen->broker_id.text()))));
    facts.push_back(fact("account", "Account kind", std::string(environment_word(chosen->environment))));
  }
  facts.push_back(fact("protect", "Protect mode", std::string(bracket_sentence(per_entry))));
  if (lock) facts.push_back(fact("lock", "Trading lock", lock_sentence(lock->kind, lock->until)));
  if (instrument) facts.push_back(fact("chart", "Chart", timeframe ? *instrument + " · " + *timeframe : *instrument));
  facts.push_back(fact("orders", "Order and protect events", order_events_value(events.size(), instrument),
                       joined(events)));
  facts.push_back(fact("errors", "Runtime errors", errors_value(errors.size()), joined(errors)));

  protocol::FeedbackContextOutput out;
  // Each fact passes clean_item here, since the builders above redact nothing; one whose key it
  // refuses would be missing from the report without an error.
  for (const auto& f : facts)
    if (auto cleaned = clean_item(f, ids)) out.items.push_back(std::move(*cleaned));
  out.delivery = options_.account ? options_.account->feedback_delivery() : FeedbackDelivery::off;
  if (options_.writers) {
    auto writers = options_.writers->list();
    if (!writers.empty()) out.writer = protocol::FeedbackWriter{writers.front().provider, writers.front().name};
  }
  // Clamped before the cast, which would otherwise wrap: 4294967296 waiting reports would read as
  // 0.
  out.queued = static_cast<std::uint32_t>(
      std::min<std::size_t>(options_.outbox->size(), std::numeric_limits<std::uint32_t>::max()));
  co_return out;
}

asio::awaitable<std::expected<protocol::FeedbackWriteUpOutput, host::ToolErrorInfo>> FeedbackModule::write_up(
    protocol::FeedbackWriteUpInput input) {
  if (!options_.writers) co_return std::unexpected(no_agent());
  auto writers = options_.writers->list();
  if (writers.empty()) co_return std::unexpected(no_agent());
  if (core::trim_unicode_space(input.text).empty())
    co_return std::unexpected(host::ToolErrorInfo::invalid_input("write a note first"));
  const auto ids = redaction_identifiers();
  const auto prompt = write_up_prompt(input, ids);
  host::ToolErrorInfo last = no_agent();
  for (const auto& writer : writers) {
    // Writers are tried in listed order until one gives a usable write-up. If the first fails and
    // the second answers with something that does not parse, the caller gets the second failure,
    // as last keeps only the latest.
    auto answer = co_await options_.writers->write(writer, std::string(write_up_instruction()), prompt);
    host::ToolErrorInfo failure;
    if (answer) {
      if (auto up = parse_write_up(*answer, ids)) {
        co_return protocol::FeedbackWriteUpOutput{std::move(up->title), std::move(up->steps),
                                                  std::move(up->expected), std::move(up->actual),
                                                  {writer.provider, writer.name}};
      }
      failure = host::ToolErrorInfo(host::ToolErrorCode::unavailable,
                                    writer.name + " answered something that is not a write-up")
                    .with_retryable(true);
    } else {
      failure = std::move(answer.error());
    }
    log(kTarget)->warn("feedback write-up failed; trying the next model model={} error={}",
                       writer.model.value_or("its default"), failure.message);
    last = std::move(failure);
  }
  co_return std::unexpected(std::move(last));
}

asio::awaitable<std::expected<protocol::FeedbackSendOutput, host::ToolErrorInfo>> FeedbackModule::send(
    protocol::FeedbackSendInput input) {
  auto id = new_report_id();
  const auto created = options_.clock->utc_now();
  const auto ids = redaction_identifiers();
  auto report = build_report(input, id, created, ids);
  if (!report) co_return std::unexpected(std::move(report.error()));
  // The report is queued before any attempt, so a slow or failed delivery leaves it for the
  // sender. If it cannot be queued, nothing is sent and the user gets an error.
  if (auto kept_on_disk = options_.outbox->enqueue(std::move(*report)); !kept_on_disk)
    co_return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::internal, "the report could not be kept: " + kept_on_disk.error()));
  log(kTarget)->info("feedback report queued report={}", id);

  // Runs as its own task, so send can stop waiting after kSendWait without following the delivery
  // to its end. The task owns a pointer to the module and a copy of the id.
  auto attempt = async::spawn(options_.executor, deliver_now(shared_from_this(), id), "feedback delivery");
  const auto delivery = options_.account ? options_.account->feedback_delivery() : FeedbackDelivery::off;
  std::optional<SendOutcome> outcome;
  if (co_await async::ended_by(attempt, *options_.clock, options_.clock->now() + kSendWait)) {
    auto ended = co_await attempt.join();
    if (ended) outcome = std::move(*ended);
  }

  protocol::FeedbackSendOutput out;
  out.id = id;
  out.delivery = delivery;
  // No outcome means the wait ran out or the task ended without a result. Only a sent report sets
  // status; the other answers keep the field's default and explain themselves in reason.
  if (!outcome) {
    out.reason = std::string(kSlow);
  } else if (outcome->kind == SendOutcome::Kind::sent) {
    out.status = protocol::FeedbackStatus::sent;
    out.issue = protocol::FeedbackIssue{outcome->issue->number};
  } else if (outcome->kind == SendOutcome::Kind::refused) {
    co_return std::unexpected(host::ToolErrorInfo(
        host::ToolErrorCode::rejected,
        "Corvane Cloud refused the report (" + outcome->text + "); it is kept on this computer"));
  } else {
    out.reason = outcome->text;
  }
  co_return out;
}

asio::awaitable<protocol::FeedbackOutboxOutput> FeedbackModule::outbox(protocol::FeedbackOutboxInput) {
  options_.outbox->wake_all(options_.clock->now());
  auto queued = options_.outbox->list();
  // Oldest first. Times are compared parsed because text order can mislead: 10:00:00.5Z sorts
  // before 10:00:00Z as text, since a dot comes before Z. Equal times keep the outbox's order.
  std::stable_sort(queued.begin(), queued.end(), [](const Queued& a, const Queued& b) {
    auto at = core::Timestamp::parse(a.report.created_at);
    auto bt = core::Timestamp::parse(b.report.created_at);
    if (at && bt) return *at < *bt;
    return a.report.created_at < b.report.created_at;
  });
  protocol::FeedbackOutboxOutput out;
  for (auto& q : queued)
    out.queued.push_back({q.report.id, q.report.kind, q.report.title, q.report.created_at, q.attempts,
                          q.last_error});
  out.delivery = options_.account ? options_.account->feedback_delivery() : FeedbackDelivery::off;
  co_return out;
}

asio::awaitable<SendOutcome> FeedbackModule::deliver_now(std::shared_ptr<FeedbackModule> self, std::string id) {
  const auto delivery = self->options_.account ? self->options_.account->feedback_delivery() : FeedbackDelivery::off;
  // Answered before the lock is taken: without a cloud or a session there is nothing to wait for,
  // and no attempt is recorded against the report.
  if (delivery == FeedbackDelivery::off) co_return kept(kNoCloud);
  if (delivery == FeedbackDelivery::signed_out) co_return kept(kSignedOut);
  auto permit = co_await self->sending_.lock();
  // Read only once the lock is held. While this task waited, the sender may have delivered the
  // same report and removed it; using an earlier copy would file it twice.
  auto queued = self->options_.outbox->get(id);
  if (!queued) co_return kept("already sent");
  co_return co_await self->try_send_report(std::move(*queued));
}

// The caller must hold sending_ and have found the account present, as it is used here without a
// check. Each result is passed to the outbox before it is returned, so the queue and the answer
// agree.
asio::awaitable<SendOutcome> FeedbackModule::try_send_report(Queued queued) {
  const auto id = queued.report.id;
  auto answer = co_await options_.account->send_feedback(std::move(queued.report));
  if (answer) {
    log(kTarget)->info("feedback report filed report={} issue={}", id, answer->number);
    options_.outbox->mark_sent(id);
    co_return SendOutcome{SendOutcome::Kind::sent, std::move(*answer), {}};
  }
  const auto& error = answer.error();
  // The same report would most likely be refused again, so it is set aside instead of being
  // recorded as one more attempt.
  if (is_refusal(error)) {
    options_.outbox->set_aside(id, error.text());
    co_return SendOutcome{SendOutcome::Kind::refused, std::nullopt, error.text()};
  }
  log(kTarget)->warn("feedback report not sent yet report={} error={}", id, error.text());
  options_.outbox->record_attempt(id, error.text(), options_.clock->now());
  co_return kept(kept_reason(error));
}

asio::awaitable<void> FeedbackModule::send_due() {
  if (!options_.account || options_.account->feedback_delivery() != FeedbackDelivery::cloud) co_return;
  // Held for the whole batch: a report the user sends meanwhile waits in deliver_now, and send may
  // then answer that the cloud is slow.
  auto permit = co_await sending_.lock();
  for (auto& queued : options_.outbox->due(options_.clock->now())) {
    auto outcome = co_await try_send_report(std::move(queued));
    // A kept report points to trouble with the session, the connection or the server, which the
    // next one would probably meet too, so the rest wait for another round. A refusal concerns one
    // report only: if the first of three is refused with 422, the second is still tried.
    if (outcome.kind == SendOutcome::Kind::kept) break;
  }
}

asio::awaitable<void> FeedbackModule::run_outbox_sender(std::weak_ptr<FeedbackModule> module,
                                                        std::shared_ptr<async::Clock> clock) {
  while (true) {
    {
      // Owned only inside this block and released before the sleep, so the module can be destroyed
      // between rounds; the loop then ends when it next wakes.
      auto live = module.lock();
      if (!live) co_return;
      co_await live->send_due();
    }
    co_await clock->sleep_for(kSenderPause);
  }
}

}  // namespace corvane::runtime::feedback
