#pragma once
// The poster the runtime installs for the alerts service: one POST of the message to the
// webhook URL through the shared outbound HTTP client, the answer's status turned into
// the trader's sentence. The URL's secret parts are remembered for scrubbing before
// anything is sent; no text it answers holds the URL, and it logs nothing.
//
// Immutable once built; posts may run at once on any tasks.
#include <memory>

#include "alerts/discord/discord_message.hpp"
#include "runtime/net/http_client.hpp"

namespace corvane::runtime {

class DiscordWebhook final : public corvane::alerts::discord::DiscordPoster {
 public:
  explicit DiscordWebhook(std::shared_ptr<const net::HttpClient> client) : client_(std::move(client)) {}
  boost::asio::awaitable<std::optional<std::string>> post(std::string url,
                                                          corvane::alerts::discord::DiscordMessage message) override;

 private:
  std::shared_ptr<const net::HttpClient> client_;
};

}  // namespace corvane::runtime
