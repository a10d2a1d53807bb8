// The connections service against a fake Rithmic: the life of one login, the
// gateway checks, the undo of a failed add or replacement, the start-up of saved
// logins with the retry schedule, and the no-Rithmic switch.
#include <deque>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "broker/router.hpp"
#include "fake_rithmic.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "rithmic/proto/session.pb.h"
#include "rithmic/session_state.hpp"
#include "runtime/connections/connections_start.hpp"
#include "runtime/connections/credentials_file.hpp"
#include "runtime/connections/rithmic_access.hpp"
#include "runtime/redaction.hpp"
#include "runtime/secrets/memory_store.hpp"
#include "store/store.hpp"
#include "support/io_loop.hpp"
#include "support/settings_rows.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::connections {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using host::ToolErrorCode;

// A connection's market-data side as the connections list reads it.
class FakeView final : public market::MarketDataProvider {
 public:
  // Both strings are taken by value and moved into members, so the string_views that id() and
  // name() return stay good for as long as the view itself lives.
  FakeView(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}
  std::string_view id() const override { return id_; }
  std::string_view name() const override { return name_; }
  asio::awaitable<market::MarketResult<core::Instrument>> instrument(core::InstrumentId id) override {
    co_return std::unexpected(market::MarketError::unknown_instrument(id.str()));
  }
  asio::awaitable<market::MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract) override {
    co_return std::nullopt;
  }
  // The health is ok whatever happens to the login. When a test sees "disconnected" or "Off." on a
  // connection, that status was therefore put there by the connections service and not by this
  // fake.
  core::ProviderHealth health() const override {
    core::ProviderHealth h;
    h.provider_id = id_;
    h.kind = core::ProviderKind::market_data;
    h.display_name = name_;
    h.status = core::HealthStatus::ok;
    return h;
  }

 private:
  std::string id_, name_;
};

// One scripted session: each login takes the next outcome from a queue, and the public counters
// let a test see how often this very object was logged in or out. Because every connect makes a
// new object, the counters also tell which session a call reached.
class FakeLive final : public LiveConnection {
 public:
  // view_ is built from the member id_, which works because id_ is declared before view_ and so is
  // initialised first. The parameter of the same meaning has already been moved from by then.
  FakeLive(std::string id, std::string name, std::deque<LoginOutcome> outcomes)
      : id_(std::move(id)), view_(std::make_shared<FakeView>(id_, std::move(name))), outcomes_(std::move(outcomes)) {}
  std::string id() const override { return id_; }
  std::shared_ptr<market::MarketDataProvider> market_data() const override { return view_; }
  // No broker side: this fake has market data alone, so anything that needs accounts has to be
  // answered without one.
  std::shared_ptr<broker::BrokerConnection> broker() const override { return nullptr; }
  asio::awaitable<LoginOutcome> login() override {
    ++logins;
    // An empty queue means success. A script of three unreachable outcomes therefore gives three
    // failed logins and a fourth that works, and an unscripted connection logs in at once.
    if (outcomes_.empty()) co_return LoginOutcome::logged_in();
    auto next = outcomes_.front();
    outcomes_.pop_front();
    co_return next;
  }
  asio::awaitable<void> logout() override {
    ++logouts;
    co_return;
  }
  // Accepts every account and notes only the ones switched on, in call order. Switching off
  // returns success but takes nothing out of the list.
  std::expected<void, std::string> set_order_entry(const std::string& account, bool on) override {
    if (on) order_entry.push_back(account);
    return {};
  }
  std::optional<std::vector<std::string>> order_entry_accounts() const override { return order_entry; }

  int logins = 0;
  int logouts = 0;
  std::vector<std::string> order_entry;

 private:
  std::string id_;
  std::shared_ptr<FakeView> view_;
  std::deque<LoginOutcome> outcomes_;
};

