#include "runtime/agent/alert_analyst.hpp"

namespace corvane::runtime::agent {

boost::asio::awaitable<std::optional<std::string>> RuntimeAlertAnalyst::ask(std::string session_id,
                                                                            std::string prompt) {
  protocol::AgentSendInput input{.session_id = core::SessionId(std::move(session_id)), .text = std::move(prompt)};
  auto sent = co_await service_->send(std::move(input));
  if (!sent) co_return std::move(sent.error().message);
  co_return std::nullopt;
}

}  // namespace corvane::runtime::agent
