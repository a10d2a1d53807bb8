/*
 * Decides, on each pass, whether to open a trading day or to move the running one along: trading,
 * asked to close, closed out. A pass takes the pass lock, copies the day and hands the copy to the
 * watch steps, which return to the shared day only for short edits under the state lock. Edits
 * follow one pattern: change the day in memory, release the state lock, then write the row. Since
 * sends and tool calls wait with no state lock held, code after a wait checks the day again before
 * it writes to it. Wakes asked for by the analyst are stored as alarms, and a later trading pass
 * turns the due ones into messages.
 */
#include "runtime/session_runner/runner.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/unicode_space.hpp"
#include "host/invoker.hpp"
#include "research/tools/records.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/telemetry/telemetry.hpp"
#include "runtime/session_runner/words.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;
namespace json = core::json;
using protocol::TradingPhase;

namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
// How long an answer that was running when closing began may go on before it is interrupted,
// counted from the day's `wrap_from`.
constexpr std::int64_t kWrapGrace = 120 * kSecond;
// Serves both as the wait after a failed signal read and as the shortest gap after a good one.
constexpr std::int64_t kSignalRetry = 60 * kSecond;
// Counts pending alarms only: delivery removes an alarm from the day, which frees its place.
constexpr std::size_t kMaxAlarms = 24;
constexpr std::string_view kWakeRefused = "Only the analyst of a running trading session sets a wake, for its own session";
constexpr std::string_view kClosingOut = "the trading session is closing out";
constexpr std::string_view kStillAnswering = "The analyst was still answering at the close: Corvane stopped it.";

auto logger() { return log("corvane_runtime::session_runner"); }

core::Timestamp plus(core::Timestamp at, std::int64_t ns) { return core::Timestamp(at.ns + ns); }

// The days of one window and one session are the same day, whatever else changed.
bool same_day(const Day& a, const Day& b) {
  // The session ids are compared as optionals, so two days without a session match when date and
  // opening do. Phase, alarms and trouble are left out because they change while the day runs.
  return a.date == b.date && a.opens_at == b.opens_at && a.session_id == b.session_id;
}

// In these two phases a pass watches the day; in any other it applies the start rule instead.
bool runs(TradingPhase phase) { return phase == TradingPhase::trading || phase == TradingPhase::closing; }

// A day as the row keeps it: a position that is not a number would be written as null
// and the stored day would no longer read, so it is kept as flat.
void keep_finite(Day& day) {
  if (day.study && !std::isfinite(day.study->position)) day.study->position = 0;
}

std::string study_changed_text(std::string_view name) {
  return fmt::format(
      "Corvane: the study \"{}\" was changed in Research, so this session no longer follows its signal. Close the "
      "position you hold for it and trade nothing more of it this session.",
      name);
}

// {"id": id}
json::Value id_input(std::string id) {
  json::Object input;
  input.insert_or_assign("id", json::Value(std::move(id)));
  return json::Value(std::move(input));
}

host::SessionIssue runner_issue(std::string_view title, std::string_view detail) {
  return new_session_issue(title, detail, "corvane");
}

}  // namespace

SessionRunner::SessionRunner(Parts parts)
    : analyst_(std::move(parts.analyst)),
      settings_(std::move(parts.settings)),
      rows_(std::move(parts.rows)),
      clock_(std::move(parts.clock)),
      issues_(std::move(parts.issues)),
      blocking_(parts.blocking),
      env_(std::move(parts.env)) {}

std::shared_ptr<SessionRunner> SessionRunner::make(Parts parts) {
  auto runner = std::make_shared<SessionRunner>(std::move(parts));
  // The first test is for a read that worked, the second for a row that exists. No lock is taken,
  // as nobody else holds the runner yet.
  if (auto row = runner->rows_.get(kDayRow); row && *row) {
    if (auto day = json::from_value<Day>(**row)) {
      keep_finite(*day);
      runner->day_ = std::move(*day);
    }
  }
  return runner;
}

