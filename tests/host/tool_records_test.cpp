// The records of the tool machinery as they are written (answers as value trees, audit
// records and topic events as text) and as their stored bodies read back: the
// approval, the draft and the tool error, with the stored enumerations they hold.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "host/approval.hpp"
#include "host/call_record.hpp"
#include "host/card.hpp"
#include "records_fixture.hpp"
#include "support/json_reads.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;
using corvane::testing::read;
using corvane::testing::refusal;

using corvane::testing::kAccepted;

// `text` with its first `from` replaced by `to`.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  // A search text that is absent fails the test, since the case would otherwise run on unchanged
  // input and prove nothing. EXPECT is used because ASSERT cannot return from a function with a
  // result; the check below then keeps `replace` from throwing on npos.
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from << " in " << text;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Prints a value tree, whose keys come out in byte order; `json::to_text` on a record keeps the
// declaration order instead. Expected texts must match the route used.
std::string printed(const json::Value& v) { return json::print(v); }

core::Origin agent_origin() { return core::Origin::agent(core::SessionId("s1"), "codex"); }
core::Origin client_origin() { return core::Origin::external("c1"); }

// ---- Answers, audit records and their events ----

TEST(ToolCallJson, AnswersAreValueTreesWithEveryKey) {
  CallResult ok;
  ok.ok = true;
  ok.status = ToolCallStatus::ok;
  ok.call_id = "call_1";
  ok.duration_ms = 1.5;
  // The keys are given as b, a and expected as a, b, which shows that nested output is sorted as
  // well.
  ok.output = json::Object{{"b", 1}, {"a", 2}};
  EXPECT_EQ(printed(to_json_value(ok)),
            R"({"approval":null,"callId":"call_1","deduped":false,"durationMs":1.5,"error":null,"ok":true,)"
            R"("output":{"a":2,"b":1},"status":"ok"})");
  // JSON has no infinity, so a duration that is not finite becomes null while its key stays.
  ok.duration_ms = std::numeric_limits<double>::infinity();
  EXPECT_EQ(printed(*to_json_value(ok).find("durationMs")), "null");

  const PendingApproval waiting{"apr_1", std::nullopt, "h", core::Timestamp{7}};
  EXPECT_EQ(printed(json::to_value(waiting)), R"({"approvalId":"apr_1","draftId":null,"previewHash":"h","staleAt":7})");

  EXPECT_EQ(printed(json::to_value(ToolUiHints{})),
            R"({"activityLabel":null,"hidden":false,"icon":null,"resultView":null})");
}

TEST(ToolCallJson, ErrorsPrintInByteOrderAndWriteInDeclarationOrder) {
  ToolErrorInfo e(ToolErrorCode::not_found, "no card x");
  // The same error is written both ways: here "details" comes before "message" by byte order, and
  // in the next check after it, as declared.
  EXPECT_EQ(printed(json::to_value(e)), R"({"code":"not_found","details":null,"message":"no card x","retryable":false})");
  EXPECT_EQ(json::to_text(e), R"({"code":"not_found","message":"no card x","details":null,"retryable":false})");
  e.code = ToolErrorCode::outcome_unknown;
  e.retryable = true;
  // `details` is a value tree inside a record, so its own keys are sorted ("order" before "sent")
  // even where the record's keys keep declaration order.
  e.details = json::Object{{"sent", true}, {"order", "o1"}};
  EXPECT_EQ(json::to_text(e),
            R"({"code":"outcome_unknown","message":"no card x","details":{"order":"o1","sent":true},"retryable":true})");
}

