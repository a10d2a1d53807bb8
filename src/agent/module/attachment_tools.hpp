#pragma once
// The three upload tools of the user's composer: a piece of an upload, an upload read
// back, an unsent upload removed. User only; each store call runs in one job on the
// blocking pool. Without an analyst service or without its upload folder (no data
// directory) they refuse, retryable.
#include <memory>
#include <optional>
#include <string>

#include "agent/agent_service.hpp"
#include "async/blocking.hpp"
#include "host/tool.hpp"
#include "protocol/agent/sessions.hpp"

namespace corvane::agent {

struct UploadAttachmentHandler {
  using Input = protocol::AgentUploadAttachmentInput;
  using Output = protocol::AgentUploadAttachmentOutput;
  std::shared_ptr<AgentService> service;
  async::BlockingPool* blocking = nullptr;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct GetAttachmentHandler {
  using Input = protocol::AgentAttachmentIdInput;
  using Output = protocol::AgentAttachmentData;
  std::shared_ptr<AgentService> service;
  async::BlockingPool* blocking = nullptr;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct DiscardAttachmentHandler {
  using Input = protocol::AgentAttachmentIdInput;
  using Output = protocol::AgentDiscardAttachmentOutput;
  std::shared_ptr<AgentService> service;
  async::BlockingPool* blocking = nullptr;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

host::ToolSpec upload_attachment_spec();
host::ToolSpec get_attachment_spec();
host::ToolSpec discard_attachment_spec();

}  // namespace corvane::agent
