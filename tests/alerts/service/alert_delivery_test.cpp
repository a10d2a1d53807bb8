// The alerts service's Discord side and a firing's deliveries: setting, removing and
// trying the webhook, the flag read at start, and the delivery task (Discord first, then
// the analyst, the outcomes kept in one write and published as `delivered`).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/service/alert_messages.hpp"
#include "alerts/service/alert_store.hpp"
#include "support/log_capture.hpp"

namespace corvane::alerts {
namespace {

namespace asio = boost::asio;
using host::ToolErrorCode;

// A webhook's id is a snowflake, its token Discord's 68 URL-safe characters.
constexpr std::string_view kId = "112233445566778899";
// Holds upper and lower case letters, digits, an underscore and a hyphen, so the accepted URL
// covers each kind of character a token may have. Its length matters as well: a shorter token is
// among the refused URLs below.
constexpr std::string_view kToken = "tok_abc-DEF0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTU";
const std::string kUrl = "https://discord.com/api/webhooks/" + std::string(kId) + "/" + std::string(kToken);

// Keeps the URL in memory. A test sets read_error or write_error to make that operation fail, and
// the error wins over whatever url holds.
struct FakeWebhooks final : discord::WebhookStore {
  asio::awaitable<std::expected<std::optional<std::string>, std::string>> read() override {
    ++reads;
    if (read_error) co_return std::unexpected(*read_error);
    co_return url;
  }
  asio::awaitable<std::expected<void, std::string>> write(std::optional<std::string> next) override {
    // Checked before anything is recorded, so a refused write leaves both url and writes as they
    // were.
    if (write_error) co_return std::unexpected(*write_error);
    // The copy into the history must come before the move on the next line, or the history would
    // hold a moved-from string.
    writes.push_back(next);
    url = std::move(next);
    co_return std::expected<void, std::string>{};
  }
  std::optional<std::string> url;
  std::optional<std::string> read_error;
  std::optional<std::string> write_error;
  int reads = 0;
  std::vector<std::optional<std::string>> writes;
};

// An empty answer means the post was taken; a string is the sentence that says why it was not.
struct FakePoster final : discord::DiscordPoster {
  asio::awaitable<std::optional<std::string>> post(std::string url, discord::DiscordMessage message) override {
    // Recorded before the answer is given, so posts counts failed attempts as well as delivered
    // ones.
    posts.emplace_back(std::move(url), std::move(message));
    co_return answer;
  }
  std::optional<std::string> answer;
  std::vector<std::pair<std::string, discord::DiscordMessage>> posts;
};

// Owns the single session "S1", the one the agent origins in these tests carry. As with the
// poster, an empty refusal means the question was accepted.
struct FakeAnalyst final : AlertAnalyst {
  bool owns_session(std::string_view id) const override { return id == "S1"; }
  asio::awaitable<std::optional<std::string>> ask(std::string session, std::string prompt) override {
    asked.emplace_back(std::move(session), std::move(prompt));
    co_return refusal;
  }
  std::optional<std::string> refusal;
  std::vector<std::pair<std::string, std::string>> asked;
};

class AlertDeliveryTest : public AlertServiceFixture {
 protected:
  void SetUp() override {
    // The base fixture has to run first, because the lines after it already use the service.
    AlertServiceFixture::SetUp();
    service->set_discord(webhooks, poster);
    // A post's text contains a clock time. Fixing the zone to UTC keeps the expected "15:00:05
    // UTC" the same on each machine.
    service->display_zone().set(core::ExchangeTz::utc());
  }