// Stands where the real Rithmic access would: it hands out FakeLive sessions and keeps them in
// `made`, oldest first, so a test can still inspect a session after the service has let go of it.
class FakeAccess final : public RithmicAccess {
 public:
  std::expected<std::shared_ptr<LiveConnection>, std::string> connect(const StoredLogin& login) override {
    auto profile = rithmic::rithmic_connection_id(login.system);
    // The script goes to this one connection. A test has to fill next_outcomes before the call
    // that connects, and a connection made after that starts with an empty script again.
    auto live = std::make_shared<FakeLive>(profile.id, profile.display_name, std::move(next_outcomes));
    // A moved-from deque is valid but its content is unspecified, so it is cleared to keep the old
    // script from reaching the next connection.
    next_outcomes.clear();
    made.push_back(live);
    logins.push_back(login);
    return live;
  }
  asio::awaitable<LoginOutcome> test_login(const StoredLogin& login) override {
    logins.push_back(login);
    co_return test_outcome;
  }
  std::vector<std::string> directory_addresses() const override { return {"wss://directory.example:443"}; }
  asio::awaitable<std::expected<std::vector<std::string>, rithmic::RithmicDirectoryError>> list_systems(
      std::string) override {
    // Systems and gateways share one counter, so a test can tell a cached answer from a fresh one
    // by the difference between two readings.
    ++directory_calls;
    co_return std::vector<std::string>{"Apex", "Rithmic Test"};
  }
  asio::awaitable<std::expected<std::vector<rithmic::GatewayEntry>, rithmic::RithmicDirectoryError>> list_gateways(
      std::string, std::string system) override {
    ++directory_calls;
    // Only Apex has a gateway. Any other system gets an empty list, which is a successful answer
    // and not a directory error.
    if (system == "Apex") co_return std::vector<rithmic::GatewayEntry>{{"Chicago Area", "wss://chicago.example:443"}};
    co_return std::vector<rithmic::GatewayEntry>{};
  }

  std::deque<LoginOutcome> next_outcomes;
  LoginOutcome test_outcome = LoginOutcome::logged_in();
  std::vector<std::shared_ptr<FakeLive>> made;
  std::vector<StoredLogin> logins;
  int directory_calls = 0;
};

// A login that passes every check as it stands. Tests change the password to tell an old login
// from its replacement, while the system, and with it the connection's id, stays the same.
RithmicLoginInput apex(std::string password = "apex-password-1", std::string gateway = "wss://gw.apex.example:443") {
  return {"Apex", std::move(gateway), "trader", std::move(password)};
}

// Holds everything that outlasts one run of the service: database, secrets, clock and fake access.
// The service itself is `c`, which build() can make anew over the same stores. `c` is declared
// last and so destroyed first, before the pool it was given a pointer to and the io_context whose
// executor it uses.
class ConnectionsTest : public ::testing::Test {
 protected:
  ConnectionsTest() : db(*store::Store::open_temp()) {}

  // Built here and not in the constructor, because a virtual SetUp lets the derived fixture build
  // over a different access.
  void SetUp() override { build(); }

  void build(bool no_rithmic = false) { build_with(access, no_rithmic); }
  // Calling this again in the middle of a test acts as a restart: the old connections are
  // replaced, while the saved rows and secrets stay.
  void build_with(std::shared_ptr<RithmicAccess> rithmic, bool no_rithmic = false) {
    ConnectionsOptions options;
    options.db = db;
    options.secrets = secrets;
    options.clock = clock;
    options.executor = io.get_executor();
    options.blocking = &pool;
    options.no_rithmic = no_rithmic;
    options.rithmic = std::move(rithmic);
    c = build_connections(std::move(options));
  }

  template <class T>
  T run(asio::awaitable<T> op) {
    return corvane::testing::run_task(io, std::move(op));
  }

  // A read that fails and a key that holds nothing both come back as nullopt.
  std::optional<std::string> secret(const std::string& key) {
    auto read = secrets.read_credential({core::CredentialStore::keyring, key});
    return read ? *read : std::nullopt;
  }
  // The row's stored text, as written.
  std::string row(std::string_view key) { return corvane::testing::settings_row(db, key); }
  // ASSERT_TRUE returns from this helper alone and needs a void function. After a failed statement
  // the test is marked failed but its body goes on.
  void exec(const std::string& sql) { ASSERT_TRUE(corvane::testing::exec_sql(db, sql)); }

  asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  async::BlockingPool pool{2};
  store::Store db;
  secrets::SecretStore secrets = secrets::SecretStore::in_memory();
  std::shared_ptr<FakeAccess> access = std::make_shared<FakeAccess>();
  Connections c;
};

