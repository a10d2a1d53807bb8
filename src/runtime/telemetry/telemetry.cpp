/*
 * Decides what may leave the runtime for the analytics service, and in what form. Consent is one
 * atomic set of bits, tested when something is captured and again just before it leaves, so a
 * withdrawal also stops what is still queued. Events pass through one client made on first use,
 * whose hook scrubs them; log batches, recordings and project requests share its HTTP client but
 * go out directly, the first two scrubbing for themselves. At the end, shutdown lets the log
 * sender finish before it flushes the events.
 */
#include "runtime/telemetry/telemetry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <re2/re2.h>

#include "core/generated_id.hpp"
#include "core/json/json.hpp"
#include "core/private_files.hpp"
#include "core/unicode_space.hpp"
#include "core/version.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redact_text.hpp"
#include "runtime/redaction.hpp"
#include "runtime/settings/settings_readers.hpp"
#include "runtime/telemetry/project_config.hpp"
#include "runtime/telemetry/remote_send.hpp"
#include "runtime/telemetry/tool_events.hpp"

namespace corvane::runtime::telemetry {
namespace fs = std::filesystem;
using core::json::Value;

namespace {

constexpr std::string_view kException = "$exception";
constexpr std::string_view kSnapshot = "$snapshot";
constexpr std::string_view kIdFile = "telemetry-id";

// What the window's analytics library adds that never leaves through the runtime.
constexpr std::array<std::string_view, 8> kWindowOnly{"$ip",       "token",       "$user_id",      "$set_once",
                                                      "$device_id", "distinct_id", "$is_identified",
                                                      "$process_person_profile"};

// An empty text passes too, so is_uuid_text settles the lengths before it asks.
bool is_hex(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                                                    (c >= 'A' && c <= 'F'); });
}

std::string hyphenated(const std::array<std::uint8_t, 16>& b) {
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in all,
    // the form is_uuid_text accepts when the id is read back.
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

// The home folder rule of the redaction table (a user folder inside a path).
const RE2& user_folder_rule() {
  // The rule is picked by its position, so reordering the redaction table changes what is matched
  // here. The static compiles the pattern once, and its initialization is thread-safe.
  static const RE2 rule(std::string(redaction_rules()[9].pattern));
  return rule;
}

std::optional<std::string> read_id_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  std::string content = text.str();
  // Trimming removes the newline write_id_file adds. The view points into content, hence the copy
  // on return. A file that holds no UUID counts as absent, and install_id then replaces it.
  std::string_view id = core::trim_unicode_space(content);
  if (!is_uuid_text(id)) return std::nullopt;
  return std::string(id);
}

std::expected<void, std::string> write_id_file(const fs::path& path, const std::string& id) {
  // O_TRUNC clears a file whose content was refused; otherwise the rest of a longer text would
  // stay behind the new id and spoil the next read.
  auto fd = core::open_private_file(path, O_WRONLY | O_TRUNC);
  if (!fd) return std::unexpected(fd.error().message());
  const std::string line = id + "\n";
  const auto wrote = ::write(*fd, line.data(), line.size());
  // A short write counts as a failure like -1 does, and the descriptor is closed before either
  // outcome returns.
  const bool ok = wrote == static_cast<ssize_t>(line.size());
  ::close(*fd);
  if (!ok) return std::unexpected(std::string("the id was not written whole"));
  return {};
}

}  // namespace

bool is_uuid_text(std::string_view text) {
  // The braced form is 36 characters plus two braces. The length test below must come before the
  // indexing, which reads up to position 23.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36) return false;
  for (std::size_t i : {8u, 13u, 18u, 23u})
    if (text[i] != '-') return false;
  return is_hex(text.substr(0, 8)) && is_hex(text.substr(9, 4)) && is_hex(text.substr(14, 4)) &&
         is_hex(text.substr(19, 4)) && is_hex(text.substr(24, 12));
}

// Instances must be owned by a shared_ptr: client and start_log_sender use weak_from_this, and
// capture_window_events uses shared_from_this, which throws without an owner.
std::shared_ptr<Telemetry> Telemetry::make(TelemetrySettings settings, std::optional<fs::path> data_dir,
                                           TelemetryDeps deps) {
  return std::make_shared<Telemetry>(std::move(settings), std::move(data_dir), std::move(deps));
}