  // A crossing alert on NQ fired at 21010.25; waits for `delivered` unless `wait` is off.
  std::optional<io::AlertFire> fire(std::string extra, core::Origin origin = core::Origin::user()) {
    auto alert = create(kCross, std::move(extra), std::move(origin));
    // Five seconds after kNow, in nanoseconds. The price of 21010.25 lies above the alert's 21000,
    // and both the time and the price reappear in the Discord text.
    AlertHit hit{core::Timestamp{kNow + 5'000'000'000}, std::nullopt, 21010.25, 1};
    // Returns the firing as first recorded, before any outcome is filled in. A test that needs the
    // outcomes calls delivered() next.
    auto fired = run(service->record_fire(alert.id, hit, 21010.25, 21000, "Rithmic Test"));
    EXPECT_TRUE(fired);
    return fired;
  }

  // The next `delivered` published, read back; none when none comes.
  std::optional<io::AlertFire> delivered() {
    // Lives outside the lambda because events() hands over what was published since its last call.
    // A match found in one poll would be gone in the next.
    std::optional<io::AlertFire> found;
    auto seen = [&] {
      for (const auto& text : events()) {
        auto event = core::json::from_text<io::AlertsEvent>(text);
        if (event && std::holds_alternative<io::AlertDelivered>(*event)) found = std::get<io::AlertDelivered>(*event).fire;
      }
      return found.has_value();
    };
    // Drives the io context until the event shows up or three seconds pass. A test that expects no
    // delivery waits out the full time.
    corvane::testing::run_until(io, seen, std::chrono::seconds(3));
    return found;
  }

  // Reads the firing back from the database, so tests can compare what was stored with what was
  // published. A failed read, an absent record and a body that does not parse all come back as
  // nullopt.
  std::optional<io::AlertFire> kept(const std::string& fire_id) {
    auto doc = store::DocumentsRepo(db, "alert_fires").get_record(fire_id);
    if (!doc || !*doc) return std::nullopt;
    auto fire = core::json::from_value<io::AlertFire>((*doc)->body);
    return fire ? std::optional(*fire) : std::nullopt;
  }

  // Shared with the service, so a test can change the fake's answers and inspect its calls while
  // the service is using it.
  std::shared_ptr<FakeWebhooks> webhooks = std::make_shared<FakeWebhooks>();
  std::shared_ptr<FakePoster> poster = std::make_shared<FakePoster>();
};

TEST_F(AlertDeliveryTest, SetDiscordStoresTrimmedRemovesBlankAndRefusesOtherUrls) {
  struct Row {
    std::optional<std::string> url;
    std::optional<std::string> stored;  // what reaches the store
  };
  const std::string slash = std::string(kUrl) + "//";
  // Surrounding blanks are trimmed, the no-break space U+00A0 included, and what is blank after
  // that counts as a removal, just like nullopt. Trailing slashes are not trimmed: the URL is
  // stored with both.
  for (const Row& row : std::vector<Row>{{" " + std::string(kUrl) + " \t", std::string(kUrl)},
                                        {slash, slash},
                                        {std::nullopt, std::nullopt},
                                        {"", std::nullopt},
                                        {" \u00a0 ", std::nullopt}}) {
    auto set = run(service->set_discord_webhook(row.url));
    ASSERT_TRUE(set) << set.error().message;
    EXPECT_EQ(*set, (io::AlertsDiscordOutput{row.stored.has_value(), false}));
    // A removal also goes through write(), as nullopt. The row with an empty string writes again
    // although the row before it already cleared the store.
    EXPECT_EQ(webhooks->writes.back(), row.stored);
    EXPECT_EQ(service->discord_configured(), row.stored.has_value());
    const std::string configured = row.stored ? "true" : "false";
    // Exactly one event per change, and it carries the flag without the URL, so subscribers do not
    // receive the webhook's token.
    EXPECT_EQ(events(), std::vector<std::string>{R"({"type":"discord","configured":)" + configured + "}"});
  }

  // A good URL is stored first so that the refusals below have something to leave untouched.
  ASSERT_TRUE(run(service->set_discord_webhook(std::string(kUrl))));
  events();
  const auto writes = webhooks->writes.size();
  const std::string path = "/api/webhooks/" + std::string(kId) + "/" + std::string(kToken);
  // Matching is strict: https and the host in lower case, a numeric id, and no query or further
  // path segment. An id of 123 and a token of 11 characters are too short. The token of a million
  // characters must be refused with the same ordinary error, so length has to be handled without
  // trouble.
  for (const std::string& bad :
       {"http://discord.com" + path, "HTTPS://discord.com" + path, "https://Discord.com" + path,
        "https://discord.com" + path + "?wait=true", "https://discord.com/api/webhooks/12a/" + std::string(kToken),
        "https://discord.com" + path + "/more", "https://discord.com/api/webhooks/123/" + std::string(kToken),
        "https://discord.com/api/webhooks/" + std::string(kId) + "/tok_abc-DEF",
        "https://discord.com/api/webhooks/" + std::string(kId) + "/" + std::string(1'000'000, 'x')}) {
    auto set = run(service->set_discord_webhook(bad));
    ASSERT_FALSE(set) << bad;
    EXPECT_EQ(set.error().code, ToolErrorCode::invalid_input);
    // Not retryable, since the same text would be refused again. A locked store, in the next test,
    // is.
    EXPECT_FALSE(set.error().retryable);
    EXPECT_EQ(set.error().message, msg::kNotAWebhook);
  }
  // Refusal happens before the store is touched.
  EXPECT_EQ(webhooks->writes.size(), writes);
  EXPECT_TRUE(service->discord_configured());
  EXPECT_TRUE(events().empty());
}

TEST_F(AlertDeliveryTest, ARefusedWriteLeavesTheFlagAndPublishesNothing) {
  ASSERT_TRUE(run(service->set_discord_webhook(std::string(kUrl))));
  events();
  webhooks->write_error = "the OS keyring is locked";
  // Tries a removal and then a replacement. The flag must stay true after the failed removal too,
  // because the old URL is still stored.
  for (const auto& url : {std::optional<std::string>(), std::optional<std::string>(kUrl)}) {
    auto set = run(service->set_discord_webhook(url));
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error().code, ToolErrorCode::unavailable);
    EXPECT_TRUE(set.error().retryable);
    EXPECT_EQ(set.error().message, "the secret store: the OS keyring is locked");
    EXPECT_TRUE(service->discord_configured());
  }
  EXPECT_TRUE(events().empty());
}

TEST_F(AlertDeliveryTest, TestDiscordPostsTheTestMessageOrSaysWhy) {
  // Nothing is stored yet, so this ends before the poster is reached.
  auto none = run(service->test_discord());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, ToolErrorCode::unavailable);
  EXPECT_TRUE(none.error().retryable);
  EXPECT_EQ(none.error().message, "no Discord webhook is set (Settings › Alerts and sounds)");
  EXPECT_TRUE(poster->posts.empty());

