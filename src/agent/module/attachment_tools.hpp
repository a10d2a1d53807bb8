#pragma once
// The three upload tools of the user's composer: a piece of an upload, an upload read
// back, an unsent upload removed. User only; each store call runs in one job on the
// blocking pool. Without an analyst service or without its upload folder (no data
// directory) they refuse, retryable.
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_service.hpp"
#include "agent/module/user_checks.hpp"
#include "async/blocking.hpp"
#include "host/tool.hpp"
#include "protocol/agent/sessions.hpp"

namespace corvane::agent {

struct UploadAttachmentHandler : AgentToolParts {
  using Input = protocol::AgentUploadAttachmentInput;
  using Output = protocol::AgentUploadAttachmentOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct GetAttachmentHandler : AgentToolParts {
  using Input = protocol::AgentAttachmentIdInput;
  using Output = protocol::AgentAttachmentData;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct DiscardAttachmentHandler : AgentToolParts {
  using Input = protocol::AgentAttachmentIdInput;
  using Output = protocol::AgentDiscardAttachmentOutput;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

host::ToolSpec upload_attachment_spec();
host::ToolSpec get_attachment_spec();
host::ToolSpec discard_attachment_spec();

}  // namespace corvane::agent