Telemetry::Telemetry(TelemetrySettings settings, std::optional<fs::path> data_dir, TelemetryDeps deps)
    : settings_(std::move(settings)), data_dir_(std::move(data_dir)), deps_(std::move(deps)) {
  if (data_dir_) {
    // Normalized and without a trailing slash, "/srv/./app/" becomes "/srv/app", so it matches
    // with or without something after it. A bare "/" is left out, since replacing it would turn
    // each slash of a text into "~".
    auto dir = data_dir_->lexically_normal().string();
    while (dir.size() > 1 && dir.ends_with('/')) dir.pop_back();
    if (dir.size() > 1) private_paths_.push_back(std::move(dir));
  }
  if (deps_.env)
    if (auto home = deps_.env("HOME"); home && home->size() > 1) {
      std::string h = *home;
      while (h.size() > 1 && h.ends_with('/')) h.pop_back();
      if (h.size() > 1) private_paths_.push_back(std::move(h));
    }
  // Longest first, because the data folder may lie inside the home folder: with "/home/a" first,
  // "/home/a/data/x" would become "~/data/x" instead of "~/x".
  std::ranges::sort(private_paths_, [](const auto& a, const auto& b) { return a.size() > b.size(); });
}

Telemetry::~Telemetry() {
  // A sender waiting on the queue holds only a weak reference to this object; closing the queue is
  // what wakes it and lets it end.
  if (logs_started_.load()) deps_.log_forwarder->close_queue(logs_queue_);
}

void Telemetry::set_consent(bool crashes, std::optional<bool> usage) {
  // An unanswered usage question counts as no.
  const std::uint8_t bits = (crashes ? kCrashes : 0) | (usage == true ? kUsage : 0);
  consent_.store(bits);
  if (deps_.log_forwarder) {
    const bool forward = has_key() && (bits & kUsage) != 0;
    // The queue is opened before forwarding is switched on, so that the first forwarded lines have
    // somewhere to go.
    if (forward) start_log_sender();
    deps_.log_forwarder->set_on(forward);
  }
  if ((bits & kUsage) == 0) {
    // The count tells a project_config that is awaiting its requests that usage was withdrawn
    // meanwhile, even if it has been granted again since.
    withdrawals_.fetch_add(1);
    {
      std::lock_guard lock(answer_mutex_);
      answer_.reset();
    }
    std::lock_guard lock(session_mutex_);
    // Later events carry no session id until the window reports one again.
    session_id_.reset();
  }
  if (!has_key()) return;
  auto log_ = log(kLogTarget);
  log_->info("crash reports on={}", crashes);
  log_->info((bits & kUsage) != 0 ? "usage analytics are shared" : "usage analytics are not shared");
}

void Telemetry::apply_stored_consent(const std::optional<Value>& stored) {
  // Nothing leaves before the user made a choice: without a stored consent both stay off.
  if (!stored) return;
  const auto consent = settings::read_telemetry_consent(*stored);
  set_consent(consent.crashes, consent.usage);
}

const std::string& Telemetry::install_id() {
  // Concurrent callers wait here for the one that reads or makes the id. After that install_id_
  // does not change, so a reference can be returned without a lock.
  std::call_once(id_once_, [this] {
    if (data_dir_) {
      const auto path = *data_dir_ / std::string(kIdFile);
      if (auto kept = read_id_file(path)) {
        install_id_ = std::move(*kept);
        return;
      }
      // A failed write costs only permanence: the id serves this process, and the next start makes
      // another. Without a data folder that is the case on each start.
      install_id_ = hyphenated(core::UuidV7Generator().next());
      if (auto written = write_id_file(path, install_id_); !written)
        log(kLogTarget)->warn("the install's telemetry id is not kept; error={}", written.error());
      return;
    }
    install_id_ = hyphenated(core::UuidV7Generator().next());
  });
  return install_id_;
}

void Telemetry::set_person_source(std::function<std::optional<std::string>()> source) {
  // The first source stays; later calls change nothing. The flag is stored after the function, so
  // a thread that sees it true in person sees the whole function as well.
  std::call_once(person_once_, [&] {
    person_source_ = std::move(source);
    has_person_source_.store(true);
  });
}

