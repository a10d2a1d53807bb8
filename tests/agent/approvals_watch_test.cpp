// The approvals watch with a real invoker: an agent's modify call waiting for the user
// turns its live session `needs_you`, and the user's answer turns it back.
#include <memory>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"

#include "agent/agent_service.hpp"
#include "agent/sessions_message.hpp"
#include "async/clock.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "store/agent_repo.hpp"
#include "support/quiet_observer.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;

// Echoes its input. The test needs only a registered tool whose modify risk makes a call wait for
// approval.
struct NoopHandler {
  using Input = protocol::AgentListSessionsInput;
  using Output = protocol::AgentListSessionsInput;
  host::ToolFuture<Output> run(Input in, host::ToolContext&) const { co_return in; }
};

class ApprovalsWatchTest : public ::testing::Test {
 protected:
  // The members, the service among them, exist before this body runs, so the session is stored
  // after start-up and is not live until something is appended to it.
  ApprovalsWatchTest() {
    EXPECT_TRUE(registry->register_tool(host::make_tool(host::ToolSpec::make("test.change", "Change", host::ToolRisk::modify),
                                                        std::make_shared<const NoopHandler>())));
    AgentSessionSummary s;
    s.id = core::SessionId("S15");
    s.provider = "codex";
    EXPECT_TRUE(store::AgentRepo(db).put_session(
        {"S15", "", "", "codex", std::nullopt, "supervised", "idle", 0, 0, json::to_text(s)}));
  }
  // An io_context that runs out of work stops, and poll then does nothing until restart. The loop
  // restarts after every poll that ran a handler and ends when one finds nothing ready.
  void drain() {
    io.restart();
    while (io.poll() > 0) io.restart();
  }
  AgentSessionStatus status() { return service->session_summary(core::SessionId("S15"))->status; }
  // Counting consumes the feed, so each call covers only the time since the last one.
  std::size_t upserts() {
    std::size_t n = 0;
    while (auto r = feed.try_recv()) n += r->index() == 0;
    return n;
  }

  // Declared first and so destroyed last, after the invoker that was given its executor.
  boost::asio::io_context io;
  store::Store db = fixtures::migrated_store();
  std::shared_ptr<host::Bus> bus = fixtures::analyst_bus();
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::ToolRegistry> registry = std::make_shared<host::ToolRegistry>();
  std::shared_ptr<host::Invoker> invoker = host::Invoker::make(registry, std::make_shared<corvane::testing::QuietObserver>(), clock, io.get_executor());
  std::shared_ptr<AgentService> service =
      AgentService::create({db, bus, clock, [](std::function<void()> job) { job(); }});
  async::Receiver<host::BusEventPtr> feed = std::move(*bus->subscribe(kSessionsTopic)).receiver;
};

TEST_F(ApprovalsWatchTest, AWaitingApprovalOfTheSessionShowsAsNeedsYouUntilAnswered) {
  auto watch = service->set_invoker(invoker, io.get_executor());
  ASSERT_TRUE(watch);
  auto other = host::Invoker::make(registry, std::make_shared<corvane::testing::QuietObserver>(), clock, io.get_executor());
  EXPECT_FALSE(service->set_invoker(other, io.get_executor()));  // the first link stays, no second watch

  // With no live session an approval changes nothing.
  host::ToolCall call;
  call.name = "test.change";
  call.origin = core::Origin::agent(core::SessionId("S15"), "codex");
  call.input = json::Value::object();
  auto first = async::spawn(io.get_executor(), invoker->invoke(call), "call");
  drain();
  ASSERT_EQ(invoker->pending_approvals().size(), 1u);
  EXPECT_EQ(upserts(), 0u);
  // Removes the first waiting call, so the single pending approval seen below can only be the
  // second one.
  invoker->drop_origin(call.origin);
  drain();

  ASSERT_TRUE(service->append_to_session(core::SessionId("S15"), Status{}));
  auto second = async::spawn(io.get_executor(), invoker->invoke(call), "call");
  drain();
  ASSERT_EQ(invoker->pending_approvals().size(), 1u);
  EXPECT_EQ(status(), AgentSessionStatus::needs_you);
  // Covers everything since the zero above: neither dropping the first call nor the append
  // published a summary, only the change to needs_you did.
  EXPECT_EQ(upserts(), 1u);

  host::ApprovalsResolveParams p;
  // The id and the preview hash must come from the same pending entry, the one being answered.
  p.approval_id = invoker->pending_approvals().front().id;
  p.preview_hash = invoker->pending_approvals().front().preview_hash;
  p.decision = host::ApprovalDecision::reject;
  auto resolved = async::spawn(io.get_executor(), invoker->resolve_approval(p, core::Origin::user()), "resolve");
  drain();
  EXPECT_TRUE(invoker->pending_approvals().empty());
  // A rejection ends the wait just as an approval would, so the session returns to idle with one
  // more upsert.
  EXPECT_EQ(status(), AgentSessionStatus::idle);
  EXPECT_EQ(upserts(), 1u);

  // Nothing changed: nothing written or published.
  service->refresh_all_statuses();
  EXPECT_EQ(upserts(), 0u);
  // Draining after the abort lets the watch finish on the io_context while the service and the
  // invoker still exist.
  watch->abort();
  drain();
}

}  // namespace
}  // namespace corvane::agent
