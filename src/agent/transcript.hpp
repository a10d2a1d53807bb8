#pragma once
// The in-memory log of one live analyst session: its entries in `seq` order, the open
// turn and the count of turns ever opened. Numbers are gapless: the next entry always
// takes the last one's `seq` + 1.
//
// A transcript rebuilt from a stored log that runs gapless from 1 holds those entries. A
// stored log with a hole cannot be rebuilt; the live transcript then starts empty but
// numbers on from the stored maximum (`Transcript(id, after_seq, turns)`), so that its
// new entries continue the table instead of being taken for ones already stored.
//
// Threading: a plain value; the owner (the analyst service) guards it with its sessions
// lock.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agent/event.hpp"

namespace corvane::agent {

struct OpenTurn {
  std::string turn_id;
  core::Timestamp started;
  std::uint32_t tool_calls = 0;
};

class Transcript {
 public:
  // An empty log whose first entry takes `after_seq` + 1 and whose next turn is
  // number `turns` + 1.
  explicit Transcript(core::SessionId session_id, std::uint64_t after_seq = 0, std::uint64_t turns = 0);

  // The stored entries as a log, when they run gapless from 1 and all belong to the
  // session; none otherwise. No turn is open afterwards, even when the last stored turn
  // has no `turn_finished`.
  static std::optional<Transcript> from_stored(core::SessionId session_id, std::vector<AgentEventEnvelope> stored);

  const AgentEventEnvelope& push(AgentEvent event, core::Timestamp at);
  // Opens a turn and pushes `turn_started` and the `user_message`; the open turn's id as
  // the error when one is open already (nothing pushed).
  std::expected<std::string, std::string> begin_turn(std::string text, std::vector<protocol::Attachment> attachments,
                                                     core::Timestamp at);
  // Pushes a `user_message` into the open turn and gives its id; nothing without one.
  std::optional<std::string> add_user_message(std::string text, std::vector<protocol::Attachment> attachments,
                                              core::Timestamp at);
  // Pushes the open turn's `turn_finished` (still inside the turn) and closes it.
  std::optional<AgentEventEnvelope> end_turn(TurnEnd end, core::Timestamp at);

  const core::SessionId& session_id() const { return session_id_; }
  std::span<const AgentEventEnvelope> entries() const { return entries_; }
  const std::optional<OpenTurn>& open_turn() const { return open_turn_; }
  std::uint64_t turns() const { return turns_; }
  // The `seq` of the last entry; the numbering start when there is none.
  std::uint64_t last_seq() const { return first_seq_ - 1 + entries_.size(); }

 private:
  core::SessionId session_id_;
  std::uint64_t first_seq_ = 1;
  std::vector<AgentEventEnvelope> entries_;
  std::optional<OpenTurn> open_turn_;
  std::uint64_t turns_ = 0;
};

// "S15-t3": a session's turn by its number, from 1.
std::string turn_id_of(const core::SessionId& session_id, std::uint64_t turn);

}  // namespace corvane::agent