TEST_F(ConnectionsTest, TheLifeOfOneLogin) {
  auto& conn = *c.connectors;
  auto added = run(conn.add_rithmic(apex()));
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(added->connection.id, "rithmic-apex");
  EXPECT_EQ(added->connection.enabled, true);
  EXPECT_EQ(added->stored_in, core::CredentialStore::keyring);
  // The secret is the whole login as JSON, kept under "rithmic." followed by the connection's id.
  auto kept = core::json::from_text<StoredLogin>(secret("rithmic.rithmic-apex").value_or(""));
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->password, "apex-password-1");
  // The saved login's password and user name are never shown from now on.
  EXPECT_EQ(scrub_private("trader with apex-password-1").view(), "[private] with [redacted]");
  // The settings row holds only a reference to the secret: store and key. User, gateway and
  // password are not in it.
  EXPECT_EQ(row("connections.configured"),
            R"([{"id":"rithmic-apex","kind":"rithmic","displayName":"Apex · Rithmic","systemName":"Apex",)"
            R"("credential":{"store":"keyring","key":"rithmic.rithmic-apex"},"enabled":true}])");

  // A second add of the same system never reaches Rithmic.
  auto again = run(conn.add_rithmic(apex()));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().code, ToolErrorCode::conflict);
  // The newest session is not the one the first add logged in, since that one has a login to its
  // count. The second add did make a session, but was refused before logging it in.
  EXPECT_EQ(access->made.back()->logins, 0);
  auto tested = run(conn.test_rithmic(apex()));
  ASSERT_TRUE(tested);
  // FakeAccess would answer this test with a successful login, so the false comes from the service
  // itself.
  EXPECT_FALSE(tested->ok);

  // Off: logged out, off the router, "Off.", the record kept.
  auto off = run(conn.set_enabled({" rithmic-apex ", false}));
  // The id was passed with a space on either side and still found its connection, so ids are
  // trimmed on the way in.
  ASSERT_TRUE(off) << off.error().message;
  EXPECT_EQ(off->connection.health.status, core::HealthStatus::disconnected);
  EXPECT_EQ(off->connection.health.message, "Off.");
  EXPECT_EQ(off->connection.enabled, false);
  // The front of `made` is the session of the first add, the one that was live when the switch
  // went off.
  EXPECT_EQ(access->made.front()->logouts, 1);
  EXPECT_EQ(c.set->market_router()->connections().size(), 0u);
  // A reconnect does not turn a connection on by itself; it is refused, and the session is left
  // alone.
  auto rec = run(conn.reconnect("rithmic-apex"));
  ASSERT_FALSE(rec);
  EXPECT_EQ(rec.error().message, "It is off: turn it on.");

  // On: started again from the saved login by a login loop.
  auto on = run(conn.set_enabled({"rithmic-apex", true}));
  ASSERT_TRUE(on) << on.error().message;
  EXPECT_EQ(on->connection.enabled, true);
  // The login runs in its own loop and need not be done when set_enabled answers, so the test
  // drives the io_context until the new session has had its one login.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return access->made.back()->logins == 1; }));
  auto reconnected = run(conn.reconnect("rithmic-apex"));
  ASSERT_TRUE(reconnected) << reconnected.error().message;
  // The count goes from 1 to 2 on the same object: a reconnect logs the existing session in again
  // and does not make a new one.
  EXPECT_EQ(access->made.back()->logins, 2);
  EXPECT_EQ(reconnected->connection.health.status, core::HealthStatus::ok);

  // A new password: the old session out, the new one in and kept.
  auto replaced = run(conn.replace_rithmic(apex("apex-password-2")));
  ASSERT_TRUE(replaced) << replaced.error().message;
  EXPECT_EQ(core::json::from_text<StoredLogin>(*secret("rithmic.rithmic-apex"))->password, "apex-password-2");
  // The replacement made one more session, so the one before the last is the session it took over
  // from.
  EXPECT_EQ(access->made[access->made.size() - 2]->logouts, 1);

  auto list = run(conn.list_credentials());
  ASSERT_EQ(list.credentials.size(), 1u);
  EXPECT_EQ(list.credentials[0].user, "trader");
  EXPECT_EQ(list.credentials[0].gateway, std::nullopt);  // a typed address is never shown
  EXPECT_EQ(list.credentials[0].state, CredentialState::stored);

  auto removed = run(conn.remove("rithmic-apex"));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->removed);
  EXPECT_EQ(secret("rithmic.rithmic-apex"), std::nullopt);
  // After a removal the row stays as an empty list. This differs from the empty text that row()
  // gives when no list was ever saved.
  EXPECT_EQ(row("connections.configured"), "[]");
  EXPECT_TRUE(c.set->list().connections.empty());
  // Removing an id that is gone is a success that reports false, not an error.
  EXPECT_FALSE(run(conn.remove("rithmic-apex"))->removed);
}