TEST(ToolCallJson, UnfinishedCallWritesEveryKeyInOrder) {
  // Status, finish time, duration and the other optional fields are left unset on purpose: the
  // expected text relies on the default status being `running` and on unset optionals being
  // written as null.
  ToolCallRecord r;
  r.call_id = "call_1";
  r.tool = "orders.submit";
  r.risk = ToolRisk::financial;
  r.origin = agent_origin();
  r.session_id = "s1";
  r.input_hash = "h";
  r.input = json::Object{{"qty", 1}};
  r.started_at = core::Timestamp{5};
  const std::string call =
      R"({"callId":"call_1","tool":"orders.submit","risk":"financial",)"
      R"("origin":{"kind":"agent","sessionId":"s1","provider":"codex"},"sessionId":"s1","inputHash":"h",)"
      R"("input":{"qty":1},"status":"running","startedAt":5,"finishedAt":null,"durationMs":null,"error":null,)"
      R"("approvalId":null,"deduped":false,"idempotencyKey":null,"summary":null,"approvedBy":null})";
  EXPECT_EQ(json::to_text(r), call);
  // The event must hold exactly the text of the record on its own, so the expected string is built
  // around `call`.
  EXPECT_EQ(json::to_text(ToolCallEvent{CallPhase::started, r}), R"({"phase":"started","call":)" + call + "}");
  r.finished_at = core::Timestamp{9};
  // NaN is written as null like a missing duration, so a null "durationMs" next to a set
  // "finishedAt" is a possible record.
  r.duration_ms = std::nan("");
  EXPECT_NE(json::to_text(r).find(R"("finishedAt":9,"durationMs":null,)"), std::string::npos);
}

TEST(ToolCallJson, OriginsResolutionsAndEvents) {
  EXPECT_EQ(json::to_text(core::Origin()), R"({"kind":"user"})");
  EXPECT_EQ(json::to_text(agent_origin()), R"({"kind":"agent","sessionId":"s1","provider":"codex"})");
  const ApprovalResolution by_user{ApprovalDecision::approve, core::Origin(), std::nullopt, core::Timestamp{9}};
  EXPECT_EQ(json::to_text(by_user), R"({"decision":"approve","by":{"kind":"user"},"note":null,"at":9})");
  const ApprovalResolution by_client{ApprovalDecision::reject, client_origin(), "too big", core::Timestamp{9}};
  // Goes through the value tree, so "at" leads and "clientId" precedes "kind"; the text form above
  // starts with "decision".
  EXPECT_EQ(printed(json::to_value(by_client)),
            R"({"at":9,"by":{"clientId":"c1","kind":"external"},"decision":"reject","note":"too big"})");
  EXPECT_EQ(json::to_text(ApprovalsEvent{ApprovalsSnapshot{}}), R"({"type":"snapshot","pending":[]})");
  // The two classes that can need an approval, without "read".
  EXPECT_EQ(refusal<ApprovalKind>(R"("read")"), "unknown variant `read`, expected `modify` or `financial`");
  // The same word is valid for a tool's risk, so the refusal above comes from the narrower
  // approval type and not from the word itself.
  EXPECT_EQ(read<ToolRisk>(R"("read")"), ToolRisk::read);
}

// ---- Stored enumerations ----