void SessionRunner::set_invoker(const std::shared_ptr<host::Invoker>& invoker) {
  std::lock_guard lock(links_mutex_);
  // A null invoker does not use up the single set. The flag is needed because a weak pointer whose
  // target has gone looks the same as one never set.
  if (invoker_set_ || !invoker) return;
  invoker_ = invoker;
  invoker_set_ = true;
}

void SessionRunner::set_telemetry(std::shared_ptr<telemetry::Telemetry> telemetry) {
  std::lock_guard lock(links_mutex_);
  if (!telemetry_) telemetry_ = std::move(telemetry);
}

std::optional<Day> SessionRunner::current_day() const {
  std::lock_guard lock(state_mutex_);
  return day_;
}

bool SessionRunner::owns_session(std::string_view session_id) const {
  std::lock_guard lock(state_mutex_);
  return day_ && runs(day_->phase) && day_->session_id && *day_->session_id == session_id;
}

asio::awaitable<async::AsyncMutex::Guard> SessionRunner::lock_pass() { co_return co_await pass_lock_.lock(); }

// ---- The day and its row ----

void SessionRunner::store_day(const Day& day) {
  // The day is turned into JSON before the row is touched, so a day that cannot be written leaves
  // the previous row in place. Neither failure reaches the caller: memory stays ahead of the row
  // until a later write succeeds.
  auto value = json::write_value(day);
  if (!value) {
    logger()->warn("the trading session's day is not kept error={}", value.error().message);
    return;
  }
  if (auto put = rows_.put(kDayRow, *value, clock_->utc_now().ns); !put)
    logger()->warn("the trading session's day is not kept error={}", put.error().to_string());
}

void SessionRunner::persist_current() {
  // One write at a time, each of the day as it stands then: the row never ends on an
  // older copy than the one in memory.
  std::lock_guard write(row_mutex_);
  std::optional<Day> day;
  {
    std::lock_guard lock(state_mutex_);
    day = day_;
  }
  if (day) store_day(*day);
}

// Replaces the whole day without checking that it is still the same one, unlike `edit_day`; a
// caller with an older copy must first merge in what was added meanwhile.
void SessionRunner::save_day(Day day) {
  keep_finite(day);
  {
    std::lock_guard lock(state_mutex_);
    day_ = std::move(day);
  }
  persist_current();
}

template <class F>
bool SessionRunner::edit_day(const Day& day, F&& edit) {
  {
    std::lock_guard lock(state_mutex_);
    if (!day_ || !same_day(*day_, day)) return false;
    // The edit runs with the state lock held, so it must neither wait nor call a member that takes
    // that lock. It gets the live day, not the caller's copy, and so keeps alarms and ids added
    // since that copy was made.
    edit(*day_);
    keep_finite(*day_);
  }
  persist_current();
  return true;
}

void SessionRunner::add_issue(host::SessionIssue issue) {
  {
    std::lock_guard lock(state_mutex_);
    if (!day_) return;
    // Only titles are compared: when a second wake fails under the same title, its detail is
    // dropped and the first one stays.
    if (std::ranges::any_of(day_->trouble, [&](const host::SessionIssue& i) { return i.title == issue.title; })) return;
    day_->trouble.push_back(std::move(issue));
  }
  persist_current();
}

// ---- Wakes ----

