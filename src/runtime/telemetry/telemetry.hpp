#pragma once
// The runtime's one telemetry object: the analytics project of this build, the user's
// two consent switches, the install's anonymous id and the common properties of every
// event. Everything that reports to the analytics service goes through it.
//
// Rules: without a project key nothing is sent or asked, whatever the consent; a crash
// report ("$exception") leaves only while crash reports are on, every other event only
// while usage analytics are shared. The switches are tested when an event is captured
// and again in the before-send hook as it leaves. Property texts leave scrubbed of
// secrets, private names, the data directory and the home folder.
//
// Telemetry never fails a caller: failures are logged under corvane_runtime::telemetry
// and swallowed. What a restart loses: the window's session id (the window tells it
// again with its next event) and the spans of turns not yet ended (their traces go
// without them).
//
// Threading: safe from any thread. The consent is one atomic byte; the session id sits
// under a mutex, the agents' pending spans under another (held to append one or take a
// session's list, never while sending); the client, the install id and the person source are set once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "agent/turn_summary.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "host/call_record.hpp"
#include "runtime/env.hpp"
#include "runtime/logging/log_forwarding.hpp"
#include "runtime/redaction.hpp"
#include "runtime/net/http_client.hpp"
#include "runtime/settings/settings_listeners.hpp"
#include "runtime/telemetry/ai_trace.hpp"
#include "runtime/telemetry/analytics_client.hpp"
#include "runtime/telemetry/telemetry_records.hpp"
#include "runtime/telemetry/telemetry_settings.hpp"

namespace corvane::runtime::telemetry {

inline constexpr std::string_view kLogTarget = "corvane_runtime::telemetry";
inline constexpr std::size_t kWindowEventsPerCall = 50;

// One event the window captured, its timestamp already read (none: absent or unreadable).
struct WindowEvent {
  std::string event;
  core::json::Value properties = core::json::Value::object();
  std::optional<core::Timestamp> timestamp;
};

struct TelemetryDeps {
  boost::asio::any_io_executor executor;
  std::shared_ptr<async::Clock> clock;
  // Makes the HTTP client the analytics client sends through; called at most once.
  std::function<std::shared_ptr<const net::HttpClient>()> make_http;
  EnvLookup env;  // HOME, for the home folder scrubbed from what leaves
  // Where the runtime's log lines are forwarded from while usage analytics are shared;
  // none: no forwarding.
  LogForwarder* log_forwarder = nullptr;
};

inline constexpr std::size_t kLogBatchRecords = 200;
inline constexpr std::chrono::seconds kProjectAnswerLife{1800};
inline constexpr std::chrono::seconds kLogBatchWait{5};

struct DistinctId {
  std::string id;
  bool person = false;  // the signed-in person's id, else the install id
};

class Telemetry final : public settings::TelemetryConsentTarget, public std::enable_shared_from_this<Telemetry> {
 public:
  // Both switches off until set_consent runs.
  static std::shared_ptr<Telemetry> make(TelemetrySettings settings, std::optional<std::filesystem::path> data_dir,
                                         TelemetryDeps deps);
  Telemetry(TelemetrySettings settings, std::optional<std::filesystem::path> data_dir, TelemetryDeps deps);
  ~Telemetry() override;
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  void set_consent(bool crashes, std::optional<bool> usage) override;
  // The stored consent value (none: nothing stored, both switches stay off).
  void apply_stored_consent(const std::optional<core::json::Value>& stored);

  bool has_key() const { return settings_.key.has_value(); }
  bool crash_reports_on() const { return (consent_.load() & kCrashes) != 0; }
  bool usage_shared() const { return (consent_.load() & kUsage) != 0; }

  // The install's anonymous id, read from (or written to) "telemetry-id" on first use.
  const std::string& install_id();
  // The person source gives the signed-in person's id, or none; installed once.
  void set_person_source(std::function<std::optional<std::string>()> source);
  DistinctId distinct_id();
  // The signed-in person's id from the person source; none without one.
  std::optional<std::string> person() const;
  std::optional<std::string> session_id() const;

  // The common properties: $process_person_profile false (anonymous only),
  // runtime_version, build, and $session_id when one is remembered.
  core::json::Value base_event(bool person) const;

