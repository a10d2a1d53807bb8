/*
 * Sends one turn, then reads events until that turn ends, the stream closes or stops, or the
 * deadline passes. Message and error texts are only collected on the way; the end-of-turn event
 * decides which of them becomes the result. A failed send returns before any event is read.
 */
#include "agent/await_answer.hpp"

#include <optional>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "core/unicode_space.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

asio::awaitable<AwaitedAnswer> await_answer(AgentSession& session, TurnInput request, EventSource& events,
                                            std::string provider_name, async::Clock& clock,
                                            async::MonoTime deadline) {
  if (auto sent = co_await session.send(std::move(request)); !sent)
    co_return host::ToolErrorInfo(host::ToolErrorCode::unavailable, sent.error().shown()).with_retryable(true);

  std::optional<std::string> answer;
  std::optional<std::string> fallback;
  while (true) {
    // What has arrived is read before the deadline is looked at: an answer that is
    // ready wins over a deadline that passed at the same time.
    auto next = events.poll();
    if (!next) {
      // The wait's result is ignored, since the next pass polls and checks the clock again. The
      // deadline is a fixed point, so repeated wake-ups don't extend it.
      if (clock.now() >= deadline) co_return AnswerTimedOut{};
      (void)co_await (events.ready() || clock.sleep_until(deadline));
      continue;
    }
    if (std::holds_alternative<async::Closed>(*next)) break;
    auto& event = std::get<0>(*next).event;
    if (auto* message = std::get_if<provider_event::Message>(&event)) {
      // A blank message leaves the earlier answer in place: "42" followed by "  " still answers
      // "42".
      if (!core::trim_unicode_space(message->text).empty()) answer = std::move(message->text);
    } else if (auto* error = std::get_if<provider_event::Error>(&event)) {
      fallback = std::move(error->message);
    } else if (auto* finished = std::get_if<provider_event::TurnFinished>(&event)) {
      // Both are needed: a turn that failed after a message drops that text for the errors below.
      if (finished->outcome == TurnEnd::completed && answer) co_return Answered{std::move(*answer)};
      if (finished->error) co_return NotAnswered{std::move(*finished->error)};
      if (fallback) co_return NotAnswered{std::move(*fallback)};
      co_return NotAnswered{fmt::format("{} gave no answer", provider_name)};
    } else if (std::holds_alternative<provider_event::Stopped>(event)) {
      break;
    }
  }
  // A close or stop before the turn's end lands here, even when a message had already arrived.
  co_return NotAnswered{fmt::format("{} stopped before answering", provider_name)};
}

}  // namespace corvane::agent
