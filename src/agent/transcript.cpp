/*
 * Keeps one session's event log and its turn bookkeeping. Every new entry passes through `push`,
 * which numbers it and stamps it with the open turn, so the turn methods only decide what to push
 * and when the turn opens and closes. A turn must be begun before messages can join it or it can
 * end.
 */
#include "agent/transcript.hpp"

#include <fmt/format.h>

namespace corvane::agent {

std::string turn_id_of(const core::SessionId& session_id, std::uint64_t turn) {
  return fmt::format("{}-t{}", session_id.text(), turn);
}

Transcript::Transcript(core::SessionId session_id, std::uint64_t after_seq, std::uint64_t turns)
    : session_id_(std::move(session_id)), first_seq_(after_seq + 1), turns_(turns) {}

std::optional<Transcript> Transcript::from_stored(core::SessionId session_id, std::vector<AgentEventEnvelope> stored) {
  std::uint64_t turns = 0;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& e = stored[i];
    // Entries numbered 1, 2, 4 fail at index 2, where 3 is expected.
    if (e.seq != i + 1 || e.session_id != session_id) return std::nullopt;
    if (std::holds_alternative<TurnStarted>(e.event)) ++turns;
  }
  // The id is moved only now because the loop compares against it.
  Transcript t(std::move(session_id), 0, turns);
  t.entries_ = std::move(stored);
  return t;
}

// The reference holds until the next push, which may reallocate the entries. A started tool call
// counts towards the open turn, if there is one.
const AgentEventEnvelope& Transcript::push(AgentEvent event, core::Timestamp at) {
  if (open_turn_ && std::holds_alternative<ToolCallStarted>(event)) ++open_turn_->tool_calls;
  // With a start after 40 and two entries held, `last_seq` gives 42 and this entry takes 43.
  AgentEventEnvelope entry{.session_id = session_id_,
                           .seq = last_seq() + 1,
                           .ts = at,
                           .turn_id = open_turn_ ? std::optional(open_turn_->turn_id) : std::nullopt,
                           .event = std::move(event)};
  entries_.push_back(std::move(entry));
  return entries_.back();
}

std::expected<std::string, std::string> Transcript::begin_turn(std::string text,
                                                               std::vector<protocol::Attachment> attachments,
                                                               core::Timestamp at) {
  if (open_turn_) return std::unexpected(open_turn_->turn_id);
  ++turns_;
  auto id = turn_id_of(session_id_, turns_);
  // Set before the pushes, so that both entries carry the new turn's id.
  open_turn_ = OpenTurn{.turn_id = id, .started = at, .tool_calls = 0};
  push(TurnStarted{.turn_id = id}, at);
  push(UserMessage{.text = std::move(text), .attachments = std::move(attachments)}, at);
  return id;
}

std::optional<std::string> Transcript::add_user_message(std::string text, std::vector<protocol::Attachment> attachments,
                                                        core::Timestamp at) {
  if (!open_turn_) return std::nullopt;
  push(UserMessage{.text = std::move(text), .attachments = std::move(attachments)}, at);
  return open_turn_->turn_id;
}

std::optional<AgentEventEnvelope> Transcript::end_turn(TurnEnd end, core::Timestamp at) {
  if (!open_turn_) return std::nullopt;
  // Nanoseconds to milliseconds: 1,500,000 ns gives 1.5.
  const double ms = static_cast<double>(at.ns - open_turn_->started.ns) / 1'000'000.0;
  // Pushed while the turn is open, so the entry carries its id. `auto` takes a copy, which later
  // pushes cannot invalidate.
  auto entry = push(TurnFinished{.turn_id = open_turn_->turn_id, .end = end, .duration_ms = ms,
                                 .tool_calls = open_turn_->tool_calls},
                    at);
  open_turn_.reset();
  return entry;
}

}  // namespace corvane::agent
