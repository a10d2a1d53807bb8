/*
 * Declares a handler type and a spec function for each session tool. The handlers hold no state
 * beyond the service and pool they inherit from AgentToolParts, and run is const, so one handler
 * can serve several calls. Nothing in the types ties a spec to its handler: the pairing goes by
 * name, and their access rules have to be kept in step by hand.
 */
#pragma once
// The tools that start, change, talk to and end analyst sessions, and work on their
// queues. `agent.rename_session` and `agent.set_model` take any caller the invoker lets
// through; the rest are the user's alone. Each drives the analyst service; its store
// reads run on the blocking pool.
#include <memory>

#include "agent/agent_service.hpp"
#include "agent/module/user_checks.hpp"
#include "async/blocking.hpp"
#include "host/tool.hpp"
#include "protocol/agent/sessions.hpp"

namespace corvane::agent {

struct StartSessionHandler : AgentToolParts {
  using Input = protocol::AgentStartSessionInput;
  using Output = protocol::AgentSessionOutput;
  // Input is taken by value, so the coroutine frame owns it across suspensions; ctx is a reference
  // and must outlive the call.
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct SendHandler : AgentToolParts {
  using Input = protocol::AgentSendInput;
  using Output = protocol::AgentSendOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// Answers with the session's id and what the service reports, not with a session summary.
struct InterruptHandler : AgentToolParts {
  using Input = protocol::AgentInterruptInput;
  using Output = protocol::AgentInterruptOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// Uses the inherited pool, as do the remove, mode and rename handlers; the other handlers await
// the service and leave the pool untouched.
struct EditQueuedHandler : AgentToolParts {
  using Input = protocol::AgentEditQueuedInput;
  using Output = protocol::AgentSessionOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct RemoveQueuedHandler : AgentToolParts {
  using Input = protocol::AgentRemoveQueuedInput;
  using Output = protocol::AgentSessionOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct ResumeQueueHandler : AgentToolParts {
  using Input = protocol::AgentResumeQueueInput;
  using Output = protocol::AgentSessionOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// Open to callers other than the user, so run tests only that a service exists.
struct SetModelHandler : AgentToolParts {
  using Input = protocol::AgentSetModelInput;
  using Output = protocol::AgentSessionOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct SetModeHandler : AgentToolParts {
  using Input = protocol::AgentSetModeInput;
  using Output = protocol::AgentSessionOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct RenameSessionHandler : AgentToolParts {
  using Input = protocol::AgentRenameSessionInput;
  using Output = protocol::AgentSessionOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// Its output carries the id and the service's answer, since no session is left to summarise.
struct DeleteSessionHandler : AgentToolParts {
  using Input = protocol::AgentDeleteSessionInput;
  using Output = protocol::AgentDeleteSessionOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

// Each call builds a fresh spec by value and needs no service, so the tools can be described even
// when none runs.
host::ToolSpec start_session_spec();
host::ToolSpec send_spec();
host::ToolSpec interrupt_spec();
host::ToolSpec edit_queued_spec();
host::ToolSpec remove_queued_spec();
host::ToolSpec resume_queue_spec();
host::ToolSpec set_model_spec();
host::ToolSpec set_mode_spec();
host::ToolSpec rename_session_spec();
host::ToolSpec delete_session_spec();

}  // namespace corvane::agent
