// The invoker end to end on a fake clock: refusals, timeouts, financial executions and
// their late outcomes, shutdown, drafts and approval resolution.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "async/runtime.hpp"
#include "async/task.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;
using boost::asio::awaitable;
using namespace std::chrono_literals;

// Dereferences the parse result with no check, so the text must be valid JSON; the tests pass it
// only literals.
json::Value parse(std::string_view text) { return *json::parse(text); }

// A tool whose handler sleeps on the test's clock, then answers; every behaviour the
// tests need is a field.
class FakeTool final : public Tool {
 public:
  // The descriptor is built from the member `spec_`, not from the parameter, which has already
  // been moved from. This relies on `spec_` being declared before `descriptor_`, because members
  // are initialised in declaration order.
  FakeTool(ToolSpec spec, std::shared_ptr<async::Clock> clock)
      : spec_(std::move(spec)), descriptor_(ToolDescriptor::from_spec(spec_, {}, {})), clock_(std::move(clock)) {}

  const ToolSpec& spec() const override { return spec_; }
  const ToolDescriptor& descriptor() const override { return descriptor_; }
  // Accepts any object, whatever its fields, and refuses everything else. The message is matched
  // word for word by the test on refused targets, which uses it to tell this check's answer from
  // the one `target` gives.
  ToolResult<void> parse_input(const json::Value& input) const override {
    if (!input.is_object()) return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, "expected an object"));
    return {};
  }
  // Counts `started` before the sleep and `finished` after it, so a handler stopped while it
  // sleeps leaves `finished` behind. The tests read that gap to tell a stopped handler from one
  // that ran on. Both `crash` and `fail` act after the count, so a failing run still counts as
  // finished.
  ToolFuture<ToolReply> run(json::Value input, ToolContext& ctx) const override {
    started.fetch_add(1);
    // With no delay the sleep is skipped altogether, so the handler ends without the clock moving.
    // `call_now` depends on that.
    if (delay > async::Duration::zero()) co_await clock_->sleep_for(delay);
    finished.fetch_add(1);
    {
      // The lock covers only the copy of the key and is released before the coroutine returns or
      // throws.
      std::lock_guard lock(origin_mutex);
      last_origin_key = ctx.origin.key();
    }
    if (crash) throw std::runtime_error("boom");
    if (fail) co_return std::unexpected(*fail);
    co_return ToolReply{json::Value(json::Object{{"echo", input}}), summary};
  }
  ToolFuture<json::Value> preview(json::Value input, ToolContext&) const override { co_return input; }
  ToolFuture<void> recheck(json::Value, ToolContext&) const override { co_return ToolResult<void>{}; }
  // Gives one of three answers, checked in this order: the configured error, no target when
  // `target_account` is unset, or a target on that account. The instrument is filled in only when
  // the input has a string under that name.
  ToolFuture<std::optional<ToolTarget>> target(json::Value input, ToolContext&) const override {
    if (target_error) co_return std::unexpected(*target_error);
    if (!target_account) co_return std::optional<ToolTarget>{};
    ToolTarget t;
    t.account_id = *target_account;
    if (auto* i = input.find("instrument"); i && i->is_string()) t.instrument = i->as_string();
    // In these tests a financial call by the user runs at once when this is true. With it false,
    // an agent's call on the same account becomes a draft that waits for approval.
    t.run_direct = run_direct;
    t.environment = core::Environment::live;
    co_return std::optional<ToolTarget>{t};
  }

  async::Duration delay{0};
  std::optional<ToolErrorInfo> fail;
  std::optional<std::string> summary;
  // Must be set for the call to have a target at all; the tests on drafts rely on it.
  std::optional<std::string> target_account;
  std::optional<ToolErrorInfo> target_error;
  bool run_direct = false;
  bool crash = false;
  // Mutable because `run` is const, and atomic because the race test runs handlers on four threads
  // at once.
  mutable std::atomic<int> started{0};
  mutable std::atomic<int> finished{0};
  mutable std::mutex origin_mutex;
  mutable std::string last_origin_key;  // under origin_mutex

 private:
  ToolSpec spec_;
  ToolDescriptor descriptor_;
  std::shared_ptr<async::Clock> clock_;
};

// Keeps a copy of what the invoker reports, in order of arrival. The order matters: a call can be
// reported finished twice, and the later record is the one that holds. The callbacks lock `mutex`,
// since in the race test they can come from several threads; a test that reads the vectors while
// the pool is running must lock it too.
class Recorder final : public InvokerObserver {
 public:
  void call_started(const ToolCallRecord& r) override { add(started, r); }
  void call_finished(const ToolCallRecord& r) override { add(finished, r); }
  void quiet_finished(const ToolCallRecord& r) override { add(quiet, r); }
  void approval_changed(const ApprovalsEvent& e, bool) override {
    std::lock_guard lock(mutex);
    approvals.push_back(e);
  }
  void draft_changed(const DraftInfo& d) override {
    std::lock_guard lock(mutex);
    drafts.push_back(d);
  }
  // Returns copies, oldest first, so the caller can look at them without the lock. Two entries for
  // one call id mean that a late outcome followed the first record.
  std::vector<ToolCallRecord> finished_of(const std::string& call_id) {
    std::lock_guard lock(mutex);
    std::vector<ToolCallRecord> out;
    for (const auto& r : finished)
      if (r.call_id == call_id) out.push_back(r);
    return out;
  }

  std::mutex mutex;
  std::vector<ToolCallRecord> started, finished, quiet;
  std::vector<ApprovalsEvent> approvals;
  std::vector<DraftInfo> drafts;

 private:
  void add(std::vector<ToolCallRecord>& v, const ToolCallRecord& r) {
    std::lock_guard lock(mutex);
    v.push_back(r);
  }
};

