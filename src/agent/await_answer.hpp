#pragma once
// One question to an agent program and the wait for its answer: the turn is sent on a
// conversation opened for it alone, whose events come on a channel of its own, and the
// answer is the last non-blank finished text of a turn that ended well. A turn that
// failed answers its error text (or the program's last error); no answer at all is said
// in words; the deadline ends the wait.
//
// Threading: one task runs it; the conversation's reader feeds the channel.
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "agent/provider/session.hpp"
#include "async/clock.hpp"
#include "host/tool_error.hpp"

namespace corvane::agent {

// The deadline passed before the turn ended.
struct AnswerTimedOut {
  friend bool operator==(const AnswerTimedOut&, const AnswerTimedOut&) = default;
};

// The turn's answer.
struct Answered {
  std::string text;
  friend bool operator==(const Answered&, const Answered&) = default;
};
// Why there is none: the turn's error, the program's last error, "{name} gave no
// answer" or "{name} stopped before answering".
struct NotAnswered {
  std::string text;
  friend bool operator==(const NotAnswered&, const NotAnswered&) = default;
};

// The answer, the words for none, the failed send, or the deadline.
using AwaitedAnswer = std::variant<Answered, NotAnswered, host::ToolErrorInfo, AnswerTimedOut>;

boost::asio::awaitable<AwaitedAnswer> await_answer(AgentSession& session, TurnInput request, EventSource& events,
                                                   std::string provider_name, async::Clock& clock,
                                                   async::MonoTime deadline);

}  // namespace corvane::agent
