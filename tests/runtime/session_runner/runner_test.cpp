// The trading session runner's day loop on a fake clock: when a day starts, the close-out
// request and its grace, the hard close, the analyst's wakes, the study's signal watch,
// a restart, and the day kept in its row.
#include "runtime/session_runner/runner.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "agent/agent_fixture.hpp"
#include "agent/agent_service.hpp"
#include "runtime/agent/alert_analyst.hpp"
#include "runtime/session_runner/runner_fixture.hpp"
#include "runtime/session_runner/words.hpp"

namespace corvane::runtime::session_runner::testing {
namespace {

using protocol::TradingPhase;

// Days compare by their stored form.
std::string text(const std::optional<Day>& day) { return day ? json::to_text(*day) : "none"; }

// Builds the answer of a send that was put in the queue instead of reaching the analyst at once.
// The id in it is what the runner must keep if it is to take the message out again later.
protocol::AgentSendOutput queued(std::string id) {
  return {.session_id = core::SessionId(std::string(kSession)), .delivered = protocol::Delivered::queued,
          .queued_id = std::move(id)};
}

// The limit is strict. The cases sit 540, 600 and 660 seconds before window.end: at exactly 600
// the close-out is already due, so a day started there would have no trading time, and 660 alone
// starts one.
TEST_F(RunnerTest, ADayStartsOnlyWhileItsNextBreakIsMoreThanTenMinutesAway) {
  const auto window = monday_window();
  struct Case {
    const char* name;
    std::int64_t before_break_s;
    bool starts;
  };
  for (const Case& c : {Case{"nine minutes before the break", 9 * 60, false},
                        Case{"exactly at the close-out", 10 * 60, false},
                        Case{"eleven minutes before the break", 11 * 60, true}}) {
    SCOPED_TRACE(c.name);
    // Each case begins with no recorded start and no stored day. Otherwise the new runner would
    // load the day of the case before, and the count could not be read as this case's own.
    analyst->starts.clear();
    (void)store::SettingsRepo(*store_).remove(kDayRow);
    turn_on();
    make_runner(plus_s(window.end, -c.before_break_s));
    pass();
    EXPECT_EQ(analyst->starts.size(), c.starts ? 1u : 0u);
    EXPECT_EQ(runner->current_day().has_value(), c.starts);
  }
}

TEST_F(RunnerTest, AStartedDayHasItsSessionAndItsFirstMessageInFullAccess) {
  const auto window = monday_window();
  turn_on();
  make_runner(plus_s(window.start, 3600));
  pass();
  ASSERT_EQ(analyst->starts.size(), 1u);
  // A single pass both opens the conversation and sends the first message, so everything below is
  // checked without running the loop again.
  const auto& start = analyst->starts[0];
  EXPECT_EQ(start.preset, "Trader");
  EXPECT_EQ(start.provider, "claude-code");
  EXPECT_EQ(start.model, std::nullopt);   // blank
  EXPECT_EQ(start.effort, std::nullopt);  // blank
  EXPECT_EQ(start.mode, protocol::SessionMode::full_access);
  // The title joins the day's date with the name of the chosen account.
  EXPECT_EQ(start.title, "Mon 5 Jan 2026 · Evaluation 1");
  ASSERT_EQ(analyst->sent.size(), 1u);
  EXPECT_EQ(analyst->sent[0].session, kSession);
  EXPECT_EQ(analyst->sent[0].delivery, protocol::Delivery::queue);
  EXPECT_TRUE(analyst->sent[0].text.starts_with("Corvane started this trading session")) << analyst->sent[0].text;
  EXPECT_EQ(analyst->full_access, std::vector<std::string>{std::string(kSession)});
  auto day = stored_day();
  ASSERT_TRUE(day);
  EXPECT_EQ(day->phase, TradingPhase::trading);
  EXPECT_EQ(day->session_id, std::string(kSession));
  EXPECT_EQ(day->opens_at, window.start);
  EXPECT_EQ(day->closes_at, window.end);
  // started_at is the clock's time at the pass, an hour after the window opened, while opens_at
  // and closes_at are the bounds of the window itself.
  EXPECT_EQ(day->started_at, plus_s(window.start, 3600));
  // The runner holds the day in memory and in its row, and the two must not drift apart. Comparing
  // the JSON text covers all stored fields at once.
  EXPECT_EQ(text(day), text(runner->current_day()));

  // The window had its day: once it is done, sessions off and on again start nothing.
  day->phase = TradingPhase::done;
  // The finished day still carries this window's bounds. That record is what must block a second
  // start, since switching sessions off and on leaves the window open and the provider ready.
  runner->save_day(*day);
  turn_on(false);
  pass();
  turn_on();
  pass();
  EXPECT_EQ(analyst->starts.size(), 1u);
}

// ---- The start ----

TEST_F(RunnerTest, AnAutomaticStartThatOnlyWaitsOnTheProviderGetsFiveMinutesBeforeItIsReported) {
  // The wait is counted from the first failed attempt, not from the opening of the window.
  // Attempts at 0 and 299 seconds leave no trace; the one at 300 seconds stores a skipped day.
  const auto window = monday_window();
  turn_on();
  const auto first = plus_s(window.start, 3600);
  make_runner(first);
  // An unknown status is a blocker that may pass by itself, unlike a missing account. Its message
  // comes back in the day's note below.
  analyst->provider_list[0].status = core::HealthStatus::unknown;
  analyst->provider_list[0].message = "checking";
  pass();
  EXPECT_FALSE(runner->current_day());  // nothing stored, filed or written
  EXPECT_TRUE(filer->titles.empty());
  move_to(plus_s(first, 299));
  pass();
  EXPECT_FALSE(runner->current_day());
  move_to(plus_s(first, 300));
  pass();
  auto day = runner->current_day();
  ASSERT_TRUE(day);
  // The failure is kept as a day in phase skipped. It has an account name and a reason but no
  // session, and it uses up the window.
  EXPECT_EQ(day->phase, TradingPhase::skipped);
  EXPECT_EQ(day->note, "Claude Code is not ready: checking");
  EXPECT_EQ(day->account_name, "Evaluation 1");
  EXPECT_TRUE(analyst->starts.empty());
  // A skipped window does not start again on its own.
  analyst->provider_list[0].status = core::HealthStatus::ok;
  // The provider is ready now and the window is still open, so the skipped day is the one thing
  // that holds the start back.
  pass();
  EXPECT_TRUE(analyst->starts.empty());
}

// The five minutes need both an automatic start and a transient blocker. Each case takes one of
// the two away, and the first attempt must then store a skipped day straight away.
TEST_F(RunnerTest, TheUsersStartAndABlockerThatNeedsTheUserAreReportedAtOnce) {
  const auto window = monday_window();
  const auto now = plus_s(window.start, 3600);
  struct Case {
    const char* name;
    bool automatic;
    bool transient;
  };
  for (const Case& c : {Case{"the user's start", false, true}, Case{"no account chosen", true, false}}) {
    SCOPED_TRACE(c.name);
    (void)store::SettingsRepo(*store_).remove(kDayRow);
    turn_on();
    if (!c.transient) {
      // Overwrites the setting with one that has no accountId. Waiting cannot cure that, so even
      // an automatic start reports it at once.
      ASSERT_TRUE(set("agent.sessionRunner", *json::parse(R"({"enabled":true,"provider":"claude-code"})")));
    }
    make_runner(now);
    // In the second case the provider is healthy, which leaves the missing account as the sole
    // blocker.
    analyst->provider_list[0].status = c.transient ? core::HealthStatus::unknown : core::HealthStatus::ok;
    StartRequest request{.window = window, .now = now, .setting = runner->read_setting(), .automatic = c.automatic};
    // start is called directly, not through a pass, because the request carries the automatic flag
    // that the first case has to turn off.
    auto started = run(runner->start(std::move(request)));
    ASSERT_FALSE(started);
    auto day = runner->current_day();
    ASSERT_TRUE(day);
    EXPECT_EQ(day->phase, TradingPhase::skipped);
    // The caller's error and the stored note are the same text, so the user reads one reason in
    // both places.
    EXPECT_EQ(day->note, started.error());
  }
  EXPECT_EQ(filer->titles.size(), 0u);  // no repository set: nothing filed
}

// The runner remembers the first failure of one window at a time. Attempts run at 0 seconds for
// this window, 200 for another and 400 for this one again. Counted from 0, the last would be past
// 300 and be reported; the attempt at 200 replaced that time, so the count begins again at 400.
TEST_F(RunnerTest, AFailureOfAnotherWindowStartsTheFiveMinutesAfresh) {
  const auto window = monday_window();
  turn_on();
  const auto first = plus_s(window.start, 3600);
  make_runner(first);
  analyst->provider_list[0].status = core::HealthStatus::unknown;
  // The time is read from the clock at each call, so the moves between attempts count. The window
  // is a copy, so the caller's one stays as it is.
  auto attempt = [&](DayWindow w) {
    StartRequest request{.window = w, .now = clock->utc_now(), .setting = runner->read_setting(), .automatic = true};
    return run(runner->start(std::move(request)));
  };
  ASSERT_FALSE(attempt(window));
  auto other = window;
  // A different start is enough to make it another window; its end is left unchanged.
  other.start = plus_s(window.start, -86400);
  move_to(plus_s(first, 200));
  ASSERT_FALSE(attempt(other));  // replaces the slot
  move_to(plus_s(first, 400));
  ASSERT_FALSE(attempt(window));  // a new five minutes for the first window
  EXPECT_FALSE(runner->current_day());
}

// The signal asks to be read again 10 seconds after the start, but a minute is the least wait, so
// next_at becomes now plus 60 seconds.
TEST_F(RunnerTest, AStudiedDayReadsItsSignalAgainNoSoonerThanAMinuteAfterTheStart) {
  const auto window = monday_window();
  auto value = json::parse(fmt::format(
      R"({{"enabled":true,"accountId":"paper-1","provider":"claude-code","studyId":"st_1","instructionsPath":"{}"}})",
      instructions.string()));
  ASSERT_TRUE(set("agent.sessionRunner", *value));
  const auto now = plus_s(window.start, 3600);
  // Starting a studied day takes two tool answers, the study's details and its signal. Both carry
  // the hash aa11 here, since a differing hash means that the study was changed.
  research::StudyDetail detail;
  detail.study.id = "st_1";
  detail.study.name = "Opening range";
  detail.study.state = research::ExperimentState::frozen;
  detail.study.manifest_hash = "aa11";
  detail.study.data.instrument = *core::InstrumentId::parse("NQH6.CME");
  // The lambda captures a copy of detail, so the study must be filled in completely before this
  // line. The same holds for signal below.
  tools->answers["research.get_study"] = [detail](const json::Value&) { return json::to_value(detail); };
  research::StudySignal signal;
  signal.study_id = "st_1";
  signal.name = "Opening range";
  signal.manifest_hash = "aa11";
  signal.instrument = detail.study.data.instrument;
  signal.position = 1;
  signal.next_at = plus_s(now, 10);
  tools->answers["research.study_signal"] = [signal](const json::Value&) { return json::to_value(signal); };
  make_runner(now);
  pass();
  auto day = runner->current_day();
  ASSERT_TRUE(day && day->study) << text(day);
  // The day keeps the root NQ, not the contract NQH6.CME that the study names.
  EXPECT_EQ(day->study->instrument, "NQ");
  EXPECT_EQ(day->study->manifest_hash, "aa11");
  EXPECT_EQ(day->study->position, 1);
  EXPECT_EQ(day->study->next_at, plus_s(now, 60));
  ASSERT_EQ(analyst->sent.size(), 1u);
  EXPECT_NE(analyst->sent[0].text.find(", frozen as "), std::string::npos);
}

// The conversation opens but its first message fails. The same pass must end the day, or it would
// stay in trading with an analyst that was never told what to do.
TEST_F(RunnerTest, AFirstMessageThatDoesNotReachTheAnalystClosesTheNewDayOut) {
  const auto window = monday_window();
  turn_on();
  make_runner(plus_s(window.start, 3600));
  // Scripts the answer to the next send, which is the first message.
  analyst->send_answers.push_back(std::unexpected(std::string("the provider is down")));
  pass();
  ASSERT_EQ(analyst->starts.size(), 1u);
  auto day = runner->current_day();
  ASSERT_TRUE(day);
  EXPECT_EQ(day->session_id, std::string(kSession));  // the conversation exists
  EXPECT_EQ(day->phase, TradingPhase::done);
}

// Closing begins at close_out_at itself, not after it. The pass runs at exactly that time and
// sends the request, moves the phase and stamps closing_at together.
TEST_F(RunnerTest, AtTheCloseOutTheAnalystIsAskedToCloseOutAndWriteItsLog) {
  const auto window = monday_window();
  turn_on();
  make_runner(window.close_out_at);
  runner->save_day(trading_day(window));
  pass();
  ASSERT_EQ(analyst->sent.size(), 1u);
  // The same account as in the fixture's day, because the expected text is built from it.
  AccountFacts account{"paper-1", "Evaluation 1", core::Environment::paper, std::nullopt};
  EXPECT_EQ(analyst->sent[0].text, close_out_text(window.close_out_at, window.end, account));
  auto day = runner->current_day();
  EXPECT_EQ(day->phase, TradingPhase::closing);
  EXPECT_EQ(day->closing_at, window.close_out_at);
  EXPECT_EQ(text(stored_day()), text(day));
}

// The grace runs from the first pass that finds the analyst answering at the close-out. At 119
// seconds nothing happens, at 120 the turn is interrupted, and the request goes out on the pass
// after that.
TEST_F(RunnerTest, AnAnalystAnsweringAtTheCloseOutGetsTwoMinutesThenItsTurnIsStopped) {
  const auto window = monday_window();
  turn_on();
  make_runner(window.close_out_at);
  runner->save_day(trading_day(window));
  analyst->answering = true;
  pass();
  EXPECT_EQ(runner->current_day()->wrap_from, window.close_out_at);
  // The start of the grace is in the row as well, so a restart within the two minutes does not
  // have to begin the count again.
  EXPECT_EQ(stored_day()->wrap_from, window.close_out_at);
  move_to(plus_s(window.close_out_at, 119));
  pass();
  EXPECT_EQ(analyst->interrupts, 0);
  EXPECT_TRUE(analyst->sent.empty());
  move_to(plus_s(window.close_out_at, 120));
  pass();
  EXPECT_EQ(analyst->interrupts, 1);
  EXPECT_TRUE(analyst->sent.empty());  // the close-out message goes on the next pass
  // Stopping the turn is all this pass does. The phase changes together with the sending of the
  // request, so it is still trading here.
  EXPECT_EQ(runner->current_day()->phase, TradingPhase::trading);
  pass();
  ASSERT_EQ(analyst->sent.size(), 1u);
  EXPECT_EQ(runner->current_day()->phase, TradingPhase::closing);
  // wrap_from still holds the time when the grace began, not the time of the interrupt.
  EXPECT_EQ(runner->current_day()->wrap_from, window.close_out_at);
}

// At window.end there is no grace left. One pass interrupts the answer, asks for the positions to
// be flattened and ends the day, although the analyst is still busy when it begins.
TEST_F(RunnerTest, TheHardCloseStopsAnAnswerAndClosesTheDayOut) {
  const auto window = monday_window();
  turn_on();
  make_runner(window.end);
  auto day = trading_day(window);
  day.phase = TradingPhase::closing;
  day.closing_at = window.close_out_at;
  runner->save_day(day);
  analyst->answering = true;
  pass();
  EXPECT_EQ(analyst->interrupts, 1);
  auto done = runner->current_day();
  EXPECT_EQ(done->phase, TradingPhase::done);
  EXPECT_EQ(done->note, "The analyst was still answering at the close: Corvane stopped it.");
  EXPECT_EQ(stored_day()->phase, TradingPhase::done);
  // No answer is scripted for orders.flatten in this test, so the call fails, and the day still
  // reaches done.
  EXPECT_FALSE(tools->called("orders.flatten").empty());
}

TEST_F(RunnerTest, ARestartPastTheBreakClosesTheStoredDayOutOnItsFirstPass) {
  const auto window = monday_window();
  turn_on();
  make_runner(window.start);
  runner->save_day(trading_day(window));
  // Dropping the runner leaves the row as the one place where the day exists, as after a real
  // restart.
  runner.reset();
  make_runner(plus_s(window.end, 3600));  // the runtime was down over the break
  // The day is back as soon as the runner is made, with its phase unchanged. Closing it out is
  // left to the first pass.
  ASSERT_TRUE(runner->current_day());
  EXPECT_EQ(runner->current_day()->phase, TradingPhase::trading);
  pass();
  EXPECT_EQ(runner->current_day()->phase, TradingPhase::done);
  // The analyst is not answering, so there is no turn to stop.
  EXPECT_EQ(analyst->interrupts, 0);
  EXPECT_TRUE(analyst->starts.empty());  // the market is closed
}

// The switch acts on a running day too. Closing begins one hour into the window, long before
// close_out_at, and still goes through the close-out message instead of ending the day abruptly.
TEST_F(RunnerTest, SessionsTurnedOffDuringTheDayBeginClosing) {
  const auto window = monday_window();
  turn_on(false);
  make_runner(plus_s(window.start, 3600));
  runner->save_day(trading_day(window));
  pass();
  EXPECT_EQ(runner->current_day()->phase, TradingPhase::closing);
  EXPECT_EQ(analyst->sent.size(), 1u);
}

// With the request undelivered there is no log or close-out to wait for, so the day skips the
// closing phase and ends in the same pass.
TEST_F(RunnerTest, ACloseOutMessageThatDoesNotReachTheAnalystClosesTheDayOutAtOnce) {
  const auto window = monday_window();
  turn_on();
  make_runner(window.close_out_at);
  runner->save_day(trading_day(window));
  analyst->send_answers.push_back(std::unexpected(std::string("the provider is down")));
  pass();
  EXPECT_EQ(runner->current_day()->phase, TradingPhase::done);
}

// The alarms are set out of order, at 60, 30 and 600 seconds. At 90 seconds the first two are due
// and go out sorted by time, as separate messages; the third stays.
TEST_F(RunnerTest, DueAlarmsAreDeliveredOnePerMessageEarliestFirstAndRemoved) {
  const auto window = monday_window();
  turn_on();
  const auto now = plus_s(window.start, 3600);
  make_runner(now);
  runner->save_day(trading_day(window));
  const auto caller = std::optional<std::string>(std::string(kSession));
  ASSERT_TRUE(runner->wake_at(caller, plus_s(now, 60), "second"));
  ASSERT_TRUE(runner->wake_at(caller, plus_s(now, 30), "first"));
  ASSERT_TRUE(runner->wake_at(caller, plus_s(now, 600), "later"));
  move_to(plus_s(now, 90));
  pass();
  // The text carries the time of delivery, 90 seconds, not the 30 and 60 for which the alarms were
  // set.
  const auto at = plus_s(now, 90);
  EXPECT_EQ(analyst->texts(), (std::vector<std::string>{wake_text(at, "first"), wake_text(at, "second")}));
  ASSERT_EQ(runner->current_day()->alarms.size(), 1u);
  EXPECT_EQ(runner->current_day()->alarms[0].note, "later");
  // The removal must reach the row as well, or a restart would deliver both alarms again.
  EXPECT_EQ(stored_day()->alarms, runner->current_day()->alarms);
  pass();
  EXPECT_EQ(analyst->sent.size(), 2u);  // not delivered twice
}

// A message that waits in the queue can outlive the trading phase. The runner keeps its id in
// wakes, and when closing begins it removes the message, so the analyst does not act on old news
// after the close-out request.
TEST_F(RunnerTest, AQueuedRunnerMessageIsKeptAndTakenOutOfTheQueueWhenClosingBegins) {
  const auto window = monday_window();
  turn_on();
  const auto now = plus_s(window.start, 3600);
  make_runner(now);
  runner->save_day(trading_day(window));
  analyst->send_answers.push_back(queued("q_1"));
  // A queued message counts as told: the call succeeds although the analyst has not read it yet.
  ASSERT_TRUE(run(runner->tell_analyst(std::string(kSession), "NQ crossed 21050")));
  EXPECT_EQ(runner->current_day()->wakes, std::vector<std::string>{"q_1"});
  EXPECT_EQ(stored_day()->wakes, std::vector<std::string>{"q_1"});
  move_to(window.close_out_at);
  pass();
  EXPECT_EQ(analyst->removed, std::vector<std::string>{"q_1"});
  EXPECT_TRUE(runner->current_day()->wakes.empty());
  EXPECT_EQ(runner->current_day()->phase, TradingPhase::closing);
  // Closing: runner messages are refused.
  auto refused = run(runner->tell_analyst(std::string(kSession), "late"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the trading session is closing out");
}

// The queue is left alone while the analyst answers. Once it is quiet, each pass tries the
// release, so two failing passes make two attempts, but the issue is listed once under its title.
TEST_F(RunnerTest, AHeldQueueOfTheDaysSessionIsReleasedWhenTheAnalystIsQuiet) {
  const auto window = monday_window();
  turn_on();
  make_runner(plus_s(window.start, 3600));
  runner->save_day(trading_day(window));
  analyst->queue_held = true;
  analyst->answering = true;
  pass();
  EXPECT_EQ(analyst->releases, 0);
  analyst->answering = false;
  analyst->release_answer = std::unexpected(std::string("no provider"));
  pass();
  pass();
  EXPECT_EQ(analyst->releases, 2);
  ASSERT_EQ(runner->current_day()->trouble.size(), 1u);  // one issue per title
  EXPECT_EQ(runner->current_day()->trouble[0].title, "The session's queue could not resume");
  EXPECT_EQ(runner->current_day()->trouble[0].detail, "no provider");
  EXPECT_EQ(runner->current_day()->trouble[0].from, "corvane");
}

// ---- The study's signal ----

json::Value signal_json(double position, core::Timestamp next_at, std::string_view hash) {
  // Position, next time and hash vary by test. The id and name match the day that SignalWatchTest
  // stores, so an answer with another hash reads as the same study, changed.
  research::StudySignal signal;
  signal.study_id = "st_1";
  signal.name = "Opening range";
  signal.manifest_hash = std::string(hash);
  signal.instrument = *core::InstrumentId::parse("NQH6.CME");
  signal.position = position;
  signal.next_at = next_at;
  return json::to_value(signal);
}

// Gives each test a running day that already follows a study at position 1 and whose signal is due
// at once, so the first pass reads it.
class SignalWatchTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    turn_on();
    now = plus_s(window.start, 3600);
    make_runner(now);
    auto day = trading_day(window);
    // The hash and position here are what later answers are compared with. With next_at set to
    // now, no clock move is needed before the first read.
    day.study = Following{.id = "st_1", .name = "Opening range", .manifest_hash = std::string("aa11"),
                          .instrument = "NQ", .position = 1, .next_at = now};
    runner->save_day(day);
  }
  void answer_signal(double position, core::Timestamp next_at, std::string hash = "aa11") {
    // Copies its arguments, since the tool is called later, during a pass. A new call replaces the
    // answer scripted before.
    tools->answers["research.study_signal"] = [=](const json::Value&) { return signal_json(position, next_at, hash); };
  }
  // Returns a copy, so a test cannot change the day through it. There must be a current day with a
  // study, as neither is checked here.
  Following study() { return *runner->current_day()->study; }

  DayWindow window = monday_window();
  core::Timestamp now;
};

// The next read is the later of the signal's own time and a minute from now: 5 seconds gives 60,
// and 300 stays 300.
TEST_F(SignalWatchTest, AnUnchangedPositionSendsNothingAndReadsAgainAtTheLaterOfTheSignalsTimeAndAMinute) {
  struct Case {
    const char* name;
    std::int64_t signal_next_s;
    std::int64_t want_next_s;
  };
  for (const Case& c : {Case{"the signal's time is sooner", 5, 60}, Case{"the signal's time is later", 300, 300}}) {
    SCOPED_TRACE(c.name);
    auto day = *runner->current_day();
    // Makes the signal due again. After the first case next_at lies 60 seconds ahead and the clock
    // has not moved, so the second case would otherwise read nothing.
    day.study->next_at = clock->utc_now();
    runner->save_day(day);
    answer_signal(1, plus_s(clock->utc_now(), c.signal_next_s));
    const auto at = clock->utc_now();
    pass();
    EXPECT_TRUE(analyst->sent.empty());
    EXPECT_EQ(study().next_at, plus_s(at, c.want_next_s));
    // The new read time is stored even when the analyst is told nothing.
    EXPECT_EQ(stored_day()->study, study());
  }
  // Not read again before then.
  tools->calls.clear();
  // next_at is 300 seconds ahead by now, so this pass must leave the tool alone.
  pass();
  EXPECT_TRUE(tools->called("research.study_signal").empty());
}

// The position goes from 1 to -2. The message needs the old value as well as the new reading, so
// it has to be written before the day's position is replaced.
TEST_F(SignalWatchTest, AChangedPositionIsToldToTheAnalyst) {
  answer_signal(-2, plus_s(now, 300));
  pass();
  auto read = json::from_value<research::StudySignal>(signal_json(-2, plus_s(now, 300), "aa11"));
  EXPECT_EQ(analyst->texts(), std::vector<std::string>{signal_change_text(*read, 1)});
  EXPECT_EQ(study().position, -2);
  EXPECT_EQ(tools->called("research.study_signal"), std::vector<std::string>{R"({"id":"st_1"})"});
}

// The position is still 1, so the differing hash alone, bb22 against aa11, causes the message.
TEST_F(SignalWatchTest, AStudyChangedInResearchIsDroppedWithOneMessage) {
  answer_signal(1, plus_s(now, 300), "bb22");
  pass();
  ASSERT_EQ(analyst->sent.size(), 1u);
  EXPECT_EQ(analyst->sent[0].text,
            "Corvane: the study \"Opening range\" was changed in Research, so this session no longer follows its "
            "signal. Close the position you hold for it and trade nothing more of it this session.");
  EXPECT_TRUE(study().dropped);
  // An hour is far beyond the signal's 300 seconds. The dropped mark is therefore what prevents
  // another read and a second message.
  move_to(plus_s(now, 3600));
  tools->calls.clear();
  pass();
  EXPECT_TRUE(tools->called("research.study_signal").empty());
  EXPECT_EQ(analyst->sent.size(), 1u);
}

// A failed read is tried again after 60 seconds and does not end the day. Two failures give two
// calls but one issue, and the failing mark lasts until a read succeeds.
TEST_F(SignalWatchTest, AFailingSignalIsOneIssueAndIsTriedEveryMinute) {
  // Unscripted: the read fails, and the study cannot be fetched either.
  pass();
  EXPECT_TRUE(study().failing);
  EXPECT_EQ(study().next_at, plus_s(now, 60));
  move_to(plus_s(now, 60));
  pass();
  EXPECT_EQ(tools->called("research.study_signal").size(), 2u);
  ASSERT_EQ(runner->current_day()->trouble.size(), 1u);
  EXPECT_EQ(runner->current_day()->trouble[0].title, "The study's signal could not be read");
  // The issue names the failure of the signal read, not that of the study fetch which fails after
  // it.
  EXPECT_EQ(runner->current_day()->trouble[0].detail, "research.study_signal is not scripted");
  // A read again clears the mark.
  answer_signal(1, plus_s(now, 600));
  // The second failure at 60 seconds put the next read at 120, so this is the earliest pass that
  // can clear the mark.
  move_to(plus_s(now, 120));
  pass();
  EXPECT_FALSE(study().failing);
}

// ---- Wakes ----

TEST_F(RunnerTest, WakesAreTheDaysAnalystsOwnUpToTwentyFourAndBeforeTheCloseOut) {
  const auto window = monday_window();
  turn_on();
  const auto now = plus_s(window.start, 3600);
  make_runner(now);
  runner->save_day(trading_day(window));
  const auto own = std::optional<std::string>(std::string(kSession));
  const std::string refused = "Only the analyst of a running trading session sets a wake, for its own session";
  struct Case {
    const char* name;
    std::optional<std::string> caller;
    core::Timestamp at;
    std::string note;
    // An accepted case leaves its wake in the day, and the count of 24 further down depends on
    // that.
    std::string error;  // empty: accepted
  };
  // The close-out itself is out of bounds: a wake at cut is refused, and one a nanosecond earlier
  // is accepted.
  const auto cut = window.close_out_at;
  const std::vector<Case> cases{
      {"the user", std::nullopt, plus_s(now, 60), "check", refused},
      {"another session", std::string("ses_other"), plus_s(now, 60), "check", refused},
      {"a case-different id", std::string("SES_DAY"), plus_s(now, 60), "check", refused},
      {"at the close-out", own, cut, "check", "The session closes out at " + day_time(cut) + ": a wake goes before then"},
      {"a note of spaces", own, plus_s(now, 60), "   ", "Say what the wake is for in its note"},
      {"1 ns before the close-out", own, core::Timestamp(cut.ns - 1), "last look", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = runner->wake_at(c.caller, c.at, c.note);
    if (c.error.empty()) {
      EXPECT_TRUE(answer);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().code, host::ToolErrorCode::invalid_input);
      EXPECT_EQ(answer.error().message, c.error);
    }
  }
  // A past time wakes at once and sorts first; the note is kept trimmed.
  auto past = runner->wake_at(own, plus_s(now, -600), "  now  ");
  ASSERT_TRUE(past);
  // The time asked for was 600 seconds ago. It is raised to now, which makes the wake due at the
  // next pass and puts it ahead of the others.
  EXPECT_EQ(past->at, now);
  EXPECT_EQ(past->wakes.front(), now);
  EXPECT_EQ(runner->current_day()->alarms.front().note, "now");
  // Two wakes are set already, the last look and the past one. The loop runs from 3 to 23 and adds
  // 21, which makes 23 and leaves room for exactly one.
  for (int i = 3; i < 24; ++i) ASSERT_TRUE(runner->wake_at(own, plus_s(now, 60 + i), "more"));  // 23 set
  // At 30 seconds it is earlier than those of the loop, which start at 63, so it must be sorted in
  // and not just appended.
  auto last = runner->wake_at(own, plus_s(now, 30), "the 24th");
  ASSERT_TRUE(last) << last.error().message;
  EXPECT_EQ(last->wakes.size(), 24u);
  EXPECT_TRUE(std::ranges::is_sorted(last->wakes));
  auto over = runner->wake_at(own, plus_s(now, 40), "the 25th");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "The session has 24 wakes set already");
  // The refused wake changed nothing in the row.
  EXPECT_EQ(stored_day()->alarms.size(), 24u);
}

// The caller is the day's own session each time, so the phase alone causes the refusal. It is
// worded like the refusal of a stranger.
TEST_F(RunnerTest, NoWakeWhileTheDayClosesOrAfterIt) {
  const auto window = monday_window();
  const auto now = plus_s(window.start, 3600);
  make_runner(now);
  for (auto phase : {TradingPhase::closing, TradingPhase::done, TradingPhase::skipped}) {
    auto day = trading_day(window);
    day.phase = phase;
    runner->save_day(day);
    auto answer = runner->wake_at(std::string(kSession), plus_s(now, 60), "check");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message,
              "Only the analyst of a running trading session sets a wake, for its own session");
  }
}

