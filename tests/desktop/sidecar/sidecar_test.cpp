// The supervisor's policy on a clock moved by hand with scripted children: restarts and
// their waits, the give-up, the ready watchdog, stopping, and the update notice.
#include "desktop/sidecar/sidecar.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "desktop/sidecar/runtime_connection.hpp"
#include "desktop/sidecar_fixture.hpp"

namespace corvane::desktop {
namespace {

using namespace testing;

constexpr ExitStatus kExit1{ExitStatus::Kind::code, 1};

class SidecarPolicy : public ::testing::Test {
 protected:
  std::shared_ptr<Sidecar> make(SidecarConfig config = {}) {
    if (config.program.empty()) config.program = "/opt/corvane/corvane-runtime";
    sidecar_ = Sidecar::create(config, SidecarStarting{},
                               SidecarSeams{launcher_, clock_, [log = log_](std::string_view l) {
                                              std::lock_guard g(log->m);
                                              log->lines.emplace_back(l);
                                            }});
    return sidecar_;
  }
  void TearDown() override {
    if (!sidecar_) return;
    sidecar_->stop_sidecar(std::chrono::seconds(0));
    // The stop joined every thread of the supervisor: none sleeps on, none runs on.
    EXPECT_EQ(clock_->sleepers(), 0u);
  }
  // The child of attempt `i` (from 1) ends; the exit watcher sees it at its next poll.
  void child_exits(std::size_t i, ExitStatus status = kExit1) {
    ASSERT_TRUE(launcher_->wait_attempts(i));
    auto c = launcher_->child(i - 1);
    {
      std::lock_guard l(c->m);
      c->ended = status;
    }
    ASSERT_TRUE(clock_->wait_for_sleeper(200ms));
    clock_->advance(200ms);
  }
  std::vector<std::chrono::nanoseconds> backoffs() const {
    std::vector<std::chrono::nanoseconds> out;
    for (auto d : clock_->slept())
      if (d != 200ms && d != 60s) out.push_back(d);
    return out;
  }

