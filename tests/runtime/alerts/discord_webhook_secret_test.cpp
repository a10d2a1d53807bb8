// The alerts' Discord webhook kept as a secret: the URL in the secret store, only its
// reference in the database, the cache, removal, and the secret's parts scrubbed.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "runtime/alerts/discord_webhook_secret.hpp"
#include "runtime/redaction.hpp"
#include "runtime/secrets/memory_store.hpp"
#include "store/documents_repo.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::alerts {
namespace {

using secrets::MemoryStore;
using secrets::SecretError;

// A keyring that refuses everything while `refuse` is set.
struct RefusingStore final : secrets::SecretBackend {
  std::string describe() const override { return "refusing"; }
  // Reports itself as a keyring and not a file, to match the inner store's kind.
  bool is_file() const override { return false; }
  std::expected<std::optional<std::string>, SecretError> read(std::string_view key) override {
    // The refusal comes before the inner store is touched, so a refused write or removal leaves
    // its content as it was.
    if (refuse) return std::unexpected(SecretError::unavailable("the OS keyring is locked"));
    return inner.read(key);
  }
  std::expected<void, SecretError> write(std::string_view key, std::string_view value) override {
    if (refuse) return std::unexpected(SecretError::unavailable("the OS keyring is locked"));
    return inner.write(key, value);
  }
  std::expected<void, SecretError> remove(std::string_view key) override {
    if (refuse) return std::unexpected(SecretError::unavailable("the OS keyring is locked"));
    return inner.remove(key);
  }
  std::string location(std::string_view) const override { return "nowhere"; }
  // Atomic because the secret is given a blocking pool, whose threads may make these calls while
  // the test sets the flag.
  std::atomic<bool> refuse{false};
  // Tests read and write this directly to get past `refuse` and see what is really stored.
  MemoryStore inner{MemoryStore::Kind::keyring};
};

class DiscordWebhookSecretTest : public ::testing::Test {
 protected:
  // Each call builds a new object with nothing in memory over the same database and stores, which
  // is how these tests stand in for a restart. The store is taken by value, so the fixture's
  // `secrets` can be used again.
  std::unique_ptr<DiscordWebhookSecret> make(secrets::SecretStore store) {
    return std::make_unique<DiscordWebhookSecret>(db, std::move(store), pool, clock);
  }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }
  store::DocumentsRepo references() { return store::DocumentsRepo(db, "alert_settings"); }
  // The raw stored reference, or nullopt both when there is no record and when the lookup fails.
  std::optional<core::json::Value> reference() {
    auto doc = references().get_record("discord-webhook");
    return doc && *doc ? std::optional((*doc)->body) : std::nullopt;
  }

  boost::asio::io_context io;
  async::BlockingPool pool{2};
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  store::Store db = *store::Store::open_temp();
  std::shared_ptr<RefusingStore> keyring = std::make_shared<RefusingStore>();
  std::shared_ptr<MemoryStore> file = std::make_shared<MemoryStore>(MemoryStore::Kind::file);
  secrets::SecretStore secrets{keyring, file, false};
};

TEST_F(DiscordWebhookSecretTest, AFreshStoreReadsNoneAndRemembersThat) {
  auto webhooks = make(secrets);
  auto first = run(webhooks->read());
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, std::nullopt);
  // Served from memory from now on: a reference written behind its back is not seen.
  ASSERT_TRUE(references().put("discord-webhook", std::nullopt, *core::json::parse(R"({"store":"keyring","key":"k"})"), 1));
  // With the reference and the secret both in place, a none read below can come just from memory
  // and not from a half-written pair.
  ASSERT_TRUE(keyring->inner.write("k", "https://discord.com/api/webhooks/9/tok_behind-its-back"));
  EXPECT_EQ(*run(webhooks->read()), std::nullopt);
}

