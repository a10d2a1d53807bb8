#pragma once
// What goes to the trader's Discord channel: the webhook message of a firing and of the
// test post, the check of a pasted webhook URL, the sentence of each HTTP status, and the
// poster interface the alerts service posts through.
//
// The message is {"allowed_mentions":{"parse":[]},"content":…,"username":"Corvane"}
// (keys in that order, so the compact writer gives it byte for byte); the empty parse
// list keeps Discord from turning any text of a firing into a mention.
//
// Pure functions, safe from any thread. A DiscordPoster is immutable once installed
// and may be used from any task.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "alerts/io/alert_fire.hpp"
#include "core/json/declare.hpp"
#include "core/time_zone.hpp"

namespace corvane::alerts::discord {

namespace json = core::json;

struct DiscordMentions {
  std::vector<std::string> parse;  // always empty: nothing becomes a mention
  friend bool operator==(const DiscordMentions&, const DiscordMentions&) = default;
};
const json::Record& json_decl(json::Tag<DiscordMentions>);

// One webhook message; fields declared in key order.
struct DiscordMessage {
  DiscordMentions allowed_mentions;
  std::string content;
  std::string username;
  friend bool operator==(const DiscordMessage&, const DiscordMessage&) = default;
};
const json::Record& json_decl(json::Tag<DiscordMessage>);

// The message of one firing: "**{title}**", ": {size} contracts" when a size is
// present, " at {price}", " · {HH:MM:SS ZONE}" in `zone`, and a line feed and the
// message when one is present. Nothing is escaped or shortened.
DiscordMessage format_fire(const io::AlertFire& fire, const core::ExchangeTz& zone);
// The fixed message of alerts.test_discord.
DiscordMessage test_message();
// The envelope around a content text.
DiscordMessage webhook_message(std::string_view content);
// The clock time of an instant in a zone, "%H:%M:%S %Z"; fractions dropped (floor,
// also before 1970).
std::string clock_text(core::Timestamp at, const core::ExchangeTz& zone);
// The message as it goes on the wire: compact, UTF-8 unescaped.
std::string wire_text(const DiscordMessage& message);

// Nothing when `url` is a Discord webhook URL
// (https://{discord.com|discordapp.com|ptb.discord.com|canary.discord.com}/api/webhooks/{id}/{token},
// final "/" characters allowed), else the refusal text. The id is a snowflake of 17 to 20
// digits; the token 60 to 100 ASCII letters, digits, "-" and "_" (Discord's are 68).
inline constexpr std::size_t kMinIdDigits = 17;
inline constexpr std::size_t kMaxIdDigits = 20;
inline constexpr std::size_t kMinTokenChars = 60;
inline constexpr std::size_t kMaxTokenChars = 100;
std::optional<std::string> check_webhook_url(std::string_view url);
// The secret parts of a webhook URL worth hiding from every text: the URL, the URL
// without its final "/" characters and the token (empty entries left out).
std::vector<std::string> webhook_secrets(std::string_view url);

// Nothing for a 2xx answer, else the sentence for the trader.
std::optional<std::string> status_text(unsigned status);

// Posts one message to a webhook URL. Answers nothing on success, else one sentence for
// the trader that never holds the URL.
class DiscordPoster {
 public:
  virtual ~DiscordPoster() = default;
  virtual boost::asio::awaitable<std::optional<std::string>> post(std::string url, DiscordMessage message) = 0;
};

}  // namespace corvane::alerts::discord
