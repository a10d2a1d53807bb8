#pragma once
// Where the trader's Discord webhook URL is kept: the alerts service reads it when it
// posts and at start (whether one is set), and `alerts.set_discord` writes or removes
// it. The runtime keeps it in the secret store; the URL never goes into the database,
// a log line, an event or a tool result.
//
// Answers are plain texts for the trader on failure. Implementations are safe to call
// from any task, several at once.
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

namespace corvane::alerts::discord {

class WebhookStore {
 public:
  virtual ~WebhookStore() = default;
  // The stored URL, none when no webhook is set, or why it cannot be read.
  virtual boost::asio::awaitable<std::expected<std::optional<std::string>, std::string>> read() = 0;
  // Keeps `url` exactly as given, or removes the webhook when none.
  virtual boost::asio::awaitable<std::expected<void, std::string>> write(std::optional<std::string> url) = 0;
};

}  // namespace corvane::alerts::discord
