/*
 * Keeps the webhook URL in the secret store and a reference to it in a database document, with a
 * cache in front. A read goes from cache to document to secret; a write stores or removes both.
 * The store work runs on the blocking pool, and the cache changes only after it succeeds, so a
 * failed write leaves the cached value as it was.
 */
#include "runtime/alerts/discord_webhook_secret.hpp"

#include <exception>

#include "alerts/discord/discord_message.hpp"
#include "core/json/json.hpp"
#include "runtime/redaction.hpp"
#include "store/documents_repo.hpp"

namespace corvane::runtime::alerts {

namespace asio = boost::asio;
using Read = std::expected<std::optional<std::string>, std::string>;
using Written = std::expected<void, std::string>;

namespace {

void remember_webhook(std::string_view url) {
  for (const auto& secret : corvane::alerts::discord::webhook_secrets(url)) remember_secret(secret);
}

store::DocumentsRepo reference_repo(const store::Store& db) {
  return store::DocumentsRepo(db, std::string(kAlertSettingsCollection));
}

// The stored reference; none when there is none or its body is no CredentialRef.
std::expected<std::optional<core::CredentialRef>, std::string> read_reference(const store::Store& db) {
  auto doc = reference_repo(db).get_record(kWebhookDocument);
  if (!doc) return std::unexpected(doc.error().to_string());
  if (!*doc) return std::nullopt;
  auto ref = core::json::from_value<core::CredentialRef>((*doc)->body);
  // A body that cannot be parsed reads as "no webhook", not as an error. Clearing then removes the
  // document alone.
  if (!ref) return std::nullopt;
  return std::move(*ref);
}

// R must be an expected with a string error: a std::exception thrown by the job comes back as that
// error, so callers have one failure path.
template <class R, class F>
asio::awaitable<R> on_pool(async::BlockingPool& pool, F f) {
  try {
    co_return co_await async::spawn_blocking(pool, std::move(f));
  } catch (const std::exception& e) {
    co_return R(std::unexpect, std::string(e.what()));
  }
}

}  // namespace

DiscordWebhookSecret::DiscordWebhookSecret(store::Store db, secrets::SecretStore secrets,
                                           async::BlockingPool& blocking, std::shared_ptr<async::Clock> clock)
    : db_(std::move(db)), secrets_(std::move(secrets)), blocking_(blocking), clock_(std::move(clock)) {}

void DiscordWebhookSecret::keep(Loaded loaded) {
  std::lock_guard lock(mutex_);
  cache_ = std::move(loaded);
}

asio::awaitable<Read> DiscordWebhookSecret::read() {
  {
    std::lock_guard lock(mutex_);
    // The outer optional says whether anything was loaded, the inner one whether a webhook exists,
    // so a known "none" is also answered from here. The block ends the lock before the await,
    // since a mutex must not stay held across a suspension.
    if (cache_) co_return *cache_;
  }
  // The job captures copies of the store handles instead of `this`, so the pool thread touches no
  // member.
  auto job = [db = db_, secrets = secrets_]() -> Read {
    auto ref = read_reference(db);
    if (!ref) return std::unexpected(std::move(ref.error()));
    if (!*ref) return std::nullopt;
    auto secret = secrets.read_credential(**ref);
    if (!secret) return std::unexpected(std::move(secret.error().message));
    if (*secret) remember_webhook(**secret);
    return std::move(*secret);
  };
  auto read = co_await on_pool<Read>(blocking_, std::move(job));
  // Errors are not cached, so the next read tries the stores again.
  if (read) keep(*read);
  co_return read;
}

asio::awaitable<Written> DiscordWebhookSecret::write(std::optional<std::string> url) {
  if (url) {
    remember_webhook(*url);
    auto job = [db = db_, secrets = secrets_, url = *url, now = clock_->utc_now().ns]() -> Written {
      // The secret is saved first because the document's body is the reference that this call
      // returns.
      auto ref = secrets.save(kWebhookSecretKey, url);
      if (!ref) return std::unexpected(std::move(ref.error()));
      if (auto put = reference_repo(db).put(kWebhookDocument, std::nullopt, core::json::to_value(*ref), now); !put)
        return std::unexpected(put.error().to_string());
      return {};
    };
    auto written = co_await on_pool<Written>(blocking_, std::move(job));
    if (written) keep(std::move(url));
    co_return written;
  }
  auto job = [db = db_, secrets = secrets_]() -> Written {
    auto ref = read_reference(db);
    if (!ref) return std::unexpected(std::move(ref.error()));
    if (*ref) {
      // The secret goes before the document: if its removal fails, the reference is still there
      // and clearing can be tried again.
      if (auto gone = secrets.remove(**ref); !gone) return std::unexpected(std::move(gone.error().message));
    }
    if (auto gone = reference_repo(db).remove(kWebhookDocument); !gone) return std::unexpected(gone.error().to_string());
    return {};
  };
  auto written = co_await on_pool<Written>(blocking_, std::move(job));
  // Caches a known "none", so the next read does not go back to the stores.
  if (written) keep(std::nullopt);
  co_return written;
}

}  // namespace corvane::runtime::alerts
