// The Rithmic session against the fake server: logins and their failures, the ticker
// plant task's reconnects, forced logouts and relogins, requests and health. Time moves
// only on the fake clock; the reconnect jitter comes from a clock of its own.
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "rithmic/proto/session.pb.h"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/session.hpp"
#include "rithmic/wire.hpp"
#include "session_fixture.hpp"

namespace corvane::rithmic {
// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in corvane::rithmic itself
// and not in the unnamed namespace below, where that lookup would miss it.
void PrintTo(const LoginFailure& f, std::ostream* os) { *os << static_cast<int>(f.kind) << ": " << f.reason; }

namespace {
using namespace std::chrono_literals;
using P = core::ConnectionPhase;
using testing::run_ready;

TEST_F(SessionOnFake, LoginReachesLive) {
  auto s = make();
  EXPECT_EQ(s->status(), P{P::Stopped{}});
  ASSERT_TRUE(run(s->connect()));
  EXPECT_EQ(s->status(), P{P::Live{}});
  EXPECT_TRUE(s->ticker_plant());
  const auto logins = fake.requests(templates::kRequestLogin);
  ASSERT_EQ(logins.size(), 1u);
  // The cast to a reference throws if the recorded message has another type, so the test fails
  // instead of reading the wrong fields.
  const auto& req = dynamic_cast<const rprotocol::RequestLogin&>(*logins[0].message);
  EXPECT_EQ(req.infra_type(), rprotocol::RequestLogin::TICKER_PLANT);
  EXPECT_EQ(req.app_name(), "Corvane");
  EXPECT_EQ(s->ticker_config().update_capacity, 65'536u);
  EXPECT_EQ(s->history_config().update_capacity, 1'024u);
  // The installation resets and resyncs the feeds.
  EXPECT_EQ(s->feeds().counts().resets, 1u);
  EXPECT_EQ(s->feeds().counts().resyncs, 1u);
  EXPECT_EQ(logged("rithmic ticker plant logged in; provider=rithmic-test system=Rithmic Test").size(), 1u);
  const auto health = s->health();
  EXPECT_EQ(health.status, core::HealthStatus::ok);
  EXPECT_EQ(health.provider_id, "rithmic-test");
  EXPECT_FALSE(health.message);

  // Other plants of the login (the order routing's) log in through the same path.
  auto order = login(s, InfraType::order);
  ASSERT_TRUE(order) << order.error().reason;
  // Index 1 is the second login the fake recorded; index 0 is the ticker plant's from connect.
  EXPECT_EQ(dynamic_cast<const rprotocol::RequestLogin&>(*fake.requests(templates::kRequestLogin)[1].message)
                .infra_type(),
            rprotocol::RequestLogin::ORDER_PLANT);
  EXPECT_EQ(order->info.fcm_id, "fake-fcm");
  // This plant was logged in directly and never installed in the session, so the test closes it
  // itself.
  order->plant->close();
}

TEST_F(SessionOnFake, FailedStartsWriteTheirPhaseAndDoNotRetry) {
  // Port 0 lets the system choose a free port. The number is read while the socket is bound, and
  // closing it leaves an address where nobody listens.
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const std::string dead = "ws://127.0.0.1:" + std::to_string(probe.local_endpoint().port());
  probe.close();

  struct Case {
    const char* name;
    std::function<void(fake_rithmic::FakeRithmic&)> fault;
    std::string password;
    bool waits;  // runs into the 20 s time limit
    LoginFailure want;
  };
  const Case cases[] = {
      {"wrong password", {}, "wrong-password", false, {LoginFailure::Kind::refused, "permission denied (code 13)"}},
      {"handshake never ends", [](auto& f) { f.stall_handshake(); }, "fake-password-1", true,
       {LoginFailure::Kind::unreachable, "connect timed out"}},
      {"login never answered", [](auto& f) { f.stall(templates::kRequestLogin); }, "fake-password-1", true,
       {LoginFailure::Kind::unreachable, "login timed out"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.fault) c.fault(fake);
    auto s = make(c.password);
    // The fake and its records are shared by all cases, so each case counts logins from its own
    // starting point.
    const auto before = logins();
    // In the stalled login case the clock must wait until the login request has arrived. Moving it
    // earlier could end the connect step instead and give "connect timed out". The stalled
    // handshake never gets as far as a login, so it has nothing to wait for.
    const bool login_stalls = c.want.reason == "login timed out";
    auto r = c.waits ? run_into_time_limit(s->connect(), [&] { return !login_stalls || logins() > before; })
                     : run(s->connect());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.want);
    // The kind of failure picks the phase, and the reason is carried over unchanged.
    const P want = c.want.kind == LoginFailure::Kind::refused ? P{P::Refused{c.want.reason}}
                                                               : P{P::Unreachable{c.want.reason}};
    EXPECT_EQ(s->status(), want);
    EXPECT_FALSE(s->ticker_plant());
    advance(120s);
    run_ready(io);
    // The bound is at most one, not exactly one, because the stalled handshake fails before any
    // login is sent.
    EXPECT_LE(logins() - before, 1u) << "a failed start never retries by itself";
    // Both stalls are lifted here because the next case uses the same fake and would otherwise
    // inherit them.
    fake.stall_handshake(false);
    fake.stall(templates::kRequestLogin, false);
  }

  // A port where nobody listens: unreachable, and the address never shows.
  auto s = make("fake-password-1", dead);
  auto r = run(s->connect());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, LoginFailure::Kind::unreachable);
  EXPECT_EQ(r.error().reason.find("127.0.0.1"), std::string::npos) << r.error().reason;
  EXPECT_EQ(s->status(), P{P::Unreachable{r.error().reason}});
  EXPECT_EQ(s->health().status, core::HealthStatus::down);
}

TEST_F(SessionOnFake, StopDuringLoginLeavesItStopped) {
  fake.stall(templates::kRequestLogin);
  auto s = make();
  // connect has to stay pending while the test stops the session, so it is spawned with a future
  // instead of being run to its end.
  auto op = boost::asio::co_spawn(io, s->connect(), boost::asio::use_future);
  // Waiting for the request to arrive makes sure the stop lands in the middle of the login, not
  // before it.
  ASSERT_TRUE(until([&] { return logins() == 1; }));
  EXPECT_EQ(s->status(), P{P::Connecting{}});
  EXPECT_EQ(s->ticker_plant().error().text, "connecting to Rithmic");
  stop(s);
  EXPECT_EQ(s->status(), P{P::Stopped{}});
  EXPECT_EQ(s->feeds().counts().clears, 1u);
  // The fake never answers, so moving past the 20 s limit lets the pending connect finish. Its
  // failure must not replace Stopped with Unreachable.
  advance(20s);
  ASSERT_TRUE(until([&] { return op.wait_for(0s) == std::future_status::ready; }));
  EXPECT_FALSE(op.get());
  EXPECT_EQ(s->status(), P{P::Stopped{}});
  EXPECT_EQ(s->health().status, core::HealthStatus::disconnected);
}

TEST_F(SessionOnFake, StopAfterASuccessfulLoginRefusesTheInstallation) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  // A login that succeeds for a generation that a stop has ended is not installed.
  const auto old_generation = s->generation();
  // This login succeeds before the stop but is offered for installation only afterwards, which is
  // the order a late answer would produce.
  auto late = login(s, InfraType::ticker);
  ASSERT_TRUE(late);
  stop(s);
  // Both calls carry the generation read before the stop. Since it is no longer current they
  // return false and the phase stays Stopped.
  EXPECT_FALSE(s->install_ticker(late->plant, old_generation));
  EXPECT_FALSE(s->replace_state_if_current(old_generation, P{P::Refused{"late"}}));
  EXPECT_EQ(s->status(), P{P::Stopped{}});
  // A plant refused at installation must not stay connected, since the session does not hold it.
  EXPECT_TRUE(until([&] { return !late->plant->is_open(); }));
  EXPECT_EQ(fake.requests(templates::kRequestLogout).size(), 1u) << "the stop logs the ticker plant out";
}

TEST_F(SessionOnFake, DroppedPlantReconnects) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  const auto generation = s->generation();
  fake.drop(InfraType::ticker);
  // The drop is noticed only when the session's tasks run, so the phase is polled before it is
  // read.
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(s->status().state); }));
  const auto phase = std::get<P::Reconnecting>(s->status().state);
  EXPECT_EQ(phase.attempt, 1u);
  EXPECT_EQ(logged("rithmic ticker connection lost").size(), 1u);
  EXPECT_EQ(s->health().status, core::HealthStatus::degraded);
  EXPECT_FALSE(s->health().message);
  EXPECT_EQ(s->ticker_plant().error().text, status_text(s->status()));

  // Stopping 1 ms short and then adding it pins the first pause to exactly one second of the fake
  // clock.
  advance(999ms);
  EXPECT_EQ(logins(), 1u) << "the first attempt waits about a second";
  advance(1ms);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
  EXPECT_EQ(logins(), 2u);
  // Work tagged with this generation remains current after a reconnect. A forced logout or a
  // restart, in contrast, makes a new one.
  EXPECT_EQ(s->generation(), generation) << "a reconnect keeps the generation";
  EXPECT_EQ(logged("rithmic ticker plant reconnected; provider=rithmic-test attempt=1").size(), 1u);
  EXPECT_EQ(s->feeds().counts().resets, 3u);  // installed, lost, installed again
  EXPECT_TRUE(s->ticker_plant());

  // The reconnected plant is read like the first one: a second drop reconnects again.
  fake.drop(InfraType::ticker);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(s->status().state); }));
  // One second is enough again, so the successful reconnect has set the growing pause back to its
  // start.
  advance(1s);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
}

