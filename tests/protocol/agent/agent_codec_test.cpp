// The analyst's, the session runner's and the cloud account's records read and written
// key for key: session summaries as stored, queued messages and attachments in both
// inputs, every agent tool input with its exact refusals, the account state, and the
// root schema documents the agent tools publish.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "protocol/account.hpp"
#include "protocol/agent/providers.hpp"
#include "protocol/agent/sessions.hpp"
#include "protocol/agent/trading_sessions.hpp"
#include "protocol/session_mode.hpp"
#include "support/json_reads.hpp"

namespace corvane::protocol {
namespace {

using corvane::testing::accepted_both;
using corvane::testing::check_reads;
using corvane::testing::check_value_reads;
using corvane::testing::kAccepted;
using corvane::testing::read;
using corvane::testing::written;

// A read that succeeds reports this text where a refused one reports its message, so accepted and
// refused bodies can share one expected column in the tables below.
const std::string ok(kAccepted);
constexpr const char* kModes = "one of `supervised`, `auto_modify`, `read_only`, `full_access`";
constexpr const char* kKinds = "one of `image`, `file`, `chart_snapshot`, `context`";

// The nine keys a summary cannot do without, in their stored order.
constexpr const char* kRequired =
    R"("id":"S15","title":"Drive","preset":"Trader","provider":"codex","mode":"supervised","status":"idle",)"
    R"("origin":{"kind":"user"},"createdAt":1,"updatedAt":2)";

// Builds a stored summary from the nine required keys plus `extra`, which is pasted in as raw
// `"key":value` text. Nothing here checks it, so the caller supplies the quotes and leaves out the
// leading comma.
std::string summary_with(std::string_view extra) {
  std::string text = "{";
  text += kRequired;
  // The comma goes in only with a member after it; a trailing comma would make the body invalid
  // JSON and hide the behaviour under test.
  if (!extra.empty()) text += std::string(",") + std::string(extra);
  return text + "}";
}

TEST(AgentSummaryCodec, StoredBodiesReadAsWritten) {
  // The bare body is the baseline: a null `model` and an unknown `future` key must both read equal
  // to it, so null counts as absent and unknown stored keys are skipped.
  const auto bare = read<AgentSessionSummary>(summary_with(""));
  EXPECT_FALSE(bare.model || bare.effort || bare.thread || bare.source_label);
  EXPECT_TRUE(bare.queue.empty());
  EXPECT_FALSE(bare.queue_held);
  EXPECT_EQ(read<AgentSessionSummary>(summary_with(R"("model":null)")), bare);
  EXPECT_EQ(read<AgentSessionSummary>(summary_with(R"("future":{"a":[1,2]})")), bare);

  // The second body lacks both `title` and `updatedAt`, yet only `title` is named, so the earlier
  // field in declared order is the one reported. The last two rows show that the defaults of
  // `queue` and `queueHeld` cover a missing key but not a null.
  check_reads<AgentSessionSummary>({
      {R"({"id":"S15","title":"Drive","preset":"Trader","provider":"codex","mode":"supervised","status":"idle",)"
       R"("origin":{"kind":"user"},"createdAt":1})",
       "missing field `updatedAt`"},
      {R"({"id":"S15","preset":"Trader","provider":"codex","mode":"supervised","status":"idle",)"
       R"("origin":{"kind":"user"},"createdAt":1})",
       "missing field `title`"},
      {summary_with(R"("queue":null)"), "invalid type: null, expected a sequence"},
      {summary_with(R"("queueHeld":null)"), "invalid type: null, expected a boolean"},
  });

  // `mode` and `status` words are exact; a one-key map with null names the word too.
  std::string base = summary_with("");
  // Swaps the mode in a fresh copy of the base. The 12 is the length of `"supervised"` with its
  // quotes, so the replacement has to bring its own quotes or be a whole object.
  auto with_mode = [&](std::string_view mode) {
    std::string t = base;
    t.replace(t.find(R"("supervised")"), 12, mode);
    return t;
  };
  check_reads<AgentSessionSummary>({
      {with_mode(R"({"supervised":null})"), ok},
      {with_mode(R"("Supervised")"), std::string("unknown variant `Supervised`, expected ") + kModes},
  });
  EXPECT_EQ(read<AgentSessionSummary>(with_mode(R"({"read_only":null})")).mode, SessionMode::read_only);
  std::string needs = base;
  // Both replacements edit the same string in turn: 6 is `"idle"` with quotes, and 11 is the
  // `"needs_you"` that the first edit left behind. Reordering the two would make the second search
  // miss.
  needs.replace(needs.find(R"("idle")"), 6, R"("needs_you")");
  EXPECT_EQ(read<AgentSessionSummary>(needs).status, AgentSessionStatus::needs_you);
  needs.replace(needs.find(R"("needs_you")"), 11, R"("needsYou")");
  // The camel-case spelling is used by the keys but not by the status words, so `needsYou` is
  // refused and the accepted words are listed.
  EXPECT_EQ(corvane::testing::refusal<AgentSessionSummary>(needs),
            "unknown variant `needsYou`, expected one of `idle`, `running`, `needs_you`");

  // Times as RFC 3339 text or a bare date are held as nanoseconds.
  std::string dated = base;
  // The 13 characters cover `"createdAt":1` and stop before the comma. With the offset of -04:00,
  // 09:25 becomes 13:25 UTC, which is 1793107500 seconds, held as that many billions of
  // nanoseconds.
  dated.replace(dated.find(R"("createdAt":1)"), 13, R"("createdAt":"2026-10-27T09:25:00-04:00")");
  EXPECT_EQ(read<AgentSessionSummary>(dated).created_at, core::Timestamp(1793107500000000000));
  dated = base;
  // A bare date stands for midnight UTC of that day, so 2026-01-02 gives 1767312000 seconds. A
  // reader using local time would fail here on most machines.
  dated.replace(dated.find(R"("createdAt":1)"), 13, R"("createdAt":"2026-01-02")");
  EXPECT_EQ(read<AgentSessionSummary>(dated).created_at, core::Timestamp(1767312000000000000));
}

// In the array form a value is known only by its position, so these lengths pin both the declared
// order and which positions may be left off. Adding or moving a field in the struct changes the
// numbers here.
TEST(AgentSummaryCodec, ArrayFormCountsThePlacesOfItsDefaults) {
  // id, title, preset, provider, model, effort, thread, mode, status, origin, sourceLabel,
  // createdAt, updatedAt, queue, queueHeld
  const std::vector<std::string> elements = {
      R"("S1")", R"("t")", R"("Trader")", R"("codex")", "null", "null", "null", R"("supervised")", R"("idle")",
      R"({"kind":"user"})", "null", "1", "2", "[]", "true", "0"};
  // Joins the first `n` elements. There are sixteen of them, one more than the struct has fields,
  // so `n` may go up to 16 and the last one serves as the surplus element.
  auto array_of = [&](std::size_t n) {
    std::string t = "[";
    for (std::size_t i = 0; i < n; ++i) t += (i ? "," : "") + elements[i];
    return t + "]";
  };
  constexpr const char* expected = ", expected struct AgentSessionSummary with 15 elements";
  for (std::size_t n = 0; n <= 12; ++n) {
    // The count reported is the index of the first absent position that has no default. With five
    // elements, effort (5) and thread (6) fall back to their defaults and mode (7) does not, so 7
    // is reported. With four, model itself is absent and 4 is reported, although the object form
    // may leave `model` out.
    const std::size_t count = (n >= 5 && n <= 7) ? 7 : n;
    EXPECT_EQ(corvane::testing::refusal<AgentSessionSummary>(array_of(n)),
              "invalid length " + std::to_string(count) + expected)
        << n;
  }
  // Thirteen elements reach `updatedAt`, the last position without a default; queue and queueHeld
  // after it may be left off.
  for (std::size_t n : {13u, 14u, 15u}) EXPECT_EQ(corvane::testing::refusal<AgentSessionSummary>(array_of(n)), ok);
  // The fifteenth element is `true`, so this also proves that the last position lands in
  // `queue_held`.
  EXPECT_TRUE(read<AgentSessionSummary>(array_of(15)).queue_held);
  // The text reader stops once the fifteenth field is filled and finds more where the bracket
  // should close, so it reports leftover characters and not a length.
  EXPECT_EQ(corvane::testing::refusal<AgentSessionSummary>(array_of(16)), "trailing characters");
}

TEST(AgentSummaryCodec, WriterLeavesOutWhatIsEmpty) {
  // Mode and status are left unset on purpose: the expected text shows that a new struct starts as
  // `supervised` and `idle`. Effort and thread are also unset and are left out, while an unset
  // model or source label is written as null.
  AgentSessionSummary s;
  s.id = core::SessionId("S15");
  s.title = "Drive";
  s.preset = "Trader";
  s.provider = "codex";
  s.origin = core::Origin::user();
  s.created_at = core::Timestamp(1);
  s.updated_at = core::Timestamp(2);
  // A new session: eleven keys, two of them null, nothing after `updatedAt`.
  EXPECT_EQ(written(s),
            R"({"id":"S15","title":"Drive","preset":"Trader","provider":"codex","model":null,"mode":"supervised",)"
            R"("status":"idle","origin":{"kind":"user"},"sourceLabel":null,"createdAt":1,"updatedAt":2})");
  // A held, empty queue writes the flag alone and reads back as held and empty.
  s.queue_held = true;
  // The flag follows `updatedAt` directly, with no `queue` key between them. Whether the queue is
  // held must not depend on it having messages, or a hold on an empty queue would be lost when
  // stored.
  const std::string held = written(s);
  EXPECT_TRUE(held.ends_with(R"("updatedAt":2,"queueHeld":true})")) << held;
  const auto back = read<AgentSessionSummary>(held);
  EXPECT_TRUE(back.queue_held && back.queue.empty());
  // The value tree has the same keys and omissions.
  EXPECT_EQ(json::to_value(s).as_object().size(), 12u);

  // An empty session list is still written as `[]`, unlike the empty queue of a summary, which is
  // left out.
  AgentSessionsOutput none;
  EXPECT_EQ(written(none), R"({"sessions":[]})");
}

TEST(AgentAttachmentCodec, BothInputsReadTheSameForms) {
  // The kind words use underscores. The hyphenated `chart-snapshot` is refused like any unknown
  // word, with no attempt to normalise it.
  const std::string kinds_listed = std::string("unknown variant `chart-snapshot`, expected ") + kKinds;
  // These rows hold for JSON text and for an already parsed value, so they contain only refusals
  // worded alike by both readers. A row with too many array elements could not go here, because
  // the two readers word that differently.
  const std::vector<corvane::testing::ReadRow> both = {
      {R"({"kind":"image","label":"chart.png"})", ok},
      {R"(["image","chart.png"])", ok},
      {R"(["image"])", "invalid length 1, expected struct Attachment with 6 elements"},
      {R"({"kind":"file","label":"a","sizeBytes":null})", ok},
      {R"({"kind":"file","label":"a","sizeBytes":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"kind":"file","label":"a","sizeBytes":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"kind":"chart-snapshot","label":"a"})", kinds_listed},
      {R"({"kind":"pdf","label":"a"})", std::string("unknown variant `pdf`, expected ") + kKinds},
      {R"({"kind":"file","label":"a","note":"skipped"})", ok},
      {R"({"kind":"context","label":"a","reference":null})", ok},
      {R"({"kind":{"image":null},"label":"a"})", ok},
      {R"({"kind":"image"})", "missing field `label`"},
      {R"({"label":"a"})", "missing field `kind`"},
  };
  check_reads<Attachment>(both);
  check_value_reads<Attachment>(both);
  // A unit word holds null; an empty object is refused in a tool input and in stored text.
  check_reads<Attachment>({{R"({"kind":{"image":{}},"label":"a"})", "invalid type: map, expected unit"}});
  check_value_reads<Attachment>({{R"({"kind":{"image":{}},"label":"a"})", "invalid type: map, expected unit"}});

  // The four fields after the label are optional. A missing key and an explicit null both leave
  // them empty, as the next check shows for `reference`.
  const auto bare = accepted_both<Attachment>(R"({"kind":"image","label":"chart.png"})");
  EXPECT_FALSE(bare.reference || bare.id || bare.mime_type || bare.size_bytes);
  EXPECT_FALSE(accepted_both<Attachment>(R"({"kind":"context","label":"a","reference":null})").reference);

  // The initialiser follows the declared field order, so a field inserted in the middle would
  // shift these values. The size is zero on purpose: a set zero has to be written, since only an
  // unset field is left out.
  Attachment all{AttachmentKind::file, "notes.md", "sha256:ab", "att_1", "text/markdown", 0};
  EXPECT_EQ(written(all),
            R"({"kind":"file","label":"notes.md","reference":"sha256:ab","id":"att_1","mimeType":"text/markdown",)"
            R"("sizeBytes":0})");
  // Reading the full text back must give an equal attachment, which catches a key that the writer
  // and the reader spell differently.
  EXPECT_EQ(accepted_both<Attachment>(written(all)), all);
}

TEST(AgentAttachmentCodec, QueuedMessageNeedsItsAttachments) {
  // Unlike the send input, a queued message has no default for `attachments`, so the key must be
  // present even when the list is empty. A fault inside an attachment surfaces with its own words
  // and without a path to the element.
  check_reads<QueuedMessage>({
      {R"({"id":"q1","text":"","queuedAt":3})", "missing field `attachments`"},
      {R"({"id":"q1","text":"","attachments":[],"queuedAt":3})", ok},
      {R"({"id":"q1","text":"","attachments":[{"kind":{"image":{}},"label":"a"}],"queuedAt":3})",
       "invalid type: map, expected unit"},
      {R"(["q1","",[]])", "invalid length 3, expected struct QueuedMessage with 4 elements"},
  });
  // The empty list is written out because the reader requires the key; leaving it out would
  // produce a message that could not be read back.
  EXPECT_EQ(written(QueuedMessage{"q1", "go", {}, core::Timestamp(3)}),
            R"({"id":"q1","text":"go","attachments":[],"queuedAt":3})");
}

TEST(AgentToolInputCodec, UploadAndAttachmentIds) {
  // A tool input refuses a key it does not know, while a stored attachment skips one. Empty
  // strings and a zero size pass, since the reader judges shape and not content. In the array form
  // the last two fields may be left off, and a seventh element is counted and refused.
  check_value_reads<AgentUploadAttachmentInput>({
      {R"({"name":"","mimeType":"","sizeBytes":0,"dataBase64":""})", ok},
      {R"({"name":"","mimeType":"","sizeBytes":0,"dataBase64":"","uploadId":null,"offset":null})", ok},
      {R"({"name":"a","mimeType":"","sizeBytes":0,"dataBase64":"","size":1})",
       "unknown field `size`, expected one of `name`, `mimeType`, `sizeBytes`, `dataBase64`, `uploadId`, `offset`"},
      {R"({"name":"a","mimeType":"","sizeBytes":null,"dataBase64":""})", "invalid type: null, expected u64"},
      {R"({"name":"a","mimeType":"","sizeBytes":1.5,"dataBase64":""})",
       "invalid type: floating point `1.5`, expected u64"},
      {R"(["a","image/png",3,"AAAA"])", ok},
      {R"(["a","image/png",3])", "invalid length 3, expected struct AgentUploadAttachmentInput with 6 elements"},
      {R"(["a","image/png",3,"AAAA",null,0,1])", "invalid length 7, expected fewer elements in array"},
  });
  // A null `uploadId` or `offset` must leave the field empty. Reading a null offset as 0 would
  // make it look like an offset that the caller had given.
  const auto first = accepted_both<AgentUploadAttachmentInput>(
      R"({"name":"","mimeType":"","sizeBytes":0,"dataBase64":"","uploadId":null,"offset":null})");
  EXPECT_FALSE(first.upload_id || first.offset);
  // With a single field the refusal names it directly, without "one of", and the length message
  // uses the singular "1 element". Both wordings are compared exactly.
  check_value_reads<AgentAttachmentIdInput>({
      {"{}", "missing field `id`"},
      {R"({"id":"att_1","x":1})", "unknown field `x`, expected `id`"},
      {R"(["att_1","att_2"])", "invalid length 2, expected fewer elements in array"},
      {"[]", "invalid length 0, expected struct AgentAttachmentIdInput with 1 element"},
      {"3", "invalid type: integer `3`, expected struct AgentAttachmentIdInput"},
  });
}

TEST(AgentToolInputCodec, SendAndItsDelivery) {
  // The list follows declared order, and the names are case-sensitive: `Delivery` is unknown
  // although `delivery` is a field.
  const std::string six = "one of `sessionId`, `text`, `attachments`, `model`, `effort`, `delivery`";
  // A delivery may be a word or a map with exactly one key whose value is null. So
  // `{"steer":null}` is accepted, two keys or none are refused for the count, and `{"steer":true}`
  // is refused for its value. Empty ids and texts pass at this level.
  check_value_reads<AgentSendInput>({
      {"{}", "missing field `sessionId`"},
      {R"({"text":"hi"})", "missing field `sessionId`"},
      {R"({"sessionId":"S1","text":"hi","Delivery":"steer"})", "unknown field `Delivery`, expected " + six},
      {R"({"sessionId":"S1","text":"hi","attachments":null})", "invalid type: null, expected a sequence"},
      {R"({"sessionId":"S1","text":"hi","attachments":[]})", ok},
      {R"({"sessionId":"S1","text":"hi","delivery":"steer"})", ok},
      {R"({"sessionId":"S1","text":"hi","delivery":{"steer":null}})", ok},
      {R"({"sessionId":"S1","text":"hi","delivery":null})", ok},
      {R"({"sessionId":"S1","text":"hi","delivery":"Steer"})", "unknown variant `Steer`, expected `steer` or `queue`"},
      {R"({"sessionId":"S1","text":"hi","delivery":{"steer":true}})", "invalid type: boolean `true`, expected unit"},
      {R"({"sessionId":"S1","text":"hi","delivery":{"steer":null,"queue":null}})",
       "invalid value: map, expected map with a single key"},
      {R"({"sessionId":"S1","text":"hi","delivery":{}})", "invalid value: map, expected map with a single key"},
      {R"({"sessionId":"S1","text":"hi","delivery":1})", "invalid type: integer `1`, expected string or map"},
      {R"(["S1","hi"])", ok},
      {R"(["S1"])", "invalid length 1, expected struct AgentSendInput with 6 elements"},
      {R"(["S1","hi",[],null,null,null,7])", "invalid length 7, expected fewer elements in array"},
      {R"({"sessionId":"","text":""})", ok},
  });
  // Leaving out `attachments` gives an empty list, though a null there is refused above. The other
  // three optional fields stay empty, so an unset delivery can be told apart from a chosen one.
  const auto plain = accepted_both<AgentSendInput>(R"({"sessionId":"S1","text":"hi"})");
  EXPECT_TRUE(plain.attachments.empty());
  EXPECT_FALSE(plain.model || plain.effort || plain.delivery);
  // The map form must give the same value as the plain word, not merely be accepted.
  EXPECT_EQ(accepted_both<AgentSendInput>(R"({"sessionId":"S1","text":"hi","delivery":{"steer":null}})").delivery,
            Delivery::steer);
}

TEST(AgentToolInputCodec, SessionToolsRefuseInTheirOwnWords) {
  // In the third row both members are wrong, and the type of `sessionId` is reported in preference
  // to the unknown key after it. A bare string is not taken as the session id, even though the
  // struct has one field.
  check_value_reads<AgentInterruptInput>({
      {"7", "invalid type: integer `7`, expected struct AgentInterruptInput"},
      {R"("S1")", "invalid type: string \"S1\", expected struct AgentInterruptInput"},
      {R"({"sessionId":5,"zzz":1})", "invalid type: integer `5`, expected a string"},
      {R"({"sessionId":"S1","zzz":1})", "unknown field `zzz`, expected `sessionId`"},
      {"[]", "invalid length 0, expected struct AgentInterruptInput with 1 element"},
  });
  // A limit must be written as an integer: `20.0` is refused although it is whole. The range is
  // that of u32, so 4294967296, one above the largest value, is refused, and 0 is accepted.
  check_value_reads<AgentGetTranscriptInput>({
      {R"({"sessionId":"S1","afterSeq":null})", ok},
      {R"({"sessionId":"S1","limit":20.0})", "invalid type: floating point `20.0`, expected u32"},
      {R"({"sessionId":"S1","limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"sessionId":"S1","limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"sessionId":"S1","limit":0})", ok},
  });
  // In the array form the second place is `after_seq` and the third is `limit`. To give a limit
  // without a sequence number, a null has to hold the second place, as the next read does.
  const auto by_place = accepted_both<AgentGetTranscriptInput>(R"(["S1",5])");
  EXPECT_EQ(by_place.after_seq, 5u);
  EXPECT_FALSE(by_place.limit);
  const auto skipped = accepted_both<AgentGetTranscriptInput>(R"(["S1",null,10])");
  EXPECT_FALSE(skipped.after_seq);
  EXPECT_EQ(skipped.limit, 10u);
  // A limit of 0 is kept as a set value of 0 and is not turned into "no limit given".
  EXPECT_EQ(accepted_both<AgentGetTranscriptInput>(R"({"sessionId":"S1","limit":0})").limit, 0u);

  // A null for a required mode does not count as a missing field. It reaches the reader of the
  // mode words, which then asks for a string or a map.
  check_value_reads<AgentSetModeInput>({
      {R"({"sessionId":"S1"})", "missing field `mode`"},
      {R"({"sessionId":"S1","mode":null})", "invalid type: null, expected string or map"},
  });
  // Preset and provider are required, and a null preset is refused as a wrong type. The remaining
  // four of the six fields may be left off, so two elements are enough in the array form.
  check_value_reads<AgentStartSessionInput>({
      {R"({"provider":"codex"})", "missing field `preset`"},
      {R"({"preset":null,"provider":"codex"})", "invalid type: null, expected a string"},
      {R"({"preset":"Trader","provider":"codex","mode":null})", ok},
      {R"(["Trader","codex"])", ok},
      {R"(["Trader"])", "invalid length 1, expected struct AgentStartSessionInput with 6 elements"},
  });
  // The null mode leaves the field empty; the reader does not fill in a mode of its own.
  EXPECT_FALSE(accepted_both<AgentStartSessionInput>(R"({"preset":"Trader","provider":"codex","mode":null})").mode);

  // The one field is optional, so an empty object, an empty array and a null in its place are all
  // accepted. A number is not converted to a boolean.
  check_value_reads<AgentListProvidersInput>({
      {"{}", ok},
      {"[]", ok},
      {"[null]", ok},
      {R"([true,true])", "invalid length 2, expected fewer elements in array"},
      {R"({"recheck":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"recheck":null})", ok},
  });
  EXPECT_FALSE(accepted_both<AgentListProvidersInput>(R"({"recheck":null})").recheck);
  // An input without fields still has to be an object or an array: null is refused, and so is any
  // key, with wording of its own because there are no names to list.
  check_value_reads<AgentListSessionsInput>({
      {R"({"all":true})", "unknown field `all`, there are no fields"},
      {"null", "invalid type: null, expected struct AgentListSessionsInput"},
      {"[]", ok},
  });
}

TEST(AccountCodec, StateAndToolInputs) {
  check_value_reads<AccountStatusInput>({
      {"{}", ok},
      {R"({"check":true})", ok},
      {R"({"check":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"recheck":true})", "unknown field `recheck`, expected `check`"},
      {"[true,false]", "invalid length 2, expected fewer elements in array"},
  });
  EXPECT_EQ(accepted_both<AccountStatusInput>(R"({"check":true})").check, true);
  // An input with no fields accepts both empty forms; the rows after this show that one element or
  // one key is already too many.
  for (const char* text : {"[]", "{}"}) EXPECT_EQ(corvane::testing::value_refusal<AccountSignInInput>(text), ok);
  check_value_reads<AccountSignInInput>({
      {"[1]", "invalid length 1, expected fewer elements in array"},
      {R"({"a":1})", "unknown field `a`, there are no fields"},
  });

  // Only the phase is set, so the expected text also pins the defaults: three false flags and
  // three nulls. All seven keys are written, including those without a value.
  AccountState out;
  out.phase = AccountPhase::signed_out;
  EXPECT_EQ(written(out),
            R"({"phase":"signed_out","user":null,"verifiedAt":null,"checking":false,"offline":false,)"
            R"("signingIn":false,"problem":null})");
  // The object form may leave out `user`, `verifiedAt` and `problem`, but the array form may not:
  // six elements end before `problem` at index 6 and are refused. A time of the wrong type is
  // refused with the three accepted forms listed.
  check_reads<AccountState>({
      {R"({"phase":"signedIn","checking":false,"offline":false,"signingIn":false})",
       "unknown variant `signedIn`, expected one of `off`, `loading`, `unreadable`, `signed_out`, `signed_in`"},
      {R"({"phase":{"signed_in":null},"checking":false,"offline":false,"signingIn":false})", ok},
      {R"({"offline":false,"signingIn":false})", "missing field `phase`"},
      {R"({"phase":"off","offline":false,"signingIn":false})", "missing field `checking`"},
      {R"({"phase":"off","checking":false,"signingIn":false})", "missing field `offline`"},
      {R"({"phase":"off","verifiedAt":null,"checking":false,"offline":false,"signingIn":false})", ok},
      {R"({"phase":"off","verifiedAt":"2026-01-02","checking":false,"offline":false,"signingIn":false})", ok},
      {R"({"phase":"off","verifiedAt":true,"checking":false,"offline":false,"signingIn":false})",
       "invalid type: boolean `true`, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
      {R"(["off",null,null,false,false,false])", "invalid length 6, expected struct AccountState with 7 elements"},
  });
  EXPECT_EQ(read<AccountState>(
                R"({"phase":"off","verifiedAt":"2026-01-02","checking":false,"offline":false,"signingIn":false})")
                .verified_at,
            core::Timestamp(1767312000000000000));
  // The second value may be null, but its place must be there, so one element is refused and two
  // are accepted.
  check_reads<AccountUser>({
      {R"(["me@example.com"])", "invalid length 1, expected struct AccountUser with 2 elements"},
      {R"(["me@example.com",null])", ok},
  });
}

TEST(TradingSessionCodec, RunnerSettingStatusAndWakes) {
  // Turning the runner on is independent of the other settings: the remaining seven keys are
  // written as null and none is left out.
  SessionRunnerSetting only_on;
  only_on.enabled = true;
  EXPECT_EQ(written(only_on),
            R"({"enabled":true,"accountId":null,"provider":null,"model":null,"effort":null,)"
            R"("instructionsPath":null,"issuesRepo":null,"studyId":null})");
  // Each field has a default, so both empty forms must equal a newly constructed setting.
  for (const char* text : {"{}", "[]"}) EXPECT_EQ(read<SessionRunnerSetting>(text), SessionRunnerSetting{}) << text;
  // A null is accepted for the optional `studyId` but not for the plain `enabled` flag. The array
  // row has nine elements for eight fields, and the refusal gives the nine that were found.
  check_value_reads<SessionRunnerSetting>({
      {R"({"enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"studyId":null})", ok},
      {"[false,null,null,null,null,null,null,null,null]", "invalid length 9, expected fewer elements in array"},
  });

  TradingSessionStatus idle;
  idle.instructions_path = "/home/me/.config/corvane/analyst-instructions.md";
  const std::string text = written(idle);
  // Only the end of the text is compared, which shows that an empty list and two unset values are
  // still written. Changes to the keys before `missing` do not affect this check.
  EXPECT_TRUE(text.ends_with(R"("missing":[],"day":null,"nextStart":null})")) << text;

  // With two fields the refusal joins the names with "or" and drops "one of". The note is required
  // along with the time, in both the object and the array form.
  check_value_reads<WakeAtInput>({
      {R"({"at":1793107500000000000,"note":"x","reason":"y"})", "unknown field `reason`, expected `at` or `note`"},
      {R"({"at":1793107500000000000})", "missing field `note`"},
      {R"({"at":null,"note":"x"})", "invalid type: null, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
      {R"(["2026-10-27T09:25:00-04:00"])", "invalid length 1, expected struct WakeAtInput with 2 elements"},
  });
  // The text with an offset and the plain nanoseconds name the same instant, 13:25 UTC, and must
  // read as equal timestamps.
  for (const char* at : {R"("2026-10-27T09:25:00-04:00")", "1793107500000000000"}) {
    EXPECT_EQ(accepted_both<WakeAtInput>(std::string(R"({"at":)") + at + R"(,"note":"x"})").at,
              core::Timestamp(1793107500000000000))
        << at;
  }
  // The bare date is midnight UTC, 48,300 seconds (13 h 25 min) before the instant above.
  EXPECT_EQ(accepted_both<WakeAtInput>(R"({"at":"2026-10-27","note":"x"})").at, core::Timestamp(1793059200000000000));

  // The phase words are lower case and matched exactly, so `Trading` is refused.
  check_value_reads<TradingDay>({{R"({"date":"2026-12-16","opensAt":1,"closesAt":2,"phase":"Trading","accountId":"a"})",
                                  "unknown variant `Trading`, expected one of `trading`, `closing`, `done`, `skipped`"}});
}

TEST(AgentSchemaDocuments, RootDocumentsInPlace) {
  const json::Value interrupt = json::schema_document<AgentInterruptInput>(json::Direction::input);
  std::vector<std::string> keys;
  // Collected in the object's own order, where `$` sorts before the letters. Comparing the whole
  // list means that an extra root key fails the test as well as a missing one.
  for (const auto& [k, v] : interrupt.as_object()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "additionalProperties", "description", "properties",
                                            "required", "title", "type"}));
  EXPECT_EQ(interrupt.find("description")->as_string(), "`agent.interrupt` input (user only).");
  EXPECT_EQ(json::print(*interrupt.find("properties")),
            R"({"sessionId":{"description":"Session.","type":"string"}})");
  EXPECT_EQ(json::print(*interrupt.find("required")), R"(["sessionId"])");
  EXPECT_EQ(interrupt.find("title")->as_string(), "AgentInterruptInput");
  // The published schema has to agree with the reader, which refuses unknown keys for this input.
  EXPECT_EQ(interrupt.find("additionalProperties")->as_bool(), false);