// While the pass waits for the interrupt, other calls can change the day. If the pass then stored
// the copy it had read before waiting, the new alarm and issue would vanish, so it has to build on
// the current day.
TEST_F(RunnerTest, WhatIsSetWhileThePassWaitsOnTheAnalystIsNotLostByThePassesStore) {
  const auto window = monday_window();
  turn_on();
  make_runner(window.close_out_at);
  auto day = trading_day(window);
  // 120 seconds before the pass, so the grace is used up and the very first pass interrupts.
  day.wrap_from = plus_s(window.close_out_at, -120);  // the grace is over: the turn is stopped
  runner->save_day(day);
  analyst->answering = true;
  analyst->while_interrupting = [&] {
    // The day is still in trading at this point, and one nanosecond before the close-out is the
    // latest time accepted. A failed ASSERT leaves just this lambda, but the alarm count below
    // would then fail too.
    ASSERT_TRUE(runner->wake_at(std::string(kSession), core::Timestamp(window.close_out_at.ns - 1), "note"));
    runner->add_issue(new_session_issue("Chart froze", "", "corvane"));
  };
  pass();
  EXPECT_EQ(analyst->interrupts, 1);
  for (const auto& kept : {runner->current_day(), stored_day()}) {
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->alarms.size(), 1u);
    EXPECT_EQ(kept->trouble.size(), 1u);
    // The pass must not restart the grace either.
    EXPECT_EQ(kept->wrap_from, day.wrap_from);
  }
}

