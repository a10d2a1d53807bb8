/*
 * Sends one message to a webhook and turns either an HTTP status or a failed exchange into a
 * sentence.
 */
#include "runtime/alerts/discord_webhook.hpp"

#include "alerts/service/alert_messages.hpp"
#include "runtime/redaction.hpp"

namespace corvane::runtime {

boost::asio::awaitable<std::optional<std::string>> DiscordWebhook::post(std::string url,
                                                                        corvane::alerts::discord::DiscordMessage message) {
  const auto secrets = corvane::alerts::discord::webhook_secrets(url);
  for (const auto& secret : secrets) remember_secret(secret);
  // The local copy keeps the client alive across the await.
  auto client = client_;
  auto answer = co_await client->post_json(url, corvane::alerts::discord::wire_text(message));
  if (answer) co_return corvane::alerts::discord::status_text(*answer);
  // The client's texts name no URL; scrub anyway, so no later wording can leak it.
  std::string why = std::move(answer.error());
  // The search restarts from the front after each removal, so a match formed by the joined ends
  // goes too: with secret "ab", "aabb" becomes "ab" and then empty.
  for (const auto& secret : secrets)
    for (auto at = why.find(secret); at != std::string::npos; at = why.find(secret)) why.replace(at, secret.size(), "");
  co_return corvane::alerts::msg::discord_unreachable(why);
}

}  // namespace corvane::runtime