  // The consent gate, then one send; returns at once.
  void capture(std::string name, core::json::Value properties);
  // Links the install to `person` ("$identify" with the person properties), then
  // "signed in"; usage analytics only.
  void identify(const std::string& person);
  // "signed out" under the id of the person who signed out.
  void signed_out(const std::string& person);
  // The product event of a finished call whose tool is followed, and, for an agent's
  // call, its span for the session's next turn (usage analytics only).
  void tool_call_event(const host::ToolCallRecord& record);
  // A finished analyst turn: its trace, generation and the spans of the session's calls
  // since its last turn (the spans are taken whatever the consent).
  void ai_trace_event(const corvane::agent::TurnSummary& turn);
  // "analyst session ended" of a trading session, with the issues its report lists.
  void trading_session_ended(std::uint64_t issues);
  // The window's events (the first 50): the count handed on.
  std::uint32_t capture_window_events(std::vector<WindowEvent> events);

  // The hook the analytics client runs on every leaving event.
  std::optional<AnalyticsEvent> before_send(AnalyticsEvent event) const;
  // The scrubbing before_send applies to every text.
  std::string scrub(std::string_view text) const;

  // What the project says for this install or person (telemetry.config): asked only
  // while usage analytics are shared, kept 30 minutes for one distinct id; concurrent
  // calls share one set of requests.
  boost::asio::awaitable<TelemetryConfigOutput> project_config();

  // Ends once what was captured so far has been sent or dropped.
  boost::asio::awaitable<void> flush();
  // At shutdown: the forwarded log lines still waiting leave at once, the forwarding
  // ends, then flush.
  boost::asio::awaitable<void> shutdown();

 private:
  static constexpr std::uint8_t kCrashes = 1;
  static constexpr std::uint8_t kUsage = 2;

  std::shared_ptr<AnalyticsClient> client();
  // The HTTP client of the direct requests (made with the analytics client); none
  // without a key or when it could not be made.
  std::shared_ptr<const net::HttpClient> direct_http();
  void start_log_sender();
  static boost::asio::awaitable<void> send_logs(LogQueueReceiver queue, std::weak_ptr<Telemetry> weak,
                                                std::shared_ptr<async::Clock> clock);
  boost::asio::awaitable<void> ship_logs(std::vector<LogRecord> batch);
  // A window "$snapshot" event as one item of a session-recording batch.
  core::json::Value recording_item(WindowEvent event, core::Timestamp now);
  // Sends one recording batch, as it stands when usage is still shared; no retry.
  static boost::asio::awaitable<void> send_recording(std::shared_ptr<Telemetry> self,
                                                     std::vector<core::json::Value> items);
  void scrub_value(core::json::Value& value, const PrivateScrubber& scrubber) const;
  // none: nothing to take out
  std::optional<std::string> scrubbed(std::string_view text, const PrivateScrubber& scrubber) const;
  void send(AnalyticsEvent event);
  // The usage event `name` under the person `person` (the consent gate first).
  void capture_as_person(std::string name, const std::string& person, core::json::Value properties);

  TelemetrySettings settings_;
  std::optional<std::filesystem::path> data_dir_;
  TelemetryDeps deps_;
  std::vector<std::string> private_paths_;  // the data directory and the home folder, longest first
  std::atomic<std::uint8_t> consent_{0};

  std::once_flag client_once_;
  std::shared_ptr<AnalyticsClient> client_;
  std::shared_ptr<const net::HttpClient> http_;  // set with client_
  std::atomic<bool> client_made_{false};  // client_ was set (it is not written again)
  std::once_flag id_once_;
  std::string install_id_;
  std::once_flag person_once_;
  std::function<std::optional<std::string>()> person_source_;
  std::atomic<bool> has_person_source_{false};

  std::mutex spans_mutex_;
  std::unordered_map<std::string, std::vector<ToolCallSpan>> spans_;  // under spans_mutex_: by session

  std::once_flag logs_once_;
  std::atomic<bool> logs_started_{false};    // logs_task_ and logs_queue_ were set
  std::optional<async::TaskHandle<void>> logs_task_;
  const void* logs_queue_ = nullptr;

  struct ProjectAnswer {
    TelemetryConfigOutput answer;
    std::string distinct_id;
    async::MonoTime fetched_at;
  };
  async::AsyncMutex project_lock_;  // held across the project requests
  std::mutex answer_mutex_;
  std::optional<ProjectAnswer> answer_;       // under answer_mutex_
  std::atomic<std::uint64_t> withdrawals_{0};  // times usage analytics stopped being shared

  mutable std::mutex session_mutex_;
  std::optional<std::string> session_id_;  // under session_mutex_
};

// Whether `text` is a UUID as "telemetry-id" may hold it (hyphenated, or braced).
bool is_uuid_text(std::string_view text);

}  // namespace corvane::runtime::telemetry
