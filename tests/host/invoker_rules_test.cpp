// The pure pieces of the invoker: admission decision, audit masking, guard texts and
// limits, idempotency ageing, and the pending-approval text.
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "host/admission.hpp"
#include "host/approvals_book.hpp"
#include "host/audit_mask.hpp"
#include "host/guards.hpp"
#include "host/idempotency.hpp"
#include "host/invoker_answers.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;
using namespace std::chrono_literals;

// Dereferences the parse result without checking it, so callers may pass only literals known to be
// valid JSON.
json::Value parse(std::string_view text) { return *json::parse(text); }

// Flattens the decision variant into one word so that a table row can hold its expected outcome as
// plain text. For an approval the financial flag is part of the word, so a row also fails when
// decide asks for the wrong kind of approval.
const char* decision_text(const AdmissionDecision& d) {
  if (std::holds_alternative<AdmitRun>(d)) return "run";
  if (auto* a = std::get_if<AdmitApprove>(&d)) return a->financial ? "approve-financial" : "approve";
  switch (std::get<AdmitDeny>(d).reason) {
    case DenyReason::user_only_tool: return "deny-userOnly";
    case DenyReason::blocked_tool: return "deny-blocked";
    case DenyReason::not_allowed: return "deny-notAllowed";
    case DenyReason::read_only_session: return "deny-readOnly";
  }
  // Reached only for a reason the switch does not list. No row expects this text, so such a reason
  // fails the table instead of passing unnoticed.
  return "?";
}

