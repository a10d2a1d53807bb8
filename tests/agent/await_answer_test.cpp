// Waiting for one answer: which of a turn's events decide it, and the deadline.
#include "agent/await_answer.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "support/io_loop.hpp"

namespace corvane::agent {
namespace {

namespace asio = boost::asio;
namespace pe = provider_event;

// A conversation whose send answers as told; the test feeds its events.
class OneTurn final : public AgentSession {
 public:
  // While this is set, send fails with it. The text is recorded before the check, so `sent` counts
  // attempted sends, refused ones included.
  std::optional<ProviderError> refuse;
  std::vector<std::string> sent;
  std::string thread_id() const override { return "t"; }
  asio::awaitable<std::expected<void, ProviderError>> send(TurnInput input) override {
    sent.push_back(input.text);
    if (refuse) co_return std::unexpected(*refuse);
    co_return std::expected<void, ProviderError>{};
  }
  asio::awaitable<std::expected<SteerOutcome, ProviderError>> steer(TurnInput) override {
    co_return SteerOutcome::unsupported;
  }
  asio::awaitable<std::expected<bool, ProviderError>> interrupt() override { co_return false; }
  asio::awaitable<void> close() override { co_return; }
};

// Without an error text the turn's end gives no reason of its own, so the waiter has to fall back
// on an earlier Error event. The interrupted case in the table depends on that.
pe::TurnFinished finished(TurnEnd outcome, std::optional<std::string> error = std::nullopt) {
  pe::TurnFinished f;
  f.outcome = outcome;
  f.error = std::move(error);
  return f;
}

struct AwaitAnswer : ::testing::Test {
  asio::io_context io;
  async::FakeClock clock;
  OneTurn session;

  // Queues the whole turn before the wait begins, so the result depends on the order of the events
  // and not on timing. The fake clock stands still during the call, so the sixty second deadline
  // cannot be what ends it.
  AwaitedAnswer ask(std::vector<ProviderEvent> events, bool close = false) {
    auto [sink, source] = async::make_mpsc<SessionEventMessage>();
    for (auto& e : events) sink.send({"s", std::move(e)});
    // Dropping the sender after the last event lets the reader take the queued events first and
    // then find the channel closed. Without `close` the sender lives until ask returns, and one of
    // the events has to end the wait.
    if (close) sink.reset();
    TurnInput input;
    input.text = "Write it up";
    return corvane::testing::run_task(
        io, await_answer(session, std::move(input), source, "Codex", clock, clock.now() + std::chrono::seconds(60)));
  }
};

TEST_F(AwaitAnswer, TheTurnsEventsDecide) {
  struct Case {
    std::string what;
    std::vector<ProviderEvent> events;
    bool close;
    AwaitedAnswer answer;
  } cases[] = {
      {"the last answer of a good turn",
       {pe::Message{"m1", "first"}, pe::Delta{"m2", "sec"}, pe::Message{"m2", "second"}, finished(TurnEnd::completed)},
       false, Answered{"second"}},
      {"blank answers are none", {pe::Message{"m1", "  \n"}, finished(TurnEnd::completed)}, false,
       NotAnswered{"Codex gave no answer"}},
      {"a failed turn answers its error, not the kept answer",
       {pe::Message{"m1", "kept"}, pe::Error{"rate limited"}, finished(TurnEnd::failed, "Codex stopped")}, false,
       NotAnswered{"Codex stopped"}},
      {"else the program's last error",
       {pe::Message{"m1", "kept"}, pe::Error{"first"}, pe::Error{"rate limited"}, finished(TurnEnd::interrupted)},
       false, NotAnswered{"rate limited"}},
      {"a closed channel before the end", {pe::Message{"m1", "kept"}}, true,
       NotAnswered{"Codex stopped before answering"}},
      {"a stopped program", {pe::Message{"m1", "kept"}, pe::Stopped{"gone"}}, false,
       NotAnswered{"Codex stopped before answering"}},
  };
  // The events are moved out of the row, so a row can run once. The expected answer and the name
  // stay intact for the comparison.
  for (auto& c : cases) EXPECT_EQ(ask(std::move(c.events), c.close), c.answer) << c.what;
  // The rows share one session: six rows must leave exactly six sent texts, so a repeated or
  // skipped send shows up here.
  EXPECT_EQ(session.sent.size(), std::size(cases));
}

TEST_F(AwaitAnswer, AFailedSendIsUnavailable) {
  session.refuse = ProviderError::failed("Codex is not signed in");
  // A completed turn is already queued, yet the result must be the refusal: once send has failed,
  // the events no longer decide the answer.
  const auto answer = ask({finished(TurnEnd::completed)});
  ASSERT_TRUE(std::holds_alternative<host::ToolErrorInfo>(answer));
  const auto& error = std::get<host::ToolErrorInfo>(answer);
  EXPECT_EQ(error.code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(error.retryable);
  EXPECT_EQ(error.message, "Codex is not signed in");
}

TEST_F(AwaitAnswer, TheDeadlineEndsTheWaitButNotAReadyAnswer) {
  auto [sink, source] = async::make_mpsc<SessionEventMessage>();
  TurnInput input;
  auto done = asio::co_spawn(io, await_answer(session, std::move(input), source, "Codex", clock,
                                              clock.now() + std::chrono::seconds(60)),
                             asio::use_future);
  // The wait must be asleep on its deadline before the clock moves. Advancing earlier would let it
  // start with a deadline already past, which is the separate case further down.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return clock.sleepers() > 0; }));
  sink.send({"s", pe::Message{"m", "draft"}});
  clock.advance(std::chrono::seconds(61));
  // Polling with a zero wait keeps this thread free to run the loop. Calling get() on an unready
  // future would block the same thread that has to complete it.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(done.get(), AwaitedAnswer(AnswerTimedOut{}));

  // The end is already there when the deadline is looked at: it wins.
  auto [sink2, source2] = async::make_mpsc<SessionEventMessage>();
  sink2.send({"s", pe::Message{"m", "ready"}});
  sink2.send({"s", finished(TurnEnd::completed)});
  // This deadline has passed before the wait starts, but both events are already queued. A wait
  // that looked at the clock before the queue would return AnswerTimedOut instead of "ready".
  const auto past = clock.now() - std::chrono::seconds(1);
  TurnInput again;
  EXPECT_EQ(corvane::testing::run_task(io, await_answer(session, std::move(again), source2, "Codex", clock, past)),
            AwaitedAnswer(Answered{"ready"}));
}

}  // namespace
}  // namespace corvane::agent