class InvokerTest : public ::testing::Test {
 protected:
  // Lets every handler still sleeping on the fake clock end, so no task outlives the test.
  void TearDown() override {
    // Each step wakes the sleepers that are due and then runs the loop, so work that goes back to
    // sleep after waking gets another round, up to five.
    for (int i = 0; i < 5; ++i) advance(24h);
  }
  // The registry is shared by the whole test, so a test that adds several tools gives each its own
  // name. The returned pointer lets the test change the tool's behaviour after it is registered.
  std::shared_ptr<FakeTool> add(ToolSpec spec) {
    auto t = std::make_shared<FakeTool>(std::move(spec), clock);
    EXPECT_TRUE(registry->register_tool(t));
    return t;
  }
  // Replaces the current invoker with a new one on the same registry, observer and clock. Records
  // gathered by the observer therefore carry over when a test calls this more than once.
  std::shared_ptr<Invoker> make(InvokerSettings settings = {}) {
    invoker = Invoker::make(registry, observer, clock, io.get_executor(), settings);
    return invoker;
  }
  void drain() {
    // An io_context that has run out of work is stopped, and a later `poll` would return at once
    // without running anything. `restart` clears that state before each round.
    io.restart();
    io.poll();
  }
  void advance(async::Duration d) {
    // The clock moves first, so that timers which are now due have their continuations run by the
    // `drain` that follows. Everything due within one step is handled in the same round, which is
    // why tests about exact instants split the step.
    clock->advance(d);
    drain();
  }
  // Runs the call as far as it gets without time passing. The handle may be finished already, or
  // the call may be waiting on the clock for a later `advance`.
  async::TaskHandle<CallResult> start(ToolCall call) {
    auto h = async::spawn(io.get_executor(), invoker->invoke(std::move(call)), "test call");
    drain();
    return h;
  }
  template <class T>
  std::optional<T> result(async::TaskHandle<T>& h) {
    // An unfinished call gives an empty result instead of waiting; with a fake clock nothing would
    // move time on and end the wait.
    if (!h.is_finished()) return std::nullopt;
    std::optional<T> out;
    // The waiter takes its references as parameters, and they point at the caller's handle and the
    // local `out`. Both outlive it, because the handle is finished and the `drain` below runs the
    // join before this function returns. A failed join leaves `out` empty.
    auto waiter = [](async::TaskHandle<T>& t, std::optional<T>& o) -> awaitable<void> {
      auto r = co_await t.join();
      if (r) o.emplace(std::move(*r));
    };
    async::spawn(io.get_executor(), waiter(h, out)).detach();
    drain();
    return out;
  }
  // For calls that must end with no time passing: refusals, drafts, replays and handlers with no
  // delay. Otherwise it records a test failure and returns a default `CallResult`, so the test
  // goes on instead of dereferencing nothing.
  CallResult call_now(ToolCall call) {
    auto h = start(std::move(call));
    auto r = result(h);
    EXPECT_TRUE(r) << "the call did not end without the clock moving";
    return r ? *r : CallResult{};
  }
  // Sets only name, origin and input. Tests that need a deadline or an idempotency key add it to
  // the returned value.
  static ToolCall call(std::string name, core::Origin origin, json::Value input = json::Value::object()) {
    ToolCall c;
    c.name = std::move(name);
    c.origin = std::move(origin);
    c.input = std::move(input);
    return c;
  }
  // The user's decision on the approval that `pending` answered with.
  static ApprovalsResolveParams decide(const CallResult& pending, ApprovalDecision decision) {
    ApprovalsResolveParams p;
    // `pending` must be an answer that carries an approval. The preview hash is sent back as it
    // was received, which ties the decision to the preview the user was shown.
    p.approval_id = pending.approval->approval_id;
    p.decision = decision;
    p.preview_hash = pending.approval->preview_hash;
    return p;
  }
  // Acts as the user unless told otherwise. With a handler that has no delay, an approved run is
  // already over when this returns; with a delay, the handle stays open until the clock is
  // advanced.
  auto resolve(ApprovalsResolveParams p, core::Origin by = core::Origin::user()) {
    auto h = async::spawn(io.get_executor(), invoker->resolve_approval(std::move(p), std::move(by)), "resolve");
    drain();
    return h;
  }

  // Declared first and so destroyed last, after the invoker that was given its executor.
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<ToolRegistry> registry = std::make_shared<ToolRegistry>();
  std::shared_ptr<Recorder> observer = std::make_shared<Recorder>();
  std::shared_ptr<Invoker> invoker;
  const core::Origin user = core::Origin::user();
  // The session id is what counts when an origin is dropped: a later test drops S15 under another
  // provider name and still hits this agent's approval.
  const core::Origin agent = core::Origin::agent(core::SessionId("S15"), "codex");
  const core::Origin agent2 = core::Origin::agent(core::SessionId("S16"), "claude-code");
};

TEST_F(InvokerTest, UnknownToolIsAnAnswerRecordedWithRiskRead) {
  make();
  // The input is an explicit null rather than the helper's default `{}`, to show what the record
  // makes of it.
  auto r = call_now(call("x.y", user, json::Value(nullptr)));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.status, ToolCallStatus::error);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ToolErrorCode::unknown_tool);
  EXPECT_EQ(r.error->message, "unknown tool x.y");
  auto rec = observer->finished_of(r.call_id);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].risk, ToolRisk::read);
  EXPECT_EQ(rec[0].input, json::Value::object()) << "a null input is recorded as {}";
  EXPECT_TRUE(observer->started.empty()) << "a refused call is never reported as started";
}

TEST_F(InvokerTest, DeadlineAtNowIsRefusedAsLate) {
  auto tool = add(ToolSpec::make("x.read", "R", ToolRisk::read));
  make();
  auto c = call("x.read", user);
  // The fake clock stands still, so the deadline equals the instant at which the invoker looks at
  // it. A deadline of exactly now already counts as past.
  c.deadline = clock->utc_now();
  auto r = call_now(std::move(c));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ToolErrorCode::rejected);
  EXPECT_EQ(r.error->message, "Too late. The runtime did not take it in time. Nothing sent.");
  EXPECT_EQ(json::to_text(*r.error->details), R"({"code":"late","outcome":"late","sent":false})");
  EXPECT_EQ(tool->started, 0);
}

TEST_F(InvokerTest, ModifyHandlerPastItsTimeoutIsStopped) {
  auto tool = add(ToolSpec::make("x.save", "S", ToolRisk::modify).with_timeout_ms(50));
  tool->delay = 1s;
  make();
  auto h = start(call("x.save", user));
  // The handler sleeps for 1 s and the limit is 50 ms, so at time zero neither has come due and
  // there is no answer yet.
  EXPECT_FALSE(result(h));
  advance(50ms);
  auto r = result(h);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code, ToolErrorCode::timeout);
  EXPECT_EQ(r->error->message, "x.save timed out after 50 ms and was stopped");
  EXPECT_TRUE(r->error->retryable);
  // Moves the clock to 2.05 s, well past the 1 s at which the handler would have woken. A handler
  // still alive would have raised `finished` by now.
  advance(2s);
  EXPECT_EQ(tool->finished, 0) << "the handler's work after the timeout never happens";
}

