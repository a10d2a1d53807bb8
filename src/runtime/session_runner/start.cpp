// The start of a day: readiness, the study's signal, the analyst session, the day, the
// first message; and the report of a start that could not happen.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/unicode_space.hpp"
#include "research/tools/records.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/session_runner/runner.hpp"
#include "runtime/session_runner/words.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;

namespace {

constexpr std::int64_t kStartGrace = 300'000'000'000;  // five minutes
constexpr std::int64_t kMinute = 60'000'000'000;

// A text of only whitespace counts as not set, but one with other content is returned as it
// stands, untrimmed.
std::optional<std::string> not_blank(const std::optional<std::string>& text) {
  if (!text || core::trim_unicode_space(*text).empty()) return std::nullopt;
  return text;
}

// The run the first message cites: the first one not exploratory made of the study as
// it is frozen (for a study without a hash, the first without one).
std::optional<research::RunDigest> cited_run(const research::StudyDetail& detail) {
  // Two empty hashes compare equal, which is how a study without a hash finds its runs. The order
  // of detail.runs decides between several matches.
  for (const auto& run : detail.runs)
    if (!run.exploratory && run.manifest_hash == detail.study.manifest_hash) return run;
  return std::nullopt;
}

}  // namespace

// True while an automatic start may still fail quietly. The first failure in a window sets the
// clock and later ones leave it: with a first failure at 09:30:00, a call at 09:34:59 gives true
// and one at 09:35:00 gives false. Another opens_at replaces the record, so each window gets its
// own five minutes.
bool SessionRunner::start_grace(core::Timestamp opens_at, core::Timestamp now) {
  std::lock_guard lock(grace_mutex_);
  if (!grace_ || grace_->opens_at != opens_at) grace_ = Grace{opens_at, now};
  return now.ns < grace_->first_at.ns + kStartGrace;
}