std::expected<protocol::WakeAtOutput, host::ToolErrorInfo> SessionRunner::wake_at(std::optional<std::string> caller,
                                                                                  core::Timestamp at,
                                                                                  std::string_view note) {
  const auto now = clock_->utc_now();
  protocol::WakeAtOutput out;
  {
    std::lock_guard lock(state_mutex_);
    // The caller must be the session of a day that is still trading. A call without a session id
    // is refused like one from another session, and so is any call once closing has begun.
    if (!day_ || !caller || day_->phase != TradingPhase::trading || closing_out_ || !day_->session_id ||
        *day_->session_id != *caller)
      return std::unexpected(host::ToolErrorInfo::invalid_input(std::string(kWakeRefused)));
    const auto cut = close_from(*day_);
    // A wake exactly at the cut is refused too, because from that moment `watch_day` begins
    // closing and no longer delivers alarms.
    if (at >= cut)
      return std::unexpected(host::ToolErrorInfo::invalid_input(
          fmt::format("The session closes out at {}: a wake goes before then", day_time(cut))));
    const auto trimmed = core::trim_unicode_space(note);
    if (trimmed.empty())
      return std::unexpected(host::ToolErrorInfo::invalid_input("Say what the wake is for in its note"));
    if (day_->alarms.size() >= kMaxAlarms)
      return std::unexpected(host::ToolErrorInfo::invalid_input(
          fmt::format("The session has {} wakes set already", day_->alarms.size())));
    // A time already past becomes now, so the next trading pass delivers it: 09:00 asked for at
    // 09:05 is stored, and reported back, as 09:05.
    out.at = std::max(at, now);
    day_->alarms.push_back(Alarm{out.at, std::string(trimmed)});
    // Delivery follows the order of this list; the stable sort keeps wakes set for the same time
    // in the order they were asked for.
    std::ranges::stable_sort(day_->alarms, {}, &Alarm::at);
    for (const auto& alarm : day_->alarms) out.wakes.push_back(alarm.at);
  }
  persist_current();
  return out;
}

// ---- Messages and tools ----

asio::awaitable<std::expected<void, std::string>> SessionRunner::tell_analyst(std::string session_id,
                                                                              std::string text) {
  {
    std::lock_guard lock(state_mutex_);
    // An empty session id in the day never equals the given one, so a day without a session is
    // refused here as well.
    if (!day_ || day_->phase != TradingPhase::trading || closing_out_ || day_->session_id != session_id)
      co_return std::unexpected(std::string(kClosingOut));
  }
  auto sent = co_await send_to_analyst(session_id, std::move(text));
  if (!sent) co_return std::unexpected(std::move(sent).error());
  // A message that waits in the queue could start another turn after closing begins. Its id is
  // kept so that `drop_wakes` can take it out again.
  if (sent->delivered == protocol::Delivered::queued && sent->queued_id) {
    bool kept = false;
    {
      std::lock_guard lock(state_mutex_);
      // The day may have been replaced while the send waited; the id is then not recorded on a day
      // it does not belong to.
      if (day_ && day_->session_id == session_id) {
        day_->wakes.push_back(*sent->queued_id);
        kept = true;
      }
    }
    if (kept) persist_current();
  }
  co_return std::expected<void, std::string>{};
}

asio::awaitable<std::expected<protocol::AgentSendOutput, std::string>> SessionRunner::send_to_analyst(
    std::string session_id, std::string text) {
  // The mode is set before every message, and a failure here means nothing is sent. The id is
  // moved into the input only afterwards, as this call still needs it.
  if (auto mode = analyst_->set_mode(session_id, protocol::SessionMode::full_access); !mode)
    co_return std::unexpected(std::move(mode).error());
  protocol::AgentSendInput input{.session_id = core::SessionId(std::move(session_id)),
                                 .text = std::move(text),
                                 .delivery = protocol::Delivery::queue};
  co_return co_await analyst_->send(std::move(input));
}

asio::awaitable<std::expected<core::json::Value, std::string>> SessionRunner::call_tool(std::string name,
                                                                                        core::json::Value input) {
  std::shared_ptr<host::Invoker> invoker;
  {
    std::lock_guard lock(links_mutex_);
    // The strong reference taken here keeps the invoker alive through the wait below, without
    // holding the lock.
    invoker = invoker_.lock();
  }
  if (!invoker) co_return std::unexpected(std::string("Corvane is still starting"));
  host::ToolCall call{.name = name, .origin = core::Origin::user(), .input = std::move(input)};
  auto result = co_await invoker->invoke(std::move(call));
  // The tool's own error message comes first; the general text serves a result that is not ok yet
  // carries no error, for example "research.get_study did not run".
  if (result.error) co_return std::unexpected(std::move(result.error->message));
  if (!result.ok) co_return std::unexpected(name + " did not run");
  co_return result.output.value();
}