TEST_F(InvokerTest, FinancialPastItsTimeoutIsUnknownThenItsLateResultRewritesTheRecord) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::financial).with_timeout_ms(50));
  // The handler outlasts its 50 ms limit by 150 ms. The caller is answered at 50 ms, while the
  // handler runs on and ends at 200 ms.
  tool->delay = 200ms;
  tool->target_account = "A";
  tool->run_direct = true;
  make();
  auto h = start(call("orders.submit", user, parse(R"({"instrument":"NQZ6.CME"})")));
  advance(50ms);
  auto r = result(h);
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->error);
  EXPECT_EQ(r->error->code, ToolErrorCode::outcome_unknown);
  // Not retryable, unlike the timeout of a modify call: the handler is still at work, and a second
  // attempt could carry out the same action twice.
  EXPECT_FALSE(r->error->retryable);
  EXPECT_EQ(json::to_text(*r->error->details), R"({"outcome":"unknown","timeoutMs":50})");
  EXPECT_TRUE(r->error->message.starts_with("orders.submit timed out after 50 ms; outcome unknown"));
  ASSERT_EQ(observer->finished_of(r->call_id).size(), 1u);

  // 50 ms + 150 ms reaches the handler's end at 200 ms. Its real outcome arrives as a second
  // record under the same call id, with the error gone and the lateness told in the summary.
  advance(150ms);
  EXPECT_EQ(tool->finished, 1) << "a financial handler is never stopped";
  auto recs = observer->finished_of(r->call_id);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].status, ToolCallStatus::ok);
  EXPECT_FALSE(recs[1].error);
  EXPECT_EQ(recs[1].summary, "ended 200 ms after it started, past its timeout");
  EXPECT_TRUE(invoker->interrupt_on_shutdown().empty()) << "a timed-out call is not in flight any more";
}

// A handler that answers right around its time limit: just before, exactly at it (the
// handler and the timer are due at the same instant), just after. The answer is the
// handler's own result or the timeout outcome of its risk class, never an internal
// failure; a financial call's final record and its draft carry the handler's real end.
TEST_F(InvokerTest, HandlerEndingAtItsTimeLimitKeepsItsOwnResult) {
  struct Case {
    ToolRisk risk;
    bool own_error;
    std::chrono::nanoseconds offset;  // handler's end minus the limit
  };
  std::vector<Case> cases;
  // Three risks, two kinds of ending and three offsets give 18 cases, all run within one test.
  for (auto risk : {ToolRisk::read, ToolRisk::modify, ToolRisk::financial})
    for (bool own_error : {false, true})
      for (auto offset : {-1ns, 0ns, 1ns}) cases.push_back({risk, own_error, offset});
  const auto own = ToolErrorInfo(ToolErrorCode::unavailable, "the broker said no");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "risk " << static_cast<int>(c.risk) << " own_error " << c.own_error
                                      << " offset " << c.offset.count() << "ns");
    // The registry lives through all the cases, so each one registers its tool under a new name.
    const std::string name = "x.tool" + std::to_string(++n);
    auto tool = add(ToolSpec::make(name, "T", c.risk).with_timeout_ms(100));
    // With a limit of 100 ms the handler ends at 99,999,999 ns, 100,000,000 ns or 100,000,001 ns.
    tool->delay = 100ms + c.offset;
    if (c.own_error) tool->fail = own;
    if (c.risk == ToolRisk::financial) tool->target_account = "A";
    make();

    std::optional<CallResult> answer;
    if (c.risk != ToolRisk::financial) {
      auto h = start(call(name, user));
      // Stops at each of the three instants in turn: 1 ns before the limit, on it, and 1 ns after.
      // One step of 100 ms + 1 ns would make the handler and the timer due in the same round even
      // when their times differ, and the cases would no longer be distinct.
      advance(100ms - 1ns);
      advance(1ns);
      advance(1ns);
      answer = result(h);
    } else {
      // Through an approval, so the run carries a draft.
      auto pending = call_now(call(name, agent, parse(R"({"instrument":"NQZ6.CME"})")));
      ASSERT_EQ(pending.status, ToolCallStatus::pending_approval);
      auto p = decide(pending, ApprovalDecision::approve);
      // The approved run starts inside this call, and the clock has not moved since the test's
      // call was made, so the same three steps again meet the run's limit exactly.
      auto h = resolve(p);
      advance(100ms - 1ns);
      advance(1ns);
      advance(1ns);
      auto r = result(h);
      ASSERT_TRUE(r && *r);
      ASSERT_TRUE((*r)->result);
      answer = (*r)->result;
    }
    ASSERT_TRUE(answer) << "the call has not ended";
    // Only a read or modify handler due after the limit is stopped before its end. At offset 0 the
    // handler finishes even if the timeout wins the answer, and a financial handler finishes in
    // every case.
    ASSERT_EQ(tool->finished, c.risk == ToolRisk::financial || c.offset <= 0ns ? 1 : 0);

    // The handler's own ending means its exact error, code and message, when it was told to fail,
    // and a plain success otherwise.
    const bool own_ended = c.own_error ? answer->error && answer->error->code == own.code && answer->error->message == own.message
                                       : answer->ok;
    const auto timeout_code = c.risk == ToolRisk::financial ? ToolErrorCode::outcome_unknown : ToolErrorCode::timeout;
    const bool timed_out = answer->error && answer->error->code == timeout_code;
    if (answer->error) {
      EXPECT_NE(answer->error->code, ToolErrorCode::internal) << answer->error->message;
    }
    // The answer is fixed on either side of the limit. At offset 0 both are due at once and either
    // may win, so that case is held only to the check below, that the answer is one of the two.
    if (c.offset < 0ns) {
      EXPECT_TRUE(own_ended);
    } else if (c.offset > 0ns) {
      EXPECT_TRUE(timed_out);
    }
    EXPECT_TRUE(own_ended || timed_out);

    auto records = observer->finished_of(answer->call_id);
    ASSERT_FALSE(records.empty());
    // For a financial call that timed out, the last record is the late one written when the
    // handler ended. It must show the handler's own outcome even though the caller was told the
    // outcome is unknown.
    const auto& last = records.back();
    if (c.risk == ToolRisk::financial) {
      if (c.own_error) {
        EXPECT_EQ(last.status, ToolCallStatus::error);
        ASSERT_TRUE(last.error);
        EXPECT_EQ(last.error->code, own.code) << last.error->message;
      } else {
        EXPECT_EQ(last.status, ToolCallStatus::ok) << (last.error ? last.error->message : "");
      }
      ASSERT_FALSE(observer->drafts.empty());
      // The observer keeps the drafts of earlier cases as well; the last event belongs to this
      // case, because each case's run has ended before the next begins.
      EXPECT_EQ(observer->drafts.back().status, c.own_error ? DraftStatus::failed : DraftStatus::submitted);
    } else {
      EXPECT_EQ(records.size(), 1u);
      EXPECT_EQ(last.status, answer->status);
    }
  }
}

