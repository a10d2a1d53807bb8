#pragma once
// The analyst service's providers: one entry per provider factory, in order, each with
// the settings the user gave it in `agent.providers`, its on/off flag, the provider
// object, a check lock, a generation raised on every change of its settings, and when
// it was last checked. Checks of one provider run one at a time under its check lock;
// a check that finds its entry changed while it waited records nothing.
//
// Settings are applied in the background, one application at a time: a provider whose
// launch settings changed is rebuilt, one that goes off or is rebuilt is reset first,
// and each provider turned on is checked once. The watch applies them once at start and
// then every 60 s checks each provider that is on but not `ok`.
//
// What a restart loses: the check times and health (each provider is checked again at
// start); the settings come back from `agent.providers`.
//
// Threading: safe from any thread; the short mutexes are never held across a wait.
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "agent/provider/provider.hpp"
#include "agent/provider/settings.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/oneshot.hpp"
#include "async/task.hpp"
#include "core/health.hpp"
#include "host/tool_error.hpp"
#include "protocol/agent/providers.hpp"

namespace corvane::agent {

struct ProviderFactory {
  std::string id;
  std::function<std::shared_ptr<AgentProvider>(const ProviderSettings&)> make;
};

class ProviderRegistry : public std::enable_shared_from_this<ProviderRegistry> {
 public:
  static constexpr auto kWatchPeriod = std::chrono::seconds(60);

  struct Handle {
    std::shared_ptr<AgentProvider> provider;
    bool enabled = false;
  };

  // Every entry starts off, with empty settings and a provider built from them.
  static std::shared_ptr<ProviderRegistry> create(std::vector<ProviderFactory> factories,
                                                  std::shared_ptr<async::Clock> clock);

  std::vector<std::string> ids() const;
  std::optional<Handle> provider(std::string_view id) const;
  // invalid_input "no agent provider {id}"; unavailable (retryable) "{name} is off: …".
  std::expected<std::shared_ptr<AgentProvider>, host::ToolErrorInfo> usable(std::string_view id) const;
  // usable, then checked again unless `ok`; refused with a sentence for the user.
  boost::asio::awaitable<std::expected<std::shared_ptr<AgentProvider>, host::ToolErrorInfo>> ready(std::string id);
  // On and last found `ok`.
  bool is_ready(std::string_view id) const;

  // The provider's health, checking it when it was never checked or `force`; none when
  // it is unknown or off.
  boost::asio::awaitable<std::optional<ProviderHealth>> check(std::string id, bool force);
  // Checks every provider at once (those never checked, or all that are on with
  // `recheck`), then lists each.
  boost::asio::awaitable<std::vector<protocol::AgentProviderInfo>> list(bool recheck);
  // One record per provider that is on, as last found.
  std::vector<core::ProviderHealth> health_records() const;

  // Replaces the settings map (ids that name no provider are kept and ignored).
  void set_settings(std::map<std::string, ProviderSettings> settings);
  // Brings the entries in line with the settings map.
  boost::asio::awaitable<void> apply_settings();
  // The first application, then the 60 s re-check of providers on but not `ok`. Holds
  // the registry weakly between passes.
  async::TaskHandle<void> spawn_watch(const boost::asio::any_io_executor& ex);
  // Checks `id` again once `done` fires or closes, if the registry still exists.
  void recheck_after(const boost::asio::any_io_executor& ex, std::string id, async::OneshotReceiver<bool> done);
  // Resets every provider: their sign-ins and programs end. No check runs afterwards
  // (one a finished sign-in would start answers the health as it stands).
  boost::asio::awaitable<void> shutdown();

 private:
  struct Entry {
    std::string id;
    ProviderFactory factory;
    ProviderSettings settings;  // its `enabled` is the entry's on/off flag
    std::shared_ptr<AgentProvider> provider;
    std::shared_ptr<async::AsyncMutex> check_lock;
    std::optional<core::Timestamp> checked_at;
    std::uint64_t generation = 0;
  };

  ProviderRegistry(std::vector<ProviderFactory> factories, std::shared_ptr<async::Clock> clock);
  // With list_mutex_ held.
  Entry* find_locked(std::string_view id);
  const Entry* find_locked(std::string_view id) const;
  boost::asio::awaitable<void> watch_pass();

  const std::shared_ptr<async::Clock> clock_;

  mutable std::mutex list_mutex_;
  std::vector<Entry> entries_;  // fixed at creation; their fields change

  mutable std::mutex settings_mutex_;
  std::map<std::string, ProviderSettings> settings_;

  async::AsyncMutex apply_lock_;  // one application at a time
  std::atomic<bool> stopping_{false};
};

}  // namespace corvane::agent
