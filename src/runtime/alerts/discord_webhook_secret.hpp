#pragma once
// The alerts' Discord webhook kept as a secret: the URL itself goes into the secret
// store under "corvane.alerts.discord-webhook" and the database keeps only where it
// went, a CredentialRef in the document "alert_settings"/"discord-webhook". The first
// successful read (a URL or none) and every successful write are kept in memory, so
// later reads touch neither; a failed read keeps nothing and the next one tries again.
// The URL and its token are registered for scrubbing before the URL is stored or
// handed on.
//
// Threading: reads and writes may run at once from any task; the cache's mutex is held
// only around reading or replacing it. Store and secret-store calls run on the
// blocking pool, which must outlive the object.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "alerts/discord/webhook_store.hpp"
#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "runtime/secrets/secret_store.hpp"
#include "store/store.hpp"

namespace corvane::runtime::alerts {

inline constexpr std::string_view kWebhookSecretKey = "corvane.alerts.discord-webhook";
inline constexpr std::string_view kAlertSettingsCollection = "alert_settings";
inline constexpr std::string_view kWebhookDocument = "discord-webhook";

class DiscordWebhookSecret final : public corvane::alerts::discord::WebhookStore {
 public:
  DiscordWebhookSecret(store::Store db, secrets::SecretStore secrets, async::BlockingPool& blocking,
                       std::shared_ptr<async::Clock> clock);

  boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> read() override;
  boost::asio::awaitable<std::expected<void, std::string>> write(std::optional<std::string> url) override;

 private:
  using Loaded = std::optional<std::string>;
  void keep(Loaded loaded);

  store::Store db_;
  secrets::SecretStore secrets_;
  async::BlockingPool& blocking_;
  std::shared_ptr<async::Clock> clock_;
  std::mutex mutex_;
  std::optional<Loaded> cache_;  // none: not read yet
};

}  // namespace corvane::runtime::alerts