  // Only the fields without a default are required, matching the send rows above, where a body
  // with just these two keys is accepted.
  EXPECT_EQ(json::print(*json::schema_document<AgentSendInput>(json::Direction::input).find("required")),
            R"(["sessionId","text"])");
  // The list keeps declared order and is not sorted: `sessionId` comes before `delivered`.
  EXPECT_EQ(json::print(*json::schema_document<AgentSendOutput>(json::Direction::output).find("required")),
            R"(["sessionId","delivered","turnId","queuedId","notice"])");

  // Nothing in these records refers back to itself, so no document needs definitions.
  const json::Value docs[] = {
      interrupt,
      json::schema_document<AgentSessionOutput>(json::Direction::output),
      json::schema_document<AgentTranscriptOutput>(json::Direction::output),
      json::schema_document<AgentSendInput>(json::Direction::input),
      json::schema_document<AgentUploadAttachmentInput>(json::Direction::input),
      json::schema_document<AgentProvidersOutput>(json::Direction::output),
  };
  // Searching the printed text finds a definition or a reference at any depth, not only at the
  // root.
  for (const auto& doc : docs) {
    const std::string printed = json::print(doc);
    EXPECT_EQ(printed.find("$defs"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("$ref"), std::string::npos) << printed;
  }
}

}  // namespace
}  // namespace corvane::protocol