TEST_F(SessionOnFake, GatewayThatStaysDownIsTriedWithGrowingPauses) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  // The port is kept so that the fake can later come back at the address the session keeps
  // dialling.
  const auto port = fake.port();
  fake.drop(InfraType::ticker);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(s->status().state); }));
  const auto reason = std::get<P::Reconnecting>(s->status().state).reason;
  // The gateway goes away during the first pause, so every attempt in the loop below meets a dead
  // port.
  fake.stop();
  // Attempt n waits 2^(n-1) s; each failure moves to the next attempt with the first reason.
  for (std::uint32_t attempt = 1; attempt <= 4; ++attempt) {
    ASSERT_EQ(s->status(), (P{P::Reconnecting{attempt, reason}}));
    // For attempt 3 the shift gives 1 << 2 = 4 s, so the clock moves 3.999 s with no change and
    // the last millisecond starts the attempt.
    advance(std::chrono::seconds(1u << (attempt - 1)) - 1ms);
    EXPECT_EQ(s->status(), (P{P::Reconnecting{attempt, reason}}));
    advance(1ms);
    // The count of failure lines shows that this attempt has ended. The clock stands still until
    // then, so the next pause is measured from a known moment.
    ASSERT_TRUE(until([&] { return logged("rithmic reconnect failed").size() == attempt; }));
  }
  ASSERT_TRUE(phase_becomes(s, P{P::Reconnecting{5, reason}}));
  // The fake is listening again before the fifth pause of 2^4 = 16 s runs out, so that attempt
  // succeeds.
  fake.start(port);
  advance(16s);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
}

