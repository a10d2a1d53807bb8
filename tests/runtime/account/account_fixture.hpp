/*
 * Builds an account module whose outside dependencies are all under the test's control. A test
 * calls make, then start, waits with settled and reads the published states with events.
 * Coroutines and module tasks share one io context, and blocking work goes to a pool of two
 * threads. The subscription opens while the fixture is constructed, so it also catches what the
 * module publishes at its start.
 */
#pragma once
// The account module's test fixture: the module over a stand-in cloud (CloudStandIn),
// scripted keyring and file stores, a fake clock and a bus whose `account` events the
// test reads back.
#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/tool.hpp"
#include "host/tool_registry.hpp"
#include "runtime/account/account_module.hpp"
#include "runtime/redaction.hpp"
#include "support/cloud_stand_in.hpp"
#include "support/io_loop.hpp"
#include "support/runtime_log.hpp"
#include "support/scripted_secrets.hpp"

namespace corvane::runtime::account::test {

namespace asio = boost::asio;
namespace json = core::json;
using corvane::testing::CloudStandIn;
using corvane::testing::ScriptedSecrets;
using protocol::AccountPhase;
using protocol::AccountState;

inline constexpr std::string_view kSession = "account.session";
inline const cloud::CloudUser kPat{"usr_1", "pat@example.com", "Pat"};

// The refresh text is inserted without JSON escaping, so it must not contain quotes or
// backslashes.
inline std::string kept_json(std::string_view refresh, std::int64_t verified_at = 1'700'000'000'000'000'000) {
  return std::string(R"({"refresh_token":")") + std::string(refresh) +
         R"(","user":{"id":"usr_1","email":"pat@example.com","name":"Pat"},"verified_at":)" +
         std::to_string(verified_at) + "}";
}

struct AccountTest : ::testing::Test {
  std::shared_ptr<AccountModule> make(bool cloud_on = true) {
    // With cloud_on false the module gets no address at all, which differs from a cloud that fails
    // to answer.
    std::optional<std::string> url;
    if (cloud_on) url = cloud.origin();
    auto made = AccountModule::make(
        {url, secrets::SecretStore(keyring, file, false), bus, clock, io.get_executor(), &blocking, "0.1.0"});
    EXPECT_TRUE(made);
    // A failed make is reported above and then gives null, because an ASSERT cannot be used in a
    // function that returns a value.
    return made.value_or(nullptr);
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }
  void start(const std::shared_ptr<AccountModule>& module) {
    for (auto& task : module->start(host::ModuleContext{bus, nullptr, clock, io.get_executor()}))
      tasks.push_back(std::move(task));
  }
  bool settled(const std::shared_ptr<AccountModule>& module) {
    return corvane::testing::run_until(io, [&] {
      auto s = module->state();
      // Both parts are needed, since the phase can leave loading while a check is still running.
      return s.phase != AccountPhase::loading && !s.checking;
    });
  }
  // The states published since the last call.
  std::vector<AccountState> events() {
    std::vector<AccountState> out;
    // This drains what is already queued and never waits, so the module's work has to run first.
    while (auto got = events_.receiver.try_recv()) {
      auto* event = std::get_if<host::BusEventPtr>(&*got);
      if (!event) continue;
      auto state = json::from_text<AccountState>((*event)->json());
      EXPECT_TRUE(state);
      if (state) out.push_back(*state);
    }
    return out;
  }

  // Declared first and so destroyed last, after the members that use it.
  asio::io_context io;
  async::BlockingPool blocking{2};
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(core::Timestamp{1'800'000'000'000'000'000});
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<ScriptedSecrets> keyring = std::make_shared<ScriptedSecrets>(false);
  std::shared_ptr<ScriptedSecrets> file = std::make_shared<ScriptedSecrets>(true);
  CloudStandIn cloud{io};
  // Room for every event of the racing test, so that none is skipped.
  host::Subscription events_ = [this] {
    (void)bus->register_topic(std::string(kAccountTopic), 4096, 0);
    // The topic has to be registered with its capacity before anything subscribes to it.
    return *bus->subscribe(kAccountTopic);
  }();
  // Declared last, so the task handles go first, while the clock, bus and io context still exist.
  std::vector<async::TaskHandle<void>> tasks;
};

}  // namespace corvane::runtime::account::test
