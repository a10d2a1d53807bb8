#pragma once
// The three session readers, over the stored sessions and transcripts only (never a
// live session's memory): the list, one transcript a page at a time in a compact form
// (messages, tool calls by name, approvals, errors), and a search of the messages'
// words. Any caller may use them. Each call reads the store in one job on the blocking
// pool.
#include <cstdint>
#include <optional>
#include <string>

#include "agent/event.hpp"
#include "async/blocking.hpp"
#include "host/tool.hpp"
#include "protocol/agent/sessions.hpp"
#include "store/store.hpp"

namespace corvane::agent {

// Trimmed; past 2,000 characters, its first 2,000 and "…".
std::string cut_entry_text(std::string_view text);
// The entry an event makes in a compact transcript; none for streaming, reasoning,
// status, plan, turn, artifact, card and suggestion events.
std::optional<protocol::AgentTranscriptEntry> transcript_entry(const AgentEventEnvelope& envelope);

struct ListSessionsHandler {
  using Input = protocol::AgentListSessionsInput;
  using Output = protocol::AgentSessionsOutput;
  store::Store db;
  async::BlockingPool* blocking = nullptr;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;
};

struct GetTranscriptHandler {
  using Input = protocol::AgentGetTranscriptInput;
  using Output = protocol::AgentTranscriptOutput;
  store::Store db;
  async::BlockingPool* blocking = nullptr;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;
};

struct SearchSessionsHandler {
  using Input = protocol::AgentSearchSessionsInput;
  using Output = protocol::AgentSearchOutput;
  store::Store db;
  async::BlockingPool* blocking = nullptr;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& out) const;
};

}  // namespace corvane::agent