TEST_F(SessionOnFake, StopDuringThePauseEndsTheLoop) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  fake.drop(InfraType::ticker);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(s->status().state); }));
  stop(s);
  // The first attempt was due after 1 s. Going to 2 s shows that the stop cancelled it and did not
  // merely delay it.
  advance(2s);
  run_ready(io);
  EXPECT_EQ(s->status(), P{P::Stopped{}});
  EXPECT_EQ(logins(), 1u);
}

TEST_F(SessionOnFake, RefusedReloginStops) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  // The refusal is set after the first login and before the drop, so it meets only the relogin.
  fake.refuse_login(std::vector<std::string>{"13", "password changed"});
  fake.drop(InfraType::ticker);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(s->status().state); }));
  advance(1s);
  // A refusal ends the loop, unlike an unreachable gateway, which is tried again. The two strings
  // from the fake become the text and the code of the reason.
  ASSERT_TRUE(phase_becomes(s, P{P::Refused{"password changed (code 13)"}}));
  EXPECT_EQ(logged("rithmic refused the login on reconnect; not retrying").size(), 1u);
  advance(120s);
  run_ready(io);
  // The two logins are the first connect and the one refused relogin; the 120 s add none.
  EXPECT_EQ(logins(), 2u);
  EXPECT_EQ(s->status(), P{P::Refused{"password changed (code 13)"}});
}