// The tools as the invoker runs them: each call's one line, and approval previews of a
// typed login that hold its system alone.
TEST_F(ConnectionsTest, TheToolsWordTheirCallsAndPreviewNoLogin) {
  host::ToolRegistry registry;
  ASSERT_TRUE(c.module->register_tools(registry));
  host::ToolContext ctx;
  // Returns the tool's one line. A failed call gives "<failed>", so it cannot be mistaken for a
  // tool that succeeded and has no line, which gives nullopt. The checks are EXPECTs because an
  // ASSERT cannot be used in a lambda that returns a value.
  auto call = [&](std::string_view name, core::json::Value input) {
    auto tool = registry.get(std::string(name));
    EXPECT_TRUE(tool) << name;
    auto reply = run(tool->run(std::move(input), ctx));
    EXPECT_TRUE(reply) << name << ": " << reply.error().message;
    return reply ? reply->summary : std::optional<std::string>("<failed>");
  };
  const auto login = core::json::to_value(apex());
  // Doubled braces are literal ones to fmt, so the text for rithmic-apex becomes
  // {"id":"rithmic-apex"}.
  auto id = [](std::string_view id) { return *core::json::from_text<core::json::Value>(fmt::format(R"({{"id":"{}"}})", id)); };
  auto empty = core::json::Value::object();

  EXPECT_EQ(call("connections.list", empty), "0 connections");
  EXPECT_EQ(call("connections.list_credentials", empty), "0 saved");
  EXPECT_EQ(call("connections.add_rithmic", login), "Added Apex · Rithmic");
  // The number is put before a fixed word, so a single connection also reads "connections".
  EXPECT_EQ(call("connections.list", empty), "1 connections");
  EXPECT_EQ(call("connections.list_credentials", empty), "1 saved");
  EXPECT_EQ(call("connections.test_credential", id("rithmic-apex")), std::nullopt);
  EXPECT_EQ(call("connections.set_enabled", *core::json::from_text<core::json::Value>(R"({"id":"rithmic-apex","enabled":false})")),
            "Apex · Rithmic off");
  EXPECT_EQ(call("connections.set_enabled", *core::json::from_text<core::json::Value>(R"({"id":"rithmic-apex","enabled":true})")),
            "Apex · Rithmic on");
  // Waits for the login loop that the switch started, so that the reconnect below acts on a
  // session that has settled.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return access->made.back()->logins == 1; }));
  // A reconnect's line is the health message whole; none without one, empty when empty.
  EXPECT_EQ(call("connections.reconnect", id("rithmic-apex")), "Connected");
  ReconnectHandler reconnect(c.connectors);
  ConnectionsReconnectOutput answered;
  // A fresh output has no message at all, which must stay apart from a message that is present but
  // empty.
  EXPECT_EQ(reconnect.summary(answered), std::nullopt);
  answered.connection.health.message = "";
  EXPECT_EQ(reconnect.summary(answered), "");
  EXPECT_EQ(call("connections.replace_rithmic", core::json::to_value(apex("apex-password-2"))),
            "Changed the login of Apex · Rithmic");
  EXPECT_EQ(call("connections.test_rithmic", login), std::nullopt);
  EXPECT_EQ(call("connections.remove", id("rithmic-apex")), std::nullopt);

  // The connection was removed above, and the previews still work: they are made from the input
  // alone and need nothing saved or live.
  for (const auto* name : {"connections.add_rithmic", "connections.test_rithmic", "connections.replace_rithmic"}) {
    auto preview = run(registry.get(name)->preview(login, ctx));
    ASSERT_TRUE(preview) << name;
    EXPECT_EQ(core::json::to_text(*preview), R"({"system":"Apex"})") << name;
    // Its login keys are masked in every copy of the call.
    const auto& redact = registry.get(name)->spec().redact;
    for (const auto* key : {"gateway", "user", "password"})
      EXPECT_NE(std::find(redact.begin(), redact.end(), key), redact.end()) << name << " " << key;
  }
}