  // Put straight into the store, past set_discord_webhook. The post can succeed just because the
  // URL is read from the store at the time of the call.
  webhooks->url = std::string(kUrl) + "/";
  auto sent = run(service->test_discord());
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, (io::AlertsDiscordOutput{true, true}));
  ASSERT_EQ(poster->posts.size(), 1u);
  EXPECT_EQ(poster->posts[0].first, std::string(kUrl) + "/");  // as stored
  EXPECT_EQ(poster->posts[0].second, discord::test_message());

  // The poster's sentence becomes the error message unchanged, while a failed read, below, gets a
  // prefix that says what was being read.
  poster->answer = std::string(msg::kRateLimited);
  EXPECT_EQ(run(service->test_discord()).error().message, msg::kRateLimited);
  webhooks->read_error = "the OS keyring is locked";
  EXPECT_EQ(run(service->test_discord()).error().message,
            "the Discord webhook could not be read: the OS keyring is locked");
  // One post that was taken and one that was rate limited. The failed read added none.
  EXPECT_EQ(poster->posts.size(), 2u);
  EXPECT_TRUE(events().empty());
}

TEST_F(AlertDeliveryTest, TheFlagAtStartIsTrueOnlyForAStoredUrl) {
  struct Row {
    std::optional<std::string> url;
    std::optional<std::string> error;
    bool flag;
  };
  // In the last row a URL is there but cannot be read, and that counts as not configured.
  for (const Row& row : std::vector<Row>{{std::string(kUrl), std::nullopt, true},
                                        {std::nullopt, std::nullopt, false},
                                        {std::string(kUrl), "locked", false}}) {
    // Preset to the opposite of the expected flag, so a load that changed nothing would fail each
    // row.
    service->set_discord_configured(!row.flag);
    webhooks->url = row.url;
    webhooks->read_error = row.error;
    run(service->load_discord_flag());
    EXPECT_EQ(service->discord_configured(), row.flag);
  }
}

TEST_F(AlertDeliveryTest, ADiscordFiringIsPostedThenItsOutcomeKeptAndPublished) {
  webhooks->url = std::string(kUrl);
  auto fired = fire(R"(,"deliver":{"sound":true,"desktop":false,"discord":true},"message":"Check the tape")");
  ASSERT_TRUE(fired);
  auto done = delivered();
  ASSERT_TRUE(done);
  ASSERT_EQ(poster->posts.size(), 1u);
  EXPECT_EQ(poster->posts[0].first, kUrl);
  EXPECT_EQ(poster->posts[0].second.content, "**NQ crosses above 21000** at 21010.25 · 15:00:05 UTC\nCheck the tape");
  EXPECT_EQ(done->discord, "sent");
  EXPECT_EQ(done->analyst, std::nullopt);
  // Built from the recorded firing with one field changed, which shows that delivery alters
  // nothing but the outcome. The published and the stored copies must both equal it.
  auto expected = *fired;
  expected.discord = "sent";
  EXPECT_EQ(*done, expected);
  EXPECT_EQ(kept(fired->id), expected);
}

TEST_F(AlertDeliveryTest, FailedPostsAreKeptAsTheirSentenceAndLogged) {
  corvane::testing::LogCapture logs;
  // The first row has no webhook to post to; in the second the poster turns the message down. Both
  // end the same way: the sentence itself becomes the firing's outcome.
  for (const auto& [url, answer, outcome] : std::vector<std::tuple<std::optional<std::string>, std::optional<std::string>, std::string>>{
           {std::nullopt, std::nullopt, std::string(msg::kNoWebhook)},
           {std::string(kUrl), std::string(msg::kWebhookUnknown), std::string(msg::kWebhookUnknown)}}) {
    webhooks->url = url;
    poster->answer = answer;
    // The poster is shared by both rows, so the count is taken anew before each firing.
    const auto posts = poster->posts.size();
    auto fired = fire(R"(,"deliver":{"sound":true,"desktop":true,"discord":true})");
    ASSERT_TRUE(fired);
    auto done = delivered();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->discord, outcome);
    EXPECT_EQ(kept(fired->id)->discord, outcome);
    EXPECT_EQ(poster->posts.size(), posts + (url ? 1 : 0));  // no webhook: no request
    EXPECT_EQ(logs.lines_with("Discord did not take the alert; alert=" + fired->alert_id + " error=" + outcome).size(), 1u);
  }
}