TEST_F(InvokerTest, ShutdownRecordsEveryRunningFinancialCallAsInterrupted) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::financial).with_timeout_ms(60000));
  // Ten seconds of work under a limit of 60 s: with the clock standing still, both calls are in
  // flight when the shutdown comes.
  tool->delay = 10s;
  tool->target_account = "A";
  tool->run_direct = true;
  make();
  auto h1 = start(call("orders.submit", user, parse(R"({"instrument":"NQZ6.CME"})")));
  auto h2 = start(call("orders.submit", user, parse(R"({"instrument":"ESZ6.CME"})")));
  EXPECT_EQ(observer->started.size(), 2u);
  auto interrupted = invoker->interrupt_on_shutdown();
  ASSERT_EQ(interrupted.size(), 2u);
  for (const auto& rec : interrupted) {
    EXPECT_EQ(rec.status, ToolCallStatus::error);
    ASSERT_TRUE(rec.error);
    EXPECT_EQ(rec.error->code, ToolErrorCode::outcome_unknown);
    EXPECT_EQ(json::to_text(*rec.error->details), R"({"outcome":"unknown","reason":"shutdown"})");
    EXPECT_EQ(rec.summary, "interrupted when the runtime stopped");
    // The interruption is itself the call's finished record, so exactly one exists at this point.
    EXPECT_EQ(observer->finished_of(rec.call_id).size(), 1u);
  }
  // The first shutdown took the calls out of flight, so a second one finds nothing and records
  // nothing twice.
  EXPECT_TRUE(invoker->interrupt_on_shutdown().empty());
}

TEST_F(InvokerTest, IdempotencyKeyReplaysFor599SecondsThenRunsAgain) {
  auto tool = add(ToolSpec::make("x.read", "R", ToolRisk::read));
  make();
  auto keyed = [&] {
    auto c = call("x.read", user, parse(R"({"a":1})"));
    c.idempotency_key = "k";
    return c;
  };
  auto first = call_now(keyed());
  ASSERT_TRUE(first.ok);
  // One second short of the 600 s at which the key stops replaying.
  advance(599s);
  auto second = call_now(keyed());
  EXPECT_TRUE(second.deduped);
  EXPECT_EQ(second.output, first.output);
  // A replay is a call with its own id and a duration of zero, though its output is the first
  // call's. The handler is not touched, so `started` stays at 1.
  EXPECT_NE(second.call_id, first.call_id);
  EXPECT_EQ(second.duration_ms, 0);
  EXPECT_EQ(tool->started, 1);
  // Now exactly 600 s after the first call but only 1 s after the replay. That the handler runs
  // again shows the time is counted from the original run and is not extended by a replay.
  advance(1s);
  auto third = call_now(keyed());
  EXPECT_FALSE(third.deduped);
  EXPECT_EQ(tool->started, 2);
  auto other_origin = keyed();
  other_origin.origin = agent;
  EXPECT_FALSE(call_now(std::move(other_origin)).deduped) << "keys of different origins never meet";
}

TEST_F(InvokerTest, SecondKeyedCallWaitsForTheFirst) {
  auto tool = add(ToolSpec::make("x.save", "S", ToolRisk::modify).with_timeout_ms(1000));
  tool->delay = 100ms;
  make();
  auto keyed = [&] {
    auto c = call("x.save", user);
    c.idempotency_key = "k";
    return c;
  };
  auto h1 = start(keyed());
  // The first call with this key is still asleep in its handler. The second starts no handler of
  // its own but waits, and gets the first one's answer when the clock reaches 100 ms.
  auto h2 = start(keyed());
  advance(100ms);
  auto r1 = result(h1);
  auto r2 = result(h2);
  ASSERT_TRUE(r1 && r2);
  EXPECT_TRUE(r1->ok);
  EXPECT_TRUE(r2->deduped);
  EXPECT_EQ(r2->output, r1->output);
  EXPECT_EQ(tool->started, 1);
}