// Checks everything that can refuse before the analyst session is opened. A refusal up to that
// point is returned to the caller and, unless the grace covers it, also recorded as a skipped day.
// Once the session exists, a failure goes through the close-out instead.
asio::awaitable<std::expected<void, std::string>> SessionRunner::start(StartRequest request) {
  const auto& window = request.window;
  const auto& setting = request.setting;
  const auto now = request.now;
  auto readiness = co_await check_setting(*this, setting);
  // A missing account refuses too, even with nothing listed as missing; the dereference of
  // readiness.account below depends on it.
  if (!readiness.missing.empty() || !readiness.account) {
    auto text = readiness.refusal();
    // start_grace must come last: calling it starts the clock, so a start by the user or a lasting
    // fault must not reach it.
    if (request.automatic && readiness.all_transient() && start_grace(window.start, now))
      co_return std::unexpected(std::move(text));
    co_await report_not_started(request, text, readiness.account);
    co_return std::unexpected(std::move(text));
  }
  const auto& account = *readiness.account;

  std::optional<research::StudySignal> signal;
  if (readiness.study) {
    auto read = co_await read_signal(readiness.study->study.id);
    if (!read) {
      auto text = fmt::format("The study {}'s signal could not be read: {}", readiness.study->study.name, read.error());
      // This shares the window's one grace record with the readiness check, so a signal failure
      // after a readiness failure gets only what is left of the five minutes.
      if (request.automatic && start_grace(window.start, now)) co_return std::unexpected(std::move(text));
      co_await report_not_started(request, text, readiness.account);
      co_return std::unexpected(std::move(text));
    }
    signal = std::move(*read);
  }

  // The title joins the trade date and the account, such as "Tue 3 Mar 2026 · Main".
  protocol::AgentStartSessionInput input{.preset = "Trader",
                                         .provider = setting.provider.value_or(""),
                                         .model = not_blank(setting.model),
                                         .effort = not_blank(setting.effort),
                                         .mode = protocol::SessionMode::full_access,
                                         .title = date_words(window.trade_date) + " · " + account.account_name};
  auto started = co_await analyst_->start_session(std::move(input));
  if (!started) {
    // No grace applies here: even an automatic start that fails at this step is reported at once.
    auto text = "The analyst could not start: " + started.error();
    co_await report_not_started(request, text, readiness.account);
    co_return std::unexpected(std::move(text));
  }
  const auto session_id = *started;

  Day day;
  day.date = window.trade_date;
  day.phase = protocol::TradingPhase::trading;
  day.account_id = setting.account_id.value_or("");
  day.account_name = account.account_name;
  day.environment = account.environment;
  day.opens_at = window.start;
  day.closes_at = window.end;
  day.session_id = session_id;
  day.started_at = now;
  if (readiness.study && signal) {
    const auto& study = readiness.study->study;
    // A position that is not finite is stored as 0, so later comparisons have a number to work
    // with. The next read is at least a minute away: with now at 10:00:00 and a signal next_at of
    // 09:55:00 or 10:00:30, it becomes 10:01:00.
    day.study = Following{.id = study.id,
                          .name = study.name,
                          .manifest_hash = study.manifest_hash,
                          .instrument = contract_root(study.data.instrument.symbol()),
                          .dropped = false,
                          .position = std::isfinite(signal->position) ? signal->position : 0,
                          .next_at = std::max(signal->next_at, core::Timestamp(now.ns + kMinute)),
                          .failing = false};
  }
  // The day is saved with its session id before the message is sent, so the session is on record
  // by the time the analyst can act.
  save_day(day);

  FirstMessageInput message{.trade_date = window.trade_date,
                            .start = now,
                            .close_out = window.close_out_at,
                            .break_at = window.end,
                            .account = account};
  // The path is only shown to the analyst, so bytes that are not valid UTF-8 may be replaced in
  // it.
  if (readiness.instructions)
    message.instructions =
        StandingInstructions{utf8_lossy(instructions_path(setting, home_directory()).native()), *readiness.instructions};
  if (readiness.study && signal)
    message.study = FollowedStudy{readiness.study->study, *signal, cited_run(*readiness.study)};
  auto sent = co_await send_to_analyst(session_id, first_message(message));
  if (sent) {
    log("corvane_runtime::session_runner")
        ->info("trading session started session={} account={}", session_id, account.account_name);
    co_return std::expected<void, std::string>{};
  }
  // By now the session is open and the day is saved as trading, so report_not_started would be
  // wrong. The failure is noted as trouble on the day, and the close-out takes over the day and
  // ends it.
  day.trouble.push_back(new_session_issue("The session's first message did not reach the analyst", sent.error(),
                                          "corvane"));
  co_await run_close_out(std::move(day));
  co_return std::unexpected(std::move(sent).error());
}

// Leaves a trace of a start that did not happen: a skipped day, one issue and a journal entry.
// When the account could not be read, its id stands in for the name and the environment is given
// as paper.
asio::awaitable<void> SessionRunner::report_not_started(const StartRequest& request, const std::string& text,
                                                        const std::optional<AccountFacts>& account) {
  const auto& window = request.window;
  const auto account_id = request.setting.account_id.value_or("");
  Day day;
  day.date = window.trade_date;
  day.phase = protocol::TradingPhase::skipped;
  day.account_id = account_id;
  day.account_name = account ? account->account_name : account_id;
  day.environment = account ? account->environment : core::Environment::paper;
  day.opens_at = window.start;
  day.closes_at = window.end;
  day.note = text;
  save_day(day);

  // One instant serves as both start and end, since nothing ran in between.
  const auto at = clock_->utc_now();
  host::TradingSessionReport report{.date = fmt::format("{}", window.trade_date),
                                    .account_id = day.account_id,
                                    .account_name = day.account_name,
                                    .environment = day.environment,
                                    .started_at = at,
                                    .ended_at = at,
                                    .net_pnl = 0,
                                    .log = "The session did not start: " + text,
                                    .issues = {new_session_issue("The trading session did not start", text, "corvane")}};
  // Filing comes before the journal: report_section prints an issue's url or why it was not filed,
  // and neither is known earlier.
  co_await file_issues(*issues_, report, request.setting.issues_repo, "none");
  co_await write_journal_day(*this, report, window);
}

}  // namespace corvane::runtime::session_runner