// The clock moves in 1 s steps so that the heartbeat and its deadline come due in turn. The limit
// of 130 steps leaves 10 s beyond the expected 120 s and keeps a failing test from looping
// forever.
TEST_F(SessionOnFake, SilentHeartbeatsCountAsALostConnection) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  fake.silent_heartbeats();
  // The fake's login answer names a 60 s interval: a heartbeat at 60 s, given up at 120 s.
  for (int i = 0; i < 130 && !std::holds_alternative<P::Reconnecting>(s->status().state); ++i) advance(1s);
  ASSERT_TRUE(std::holds_alternative<P::Reconnecting>(s->status().state));
  EXPECT_EQ(std::get<P::Reconnecting>(s->status().state).reason, "heartbeat timed out");
}

// One session goes through the whole life of the forced logout memory: a first logout relogs, a
// second inside the window stays down, and a restart by the user clears the memory.
TEST_F(SessionOnFake, ForcedLogoutRelogsOnceThenStaysDownWithinTheWindow) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  fake.force_logout(InfraType::ticker);
  const P relogging{P::Reconnecting{1, "logged out by Rithmic"}};
  ASSERT_TRUE(phase_becomes(s, relogging));
  EXPECT_EQ(logged("rithmic forced logout; provider=rithmic-test plant=ticker after=LogInOnce").size(), 1u);
  // Until the relogin attempt begins, only logins are admitted.
  ASSERT_TRUE(s->request_verdict(RequestKind::reference_data, 0));
  // The optional holds a refusal, so the assertion above guards this dereference, and the empty
  // result for a login below means it is admitted.
  EXPECT_EQ(s->request_verdict(RequestKind::reference_data, 0)->text(), kForcedLogoutText);
  EXPECT_EQ(s->request_verdict(RequestKind::account_plant, 320)->text(), kForcedLogoutText);
  EXPECT_FALSE(s->request_verdict(RequestKind::login, 0));
  EXPECT_EQ(s->forced_logout_text(), "Logged out by Rithmic. Logging in again.");
  // One reset came from the installation and one from the forced logout.
  EXPECT_EQ(s->feeds().counts().resets, 2u);

  advance(1s);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
  EXPECT_FALSE(s->request_verdict(RequestKind::reference_data, 0));
  // The memory now holds the time of the relogin, and the next forced logout is measured from it.
  EXPECT_TRUE(std::holds_alternative<ForcedLogoutMemory::ReloggedAt>(s->forced_logout_memory()));

  // Forced out again 5 minutes after the relogin: two sessions take the login from each other.
  pass(5min);
  // The gap is 300 s, inside the 600 s window, so the session gives up instead of taking the login
  // back.
  fake.force_logout(InfraType::ticker);
  ASSERT_TRUE(phase_becomes(s, P{P::TakenOver{}}));
  EXPECT_EQ(logged("after=StayDown").size(), 1u);
  EXPECT_EQ(status_text(s->status()), kTakenOverText);
  EXPECT_EQ(s->forced_logout_text(), kTakenOverText);
  EXPECT_EQ(s->health().status, core::HealthStatus::down);
  const auto before = logins();
  advance(120s);
  run_ready(io);
  EXPECT_EQ(logins(), before) << "no relogin after taken over";
  // The order plant reporting the same logout changes nothing now.
  s->on_rithmic_forced_logout("order", s->generation());
  // In TakenOver even a report with the current generation must not start another relogin.
  EXPECT_EQ(s->status(), P{P::TakenOver{}});

  // The user's reconnect logs in normally, and the next forced logout counts as a first one.
  ASSERT_TRUE(run(s->restart()));
  EXPECT_EQ(s->status(), P{P::Live{}});
  EXPECT_FALSE(s->request_verdict(RequestKind::reference_data, 0));
  fake.force_logout(InfraType::ticker);
  // Without the reset made by the restart, the memory would still be out and this logout would
  // lead to TakenOver again.
  ASSERT_TRUE(phase_becomes(s, relogging));
  EXPECT_EQ(logged("after=LogInOnce").size(), 2u);
}