std::optional<std::string> Telemetry::person() const {
  if (!has_person_source_.load() || !person_source_) return std::nullopt;
  // Asked anew on each call, so a sign-in or sign-out shows in the next event. An empty text means
  // nobody is signed in.
  auto person = person_source_();
  if (person && person->empty()) return std::nullopt;
  return person;
}

DistinctId Telemetry::distinct_id() {
  if (auto who = person()) return {std::move(*who), true};
  return {install_id(), false};
}

std::optional<std::string> Telemetry::session_id() const {
  std::lock_guard lock(session_mutex_);
  return session_id_;
}

Value Telemetry::base_event(bool person) const {
  Value props = Value::object();
  // Without a person the event carries the install's id, and this asks the service to make no
  // person profile for it.
  if (!person) props["$process_person_profile"] = false;
  props["runtime_version"] = std::string(core::kVersion);
  props["build"] = std::string(core::kBuildProfile);
  if (auto session = session_id()) props["$session_id"] = std::move(*session);
  return props;
}

std::shared_ptr<AnalyticsClient> Telemetry::client() {
  std::call_once(client_once_, [this] {
    // Here client_ and http_ both stay null; send, flush and the direct requests each test for
    // that.
    if (!has_key() || !deps_.make_http) return;
    auto http = deps_.make_http();
    // Kept before the pointer is moved into the client below, so the direct requests share the
    // same HTTP client.
    http_ = http;
    if (!http) {
      log(kLogTarget)->warn("PostHog did not start: nothing is sent; error={}", "no HTTP client");
      client_ = disabled_analytics_client();
      client_made_.store(true);
      return;
    }
    AnalyticsOptions options;
    options.base = settings_.host;
    options.key = *settings_.key;
    // The hook holds a weak pointer because this object owns the client: a strong one would form a
    // cycle and neither would be freed. Once the object is gone, what is still queued is dropped.
    options.before_send = [weak = weak_from_this()](AnalyticsEvent event) -> std::optional<AnalyticsEvent> {
      auto self = weak.lock();
      if (!self) return std::nullopt;
      return self->before_send(std::move(event));
    };
    client_ = make_analytics_client(deps_.executor, std::move(http), std::move(options));
  });
  // Set only after call_once is through, since flush reads client_ on the strength of this flag
  // without passing through call_once.
  client_made_.store(true);
  return client_;
}

std::shared_ptr<const net::HttpClient> Telemetry::direct_http() {
  // Called for its effect: making the client is what fills http_. The result may be null, and
  // callers must test it.
  client();
  return http_;
}

void Telemetry::start_log_sender() {
  std::call_once(logs_once_, [this] {
    // Without an executor no queue is opened and logs_started_ stays false, so the destructor and
    // shutdown leave the queue alone.
    if (!deps_.executor) return;
    auto queue = deps_.log_forwarder->open_queue(deps_.clock);
    logs_queue_ = queue.id();
    auto clock = deps_.clock ? deps_.clock : async::system_clock();
    logs_task_ = async::spawn(deps_.executor, send_logs(std::move(queue), weak_from_this(), std::move(clock)),
                              "telemetry logs");
    // Set last: whoever sees it true may use logs_queue_ and logs_task_, which were assigned
    // before it.
    logs_started_.store(true);
  });
}

boost::asio::awaitable<void> Telemetry::send_logs(LogQueueReceiver queue, std::weak_ptr<Telemetry> weak,
                                                  std::shared_ptr<async::Clock> clock) {
  using namespace boost::asio::experimental::awaitable_operators;
  while (true) {
    // Waits without limit for the first line of a batch; none means that the queue has closed.
    auto first = co_await queue.recv();
    if (!first) co_return;
    std::vector<LogRecord> batch;
    batch.push_back(std::move(*first));
    // Counted from the first line and not moved by later ones, so a steady trickle cannot hold a
    // batch back.
    const auto deadline = clock->now() + kLogBatchWait;
    bool closed = false;
    while (batch.size() < kLogBatchRecords) {
      if (auto next = queue.try_recv()) {
        batch.push_back(std::move(*next));
        continue;
      }
      // Waits for whichever comes first and cancels the other; index 1 is the sleep, so the time
      // is up and the batch goes as it is.
      auto woke = co_await (queue.ready() || clock->sleep_until(deadline));
      if (woke.index() == 1) break;
      auto next = queue.try_recv();
      if (!next) {  // ready with nothing queued: the queue closed
        closed = true;
        break;
      }
      batch.push_back(std::move(*next));
    }
    // The strong reference is taken only to ship, so a sender that waits does not keep Telemetry
    // alive.
    auto self = weak.lock();
    if (!self) co_return;
    co_await self->ship_logs(std::move(batch));
    // Tested after shipping, so that the lines gathered before the queue closed still go out.
    if (closed) co_return;
  }
}