TEST_F(InvokerTest, ToolCallLimitPerTurnAndCachedRepeats) {
  auto tool = add(ToolSpec::make("x.read", "R", ToolRisk::read));
  // The last guard value, 1, is the number of calls allowed per turn, the same number the
  // refusal's message quotes below.
  make(InvokerSettings{GuardSettings{10'000'000'000ULL, 20, 1}, {}});
  auto a = call_now(call("x.read", agent, parse(R"({"n":1})")));
  EXPECT_TRUE(a.ok);
  auto cached = call_now(call("x.read", agent, parse(R"({"n":1})")));
  EXPECT_TRUE(cached.deduped) << "an identical call within the window is served from the cache, uncounted";
  auto b = call_now(call("x.read", agent, parse(R"({"n":2})")));
  ASSERT_TRUE(b.error);
  EXPECT_EQ(b.status, ToolCallStatus::denied);
  EXPECT_EQ(b.error->code, ToolErrorCode::loop_guard);
  EXPECT_EQ(b.error->message, "tool-call limit reached: 1 calls per turn");
  EXPECT_FALSE(b.error->retryable);
  // A new turn resets the agent's count, so the very input that was just refused now runs.
  invoker->turn_guards().begin_turn(agent.key());
  EXPECT_TRUE(call_now(call("x.read", agent, parse(R"({"n":2})"))).ok);
  EXPECT_TRUE(call_now(call("x.read", user, parse(R"({"n":3})"))).ok);
  EXPECT_TRUE(call_now(call("x.read", user, parse(R"({"n":3})"))).ok) << "the user is never counted";
  // The four runs are the agent's n=1, its n=2 after the new turn, and the user's n=3 twice. The
  // cached repeat and the refused call add none, while the user's identical repeat does run again:
  // without an idempotency key it is not served from the cache.
  EXPECT_EQ(tool->started, 4);
}

TEST_F(InvokerTest, RateLimitAppliesToTheUserToo) {
  add(ToolSpec::make("chart.report_viewport", "V", ToolRisk::read).with_rate_limit(10, 20));
  make();
  // The clock stands still, so all 20 calls draw on the burst allowance of 20 and nothing is
  // refilled between them. The 21st is refused.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(call_now(call("chart.report_viewport", user)).ok) << i;
  auto r = call_now(call("chart.report_viewport", user));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ToolErrorCode::rate_limited);
  EXPECT_EQ(r.error->message, "rate limit for chart.report_viewport: 10/s");
  EXPECT_TRUE(r.error->retryable);
  // At 10 per second, 100 ms gives back one call, which is just enough for the next line.
  advance(100ms);
  EXPECT_TRUE(call_now(call("chart.report_viewport", user)).ok);
}

TEST_F(InvokerTest, AuditCopyIsMaskedButTheHandlerGetsTheInput) {
  auto tool = add(ToolSpec::make("alerts.set_webhook", "W", ToolRisk::modify).with_redact({"url"}));
  make();
  // Only `url` is named by the tool. `X-Api-Key` is masked in the record without being listed, and
  // `note` passes through unchanged.
  auto r = call_now(call("alerts.set_webhook", user, parse(R"({"url":"https://hooks.example/abc","X-Api-Key":"k","note":"n"})")));
  ASSERT_TRUE(r.ok);
  // The handler echoes its input, so the full address here proves that masking touches the
  // recorded copy and not what the handler receives.
  EXPECT_EQ(r.output.find("echo")->find("url")->as_string(), "https://hooks.example/abc");
  auto rec = observer->finished_of(r.call_id);
  ASSERT_EQ(rec.size(), 1u);
  EXPECT_EQ(rec[0].input, parse(R"({"url":"[redacted]","X-Api-Key":"[redacted]","note":"n"})"));
}

TEST_F(InvokerTest, OneLiveDraftPerAccountAndInstrument) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::financial));
  tool->target_account = "A";
  make();
  auto first = call_now(call("orders.submit", agent, parse(R"({"instrument":"NQZ6.CME","qty":1})")));
  ASSERT_EQ(first.status, ToolCallStatus::pending_approval);
  ASSERT_TRUE(first.approval && first.approval->draft_id);
  EXPECT_EQ(tool->started, 0) << "nothing was sent";
  EXPECT_EQ(invoker->live_drafts().size(), 1u);
  EXPECT_TRUE(first.output.find("message")->as_string().starts_with("Drafted, not sent"));

  // Another agent and another quantity make no difference: the place is taken per account and
  // instrument, here A and NQZ6.CME. The error names the existing draft, so the caller knows what
  // has to be resolved first.
  auto second = call_now(call("orders.submit", agent2, parse(R"({"instrument":"NQZ6.CME","qty":2})")));
  ASSERT_TRUE(second.error);
  EXPECT_EQ(second.status, ToolCallStatus::denied);
  EXPECT_EQ(second.error->code, ToolErrorCode::loop_guard);
  EXPECT_EQ(json::to_text(*second.error->details), R"({"rule":"one_live_draft"})");
  EXPECT_EQ(second.error->message, "a live draft " + *first.approval->draft_id +
                                       " already exists for A NQZ6.CME; resolve it first");

  auto other_instrument = call_now(call("orders.submit", agent2, parse(R"({"instrument":"ESZ6.CME","qty":2})")));
  EXPECT_EQ(other_instrument.status, ToolCallStatus::pending_approval);

  // Once the first is rejected the place is free again.
  auto p = decide(first, ApprovalDecision::reject);
  auto h = resolve(p);
  auto rejected = result(h);
  ASSERT_TRUE(rejected && *rejected);
  EXPECT_EQ((*rejected)->approval.status, ApprovalStatus::rejected);
  auto third = call_now(call("orders.submit", agent2, parse(R"({"instrument":"NQZ6.CME","qty":3})")));
  EXPECT_EQ(third.status, ToolCallStatus::pending_approval);
  EXPECT_EQ(tool->started, 0);
}

// A call on an account the tool does not know ends there, for every origin: no approval,
// no draft, nothing run. A target that cannot read its input leaves that to the input's
// own check, after the admission.
TEST_F(InvokerTest, ARefusedTargetEndsTheCallBeforeAnyApprovalOrDraft) {
  auto tool = add(ToolSpec::make("orders.modify", "Modify", ToolRisk::financial));
  tool->target_error = ToolErrorInfo(ToolErrorCode::not_found, "no account nope; accounts: A");
  make();
  // The user is included because a refused target is not a matter of permission: both origins get
  // the tool's own error unchanged.
  for (const auto& origin : {agent, user}) {
    auto r = call_now(call("orders.modify", origin, parse(R"({"accountId":"nope"})")));
    ASSERT_TRUE(r.error) << origin.key();
    EXPECT_EQ(r.status, ToolCallStatus::error);
    EXPECT_EQ(r.error->code, ToolErrorCode::not_found);
    EXPECT_EQ(r.error->message, "no account nope; accounts: A");
  }
  EXPECT_EQ(tool->started, 0);
  EXPECT_TRUE(observer->approvals.empty());
  EXPECT_TRUE(observer->drafts.empty());
  EXPECT_TRUE(invoker->live_drafts().empty());

  // An `invalid_input` from the target is treated differently from `not_found`: it does not end
  // the call. The answer comes from `parse_input` instead, as the message checked below shows.
  tool->target_error = ToolErrorInfo(ToolErrorCode::invalid_input, "invalid input: unreadable");
  auto unreadable = call_now(call("orders.modify", agent, json::Value("not an object")));
  ASSERT_TRUE(unreadable.error);
  EXPECT_EQ(unreadable.error->message, "expected an object");
}

TEST_F(InvokerTest, RepeatOfARejectedRequestAnswersDenied) {
  auto tool = add(ToolSpec::make("layout.save", "Save", ToolRisk::modify));
  make();
  auto first = call_now(call("layout.save", agent, parse(R"({"x":1})")));
  ASSERT_EQ(first.status, ToolCallStatus::pending_approval);
  auto p = decide(first, ApprovalDecision::reject);
  auto h = resolve(p);
  ASSERT_TRUE(result(h));
  // Same agent, same tool and same input as the rejected request. The earlier decision answers it
  // at once, and the user is not asked a second time.
  auto repeat = call_now(call("layout.save", agent, parse(R"({"x":1})")));
  EXPECT_EQ(repeat.status, ToolCallStatus::denied);
  ASSERT_TRUE(repeat.error);
  EXPECT_EQ(repeat.error->code, ToolErrorCode::permission_denied);
  EXPECT_EQ(repeat.error->details->find("approvalStatus")->as_string(), "rejected");
  EXPECT_EQ(tool->started, 0);
}

TEST_F(InvokerTest, ConcurrentApprovalsRunTheCallOnce) {
  auto tool = add(ToolSpec::make("layout.save", "Save", ToolRisk::modify));
  // Keeps the approved run in flight while the second approval arrives; with no delay the first
  // would be over before the second began.
  tool->delay = 20ms;
  make();
  auto pending = call_now(call("layout.save", agent, parse(R"({"x":1})")));
  ASSERT_EQ(pending.status, ToolCallStatus::pending_approval);
  auto p = decide(pending, ApprovalDecision::approve);
  auto h1 = resolve(p);
  auto h2 = resolve(p);
  advance(20ms);
  auto r1 = result(h1);
  auto r2 = result(h2);
  ASSERT_TRUE(r1 && r2);
  ASSERT_TRUE(*r1);
  EXPECT_EQ((*r1)->approval.status, ApprovalStatus::approved);
  ASSERT_TRUE((*r1)->result);
  EXPECT_TRUE((*r1)->result->ok);
  EXPECT_NE((*r1)->result->call_id, pending.call_id) << "the approved run has a call id of its own";
  // The second approval is refused as a decision already made. It neither waits for the run nor
  // shares its result, so only the first handle carries a `CallResult`.
  ASSERT_FALSE(*r2);
  EXPECT_EQ(r2->error().message(), "approval already Approved");
  EXPECT_EQ(r2->error().json_rpc_code(), -32012);
  EXPECT_EQ(tool->started, 1);
  EXPECT_EQ(tool->last_origin_key, agent.key()) << "the run acts for the one who asked";

  // A repeat of the request now gets the approved run's answer.
  auto repeat = call_now(call("layout.save", agent, parse(R"({"x":1})")));
  EXPECT_TRUE(repeat.ok);
  EXPECT_EQ(repeat.output, (*r1)->result->output);
  EXPECT_EQ(tool->started, 1);
}

TEST_F(InvokerTest, AnAgentCanNeverApproveItsOwnRequest) {
  add(ToolSpec::make("layout.save", "Save", ToolRisk::modify));
  make();
  auto pending = call_now(call("layout.save", agent, parse(R"({"x":1})")));
  ApprovalsResolveParams p;
  p.approval_id = pending.approval->approval_id;
  p.decision = ApprovalDecision::approve;
  // Wrong on purpose. The answer is still the one about self-approval, so who is asking is checked
  // before the hash is compared.
  p.preview_hash = "not the hash";
  auto own = resolve(p, agent);
  auto r = result(own);
  ASSERT_TRUE(r && !*r);
  EXPECT_EQ(r->error().message(), "an agent can never approve its own request");
  EXPECT_EQ(r->error().json_rpc_code(), -32002);
  // With the right hash the other agent is still refused, so the refusal rests on the origin
  // alone.
  p.preview_hash = pending.approval->preview_hash;
  auto other = resolve(p, agent2);
  auto r2 = result(other);
  ASSERT_TRUE(r2 && !*r2);
  EXPECT_EQ(r2->error().message(), "only the user can resolve approvals");
  // Neither refused attempt used the approval up; the user can still decide on it.
  EXPECT_EQ(invoker->approval(p.approval_id)->status, ApprovalStatus::pending);
}

TEST_F(InvokerTest, ApprovedFinancialDraftIsSettledByItsRun) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::financial));
  tool->target_account = "A";
  make();
  auto pending = call_now(call("orders.submit", agent, parse(R"({"instrument":"NQZ6.CME"})")));
  ASSERT_EQ(pending.status, ToolCallStatus::pending_approval);
  auto p = decide(pending, ApprovalDecision::approve);
  auto h = resolve(p);
  auto r = result(h);
  ASSERT_TRUE(r && *r);
  ASSERT_TRUE((*r)->result);
  EXPECT_TRUE((*r)->result->ok);
  EXPECT_EQ(tool->started, 1);
  // The run's success moves the draft to `submitted`, which also takes it off the live list and so
  // frees its place.
  ASSERT_FALSE(observer->drafts.empty());
  EXPECT_EQ(observer->drafts.back().status, DraftStatus::submitted);
  EXPECT_TRUE(invoker->live_drafts().empty());
  auto rec = observer->finished_of((*r)->result->call_id);
  ASSERT_EQ(rec.size(), 1u);
  // Links the record of the run back to the approval that allowed it, since the run has a call id
  // of its own.
  EXPECT_EQ(rec[0].approved_by, p.approval_id);
}

