#pragma once
// The alerts service: every alert of the user in one in-memory map kept in line with the
// collection `alerts`, the operations of the alerts tools, the one write path of a stored
// alert, the change signal the engine watches and the publications on the topic `alerts`.
//
// Locks: the write gate (a FIFO async mutex) is held by every writer from before its
// store job until the map is updated and the change published; the map sits behind a
// std::shared_mutex held only around single look-ups, copies, replacements and removals,
// never across co_await. A change is marked and published after the map's lock is
// released and before the gate is. Store jobs run on the blocking pool.
//
// Threading: shared by the module, its tools and the engine; every member is safe from
// any thread.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "alerts/discord/discord_message.hpp"
#include "alerts/discord/webhook_store.hpp"
#include "alerts/io/alert.hpp"
#include "alerts/io/alert_fire.hpp"
#include "alerts/io/alerts_event.hpp"
#include "alerts/io/tool_records.hpp"
#include "alerts/service/alert_rules.hpp"
#include "alerts/service/alert_store.hpp"
#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/watch.hpp"
#include "core/origin.hpp"
#include "core/time_zone.hpp"
#include "host/bus.hpp"
#include "host/call_record.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketDataProvider;
}

namespace corvane::alerts {

// The analyst side as the alerts see it: whether a session is the one the trading
// session runner conducts for the user (its alerts may ask it to act), and asking it to
// look at a firing.
class AlertAnalyst {
 public:
  virtual ~AlertAnalyst() = default;
  virtual bool owns_session(std::string_view session_id) const = 0;
  // Hands `prompt` to the session; none when it was asked, else why not.
  virtual boost::asio::awaitable<std::optional<std::string>> ask(std::string session_id, std::string prompt) = 0;
};

// Where a firing's tool-call record goes (the runtime's tool-call log).
class ToolCallRecorder {
 public:
  virtual ~ToolCallRecorder() = default;
  virtual void record(const host::ToolCallRecord& record) = 0;
};

// The engine's record of the event that fired an alert.
struct AlertHit {
  core::Timestamp at;
  std::optional<core::Timestamp> bar_time;
  double price = 0;      // the trade's price, or the bar's close
  std::int8_t side = 0;  // of the flow that fired it: positive for the buyers
};

class AlertService : public std::enable_shared_from_this<AlertService> {
 public:
  struct Parts {
    store::Store store;
    std::shared_ptr<host::Bus> bus;
    std::shared_ptr<async::Clock> clock;
    async::BlockingPool* blocking = nullptr;
    // Resolves instrument texts to contracts: the market router in the runtime.
    std::shared_ptr<market::MarketDataProvider> market;
  };

  // Builds the service over the stored alerts (the 1000 most recently written); an
  // unreadable body is logged and skipped. A plain call: the listing blocks the caller.
  // Fails internal "alerts store: ..." when the collection cannot be listed.
  static std::expected<std::shared_ptr<AlertService>, ToolErrorInfo> load(Parts parts);

  AlertService(Parts parts, std::map<std::string, io::Alert> alerts);

  // ---- Reads (copies) ----
  std::optional<io::Alert> alert(std::string_view id) const;
  // Newest created first, equal times by greater id.
  std::vector<io::Alert> list() const;
  // Active alerts grouped by instrument text.
  std::map<std::string, std::vector<io::Alert>> active_by_instrument() const;
  std::size_t size() const;
  // The ids of the active alerts whose expiry is at or before `now`, in id order.
  std::vector<std::string> due_to_expire(core::Timestamp now) const;
  // At most `limit` firings, newest first (all alerts when `alert_id` is none).
  boost::asio::awaitable<Checked<std::vector<io::AlertFire>>> history(std::optional<std::string> alert_id,
                                                                      std::uint32_t limit);
  // A trimmed instrument text as the contract it names now.
  boost::asio::awaitable<Checked<core::InstrumentId>> resolve_instrument(std::string trimmed);
  // Whether `session` is the runner's own session; false without one or without an
  // analyst.
  bool is_run_session(const std::optional<std::string>& session) const;
  bool discord_configured() const { return discord_.load(); }
  void set_discord_configured(bool configured) { discord_.store(configured); }

  // ---- What the runtime sets ----
  io::AlertDelivery default_delivery() const;
  void set_default_delivery(io::AlertDelivery delivery);
  void set_analyst(std::shared_ptr<AlertAnalyst> analyst);
  void set_call_recorder(std::shared_ptr<ToolCallRecorder> recorder);
  // Where the Discord webhook is kept and what posts to it; installed once at start.
  void set_discord(std::shared_ptr<discord::WebhookStore> webhooks, std::shared_ptr<discord::DiscordPoster> poster);
  // The user's display zone (texts with clock times); the runtime keeps it current.
  core::DisplayZone& display_zone() { return zone_; }

  // ---- The operations of the tools ----
  boost::asio::awaitable<Checked<io::Alert>> create(io::AlertsCreateInput input, core::Origin origin);
  boost::asio::awaitable<Checked<io::Alert>> update(io::AlertsUpdateInput input, core::Origin origin);
  boost::asio::awaitable<Checked<io::Alert>> pause(std::string id, bool paused);
  boost::asio::awaitable<Checked<bool>> remove(std::string id);