boost::asio::awaitable<void> Telemetry::ship_logs(std::vector<LogRecord> batch) {
  // Consent may have been withdrawn while the batch was gathering; its lines are then dropped.
  if (!has_key() || !usage_shared()) co_return;
  auto http = direct_http();
  if (!http) co_return;
  const auto who = distinct_id();
  Value body;
  {
    // Scrubbed in one go; the lists' locks are let go before the request waits.
    const PrivateScrubber scrubber;
    body = otlp_logs(batch, who.id, session_id(), [&](std::string_view text) {
      // None from scrubbed means the text is unchanged, so the original is copied.
      auto out = scrubbed(text, scrubber);
      return out ? std::move(*out) : std::string(text);
    });
  }
  net::HttpRequest request;
  request.method = net::HttpMethod::post;
  request.url = settings_.host + "/i/v1/logs";
  request.headers.push_back({"Content-Type", "application/json"});
  request.headers.push_back({"Authorization", "Bearer " + *settings_.key});
  request.body = core::json::to_text(body);
  auto sent = co_await remote_send(*http, std::move(request));
  if (!sent) log(kLogTarget)->debug("a batch of logs did not go through; error={}", sent.error());
}

void Telemetry::send(AnalyticsEvent event) {
  if (auto c = client()) c->capture(std::move(event));
}

void Telemetry::capture(std::string name, Value properties) {
  if (!has_key()) return;
  // Crash reports need the crash consent and all other events the usage consent; neither stands in
  // for the other.
  if (name == kException ? !crash_reports_on() : !usage_shared()) return;
  // A crash report goes under the install's id even when someone is signed in, and loses the
  // session id below, so it names neither the person nor the session.
  auto who = name == kException ? DistinctId{install_id(), false} : distinct_id();
  Value props = base_event(who.person);
  if (name == kException && props.as_object().contains("$session_id")) props.as_object().erase("$session_id");
  // The caller's properties win over the base ones here; in capture_window_events it is the other
  // way round.
  if (properties.is_object())
    for (auto& [key, value] : properties.as_object()) props.as_object().insert_or_assign(key, std::move(value));
  send({std::move(name), std::move(who.id), std::move(props), std::nullopt});
}

// The person is passed in, not asked of the source, so "signed out" can still name someone whom
// the source may no longer report.
void Telemetry::capture_as_person(std::string name, const std::string& person, Value properties) {
  if (!has_key() || !usage_shared()) return;
  Value props = base_event(true);
  if (properties.is_object())
    for (auto& [key, value] : properties.as_object()) props.as_object().insert_or_assign(key, std::move(value));
  send({std::move(name), person, std::move(props), std::nullopt});
}

void Telemetry::identify(const std::string& person) {
  if (!has_key() || !usage_shared()) return;
  Value extra = Value::object();
  // Names the install's id beside the person's, so that the service can join what was sent before
  // the sign-in to the person.
  extra["$anon_distinct_id"] = install_id();
  Value set = Value::object();
  set["app_version"] = std::string(core::kVersion);
  set["os"] = "linux";
  set["build"] = std::string(core::kBuildProfile);
  extra["$set"] = std::move(set);
  // $set overwrites on each sign-in, while $set_once keeps the first value, so the first version
  // survives later upgrades.
  Value once = Value::object();
  once["first_app_version"] = std::string(core::kVersion);
  extra["$set_once"] = std::move(once);
  capture_as_person("$identify", person, std::move(extra));
  capture_as_person("signed in", person, Value::object());
}