TEST_F(ConnectionsTest, LoginChecksAndGateways) {
  // One login and what must come of it. Either the error text is set and the login is refused, or
  // it is empty and the gateway must resolve to the given address.
  struct Case {
    RithmicLoginInput input;
    std::string error;  // empty: resolves
    std::string gateway = {};
  };
  const Case cases[] = {
      {{" ", "wss://a", "u", "p"}, "system is required"},
      {{"Apex", "", "u", "p"}, "gateway is required"},
      {{"Apex", "wss://a", " ", "p"}, "user is required"},
      {{"Apex", "wss://a", "u", ""}, "password is required"},
      {{"Apex", "http://x", "u", "p"}, "gateway must be a wss:// URL (the firm's Rithmic gateway)"},
      {{"Apex", "WSS://gw.example", "u", "p"}, "gateway must be a wss:// URL (the firm's Rithmic gateway)"},
      {{"Apex", "ws://gw.example:80", "u", "p"}, "gateway must be a wss:// URL (the firm's Rithmic gateway)"},
      {{"Apex", "ws://localhost:9000", "u", " "}, "", "ws://localhost:9000"},
      {{"Apex", "ws://[::1]:9000/x", "u", "p"}, "", "ws://[::1]:9000/x"},
      {{"Apex", "chicago AREA", "u", "p"}, "", "wss://chicago.example:443"},
      {{"Apex", "Europe", "u", "p"}, "Rithmic lists no gateway \u201cEurope\u201d for Apex."},
  };
  for (const auto& k : cases) {
    auto r = run(c.connectors->resolve_login(k.input));
    if (k.error.empty()) {
      ASSERT_TRUE(r) << k.input.gateway << ": " << r.error().message;
      EXPECT_EQ(r->gateway, k.gateway);
    } else {
      ASSERT_FALSE(r) << k.input.gateway;
      EXPECT_EQ(r.error().message, k.error);
      // Each refusal in the table has the same code, the unknown gateway name included, so a
      // caller sees wrong input and not an outage.
      EXPECT_EQ(r.error().code, ToolErrorCode::invalid_input);
    }
  }
  auto named = run(c.connectors->resolve_login({"Apex", "chicago area", "u", "p"}));
  // The name is kept in the directory's spelling, not in the one that was typed.
  EXPECT_EQ(named->gateway_name, "Chicago Area");

  // Directory answers are reused for ten minutes.
  int asked = access->directory_calls;
  // The table above has already fetched Apex's gateways to look up its names. The fake clock is
  // not moved in this test, so that answer stays fresh.
  auto dir = run(c.connectors->rithmic_directory({"Apex"}));
  EXPECT_EQ(dir.systems, (std::vector<std::string>{"Apex", "Rithmic Test"}));
  EXPECT_EQ(dir.gateways, std::vector<std::string>{"Chicago Area"});
  EXPECT_EQ(dir.problem, std::nullopt);
  (void)run(c.connectors->rithmic_directory({"Apex"}));
  EXPECT_EQ(access->directory_calls, asked + 1);  // the systems once; the gateways were cached
  auto none = run(c.connectors->rithmic_directory({"Rithmic Test"}));
  // An empty gateway list is reported as a problem inside a normal answer, with advice on what to
  // type, and does not fail the call.
  EXPECT_EQ(none.problem, "Rithmic lists no gateways for Rithmic Test. Type the gateway's address instead.");
}