asio::awaitable<std::expected<research::StudySignal, std::string>> SessionRunner::read_signal(std::string study_id) {
  auto output = co_await call_tool("research.study_signal", id_input(std::move(study_id)));
  if (!output) co_return std::unexpected(std::move(output).error());
  // An output that does not read as a signal is returned as a failure just like a tool that
  // failed, so callers handle one kind of error.
  auto signal = json::from_value<research::StudySignal>(*output);
  if (!signal) co_return std::unexpected(std::move(signal.error().message));
  co_return std::move(*signal);
}

asio::awaitable<void> SessionRunner::drop_wakes(std::string session_id, Day& day) {
  // The caller's copy is emptied as well, so storing that copy later does not bring the removed
  // ids back.
  auto ids = std::exchange(day.wakes, {});
  bool changed = false;
  {
    // Ids kept after the caller copied its day go too.
    std::lock_guard lock(state_mutex_);
    if (day_ && day_->session_id == session_id && !day_->wakes.empty()) {
      // Builds the union of both lists: with a and b in the copy and b and c in the current day,
      // the ids to remove are a, b and c, each once.
      for (auto& id : day_->wakes)
        if (std::ranges::find(ids, id) == ids.end()) ids.push_back(std::move(id));
      day_->wakes.clear();
      changed = true;
    }
  }
  if (changed) persist_current();
  // The result is ignored, so one id that cannot be removed does not keep the others from being
  // tried.
  for (const auto& id : ids) (void)analyst_->remove_queued(session_id, id);
  co_return;
}

asio::awaitable<std::vector<agent::AgentEventEnvelope>> SessionRunner::session_events(std::string session_id) {
  co_return co_await analyst_->session_events(std::move(session_id));
}

asio::awaitable<std::expected<void, std::string>> SessionRunner::add_card(std::string session_id, host::Card card) {
  co_return co_await analyst_->add_card(std::move(session_id), std::move(card));
}

core::Timestamp SessionRunner::now() { return clock_->utc_now(); }

protocol::SessionRunnerSetting SessionRunner::read_setting() {
  // The qualified name selects the free function; unqualified, the call would find this member
  // instead.
  return session_runner::read_setting(setting_value(kSettingKey));
}

std::optional<core::json::Value> SessionRunner::setting_value(std::string_view key) {
  if (!settings_) return std::nullopt;
  return settings_->get(key);
}

asio::awaitable<std::vector<protocol::AgentProviderInfo>> SessionRunner::providers() {
  co_return co_await analyst_->providers();
}

asio::awaitable<InstructionsRead> SessionRunner::read_instructions(std::filesystem::path path) {
  // Without a pool the file is read right here, which blocks the calling thread until it is done.
  if (!blocking_) co_return read_instructions_now(path);
  co_return co_await read_instructions_file(*blocking_, std::move(path));
}

std::optional<std::string> SessionRunner::home_directory() { return corvane::agent::env_text(env_, "HOME"); }

asio::awaitable<protocol::TradingSessionStatus> SessionRunner::status() {
  co_return co_await session_runner::status(*this);
}

void SessionRunner::session_ended(std::size_t issues) {
  std::shared_ptr<telemetry::Telemetry> telemetry;
  {
    std::lock_guard lock(links_mutex_);
    telemetry = telemetry_;
  }
  // Called on a copy of the pointer, after the links lock is released.
  if (telemetry) telemetry->trading_session_ended(issues);
}

asio::awaitable<void> SessionRunner::sleep(std::chrono::nanoseconds for_) { co_await clock_->sleep_for(for_); }

// ---- The pass ----