TEST_F(SessionOnFake, ForcedLogoutAfterTheWindowRelogsAgain) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  fake.force_logout(InfraType::ticker);
  ASSERT_TRUE(until([&] { return std::holds_alternative<P::Reconnecting>(s->status().state); }));
  advance(1s);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
  pass(11min);
  // 11 minutes are 660 s, beyond the 600 s window, so this logout is treated like the first one.
  fake.force_logout(InfraType::ticker);
  ASSERT_TRUE(phase_becomes(s, (P{P::Reconnecting{1, "logged out by Rithmic"}})));
  EXPECT_EQ(logged("after=LogInOnce").size(), 2u);
  advance(1s);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
}

TEST_F(SessionOnFake, ForcedLogoutDuringARelogin) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  // The report is made directly, as another plant of the login would make it. It also moves the
  // generation on, so the test reads generation() anew for the second report.
  s->on_rithmic_forced_logout("order", s->generation());
  ASSERT_TRUE(phase_becomes(s, (P{P::Reconnecting{1, "logged out by Rithmic"}})));
  // Reported again with the new generation before the relogin ran: the first relogin ends.
  s->on_rithmic_forced_logout("order", s->generation());
  EXPECT_EQ(logged("plant=order after=AlreadyLoggingIn").size(), 1u);
  // A report from stale work changes nothing.
  s->on_rithmic_forced_logout("ticker", s->generation() - 2);
  // Ready work runs before the clock moves, so the replaced relogin can end and the newer one can
  // reach its pause.
  run_ready(io);
  advance(1s);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
  run_ready(io);
  // One login is from connect and one from the relogin; a surviving first relogin would make it
  // three.
  EXPECT_EQ(logins(), 2u) << "only the newest relogin logs in";
}

TEST_F(SessionOnFake, OverflowedUpdatesRebuildBooksWithoutLeavingLive) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  // A plant whose update receiver fell 6 behind a channel of 4.
  auto plant = s->ticker_plant();
  ASSERT_TRUE(plant);
  auto [tx, rx] = async::make_broadcast<PlantUpdate>(4);
  // The receiver exists before the sends, so all ten count for it. The channel keeps the newest 4
  // and the oldest 6 are lost.
  for (int i = 0; i < 10; ++i) tx.send(PlantUpdate{150, nullptr, std::nullopt});
  // Connecting has already caused a resync, so the checks below compare with these counts and not
  // with zero.
  const auto before = s->feeds().counts();
  // The task gets the live plant with the overrun receiver in place of its own. The current
  // generation is passed so that the task is not taken for stale work.
  s->start_ticker_task(LoggedInPlant{*plant, std::move(rx), {}}, s->generation());
  ASSERT_TRUE(until([&] { return s->feeds().counts().updates == before.updates + 4; }));
  EXPECT_EQ(logged("rithmic ticker updates missed; rebuilding books; provider=rithmic-test missed=6").size(), 1u);
  // There is one rebuild for the whole gap of 6 updates, not one for each missed update.
  EXPECT_EQ(s->feeds().counts().rebuilds, before.rebuilds + 1);
  EXPECT_EQ(s->feeds().counts().resyncs, before.resyncs + 1);
  EXPECT_EQ(s->status(), P{P::Live{}});
}

TEST_F(SessionOnFake, RequestsPassAdmissionAndTheirTimeLimit) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  auto plant = *s->ticker_plant();
  rprotocol::RequestReferenceData ref;
  ref.set_template_id(templates::kRequestReferenceData);
  ref.set_symbol("ESZ5");
  ref.set_exchange("CME");
  auto answers = run(s->request(plant, RequestKind::reference_data, 0, ref));
  ASSERT_TRUE(answers) << answers.error().text;
  EXPECT_EQ(s->request_rules().count(templates::kRequestReferenceData), 1u);

  fake.stall(templates::kRequestReferenceData);
  // The earlier answered request is already on record, so only a higher count shows that the
  // stalled one has arrived and its time limit can be run out.
  const auto asked = fake.requests(templates::kRequestReferenceData).size();
  auto late = run_into_time_limit(s->request(plant, RequestKind::reference_data, 0, ref), [&] {
    return fake.requests(templates::kRequestReferenceData).size() > asked;
  });
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error(), market::MarketError::unavailable("Rithmic did not answer template 14 within 20s"));

  // The flag is set directly on the rules, so the plant is still up and the refusal comes from
  // admission alone.
  s->request_rules().set_forced_logout(true);
  auto refused = run(s->request(plant, RequestKind::reference_data, 0, ref));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), market::MarketError::unavailable(kForcedLogoutText));
  // The count is 2 because the request that timed out had been admitted and sent; only the refused
  // one is left out.
  EXPECT_EQ(s->request_rules().count(templates::kRequestReferenceData), 2u) << "refusals are not counted";
}