TEST_F(ConnectionsTest, ARefusedAddLeavesNothingAndShowsNoSecret) {
  // The refusal text carries what must not be shown in three forms: the password, the full gateway
  // address and its bare host name.
  access->next_outcomes = {LoginOutcome::refused(
      "Rithmic refused the login: bad password apex-password-9 at wss://gw.apex.example:443 (gw.apex.example)")};
  auto r = run(c.connectors->add_rithmic(apex("apex-password-9")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ToolErrorCode::rejected);
  EXPECT_FALSE(r.error().retryable);
  // The password becomes [redacted]. The address with scheme and port and the host in brackets
  // each become [gateway], so matching the full address alone would not be enough.
  EXPECT_EQ(r.error().message, "Rithmic refused the login: bad password [redacted] at [gateway] ([gateway])");
  // The session is logged out even though its login was refused, so a failed add leaves no session
  // open.
  EXPECT_EQ(access->made.back()->logouts, 1);
  EXPECT_EQ(secret("rithmic.rithmic-apex"), std::nullopt);
  EXPECT_EQ(row("connections.configured"), "");

  // An unreachable gateway may answer later, so this failure is retryable with code unavailable,
  // while the refusal above is final until the login changes.
  access->next_outcomes = {LoginOutcome::unreachable("cannot reach Rithmic: timed out")};
  auto u = run(c.connectors->add_rithmic(apex()));
  ASSERT_FALSE(u);
  EXPECT_EQ(u.error().code, ToolErrorCode::unavailable);
  EXPECT_TRUE(u.error().retryable);
}

TEST_F(ConnectionsTest, AFailedSaveGivesTheKeyItsLoginBack) {
  // A login kept under the key by a record this build cannot read.
  ASSERT_TRUE(secrets.save("rithmic.rithmic-apex", "the earlier login"));
  // This record lacks `kind`, so the saved list cannot be read. The add needs the list to extend
  // it, and therefore fails after its login has already worked.
  exec(R"(INSERT INTO settings VALUES ('connections.configured', '[{"id":"rithmic-apex"}]', 1))");
  auto r = run(c.connectors->add_rithmic(apex()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ToolErrorCode::internal);
  // Finding the text at position 0 makes this a check of the beginning only, so the rest of the
  // message is free to vary.
  EXPECT_EQ(r.error().message.rfind("cannot save the connection: json: missing field `kind`", 0), 0u)
      << r.error().message;
  EXPECT_EQ(secret("rithmic.rithmic-apex"), "the earlier login");
  // The unreadable list is left exactly as it was. Writing a new list over it would lose the
  // records in it.
  EXPECT_EQ(row("connections.configured"), R"([{"id":"rithmic-apex"}])");
  // The login had succeeded, but a connection that cannot be saved is not kept running either.
  EXPECT_EQ(access->made.back()->logouts, 1);

  // Without an earlier login the kept one is deleted again.
  exec("DELETE FROM settings");
  ASSERT_TRUE(secrets.remove({core::CredentialStore::keyring, "rithmic.rithmic-apex"}));
  // An object in place of the list fails the save in another way. The table was emptied first, so
  // this plain INSERT meets no row with the same key.
  exec(R"(INSERT INTO settings VALUES ('connections.configured', '{"not":"a list"}', 1))");
  ASSERT_FALSE(run(c.connectors->add_rithmic(apex())));
  EXPECT_EQ(secret("rithmic.rithmic-apex"), std::nullopt);
}

TEST_F(ConnectionsTest, AFailedRewriteOfAReplacementPutsThePreviousLoginBack) {
  ASSERT_TRUE(run(c.connectors->add_rithmic(apex("apex-password-1"))));
  // Made after the add, so the first save goes through and only the rewrite is aborted. The WHEN
  // clause keeps other settings writable.
  exec("CREATE TRIGGER no_rewrite BEFORE UPDATE ON settings WHEN NEW.key = 'connections.configured' "
       "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  auto r = run(c.connectors->replace_rithmic(apex("apex-password-2")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ToolErrorCode::internal);
  EXPECT_TRUE(r.error().message.starts_with("cannot save the connection: ")) << r.error().message;
  EXPECT_TRUE(r.error().message.ends_with(" Nothing changed.")) << r.error().message;
  // The new login must not stay in the store: the record still stands, and the next start would
  // log in with whatever lies under its key.
  EXPECT_EQ(core::json::from_text<StoredLogin>(*secret("rithmic.rithmic-apex"))->password, "apex-password-1");
  // The previous login is started again.
  ASSERT_TRUE(c.set->market_router()->provider_by_id("rithmic-apex"));
}

TEST_F(ConnectionsTest, StartUpRetriesAnUnreachableGatewayOnTheSchedule) {
  ASSERT_TRUE(run(c.connectors->add_rithmic(apex())));
  // A second saved login whose last field, enabled, is false. No secret is stored for it, which
  // does no harm because it is never started.
  ConnectionProvider off{"rithmic-topstep", ConnectionKind::rithmic, "TopStep · Rithmic", "TopStep",
                         core::CredentialRef{core::CredentialStore::keyring, "rithmic.rithmic-topstep"}, false};
  ASSERT_TRUE(store::ConnectionSettings(store::SettingsRepo(db)).add_rithmic(off, 2));

  // A new run over the same database and secrets.
  access->made.clear();
  build();
  // Set after the rebuild and before the start, so the script goes to the one session that the
  // start makes.
  access->next_outcomes = {LoginOutcome::unreachable("cannot reach Rithmic: refused"),
                           LoginOutcome::unreachable("cannot reach Rithmic: refused"),
                           LoginOutcome::unreachable("cannot reach Rithmic: refused")};
  auto tasks = run(start_connections(c, io.get_executor()));
  auto listed = c.set->info("rithmic-topstep");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->health.status, core::HealthStatus::disconnected);
  EXPECT_EQ(listed->health.message, "Off.");
  EXPECT_EQ(listed->enabled, false);

  // A session that exists and one sleeper on the clock together mean that the first login has
  // failed and the loop is waiting to retry.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return !access->made.empty() && clock->sleepers() == 1; }));
  ASSERT_EQ(access->made.size(), 1u);  // the switched-off login is never started
  // The wait doubles after each failure and is spread by up to a fifth either way: 0.8 to 1.2
  // seconds, then 1.6 to 2.4, then 3.2 to 4.8. The clock is moved by the exact time left, so each
  // round wakes the loop once.
  for (double nominal : {1.0, 2.0, 4.0}) {
    ASSERT_TRUE(corvane::testing::run_until(io, [&] { return clock->sleepers() == 1; }));
    auto due = *clock->next_deadline() - clock->now();
    auto wait = std::chrono::duration<double>(due).count();
    EXPECT_GE(wait, 0.8 * nominal);
    EXPECT_LT(wait, 1.2 * nominal);
    clock->advance(due);
  }
  // Three scripted failures and then the success of the empty script make four logins.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return access->made[0]->logins == 4; }));
  // The task ends once the login has worked; it does not stay on to watch the session.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return tasks[0].is_finished(); }));
  EXPECT_EQ(c.set->info("rithmic-apex")->health.status, core::HealthStatus::ok);
}

TEST_F(ConnectionsTest, TheNoRithmicSwitchRefusesEveryLogin) {
  // Replaces the service that SetUp built. The fake access is still passed in and would log in
  // gladly, so the refusals below come from the switch.
  build(true);
  auto r = run(c.connectors->add_rithmic(apex()));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, ToolErrorCode::unavailable);
  EXPECT_TRUE(r.error().retryable);
  EXPECT_EQ(r.error().message, kNoRithmicText);
  // A test of a login answers with ok false and the reason, where an add fails with an error.
  auto t = run(c.connectors->test_rithmic(apex()));
  ASSERT_TRUE(t);
  EXPECT_FALSE(t->ok);
  EXPECT_EQ(t->message, kNoRithmicText);
  // The directory is still answered with the switch on, since it takes no login.
  EXPECT_EQ(run(c.connectors->rithmic_directory({})).systems.size(), 2u);
}

TEST_F(ConnectionsTest, OrderEntrySwitches) {
  ASSERT_TRUE(run(c.connectors->add_rithmic(apex())));
  auto on = run(c.connectors->set_order_entry({"rithmic-apex", "A1", true}));
  ASSERT_FALSE(on);
  // FakeLive would accept any account, so this refusal is made by the service before the switch
  // reaches the session.
  EXPECT_EQ(on.error().message, "This connection has no accounts.");
  auto unknown = run(c.connectors->set_order_entry({"rithmic-x", "A1", true}));
  EXPECT_EQ(unknown.error().message, "no connection rithmic-x");
  // Off needs nothing live, and is saved.
  ASSERT_TRUE(store::ConnectionSettings(store::SettingsRepo(db)).set_order_entry({"rithmic-apex", "A1"}, true, 1));
  auto off = run(c.connectors->set_order_entry({" rithmic-apex", "A1 ", false}));
  ASSERT_TRUE(off) << off.error().message;
  // The id and the account were both given with a stray space, and the answer carries the trimmed
  // account.
  EXPECT_EQ(off->account_id, "A1");
  EXPECT_EQ(row("connections.orderEntry"), "[]");

  // A connection that starts again gets back its own saved switches, in their order.
  exec(R"(UPDATE settings SET value = '[{"connectionId":"rithmic-apex","accountId":"A2"},)"
       R"({"connectionId":"rithmic-other","accountId":"B1"},{"connectionId":"rithmic-apex","accountId":"A1"}]')"
       R"( WHERE key = 'connections.orderEntry')");
  // Off and on again makes a new session, and it is this new session that must receive the saved
  // switches.
  ASSERT_TRUE(run(c.connectors->set_enabled({"rithmic-apex", false})));
  ASSERT_TRUE(run(c.connectors->set_enabled({"rithmic-apex", true})));
  // Of the saved A2, B1 and A1, the B1 entry belongs to rithmic-other and is passed over; the
  // other two keep their saved order.
  EXPECT_EQ(access->made.back()->order_entry, (std::vector<std::string>{"A2", "A1"}));
}

TEST(CredentialsFile, Lines) {
  // One text for many rules: a comment line, a CRLF ending, an `export` prefix, spaces around the
  // equals sign, and quotes of both kinds. Only the first equals sign splits, so 'p=ss' stays
  // whole. The last of two gateway lines wins, and a line that is no pair is skipped.
  auto ok = parse_credentials(
      "# dev login\r\nexport RITHMIC_USERNAME = trader\nRITHMIC_PASSWORD='p=ss'\nRITHMIC_SYSTEM=\"Rithmic Test\"\n"
      "RITHMIC_GATEWAY=wss://old\nRITHMIC_GATEWAY=ws://127.0.0.1:9\nnot a pair\n");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->user, "trader");
  EXPECT_EQ(ok->password, "p=ss");
  EXPECT_EQ(ok->system, "Rithmic Test");
  EXPECT_EQ(ok->gateway, "ws://127.0.0.1:9");
  // This text has no gateway line either; the missing password is the one that is named.
  EXPECT_EQ(parse_credentials("RITHMIC_USERNAME=u\nRITHMIC_SYSTEM=s\n").error(),
            "the credentials file has no RITHMIC_PASSWORD");
  EXPECT_EQ(parse_credentials("RITHMIC_USERNAME=u\nRITHMIC_PASSWORD=p\nRITHMIC_SYSTEM=s\nRITHMIC_GATEWAY=http://x\n")
                .error(),
            "RITHMIC_GATEWAY must be a wss:// URL");
}

