#pragma once
// One analyst session's Codex thread, behind AgentSession: a turn is "turn/start" on the
// thread, a message added to it "turn/steer" (with the running turn's id), a stop
// "turn/interrupt". Every request goes over the app-server that opened the thread, also
// after the provider started another one. What happens during a turn arrives as the
// program's notifications, which the provider's thread registry turns into events.
// `close` only forgets the thread: it stays in Codex, to be resumed by its id.
//
// Threading: safe from any task; each operation awaits at most one request and never
// holds the registry's lock across it.
#include <memory>
#include <string>

#include "agent/codex/codex_connection.hpp"
#include "agent/codex/codex_threads.hpp"
#include "agent/provider/session.hpp"

namespace corvane::agent {

class CodexSession final : public AgentSession {
 public:
  CodexSession(std::string thread_id, std::shared_ptr<CodexThreads> threads, std::shared_ptr<CodexConnection> connection)
      : thread_id_(std::move(thread_id)), threads_(std::move(threads)), connection_(std::move(connection)) {}

  std::string thread_id() const override { return thread_id_; }
  boost::asio::awaitable<std::expected<void, ProviderError>> send(TurnInput input) override;
  boost::asio::awaitable<std::expected<SteerOutcome, ProviderError>> steer(TurnInput input) override;
  boost::asio::awaitable<std::expected<bool, ProviderError>> interrupt() override;
  boost::asio::awaitable<void> close() override;

 private:
  const std::string thread_id_;
  const std::shared_ptr<CodexThreads> threads_;
  const std::shared_ptr<CodexConnection> connection_;
};

}  // namespace corvane::agent
