/*
 * Puts the module's tools into the host registry, starts its background tasks and answers the
 * opening snapshot of its two topics. Three helper templates build a shared handler from either
 * the store or the analyst service and register it with its spec. A snapshot copies what it needs
 * into a job, awaits that job on the blocking pool and turns the rows into JSON text. The
 * store-backed parts work without a service, while the paths that dereference the service directly
 * test it for null first.
 */
#include "agent/module/agent_module.hpp"

#include <functional>
#include <type_traits>

#include <spdlog/spdlog.h>

#include "agent/module/attachment_tools.hpp"
#include "agent/module/provider_tools.hpp"
#include "agent/module/session_readers.hpp"
#include "agent/module/session_tools.hpp"
#include "agent/sessions_message.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/value_codecs.hpp"
#include "host/invoker.hpp"
#include "store/agent_repo.hpp"

namespace corvane::agent {

namespace {

namespace json = core::json;
using host::ToolRisk;
using host::ToolSpec;

// Used for both ways a snapshot can fail after its parameters were read: the job gave no result,
// or the store returned an error.
constexpr int kInternalCode = -32603;
// Upper bound on the stored events one session snapshot reads into memory and sends.
constexpr std::uint32_t kSnapshotEvents = 10'000;

// An absent after_seq counts as 0, both in the store query and in the position that `covered`
// compares with when nothing was read.
struct AgentSessionParams {
  core::SessionId session_id;
  std::optional<std::uint64_t> after_seq;
};

// The tag argument carries no data and only selects this overload. The static is built on the
// first call, thread-safely, and lives until exit, so the returned reference stays valid.
const json::Record& json_decl(json::Tag<AgentSessionParams>) {
  static const json::Record r =
      json::record<AgentSessionParams>("AgentSessionParams", "A subscription to one session's events.")
          .field("sessionId", &AgentSessionParams::session_id, "The session.")
          .field("afterSeq", &AgentSessionParams::after_seq, "Its events after this position (0 when none).")
          .defaulted();
  return r;
}

ToolSpec list_sessions_spec() {
  return ToolSpec::make("agent.list_sessions", "List analyst sessions", ToolRisk::read)
      .with_description(
          "Every analyst session, the most recently active first: its id, title, provider, model and effort, mode "
          "(supervised, auto_modify, read_only, full_access), status and when it started and was last active. Read "
          "one with agent.get_transcript; search them all with agent.search_sessions; show one in the Agents area "
          "with ui.show_area {area: agents, item: <session id>}.")
      .with_result_view("table")
      .with_activity_label("Listed analyst sessions");
}

// The figures in this text are plain prose. The handler in session_readers.cpp holds the real ones
// (50 and 200 in its clamp_limit call, 2000 in kEntryChars), so a change there has to be repeated
// here or callers are told the wrong limits.
ToolSpec get_transcript_spec() {
  return ToolSpec::make("agent.get_transcript", "Read a session", ToolRisk::read)
      .with_description(
          "An analyst session's conversation, oldest first, a page at a time (default 50 entries, at most 200; pass "
          "the page's lastSeq as afterSeq for the next): the user's messages and the analyst's answers (each cut at "
          "2,000 characters), every tool call by name with its outcome and one-line summary (never its raw answer), "
          "approvals asked and how they ended, and errors. Streaming, reasoning and status lines are left out. Use it "
          "to pick up earlier work.")
      .with_activity_label("Read a session");
}

// The advice on afterSeq follows from the transcript reading events strictly after a position: for
// a hit at seq 12, afterSeq 11 gives a page that starts with the hit itself. The 20 and 100 repeat
// the clamp_limit call in SearchSessionsHandler.
ToolSpec search_sessions_spec() {
  return ToolSpec::make("agent.search_sessions", "Search analyst sessions", ToolRisk::read)
      .with_description(
          "Searches every analyst session's messages (the user's and the analyst's) for plain words, all of which a "
          "message must hold (word stems match: `reverting` finds `reversion`). Each hit names its session and the "
          "message's position (read around it with agent.get_transcript afterSeq = seq \u2212 1) with the matching "
          "words in [ ]; the best matches first (default 20, at most 100).")
      .with_result_view("table")
      .with_activity_label("Searched analyst sessions");
}

template <class Handler>
std::expected<void, host::RegisterError> add_reader(host::ToolRegistry& registry, ToolSpec spec, const store::Store& db,
                                                    async::BlockingPool* blocking) {
  // Brace initialisation goes by member order, so a reader handler must declare the store first
  // and the pool second. The handler is shared as const, so its run must be const and keep
  // per-call state in the coroutine.
  auto handler = std::make_shared<const Handler>(Handler{db, blocking});
  return registry.register_tool(host::make_tool(std::move(spec), std::move(handler)));
}

template <class Handler>
std::expected<void, host::RegisterError> add_service_tool(host::ToolRegistry& registry, ToolSpec spec,
                                                          const std::shared_ptr<AgentService>& service,
                                                          async::BlockingPool* blocking) {
  // The inner braces fill the AgentToolParts base with the service and the pool. A null service is
  // accepted here: the tool is still registered, and a call to it is what gets refused.
  auto handler = std::make_shared<const Handler>(Handler{{service, blocking}});
  return registry.register_tool(host::make_tool(std::move(spec), std::move(handler)));
}

template <class Handler>
std::expected<void, host::RegisterError> add_provider_tool(host::ToolRegistry& registry, ToolSpec spec,
                                                           const std::shared_ptr<AgentService>& service) {
  // These handlers take no pool, because they await the provider operations directly instead of
  // running a blocking job.
  auto handler = std::make_shared<const Handler>(Handler{service});
  return registry.register_tool(host::make_tool(std::move(spec), std::move(handler)));
}

// The place of a published envelope, read without its event.
struct EnvelopePlace {
  std::string session_id;
  std::uint64_t seq = 0;
};

// The names have to match the keys of the published event's JSON, since `covered` parses that text
// through this record.
const json::Record& json_decl(json::Tag<EnvelopePlace>) {
  static const json::Record r = json::record<EnvelopePlace>("EnvelopePlace")
                                    .field("sessionId", &EnvelopePlace::session_id, "The session.")
                                    .field("seq", &EnvelopePlace::seq, "The position.");
  return r;
}

}  // namespace

namespace {

// The text reaches the subscriber as the snapshot's error message.
host::SnapshotError task_failure(std::string text) { return host::SnapshotError{kInternalCode, std::move(text)}; }

}  // namespace

std::expected<void, host::RegisterError> AgentModule::register_tools(host::ToolRegistry& registry) {
  // In the catalogue's order.
  const auto service_tool = [&]<class Handler>(ToolSpec spec, std::type_identity<Handler>) {
    // The type_identity argument exists so that Handler can be deduced. Without it a caller would
    // have to spell out the template argument on the lambda's call operator.
    return add_service_tool<Handler>(registry, std::move(spec), service_, blocking_);
  };
  // Holding the steps as functions delays each registration until the loop below calls it, so a
  // failure keeps the later ones from running. Capturing by reference is fine because the array
  // does not outlive this call.
  const std::function<std::expected<void, host::RegisterError>()> steps[] = {
      [&] { return add_reader<ListSessionsHandler>(registry, list_sessions_spec(), db_, blocking_); },
      [&] { return add_reader<GetTranscriptHandler>(registry, get_transcript_spec(), db_, blocking_); },
      [&] { return add_reader<SearchSessionsHandler>(registry, search_sessions_spec(), db_, blocking_); },
      [&] { return service_tool(start_session_spec(), std::type_identity<StartSessionHandler>{}); },
      [&] { return service_tool(send_spec(), std::type_identity<SendHandler>{}); },
      [&] { return service_tool(upload_attachment_spec(), std::type_identity<UploadAttachmentHandler>{}); },
      [&] { return service_tool(get_attachment_spec(), std::type_identity<GetAttachmentHandler>{}); },
      [&] { return service_tool(discard_attachment_spec(), std::type_identity<DiscardAttachmentHandler>{}); },
      [&] { return service_tool(interrupt_spec(), std::type_identity<InterruptHandler>{}); },
      [&] { return service_tool(edit_queued_spec(), std::type_identity<EditQueuedHandler>{}); },
      [&] { return service_tool(remove_queued_spec(), std::type_identity<RemoveQueuedHandler>{}); },
      [&] { return service_tool(resume_queue_spec(), std::type_identity<ResumeQueueHandler>{}); },
      [&] { return service_tool(set_model_spec(), std::type_identity<SetModelHandler>{}); },
      [&] { return service_tool(set_mode_spec(), std::type_identity<SetModeHandler>{}); },
      [&] { return service_tool(rename_session_spec(), std::type_identity<RenameSessionHandler>{}); },
      [&] { return service_tool(delete_session_spec(), std::type_identity<DeleteSessionHandler>{}); },
      [&] { return add_provider_tool<ListProvidersHandler>(registry, list_providers_spec(), service_); },
      [&] { return add_provider_tool<InstallProviderHandler>(registry, install_provider_spec(), service_); },
      [&] { return add_provider_tool<SignInProviderHandler>(registry, sign_in_provider_spec(), service_); },
  };
  // The first error ends the loop and is returned as it is. Tools registered by earlier steps are
  // not taken back here.
  for (const auto& step : steps)
    if (auto r = step(); !r) return r;
  return {};
}

std::vector<core::ProviderHealth> AgentModule::health() const {
  // Without a service there are no providers to report on, so the list is empty and not an error.
  if (!service_) return {};
  return service_->providers()->health_records();
}

// Both topics are offered with or without a service, as they need just the store and the pool.
// They keep a pointer to the pool, which must therefore outlive them.
std::vector<std::shared_ptr<host::Topic>> AgentModule::topics(const host::ModuleContext&) {
  return {std::make_shared<AgentSessionTopic>(db_, *blocking_), std::make_shared<AgentSessionsTopic>(db_, *blocking_)};
}

std::vector<async::TaskHandle<void>> AgentModule::start(const host::ModuleContext& context) {
  // With no service there is nothing to link or watch, and the host gets no task to hold.
  if (!service_) return {};
  std::vector<async::TaskHandle<void>> tasks;
  // The invoker is held weakly by the context, so lock() can yield null, and that null is passed
  // on as it is. A handle is added when the service returns one, so the caller receives either one
  // or two tasks, with the provider watch last.
  if (auto watch = service_->set_invoker(context.invoker.lock(), context.executor)) tasks.push_back(std::move(*watch));
  tasks.push_back(service_->providers()->spawn_watch(context.executor));
  return tasks;
}

boost::asio::awaitable<host::SnapshotResult> AgentSessionTopic::snapshot(core::json::Value params) {
  // Bad parameters end the call here, before a pool thread is used.
  auto read = host::read_snapshot_params<AgentSessionParams>(params);
  if (!read) co_return std::unexpected(std::move(read).error());
  // The job runs on another thread while this coroutine is suspended, so it owns its store handle,
  // id and position and refers to nothing in the frame.
  auto job = [db = db_, id = read->session_id.text(), after = read->after_seq.value_or(0)] {
    // Raw bodies: each stored envelope is the event's text as it was published.
    return store::AgentRepo(db).events_after<AgentEventEnvelope>(id, static_cast<std::int64_t>(after),
                                                                 kSnapshotEvents);
  };
  // The result has two layers. The outer one fails when the job itself did not finish, the inner
  // one when the store could not answer, and both must be tested before the events are touched.
  auto done = co_await async::try_spawn_blocking(*blocking_, std::move(job));
  if (!done) co_return std::unexpected(task_failure(std::move(done).error()));
  if (!*done) co_return std::unexpected(task_failure(done->error().to_string()));
  host::SnapshotReply reply;
  reply.events.reserve((*done)->size());
  for (const auto& e : **done) reply.events.push_back(json::to_text(e));
  // Narrows the live events that follow to this session's id.
  reply.filter = host::EventFilter{host::EventFilter::Id{read->session_id.text()}};
  // Stored before it is published: an entry can be in the snapshot and then arrive live.
  const std::uint64_t last = (*done)->empty() ? read->after_seq.value_or(0) : (*done)->back().seq;
  // Tells whether a live event was already sent in the snapshot. With last at 43, a live 42 of
  // this session is covered and 44 is not. An event that does not parse, or belongs to another
  // session, counts as not covered. The id and position are captured by value because the reply
  // outlives this coroutine.
  reply.covered = [id = read->session_id.text(), last](const host::BusEvent& event) {
    auto place = json::from_text<EnvelopePlace>(event.json());
    return place && place->session_id == id && place->seq <= last;
  };
  co_return reply;
}

// The parameters are ignored, since there is one list for all subscribers. Failures are told apart
// in the same two layers as in the session topic.
boost::asio::awaitable<host::SnapshotResult> AgentSessionsTopic::snapshot(core::json::Value) {
  auto job = [db = db_] { return store::AgentRepo(db).list_sessions<AgentSessionSummary>(); };
  auto done = co_await async::try_spawn_blocking(*blocking_, std::move(job));
  if (!done) co_return std::unexpected(task_failure(std::move(done).error()));
  if (!*done) co_return std::unexpected(task_failure(done->error().to_string()));
  host::SnapshotReply reply;
  // The whole list travels as one event, so a store without sessions still yields one message,
  // holding an empty list.
  reply.events.push_back(json::to_text(SessionsMessage(SessionsSnapshot{std::move(**done)})));
  co_return reply;
}

}  // namespace corvane::agent