TEST(StoredEnums, WordsAreMatchedWholeAndListedInOrder) {
  EXPECT_EQ(read<ToolCallStatus>(R"("running")"), ToolCallStatus::running);
  // An enumeration may also be written as an object with the word as its single key and null as
  // the value.
  EXPECT_EQ(read<ToolCallStatus>(R"({"pending_approval":null})"), ToolCallStatus::pending_approval);
  // Wrong capitals, a hyphenated word and a trailing blank: each is refused, so stored words are
  // neither case-folded nor trimmed.
  for (const char* word : {R"("Done")", R"("in-progress")", R"("done ")"}) {
    // The word is parsed out of its JSON quotes first, because the message shows it without them.
    EXPECT_EQ(refusal<PullState>(word),
              "unknown variant `" + std::string(json::from_text<std::string>(word).value()) +
                  "`, expected one of `running`, `cancelled`, `done`")
        << word;
  }
  EXPECT_EQ(refusal<ToolErrorCode>(R"("NOT_FOUND")"),
            "unknown variant `NOT_FOUND`, expected one of `unknown_tool`, `invalid_input`, `not_found`, "
            "`unavailable`, `unsupported`, `permission_denied`, `rate_limited`, `loop_guard`, `conflict`, "
            "`stale`, `timeout`, `outcome_unknown`, `rejected`, `internal`");
  EXPECT_EQ(refusal<DraftStatus>(R"("Live")"),
            "unknown variant `Live`, expected one of `live`, `approved`, `rejected`, `stale`, `submitted`, "
            "`failed`, `unconfirmed`, `cancelled`");
  EXPECT_EQ(refusal<core::Environment>(R"("Funded")"),
            "unknown variant `Funded`, expected one of `paper`, `sim`, `eval`, `funded`, `live`");
  // A bare word (a table column): exact, no JSON quotes, no trimming.
  EXPECT_EQ(json::from_word<ToolRisk>("financial").value(), ToolRisk::financial);
  // In the last word the quotes are part of the text: a column value that was stored as JSON is
  // refused rather than unwrapped.
  for (const char* word : {" financial", "Financial", "\"financial\""}) {
    auto r = json::from_word<ToolRisk>(word);
    ASSERT_FALSE(r) << word;
    EXPECT_EQ(r.error().message,
              "unknown variant `" + std::string(word) + "`, expected one of `read`, `modify`, `financial`");
    // The word was not read out of a JSON text, so the error carries no position to report.
    EXPECT_FALSE(r.error().has_position());
  }
  EXPECT_EQ(json::from_word<ToolCallStatus>("pending_approval").value(), ToolCallStatus::pending_approval);
  // "pending" is only the beginning of "pending_approval"; a prefix does not match.
  EXPECT_EQ(json::from_word<ToolCallStatus>("pending").error().message,
            "unknown variant `pending`, expected one of `running`, `ok`, `error`, `denied`, `pending_approval`");
  EXPECT_EQ(json::word_of(ToolCallStatus::pending_approval), "pending_approval");
}

// ---- The stored approval ----

Approval full_approval() {
  // Sets all eight optional fields, so a field lost in writing or reading shows up as a difference
  // in the round trip. A new field on the record should be set here and added to `kApproval`.
  Approval a;
  a.id = "apr_1";
  a.kind = ApprovalKind::financial;
  a.status = ApprovalStatus::superseded;
  a.origin = agent_origin();
  a.session_id = "s1";
  a.call_id = "call_1";
  a.tool = "orders.submit";
  a.risk = ToolRisk::financial;
  a.input = json::Object{{"qty", 1}, {"side", "buy"}};
  a.preview = json::Object{{"restatement", "BUY 1"}};
  a.preview_hash = "ph";
  a.draft_id = "d_1";
  a.environment = core::Environment::eval;
  // `from_str` can fail and its result is dereferenced unchecked, so the literal has to be a valid
  // instrument id.
  a.instrument = *core::InstrumentId::from_str("NQZ6.CME");
  a.created_at = core::Timestamp{10};
  a.stale_at = core::Timestamp{20};
  a.max_ticks = 1000;
  a.ticks_seen = 4;
  a.resolution = ApprovalResolution{ApprovalDecision::edit, core::Origin(), "smaller", core::Timestamp{15}};
  a.replaced_by = "apr_2";
  a.replaces = "apr_0";
  return a;
}

// The exact stored text of `full_approval()`, with keys in declaration order. It is compared as a
// string, so moving a field in the record's declaration breaks the test even though reading does
// not depend on the order.
const std::string kApproval =
    R"({"id":"apr_1","kind":"financial","status":"superseded",)"
    R"("origin":{"kind":"agent","sessionId":"s1","provider":"codex"},"sessionId":"s1","callId":"call_1",)"
    R"("tool":"orders.submit","risk":"financial","input":{"qty":1,"side":"buy"},)"
    R"("preview":{"restatement":"BUY 1"},"previewHash":"ph","draftId":"d_1","environment":"eval",)"
    R"("instrument":"NQZ6.CME","createdAt":10,"staleAt":20,"maxTicks":1000,"ticksSeen":4,)"
    R"("resolution":{"decision":"edit","by":{"kind":"user"},"note":"smaller","at":15},)"
    R"("replacedBy":"apr_2","replaces":"apr_0"})";

