#pragma once
// The trading session runner's way to the analyst: the few operations of the analyst
// service it uses, behind one small interface so that the runner's tests can script an
// analyst. `service_analyst` answers them with the runtime's AgentService.
//
// Failures are the service's message texts; the runner records or passes them on as
// they are.
//
// Threading: every member is safe from any thread; the awaitable ones run on the
// caller's task.
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/event.hpp"
#include "async/blocking.hpp"
#include "host/card.hpp"
#include "protocol/agent/providers.hpp"
#include "protocol/agent/sessions.hpp"

namespace corvane::agent {
class AgentService;
}

namespace corvane::runtime::session_runner {

class Analyst {
 public:
  virtual ~Analyst() = default;

  // A turn of the session runs.
  virtual bool is_answering(const std::string& session_id) = 0;
  // The session's record (its queue and whether the queue is held).
  virtual boost::asio::awaitable<std::expected<protocol::AgentSessionSummary, std::string>> session(
      std::string session_id) = 0;
  // Clears the session's queue hold and starts its next queued message when it is idle.
  virtual boost::asio::awaitable<std::expected<void, std::string>> release_queue(std::string session_id) = 0;
  // A new session: its id.
  virtual boost::asio::awaitable<std::expected<std::string, std::string>> start_session(
      protocol::AgentStartSessionInput input) = 0;
  virtual std::expected<void, std::string> set_mode(const std::string& session_id, protocol::SessionMode mode) = 0;
  virtual boost::asio::awaitable<std::expected<protocol::AgentSendOutput, std::string>> send(
      protocol::AgentSendInput input) = 0;
  // Stops the running turn; nothing when none runs or it cannot be stopped.
  virtual boost::asio::awaitable<void> interrupt(std::string session_id) = 0;
  // Takes one waiting message out of the session's queue.
  virtual std::expected<void, std::string> remove_queued(const std::string& session_id,
                                                         const std::string& queued_id) = 0;
  // Every stored event of the session, oldest first; none when it cannot be read.
  virtual boost::asio::awaitable<std::vector<corvane::agent::AgentEventEnvelope>> session_events(std::string session_id) = 0;
  // Adds the card to the session's conversation (stored, published).
  virtual boost::asio::awaitable<std::expected<void, std::string>> add_card(std::string session_id,
                                                                            host::Card card) = 0;
  // The analyst's providers with their state, in listing order.
  virtual boost::asio::awaitable<std::vector<protocol::AgentProviderInfo>> providers() = 0;
};

// Store reads of the service run on `blocking` (none: on the caller's thread).
std::shared_ptr<Analyst> service_analyst(std::shared_ptr<corvane::agent::AgentService> service,
                                         async::BlockingPool* blocking);

}  // namespace corvane::runtime::session_runner
