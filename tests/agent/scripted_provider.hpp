#pragma once
// A provider for the analyst service's tests: it counts what it is asked, and its checks
// answer `next`, held until `gate` is notified while `hold` is set.
#include <atomic>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "agent/provider/provider.hpp"
#include "agent/provider/settings.hpp"
#include "async/notify.hpp"

namespace corvane::agent {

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
};

}  // namespace corvane::agent