TEST_F(InvokerTest, EditSupersedesAndMovesTheDraft) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::financial));
  tool->target_account = "A";
  make();
  auto pending = call_now(call("orders.submit", agent, parse(R"({"instrument":"NQZ6.CME","qty":1})")));
  auto p = decide(pending, ApprovalDecision::edit);
  // An edit must bring its new input. The refusal leaves the approval pending, so the same
  // decision goes through below once the input is added.
  auto no_input = resolve(p);
  auto refused = result(no_input);
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(refused->error().message(), "edit requires replacement input");

  p.input = parse(R"({"instrument":"NQZ6.CME","qty":2})");
  auto h = resolve(p);
  auto r = result(h);
  ASSERT_TRUE(r && *r);
  const auto& old = (*r)->approval;
  ASSERT_TRUE((*r)->replacement);
  const auto& fresh = *(*r)->replacement;
  EXPECT_EQ(old.status, ApprovalStatus::superseded);
  // The two approvals point at each other, old to new and new to old. The edit runs nothing: the
  // replacement is pending and needs a decision of its own.
  EXPECT_EQ(old.replaced_by, fresh.id);
  EXPECT_EQ(fresh.replaces, old.id);
  EXPECT_EQ(fresh.status, ApprovalStatus::pending);
  auto drafts = invoker->live_drafts();
  ASSERT_EQ(drafts.size(), 1u);
  EXPECT_EQ(drafts[0].approval_id, fresh.id);
  // The draft keeps its id and is attached to the new approval. Had it been closed and opened
  // anew, the place could have been taken in between.
  EXPECT_EQ(drafts[0].draft_id, *pending.approval->draft_id);
  // The place moved with it: another agent is still refused.
  auto second = call_now(call("orders.submit", agent2, parse(R"({"instrument":"NQZ6.CME","qty":5})")));
  EXPECT_EQ(second.error->code, ToolErrorCode::loop_guard);
}

