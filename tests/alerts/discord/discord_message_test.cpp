// The Discord message of a firing, the webhook URL check and the status sentences.
#include <gtest/gtest.h>

#include "alerts/discord/discord_message.hpp"

namespace corvane::alerts::discord {
namespace {

// A literal that does not parse fails at value(), so a mistyped time cannot slip into a case.
core::Timestamp at(std::string_view text) { return core::Timestamp::parse(text).value(); }

// Size and message stay unset here; the cases below fill them in to show what each one adds to the
// text.
io::AlertFire firing(double price, core::Timestamp when) {
  io::AlertFire fire;
  fire.title = "NQ above 21000";
  fire.price = price;
  fire.at = when;
  return fire;
}

// The zone is dereferenced without a check, so a case has to give a name that find knows.
std::string content(const io::AlertFire& fire, std::string_view zone = "UTC") {
  return format_fire(fire, *core::ExchangeTz::find(zone)).content;
}

// July puts New York on daylight time, four hours behind UTC, so 18:30:05 reads 14:30:05 EDT. The
// .9 of the second is cut off, not rounded up to 06.
TEST(DiscordMessage, ContentTable) {
  const auto july = at("2025-07-01T18:30:05.9Z");
  auto plain = firing(21000.25, july);
  EXPECT_EQ(content(plain), "**NQ above 21000** at 21000.25 \u00b7 18:30:05 UTC");
  EXPECT_EQ(content(plain, "America/New_York"), "**NQ above 21000** at 21000.25 \u00b7 14:30:05 EDT");

  // The wording follows whether a size is set, not whether it is above zero: a size of 0 still
  // reads "0 contracts".
  auto sized = plain;
  sized.size = 0;
  EXPECT_EQ(content(sized), "**NQ above 21000**: 0 contracts at 21000.25 \u00b7 18:30:05 UTC");
  sized.size = 0.5;
  EXPECT_EQ(content(sized), "**NQ above 21000**: 0.5 contracts at 21000.25 \u00b7 18:30:05 UTC");

  // In doubles 0.1 + 0.2 is 0.30000000000000004; the text must not show that tail.
  auto sum = firing(0.1 + 0.2, july);
  EXPECT_EQ(content(sum), "**NQ above 21000** at 0.3 \u00b7 18:30:05 UTC");

  auto with_message = plain;
  with_message.message = "check the open";
  EXPECT_EQ(content(with_message, "America/New_York"),
            "**NQ above 21000** at 21000.25 \u00b7 14:30:05 EDT\ncheck the open");
  // A message that is set but empty still adds its line break, so the text ends in UTC and a
  // newline.
  with_message.message = "";
  EXPECT_TRUE(content(with_message).ends_with("UTC\n"));

  // The title goes in as written, without escaping: its own asterisks and the mention end up
  // between the bold marks.
  auto markup = plain;
  markup.title = "**@everyone** <@123>";
  EXPECT_TRUE(content(markup).starts_with("****@everyone** <@123>** at"));
}

// Chicago is six hours behind UTC in January and five in July, so the same noon reads 06:00:00 CST
// and 07:00:00 CDT.
TEST(DiscordMessage, ClockTextTable) {
  const auto utc = core::ExchangeTz::utc();
  const auto chicago = *core::ExchangeTz::find("America/Chicago");
  EXPECT_EQ(clock_text(at("2026-01-15T12:00:00Z"), chicago), "06:00:00 CST");
  EXPECT_EQ(clock_text(at("2026-07-15T12:00:00Z"), chicago), "07:00:00 CDT");
  EXPECT_EQ(clock_text(at("2026-12-16T23:59:59.999Z"), utc), "23:59:59 UTC");
  // Before 1970 the fraction is floored away, not rounded towards zero.
  EXPECT_EQ(clock_text(core::Timestamp(-1), utc), "23:59:59 UTC");
  // -1.5 s floors to -2 s, which is 23:59:58; cutting towards zero would give 23:59:59.
  EXPECT_EQ(clock_text(core::Timestamp(-1'500'000'000), utc), "23:59:58 UTC");
}

TEST(DiscordMessage, WireTextIsCompactSortedUtf8) {
  EXPECT_EQ(wire_text(test_message()),
            R"({"allowed_mentions":{"parse":[]},"content":"Corvane alerts will post here.","username":"Corvane"})");
  const auto text = wire_text(format_fire(firing(1, core::Timestamp(0)), core::ExchangeTz::utc()));
  EXPECT_NE(text.find("\u00b7"), std::string::npos);
  EXPECT_EQ(text.find("\\u"), std::string::npos);
}

TEST(DiscordMessage, WebhookUrlCheck) {
  // Discord's webhook: a snowflake id of 17 to 20 digits and a token of its URL-safe
  // characters (68 today; 60 to 100 pass).
  const std::string id = "112233445566778899";
  const std::string token = "tok_abc-DEF0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU";
  const auto url = [](std::string_view host, std::string_view id, std::string_view token) {
    return "https://" + std::string(host) + "/api/webhooks/" + std::string(id) + "/" + std::string(token);
  };
  // These sit on the limits: 17 digits with 60 characters, and the largest 64-bit number with 100.
  // Trailing slashes are accepted too.
  for (const std::string& good : {
           url("discord.com", id, token),
           url("discordapp.com", id, token),
           url("ptb.discord.com", "12345678901234567", std::string(60, 'T')),
           url("canary.discord.com", "18446744073709551615", std::string(100, '_')),
           url("discord.com", id, token) + "//",
       })
    EXPECT_EQ(check_webhook_url(good), std::nullopt) << good;
  // Scheme and host are compared with their case. substr(5) drops "https" so that another scheme
  // can be put in front, and the token with a space keeps its length of 68, so the space alone is
  // what fails it. The failure output is cut to 200 characters because of the megabyte token.
  for (const std::string& bad : {
           "http" + url("discord.com", id, token).substr(5),
           "HTTPS" + url("discord.com", id, token).substr(5),
           url("Discord.com", id, token),
           url("evil.com", id, token),
           url("discord.com.evil.com", id, token),
           std::string("https://discord.com"),
           url("discord.com", id, token) + "?wait=true",
           url("discord.com", "11223344556677889a", token),
           url("discord.com", id, token) + "/extra",
           "https://discord.com/api//webhooks/" + id + "/" + token,
           "https://discord.com/api/webhooks/" + id,
           url("discord.com", "", token),
           "https://discord.com/api/hooks/" + id + "/" + token,
           url("discord.com", id, token.substr(0, 30) + " " + token.substr(31)),
           url("discord.com", "123", token),                       // no snowflake
           url("discord.com", std::string(21, '1'), token),        // beyond 64 bits
           url("discord.com", id, "tok"),                          // no token's form
           url("discord.com", id, std::string(101, 'T')),
           url("discord.com", id, std::string(1'000'000, 'T')),   // a megabyte to keep
           std::string(""),
       })
    EXPECT_EQ(check_webhook_url(bad), "that is not a Discord webhook URL (https://discord.com/api/webhooks/\u2026)")
        << bad.substr(0, 200);
}

// The id and token here are too short for check_webhook_url, yet the parts are still found: the
// extraction does not depend on that check. The order is the URL as given, then without its
// trailing slashes, then the token alone.
TEST(DiscordMessage, SecretsOfAUrl) {
  EXPECT_EQ(webhook_secrets("https://discord.com/api/webhooks/123/tok//"),
            (std::vector<std::string>{"https://discord.com/api/webhooks/123/tok//",
                                      "https://discord.com/api/webhooks/123/tok", "tok"}));
}

TEST(DiscordMessage, StatusTable) {
  // No text means there is nothing to report, which holds for the 2xx answers in the table.
  struct Case {
    unsigned status;
    std::optional<std::string> text;
  };
  const std::string unknown = "Discord does not know this webhook any more; paste a new one";
  for (const auto& c : std::initializer_list<Case>{{200, std::nullopt},
                                                   {204, std::nullopt},
                                                   {299, std::nullopt},
                                                   {301, "Discord answered 301"},
                                                   {400, "Discord answered 400"},
                                                   {401, unknown},
                                                   {403, "Discord answered 403"},
                                                   {404, unknown},
                                                   {429, "Discord is rate limiting the webhook"},
                                                   {500, "Discord answered 500"}})
    EXPECT_EQ(status_text(c.status), c.text) << c.status;
}

}  // namespace
}  // namespace corvane::alerts::discord
