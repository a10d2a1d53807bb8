/*
 * Carries out an analyst session's operations as requests on one Codex thread. `send` starts a
 * turn and records its id in the shared thread registry; `steer` and `interrupt` read the id from
 * there and make no request when there is none. The registry also drops the id when the program
 * reports the turn completed, so it is the link between these requests and the notifications.
 */
#include "agent/codex/codex_session.hpp"

#include "agent/codex/codex_reads.hpp"

namespace corvane::agent {

namespace asio = boost::asio;
namespace json = core::json;

asio::awaitable<std::expected<void, ProviderError>> CodexSession::send(TurnInput input) {
  json::Value params = json::Value::object();
  params["threadId"] = thread_id_;
  params["input"] = codex_turn_input(input);
  params["summary"] = "concise";
  if (input.model) params["model"] = *input.model;
  if (input.effort) params["effort"] = *input.effort;
  auto answer = co_await connection_->request("turn/start", std::move(params));
  if (!answer) co_return std::unexpected(ProviderError::refused(answer.error()));
  std::optional<std::string> turn;
  if (answer->is_object()) {
    if (const auto* t = answer->find("turn"); t != nullptr && t->is_object()) {
      if (const auto* id = t->find("id"); id != nullptr && id->is_string()) turn = id->as_string();
    }
  }
  // An answer without a readable turn id still counts as a successful send, but stores none, so
  // `steer` then answers `no_turn` and `interrupt` answers false.
  threads_->set_turn(thread_id_, std::move(turn));
  co_return std::expected<void, ProviderError>{};
}

asio::awaitable<std::expected<SteerOutcome, ProviderError>> CodexSession::steer(TurnInput input) {
  auto turn = threads_->turn(thread_id_);
  if (!turn) co_return SteerOutcome::no_turn;
  json::Value params = json::Value::object();
  params["threadId"] = thread_id_;
  params["input"] = codex_turn_input(input);
  // Names the turn this message was meant for, as the id was copied before the wait. A refusal
  // comes back as an error, not as `no_turn`.
  params["expectedTurnId"] = *turn;
  auto answer = co_await connection_->request("turn/steer", std::move(params));
  if (!answer) co_return std::unexpected(ProviderError::refused(answer.error()));
  co_return SteerOutcome::taken;
}

asio::awaitable<std::expected<bool, ProviderError>> CodexSession::interrupt() {
  auto turn = threads_->turn(thread_id_);
  if (!turn) co_return false;
  json::Value params = json::Value::object();
  params["threadId"] = thread_id_;
  params["turnId"] = *turn;
  auto answer = co_await connection_->request("turn/interrupt", std::move(params));
  if (!answer) co_return std::unexpected(ProviderError::refused(answer.error()));
  // True means the request was accepted. The recorded turn is left in place here; the registry
  // clears it on "turn/completed".
  co_return true;
}

asio::awaitable<void> CodexSession::close() {
  threads_->remove(thread_id_);
  co_return;
}

}  // namespace corvane::agent