TEST_F(InvokerTest, StaleApprovalsExpireAndReleaseTheirDraft) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::financial));
  tool->target_account = "A";
  // An approval goes stale after 3 trades in its instrument or after 30'000'000'000 ns, which is
  // 30 s, whichever comes first. The test reaches each limit once.
  make(InvokerSettings{{}, StalenessSettings{3, 30'000'000'000LL}});
  auto pending = call_now(call("orders.submit", agent, parse(R"({"instrument":"NQZ6.CME"})")));
  ASSERT_EQ(pending.status, ToolCallStatus::pending_approval);
  EXPECT_EQ(invoker->tick_watched_instruments(), std::vector<std::string>{"NQZ6.CME"});
  // Two trades stay under the limit of 3; the one noted next brings the sum to 3 and expires the
  // approval. Trades add up over calls, and reaching the limit is enough.
  EXPECT_TRUE(invoker->note_trades("NQZ6.CME", 2).empty());
  EXPECT_EQ(invoker->note_trades("NQZ6.CME", 1).size(), 1u);
  EXPECT_TRUE(invoker->live_drafts().empty());
  EXPECT_EQ(observer->drafts.back().status, DraftStatus::stale);
  // A stale draft gives up its place, so another agent can draft for the same account and
  // instrument.
  auto again = call_now(call("orders.submit", agent2, parse(R"({"instrument":"NQZ6.CME"})")));
  EXPECT_EQ(again.status, ToolCallStatus::pending_approval);
  // No further trades are noted, so this second approval expires by age alone, at exactly 30 s.
  advance(30s);
  EXPECT_EQ(invoker->expire_stale_approvals().size(), 1u);
}

TEST_F(InvokerTest, DroppedOriginCancelsOnlyItsApprovals) {
  add(ToolSpec::make("layout.save", "Save", ToolRisk::modify));
  make();
  call_now(call("layout.save", agent, parse(R"({"x":1})")));
  call_now(call("layout.save", agent2, parse(R"({"x":1})")));
  // The provider name differs from the one that made the request, but the session is the same, and
  // that is enough to match. The approval of S16 stays pending.
  auto cancelled = invoker->drop_origin(core::Origin::agent(core::SessionId("S15"), "other-provider"));
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0].status, ApprovalStatus::cancelled);
  EXPECT_EQ(invoker->pending_approvals().size(), 1u);
}

TEST_F(InvokerTest, QuietToolOfTheUserLeavesNoAuditRow) {
  auto tool = add(ToolSpec::make("chart.report_viewport", "V", ToolRisk::read).with_quiet());
  make();
  auto r = call_now(call("chart.report_viewport", user, parse(R"({"a":1})")));
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(observer->started.empty());
  EXPECT_TRUE(observer->finished.empty());
  // The user's quiet call is still reported, but through its own callback and without the input or
  // its hash.
  ASSERT_EQ(observer->quiet.size(), 1u);
  EXPECT_TRUE(observer->quiet[0].input.is_null());
  EXPECT_TRUE(observer->quiet[0].input_hash.empty());
  auto by_agent = call_now(call("chart.report_viewport", agent, parse(R"({"a":1})")));
  EXPECT_EQ(observer->finished_of(by_agent.call_id).size(), 1u) << "an agent's call is recorded as usual";
}

TEST_F(InvokerTest, CrashingHandlerIsAnInternalFailure) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::modify));
  tool->crash = true;
  make();
  auto r = call_now(call("orders.submit", user));
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->code, ToolErrorCode::internal);
  // The text of the exception, "boom", does not reach the caller; it gets a fixed message that
  // names only the tool.
  EXPECT_EQ(r.error->message, "orders.submit failed unexpectedly");
  EXPECT_FALSE(r.error->retryable);
}

TEST_F(InvokerTest, AbandonedModifyCallStopsItsHandlerAndReleasesItsKey) {
  auto tool = add(ToolSpec::make("x.save", "S", ToolRisk::modify).with_timeout_ms(60000));
  tool->delay = 1s;
  make();
  auto keyed = [&] {
    auto c = call("x.save", user);
    c.idempotency_key = "k";
    return c;
  };
  auto h = start(keyed());
  EXPECT_EQ(tool->started, 1);
  h.abort();  // the caller goes away (a connection closed)
  drain();
  // Passes the 1 s at which the handler would have ended, so `finished` staying at 0 shows that it
  // was stopped and not merely slow.
  advance(2s);
  EXPECT_EQ(tool->finished, 0) << "the handler was stopped with its caller";
  // The key must not stay bound to the abandoned call, or this one would wait for an answer that
  // never comes.
  auto again = start(keyed());
  EXPECT_EQ(tool->started, 2) << "the released key runs again";
  advance(1s);
  auto r = result(again);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ok);
  EXPECT_FALSE(r->deduped);
}

TEST_F(InvokerTest, AbandonedFinancialCallStillEndsRecordedAndKeyed) {
  auto tool = add(ToolSpec::make("orders.submit", "Submit", ToolRisk::financial).with_timeout_ms(60000));
  tool->delay = 1s;
  tool->target_account = "A";
  tool->run_direct = true;
  make();
  auto keyed = [&] {
    auto c = call("orders.submit", user);
    c.idempotency_key = "k";
    return c;
  };
  auto h = start(keyed());
  // Taken from the started record, because the aborted handle will never give an answer to read
  // the id from.
  const auto call_id = observer->started.at(0).call_id;
  h.abort();
  drain();
  advance(1s);
  EXPECT_EQ(tool->finished, 1) << "a financial call is not stopped with its caller";
  auto recs = observer->finished_of(call_id);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].status, ToolCallStatus::ok);
  // The abandoned call's result was stored under its key, so the repeat is answered from it and
  // the action is not carried out a second time.
  auto repeat = call_now(keyed());
  EXPECT_TRUE(repeat.deduped);
  EXPECT_TRUE(repeat.ok);
  EXPECT_EQ(tool->started, 1);
}

