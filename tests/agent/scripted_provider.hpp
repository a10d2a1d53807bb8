#pragma once
// A provider for the analyst service's tests: it counts what it is asked, and its checks
// answer `next`, held until `gate` is notified while `hold` is set. Its conversations are
// ScriptedSessions that record what they are given and answer what the test set.
#include <atomic>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "agent/provider/provider.hpp"
#include "agent/provider/settings.hpp"
#include "async/notify.hpp"

namespace corvane::agent {

class ScriptedSession final : public AgentSession {
 public:
  explicit ScriptedSession(SessionOpenParams p) : params(std::move(p)) {}
  std::string thread_id() const override { return params.thread.value_or(""); }
  boost::asio::awaitable<std::expected<void, ProviderError>> send(TurnInput input) override {
    sent.push_back(std::move(input));
    co_return send_answer;
  }
  boost::asio::awaitable<std::expected<SteerOutcome, ProviderError>> steer(TurnInput input) override {
    steered.push_back(std::move(input));
    co_return steer_answer;
  }
  boost::asio::awaitable<std::expected<bool, ProviderError>> interrupt() override {
    ++interrupts;
    co_return interrupt_answer;
  }
  boost::asio::awaitable<void> close() override {
    ++closes;
    co_return;
  }
  // Puts an event on the session's sink, as the program's reader would.
  void report(ProviderEvent event) { params.events.send({params.session_id, std::move(event)}); }

  SessionOpenParams params;
  std::vector<TurnInput> sent;
  std::vector<TurnInput> steered;
  int interrupts = 0;
  int closes = 0;
  std::expected<void, ProviderError> send_answer;
  std::expected<SteerOutcome, ProviderError> steer_answer = SteerOutcome::taken;
  std::expected<bool, ProviderError> interrupt_answer = true;
};

class ScriptedProvider final : public AgentProvider {
 public:
  explicit ScriptedProvider(ProviderSettings s, std::string id = "claude-code", std::string name = "Claude Code")
      : settings(std::move(s)), id_(std::move(id)), name_(std::move(name)) {}
  std::string id() const override { return id_; }
  std::string name() const override { return name_; }
  ProviderHealth health() const override {
    std::lock_guard lock(mutex);
    return kept;
  }
  boost::asio::awaitable<ProviderHealth> check() override {
    ++checks;
    if (hold) co_await gate.notified();
    std::lock_guard lock(mutex);
    kept = next;
    co_return kept;
  }
  boost::asio::awaitable<std::expected<SignInStart, ProviderError>> sign_in() override {
    co_return std::unexpected(ProviderError::failed("none"));
  }
  std::optional<std::string> version() const override { return std::nullopt; }
  std::string config_home() const override { return "/home/me/.claude"; }
  boost::asio::awaitable<std::vector<protocol::AgentModel>> models() override { co_return listed; }
  bool reads_pdfs() const override { return id_ == "claude-code"; }
  boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ProviderError>> open_session(
      SessionOpenParams params) override {
    ++opens;
    if (hold_open) co_await open_gate.notified();
    if (open_refusal) co_return std::unexpected(*open_refusal);
    sessions.push_back(std::make_shared<ScriptedSession>(std::move(params)));
    if (thread_at_open) {
      // As Codex does: the thread is named while the conversation opens, and the event
      // pump may take it before the opening returns.
      sessions.back()->report(provider_event::Thread{*thread_at_open});
      co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    }
    co_return sessions.back();
  }
  boost::asio::awaitable<void> reset() override {
    ++resets;
    std::lock_guard lock(mutex);
    kept = {};
    co_return;
  }

  ProviderSettings settings;
  std::vector<protocol::AgentModel> listed;  // what models() answers
  std::string id_;
  std::string name_;
  mutable std::mutex mutex;
  ProviderHealth kept;
  ProviderHealth next{core::HealthStatus::ok, "Claude \u00b7 Max"};
  std::atomic<int> checks{0};
  std::atomic<int> resets{0};
  bool hold = false;
  async::Notify gate;
  std::vector<std::shared_ptr<ScriptedSession>> sessions;  // every conversation opened, in order
  std::optional<ProviderError> open_refusal;
  int opens = 0;
  bool hold_open = false;
  std::optional<std::string> thread_at_open;  // reported by each opening before it returns
  async::Notify open_gate;
};

}  // namespace corvane::agent
