// The invoker's records through the `tool_calls`, `approvals` and `drafts` tables: what
// the current build writes reads back equal, and the columns of a `tool_calls` row read
// by their own rules (bare words, an Origin, a tool error or SQL NULL).
#include "host/audit_rows.hpp"

#include <gtest/gtest.h>

#include "records_fixture.hpp"
#include "store/store_fixture.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;
using testing::live_draft;

// Gives the tests here the read side of the `tool_calls` table. The base fixture supplies
// `store_`, and a repo is built over it for each query, so the class holds no state of its own.
class AuditRowsTest : public store::testing::StoreTest {
 protected:
  // Returns at most 10 rows of one tool. A failed read is recorded as a test failure but does not
  // stop the test; the caller then gets an empty vector, so check its size before indexing.
  std::vector<store::ToolCallRow> calls(const std::string& tool) {
    auto r = store::ToolCallsRepo(*store_).recent_for_tools(std::vector<std::string>{tool}, 10);
    EXPECT_TRUE(r) << (r ? "" : r.error().to_string());
    return r ? *r : std::vector<store::ToolCallRow>{};
  }
};

// A failed call that needed an approval, with its optional fields filled in, so that the
// comparison after a round trip covers them. The tests below copy it and change what they need.
ToolCallRecord finished_call() {
  ToolCallRecord r;
  r.call_id = "call_1";
  r.tool = "orders.submit";
  r.risk = ToolRisk::financial;
  r.origin = core::Origin::agent(core::SessionId("s1"), "codex");
  r.session_id = "s1";
  r.input_hash = "h";
  // The null sits inside a nested array: it has to come back as a JSON null in second place, not
  // vanish from the list.
  r.input = json::Object{{"qty", 1}, {"note", json::Value::Array{json::Value(1), json::Value()}}};
  r.status = ToolCallStatus::error;
  r.started_at = core::Timestamp{10};
  r.finished_at = core::Timestamp{25};
  r.duration_ms = 0.015;
  r.error = ToolErrorInfo(ToolErrorCode::outcome_unknown, "no answer").with_retryable(false).with_details(
      json::Object{{"sent", true}});
  r.approval_id = "apr_1";
  r.idempotency_key = "k";
  r.summary = "late";
  r.approved_by = "apr_1";
  return r;
}

// Sends two records through the table, one with its optional fields filled and one with them
// empty, so that both a value and its absence are seen to survive.
TEST_F(AuditRowsTest, CallRowsReadBackEqual) {
  ToolCallRecord running = finished_call();
  running.call_id = "call_2";
  running.origin = core::Origin::user();
  running.session_id.reset();
  running.status = ToolCallStatus::running;
  running.finished_at.reset();
  running.duration_ms.reset();
  running.error.reset();
  running.approval_id.reset();
  running.idempotency_key.reset();
  running.summary.reset();
  running.approved_by.reset();
  // Started at 30 against 10 for the finished call. The listing puts the newest first, which is
  // why this record is expected at index 0 below although it was recorded second.
  running.started_at = core::Timestamp{30};
  for (const auto& r : {finished_call(), running}) ASSERT_TRUE(store::ToolCallsRepo(*store_).record(to_tool_call_row(r)));
  const auto rows = calls("orders.submit");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(from_tool_call_row(rows[0]).value(), running);
  EXPECT_EQ(from_tool_call_row(rows[1]).value(), finished_call());
  // Looks at the columns themselves, since a round trip alone would also succeed if the words were
  // stored in another spelling. They are bare words, without JSON quotes.
  EXPECT_EQ(text("SELECT risk || ',' || status || ',' || origin_kind FROM tool_calls WHERE call_id = 'call_1'"),
            "financial,error,agent");
}