TEST_F(ConnectionsTest, ACredentialsFileOthersMayReadIsStillUsed) {
  testing::TempDir dir;
  auto file = dir.path() / "rithmic.env";
  // The stream is a temporary and closes at the end of this statement, so the file is complete
  // before its mode is changed and it is read.
  std::ofstream(file) << "RITHMIC_USERNAME=u\nRITHMIC_PASSWORD=pw-123456789\nRITHMIC_SYSTEM=Apex\n"
                         "RITHMIC_GATEWAY=wss://gw.example\n";
  ::chmod(file.c_str(), 0644);
  run(c.connectors->start_from_credentials_file(file));
  auto listed = c.set->info("rithmic-apex");
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->enabled, std::nullopt);  // no switch: nothing of it is saved
  // The login is live and listed, but no record of it is written, so it comes back only if the
  // file is read again.
  EXPECT_EQ(row("connections.configured"), "");
}

// The real Rithmic access against the fake R|Protocol server, on the fake clock.
class ConnectionsOnFakeRithmic : public ConnectionsTest {
 protected:
  // The base fixture is complete before `fake` is built, so io and clock can be used here.
  // Likewise `fake` is destroyed before them.
  ConnectionsOnFakeRithmic() : fake(io.get_executor(), fake_options(clock)) {}
  // The server starts first, so that its address is there for a login. Unlike the base fixture,
  // this one sets a broker router, which the account side of a connection is given to.
  void SetUp() override {
    fake.start();
    build_with(rithmic_access(io.get_executor(), clock));
    c.set->set_broker_router(broker::BrokerRouter::create(io.get_executor()));
  }
  // The order matters: shut the service down, move the clock two minutes so that waits still
  // pending can run out, then stop the server and run the handlers that are left while everything
  // they use is still alive.
  void TearDown() override {
    run(c.connectors->shutdown());
    for (int i = 0; i < 4; ++i) advance(30s);
    fake.stop();
    corvane::testing::run_ready(io);
  }
  static fake_rithmic::Options fake_options(std::shared_ptr<async::Clock> clock) {
    fake_rithmic::Options o;
    // Server and client share one clock, so advance() moves the timers of both sides together.
    o.clock = std::move(clock);
    return o;
  }
  // Moving the clock only makes timers due; the handlers run when the io_context is driven
  // afterwards.
  void advance(std::chrono::nanoseconds d) {
    clock->advance(d);
    corvane::testing::run_ready(io);
  }
  template <class Pred>
  bool until(Pred done) {
    return corvane::testing::run_until(io, std::move(done));
  }
  // Counts the login requests for the order and PnL plants since the server started, ended
  // sessions included. The market-data login is not counted.
  std::size_t account_plant_logins() const {
    std::size_t n = 0;
    for (const auto& r : fake.requests(10))
      if (const auto* m = dynamic_cast<const rprotocol::RequestLogin*>(r.message.get()))
        n += m->infra_type() == rprotocol::RequestLogin::ORDER_PLANT ||
             m->infra_type() == rprotocol::RequestLogin::PNL_PLANT;
    return n;
  }