// Each row makes one decide call with its own spec, origin, policy, surface and target. The rows
// for one origin differ from their neighbours in one or two inputs, which shows the input that
// tips the decision.
TEST(Admission, DecisionTable) {
  auto spec = [](std::string name, ToolRisk risk) { return ToolSpec::make(std::move(name), "T", risk); };
  auto order = spec("orders.submit", ToolRisk::financial);
  // Same tool and risk as order, plus the confirm flag. The flag outweighs both surface flags for
  // the user and full_access for an agent.
  auto confirm_order = spec("orders.submit", ToolRisk::financial).with_always_confirm();
  auto edit = spec("layout.save", ToolRisk::modify);
  // This flag binds agents only: the agent in full_access gets "approve", while the user's own
  // edit runs, even under a read_only policy.
  auto confirm_edit = spec("layout.save", ToolRisk::modify).with_confirm_changes();
  auto candles = spec("market.get_candles", ToolRisk::read);
  auto private_read = spec("settings.get", ToolRisk::read).with_user_only();
  auto trades = spec("journal.list_trades", ToolRisk::read);

  const auto user = core::Origin::user();
  const auto agent = core::Origin::agent(core::SessionId("S15"), "codex");
  ToolTarget live{"A", std::string("NQZ6.CME"), false, core::Environment::live};
  ToolTarget paper{"P", std::nullopt, false, core::Environment::paper};
  // The third value is what sets this target apart from live. With it the user's live order runs
  // with no surface flags set, yet a supervised agent still needs approval.
  ToolTarget direct{"A", std::nullopt, true, core::Environment::live};
  // An environment that is not known must not pass for paper: the user's order needs approval here
  // even with both surface flags set.
  ToolTarget unknown_env{"A", std::nullopt, false, std::nullopt};
  // Nothing is blocked and there is no allow list, so only the session mode and the spec can
  // decide.
  auto mode = [](SessionMode m) { return OriginPolicy{{}, std::nullopt, m}; };
  // The allow list is optional. When absent it restricts nothing; when present, a tool must match
  // one of its patterns.
  const OriginPolicy journal_only{{}, std::vector<std::string>{"journal.*"}, SessionMode::supervised};
  const OriginPolicy blocked_and_allowed{{"journal.list_trades"}, std::vector<std::string>{"journal.*"},
                                         SessionMode::supervised};
  // A list that is present but empty matches no tool, so even a read in full_access is refused.
  // Treating empty like absent would turn this policy into its opposite.
  const OriginPolicy none_allowed{{}, std::vector<std::string>{}, SessionMode::full_access};

  // The spec and origin are held by reference, so a row must name locals such as order and user. A
  // temporary written into a row would be gone before the loop reads it.
  struct Case {
    const char* name;
    const ToolSpec& spec;
    const core::Origin& origin;
    OriginPolicy policy;
    InvokeSurface surface;
    std::optional<ToolTarget> target;
    const char* want;
  };
  // In the surface pair the first flag is armed and the second is hold, as the row names show. For
  // a live order hold alone is enough and armed alone is not; on paper armed is enough. With no
  // target, even both flags still lead to approval.
  const std::vector<Case> cases = {
      {"user live, nothing", order, user, {}, {}, live, "approve-financial"},
      {"user live, hold", order, user, {}, {false, true}, live, "run"},
      {"user live, only armed", order, user, {}, {true, false}, live, "approve-financial"},
      {"user paper, armed", order, user, {}, {true, false}, paper, "run"},
      {"user paper, nothing", order, user, {}, {}, paper, "approve-financial"},
      {"user no target", order, user, {}, {true, true}, std::nullopt, "approve-financial"},
      {"user alwaysConfirm", confirm_order, user, {}, {true, true}, live, "approve-financial"},
      {"user runDirect", order, user, {}, {}, direct, "run"},
      {"user unknown env", order, user, {}, {true, true}, unknown_env, "approve-financial"},
      {"user modify", confirm_edit, user, mode(SessionMode::read_only), {}, std::nullopt, "run"},
      {"agent full_access order", order, agent, mode(SessionMode::full_access), {}, live, "run"},
      {"agent full_access alwaysConfirm", confirm_order, agent, mode(SessionMode::full_access), {}, live,
       "approve-financial"},
      {"agent full_access confirmChanges", confirm_edit, agent, mode(SessionMode::full_access), {}, {}, "approve"},
      {"agent auto_modify modify", edit, agent, mode(SessionMode::auto_modify), {}, {}, "run"},
      {"agent auto_modify order", order, agent, mode(SessionMode::auto_modify), {}, live, "approve-financial"},
      {"agent supervised modify", edit, agent, mode(SessionMode::supervised), {}, {}, "approve"},
      {"agent read_only read", candles, agent, mode(SessionMode::read_only), {}, {}, "run"},
      {"agent read_only modify", edit, agent, mode(SessionMode::read_only), {}, {}, "deny-readOnly"},
      {"agent read_only order", order, agent, mode(SessionMode::read_only), {}, live, "deny-readOnly"},
      {"agent userOnly in full_access", private_read, agent, mode(SessionMode::full_access), {}, {}, "deny-userOnly"},
      {"allowed journal.* refuses candles", candles, agent, journal_only, {}, {}, "deny-notAllowed"},
      {"allowed journal.* admits trades", trades, agent, journal_only, {}, {}, "run"},
      {"blocked beats allowed", trades, agent, blocked_and_allowed, {}, {}, "deny-blocked"},
      {"empty allowed refuses all", candles, agent, none_allowed, {}, {}, "deny-notAllowed"},
      {"surface ignored for agents", order, agent, mode(SessionMode::supervised), {true, true}, direct,
       "approve-financial"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(decision_text(decide(c.spec, c.origin, c.policy, c.surface, c.target)), c.want) << c.name;
  }
}

// The star in "orders.*" stands for at least one character after the dot, so "orders" and
// "orders." both fail. The dot belongs to the prefix, which keeps "orders_x.submit" out. A pattern
// without a star must equal the whole name, so "chart.get_state2" is no match.
TEST(Admission, PatternsMatchWholeSegments) {
  EXPECT_TRUE(tool_pattern_matches("*", "a.b"));
  EXPECT_TRUE(tool_pattern_matches("orders.*", "orders.submit"));
  EXPECT_FALSE(tool_pattern_matches("orders.*", "orders"));
  EXPECT_FALSE(tool_pattern_matches("orders.*", "orders."));
  EXPECT_FALSE(tool_pattern_matches("orders.*", "orders_x.submit"));
  EXPECT_TRUE(tool_pattern_matches("chart.get_state", "chart.get_state"));
  EXPECT_FALSE(tool_pattern_matches("chart.get_state", "chart.get_state2"));
}

// Built-in names match regardless of case and hyphens, and also inside longer names, so
// newPassword and even the number under tokenCount are masked. The value's type does not matter:
// the credentials object is replaced as a whole by the marker string.
TEST(AuditMask, MasksByKeyNameKeepsHarmlessKeysAndRedactsTokens) {
  const auto in = parse(R"({
    "password": 1, "Password": "x", "newPassword": "x", "X-Api-Key": "k", "apiKey": "k",
    "api-key": "k", "accessToken": "t", "clientSecret": "s", "credentials": {"user": "u"},
    "tokenCount": 3, "secretsCount": 4, "note": "hunter2", "accountNumber": "123",
    "AccountNumber": "456", "items": [{"authorization": "Bearer x", "id": 7}],
    "url": "https://example.com/hook?t=tsk_0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"
  })");
  // Caller-supplied names are compared exactly, unlike the built-in ones: accountNumber is masked
  // below while AccountNumber keeps its value.
  const std::vector<std::string> extra{"accountNumber"};
  const auto out = mask_input(in, extra);
  const auto& o = out.as_object();
  for (const char* k : {"password", "Password", "newPassword", "X-Api-Key", "apiKey", "api-key", "accessToken",
                        "clientSecret", "credentials", "tokenCount", "secretsCount", "accountNumber"}) {
    // find gives a null pointer for an absent key, so this has to stop the test before the next
    // line dereferences it. It also proves that masking keeps the key and replaces only its value.
    ASSERT_NE(o.find(k), nullptr) << k;
    EXPECT_EQ(*o.find(k), json::Value("[redacted]")) << k;
  }
  // Under an unremarkable key the text stays, since nothing in its form marks it as a secret.
  EXPECT_EQ(*o.find("note"), json::Value("hunter2"));
  EXPECT_EQ(*o.find("AccountNumber"), json::Value("456"));
  // Masking goes down through arrays into nested objects and leaves the sibling id alone.
  EXPECT_EQ(o.find("items")->as_array()[0], parse(R"({"authorization": "[redacted]", "id": 7})"));
  // The key url is not masked by name here, so the token has to be recognised inside the string
  // value itself.
  EXPECT_EQ(o.find("url")->as_string().find("tsk_"), std::string::npos);
  EXPECT_EQ(mask_input(out, extra), out) << "masking is idempotent";
  const auto plain = parse(R"({"a": [1, {"b": null}], "c": "text"})");
  EXPECT_EQ(mask_input(plain, {}), plain);
}