// ---- Tools and the row ----

TEST_F(RunnerTest, ToolCallsBeforeTheInvokerIsSetSayCorvaneIsStillStarting) {
  // The false leaves the runner without its tool invoker, as it is until set_invoker is called.
  make_runner(monday_window().start, false);
  auto answer = run(runner->call_tool("orders.flatten", json::Value::object()));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Corvane is still starting");
  runner->set_invoker(invoker);
  auto fetched = run(runner->call_tool("orders.flatten", json::Value::object()));
  ASSERT_FALSE(fetched);
  // The call now gets through to the tool, and the tool's own error text comes back unchanged.
  EXPECT_EQ(fetched.error(), "orders.flatten is not scripted");
  tools->answers["orders.flatten"] = [](const json::Value&) { return *json::parse(R"({"flat":true})"); };
  auto flat = run(runner->call_tool("orders.flatten", json::Value::object()));
  ASSERT_TRUE(flat);
  EXPECT_EQ(json::print(*flat), R"({"flat":true})");
}

// Covers text that is not JSON and valid JSON that lacks the fields of a day. Either way the
// runner can be made and simply has no day.
TEST_F(RunnerTest, AStoredDayThatDoesNotReadLeavesNoDay) {
  put_row(kDayRow, "{not json");
  make_runner(monday_window().start);
  EXPECT_FALSE(runner->current_day());
  put_row(kDayRow, R"({"date":"2026-01-05"})");
  make_runner(monday_window().start);
  EXPECT_FALSE(runner->current_day());
}

