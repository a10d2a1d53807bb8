// The alerts service's Discord side and the delivery of a firing: the webhook set and
// tried by the tools, the flag read at start, and the task that posts a firing to
// Discord, then hands it to the analyst, then keeps both outcomes in one write.
#include <exception>

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "alerts/service/alert_messages.hpp"
#include "alerts/service/alert_rules.hpp"
#include "alerts/service/alert_service.hpp"
#include "async/task.hpp"
#include "core/text.hpp"

namespace corvane::alerts {

namespace asio = boost::asio;
using host::ToolErrorCode;

namespace {

// Used for failures of the webhook store or of Discord, which may pass, so the caller is told a
// retry makes sense.
ToolErrorInfo unavailable(std::string message) {
  return ToolErrorInfo(ToolErrorCode::unavailable, std::move(message)).with_retryable(true);
}

// The task's body: it owns a handle on the service, so the service outlives the
// delivery however the runtime winds down meanwhile.
asio::awaitable<void> delivery_task(std::shared_ptr<AlertService> service, io::Alert alert, io::AlertFire fire,
                                    bool to_discord, bool to_analyst) {
  // The arguments are moved into deliver's own frame, and `service` stays in this one until the
  // await ends.
  auto run = service->deliver(std::move(alert), std::move(fire), to_discord, to_analyst);
  co_await std::move(run);
}

}  // namespace

// Both pointers change under one exclusive lock, so a reader holding the shared lock cannot pair
// the old store with the new poster.
void AlertService::set_discord(std::shared_ptr<discord::WebhookStore> webhooks,
                               std::shared_ptr<discord::DiscordPoster> poster) {
  std::unique_lock lock(hooks_mutex_);
  webhooks_ = std::move(webhooks);
  poster_ = std::move(poster);
}

// The result is the reason for failure, and an empty optional means the message was posted. Both
// test_discord and deliver read it that way round.
asio::awaitable<std::optional<std::string>> AlertService::post_discord(discord::DiscordMessage message) {
  std::shared_ptr<discord::WebhookStore> webhooks;
  std::shared_ptr<discord::DiscordPoster> poster;
  {
    // The pointers are copied in their own block so the lock is gone before the first co_await. A
    // coroutine may resume on another thread, and a shared mutex has to be released by the thread
    // that took it. The copies also keep both objects alive if set_discord replaces them
    // meanwhile.
    std::shared_lock lock(hooks_mutex_);
    webhooks = webhooks_;
    poster = poster_;
  }
  if (!webhooks || !poster) co_return std::string(msg::kNoWebhook);
  auto read = co_await webhooks->read();
  // Two layers are unwrapped: a store that could not be read gives its error, while a store that
  // was read but holds no URL counts as no webhook set.
  if (!read) co_return msg::webhook_unreadable(read.error());
  if (!*read) co_return std::string(msg::kNoWebhook);
  std::string url = std::move(**read);
  auto posted = co_await poster->post(std::move(url), std::move(message));
  co_return posted;
}

// A missing, empty or blank URL clears the webhook: `keep` stays empty and is written as such.
// Anything else is trimmed and must pass check_webhook_url before the store is touched.
asio::awaitable<Checked<io::AlertsDiscordOutput>> AlertService::set_discord_webhook(std::optional<std::string> url) {
  std::optional<std::string> keep;
  if (url) {
    const auto trimmed = core::trim_unicode_whitespace(*url);
    if (!trimmed.empty()) keep = std::string(trimmed);
  }
  if (keep) {
    if (auto refused = discord::check_webhook_url(*keep)) co_return std::unexpected(ToolErrorInfo::invalid_input(*refused));
  }
  std::shared_ptr<discord::WebhookStore> webhooks;
  {
    std::shared_lock lock(hooks_mutex_);
    webhooks = webhooks_;
  }
  if (!webhooks) co_return std::unexpected(unavailable(msg::secret_store(msg::kNoSecretStore)));
  // Taken now because `keep` is moved into the write on the next line.
  const bool configured = keep.has_value();
  auto written = co_await webhooks->write(std::move(keep));
  if (!written) co_return std::unexpected(unavailable(msg::secret_store(written.error())));
  // The flag and the event follow a successful write only, so a failed one leaves the flag as it
  // was and tells listeners nothing.
  discord_.store(configured);
  publish(io::DiscordChanged{configured});
  co_return io::AlertsDiscordOutput{configured, false};
}

asio::awaitable<Checked<io::AlertsDiscordOutput>> AlertService::test_discord() {
  // Takes the same path as a real firing, so success here covers the stored URL and the poster
  // together.
  auto posted = co_await post_discord(discord::test_message());
  if (posted) co_return std::unexpected(unavailable(std::move(*posted)));
  co_return io::AlertsDiscordOutput{true, true};
}

asio::awaitable<void> AlertService::load_discord_flag() {
  std::shared_ptr<discord::WebhookStore> webhooks;
  {
    std::shared_lock lock(hooks_mutex_);
    webhooks = webhooks_;
  }
  if (!webhooks) {
    discord_.store(false);
    co_return;
  }
  auto read = co_await webhooks->read();
  // A store that cannot be read counts as no webhook; the error is dropped and no event is
  // published.
  discord_.store(read && read->has_value());
}

void AlertService::start_delivery(const asio::any_io_executor& executor, const io::Alert& alert,
                                  const io::AlertFire& fire) {
  const bool to_discord = alert.deliver.discord;
  // Asking needs a session to ask in, so the setting alone does not start a delivery.
  const bool to_analyst = alert.ask_analyst && alert.session_id.has_value();
  if (!to_discord && !to_analyst) return;
  // Yields nothing when no shared_ptr owns the service any more, and then the firing is not
  // delivered.
  auto self = weak_from_this().lock();
  if (!self) return;
  // `alert` and `fire` are references here but by-value parameters there, so the task works on
  // copies and does not depend on the caller's objects.
  auto task = delivery_task(self, alert, fire, to_discord, to_analyst);
  (void)async::spawn(executor, std::move(task), "alert delivery");
}

// The steps run one after another, so a slow Discord post delays the analyst. A failed post does
// not stop the ask. An outcome stays empty when its delivery was not requested.
asio::awaitable<void> AlertService::deliver(io::Alert alert, io::AlertFire fire, bool to_discord, bool to_analyst) {
  std::optional<std::string> discord_outcome;
  std::optional<std::string> analyst_outcome;
  if (to_discord) {
    const core::ExchangeTz zone = zone_.get();
    auto message = discord::format_fire(fire, zone);
    auto failed = co_await post_discord(std::move(message));
    if (failed) {
      // Logged before the next line moves the text away.
      spdlog::warn("corvane_alerts::service: {}; alert={} error={}", msg::kDiscordNotTaken, alert.id, *failed);
      discord_outcome = std::move(*failed);
    } else {
      discord_outcome = std::string(msg::kDiscordSent);
    }
  }
  // The session is tested again because it is dereferenced below and the flag is only a parameter.
  if (to_analyst && alert.session_id) {
    std::shared_ptr<AlertAnalyst> analyst;
    {
      std::shared_lock lock(hooks_mutex_);
      analyst = analyst_;
    }
    if (!analyst) {
      analyst_outcome = std::string(msg::kAnalystNotRunning);
    } else {
      // Decides how the prompt ends: act on the alert, or only look and report.
      const bool may_act = analyst->owns_session(*alert.session_id);
      std::string prompt = analyst_fire_prompt(alert, fire, may_act);
      std::string session = *alert.session_id;
      auto refused = co_await analyst->ask(std::move(session), std::move(prompt));
      analyst_outcome = refused ? std::move(*refused) : std::string(msg::kAnalystAsked);
    }
  }

  // The job runs on the blocking pool, so it captures everything by value. The outcomes are
  // copied, not moved, because the event below needs them too. `at` is read now, not when the job
  // gets its turn.
  auto job = [db = parts_.store, id = fire.id, discord_outcome, analyst_outcome, at = parts_.clock->utc_now().ns] {
    return store_deliveries(db, id, discord_outcome, analyst_outcome, at);
  };
  // The outer layer says whether the job ran at all, the inner one what the store answered. An
  // exception from the pool or the job lands in the outer layer.
  std::expected<std::expected<bool, ToolErrorInfo>, std::string> kept = std::unexpected(std::string());
  try {
    kept = co_await async::spawn_blocking(*parts_.blocking, std::move(job));
  } catch (const std::exception& e) {
    kept = std::unexpected(std::string(e.what()));
  }
  // The order protects the inner access: *kept is read only once the outer layer is known to hold
  // a value.
  if (!kept || !*kept) {
    const std::string why = !kept ? msg::alerts_store(kept.error()) : kept->error().message;
    spdlog::warn("corvane_alerts::service: {}; alert={} error={}", msg::kDeliveriesNotKept, alert.id, why);
    co_return;
  }
  // The store answered without an error but with false, so no AlertDelivered is published for this
  // firing.
  if (!**kept) co_return;
  fire.discord = std::move(discord_outcome);
  fire.analyst = std::move(analyst_outcome);
  publish(io::AlertDelivered{std::move(fire)});
}

}  // namespace corvane::alerts