void Telemetry::signed_out(const std::string& person) { capture_as_person("signed out", person, Value::object()); }

void Telemetry::tool_call_event(const host::ToolCallRecord& record) {
  if (!has_key() || !usage_shared()) return;
  // Calls an agent made are also kept by session until ai_trace_event collects them at the end of
  // the turn; other origins leave no span.
  if (const auto* agent = record.origin.agent()) {
    // Milliseconds become seconds, 1500 giving 1.5; an unknown duration counts as 0.
    ToolCallSpan span{record.tool, record.duration_ms ? *record.duration_ms / 1000.0 : 0.0, record.status};
    std::lock_guard lock(spans_mutex_);
    spans_[agent->session_id.text()].push_back(std::move(span));
  }
  if (auto event = tool_event(record)) capture(std::string(event->name), std::move(event->properties));
}

void Telemetry::ai_trace_event(const corvane::agent::TurnSummary& turn) {
  std::vector<ToolCallSpan> spans;
  {
    // Taken out before the consent test, so spans are cleared even when nothing is sent and do not
    // turn up in the session's next turn. The lock covers only this step, not the building of
    // events.
    std::lock_guard lock(spans_mutex_);
    if (auto it = spans_.find(turn.session_id); it != spans_.end()) {
      spans = std::move(it->second);
      spans_.erase(it);
    }
  }
  if (!has_key() || !usage_shared()) return;
  core::UuidV7Generator ids;
  auto new_id = [&ids] { return hyphenated(ids.next()); };
  for (auto& event : ai_trace_events(turn, spans, new_id)) capture(std::move(event.name), std::move(event.properties));
}

void Telemetry::trading_session_ended(std::uint64_t issues) {
  Value props = Value::object();
  props["kind"] = "trading";
  props["issues"] = issues;
  capture("analyst session ended", std::move(props));
}

std::uint32_t Telemetry::capture_window_events(std::vector<WindowEvent> events) {
  if (!has_key() || consent_.load() == 0) return 0;
  // Events beyond the limit are dropped from the end and not counted in the result.
  if (events.size() > kWindowEventsPerCall) events.resize(kWindowEventsPerCall);
  const auto now = deps_.clock ? deps_.clock->utc_now() : core::Timestamp{};
  std::uint32_t sent = 0;
  std::vector<Value> recording;
  for (auto& event : events) {
    const bool crash = event.event == kException;
    // Tested for each event, since one call may mix crash reports and usage events while only one
    // of the two is allowed.
    if (crash ? !crash_reports_on() : !usage_shared()) continue;
    if (event.event == kSnapshot) {
      recording.push_back(recording_item(std::move(event), now));
      // The result counts events accepted here, not events the service received.
      ++sent;
      continue;
    }
    Value window = event.properties.is_object() ? std::move(event.properties) : Value::object();
    auto& in = window.as_object();
    // Removed before the merge below; otherwise the window could, for one, bring its own
    // $process_person_profile.
    for (auto key : kWindowOnly) in.erase(key);
    if (!crash)
      if (const Value* session = in.find("$session_id"); session != nullptr && session->is_string()) {
        // The window's session becomes the runtime's: base_event puts it on later events, which
        // ties both sides together. A crash report does not change it.
        std::lock_guard lock(session_mutex_);
        session_id_ = session->as_string();
      }
    if (Value* set = in.find("$set")) {
      // Only the survey answers' person properties may be set from the window.
      Value kept = Value::object();
      if (set->is_object())
        for (auto& [key, value] : set->as_object())
          if (key.starts_with("$survey_")) kept.as_object().insert_or_assign(key, std::move(value));
      if (kept.as_object().empty()) in.erase("$set");
      else *set = std::move(kept);
    }
    DistinctId who = crash ? DistinctId{install_id(), false} : distinct_id();
    Value props = base_event(who.person);
    // Removed from both sides, because the merge below would bring the window's value back.
    if (crash) props.as_object().erase("$session_id"), in.erase("$session_id");
    // Only keys the runtime has not set are taken over, so a window event cannot replace
    // runtime_version or build.
    for (auto& [key, value] : in)
      if (!props.as_object().contains(key)) props.as_object().insert_or_assign(key, std::move(value));
    // A time from the future is the window's clock, not the event's: the service's time serves.
    std::optional<core::Timestamp> at = event.timestamp;
    if (at && deps_.clock && *at > now) at.reset();
    send({std::move(event.event), std::move(who.id), std::move(props), at});
    ++sent;
  }
  // The snapshots of one call go out in one request. The task holds a strong reference, so this
  // object lives until the request has ended.
  if (!recording.empty() && deps_.executor)
    async::spawn(deps_.executor, send_recording(shared_from_this(), std::move(recording)), "telemetry recording")
        .detach();
  return sent;
}