// JSON has no way to write NaN, so storing it as it is would leave a row that cannot be read back,
// and a restart would lose the whole day. It becomes 0 in the row and in memory alike.
TEST_F(RunnerTest, APositionThatIsNotANumberIsKeptAsFlatSoTheDayStillReads) {
  const auto window = monday_window();
  make_runner(window.start);
  auto day = trading_day(window);
  day.study = Following{.id = "st_1", .name = "Opening range", .position = std::numeric_limits<double>::quiet_NaN(),
                        .next_at = window.start};
  runner->save_day(day);
  auto stored = stored_day();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->study->position, 0);
  EXPECT_EQ(runner->current_day()->study->position, 0);
  // A new runner has to rely on the row, which proves that it reads back.
  make_runner(window.start);
  EXPECT_TRUE(runner->current_day());
}

// With the table gone no write of the day can succeed. The copy in memory must still carry the
// session on, including later changes such as a new wake.
TEST_F(RunnerTest, ADayThatCannotBeStoredIsStillTheCurrentDay) {
  const auto window = monday_window();
  make_runner(window.start);
  auto conn = store_->conn();
  ASSERT_TRUE(conn);
  ASSERT_TRUE((*conn)->execute("DROP TABLE settings", {}));
  runner->save_day(trading_day(window));
  EXPECT_EQ(runner->current_day()->session_id, std::string(kSession));
  // Nothing else fails with it.
  ASSERT_TRUE(runner->wake_at(std::string(kSession), plus_s(window.start, 60), "check"));
  EXPECT_EQ(runner->current_day()->alarms.size(), 1u);
}