TEST(AuditMask, AnInputOver64KiBIsKeptAsItsSizeAndHash) {
  const std::string hash(64, 'a');
  // {"note":"…"} is 11 bytes besides the note.
  const json::Value at(json::Object{{"note", std::string(65'536 - 11, 'n')}});
  // The text is 65,525 + 11 = 65,536 bytes, exactly 64 KiB. The limit is inclusive, so the input
  // is still stored in masked form.
  EXPECT_EQ(audit_input(at, {}, hash), mask_input(at, {}));
  // The note alone now fills the limit, and the 11 bytes around it make 65,547, the size expected
  // below. The hash in the result is the one the caller passed in.
  const json::Value over(json::Object{{"note", std::string(65'536, 'n')}});
  EXPECT_EQ(json::to_text(audit_input(over, {}, hash)),
            R"({"inputBytes":65547,"inputSha256":")" + hash + R"("})");
}

// count_call returns an empty value when the call may go ahead and the error when it is refused,
// so EXPECT_FALSE means accepted.
TEST(Guards, TurnCallLimitTextAndReset) {
  // The last setting is the number of calls per turn, here 1, so the second call of the same
  // origin is already refused.
  TurnGuards guards(GuardSettings{10'000'000'000ULL, 20, 1});
  EXPECT_FALSE(guards.count_call("agent:S1"));
  auto refused = guards.count_call("agent:S1");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), "tool-call limit reached: 1 calls per turn");
  EXPECT_FALSE(guards.count_call("agent:S2")) << "origins share no counts";
  // Starting a turn clears the count for this origin, which makes its next call the first one
  // again.
  guards.begin_turn("agent:S1");
  EXPECT_FALSE(guards.count_call("agent:S1"));
  // A lowered limit applies at once to a turn already past it.
  guards.set_settings(GuardSettings{0, 20, 40});
  // Eleven calls fit under the limit of 40. Changing the settings keeps the count, so once the
  // limit drops to 10 the next call is refused without a new turn.
  for (int i = 0; i < 11; ++i) guards.count_call("agent:S3");
  guards.set_settings(GuardSettings{0, 20, 10});
  EXPECT_TRUE(guards.count_call("agent:S3"));
}

// The rate is 10 per second and the burst 20. Time is passed in as an argument, so the test moves
// the clock itself and never sleeps.
TEST(Guards, RateLimitBurstThenRefillAndTableStaysSmall) {
  RateLimiter limiter;
  const auto t0 = async::MonoTime{} + 1000s;
  // All twenty calls share one instant, so nothing refills between them and they use up the burst
  // exactly.
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(limiter.check("x.y", "user", 10, 20, t0)) << i;
  auto refused = limiter.check("x.y", "user", 10, 20, t0);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->message(), "rate limit for x.y: 10/s");
  // 100 ms at 10 per second gives back one call: the first check takes it and the second, at the
  // same instant, is refused.
  EXPECT_FALSE(limiter.check("x.y", "user", 10, 20, t0 + 100ms));
  EXPECT_TRUE(limiter.check("x.y", "user", 10, 20, t0 + 100ms));
  // A rate below one keeps its fraction in the text instead of being cut to 0.
  EXPECT_EQ((GuardError{RateLimit{"a.b", 0.5}}.message()), "rate limit for a.b: 0.5/s");
  // Many one-off callers: buckets that refilled are dropped again.
  for (int i = 0; i < 1000; ++i)
    limiter.check("x.y", "external:c" + std::to_string(i), 10, 20, t0 + 3600s + i * 1s);
  // Each caller spends one call, which refills in 100 ms, and the next caller comes a full second
  // later. Almost every bucket is therefore full again and can go without changing any answer. The
  // bound leaves room for clean-up that does not run on each check.
  EXPECT_LT(limiter.bucket_count(), 300u);
}

// reserve and find return an empty value when the place is free, otherwise an error naming the
// draft that holds it.
TEST(Guards, LiveDraftKeyedByAccountAndInstrument) {
  LiveDrafts drafts;
  const auto nq = LiveDraftKey::make("A", std::string("NQZ6.CME"));
  const auto any = LiveDraftKey::make("A", std::nullopt);
  EXPECT_FALSE(drafts.reserve(nq, "d_1", "apr_1"));
  auto held = drafts.find(nq);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->message(), "a live draft d_1 already exists for A NQZ6.CME; resolve it first");
  EXPECT_FALSE(drafts.find(LiveDraftKey::make("A", std::string("ESZ6.CME"))));
  // A missing instrument is a place of its own, shown as * in the message. It does not cover the
  // account's other instruments, so this succeeds while NQZ6.CME is held.
  EXPECT_FALSE(drafts.reserve(any, "d_2", "apr_2"));
  EXPECT_EQ(drafts.find(any)->message(), "a live draft d_2 already exists for A *; resolve it first");
  // Only places held by the approval being replaced, apr_2, may be taken over. This one belongs to
  // apr_1.
  EXPECT_TRUE(drafts.reserve_replacing(nq, "apr_2", "d_2", "apr_3")) << "held by another approval";
  // The place for account B is free, so the replacement gets it, and the place apr_2 held on
  // account A is given up in the same step.
  EXPECT_FALSE(drafts.reserve_replacing(LiveDraftKey::make("B", std::nullopt), "apr_2", "d_2", "apr_3"));
  EXPECT_FALSE(drafts.find(any)) << "the replaced approval's places pass to the replacement";
  // Release goes by approval id, not by key or draft id.
  drafts.release("apr_1");
  EXPECT_FALSE(drafts.find(nq));
}

CallResult ok_answer() {
  CallResult r;
  r.ok = true;
  r.status = ToolCallStatus::ok;
  r.call_id = "call_first";
  r.output = json::Value(42);
  return r;
}

TEST(Idempotency, SettledKeyAgesOutAtSixHundredSeconds) {
  auto store = IdempotencyStore::make();
  const core::Timestamp t0{1'000'000'000'000'000'000};
  {
    // begin returns either a guard, for the caller that must do the work, or the settled answer of
    // an earlier call. The result needs a name because guard below refers into it.
    auto begun = store->begin("user", "k", t0);
    auto& guard = std::get<IdempotencyGuard>(begun);
    guard.finish(ok_answer(), true, t0);
  }
  auto at = [&](std::int64_t s) { return core::Timestamp{t0.ns + s * 1'000'000'000LL}; };
  // At 599 s the stored answer is still returned. The age limit is exclusive: at exactly 600 s the
  // key counts as new and the caller gets a guard.
  EXPECT_TRUE(std::holds_alternative<IdempotencyStore::Settled>(store->begin("user", "k", at(599))));
  EXPECT_TRUE(std::holds_alternative<IdempotencyGuard>(store->begin("agent:S1", "k", at(599))))
      << "keys of other origins never meet";
  EXPECT_TRUE(std::holds_alternative<IdempotencyGuard>(store->begin("user", "k", at(600))));
}

TEST(Idempotency, AbandonedSlotReleasesOrSettlesAsInterrupted) {
  auto store = IdempotencyStore::make();
  const core::Timestamp t0{1'000'000'000'000'000'000};
  { auto begun = store->begin("user", "a", t0); }
  // The guard from the block above was dropped before any work was marked as started, so the key
  // is free and the call can be tried again.
  EXPECT_TRUE(std::holds_alternative<IdempotencyGuard>(store->begin("user", "a", t0))) << "released";
  {
    auto begun = store->begin("user", "b", t0);
    // From here on the work may have taken effect. Dropping the guard now settles the key instead
    // of freeing it, because a retry could do the same thing twice.
    std::get<IdempotencyGuard>(begun).mark_executing();
  }
  // The retry gets a stored answer with the error outcome_unknown, which tells the caller that the
  // first attempt may or may not have gone through.
  auto again = store->begin("user", "b", t0);
  ASSERT_TRUE(std::holds_alternative<IdempotencyStore::Settled>(again));
  const auto& answer = std::get<IdempotencyStore::Settled>(again).answer;
  ASSERT_TRUE(answer.error);
  EXPECT_EQ(answer.error->code, ToolErrorCode::outcome_unknown);
  EXPECT_EQ(json::to_text(*answer.error->details), R"({"outcome":"unknown"})");
}

TEST(PendingText, TimeSecondsAndTrades) {
  Approval a;
  a.id = "apr_1";
  a.preview_hash = "h";
  // The quarter second shows how the text treats fractions: the deadline falls at 14:30:30.250 and
  // is printed as 14:30:30Z.
  a.created_at = *core::Timestamp::parse("2026-03-02T14:30:00.250Z");
  a.stale_at = core::Timestamp{a.created_at.ns + 30'000'000'000LL};
  const std::string head = "Drafted, not sent: it waits for the user's approval in Corvane until 2026-03-02T14:30:30Z (";
  const std::string tail = ". If they have not approved it by then, it expires and nothing is sent.";
  EXPECT_EQ(pending_text(a, a.created_at), head + "30 s from now)" + tail);
  // With 29.9 s left the text still says 30, so the remaining time is not simply cut down to whole
  // seconds.
  EXPECT_EQ(pending_text(a, core::Timestamp{a.created_at.ns + 100'000'000}), head + "30 s from now)" + tail);
  // One nanosecond past the deadline the count stays at 0 and does not go negative.
  EXPECT_EQ(pending_text(a, core::Timestamp{a.stale_at.ns + 1}), head + "0 s from now)" + tail);
  a.max_ticks = 3;
  a.ticks_seen = 1;
  a.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  // The text gives the trades still to come, 3 - 1 = 2, not the configured maximum.
  EXPECT_EQ(pending_text(a, a.created_at),
            head + "30 s from now), or until 2 more trades on NQZ6.CME, whichever comes first" + tail);

  // With no draft, the JSON object still carries draftId as an explicit null, while the typed part
  // leaves it empty.
  auto [object, part] = pending_approval_answer(a, a.created_at);
  EXPECT_TRUE(object.as_object().find("draftId")->is_null());
  EXPECT_FALSE(part.draft_id);
  EXPECT_EQ(json::to_text(*late_refusal().details), R"({"code":"late","outcome":"late","sent":false})");
}

TEST(ApprovalsBook, ResolutionRulesInOrder) {
  // The first setting is the tick limit, off here, and the second the age limit of 30 s, so only
  // time can make this approval stale.
  Approvals book(StalenessSettings{std::nullopt, 30'000'000'000LL});
  const core::Timestamp t0{1'000'000'000'000'000'000};
  ApprovalRequest req;
  req.call_id = "call_1";
  req.tool = "layout.save";
  req.origin = core::Origin::agent(core::SessionId("S15"), "codex");
  req.input = parse(R"({"a":1})");
  req.preview = req.input;
  auto a = book.create(req, t0);
  // This call breaks two rules at once: the resolver is the session that made the request, and the
  // hash is wrong. The error shows that the resolver is checked before the hash.
  auto own = book.check_resolve(a.id, ApprovalDecision::approve, "wrong", Resolver::agent("S15"), t0);
  ASSERT_FALSE(own);
  EXPECT_EQ(own.error().message(), "an agent can never approve its own request");
  // Another session fails even with the right hash, and with a different message from the one for
  // its own request.
  EXPECT_EQ(book.check_resolve(a.id, ApprovalDecision::approve, a.preview_hash, Resolver::agent("S16"), t0).error().message(),
            "only the user can resolve approvals");
  EXPECT_EQ(book.check_resolve("apr_x", ApprovalDecision::approve, "", Resolver::user(), t0).error().message(),
            "approval apr_x not found");
  // The hash ties an approval to the preview the user saw, so an approve with any other hash is
  // refused.
  EXPECT_EQ(book.check_resolve(a.id, ApprovalDecision::approve, "wrong", Resolver::user(), t0).error().kind,
            ApprovalError::Kind::hash_mismatch);
  // 31 s after creation, one second past the age limit.
  const core::Timestamp late{t0.ns + 31'000'000'000LL};
  EXPECT_TRUE(book.check_resolve(a.id, ApprovalDecision::reject, a.preview_hash, Resolver::user(), late))
      << "a reject ignores staleness";
  // Nothing has called take_stale on this book, so the check itself compares the approval's age
  // with the time it is given.
  EXPECT_EQ(book.check_resolve(a.id, ApprovalDecision::approve, a.preview_hash, Resolver::user(), late).error().kind,
            ApprovalError::Kind::stale);
  EXPECT_EQ(book.check_resolve(a.id, ApprovalDecision::approve, a.preview_hash, Resolver::user(), late).error().message(),
            "approval already Stale");
}

TEST(ApprovalsBook, EndedApprovalsAreForgottenAfterRetention) {
  // Approvals go stale after 5 s, and ended ones are kept for another 60 s.
  Approvals book(StalenessSettings{std::nullopt, 5'000'000'000LL}, 60'000'000'000LL);
  const core::Timestamp t0{1'000'000'000'000'000'000};
  ApprovalRequest req;
  req.tool = "layout.save";
  req.origin = core::Origin::user();
  // Identical requests are not merged: each create adds its own approval.
  for (int i = 0; i < 10; ++i) book.create(req, t0);
  // At 6 s all ten are past their limit and are handed back, but they stay in the book, as the
  // next line shows.
  EXPECT_EQ(book.take_stale(core::Timestamp{t0.ns + 6'000'000'000LL}).size(), 10u);
  EXPECT_EQ(book.size(), 10u);
  // This is 61 s after they ended at 6 s, just over the retention time. size takes no time
  // argument, so it is this call that drops them.
  book.take_stale(core::Timestamp{t0.ns + 67'000'000'000LL});
  EXPECT_EQ(book.size(), 0u);
}

}  // namespace
}  // namespace corvane::host

#include "host/audit_rows.hpp"
#include "host/invoker_settings.hpp"

namespace corvane::host {
namespace {

TEST(InvokerSettings, ReadsAndClampsLikeTheSettingsSchema) {
  // Builds a getter over a fixed map. The map is captured by value, so the getter stays valid
  // after the argument is gone, and a key not in the map reads as unset.
  auto with = [](std::map<std::string, json::Value> values) -> SettingGetter {
    return [values](std::string_view key) -> std::optional<json::Value> {
      auto it = values.find(std::string(key));
      if (it == values.end()) return std::nullopt;
      return it->second;
    };
  };
  const auto defaults = read_invoker_settings(default_invoker_settings());
  EXPECT_EQ(defaults.guards, (GuardSettings{10'000'000'000ULL, 20, 40}));
  EXPECT_EQ(defaults.staleness, (StalenessSettings{1000, 60'000'000'000LL}));

  const auto odd = read_invoker_settings(with({{"agent.maxStepsPerTurn", json::Value(-3)},
                                               {"agent.maxToolCallsPerTurn", json::Value(9999)},
                                               {"agent.dedupWindowMs", json::Value(1.5)},
                                               {"approvals.staleAfterSeconds", json::Value(3)},
                                               {"approvals.staleAfterTicks", json::Value(0)}}));
  // The fractional window becomes 0, -3 steps are raised to 1 and 9999 calls are cut to 500.
  EXPECT_EQ(odd.guards, (GuardSettings{0, 1, 500}));
  // A tick limit of 0 means no tick limit, and 3 s is raised to the minimum of 5 s.
  EXPECT_EQ(odd.staleness, (StalenessSettings{std::nullopt, 5'000'000'000LL}));
  // Unset keys do not fall back to the default settings: they end at the lower bounds, 1 step and
  // 5 s, not 20 steps and 60 s.
  const auto missing = read_invoker_settings(with({}));
  EXPECT_EQ(missing.guards.max_steps_per_turn, 1u);
  EXPECT_EQ(missing.staleness.stale_after_ns, 5'000'000'000LL);
}

TEST(AuditRows, RecordsBecomeRowsThatTheStoreAccepts) {
  ToolCallRecord r;
  r.call_id = "call_1";
  r.tool = "x.y";
  r.origin = core::Origin::agent(core::SessionId("S15"), "codex");
  r.session_id = "S15";
  r.input_hash = "h";
  r.input = parse(R"({"a":1})");
  r.status = ToolCallStatus::error;
  r.started_at = core::Timestamp{5};
  r.error = ToolErrorInfo(ToolErrorCode::timeout, "late");
  auto row = to_tool_call_row(r);
  EXPECT_EQ(row.origin_kind, "agent");
  // The row stores the origin as JSON text and repeats its kind in a column of its own.
  EXPECT_EQ(row.origin, R"({"kind":"agent","sessionId":"S15","provider":"codex"})");
  EXPECT_EQ(row.status, "error");
  // Runs the store's own row check, so a mapping that drifts from what the store accepts fails
  // here and not at the first write.
  EXPECT_TRUE(store::check_tool_call_row(row));
  EXPECT_TRUE(json::to_text(r).starts_with(R"({"callId":"call_1","tool":"x.y","risk":"read","origin":)"));
  EXPECT_TRUE(json::to_text(r).ends_with(R"("summary":null,"approvedBy":null})")) << "absent values are null";

  Approval a;
  a.id = "apr_1";
  a.origin = core::Origin::user();
  a.input = parse(R"({"url":"https://hooks.example/x","apiKey":"k","qty":1})");
  a.preview = a.input;
  // This name adds to the built-in ones: url is masked because of it, apiKey without it, and qty
  // passes through unchanged.
  const std::vector<std::string> redact{"url"};
  auto arow = to_approval_row(a, redact);
  EXPECT_EQ(arow.body.find("hooks.example"), std::string::npos);
  EXPECT_EQ(arow.body.find("\"k\""), std::string::npos);
  EXPECT_NE(arow.body.find(R"("qty":1)"), std::string::npos);
  EXPECT_TRUE(json::to_text(ApprovalsEvent{ApprovalRequested{a}}).starts_with(R"({"type":"requested","approval":{"id":"apr_1")"));

  // The resolve answer keeps its declared order: approval, result, replacement.
  auto resolved = json::to_text(ResolveAnswer{a, std::nullopt, std::nullopt});
  EXPECT_TRUE(resolved.starts_with(R"({"approval":{"id":"apr_1","kind":)")) << resolved;
  EXPECT_TRUE(resolved.ends_with(R"(},"result":null,"replacement":null})")) << resolved;

  // Only the call id is set, so the text shows the defaults: an answer nobody filled in reads as a
  // failure, with ok false and status error.
  CallResult answer;
  answer.call_id = "call_1";
  // The keys come out in alphabetical order here, unlike the resolve answer above.
  EXPECT_EQ(json::to_text(to_json_value(answer)),
            R"({"approval":null,"callId":"call_1","deduped":false,"durationMs":0.0,"error":null,"ok":false,"output":null,"status":"error"})");

  // Store failures reach the caller as an internal error, with the store's own text kept behind a
  // prefix that says where it came from.
  const auto failure = store::StoreError::sqlite("disk I/O error");
  auto err = ToolErrorInfo::from_store_error(failure);
  EXPECT_EQ(err.code, ToolErrorCode::internal);
  EXPECT_EQ(err.message, "the store: " + failure.to_string());
}

}  // namespace
}  // namespace corvane::host