Value Telemetry::recording_item(WindowEvent event, core::Timestamp now) {
  const auto who = distinct_id();
  Value props = event.properties.is_object() ? std::move(event.properties) : Value::object();
  // Replaces whatever id the window put there, so the properties and the item agree.
  props["distinct_id"] = who.id;
  if (!who.person) props["$process_person_profile"] = false;
  Value item = Value::object();
  item["event"] = std::string(kSnapshot);
  item["distinct_id"] = who.id;
  item["properties"] = std::move(props);
  // Unlike other events, a snapshot without a time gets the runtime's own.
  item["timestamp"] = event.timestamp.value_or(now).to_rfc3339();
  return item;
}

boost::asio::awaitable<void> Telemetry::send_recording(std::shared_ptr<Telemetry> self, std::vector<Value> items) {
  // The task runs after the call that spawned it, so consent is tested once more.
  if (!self->has_key() || !self->usage_shared()) co_return;
  auto http = self->direct_http();
  if (!http) co_return;
  {
    // The window masked what it records; the private texts it cannot know are scrubbed
    // here as in every other property that leaves.
    const PrivateScrubber scrubber;
    for (auto& item : items)
      if (Value* props = item.is_object() ? item.as_object().find("properties") : nullptr; props && props->is_object()) {
        // The key is added after scrubbing, so that no replacement can alter it.
        self->scrub_value(*props, scrubber);
        (*props)["token"] = *self->settings_.key;
      }
  }
  net::HttpRequest request;
  request.method = net::HttpMethod::post;
  request.url = self->settings_.host + "/s/";
  request.headers.push_back({"Content-Type", "application/json"});
  request.body = core::json::to_text(Value(Value::Array(std::move(items))));
  auto sent = co_await remote_send(*http, std::move(request));
  if (!sent) log(kLogTarget)->debug("a session recording batch did not go through; error={}", sent.error());
}

// Returns none when nothing changed, which lets scrub_value leave a value alone. Private texts go
// first, then the known folders, then any other user folder: with "/home/a/data" as data folder,
// "/home/a/data/x" becomes "~/x".
std::optional<std::string> Telemetry::scrubbed(std::string_view text, const PrivateScrubber& scrub_private) const {
  // Most texts hold nothing private: they are read, never copied.
  std::optional<std::string> out;
  if (auto s = scrub_private(text); s.changed()) out = std::move(s).str();
  const std::string_view now = out ? std::string_view(*out) : text;
  // The private folders and a user folder are paths: a text without a slash holds none.
  const bool slash = std::memchr(now.data(), '/', now.size()) != nullptr;
  // A text with only backslashes skips the private folders, which need "/", but still meets the
  // user folder rule.
  if (!slash && std::memchr(now.data(), '\\', now.size()) == nullptr) return out;
  if (slash)
    for (const auto& path : private_paths_)
      if (auto replaced = replace_all(out ? std::string_view(*out) : text, path, "~")) out = std::move(*replaced);
  // Taken again because the loop may have replaced out, which would leave the earlier view
  // pointing at freed text.
  const std::string_view after = out ? std::string_view(*out) : text;
  // Matching first avoids a copy when there is nothing to replace.
  if (RE2::PartialMatch(after, user_folder_rule())) {
    if (!out) out = std::string(text);
    RE2::GlobalReplace(&*out, user_folder_rule(), "~");
  }
  return out;
}

std::string Telemetry::scrub(std::string_view text) const {
  const PrivateScrubber scrubber;
  auto out = scrubbed(text, scrubber);
  return out ? std::move(*out) : std::string(text);
}