// The 13 required keys alone.
const std::string kBareApproval =
    R"({"id":"apr_1","kind":"modify","status":"pending","origin":{"kind":"user"},"callId":"c","tool":"t",)"
    R"("risk":"modify","input":{},"preview":null,"previewHash":"ph","createdAt":1,"staleAt":2,"ticksSeen":0})";

TEST(StoredApproval, BodyAsWrittenReadsBackEqual) {
  // Writing and reading are checked separately against the fixed text, so an error made the same
  // way in both directions cannot cancel itself out.
  EXPECT_EQ(json::to_text(full_approval()), kApproval);
  EXPECT_EQ(read<Approval>(kApproval), full_approval());
  // The same keys in reverse order.
  auto v = json::parse(kApproval).value();
  std::string reversed = "{";
  const auto& o = v.as_object();
  // Walks backwards from `end()`, which refers to no element, so the step back has to come before
  // the access.
  for (auto it = o.end(); it != o.begin();) {
    --it;
    // A length of 1 means that only the opening brace is there, so no comma goes before the first
    // pair.
    if (reversed.size() > 1) reversed += ",";
    // Only the outer keys are reversed. `print` gives nested objects in byte order, so the origin
    // here has "provider" before "sessionId", unlike in `kApproval`.
    reversed += json::to_text(it->first) + ":" + json::print(it->second);
  }
  reversed += "}";
  EXPECT_EQ(read<Approval>(reversed), full_approval());

  const auto bare = read<Approval>(kBareApproval);
  EXPECT_FALSE(bare.session_id || bare.draft_id || bare.environment || bare.instrument || bare.max_ticks ||
               bare.resolution || bare.replaced_by || bare.replaces);
  // "preview" is required but may be null, which is why it appears in the bare body and is not
  // among the optional fields above.
  EXPECT_TRUE(bare.preview.is_null());
  Approval pending = bare;
  // Writing fills in what the body left out: 13 keys were read and 21 are written, the eight
  // absent ones as null.
  EXPECT_EQ(json::to_text(pending),
            R"({"id":"apr_1","kind":"modify","status":"pending","origin":{"kind":"user"},"sessionId":null,)"
            R"("callId":"c","tool":"t","risk":"modify","input":{},"preview":null,"previewHash":"ph","draftId":null,)"
            R"("environment":null,"instrument":null,"createdAt":1,"staleAt":2,"maxTicks":null,"ticksSeen":0,)"
            R"("resolution":null,"replacedBy":null,"replaces":null})");
}

