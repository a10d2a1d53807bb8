// Launch and reload tickets: the store on a fake monotonic clock, and the hello answer
// and its proofs over a loopback WebSocket.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "core/generated_id.hpp"
#include "runtime/launch_tickets.hpp"
#include "ws_fixture.hpp"

namespace corvane::runtime::testing {
namespace {

using namespace std::chrono_literals;

const std::regex kTicket("tst_[0-9a-f]{64}");

TEST(TicketStore, ReloadTicketsLastWhileHeldAndSixtySecondsAfter) {
  auto store = TicketStore::create(nullptr);
  ASSERT_TRUE(store.has_value());
  async::MonoTime t0{};
  auto ticket = (*store)->mint_reload(t0);
  ASSERT_TRUE(ticket.has_value());
  EXPECT_TRUE(std::regex_match(*ticket, kTicket));
  EXPECT_TRUE((*store)->check(*ticket, t0 + 1h));  // held by a live connection
  (*store)->release(*ticket, t0 + 1h);
  struct Case {
    async::Duration after_release;
    bool accepted;
  };
  for (auto [after, accepted] : {Case{0s, true}, Case{59s, true}, Case{59'999ms, true}, Case{60s, false},
                                 Case{-5s, true}})  // a clock that went backwards
    EXPECT_EQ((*store)->check(*ticket, t0 + 1h + after), accepted) << after.count();

  // A mint purges released tickets past their grace; the refused one is gone for good.
  ASSERT_TRUE((*store)->mint_reload(t0 + 1h + 61s));
  EXPECT_FALSE((*store)->check(*ticket, t0 + 1h));
  // Launch tickets off: a ticket of the right form that is not a reload ticket, or an
  // empty one, is refused.
  EXPECT_FALSE((*store)->check("tst_" + std::string(64, 'a'), t0));
  EXPECT_FALSE((*store)->check("", t0));
}

TEST(TicketStore, ALaunchTicketIsTakenOnceAndReplacedAtOnce) {
  std::vector<std::string> printed;
  int n = 0;
  auto mint = [&]() -> std::expected<std::string, std::string> { return fmt::format("tst_{:064}", ++n); };
  auto store = TicketStore::create([&](std::string_view t) { printed.emplace_back(t); }, mint);
  ASSERT_TRUE(store.has_value());
  auto first = *(*store)->current();
  EXPECT_FALSE((*store)->check(first + "0", {}));  // another length
  EXPECT_FALSE((*store)->check(first.substr(0, 67), {}));
  EXPECT_TRUE((*store)->check(first, {}));
  EXPECT_FALSE((*store)->check(first, {}));
  ASSERT_EQ(printed.size(), 1u);  // exactly one new launch line
  EXPECT_EQ(printed[0], *(*store)->current());
  EXPECT_NE(printed[0], first);
}

class HelloTickets : public ::testing::Test {
 protected:
  void SetUp() override {
    auto store = TicketStore::create(nullptr, [this]() -> std::expected<std::string, std::string> {
      if (broken) return std::unexpected(std::string("the random source failed"));
      return core::random_token("tst_");
    });
    ASSERT_TRUE(store.has_value());
    tickets = *store;
    rt.ws->tickets = tickets;
  }
  void TearDown() override {
    for (int i = 0; i < 20'000'000 && rt.ws->open_connections.get() > 0; ++i) std::this_thread::yield();
    server.stop();
  }
  json::Value hello_with_ticket(WsClient& c, const std::string& ticket) {
    c.send(R"({"jsonrpc":"2.0","id":1,"method":"session.hello","params":{"ticket":")" + ticket + R"("}})");
    return c.read_json();
  }

  TestRuntime rt;
  WsServer server{rt};
  std::shared_ptr<TicketStore> tickets;
  std::atomic<bool> broken{false};
};

TEST_F(HelloTickets, AProvenHelloCarriesAReloadTicketThatProvesTheNext) {
  std::string reload;
  {
    WsClient first(server.port());
    auto hello = js(first.hello());
    const auto& result = *hello.find("result");
    reload = result.find("reloadTicket")->as_string();
    EXPECT_TRUE(std::regex_match(reload, kTicket));
    EXPECT_FALSE(result.find("token"));
    // While the first connection is open its ticket proves a second one.
    WsClient second(server.port());
    auto again = hello_with_ticket(second, reload);
    ASSERT_TRUE(again.find("result")) << json::to_text(again);
    EXPECT_EQ(again.find("result")->find("token")->as_string(), rt.ws->token);
    EXPECT_NE(again.find("result")->find("reloadTicket")->as_string(), reload);
  }
  for (int i = 0; i < 20'000'000 && rt.ws->open_connections.get() > 0; ++i) std::this_thread::yield();
  rt.clock->advance(59s);
  WsClient later(server.port());
  EXPECT_TRUE(hello_with_ticket(later, reload).find("result"));
  rt.clock->advance(1s);
  WsClient too_late(server.port());
  auto refused = hello_with_ticket(too_late, reload);
  EXPECT_EQ(refused.find("error")->find("code")->as_int(), -32001);
}

TEST_F(HelloTickets, AFailingRandomSourceAnswersAnInternalError) {
  broken = true;
  WsClient c(server.port());
  auto hello = js(c.hello());
  ASSERT_TRUE(hello.find("error")) << json::to_text(hello);
  EXPECT_EQ(hello.find("error")->find("code")->as_int(), -32603);
  EXPECT_EQ(hello.find("error")->find("message")->as_string(), "the random source failed");
}

// Both hellos of a connection are written in the answer's own order, capabilities too.
TEST_F(HelloTickets, BothHellosKeepTheirKeyOrder) {
  WsClient c(server.port());
  auto first = c.hello();
  c.send(R"({"jsonrpc":"2.0","id":2,"method":"session.hello","params":{"pulse":true}})");
  auto second = c.read().value_or("");
  for (const auto* text : {&first, &second}) {
    std::size_t last = 0;
    for (std::string_view k : {"serverVersion", "protocolVersion", "connectionId", "environment", "serverTime",
                               "defaultLayoutId", "capabilities", "methods", "topics", "toolCount", "market", "intel",
                               "mcp", "agents"}) {
      auto at = text->find(fmt::format("\"{}\":", k), last);
      ASSERT_NE(at, std::string::npos) << k << " in " << *text;
      last = at;
    }
  }
  EXPECT_NE(first.find(R"("reloadTicket":)"), std::string::npos);
  EXPECT_EQ(second.find(R"("reloadTicket":)"), std::string::npos);
  EXPECT_NE(second.find(R"("pulseMs":)"), std::string::npos);
}

}  // namespace
}  // namespace corvane::runtime::testing