// Works in place and at any depth. Only text values change; keys and other kinds stay as they are.
void Telemetry::scrub_value(Value& value, const PrivateScrubber& scrubber) const {
  if (value.is_string()) {
    if (auto out = scrubbed(value.as_string(), scrubber)) value.as_string() = std::move(*out);
  } else if (value.is_array()) {
    for (auto& item : value.as_array()) scrub_value(item, scrubber);
  } else if (value.is_object()) {
    for (auto& entry : value.as_object()) scrub_value(entry.second, scrubber);
  }
}

std::optional<AnalyticsEvent> Telemetry::before_send(AnalyticsEvent event) const {
  if (!has_key()) return std::nullopt;
  // Runs as the event leaves the queue, so events captured before a withdrawal are dropped here.
  if (event.event == kException ? !crash_reports_on() : !usage_shared()) return std::nullopt;
  const PrivateScrubber scrubber;
  scrub_value(event.properties, scrubber);
  return event;
}

boost::asio::awaitable<TelemetryConfigOutput> Telemetry::project_config() {
  using namespace boost::asio::experimental::awaitable_operators;
  TelemetryConfigOutput out;
  if (!has_key() || !usage_shared()) co_return out;
  // Set before anything can fail, so an empty result with asked true differs from one where
  // consent or the key was missing.
  out.asked = true;
  const auto who = distinct_id();
  // Read before the first wait, so that a withdrawal during any of the waits below shows as a
  // changed count.
  const auto withdrawals = withdrawals_.load();
  // One caller at a time goes on to the requests; those that waited usually find its answer below
  // and send none of their own.
  auto guard = co_await project_lock_.lock();
  const auto clock = deps_.clock ? deps_.clock : async::system_clock();
  {
    std::lock_guard lock(answer_mutex_);
    // The answer holds for one id only: after a sign-in or sign-out the flags are asked for again,
    // however fresh the kept ones are.
    if (answer_ && answer_->distinct_id == who.id && clock->now() - answer_->fetched_at < kProjectAnswerLife)
      co_return answer_->answer;
  }
  auto http = direct_http();
  if (!http) co_return out;
  Value person = Value::object();
  person["app_version"] = std::string(core::kVersion);
  person["build"] = std::string(core::kBuildProfile);
  person["os"] = "linux";
  person["signed_in"] = who.person;
  const ProjectAddress project{settings_.host, settings_.host, *settings_.key};
  // The three requests run side by side. Each reports failure as a value, not an exception, so one
  // that fails does not cancel the others.
  auto [flags, config, surveys] = co_await (fetch_flags(*http, project, who.id, std::move(person)) &&
                                            fetch_remote_config(*http, project) && fetch_surveys(*http, project));
  if (!flags) log(kLogTarget)->debug("PostHog's flags did not load; error={}", flags.error());
  Value flag_values = flags ? std::move(*flags) : Value::object();
  // A configuration that did not load has no sessionRecording, which replay_from_config reads as
  // record nothing.
  const Value remote = config ? std::move(*config) : Value();
  out.replay = replay_from_config(remote, flag_values);
  if (surveys) out.surveys = select_surveys(*surveys, flag_values);
  out.flags = std::move(flag_values);
  // Consent alone is not enough: if the count was 3 at the start and is 4 now, usage was withdrawn
  // and granted again, and the answer is returned but not kept.
  if (usage_shared() && withdrawals_.load() == withdrawals) {
    std::lock_guard lock(answer_mutex_);
    answer_ = ProjectAnswer{out, who.id, clock->now()};
  }
  co_return out;
}

boost::asio::awaitable<void> Telemetry::shutdown() {
  if (logs_started_.load()) {
    // Closing makes send_logs ship what it has and end, and the wait below lets that happen.
    // as_tuple turns a failure of the task into a value, so the flush still runs.
    deps_.log_forwarder->close_queue(logs_queue_);
    if (logs_task_) (void)co_await logs_task_->done(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  co_await flush();
}

boost::asio::awaitable<void> Telemetry::flush() {
  // Flushing never starts a client: only one already made holds anything.
  if (!client_made_.load()) co_return;
  // The client can be null though the flag is set, when there was no key or no way to make an HTTP
  // client.
  if (client_) co_await client_->flush();
}

}  // namespace corvane::runtime::telemetry