// Starts from a good row and spoils one text column per case, so an error can come from that
// column alone. The expected outcome is the full message, with the `json: ` prefix the row
// reader's error carries.
TEST_F(AuditRowsTest, CallColumnsReadByTheirOwnRules) {
  const auto row = to_tool_call_row(finished_call());
  struct Case {
    std::string column;
    std::string value;
    std::string outcome;  // "ok" or the store's message
  };
  const std::string risks = "expected one of `read`, `modify`, `financial`";
  // `risk` and `status` must match a word exactly: a leading space, a capital or JSON quotes are
  // refused. `origin` and `error` hold JSON, where outer blanks and another key order do no harm.
  // Columns count characters from 1: in the third `origin` case the object ends at 47, a blank
  // follows and the stray `x` is character 49. An `error` array is full after four elements, so
  // the fifth, at character 26, is trailing. The JSON text `null` is refused for `error`, unlike
  // SQL NULL, which is tried after the loop.
  const std::vector<Case> cases = {
      {"risk", "financial", "ok"},
      {"risk", " financial", "json: unknown variant ` financial`, " + risks},
      {"risk", "Financial", "json: unknown variant `Financial`, " + risks},
      {"risk", "\"financial\"", "json: unknown variant `\"financial\"`, " + risks},
      {"status", "pending_approval", "ok"},
      {"status", "pending",
       "json: unknown variant `pending`, expected one of `running`, `ok`, `error`, `denied`, `pending_approval`"},
      {"origin", R"( {"provider":"p","sessionId":"s","kind":"agent"} )", "ok"},
      {"origin", R"({"kind":"agent","sessionId":"s"})", "json: missing field `provider`"},
      {"origin", R"({"kind":"agent","sessionId":"s","provider":"p"} x)", "json: trailing characters at line 1 column 49"},
      {"origin", R"("user")", "json: invalid type: string \"user\", expected internally tagged enum Origin at line 1 column 6"},
      {"error", R"({"code":"timeout","message":"m","retryable":true})", "ok"},
      {"error", "null", "json: invalid type: null, expected struct ToolErrorInfo at line 1 column 4"},
      {"error", R"(["timeout","m",null,true,1])", "json: trailing characters at line 1 column 26"},
      {"error", R"({"code":null,"message":"m","retryable":true})", "json: expected value at line 1 column 9"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that no earlier change is carried over.
    auto changed = row;
    // A column name must be one of these four. With another name the row would stay as it was and
    // read back "ok".
    if (c.column == "risk") changed.risk = c.value;
    if (c.column == "status") changed.status = c.value;
    if (c.column == "origin") changed.origin = c.value;
    if (c.column == "error") changed.error = c.value;
    auto r = from_tool_call_row(changed);
    EXPECT_EQ(r ? std::string("ok") : r.error().to_string(), c.outcome) << c.column << " " << c.value;
  }
  // SQL NULL is no error at all.
  auto no_error = row;
  no_error.error.reset();
  EXPECT_FALSE(from_tool_call_row(no_error).value().error);
}

// An unresolved approval with its call, draft and instrument filled in. It is rebuilt on each use,
// so a test may change its copy and still compare with the unchanged one.
Approval pending_approval() {
  Approval a;
  a.id = "apr_1";
  a.kind = ApprovalKind::financial;
  a.origin = core::Origin::external("c1");
  a.call_id = "call_1";
  a.tool = "orders.submit";
  a.risk = ToolRisk::financial;
  a.input = json::Object{{"qty", 1}};
  a.preview = json::Object{{"restatement", "BUY 1"}};
  // Computed from the tool, the input and the preview, so those three have to be set before this
  // line.
  a.preview_hash = preview_hash(a.tool, a.input, a.preview);
  a.draft_id = "d_1";
  a.environment = core::Environment::paper;
  a.instrument = *core::InstrumentId::from_str("MNQZ6.CME");
  a.created_at = core::Timestamp{10};
  // Leaves a window from 10 to 20; the resolution further down is dated 15, inside it.
  a.stale_at = core::Timestamp{20};
  a.max_ticks = 1000;
  return a;
}

TEST_F(AuditRowsTest, ApprovalAndDraftRowsReadBackEqual) {
  store::ApprovalsRepo approvals(*store_);
  store::DraftsRepo drafts(*store_);
  ASSERT_TRUE(approvals.put(to_approval_row(pending_approval()), 1));
  ASSERT_TRUE(drafts.put(to_draft_row(live_draft()), 1));
  // The listing turns stored rows straight into `Approval` values, so the comparison covers both
  // writing the row and reading it.
  auto pending = approvals.pending<Approval>();
  ASSERT_TRUE(pending) << pending.error().to_string();
  EXPECT_EQ(*pending, std::vector<Approval>{pending_approval()});
  auto live = drafts.live<DraftInfo>("paper-main");
  ASSERT_TRUE(live) << live.error().to_string();
  EXPECT_EQ(*live, std::vector<DraftInfo>{live_draft()});
  EXPECT_EQ(text("SELECT instrument FROM drafts"), "MNQZ6.CME");

  // Resolved, the approval's row is rewritten whole with its resolution.
  auto resolved = pending_approval();
  // A status other than pending takes the approval out of the pending listing.
  resolved.status = ApprovalStatus::approved;
  resolved.resolution = ApprovalResolution{ApprovalDecision::approve, core::Origin::user(), std::nullopt, core::Timestamp{15}};
  // The id is unchanged, so this replaces the first row instead of adding a second.
  ASSERT_TRUE(approvals.put(to_approval_row(resolved), 2));
  EXPECT_TRUE(approvals.pending<Approval>()->empty());
  // The approval is no longer listed as pending, so its body is read straight from the column.
  EXPECT_EQ(json::from_text<Approval>(text("SELECT body FROM approvals")).value(), resolved);
}

TEST_F(AuditRowsTest, ADraftBodyWithoutStatusListsAsCancelled) {
  // A row that still says live but whose body, written elsewhere, has no status and no
  // stale time: it reads, as a cancelled draft, and the listing goes on past it.
  store::DraftsRepo drafts(*store_);
  ASSERT_TRUE(drafts.put(to_draft_row(live_draft()), 1));
  // The columns and the body disagree on purpose: `live` is true, while the body has neither a
  // status nor a stale time.
  auto old = store::DraftRow{.draft_id = "d_0", .approval_id = "apr_0", .account = "paper-main",
                             .instrument = std::nullopt, .tool = "orders.submit", .live = true, .created_at = 5,
                             .body = R"({"draftId":"d_0","approvalId":"apr_0","tool":"orders.submit",)"
                                     R"("account":"paper-main","preview":{},"origin":{"kind":"user"},"createdAt":5})"};
  ASSERT_TRUE(drafts.put(old, 1));
  auto live = drafts.live<DraftInfo>(std::nullopt);
  ASSERT_TRUE(live) << live.error().to_string();
  ASSERT_EQ(live->size(), 2u);
  // Put second, yet listed first.
  EXPECT_EQ((*live)[0].draft_id, "d_0");
  EXPECT_EQ((*live)[0].status, DraftStatus::cancelled);
  // A missing stale time reads as 0.
  EXPECT_EQ((*live)[0].stale_at, core::Timestamp{0});
  // Written again from what it read, its row is no longer live.
  ASSERT_TRUE(drafts.put(to_draft_row((*live)[0]), 2));
  EXPECT_EQ(text("SELECT live FROM drafts WHERE draft_id = 'd_0'"), "0");
  // The other draft is the one still listed.
  EXPECT_EQ(drafts.live<DraftInfo>(std::nullopt)->size(), 1u);
}

}  // namespace
}  // namespace corvane::host