  std::shared_ptr<ManualThreadClock> clock_ = std::make_shared<ManualThreadClock>();
  std::shared_ptr<ScriptedLauncher> launcher_ = std::make_shared<ScriptedLauncher>();
  std::shared_ptr<LineLog> log_ = std::make_shared<LineLog>();
  std::shared_ptr<Sidecar> sidecar_;
};

TEST_F(SidecarPolicy, SixExitsWithinTenMinutesGiveUpAfterFiveRestartsWithDoublingWaits) {
  auto s = make();
  s->spawn_runtime();
  const std::chrono::nanoseconds waits[] = {500ms, 1s, 2s, 4s, 8s};
  for (std::size_t n = 1; n <= 5; ++n) {
    child_exits(n);
    ASSERT_TRUE(clock_->wait_for_sleeper(waits[n - 1]));
    EXPECT_EQ(launcher_->attempts(), n);  // nothing starts before the wait is over
    clock_->advance(waits[n - 1]);
  }
  child_exits(6);
  ASSERT_TRUE(wait_state(*s, holds<SidecarFailed>));
  EXPECT_EQ(std::get<SidecarFailed>(s->state()).message,
            "corvane-runtime exited (exit code: 1); gave up after 5 restarts in 10 minutes");
  EXPECT_EQ(backoffs(), (std::vector<std::chrono::nanoseconds>(std::begin(waits), std::end(waits))));
  std::vector<std::string> expected;
  for (int n = 1; n <= 5; ++n) expected.push_back("corvane-runtime exited (exit code: 1); restart " + std::to_string(n));
  EXPECT_EQ(log_->get(), expected);
  EXPECT_EQ(launcher_->attempts(), 6u);
}

TEST_F(SidecarPolicy, ExitsTenMinutesApartRestartWithoutEnd) {
  launcher_->script({ChildScript{ready_text(4000)}});
  auto s = make();
  s->spawn_runtime();
  for (std::size_t n = 1; n <= 8; ++n) {
    ASSERT_TRUE(launcher_->wait_attempts(n));
    ASSERT_TRUE(wait_state(*s, holds<SidecarReady>));
    // It ends; the watcher's next poll comes ten minutes after the previous exit.
    ASSERT_TRUE(clock_->wait_for_sleeper(200ms));
    auto c = launcher_->child(n - 1);
    {
      std::lock_guard l(c->m);
      c->ended = kExit1;
    }
    clock_->advance(600s);
    ASSERT_TRUE(clock_->wait_for_sleeper(500ms));  // always the first restart of its window
    clock_->advance(500ms);
  }
  ASSERT_TRUE(launcher_->wait_attempts(9));
  for (const auto& line : log_->get()) EXPECT_EQ(line, "corvane-runtime exited (exit code: 1); restart 1");
}

TEST_F(SidecarPolicy, NoReadyLineWithinTheTimeoutKillsAndRestartsTheChild) {
  launcher_->script({ChildScript{"{\"event\":\"ready\",\"port\":0,\"token\":\"t\"}\n"}, ChildScript{ready_text(4100)}});
  auto s = make();
  s->spawn_runtime();
  ASSERT_TRUE(launcher_->wait_attempts(1));
  auto child = launcher_->child(0);
  {
    // The exit watcher sees the kill only when the test lets it, so the watchdog's state
    // can be read before the restart replaces it.
    std::lock_guard l(child->m);
    child->hold_exit = true;
  }
  ASSERT_TRUE(clock_->wait_for_sleeper(60s));
  clock_->advance(60s);
  ASSERT_TRUE(wait_state(*s, holds<SidecarFailed>));
  EXPECT_EQ(std::get<SidecarFailed>(s->state()).message, "corvane-runtime printed no ready line within 60s");
  ASSERT_TRUE(child->wait_killed());
  ASSERT_TRUE(clock_->wait_for_sleeper(200ms));  // the watcher's next poll, still held
  {
    std::lock_guard l(child->m);
    child->hold_exit = false;
  }
  clock_->advance(200ms);
  ASSERT_TRUE(clock_->wait_for_sleeper(500ms));
  clock_->advance(500ms);
  ASSERT_TRUE(wait_state(*s, [](const SidecarState& st) { return st == SidecarState{SidecarReady{4100, "tok"}}; }));
  EXPECT_EQ(log_->get(), std::vector<std::string>{"corvane-runtime exited (signal: 9); restart 1"});
}

TEST_F(SidecarPolicy, ExitCodeThreeIsNeverRestarted) {
  auto s = make();
  s->spawn_runtime();
  child_exits(1, ExitStatus{ExitStatus::Kind::code, 3});
  ASSERT_TRUE(wait_state(*s, holds<SidecarFailed>));
  EXPECT_EQ(std::get<SidecarFailed>(s->state()).message,
            "corvane-runtime exited (exit code: 3): its data directory is in use by another corvane-runtime (the "
            "shell's log names its PID); stop it or set CORVANE_DATA_DIR");
  EXPECT_TRUE(log_->get().empty());
  EXPECT_EQ(launcher_->attempts(), 1u);
}

TEST_F(SidecarPolicy, StopDuringTheRestartWaitStartsNothing) {
  auto s = make();
  s->spawn_runtime();
  child_exits(1);
  ASSERT_TRUE(clock_->wait_for_sleeper(500ms));
  s->stop_sidecar(3s);
  EXPECT_EQ(s->state(), SidecarState{SidecarStopped{}});
  // The wait ended with the stop, and its thread with it.
  EXPECT_EQ(clock_->sleepers(), 0u);
  clock_->advance(500ms);
  EXPECT_EQ(s->state(), SidecarState{SidecarStopped{}});
  EXPECT_EQ(launcher_->attempts(), 1u);
}

// The child ends just before its ready timeout: its watchdog wakes during the restart
// wait, when the child it watched is gone. It must leave the wait Starting, so that a
// call for the connection waits for the new port instead of answering the old timeout.
TEST_F(SidecarPolicy, AWatchdogThatWakesAfterItsChildEndedGivesNothingUp) {
  launcher_->script({ChildScript{ready_text(4600)}});
  auto s = make();
  s->spawn_runtime();
  ASSERT_TRUE(wait_state(*s, holds<SidecarReady>));
  ASSERT_TRUE(clock_->wait_for_sleeper(60s));
  ASSERT_TRUE(clock_->wait_for_sleeper(200ms));
  {
    auto c = launcher_->child(0);
    std::lock_guard l(c->m);
    c->ended = kExit1;
  }
  clock_->advance(59800ms);  // the exit is seen 0.2 s before the 60 s
  ASSERT_TRUE(clock_->wait_for_sleeper(500ms));
  clock_->advance(200ms);  // the watchdog is due, the restart wait is not
  ASSERT_TRUE(clock_->wait_until_none_sleeps(60s));
  // Dropping the supervisor joins its threads, the watchdog's among them, and leaves the
  // state as it stands.
  auto rx = s->subscribe();
  s.reset();
  sidecar_.reset();
  EXPECT_EQ(rx.get(), SidecarState{SidecarStarting{}});
  EXPECT_EQ(log_->get(), std::vector<std::string>{"corvane-runtime exited (exit code: 1); restart 1"});
}

TEST_F(SidecarPolicy, AStopWhileTheChildIsBeingCreatedKillsItAtOnce) {
  auto s = make();
  launcher_->during_launch([&] { s->stop_sidecar(3s); });
  s->spawn_runtime();
  EXPECT_EQ(s->state(), SidecarState{SidecarStopped{}});
  EXPECT_TRUE(launcher_->child(0)->killed);
  EXPECT_EQ(launcher_->attempts(), 1u);
}

TEST_F(SidecarPolicy, StopWaitsTheGraceThenKills) {
  struct Case {
    const char* name;
    bool ends_when_stdin_closes;
    bool updated_notice;
    std::chrono::seconds grace;
  };
  const Case cases[] = {{"ends by itself", true, false, 3s},
                        {"ignores stdin, exit", false, false, 3s},
                        {"ignores stdin, update", false, true, 30s}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clock_ = std::make_shared<ManualThreadClock>();
    launcher_ = std::make_shared<ScriptedLauncher>();
    launcher_->script({ChildScript{ready_text(4200), std::nullopt, c.ends_when_stdin_closes}});
    auto s = make();
    s->spawn_runtime();
    ASSERT_TRUE(wait_state(*s, holds<SidecarReady>));
    std::thread stopper([&] { c.updated_notice ? s->send_updated_notice() : s->stop_sidecar(c.grace); });
    auto child = launcher_->child(0);
    if (c.ends_when_stdin_closes) {
      stopper.join();
      EXPECT_FALSE(child->killed);
    } else {
      ASSERT_TRUE(clock_->wait_for_sleeper(25ms));
      clock_->advance(c.grace - 100ms);
      ASSERT_TRUE(clock_->wait_for_sleeper(25ms));
      {
        std::lock_guard l(child->m);
        EXPECT_FALSE(child->killed);
      }
      clock_->advance(100ms);
      stopper.join();
      EXPECT_TRUE(child->killed);
    }
    EXPECT_EQ(s->state(), SidecarState{SidecarStopped{}});
    std::lock_guard l(child->m);
    child->drain_stdin();
    EXPECT_EQ(child->stdin_text, c.updated_notice ? "{\"event\":\"updated\"}\n" : "");
  }
}

// The runtime died with its stdin still open on our side: the notice meets a closed pipe,
// which must not end the shell with SIGPIPE.
TEST_F(SidecarPolicy, UpdatedNoticeToADeadRuntimeIsIgnored) {
  launcher_->script({ChildScript{ready_text(4500)}});
  auto s = make();
  s->spawn_runtime();
  ASSERT_TRUE(wait_state(*s, holds<SidecarReady>));
  auto child = launcher_->child(0);
  {
    std::lock_guard l(child->m);
    child->ended = ExitStatus{ExitStatus::Kind::signal, 9};
    child->stdin_read.reset();
  }
  s->send_updated_notice();
  EXPECT_EQ(s->state(), SidecarState{SidecarStopped{}});
}

TEST_F(SidecarPolicy, UpdatedNoticeWithoutARuntimeWritesNothingAndStops) {
  launcher_->script({ChildScript{{}, std::nullopt, true, "No such file or directory"}});
  auto s = make(SidecarConfig{.program = "/nowhere/corvane-runtime"});
  s->spawn_runtime();
  EXPECT_EQ(s->state(), SidecarState{SidecarFailed{"could not start /nowhere/corvane-runtime: No such file or directory"}});
  s->send_updated_notice();
  EXPECT_EQ(s->state(), SidecarState{SidecarStopped{}});
  EXPECT_EQ(launcher_->attempts(), 1u);
}

TEST_F(SidecarPolicy, RuntimeConnectionFollowsTheState) {
  launcher_->script({ChildScript{ready_text(4300, "first")}, ChildScript{ready_text(4301, "second")}});
  auto s = make();
  s->spawn_runtime();
  async::FakeClock conn_clock;
  auto& io = test_io();
  using Answer = std::expected<RuntimeConnection, std::string>;
  EXPECT_EQ(corvane::testing::run_task(io, runtime_connection(s, conn_clock)), (Answer{RuntimeConnection{4300, "first"}}));

  // During a restart the call waits for the new ready line.
  child_exits(1);
  ASSERT_TRUE(clock_->wait_for_sleeper(500ms));
  auto pending = boost::asio::co_spawn(io, runtime_connection(s, conn_clock), boost::asio::use_future);
  corvane::testing::run_ready(io);
  clock_->advance(500ms);
  ASSERT_TRUE(corvane::testing::run_until(
      io, [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(pending.get(), (Answer{RuntimeConnection{4301, "second"}}));
  EXPECT_EQ(connection_json({4301, "se\"c"}), "{\"port\":4301,\"token\":\"se\\\"c\"}");
}

TEST(RuntimeConnection, AnswersFailedAndStoppedAtOnceAndGivesUpAfterNinetySeconds) {
  async::FakeClock clock;
  auto& io = test_io();
  using Answer = std::expected<RuntimeConnection, std::string>;
  auto failed = Sidecar::create({}, SidecarFailed{"corvane-runtime not found"}, {});
  EXPECT_EQ(corvane::testing::run_task(io, runtime_connection(failed, clock)),
            Answer(std::unexpected("corvane-runtime not found")));
  auto stopped = Sidecar::create({}, SidecarStopped{}, {});
  EXPECT_EQ(corvane::testing::run_task(io, runtime_connection(stopped, clock)),
            Answer(std::unexpected("corvane-runtime was stopped")));

  auto starting = Sidecar::create({}, SidecarStarting{}, {});
  auto waiting = boost::asio::co_spawn(io, runtime_connection(starting, clock), boost::asio::use_future);
  corvane::testing::run_ready(io);
  clock.advance(89s);
  corvane::testing::run_ready(io);
  EXPECT_NE(waiting.wait_for(0s), std::future_status::ready);
  clock.advance(1s);
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return waiting.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(waiting.get(), Answer(std::unexpected("corvane-runtime is still starting after 90s")));

  // The supervisor goes away while a call waits.
  auto gone = Sidecar::create({}, SidecarStarting{}, {});
  auto orphan = boost::asio::co_spawn(io, runtime_connection(gone, clock), boost::asio::use_future);
  corvane::testing::run_ready(io);
  gone.reset();
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return orphan.wait_for(0s) == std::future_status::ready; }));
  EXPECT_EQ(orphan.get(), Answer(std::unexpected("sidecar supervisor stopped")));
}

}  // namespace
}  // namespace corvane::desktop