asio::awaitable<void> SessionRunner::pass() {
  auto held = co_await pass_lock_.lock();
  // Tested only once the lock is held: a pass that was waiting while `stop` ran finds the flag set
  // and does nothing.
  if (stopped_) co_return;
  // One reading of the clock serves the whole pass, so its steps compare against the same moment
  // even when sends or tool calls take time.
  const auto now = clock_->utc_now();
  const auto setting = read_setting();
  auto day = current_day();
  // A pass does one or the other: when it closes a day out, the next window is looked at by a
  // later pass at the earliest.
  if (day && runs(day->phase)) {
    co_await watch_day(std::move(*day), setting, now);
  } else {
    co_await start_rule(setting, now);
  }
}

asio::awaitable<std::expected<void, std::string>> SessionRunner::start(DayWindow window, core::Timestamp now,
                                                                       protocol::SessionRunnerSetting setting) {
  StartRequest request{.window = window, .now = now, .setting = std::move(setting), .automatic = false};
  co_return co_await start(std::move(request));
}

asio::awaitable<void> SessionRunner::stop() {
  auto held = co_await pass_lock_.lock();
  stopped_ = true;
}

asio::awaitable<void> SessionRunner::start_rule(const protocol::SessionRunnerSetting& setting, core::Timestamp now) {
  if (!setting.enabled) co_return;
  const auto date = core::trade_date(core::SessionCalendar::cme_equity_index, now);
  std::optional<DayWindow> open;
  for (const auto& window : core::day_session_windows(date)) {
    // The start counts and the close-out time does not: with a window from 10:00 to 15:50, a pass
    // at 10:00 may start the day and one at 15:50 may not.
    if (window.start <= now && now < window.close_out_at) {
      open = window;
      break;
    }
  }
  if (!open) co_return;
  {
    std::lock_guard lock(state_mutex_);
    // Only reached when no day runs, so this keeps a day that has already ended in this window
    // from being started again automatically.
    if (day_ && day_->date == open->trade_date && day_->opens_at == open->start) co_return;
  }
  StartRequest request{.window = *open, .now = now, .setting = setting, .automatic = true};
  auto started = co_await start(std::move(request));
  if (!started) logger()->warn("the trading session did not start why={}", started.error());
}

asio::awaitable<void> SessionRunner::watch_day(Day day, const protocol::SessionRunnerSetting& setting,
                                               core::Timestamp now) {
  // The order of the tests below matters: the market's close overrides everything, then a day
  // already asked to close waits for its answer, and only then does trading go on or closing
  // begin.
  if (!day.session_id) co_return;
  const auto session = *day.session_id;
  const auto cut = close_from(day);
  const bool answering = analyst_->is_answering(session);
  if (now >= day.closes_at) {
    if (answering) {
      co_await analyst_->interrupt(session);
      // Set on the copy that goes to the close-out, which therefore carries the note with it.
      day.note = std::string(kStillAnswering);
    }
    co_await run_close_out(std::move(day));
    co_return;
  }
  if (day.phase == TradingPhase::closing) {
    // While the analyst still answers the close-out message, the pass leaves it alone; a later
    // pass finds it finished, or reaches the closing time and stops it.
    if (!answering) co_await run_close_out(std::move(day));
    co_return;
  }
  // Turning the setting off in the middle of a day leads to the same orderly closing as reaching
  // the cut.
  if (now < cut && setting.enabled) {
    co_await trading_watch(session, now);
    co_return;
  }
  co_await begin_closing(std::move(day), now, answering);
}