TEST_F(DiscordWebhookSecretTest, TheUrlGoesToTheSecretStoreAndOnlyItsReferenceToTheDatabase) {
  // The two final slashes matter twice: the stored URL must keep them, and the scrubbed part must
  // be found without them.
  const std::string url = "https://discord.com/api/webhooks/123/tok_kept-Secret1//";
  auto webhooks = make(secrets);
  ASSERT_TRUE(run(webhooks->write(url)));
  auto ref = core::json::from_value<core::CredentialRef>(*reference());
  ASSERT_TRUE(ref);
  EXPECT_EQ(*ref, (core::CredentialRef{core::CredentialStore::keyring, "corvane.alerts.discord-webhook"}));
  EXPECT_EQ(*keyring->inner.read("corvane.alerts.discord-webhook"), url);  // unchanged, final "/" kept
  // The text holds the token without a slash, so it is replaced just if the token itself was
  // registered. scrub_redacted takes no webhook object: the registration outlives the object that
  // made it, which is why each test has a token of its own.
  EXPECT_EQ(scrub_redacted("a tok_kept-Secret1 b"), "a [redacted] b");
  // Read from memory, even with the keyring gone.
  keyring->refuse = true;
  // With the keyring refusing, going back to it would give an error in place of the URL.
  EXPECT_EQ(*run(webhooks->read()), url);
  // A new start reads it back through the reference.
  keyring->refuse = false;
  // The temporary from make() lives until the end of the full expression, so it is still there
  // while run() drives its coroutine.
  EXPECT_EQ(*run(make(secrets)->read()), url);
}

TEST_F(DiscordWebhookSecretTest, WithoutAKeyringTheDevelopmentFileTakesIt) {
  // No keyring at all, unlike one that refuses: the write falls to the file store and the
  // reference records dev_file.
  auto webhooks = make(secrets::SecretStore(nullptr, file, false));
  ASSERT_TRUE(run(webhooks->write(std::string("https://discord.com/api/webhooks/1/tok_in-the-file"))));
  EXPECT_EQ(core::json::from_value<core::CredentialRef>(*reference())->store, core::CredentialStore::dev_file);
  EXPECT_TRUE(*file->read("corvane.alerts.discord-webhook"));
}

TEST_F(DiscordWebhookSecretTest, RemovingDeletesTheSecretAndTheReference) {
  auto webhooks = make(secrets);
  ASSERT_TRUE(run(webhooks->write(std::nullopt)));  // nothing was set: still fine
  ASSERT_TRUE(run(webhooks->write(std::string("https://discord.com/api/webhooks/1/tok_removed-later"))));
  ASSERT_TRUE(run(webhooks->write(std::nullopt)));
  EXPECT_FALSE(reference());
  EXPECT_EQ(*keyring->inner.read("corvane.alerts.discord-webhook"), std::nullopt);
  // The object that removed the URL must forget its copy in memory, and a new one must find
  // nothing stored.
  EXPECT_EQ(*run(webhooks->read()), std::nullopt);
  EXPECT_EQ(*run(make(secrets)->read()), std::nullopt);
}

TEST_F(DiscordWebhookSecretTest, AReferenceThatIsNoCredentialRefReadsNone) {
  // The store's name is unknown and the key is missing. The read still succeeds, with none, so a
  // bad record does not become an error.
  ASSERT_TRUE(references().put("discord-webhook", std::nullopt, *core::json::parse(R"({"store":"somewhere"})"), 1));
  EXPECT_EQ(*run(make(secrets)->read()), std::nullopt);
}

TEST_F(DiscordWebhookSecretTest, AFailedReadIsTriedAgainAndAFailedWriteChangesNothing) {
  const std::string url = "https://discord.com/api/webhooks/7/tok_retried-read";
  // Written through another object, so that `webhooks` starts with nothing in memory and has to
  // ask the keyring.
  ASSERT_TRUE(run(make(secrets)->write(url)));
  auto webhooks = make(secrets);
  keyring->refuse = true;
  auto failed = run(webhooks->read());
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("the OS keyring is locked"), std::string::npos) << failed.error();
  auto refused = run(webhooks->write(std::string("https://discord.com/api/webhooks/8/tok_never-stored")));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("the OS keyring is locked"), std::string::npos) << refused.error();
  // A removal is refused like a write, and must leave both the secret and its reference.
  EXPECT_FALSE(run(webhooks->write(std::nullopt)));
  keyring->refuse = false;
  // Getting webhook 7 shows three things: the failed read was not remembered as none, the refused
  // write of webhook 8 left no trace, and the refused removal deleted nothing.
  EXPECT_EQ(*run(webhooks->read()), url);
}

}  // namespace
}  // namespace corvane::runtime::alerts
