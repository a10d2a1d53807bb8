/*
 * Builds the JSON that a Discord webhook receives for a firing or the test post, and judges a
 * pasted webhook URL and the HTTP status that comes back. format_fire and test_message both end in
 * webhook_message, which adds the sender name and an empty mention list; wire_text then writes the
 * result through the json_decl records. check_webhook_url and webhook_secrets trim final slashes
 * alike, so a URL accepted with them yields the same token as one without.
 */
#include "alerts/discord/discord_message.hpp"

#include <chrono>

#include <date/tz.h>
#include <fmt/format.h>

#include "alerts/io/words.hpp"
#include "alerts/service/alert_messages.hpp"
#include "core/json/json.hpp"

namespace corvane::alerts::discord {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_token_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

std::string_view without_final_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

// The token of a URL that passed check_webhook_url; empty otherwise.
std::string_view token_of(std::string_view url) {
  // Trimming comes first: for "…/webhooks/1/abc/" the last slash would otherwise be the final one,
  // and the token would come out empty instead of "abc".
  const auto path = without_final_slashes(url);
  const auto cut = path.rfind('/');
  return cut == std::string_view::npos ? std::string_view{} : path.substr(cut + 1);
}

}  // namespace

const json::Record& json_decl(json::Tag<DiscordMentions>) {
  using M = DiscordMentions;
  static const json::Record r = json::record<M>("DiscordMentions").field("parse", &M::parse, "Never filled.");
  return r;
}

const json::Record& json_decl(json::Tag<DiscordMessage>) {
  using M = DiscordMessage;
  static const json::Record r = json::record<M>("DiscordMessage")
                                    .field("allowed_mentions", &M::allowed_mentions, "What may become a mention.")
                                    .field("content", &M::content, "The text.")
                                    .field("username", &M::username, "The sender name.");
  return r;
}

DiscordMessage webhook_message(std::string_view content) {
  return DiscordMessage{{}, std::string(content), std::string(msg::kDiscordUsername)};
}

DiscordMessage test_message() { return webhook_message(msg::kDiscordTestContent); }

std::string clock_text(core::Timestamp at, const core::ExchangeTz& zone) {
  using namespace std::chrono;
  // Floor to whole seconds, so 23:59:59.999 stays 23:59:59 and -1 ns is 23:59:59.
  const auto secs = floor<seconds>(sys_time<nanoseconds>(nanoseconds(at.ns)));
  // The date library wants its own sys_seconds, so the count since the epoch is carried over. The
  // zone is passed by pointer and has to outlive `local`.
  const date::zoned_time<seconds> local(&zone.zone(), date::sys_seconds(secs.time_since_epoch()));
  return date::format("%H:%M:%S %Z", local);
}

DiscordMessage format_fire(const io::AlertFire& fire, const core::ExchangeTz& zone) {
  std::string content = fmt::format("**{}**", fire.title);
  // The test is for presence, not value: a size of 0 that is present is still written.
  if (fire.size) content += fmt::format(": {} contracts", io::trim_number(*fire.size));
  content += fmt::format(" at {} \u00b7 {}", io::trim_number(fire.price), clock_text(fire.at, zone));
  if (fire.message) {
    content += '\n';
    content += *fire.message;
  }
  return webhook_message(content);
}

std::string wire_text(const DiscordMessage& message) { return json::to_text(message); }

std::optional<std::string> check_webhook_url(std::string_view url) {
  const auto refused = std::optional<std::string>(std::string(msg::kNotAWebhook));
  constexpr std::string_view kScheme = "https://";
  if (!url.starts_with(kScheme)) return refused;
  auto rest = url.substr(kScheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return refused;
  const auto host = rest.substr(0, slash);
  // The comparison is exact, so a port ("discord.com:443") or capital letters in the host are
  // refused.
  if (host != "discord.com" && host != "discordapp.com" && host != "ptb.discord.com" && host != "canary.discord.com")
    return refused;
  auto path = without_final_slashes(rest.substr(slash + 1));
  std::string_view segments[4];
  std::size_t count = 0;
  while (true) {
    const auto cut = path.find('/');
    const auto segment = path.substr(0, cut);
    // An empty segment comes from a doubled slash or an empty path. The count is tested before the
    // store, so a fifth segment is refused and never written past the array.
    if (segment.empty() || count == 4) return refused;
    segments[count++] = segment;
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  if (count != 4 || segments[0] != "api" || segments[1] != "webhooks") return refused;
  // The id is a Discord snowflake, the token Discord's URL-safe secret: their forms bound
  // what the secret store is asked to keep.
  const auto id = segments[2];
  const auto token = segments[3];
  if (id.size() < kMinIdDigits || id.size() > kMaxIdDigits || token.size() < kMinTokenChars ||
      token.size() > kMaxTokenChars)
    return refused;
  for (char c : id)
    if (!is_digit(c)) return refused;
  // A query such as "?wait=true" is still part of the last segment and fails here at the latest,
  // on its "?".
  for (char c : token)
    if (!is_token_char(c)) return refused;
  return std::nullopt;
}

std::vector<std::string> webhook_secrets(std::string_view url) {
  std::vector<std::string> out;
  // Without a final slash the first two entries are equal; duplicates are kept.
  for (auto part : {url, without_final_slashes(url), token_of(url)})
    if (!part.empty()) out.emplace_back(part);
  return out;
}

std::optional<std::string> status_text(unsigned status) {
  if (status >= 200 && status <= 299) return std::nullopt;
  // Both answers get one sentence; any status not named here, 301 or 500 for instance, is told by
  // its number.
  if (status == 401 || status == 404) return std::string(msg::kWebhookUnknown);
  if (status == 429) return std::string(msg::kRateLimited);
  return msg::discord_answered(status);
}

}  // namespace corvane::alerts::discord