asio::awaitable<void> SessionRunner::begin_closing(Day day, core::Timestamp now, bool answering) {
  const auto session = *day.session_id;
  // Queued messages go first, so that none of them starts a new turn between the running answer
  // and the close-out message. The ids leave `day` too.
  co_await drop_wakes(session, day);
  if (answering) {
    // Set once and stored, so later passes measure from the same start. With 15:50:00 and 120
    // seconds, a pass at 15:51:58 still waits and one at 15:52:00 interrupts. The close-out
    // message is sent by a later pass that finds the analyst idle.
    if (!day.wrap_from) day.wrap_from = now;
    const auto wrap_from = *day.wrap_from;
    if (now >= plus(wrap_from, kWrapGrace)) co_await analyst_->interrupt(session);
    edit_day(day, [&](Day& current) { current.wrap_from = wrap_from; });
    co_return;
  }
  AccountFacts account{day.account_id, day.account_name, day.environment, std::nullopt};
  // Sent directly, not through `tell_analyst`, which would record a queued message as a wake to be
  // dropped.
  auto sent = co_await send_to_analyst(session, close_out_text(now, day.closes_at, account));
  if (sent) {
    edit_day(day, [&](Day& current) {
      // The phase changes only after the send succeeded. From then on `wake_at` and `tell_analyst`
      // refuse, and the following passes wait for the answer.
      current.phase = TradingPhase::closing;
      current.closing_at = now;
      current.wrap_from = day.wrap_from;
    });
    co_return;
  }
  // If the analyst cannot be asked, the close-out runs at once in this pass and takes the issue
  // along in its copy of the day.
  day.trouble.push_back(runner_issue("The close-out message did not reach the analyst", sent.error()));
  co_await run_close_out(std::move(day));
}

asio::awaitable<void> SessionRunner::run_close_out(Day day) {
  {
    // From here on the day takes no wakes and no runner messages; what others added
    // since the pass copied the day joins the copy the close-out gets.
    std::lock_guard lock(state_mutex_);
    if (day_ && same_day(*day_, day)) {
      closing_out_ = true;
      for (auto& id : day_->wakes)
        if (std::ranges::find(day.wakes, id) == day.wakes.end()) day.wakes.push_back(id);
      // Wakes and trouble are merged, but alarms and the study are taken over from the current
      // day: merging alarms would bring back those delivered since the copy was made.
      day.alarms = day_->alarms;
      for (const auto& issue : day_->trouble)
        if (std::ranges::none_of(day.trouble, [&](const host::SessionIssue& i) { return i.title == issue.title; }))
          day.trouble.push_back(issue);
      day.study = day_->study;
    }
  }
  co_await close_out(*this, std::move(day));
  std::lock_guard lock(state_mutex_);
  closing_out_ = false;
}

// ---- The trading watch ----

asio::awaitable<void> SessionRunner::trading_watch(const std::string& session_id, core::Timestamp now) {
  // The three steps run in turn on the same `now`. A failed release or message becomes an issue on
  // the day and does not stop the next step.
  co_await resume_held_queue(session_id);
  co_await deliver_due_alarms(session_id, now);
  co_await watch_signal(session_id, now);
}

asio::awaitable<void> SessionRunner::resume_held_queue(const std::string& session_id) {
  auto stored = co_await analyst_->session(session_id);
  // Whether the analyst answers is asked after the wait for the session, so the test reflects the
  // moment just before the release.
  if (!stored || !stored->queue_held || analyst_->is_answering(session_id)) co_return;
  if (auto released = co_await analyst_->release_queue(session_id); !released)
    add_issue(runner_issue("The session's queue could not resume", released.error()));
}

asio::awaitable<void> SessionRunner::deliver_due_alarms(const std::string& session_id, core::Timestamp now) {
  std::vector<Alarm> due;
  {
    std::lock_guard lock(state_mutex_);
    if (!day_) co_return;
    // Due alarms move to the front in their order, and `split` begins at the first one not due.
    // With 10:00, 10:05 and 10:30 at 10:05, two are taken and 10:30 stays.
    auto split = std::ranges::stable_partition(day_->alarms, [&](const Alarm& a) { return a.at <= now; });
    due.assign(day_->alarms.begin(), split.begin());
    day_->alarms.erase(day_->alarms.begin(), split.begin());
  }
  if (due.empty()) co_return;
  // Stored before anything is sent, so a restart does not deliver the same alarms again. An alarm
  // whose message fails is not put back; it is reported as an issue.
  persist_current();
  for (const auto& alarm : due) {
    auto told = co_await tell_analyst(session_id, wake_text(now, alarm.note));
    if (!told) add_issue(runner_issue("A wake did not reach the analyst", told.error()));
  }
}

