/*
 * Carries out the session tools: each handler tests who calls and whether a service exists, hands
 * its input to the shared AgentService, and turns the answer into the tool's output. Service calls
 * that are coroutines are awaited directly, while plain blocking ones are wrapped in a lambda and
 * sent through pool_call. Errors travel back unchanged as the unexpected side of the result. The
 * spec functions describe the same tools to the host, and the tools marked user-only there are the
 * ones whose handlers call user_with_service, so a change to either side needs the other.
 */
#include "agent/module/session_tools.hpp"

#include "agent/module/user_checks.hpp"
#include "agent/pool_call.hpp"
#include "host/invoker.hpp"

namespace corvane::agent {

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;
using host::ToolRisk;
using host::ToolSpec;
using protocol::AgentSessionOutput;

// Shared last step of the handlers that answer with a session. An error is moved through
// untouched, so the caller sees the service's or the pool's own code and message; a summary is
// moved into the output.
host::ToolResult<AgentSessionOutput> session_output(std::expected<AgentSessionSummary, ToolErrorInfo> summary) {
  if (!summary) return std::unexpected(std::move(summary).error());
  return AgentSessionOutput{std::move(*summary)};
}

}  // namespace

host::ToolFuture<AgentSessionOutput> StartSessionHandler::run(Input input, host::ToolContext& ctx) const {
  // Must come before the service is used: a null service is turned into an error here, and the
  // next line dereferences it without another test.
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  co_return session_output(co_await service->start_session(std::move(input)));
}

host::ToolFuture<protocol::AgentSendOutput> SendHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  // The service's result already has the tool's output type, so it goes back without
  // session_output.
  co_return co_await service->send(std::move(input));
}

host::ToolFuture<protocol::AgentInterruptOutput> InterruptHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  // The id is passed without a move because the reply below still needs it.
  auto stopped = co_await service->interrupt(input.session_id);
  if (!stopped) co_return std::unexpected(std::move(stopped).error());
  // A call that succeeds reports what the service found in its second field, so the caller reads
  // the outcome there and not from the mere lack of an error.
  co_return Output{std::move(input.session_id), *stopped};
}

host::ToolFuture<AgentSessionOutput> EditQueuedHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  // The job may run on a pool thread, so it owns all it touches: a copy of the shared pointer
  // keeps the service alive until the job ends, and the input is moved in. It is mutable because
  // the text is moved out of the captured input, which also means the job can run only once with
  // its words intact.
  auto work = [s = service, in = std::move(input)]() mutable {
    return s->edit_queued(in.session_id, in.queued_id, std::move(in.text));
  };
  // Two kinds of failure meet here: the pool refusing the job, which pool_call reports as
  // internal, and the edit's own error. With no pool the edit runs on the calling thread.
  co_return session_output(co_await pool_call(blocking, std::move(work)));
}

host::ToolFuture<AgentSessionOutput> RemoveQueuedHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  // Both ids are only read from the capture, so this lambda needs no mutable.
  auto work = [s = service, in = std::move(input)] { return s->remove_queued(in.session_id, in.queued_id); };
  co_return session_output(co_await pool_call(blocking, std::move(work)));
}

host::ToolFuture<AgentSessionOutput> ResumeQueueHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  // Awaited directly and not sent to the pool, since release_queue is itself a coroutine.
  co_return session_output(co_await service->release_queue(std::move(input.session_id)));
}

// The context is unnamed because the caller's origin is not tested: callers other than the user
// may change the model. The null test is still needed, as user_with_service is not there to make
// it.
host::ToolFuture<AgentSessionOutput> SetModelHandler::run(Input input, host::ToolContext&) const {
  if (!service) co_return std::unexpected(no_analyst_service());
  // Each move takes a different member of the input, so the order in which the arguments are
  // evaluated does not matter.
  co_return session_output(
      co_await service->apply_model(std::move(input.session_id), std::move(input.model), std::move(input.effort)));
}

host::ToolFuture<AgentSessionOutput> SetModeHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  // Unlike the model change, this is a plain call, so it goes to the pool with its own hold on the
  // service.
  auto work = [s = service, in = std::move(input)] { return s->set_mode(in.session_id, in.mode); };
  co_return session_output(co_await pool_call(blocking, std::move(work)));
}

// Takes callers other than the user, like SetModelHandler, so only the service is tested before
// the rename goes to the pool.
host::ToolFuture<AgentSessionOutput> RenameSessionHandler::run(Input input, host::ToolContext&) const {
  if (!service) co_return std::unexpected(no_analyst_service());
  auto work = [s = service, in = std::move(input)] { return s->rename_session(in.session_id, in.title); };
  co_return session_output(co_await pool_call(blocking, std::move(work)));
}

