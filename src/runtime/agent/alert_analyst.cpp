/*
 * Chooses between two routes for an alert's prompt by asking the runner whether it owns the
 * session, and flattens both routes' failures to plain text: no text means the chosen route took
 * the prompt.
 */
#include "runtime/agent/alert_analyst.hpp"

#include "runtime/session_runner/runner.hpp"

namespace corvane::runtime::agent {

bool RuntimeAlertAnalyst::owns_session(std::string_view session_id) const {
  // A null runner owns no session, so ask() dereferences runner_ only when it is set.
  return runner_ && runner_->owns_session(session_id);
}

boost::asio::awaitable<std::optional<std::string>> RuntimeAlertAnalyst::ask(std::string session_id,
                                                                            std::string prompt) {
  if (owns_session(session_id)) {
    auto told = co_await runner_->tell_analyst(std::move(session_id), std::move(prompt));
    if (!told) co_return std::move(told).error();
    co_return std::nullopt;
  }
  protocol::AgentSendInput input{.session_id = core::SessionId(std::move(session_id)), .text = std::move(prompt)};
  auto sent = co_await service_->send(std::move(input));
  if (!sent) co_return std::move(sent.error().message);
  co_return std::nullopt;
}

}  // namespace corvane::runtime::agent