TEST_F(AlertDeliveryTest, TheAnalystIsAskedAfterDiscord) {
  auto analyst = std::make_shared<FakeAnalyst>();
  service->set_analyst(analyst);
  webhooks->url = std::string(kUrl);
  // The session must be one that FakeAnalyst owns. The origin is also what brings the analyst in:
  // the alert's own JSON below says nothing about it.
  const auto agent = core::Origin::agent(core::SessionId("S1"), "codex");
  auto fired = fire(R"(,"deliver":{"sound":true,"desktop":true,"discord":true})", agent);
  ASSERT_TRUE(fired);
  auto done = delivered();
  ASSERT_TRUE(done);
  EXPECT_EQ(done->discord, "sent");
  EXPECT_EQ(done->analyst, "asked");
  ASSERT_EQ(analyst->asked.size(), 1u);
  EXPECT_EQ(analyst->asked[0].first, "S1");
  EXPECT_TRUE(analyst->asked[0].second.ends_with(msg::kPromptMayAct)) << analyst->asked[0].second;

  // A refusal is stored as the outcome in its own words, in place of "asked".
  analyst->refusal = "the session has ended";
  fired = fire("", agent);
  EXPECT_EQ(delivered()->analyst, "the session has ended");
  EXPECT_EQ(kept(fired->id)->discord, std::nullopt);  // Discord off

  // Created while the analyst is still set, then fired after it is gone. The fire() helper does
  // both in one go, so it cannot show this order.
  auto alert = create(kCross, "", agent);
  service->set_analyst(nullptr);
  AlertHit hit{core::Timestamp{kNow}, std::nullopt, 21001, 1};
  fired = run(service->record_fire(alert.id, hit, 21001, 21000, "Rithmic Test"));
  EXPECT_EQ(delivered()->analyst, "the analyst is not running");
  // The first firing and the refused one. With no analyst set, nobody was asked.
  EXPECT_EQ(analyst->asked.size(), 2u);
}

TEST_F(AlertDeliveryTest, NothingIsDeliveredWhenNeitherIsWanted) {
  webhooks->url = std::string(kUrl);
  auto fired = fire(R"(,"deliver":{"sound":true,"desktop":true,"discord":false})");
  ASSERT_TRUE(fired);
  // No outcome means no `delivered` event at all, rather than one with empty fields.
  EXPECT_FALSE(delivered());
  EXPECT_TRUE(poster->posts.empty());
}

TEST_F(AlertDeliveryTest, AFiringThatWasNotKeptIsPostedButNotPublished) {
  webhooks->url = std::string(kUrl);
  auto alert = create(kCross, R"(,"deliver":{"sound":true,"desktop":true,"discord":true})");
  // Filled in by hand and never passed to record_fire, so the alert exists in the database but
  // this firing does not.
  io::AlertFire fire;
  fire.id = "af_never_kept";
  fire.alert_id = alert.id;
  fire.title = alert.title;
  fire.price = 21001;
  fire.at = core::Timestamp{kNow};
  // Drops what creating the alert published, so the check for no events below sees the delivery
  // alone.
  events();
  run(service->deliver(alert, fire, true, false));
  EXPECT_EQ(poster->posts.size(), 1u);
  EXPECT_TRUE(events().empty());
  // Storing the outcome must not create the missing record.
  EXPECT_FALSE(kept("af_never_kept"));
}

}  // namespace
}  // namespace corvane::alerts