asio::awaitable<void> SessionRunner::watch_signal(const std::string& session_id, core::Timestamp now) {
  Following old;
  {
    std::lock_guard lock(state_mutex_);
    // A dropped study is never read again in this day; otherwise a read waits until its `next_at`.
    if (!day_ || !day_->study || day_->study->dropped || now < day_->study->next_at) co_return;
    old = *day_->study;
  }
  enum class Outcome { read, changed, failed };
  auto signal = co_await read_signal(old.id);
  Outcome outcome = Outcome::failed;
  if (signal) {
    // The hash ties the session to the study as it was when followed; a signal with another hash
    // belongs to changed content and its position is not used.
    outcome = signal->manifest_hash == old.manifest_hash ? Outcome::read : Outcome::changed;
  } else {
    // A failed read may itself come from a changed study, so the study is fetched to tell the two
    // apart. Only a readable study with another hash counts as changed; anything else stays a
    // failure.
    auto fetched = co_await call_tool("research.get_study", id_input(old.id));
    if (fetched) {
      auto detail = json::from_value<research::StudyDetail>(*fetched);
      if (detail && detail->study.manifest_hash != old.manifest_hash) outcome = Outcome::changed;
    }
  }
  Following next = old;
  switch (outcome) {
    case Outcome::read:
      next.position = std::isfinite(signal->position) ? signal->position : 0;
      // At 10:00:00, a signal due again at 10:00:20 is read at 10:01:00, while one due at 10:05:00
      // keeps its time.
      next.next_at = std::max(signal->next_at, plus(now, kSignalRetry));
      next.failing = false;
      break;
    case Outcome::changed: next.dropped = true; break;
    case Outcome::failed:
      next.next_at = plus(now, kSignalRetry);
      next.failing = true;
      break;
  }
  {
    std::lock_guard lock(state_mutex_);
    if (!day_) co_return;
    // The new state is stored before the analyst is told, so a restart in between does not
    // announce the same change twice.
    day_->study = next;
  }
  persist_current();
  switch (outcome) {
    case Outcome::read:
      // Compared with the position held before this read, since `next` already replaced it in the
      // day: from 1 to -1 sends a message, from 1 to 1 sends none.
      if (!(signal->position == old.position)) {
        auto told = co_await tell_analyst(session_id, signal_change_text(*signal, old.position));
        if (!told) add_issue(runner_issue("A change of the study's signal did not reach the analyst", told.error()));
      }
      break;
    case Outcome::changed:
      if (auto told = co_await tell_analyst(session_id, study_changed_text(old.name)); !told)
        add_issue(runner_issue("The change of the study did not reach the analyst", told.error()));
      break;
    case Outcome::failed:
      // Reports only the first failure in a row; a good read clears the flag, so a later failure
      // is put forward again. This outcome arises only when `signal` holds an error, which makes
      // reading it here valid.
      if (!old.failing) add_issue(runner_issue("The study's signal could not be read", signal.error()));
      break;
  }
}

// ---- Assembly ----

std::shared_ptr<SessionRunner> make_session_runner(std::shared_ptr<agent::AgentService> service,
                                                   std::shared_ptr<settings::Settings> settings,
                                                   store::SettingsRepo rows, std::shared_ptr<async::Clock> clock,
                                                   async::BlockingPool* blocking, std::shared_ptr<IssueFiler> issues) {
  // Without an analyst service there is no runner, and callers must be ready for a null result.
  if (!service) return nullptr;
  // The default filer takes its own copy of the clock, so this has to come before the clock is
  // moved into the parts below.
  if (!issues) issues = std::make_shared<GhIssueFiler>(gh_runner(agent::process_env_reader(), clock));
  return SessionRunner::make({service_analyst(std::move(service), blocking), std::move(settings), std::move(rows),
                              std::move(clock), std::move(issues), blocking});
}

}  // namespace corvane::runtime::session_runner
