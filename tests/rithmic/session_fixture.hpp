#pragma once
// A Rithmic session against the fake server, on the fake clock: the fixture of the
// session's and the feeds' tests. Sessions made here are stopped at the end and every
// task of theirs is given the time to see it. Log lines are kept for assertions.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "rithmic/session.hpp"
#include "rithmic/wire.hpp"
#include "support/fake_rithmic_fixture.hpp"

namespace corvane::core {
inline void PrintTo(const ConnectionPhase& p, std::ostream* os) { *os << rithmic::status_text(p); }
}  // namespace corvane::core

namespace corvane::rithmic {

using namespace std::chrono_literals;
using P = core::ConnectionPhase;
using testing::run_ready;

class SessionOnFake : public testing::FakeRithmicTest {
 protected:
  SessionOnFake() = default;
  // The fake and the session on the test's clock, started at `utc_start`.
  explicit SessionOnFake(core::Timestamp utc_start) : FakeRithmicTest(utc_start) {}

  void SetUp() override {
    FakeRithmicTest::SetUp();
    log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(512);
    spdlog::default_logger()->sinks().push_back(log);
  }

  void TearDown() override {
    for (auto& s : sessions) stop(s);
    // Let every task of the old generations see it and end (reconnect pauses last up
    // to 72 s, the ticker plant task's wait 1 s).
    for (int i = 0; i < 4; ++i) advance(30s);
    sessions.clear();
    auto& sinks = spdlog::default_logger()->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), log), sinks.end());
    FakeRithmicTest::TearDown();
  }

  std::shared_ptr<RithmicSession> make(std::string password = "fake-password-1", std::string gateway = {},
                                       std::string system = "Rithmic Test") {
    RithmicCredentials login{"trader", std::move(password), system, gateway.empty() ? fake.url() : gateway};
    auto s = RithmicSession::create(login, rithmic_connection_id(system), {io.get_executor(), clock, jitter});
    EXPECT_TRUE(s) << s.error();
    sessions.push_back(*s);
    return *s;
  }

  // Runs an operation that may wait on the clock (the stop's bounded logouts, a paced
  // request): the network gets a moment of real time before the fake clock moves a
  // `step`, at most `steps` times.
  template <class T>
  T run_ticking(boost::asio::awaitable<T> op, std::chrono::nanoseconds step = 1s, int steps = 30) {
    auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
    for (int i = 0; i < steps; ++i) {
      if (testing::run_until(io, [&] { return done.wait_for(0s) == std::future_status::ready; }, 200ms)) break;
      advance(step);
    }
    return done.get();
  }

  // Spawns an operation, lets it arm a 20 s time limit (`armed` says when), then moves
  // the clock past it.
  template <class T, class Armed>
  T run_into_time_limit(boost::asio::awaitable<T> op, Armed armed) {
    auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
    // While a ticker plant task runs, its 1 s wait is the earliest deadline.
    EXPECT_TRUE(until([&] {
      return armed() && (clock->next_deadline() == clock->now() + 20s || clock->next_deadline() == clock->now() + 1s);
    }));
    run_ready(io);
    advance(20s);
    EXPECT_TRUE(until([&] { return done.wait_for(0s) == std::future_status::ready; }));
    return done.get();
  }

  void stop(const std::shared_ptr<RithmicSession>& s) { run_ticking(s->stop()); }

  // Lets fake time pass the way real time does: in small steps, with the network given
  // a moment after each, so heartbeats keep flowing.
  void pass(std::chrono::nanoseconds d) {
    for (; d > 0s; d -= std::min<std::chrono::nanoseconds>(d, 10s)) {
      advance(std::min<std::chrono::nanoseconds>(d, 10s));
      testing::run_until(io, [] { return false; }, 2ms);
    }
  }

  bool phase_becomes(const std::shared_ptr<RithmicSession>& s, const P& want) {
    return until([&] { return s->status() == want; });
  }

  // co_spawn's future wants a default-constructible result, which a plant is not.
  std::expected<LoggedInPlant, LoginFailure> login(const std::shared_ptr<RithmicSession>& s, InfraType plant) {
    using R = std::optional<std::expected<LoggedInPlant, LoginFailure>>;
    return *run([](std::shared_ptr<RithmicSession> s, InfraType plant) -> boost::asio::awaitable<R> {
      co_return co_await s->plant_login(plant);
    }(s, plant));
  }

  std::size_t logins() const { return fake.requests(templates::kRequestLogin).size(); }

  std::vector<std::string> logged(std::string_view part) const {
    std::vector<std::string> out;
    for (auto& line : log->last_formatted())
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }

  // Factor 1.0 exactly: reconnect pauses are 1, 2, 4 ... s.
  std::shared_ptr<async::FakeClock> jitter = std::make_shared<async::FakeClock>(core::Timestamp{5'000});
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> log;
  std::vector<std::shared_ptr<RithmicSession>> sessions;
};

}  // namespace corvane::rithmic