TEST_F(SessionOnFake, RestartClosesTheLivePlantBeforeTheNewLogin) {
  auto s = make();
  ASSERT_TRUE(run(s->connect()));
  // The old plant is held across the restart so that the test can see it close and tell it from
  // its successor.
  auto old = *s->ticker_plant();
  const auto generation = s->generation();
  ASSERT_TRUE(run(s->restart()));
  EXPECT_TRUE(until([&] { return !old->is_open(); }));
  EXPECT_EQ(s->generation(), generation + 1);
  EXPECT_NE(*s->ticker_plant(), old);
  EXPECT_EQ(s->status(), P{P::Live{}});
}

TEST_F(SessionOnFake, HealthFiguresAndTheHistoryRefusalNote) {
  auto s = make();
  EXPECT_FALSE(s->health().latency_ms);
  EXPECT_FALSE(s->health().last_message_at);
  // The second argument is divided by 1000 and rounded to a whole number: 1499 gives 1.0, while
  // 1500 gives 2.0.
  s->note_data(core::Timestamp{5}, 1'499);
  EXPECT_EQ(s->health().latency_ms, 1.0);
  EXPECT_EQ(s->health().last_message_at, core::Timestamp{5});
  s->note_data(core::Timestamp{5}, 1'500);
  EXPECT_EQ(s->health().latency_ms, 2.0);

  ASSERT_TRUE(run(s->connect()));
  // The ticker plant is already logged in, so only the history login meets this refusal.
  fake.refuse_login(std::vector<std::string>{"13", "no history permission"});
  auto history = run(s->history_plant());
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().text, "Rithmic refused the history login: no history permission (code 13)");
  const auto health = s->health();
  // A refused history login lowers health to degraded and not to down, because the ticker plant is
  // unaffected.
  EXPECT_EQ(health.status, core::HealthStatus::degraded);
  EXPECT_EQ(health.message, "Rithmic refused history for this login. Prices stay live; charts show only what is saved.");
}

TEST_F(SessionOnFake, HistoryPlantIsLoggedInOnceAndWatched) {
  auto s = make();
  EXPECT_EQ(run(s->history_plant()).error().text, "the Rithmic connection is not started");
  ASSERT_TRUE(run(s->connect()));
  // Two requests at once share one login.
  auto a = boost::asio::co_spawn(io, s->history_plant(), boost::asio::use_future);
  auto b = boost::asio::co_spawn(io, s->history_plant(), boost::asio::use_future);
  ASSERT_TRUE(until([&] {
    return a.wait_for(0s) == std::future_status::ready && b.wait_for(0s) == std::future_status::ready;
  }));
  // A future gives up its result only once, so both are kept in locals for the checks that follow.
  auto pa = a.get(), pb = b.get();
  ASSERT_TRUE(pa && pb);
  EXPECT_EQ(*pa, *pb);
  // One login is the ticker plant's and the other is the history login that both callers share.
  EXPECT_EQ(logins(), 2u);
  EXPECT_EQ(dynamic_cast<const rprotocol::RequestLogin&>(*fake.requests(templates::kRequestLogin)[1].message)
                .infra_type(),
            rprotocol::RequestLogin::HISTORY_PLANT);

  // Rithmic forcing the history plant out is the login's forced logout.
  fake.force_logout(InfraType::history);
  ASSERT_TRUE(phase_becomes(s, (P{P::Reconnecting{1, "logged out by Rithmic"}})));
  EXPECT_EQ(logged("plant=history after=LogInOnce").size(), 1u);
  // While the relogin is pending, a history request gets the forced logout text and does not start
  // a login of its own.
  EXPECT_EQ(run(s->history_plant()).error().text, kForcedLogoutText);
  advance(1s);
  ASSERT_TRUE(phase_becomes(s, P{P::Live{}}));
  // The relogin made a new generation: the next history request logs in again.
  auto again = run(s->history_plant());
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_NE(*again, *pa);
}

}  // namespace
}  // namespace corvane::rithmic