TEST_F(InvokerTest, ApproveWithAnEditedInputRunsTheReplacementOnce) {
  auto tool = add(ToolSpec::make("layout.save", "Save", ToolRisk::modify));
  make();
  auto pending = call_now(call("layout.save", agent, parse(R"({"x":1})")));
  auto p = decide(pending, ApprovalDecision::approve);
  // Approving with new input is an edit and an approval in one step. The original becomes
  // superseded, and a replacement holding x=2 is approved and run at once.
  p.input = parse(R"({"x":2})");
  auto h = resolve(p);
  auto r = result(h);
  ASSERT_TRUE(r && *r);
  // The approval returned is the replacement, not the one the decision named; the original has to
  // be looked up by its own id.
  EXPECT_EQ((*r)->approval.status, ApprovalStatus::approved);
  EXPECT_EQ((*r)->approval.replaces, p.approval_id);
  EXPECT_EQ(invoker->approval(p.approval_id)->status, ApprovalStatus::superseded);
  ASSERT_TRUE((*r)->result && (*r)->result->ok);
  EXPECT_EQ((*r)->result->output, parse(R"({"echo":{"x":2}})"));
  EXPECT_EQ(tool->started, 1);
}

TEST_F(InvokerTest, StaleApprovalRefusesApprovalButAcceptsRejection) {
  add(ToolSpec::make("layout.save", "Save", ToolRisk::modify));
  // No limit on trades, only on age: 5'000'000'000 ns is 5 s, and the clock is moved on by 6 s.
  make(InvokerSettings{{}, StalenessSettings{std::nullopt, 5'000'000'000LL}});
  auto a = call_now(call("layout.save", agent, parse(R"({"x":1})")));
  auto b = call_now(call("layout.save", agent2, parse(R"({"x":1})")));
  advance(6s);
  auto p = decide(a, ApprovalDecision::approve);
  auto h = resolve(p);
  auto r = result(h);
  ASSERT_TRUE(r && !*r);
  EXPECT_EQ(r->error().json_rpc_code(), -32011);
  // Nothing called `expire_stale_approvals` here. The attempt to approve found the approval too
  // old and reported the change itself.
  EXPECT_TRUE(std::holds_alternative<ApprovalWentStale>(observer->approvals.back()));
  // The other request is just as old, but age blocks only approval: saying no to an outdated
  // preview does no harm.
  p.decision = ApprovalDecision::reject;
  p.approval_id = b.approval->approval_id;
  p.preview_hash = b.approval->preview_hash;
  auto h2 = resolve(p);
  auto r2 = result(h2);
  ASSERT_TRUE(r2 && *r2);
  EXPECT_EQ((*r2)->approval.status, ApprovalStatus::rejected);
}

// The same race on the real clock and a pool of 4 threads: thousands of calls whose
// handler and timer are due together. No answer and no final record is `internal`.
TEST(InvokerRace, HandlersDueWithTheirTimersOnFourThreadsNeverFailInternally) {
  async::Runtime rt(async::Runtime::Options{.workers = 4, .blocking = 1});
  auto clock = async::system_clock();
  auto registry = std::make_shared<ToolRegistry>();
  std::vector<std::shared_ptr<FakeTool>> tools;
  for (auto risk : {ToolRisk::read, ToolRisk::modify, ToolRisk::financial})
    for (bool own_error : {false, true}) {
      auto t = std::make_shared<FakeTool>(
          ToolSpec::make("x.t" + std::to_string(tools.size()), "T", risk).with_timeout_ms(20), clock);
      // Equal to the tool's timeout, so the handler and its timer come due together and real
      // scheduling decides which is seen first.
      t->delay = 20ms;
      if (own_error) t->fail = ToolErrorInfo(ToolErrorCode::unavailable, "refused");
      if (risk == ToolRisk::financial) {
        t->target_account = "A";
        // Lets the user's financial calls run at once; no one is there to resolve approvals.
        t->run_direct = true;
      }
      ASSERT_TRUE(registry->register_tool(t));
      tools.push_back(t);
    }
  auto observer = std::make_shared<Recorder>();
  auto invoker = Invoker::make(registry, observer, clock, rt.executor());

  constexpr int kCalls = 3000;
  std::vector<async::TaskHandle<CallResult>> calls;
  calls.reserve(kCalls);
  for (int i = 0; i < kCalls; ++i) {
    ToolCall c;
    // Goes round the six tools, so each combination of risk and ending gets 500 of the 3000 calls.
    c.name = tools[i % tools.size()]->spec().name;
    c.origin = core::Origin::user();
    c.input = parse(R"({"instrument":"NQZ6.CME"})");
    calls.push_back(rt.spawn(invoker->invoke(std::move(c)), "stress call"));
  }
  std::vector<CallResult> answers;
  boost::asio::io_context io;
  // Joins the calls one after another on a separate io_context driven by this thread, while the
  // pool does the work. A failed join adds nothing, so the count check after `run` also catches
  // calls that ended without an answer.
  auto collect = [](std::vector<async::TaskHandle<CallResult>>& hs, std::vector<CallResult>& out) -> awaitable<void> {
    for (auto& h : hs) {
      auto r = co_await h.join();
      if (r) out.push_back(std::move(*r));
    }
  };
  async::spawn(io.get_executor(), collect(calls, answers));
  io.run();
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls));
  int internal = 0;
  for (const auto& a : answers)
    if (a.error && a.error->code == ToolErrorCode::internal) ++internal;
  EXPECT_EQ(internal, 0);

  // Financial handlers that passed their limit still end; their watchers write the
  // final record. Each call was reported once or twice; wait for the last reports.
  auto settled = [&] {
    std::lock_guard lock(observer->mutex);
    // Later records overwrite earlier ones, which leaves the last report of each call. The
    // pointers lead into `finished` and hold only under the lock, since another report could make
    // the vector move its elements.
    std::unordered_map<std::string, const ToolCallRecord*> last;
    for (const auto& r : observer->finished) last[r.call_id] = &r;
    if (last.size() < static_cast<std::size_t>(kCalls)) return false;
    // A call whose last record still says the outcome is unknown is waiting for its handler to
    // end, so the reports are not complete yet.
    for (const auto& [id, r] : last)
      if (r->error && r->error->code == ToolErrorCode::outcome_unknown) return false;
    return true;
  };
  // Bounds the wait at 30 s, so a late outcome that is never recorded fails the test instead of
  // hanging it.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!settled() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(settled()) << "a financial call's late outcome was never recorded";
  // Taken only after the last `settled()` has returned, because that function locks the same mutex
  // and a `std::mutex` cannot be locked twice by one thread.
  std::lock_guard lock(observer->mutex);
  // Looks at all the records, not just the last per call, so an internal failure that a later
  // report replaced would show up too.
  for (const auto& r : observer->finished) {
    if (r.error) {
      EXPECT_NE(r.error->code, ToolErrorCode::internal) << r.tool << ": " << r.error->message;
    }
  }
}

}  // namespace
}  // namespace corvane::host