  fake_rithmic::FakeRithmic fake;
};

TEST_F(ConnectionsOnFakeRithmic, SwitchingALoginOffEndsItsAccountPlantsForGood) {
  using rithmic::InfraType;
  auto added = run(c.connectors->add_rithmic({"Rithmic 01", fake.url(), "trader", "fake-password-1"}));
  ASSERT_TRUE(added) << added.error().message;
  // The account side follows the market-data login: both plants, then the account load.
  ASSERT_TRUE(until([&] { return !fake.requests(400).empty(); }));
  // One login for each of the two account plants.
  EXPECT_EQ(account_plant_logins(), 2u);
  EXPECT_EQ(fake.live_connections(InfraType::order), 1u);
  EXPECT_EQ(fake.live_connections(InfraType::pnl), 1u);

  auto off = run(c.connectors->set_enabled({added->connection.id, false}));
  ASSERT_TRUE(off) << off.error().message;
  // The account connections close on their own time after the switch has answered, so the test
  // waits until both are gone.
  ASSERT_TRUE(until([&] {
    return fake.live_connections(InfraType::order) == 0 && fake.live_connections(InfraType::pnl) == 0;
  }));
  // Ten minutes in steps of one, which gives a reconnect loop that was still alive many chances to
  // log in again.
  for (int i = 0; i < 10; ++i) advance(60s);
  // The total shows that no attempt was made at all. The live count below would miss one that came
  // and went.
  EXPECT_EQ(account_plant_logins(), 2u);
  EXPECT_EQ(fake.live_connections(InfraType::order), 0u);
}

}  // namespace
}  // namespace corvane::runtime::connections