  // ---- Discord ----
  // Reads the webhook and posts `message` to it: none when Discord took it, else the
  // trader's sentence (no webhook, an unreadable one, Discord's answer). Takes no lock
  // of the service; logs nothing.
  boost::asio::awaitable<std::optional<std::string>> post_discord(discord::DiscordMessage message);
  // alerts.set_discord: a trimmed URL is checked and stored, none or blank removes the
  // webhook; then the flag is set and published as `discord`. A refused URL is
  // invalid_input, a failed write unavailable "the secret store: ..." (retryable), and
  // both leave the stored webhook and the flag as they were.
  boost::asio::awaitable<Checked<io::AlertsDiscordOutput>> set_discord_webhook(std::optional<std::string> url);
  // alerts.test_discord: the test message posted; a failure is unavailable, retryable.
  boost::asio::awaitable<Checked<io::AlertsDiscordOutput>> test_discord();
  // The flag from the store: true only when a URL is stored (a failed read: false).
  boost::asio::awaitable<void> load_discord_flag();
  // The firing's Discord post (when `to_discord`), then its analyst message (when
  // `to_analyst` and the alert has a session), then both outcomes kept in one write
  // and published as `delivered` (not when the firing's document is gone).
  boost::asio::awaitable<void> deliver(io::Alert alert, io::AlertFire fire, bool to_discord, bool to_analyst);

  // ---- The engine's changes ----
  // A hit becomes a firing when the stored alert is still active: counted through the
  // write path, kept (200 per alert), published as `fired`, written into the tool-call
  // log and logged; its deliveries then run on a task of their own, not waited for.
  // Runs as a task of its own, so a firing completes even when the engine's pass is
  // dropped. None when nothing was recorded.
  boost::asio::awaitable<std::optional<io::AlertFire>> fire(std::string alert_id, AlertHit hit, double subject,
                                                            double target, std::string source);
  boost::asio::awaitable<std::optional<io::AlertFire>> record_fire(std::string alert_id, AlertHit hit, double subject,
                                                                   double target, std::string source);
  // An active alert becomes expired (a failure is logged).
  boost::asio::awaitable<void> expire(std::string alert_id);

  // ---- The write path ----
  boost::asio::awaitable<async::AsyncMutex::Guard> write_gate() { return gate_.lock(); }
  struct Changed {
    std::optional<io::Alert> alert;  // none: it was gone (and is removed from the map)
    bool counted = false;
  };
  // Runs one stored-alert transaction with `change` and brings the map in line: the
  // map's live view is kept, a difference is marked and published as `changed`, a gone
  // document as `removed` (once). Call while holding the write gate.
  boost::asio::awaitable<Checked<Changed>> change_alert(std::string id, AlertChange change);

  // The engine's live view of an alert; published when it differs (a NaN price always).
  void set_live(std::string_view id, const io::AlertLive& live);
  // A firing as a finished call of `alerts.fire` in the tool-call log.
  void record_fire_call(const io::Alert& alert, const io::AlertFire& fire);

  // The change signal: a counter bumped after every stored change.
  async::WatchReceiver<std::uint64_t> changes() const { return changes_.subscribe(); }
  void mark_changed();
  void publish(const io::AlertsEvent& event);
  // The snapshot a new subscriber of `alerts` gets: every alert, the 50 newest firings
  // (none when they cannot be read) and the Discord flag; none when it cannot be written.
  boost::asio::awaitable<std::optional<std::string>> snapshot_text();

  std::shared_ptr<async::Clock> clock() const { return parts_.clock; }
  // The market data the alerts resolve their instruments on (none in some tests).
  std::shared_ptr<market::MarketDataProvider> market() const { return parts_.market; }

 private:
  // Starts the firing's deliveries on a task of their own when Discord or the analyst
  // is wanted; not waited for.
  void start_delivery(const boost::asio::any_io_executor& executor, const io::Alert& alert, const io::AlertFire& fire);
  // Puts a stored change into the map; answers whether the map held something else.
  bool put_changed(io::Alert& alert);
  bool erase(std::string_view id);

  Parts parts_;
  mutable std::shared_mutex map_mutex_;
  std::map<std::string, io::Alert, std::less<>> alerts_;
  async::AsyncMutex gate_;
  async::WatchSender<std::uint64_t> changes_{0};
  std::atomic<bool> discord_{false};
  core::DisplayZone zone_;
  mutable std::shared_mutex hooks_mutex_;  // the delivery, the analyst, the recorder and Discord
  io::AlertDelivery default_delivery_;
  std::shared_ptr<discord::WebhookStore> webhooks_;
  std::shared_ptr<discord::DiscordPoster> poster_;
  std::shared_ptr<AlertAnalyst> analyst_;
  std::shared_ptr<ToolCallRecorder> recorder_;
};

}  // namespace corvane::alerts