TEST(StoredApproval, KeysValuesAndArrayForms) {
  // End of the messages for "ticksSeen" and "maxTicks". The value 4294967296 in the cases is 2^32,
  // one more than a u32 can hold; 3.0 is refused for its type although it is a whole number.
  const std::string u32 = "expected u32";
  // Each pair is a body and the refusal expected for it, or `kAccepted`. Where two keys are
  // missing, the one declared first is reported: without "kind" and "ticksSeen" the message names
  // `kind`. Null passes for "input" and "maxTicks" but not for "ticksSeen". A resolution written
  // as an object may leave out its note, while one written as an array needs all four elements.
  corvane::testing::check_reads<Approval>({
      {replaced(kBareApproval, R"("id":"apr_1")", R"("approvalId":"apr_1")"), "missing field `id`"},
      {replaced(replaced(kBareApproval, R"("kind":"modify",)", ""), R"(,"ticksSeen":0)", ""), "missing field `kind`"},
      {replaced(kBareApproval, R"("input":{},)", ""), "missing field `input`"},
      {replaced(kBareApproval, R"("input":{})", R"("input":null)"), std::string(kAccepted)},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":null)"), "invalid type: null, " + u32},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":-1)"), "invalid value: integer `-1`, " + u32},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":4294967296)"),
       "invalid value: integer `4294967296`, " + u32},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":3.0)"), "invalid type: floating point `3.0`, " + u32},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":0,"maxTicks":null)"), std::string(kAccepted)},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":0,"maxTicks":-1)"),
       "invalid value: integer `-1`, " + u32},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":0,"instrument":"NQ Z6")"),
       R"(invalid instrument id "NQ Z6": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /)"},
      {replaced(kBareApproval, R"("status":"pending")", R"("status":"Pending")"),
       "unknown variant `Pending`, expected one of `pending`, `approved`, `rejected`, `stale`, `superseded`, "
       "`cancelled`"},
      {replaced(kBareApproval, R"("id":"apr_1")", R"("id":"apr_1","id":"apr_1")"), "duplicate field `id`"},
      {R"("apr_1")", R"(invalid type: string "apr_1", expected struct Approval)"},
      // The resolution: without a note, without its time, with two deciders.
      {replaced(kBareApproval, R"("ticksSeen":0)",
                R"("ticksSeen":0,"resolution":{"decision":"approve","by":{"kind":"user"},"at":3})"),
       std::string(kAccepted)},
      {replaced(kBareApproval, R"("ticksSeen":0)",
                R"("ticksSeen":0,"resolution":{"decision":"approve","by":{"kind":"user"}})"),
       "missing field `at`"},
      {replaced(kBareApproval, R"("ticksSeen":0)",
                R"("ticksSeen":0,"resolution":{"decision":"approve","by":{"kind":"user"},"by":{"kind":"user"},"at":3})"),
       "duplicate field `by`"},
      {replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":0,"resolution":["approve",{"kind":"user"},null])"),
       "invalid length 3, expected struct ApprovalResolution with 4 elements"},
  });
  // Outer blanks are trimmed and lower case is raised, so " nqz6.cme " is the same instrument as
  // "NQZ6.CME"; the blank inside "NQ Z6" in the cases above is refused.
  auto spaced = read<Approval>(replaced(kBareApproval, R"("ticksSeen":0)", R"("ticksSeen":0,"instrument":" nqz6.cme ")"));
  ASSERT_TRUE(spaced.instrument);
  EXPECT_EQ(spaced.instrument->str(), "NQZ6.CME");

  // The array form needs all 21 elements, optional ones as null.
  std::vector<std::string> elements = {
      R"("apr_1")", R"("modify")", R"("pending")", R"({"kind":"user"})", "null", R"("c")", R"("t")",
      R"("modify")", "{}", "null", R"("ph")", "null", "null", "null", "1", "2", "null", "0", "null", "null", "null"};
  // Builds an array of the first `n` elements and pads with null beyond the 21 known ones, so that
  // the too-long case can be built as well.
  auto array_of = [&](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + (i < elements.size() ? elements[i] : std::string("null"));
    return s + "]";
  };
  EXPECT_EQ(read<Approval>(array_of(21)), read<Approval>(kBareApproval));
  // The element left off is `replaces`, which is null anyway: a key may be absent from an object,
  // but its place in the array may not.
  EXPECT_EQ(refusal<Approval>(array_of(20)), "invalid length 20, expected struct Approval with 21 elements");
  // The reader takes 21 elements and then expects the closing bracket, so a 22nd is reported as
  // trailing characters and not as a wrong length.
  EXPECT_EQ(refusal<Approval>(array_of(22)), "trailing characters");
}

// ---- The stored draft ----

DraftInfo full_draft() {
  // Starts from the shared live draft and changes only the status and the error, so `kDraft` also
  // depends on the values in the fixture.
  DraftInfo d = testing::live_draft();
  d.status = DraftStatus::failed;
  d.error = ToolErrorInfo(ToolErrorCode::rejected, "no margin");
  return d;
}

