#pragma once
// A logged-in market-data session on the fake server and the broker of its login, for
// the tests of the account side and the order paths. Time moves only on the fake clock;
// the back-off jitter reads a second fake clock standing at 0 (the factor 0.8).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>

#include "order_plants.hpp"
#include "rithmic/account/rithmic_broker.hpp"
#include "rithmic/proto/session.pb.h"
#include "support/fake_rithmic_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvane::rithmic {

// Wednesday 16 December 2026, 10:00 in New York: a plain trading day for the fills.
inline constexpr core::Timestamp kTradingMorning{1'797'433'200'000'000'000};

class BrokerOnFake : public testing::FakeRithmicTest {
 protected:
  BrokerOnFake() : FakeRithmicTest(kTradingMorning) {}
  void TearDown() override {
    end_login();
    FakeRithmicTest::TearDown();
  }

  // Stops the broker and the session of make() and drops both (a test of several logins
  // calls it between them).
  void end_login() {
    if (broker) broker->stop();
    // The session's stop waits (on the fake clock) for its plants' logouts.
    if (session) boost::asio::co_spawn(io, session->stop(), boost::asio::detached);
    for (int i = 0; i < 4; ++i) advance(std::chrono::seconds(30));
    broker.reset();
    session.reset();
  }

  // A logged-in market-data session on `system` and its broker, not opened yet; its
  // guards against sending twice are `guards` (a set of its own when none).
  void make(std::string system = "Rithmic Test", std::shared_ptr<SendGuards> guards = nullptr) {
    RithmicCredentials login{"trader", "fake-password-1", system, fake.url()};
    auto s = RithmicSession::create(login, rithmic_connection_id(system), {io.get_executor(), clock, jitter});
    ASSERT_TRUE(s) << s.error();
    session = *s;
    auto connected = run(session->connect());
    ASSERT_TRUE(connected) << connected.error().reason;
    broker = RithmicBroker::create(session, {jitter, std::move(guards)});
  }

  void open_and_wait_live() {
    broker->open();
    ASSERT_TRUE(until([&] { return phase() == core::ConnectionPhase{core::ConnectionPhase::Live{}}; })) << phase().phrase();
  }

  core::ConnectionPhase phase() const { return broker->connection().phase(); }

  // Logins of the account plants the fake has seen.
  std::size_t account_logins() const {
    std::size_t n = 0;
    for (const auto& r : fake.requests(10))
      if (const auto* m = dynamic_cast<const rprotocol::RequestLogin*>(r.message.get()))
        n += m->infra_type() == rprotocol::RequestLogin::ORDER_PLANT || m->infra_type() == rprotocol::RequestLogin::PNL_PLANT;
    return n;
  }

  bool logged(std::string_view text) const { return !log.lines_with(text).empty(); }

  std::shared_ptr<async::FakeClock> jitter = std::make_shared<async::FakeClock>(core::Timestamp{0});
  testing::LogCapture log;
  std::shared_ptr<RithmicSession> session;
  std::shared_ptr<RithmicBroker> broker;
};

}  // namespace corvane::rithmic
