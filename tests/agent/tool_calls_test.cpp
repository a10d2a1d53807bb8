// The analyst's own tool calls in its transcript: the cut of a call's input and output
// at their byte bounds, back to a character boundary; the approval a held call waits for;
// the card an output carries; and the service's hooks with a real invoker: a live
// session's agent call is kept in order and a held one turns the session needs_you,
// while calls of the user, of outside clients and of sessions that are not live add
// nothing.
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "agent_fixture.hpp"

#include "agent/agent_service.hpp"
#include "agent/tool_calls.hpp"
#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "host/card.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "store/agent_repo.hpp"
#include "support/quiet_observer.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;
using host::ToolRisk;

// {"t":"<text>"}: eight bytes around the text.
json::Value holding(std::string text) { return json::Object{{"t", json::Value(std::move(text))}}; }

// A finished call with an output. A test that needs another status overwrites it afterwards, which
// is how a pending call with an output is made below.
host::CallResult ok_with(json::Value output) {
  host::CallResult r;
  r.ok = true;
  r.status = host::ToolCallStatus::ok;
  r.duration_ms = 12;
  r.output = std::move(output);
  return r;
}

TEST(ToolCallEvents, AnInputKeepsItsValueUpTo8000BytesAndBecomesACutTextBeyond) {
  struct Case {
    std::size_t bytes;  // of the compact input
    bool kept;
  };
  // The wrapper of holding() takes eight bytes, so a text of c.bytes - 8 gives an input of exactly
  // c.bytes: 7,992 letters make 8,000, the last size that is kept as it is.
  for (const auto& c : std::vector<Case>{{8'000, true}, {8'001, false}, {20'000, false}}) {
    const auto input = holding(std::string(c.bytes - 8, 'a'));
    ASSERT_EQ(json::to_text(input).size(), c.bytes);
    const auto e = call_started_event("c1", "market.list_instruments", ToolRisk::read, input);
    EXPECT_EQ(e.call_id, "c1");
    EXPECT_EQ(e.risk, ToolRisk::read);
    if (c.kept) {
      EXPECT_EQ(e.args, input) << c.bytes;
    } else {
      // Past the bound the argument changes type, from an object to a string holding the first
      // 8,000 bytes of the compact JSON. That string is no longer parseable JSON, and the ellipsis
      // comes on top of the 8,000 bytes.
      ASSERT_TRUE(e.args.is_string()) << c.bytes;
      EXPECT_EQ(e.args.as_string(), json::to_text(input).substr(0, 8'000) + "\u2026") << c.bytes;
    }
  }
}

TEST(ToolCallEvents, AnOutputIsCutAt4000BytesBeforeTheCharacterThatCrossesTheBound) {
  struct Case {
    std::string tail;  // what stands from byte 3,999 (1-based) of the compact output on, before "\"}"
    std::size_t kept;  // bytes kept before "…"
  };
  const std::vector<Case> cases{
      {"ab", 4'000},              // ASCII: the first 4,000 bytes
      {"\u00e9", 4'000},          // é on bytes 3,999 and 4,000: kept whole
      {"a\u00e9", 3'999},         // é on bytes 4,000 and 4,001: cut before it
      {"\u20ac", 3'998},          // € on bytes 3,999 to 4,001
      {"\U0001F600", 3'998},      // a four-byte character across the bound
      {"ab\u00e9", 4'000},        // é just after the bound
  };
  for (const auto& c : cases) {
    // {"t":" is six bytes, so the text's 3,993rd byte is the output's 3,999th.
    const auto output = holding(std::string(3'998 - 6, 'a') + c.tail);
    const std::string text = json::to_text(output);
    // Without this a tail too short to pass the bound would leave the output whole and the row
    // would not test a cut. The shortest tails give 3,998 + 2 + 2 = 4,002 bytes.
    ASSERT_GT(text.size(), kCallResultBytes);
    const auto e = call_finished_event("c2", "market.list_instruments", ToolRisk::read, ok_with(output));
    ASSERT_TRUE(e.result) << c.tail;
    EXPECT_EQ(*e.result, text.substr(0, c.kept) + "\u2026") << c.tail;
  }
  // Below the bound the result is the whole compact text, with no ellipsis.
  const auto small = call_finished_event("c3", "t", ToolRisk::read, ok_with(holding("x")));
  EXPECT_EQ(small.result, R"({"t":"x"})");
}

TEST(ToolCallEvents, OnlyAnOkCallWithAnOutputHasAResultAndNothingHasASummaryOrArtifacts) {
  struct Case {
    host::ToolCallStatus status;
    bool with_output;
    protocol::ToolOutcome outcome;
    bool has_result;
  };
  // The last row is the telling one: a pending call that does carry an output still gets no
  // result, so the status decides and not just the presence of an output.
  for (const auto& c : std::vector<Case>{{host::ToolCallStatus::ok, true, protocol::ToolOutcome::ok, true},
                                         {host::ToolCallStatus::ok, false, protocol::ToolOutcome::ok, false},
                                         {host::ToolCallStatus::error, false, protocol::ToolOutcome::error, false},
                                         {host::ToolCallStatus::denied, false, protocol::ToolOutcome::denied, false},
                                         {host::ToolCallStatus::pending_approval, true,
                                          protocol::ToolOutcome::pending_approval, false}}) {
    // ok_with() sets the status to ok, so the row's own status has to be written after it.
    host::CallResult r = c.with_output ? ok_with(holding("x")) : host::CallResult{};
    r.status = c.status;
    if (c.status == host::ToolCallStatus::error)
      r.error = host::ToolErrorInfo(host::ToolErrorCode::invalid_input, "bad symbol");
    const auto e = call_finished_event("c4", "t", ToolRisk::modify, r);
    EXPECT_EQ(e.outcome, c.outcome);
    EXPECT_EQ(e.result.has_value(), c.has_result) << static_cast<int>(c.status);
    // The error passes through unchanged; in the rows without one both sides are empty.
    EXPECT_EQ(e.error, r.error);
    EXPECT_FALSE(e.result_summary);
    EXPECT_TRUE(e.artifact_refs.empty());
  }
}

// The approval's kind follows the risk handed in, while the ids come from the call result: the
// same held call gives a financial or a modify approval.
TEST(ToolCallEvents, AHeldCallNamesItsApprovalWithTheKindOfItsRisk) {
  host::CallResult held;
  held.status = host::ToolCallStatus::pending_approval;
  held.approval = host::PendingApproval{.approval_id = "ap_1", .draft_id = "d_1"};
  auto financial = approval_event("orders.submit", ToolRisk::financial, held);
  ASSERT_TRUE(financial);
  EXPECT_EQ(*financial, (ApprovalRequested{"ap_1", "d_1", "orders.submit", host::ApprovalKind::financial}));
  EXPECT_EQ(approval_event("layout.apply", ToolRisk::modify, held)->kind, host::ApprovalKind::modify);
  // The status is still pending_approval here. With no approval to name there is no event, so
  // callers must check the optional before reading it.
  held.approval.reset();
  EXPECT_FALSE(approval_event("orders.submit", ToolRisk::financial, held));
}

// A card complete enough to survive being written to JSON and read back, which the tests below
// depend on. Its fixed time keeps the text the same on each run.
host::Card a_card() {
  host::Card c;
  c.id = "card-pull_1";
  c.body = host::DataCoverage{"ES", "rth", "2026-01-05", "2026-01-05", {}, std::nullopt};
  c.updated_at = core::Timestamp{1767600000000000000};
  return c;
}

// The card is looked up under the exact member name "card" and must read as a whole card. Other
// members, such as pullId, do not get in the way.
TEST(ToolCallEvents, AnOutputsCardMemberGivesACardOnlyWhenItReads) {
  const auto card = card_event(ok_with(json::Object{{"card", json::to_value(a_card())}, {"pullId", json::Value("p")}}));
  ASSERT_TRUE(card);
  EXPECT_EQ(json::to_text(card->card), json::to_text(a_card()));
  // In turn: a card that is a string, a card object with only an id, a good card under the wrong
  // name, and an output that is not an object. Each gives no event rather than an error.
  for (const auto& output : std::vector<json::Value>{
           json::Object{{"card", json::Value("card-pull_1")}},
           json::Object{{"card", json::Object{{"id", json::Value("card-x")}}}},
           json::Object{{"cards", json::to_value(a_card())}},
           json::Value::array(),
       })
    EXPECT_FALSE(card_event(ok_with(output))) << json::to_text(output);
}

// ---- The hooks of a service with a real invoker ----

struct NoopHandler {
  using Input = protocol::AgentListSessionsInput;
  using Output = protocol::AgentListSessionsInput;
  // Gives its input back, so the tool has no effect of its own. Input and Output are the same
  // type, and the empty object that call() passes must read as it.
  host::ToolFuture<Output> run(Input in, host::ToolContext&) const { co_return in; }
};

// The invoker and the call are taken by value so that the coroutine's frame owns them while it is
// suspended. The result goes through a bare pointer, so its target must outlive the coroutine.
boost::asio::awaitable<void> run_call(std::shared_ptr<host::Invoker> invoker, host::ToolCall call,
                                      host::CallResult* out) {
  *out = co_await invoker->invoke(std::move(call));
}

// Joins a service and an invoker on one io_context that runs only when a test drains it. S1 is
// made live by an appended Status, which takes sequence number 1; events() starts after it, so
// tests see just what the hooks added.
class ToolCallHooksTest : public ::testing::Test {
 protected:
  // EXPECT is used because gtest's ASSERT macros return from the function, which a constructor
  // does not allow.
  ToolCallHooksTest() {
    EXPECT_TRUE(registry->register_tool(host::make_tool(
        host::ToolSpec::make("test.change", "Change", ToolRisk::modify), std::make_shared<const NoopHandler>())));
    for (const char* id : {"S1", "S2"}) {
      AgentSessionSummary s;
      s.id = core::SessionId(id);
      s.provider = "codex";
      // The row repeats the summary's id and provider in its own columns next to the summary's
      // JSON, so the two must agree.
      EXPECT_TRUE(store::AgentRepo(db).put_session(
          {id, "", "", "codex", std::nullopt, "supervised", "idle", 0, 0, json::to_text(s)}));
    }
    watch = service->set_invoker(invoker, io.get_executor());
    EXPECT_TRUE(watch);
    // S1 is live; S2 only stored.
    EXPECT_TRUE(service->append_to_session(core::SessionId("S1"), Status{}));
  }
  // Members are destroyed after this body. Dropping the agents' calls and aborting the watch
  // first, then draining, lets the handlers this makes ready run while the service, invoker and
  // store still exist.
  ~ToolCallHooksTest() override {
    for (const char* id : {"S1", "S2"}) invoker->drop_origin(agent(id));
    if (watch) watch->abort();
    drain();
  }
  // An io_context that has run out of work is stopped, and poll() then does nothing until
  // restart(). The loop goes on until a pass runs no handler, since one handler may post another.
  // poll() does not block, so a coroutine that is still waiting cannot hang a test.
  void drain() {
    io.restart();
    while (io.poll() > 0) io.restart();
  }
  static core::Origin agent(const char* id) { return core::Origin::agent(core::SessionId(id), "codex"); }
  // The session's stored events after its first, by type.
  std::vector<AgentEvent> events(const char* id) {
    std::vector<AgentEvent> out;
    // The 1 is the sequence number of the constructor's Status, which is left out. At most 1,000
    // entries are read.
    auto page = store::AgentRepo(db).events_after<AgentEventEnvelope>(id, 1, 1000);
    EXPECT_TRUE(page);
    if (page)
      for (auto& e : *page) out.push_back(std::move(e.event));
    return out;
  }
  // Reduces events to their type names, so order and count can be compared in one expectation.
  static std::vector<std::string> types(const std::vector<AgentEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.emplace_back(event_type(e));
    return out;
  }
  // The call as the MCP server runs it: the start hook, the invoker, the finish hook.
  host::CallResult call(const core::Origin& origin, const std::string& call_id) {
    // The start hook must come before the call and the finish hook after the drain, because the
    // finish hook needs the filled result. The same call id ties both hooks and the invoker's call
    // together.
    const auto input = json::Value::object();
    service->on_call_started(origin, call_id, "test.change", ToolRisk::modify, input);
    host::ToolCall c;
    c.name = "test.change";
    c.call_id = call_id;
    c.origin = origin;
    c.input = input;
    host::CallResult result;
    // Spawning only queues the coroutine; drain() runs it. The result lives on this stack frame,
    // so the drain has to bring run_call to its end before the function returns.
    async::spawn(io.get_executor(), run_call(invoker, c, &result), "call").detach();
    drain();
    service->on_call_finished(origin, call_id, "test.change", ToolRisk::modify, result);
    return result;
  }

  // Declared first and so destroyed last, because the invoker and the watch are given its
  // executor.
  boost::asio::io_context io;
  store::Store db = fixtures::migrated_store();
  std::shared_ptr<host::Bus> bus = fixtures::analyst_bus();
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::ToolRegistry> registry = std::make_shared<host::ToolRegistry>();
  std::shared_ptr<host::Invoker> invoker = host::Invoker::make(
      registry, std::make_shared<corvane::testing::QuietObserver>(), clock, io.get_executor());
  // The runner passed in executes each job at once on the calling thread, so a job's effects are
  // in place when it returns and the tests need no wait for them.
  std::shared_ptr<AgentService> service =
      AgentService::create({db, bus, clock, [](std::function<void()> job) { job(); }});
  std::optional<async::TaskHandle<void>> watch;
};

// The modify risk makes the invoker hold an agent's call instead of finishing it. The approval
// event comes last, after the finish event that reports pending_approval.
TEST_F(ToolCallHooksTest, AHeldCallOfALiveSessionsAgentIsKeptInOrderAndTheSessionNeedsTheUser) {
  const auto result = call(agent("S1"), "call_1");
  ASSERT_EQ(result.status, host::ToolCallStatus::pending_approval);
  const auto kept = events("S1");
  ASSERT_EQ(types(kept), (std::vector<std::string>{"tool_call_started", "tool_call_finished", "approval_requested"}));
  const auto& started = std::get<ToolCallStarted>(kept[0]);
  EXPECT_EQ(started.call_id, "call_1");
  EXPECT_EQ(started.args, json::Value::object());
  EXPECT_EQ(std::get<ToolCallFinished>(kept[1]).outcome, protocol::ToolOutcome::pending_approval);
  const auto& asked = std::get<ApprovalRequested>(kept[2]);
  // The id must be the one the invoker itself lists as pending, since an answer to the approval
  // has to find that call.
  EXPECT_EQ(asked.approval_id, invoker->pending_approvals().at(0).id);
  EXPECT_EQ(asked.kind, host::ApprovalKind::modify);
  EXPECT_EQ(service->session_summary(core::SessionId("S1"))->status, AgentSessionStatus::needs_you);
}

TEST_F(ToolCallHooksTest, CallsOfTheUserOutsideClientsAndSessionsNotLiveAddNothing) {
  // S2 is stored but not live, and S3 is not stored at all. Both are agent origins, so the
  // origin's kind alone is not enough to add events.
  for (const auto& origin : {core::Origin::user(), core::Origin::external("cli_1"), agent("S2"), agent("S3")}) {
    service->on_call_started(origin, "call_2", "test.change", ToolRisk::modify, holding("x"));
    service->on_call_finished(origin, "call_2", "test.change", ToolRisk::modify, ok_with(holding("x")));
  }
  EXPECT_TRUE(events("S1").empty());
  EXPECT_TRUE(events("S2").empty());
  // Still only S1: a hook for a stored session does not bring it to life.
  EXPECT_EQ(service->live_summaries().size(), 1u);
}

// The hooks are called directly with made-up results, so the invoker takes no part and no approval
// is involved; that is why the session stays idle at the end.
TEST_F(ToolCallHooksTest, ACardFollowsTheFinishedCallAndAnUnreadableOneAddsNothing) {
  const auto with_card = ok_with(json::Object{{"card", json::to_value(a_card())}});
  // A number where a card should be. The call is still logged as started and finished; only the
  // card event is left out.
  const auto bad_card = ok_with(json::Object{{"card", json::Value(7)}});
  service->on_call_started(agent("S1"), "call_3", "market.pull_trades", ToolRisk::modify, holding("x"));
  service->on_call_finished(agent("S1"), "call_3", "market.pull_trades", ToolRisk::modify, with_card);
  service->on_call_started(agent("S1"), "call_4", "market.pull_trades", ToolRisk::modify, holding("x"));
  service->on_call_finished(agent("S1"), "call_4", "market.pull_trades", ToolRisk::modify, bad_card);
  EXPECT_EQ(types(events("S1")), (std::vector<std::string>{"tool_call_started", "tool_call_finished", "card",
                                                           "tool_call_started", "tool_call_finished"}));
  EXPECT_EQ(service->session_summary(core::SessionId("S1"))->status, AgentSessionStatus::idle);
}

}  // namespace
}  // namespace corvane::agent
