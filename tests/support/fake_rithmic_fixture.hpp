#pragma once
// A fake R|Protocol server on loopback and a fake clock, sharing one io_context that
// the test drives from its own thread (support/io_loop.hpp).
#include <memory>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "core/instrument.hpp"
#include "fake_rithmic.hpp"
#include "tape.hpp"
#include "rithmic/plant.hpp"
#include "support/io_loop.hpp"

namespace corvane::testing {

class FakeRithmicTest : public ::testing::Test {
 protected:
  FakeRithmicTest() : fake(io.get_executor(), fake_options()) {}
  // The fake on the test's clock, started at `utc_start`: its event times (fills,
  // reports) and delays follow the clock the code under test reads.
  explicit FakeRithmicTest(core::Timestamp utc_start)
      : clock(std::make_shared<async::FakeClock>(utc_start)), fake(io.get_executor(), on_clock(clock)), fake_on_clock_(true) {}

  void SetUp() override { fake.start(); }
  void TearDown() override {
    fake.stop();
    run_ready(io);
  }

  static fake_rithmic::Options fake_options() { return {}; }
  static fake_rithmic::Options on_clock(std::shared_ptr<async::Clock> c) {
    auto o = fake_options();
    o.clock = std::move(c);
    return o;
  }

  // The front month of a root the fake serves (NQ, ES, MNQ, MES on CME) on the date of
  // the fake's clock: a contract it lists whatever day the test runs.
  std::string front(const std::string& root, const std::string& exchange = "CME") const {
    const auto now = fake_on_clock_ ? clock->utc_now() : async::system_clock()->utc_now();
    const auto c = fake_rithmic::front_month(root, exchange, core::utc_date(now));
    EXPECT_TRUE(c) << root;
    return c ? c->symbol : root;
  }

  rithmic::PlantConfig plant_config(rithmic::InfraType plant) const {
    rithmic::PlantConfig c;
    c.primary_url = fake.url();
    c.user = "trader";
    c.password = "fake-password-1";
    c.system_name = "Rithmic Test";
    c.infra_type = plant;
    return c;
  }

  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return run_task(io, std::move(op));
  }

  template <class Pred>
  bool until(Pred done) {
    return run_until(io, std::move(done));
  }

  // Moves the fake clock and lets every woken task run.
  void advance(std::chrono::nanoseconds d) {
    clock->advance(d);
    run_ready(io);
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  fake_rithmic::FakeRithmic fake;

 private:
  bool fake_on_clock_ = false;
};

}  // namespace corvane::testing