const std::string kDraft =
    R"({"draftId":"d_1","approvalId":"apr_1","tool":"orders.submit","account":"paper-main","environment":"paper",)"
    R"("instrument":"MNQZ6.CME","preview":{"restatement":"BUY 1"},"status":"failed",)"
    R"("origin":{"kind":"external","clientId":"c1"},"createdAt":10,"staleAt":20,)"
    R"("error":{"code":"rejected","message":"no margin","details":null,"retryable":false}})";

// The seven keys a stored draft cannot do without; the other five are filled in on reading.
const std::string kBareDraft =
    R"({"draftId":"d","approvalId":"a","tool":"t","account":"x","preview":1,"origin":{"kind":"user"},"createdAt":5})";

TEST(StoredDraft, BodyAsWrittenReadsBackEqual) {
  EXPECT_EQ(json::to_text(full_draft()), kDraft);
  EXPECT_EQ(read<DraftInfo>(kDraft), full_draft());
  DraftInfo live = full_draft();
  live.status = DraftStatus::live;
  live.error.reset();
  // A draft without an error still writes the key, as null, and it stays the last one.
  EXPECT_TRUE(json::to_text(live).ends_with(R"("staleAt":20,"error":null})"));
}

TEST(StoredDraft, MissingStatusIsACancelledDraft) {
  // Without status, staleAt, environment, instrument and error: cancelled, stale at 0.
  const auto bare = read<DraftInfo>(kBareDraft);
  EXPECT_EQ(bare.status, DraftStatus::cancelled);
  EXPECT_EQ(bare.stale_at, core::Timestamp{0});
  EXPECT_FALSE(bare.environment || bare.instrument || bare.error);
  const auto nulls =
      read<DraftInfo>(replaced(kBareDraft, R"("tool":"t")", R"("tool":"t","environment":null,"instrument":null,"error":null)"));
  // For these three optional fields an explicit null reads the same as an absent key.
  EXPECT_EQ(nulls, bare);
  // A default stands in for a missing key only: "staleAt" and "status" may be absent, yet null is
  // refused for both. "preview" is the opposite: it may be null but not absent. A repeated
  // "status" is refused, while the repeated "live" passes because it is not a field of the draft
  // and is skipped. With both "origin" and "createdAt" missing, `origin` is named, as the first
  // declared.
  corvane::testing::check_reads<DraftInfo>({
      {replaced(kBareDraft, R"("createdAt":5)", R"("createdAt":5,"staleAt":null)"),
       "invalid type: null, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
      {replaced(kBareDraft, R"("preview":1)", R"("preview":null)"), std::string(kAccepted)},
      {replaced(kBareDraft, R"("preview":1,)", ""), "missing field `preview`"},
      {replaced(kBareDraft, R"("createdAt":5)", R"("createdAt":5,"status":"Live")"),
       "unknown variant `Live`, expected one of `live`, `approved`, `rejected`, `stale`, `submitted`, "
       "`failed`, `unconfirmed`, `cancelled`"},
      {replaced(kBareDraft, R"("createdAt":5)", R"("createdAt":5,"status":null)"), "expected value"},
      {replaced(kBareDraft, R"("createdAt":5)", R"("createdAt":5,"status":"live","status":"live")"),
       "duplicate field `status`"},
      {replaced(kBareDraft, R"("createdAt":5)", R"("createdAt":5,"live":1,"live":true)"), std::string(kAccepted)},
      {replaced(kBareDraft, R"("origin":{"kind":"user"},"createdAt":5)", R"("status":"live")"), "missing field `origin`"},
      {"{}", "missing field `draftId`"},
      {replaced(kBareDraft, R"("tool":"t")", R"("tool":"t","instrument":"NQ Z6")"),
       R"(invalid instrument id "NQ Z6": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /)"},
      {kBareDraft + " x", "trailing characters"},
  });
  EXPECT_EQ(read<DraftInfo>(replaced(kBareDraft, R"("tool":"t")", R"("tool":"t","instrument":"nqz6.cme")")).instrument->str(),
            "NQZ6.CME");
  // Inside the free-form preview a repeated key is no error and the last value wins, unlike a
  // repeated field of the draft itself.
  EXPECT_EQ(read<DraftInfo>(replaced(kBareDraft, R"("preview":1)", R"("preview":{"a":1,"a":2})")).preview,
            json::Value(json::Object{{"a", 2}}));

  // The array form: the defaulted environment, status, staleAt and error may be left off.
  const std::vector<std::string> elements = {
      R"("d")", R"("a")", R"("t")", R"("x")", "null", "null", "1", R"("live")", R"({"kind":"user"})", "5", "6", "null"};
  // Unlike the helper for approvals this one does not pad, so `n` must not exceed the 12 elements.
  auto array_of = [&](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += (i ? "," : "") + elements[i];
    return s + "]";
  };
  // Ten elements end with the creation time 5; the stale time and the error are left off, so the
  // draft is stale at 0. With all twelve the stale time is the 6 in the list.
  const auto ten = read<DraftInfo>(array_of(10));
  EXPECT_EQ(ten.status, DraftStatus::live);
  EXPECT_EQ(ten.stale_at, core::Timestamp{0});
  EXPECT_EQ(read<DraftInfo>(array_of(12)).stale_at, core::Timestamp{6});
  // The number in the message is the index of the first missing element that has no default, not
  // the count given. With seven elements the status at index 7 is defaulted and the origin at
  // index 8 is missing, hence 8.
  EXPECT_EQ(refusal<DraftInfo>(array_of(7)), "invalid length 8, expected struct DraftInfo with 12 elements");
  // The same rule with four elements: the environment at index 4 is defaulted, but the instrument
  // at index 5 is required in the array form, although an object may omit it.
  EXPECT_EQ(refusal<DraftInfo>(array_of(4)), "invalid length 5, expected struct DraftInfo with 12 elements");
  // Cuts off the closing bracket and appends a thirteenth element, which the reader meets where it
  // expects the end.
  EXPECT_EQ(refusal<DraftInfo>(array_of(12).substr(0, array_of(12).size() - 1) + ",1]"), "trailing characters");
}

// ---- The stored tool error ----

TEST(StoredToolError, FormsInABodyAndInsideABufferedEvent) {
  // "details" is left out here; the result equals an error built from code and message alone,
  // whose details are unset and whose `retryable` is false.
  const auto plain = read<ToolErrorInfo>(R"({"code":"not_found","message":"m","retryable":false})");
  EXPECT_EQ(plain, ToolErrorInfo(ToolErrorCode::not_found, "m"));
  // An explicit null for "details" changes nothing, and the unknown key "hint" is skipped.
  EXPECT_EQ(read<ToolErrorInfo>(R"({"code":"not_found","message":"m","details":null,"retryable":false,"hint":1})"),
            plain);
  EXPECT_EQ(read<ToolErrorInfo>(R"({"code":{"not_found":null},"message":"m","retryable":false})"), plain);
  EXPECT_EQ(read<ToolErrorInfo>(R"(["not_found","m",null,false])"), plain);
  // The details are free-form like a draft's preview, so a repeated key keeps its last value.
  EXPECT_EQ(json::print(*read<ToolErrorInfo>(R"(["not_found","m",{"k":1,"k":2},false])").details), R"({"k":2})");
  // `retryable` has no default and takes only a JSON boolean: 0, "false" and null are refused.
  // When "code" and "message" are both missing, `code` is named. The array form needs all four
  // elements, so the null for the details cannot be dropped.
  corvane::testing::check_reads<ToolErrorInfo>({
      {R"({"code":"not_found","message":"m"})", "missing field `retryable`"},
      {R"({"retryable":true})", "missing field `code`"},
      {R"({"code":"not_found","message":"m","retryable":0})", "invalid type: integer `0`, expected a boolean"},
      {R"({"code":"not_found","message":"m","retryable":"false"})",
       R"(invalid type: string "false", expected a boolean)"},
      {R"({"code":"not_found","message":"m","retryable":null})", "invalid type: null, expected a boolean"},
      {R"({"code":null,"message":"m","retryable":false})", "expected value"},
      {R"(["not_found","m",null])", "invalid length 3, expected struct ToolErrorInfo with 4 elements"},
      {R"(["not_found","m",null,false,1])", "trailing characters"},
      {"null", "invalid type: null, expected struct ToolErrorInfo"},
  });
}

// Inside the buffered body of a tagged event (a finished tool call in a transcript) the
// same error is read from the parsed value, with that mode's words.
struct FinishedCall {
  std::optional<ToolErrorInfo> error;
};
// The overload for this tag type describes the struct to the reader. The record is static because
// it is returned by reference and must outlive the call.
const json::Record& json_decl(json::Tag<FinishedCall>) {
  static const json::Record r = json::struct_variant<FinishedCall>("Event", "Finished").field("error", &FinishedCall::error);
  return r;
}
using Event = std::variant<FinishedCall>;
// The "type" key selects the alternative, and "finished" is the only word declared. That key may
// come anywhere in the object, so the body is held as a parsed value until the type is known.
const json::Union& json_decl(json::Tag<Event>) {
  static const json::Union u = json::tagged_union<Event>("Event", "type").variant<FinishedCall>("finished");
  return u;
}

TEST(StoredToolError, InsideABufferedBody) {
  // The same faults get other words than in direct reading: a null code is "expected string or
  // map" instead of "expected value", and a fifth array element is counted ("invalid length 5")
  // instead of being trailing characters. The object form of the code also passes here with {} in
  // place of null.
  corvane::testing::check_reads<Event>({
      {R"({"type":"finished","error":{"code":null,"message":"m","retryable":false}})",
       "invalid type: null, expected string or map"},
      {R"({"type":"finished","error":["not_found","m",null,false,1]})",
       "invalid length 5, expected 4 elements in sequence"},
      {R"({"type":"finished","error":{"code":{"not_found":{}},"message":"m","retryable":false}})",
       std::string(kAccepted)},
  });
}

}  // namespace
}  // namespace corvane::host