// ---- The loop ----

TEST_F(RunnerTest, TheLoopPassesAtOnceThenEveryTwoSecondsAndEndsWithTheRunner) {
  const auto window = monday_window();
  make_runner(plus_s(window.start, 3600));
  runner->save_day(trading_day(window));
  const std::string own(kSession);
  ASSERT_TRUE(runner->wake_at(own, plus_s(clock->utc_now(), 1), "one"));
  ASSERT_TRUE(runner->wake_at(own, plus_s(clock->utc_now(), 3), "two"));
  turn_on();
  // The future becomes ready when the loop returns, which is how the test sees its end.
  auto loop = asio::co_spawn(io, session_runner_loop(runner), asio::use_future);
  corvane::testing::run_ready(io);
  EXPECT_TRUE(analyst->sent.empty());  // the first pass, at once: nothing due yet
  clock->advance(std::chrono::seconds(2));
  corvane::testing::run_ready(io);
  EXPECT_EQ(analyst->sent.size(), 1u);
  // A pass that waits (here on nothing: the clock jumps) makes up the ticks it missed.
  clock->advance(std::chrono::seconds(2));
  corvane::testing::run_ready(io);
  EXPECT_EQ(analyst->sent.size(), 2u);
  // The loop must not keep the runner alive. Once the test lets go of it, the next tick finds it
  // gone and the loop returns.
  runner.reset();
  clock->advance(std::chrono::seconds(2));
  corvane::testing::run_ready(io);
  EXPECT_EQ(loop.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// ---- Alerts of the day's session ----

TEST_F(RunnerTest, AlertsOfTheRunningDaysSessionGoThroughTheRunnerAndAreRefusedOnceItClosesOut) {
  const auto window = monday_window();
  make_runner(plus_s(window.start, 3600));
  // The service has a store of its own without the day's session, and runs its jobs inline. An
  // alert that bypasses the runner therefore ends in an error from the service and never reaches
  // the fake analyst.
  auto service = corvane::agent::AgentService::create(
      {corvane::agent::fixtures::migrated_store(), corvane::agent::fixtures::analyst_bus(), clock,
       [](std::function<void()> job) { job(); }});
  agent::RuntimeAlertAnalyst alerts(service, runner);
  const std::string own(kSession);
  EXPECT_FALSE(alerts.owns_session(own));  // no day yet
  auto day = trading_day(window);
  runner->save_day(day);
  EXPECT_TRUE(alerts.owns_session(own));
  // An empty answer means that the alert was taken; otherwise ask returns the reason as text.
  EXPECT_EQ(run(alerts.ask(own, "NQ crossed 21050")), std::nullopt);
  EXPECT_EQ(analyst->texts(), std::vector<std::string>{"NQ crossed 21050"});
  // Another case is another session: an ordinary message, which the service refuses.
  EXPECT_FALSE(alerts.owns_session("SES_DAY"));
  EXPECT_EQ(run(alerts.ask("SES_DAY", "NQ crossed 21050")), "no session SES_DAY");
  EXPECT_EQ(analyst->sent.size(), 1u);

  day.phase = TradingPhase::closing;
  runner->save_day(day);
  // A closing day still owns its session. If it did not, the alert would go out as an ordinary
  // message and disturb the close-out, instead of being refused by the runner.
  EXPECT_TRUE(alerts.owns_session(own));
  EXPECT_EQ(run(alerts.ask(own, "late")), "the trading session is closing out");
  day.phase = TradingPhase::done;
  runner->save_day(day);
  // Once the day is done its session is an ordinary one again, and the runner no longer stands in
  // the way.
  EXPECT_FALSE(alerts.owns_session(own));
  // Without a runner there is no trading day to ask about, so no session is owned.
  EXPECT_FALSE(agent::RuntimeAlertAnalyst(service).owns_session(own));
  EXPECT_EQ(analyst->sent.size(), 1u);
}

}  // namespace
}  // namespace corvane::runtime::session_runner::testing