host::ToolFuture<protocol::AgentDeleteSessionOutput> DeleteSessionHandler::run(Input input,
                                                                              host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  // The id stays in the input for the reply. No interrupt is sent first from here: stopping a
  // session that still runs is left to delete_session.
  auto deleted = co_await service->delete_session(input.session_id);
  if (!deleted) co_return std::unexpected(std::move(deleted).error());
  co_return Output{std::move(input.session_id), *deleted};
}

ToolSpec start_session_spec() {
  return ToolSpec::make("agent.start_session", "Start an analyst session", ToolRisk::modify)
      .with_description(
          "Opens an analyst session on a connected provider (Codex, Claude Code) with a model and effort, and a "
          "preset's tools.")
      .with_user_only()
      .with_activity_label("Started an analyst session");
}

// The description is the contract for delivery: a steer may end up queued, so a caller has to read
// delivered in the answer and not assume its request was followed.
ToolSpec send_spec() {
  return ToolSpec::make("agent.send", "Ask the analyst", ToolRisk::modify)
      .with_description(
          "Sends the user's message to an analyst session, with its attachments (images and files uploaded with "
          "agent.upload_attachment) and the model and effort to answer with from now on; the answer streams on "
          "agent.session. An idle session starts a turn with it. While a turn runs, delivery steer puts it into that "
          "turn, which reads it at its next step (a provider that can't take a message mid-run queues it instead and "
          "notice says so); queue, the default, adds it to the session's queue, sent as its own turn once the running "
          "turn and the messages before it are done. delivered says which happened.")
      .with_user_only()
      .with_activity_label("Asked the analyst");
}

ToolSpec interrupt_spec() {
  return ToolSpec::make("agent.interrupt", "Stop the analyst", ToolRisk::modify)
      .with_description("Stops the analyst's current turn.")
      .with_user_only()
      .with_activity_label("Stopped the analyst");
}

ToolSpec edit_queued_spec() {
  return ToolSpec::make("agent.edit_queued", "Edit a queued message", ToolRisk::modify)
      .with_description(
          "Gives a message waiting in a session's queue new words; its attachments stay. One with no attachments "
          "needs words.")
      .with_user_only()
      .with_activity_label("Edited a queued message");
}

ToolSpec remove_queued_spec() {
  return ToolSpec::make("agent.remove_queued", "Remove a queued message", ToolRisk::modify)
      .with_description(
          "Takes a message out of a session's queue unsent, with its attachments. A held queue left empty is no "
          "longer held.")
      .with_user_only()
      .with_activity_label("Removed a queued message");
}

// The handler behind this tool calls release_queue; the two names stand for the same action.
ToolSpec resume_queue_spec() {
  return ToolSpec::make("agent.resume_queue", "Resume the analyst's queue", ToolRisk::modify)
      .with_description(
          "Sends a session's held queue on (Stop, a turn that failed or a restart holds it): its first message starts "
          "a turn now when none runs, and the rest follow in order.")
      .with_user_only()
      .with_activity_label("Resumed the analyst's queue");
}

// Has no user-only mark, in step with SetModelHandler, which tests only for a service.
ToolSpec set_model_spec() {
  return ToolSpec::make("agent.set_model", "Change the analyst's model", ToolRisk::modify)
      .with_description(
          "Sets the model and reasoning effort a session's next turns use (the composer's model pick): a model id of "
          "the session's own provider and one of that model's efforts, as agent.list_providers lists them; a new model "
          "without an effort takes the model's default. The turn running now finishes on the model it started with. A "
          "new conversation's model is the agent.defaultModel setting.")
      .with_activity_label("Changed the analyst's model");
}

// Marked user-only, and SetModeHandler tests the origin again, so a session's agent cannot widen
// its own mode through this tool.
ToolSpec set_mode_spec() {
  return ToolSpec::make("agent.set_mode", "Change the analyst's mode", ToolRisk::modify)
      .with_description(
          "Sets a session's mode, the user's alone: supervised, auto_modify, read_only or full_access (the analyst's "
          "orders run without asking, under the trader's limits). It applies from the session's next tool call.")
      .with_user_only()
      .with_activity_label("Changed the analyst's mode");
}

// The length limit is only told to the caller here; RenameSessionHandler passes the title on as it
// came. The missing user-only mark matches that handler.
ToolSpec rename_session_spec() {
  return ToolSpec::make("agent.rename_session", "Rename a session", ToolRisk::modify)
      .with_description("Renames an analyst session (its title in the session list; at most 120 characters).")
      .with_activity_label("Renamed a session");
}

ToolSpec delete_session_spec() {
  return ToolSpec::make("agent.delete_session", "Delete a session", ToolRisk::modify)
      .with_description("Deletes an analyst session and its transcript, stopping it first if it runs.")
      .with_user_only()
      .with_activity_label("Deleted a session");
}

}  // namespace corvane::agent