namespace corvane::host {
namespace {

// A transcript keeps how a finished call ended: the call status without `running`.
TEST(ToolOutcomeRecord, FinishedStatusesOnlyWithTheirWords) {
  // A running call has not ended, so it has no outcome; callers must check the optional before
  // using it.
  EXPECT_EQ(outcome_of(ToolCallStatus::running), std::nullopt);
  EXPECT_EQ(outcome_of(ToolCallStatus::denied), ToolOutcome::denied);  // a loop guard's refusal is no error
  EXPECT_EQ(json::to_text(*outcome_of(ToolCallStatus::pending_approval)), R"("pending_approval")");
  // The outcome has its own list of words without `running`, so a stored transcript holding that
  // word is refused on reading.
  EXPECT_EQ(corvane::testing::refusal<ToolOutcome>(R"("running")"),
            "unknown variant `running`, expected one of `ok`, `error`, `denied`, `pending_approval`");
  auto schema = json::schema_of<ToolOutcome>(json::Direction::output);
  auto& alts = schema["oneOf"].as_array();
  // ASSERT stops the test on a wrong count, since the access to index 3 below needs four
  // alternatives.
  ASSERT_EQ(alts.size(), 4u);
  // The schema lists alternatives in the order of the words, so index 3 is `pending_approval`. Its
  // description is compared exactly, line break included, and has to be changed here along with
  // the declaration.
  EXPECT_EQ(alts[3]["description"].as_string(),
            "Waiting for the user's approval; `approval` is set and `output` carries\n"
            "`{status:\"pending_approval\", approvalId, draftId?}`.");
}

TEST(CardActionRecord, WritesEveryKey) {
  // An empty input is written as {} and a false flag is written out; neither is dropped nor turned
  // into null.
  EXPECT_EQ(json::to_text(CardAction{"Open", "ui.show_area", json::Value::object(), false}),
            R"({"label":"Open","tool":"ui.show_area","input":{},"primary":false})");
}

}  // namespace
}  // namespace corvane::host
