/*
 * Describes the JSON of the feedback tools, which gather facts about the app, let the user's agent
 * draft a report, send the report and list those still waiting. Data passes from one tool to the
 * next through the window: the facts from feedback.context go, less those the user removed, into
 * feedback.write_up and feedback.send, and the draft's title, steps, expected and actual fill the
 * same keys of the send input. Inputs refuse unknown keys at their top level; outputs do not
 * declare that. Each declaration is built once, on first use, and shared by later calls.
 */
#include "protocol/feedback.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

namespace {
// The base64 text of the largest picture a report takes (8 MiB) fits, with room.
constexpr std::size_t kScreenshotTextBytes = 12 * 1024 * 1024;
}  // namespace

// The value depends on the build and the sign-in state, not on one report, so the context, send
// and outbox answers can all carry it. With `signed_out` and `off` a report is kept, not lost.
const json::Enum& json_decl(json::Tag<FeedbackDelivery>) {
  static const json::Enum e =
      json::enumeration<FeedbackDelivery>("FeedbackDelivery", "Where a report goes from here.")
          .word(FeedbackDelivery::cloud, "cloud",
                "Signed in to Corvane Cloud: sent now, or queued while Cloud is out of reach.")
          .word(FeedbackDelivery::signed_out, "signed_out",
                "Accounts are on but nobody is signed in: kept until a sign-in.")
          .word(FeedbackDelivery::off, "off", "This build has no Corvane Cloud: kept on this computer only.");
  return e;
}

// The three words are written out again in feedback_kind_name below, so a new or renamed kind must
// be changed in both places.
const json::Enum& json_decl(json::Tag<FeedbackKind>) {
  static const json::Enum e = json::enumeration<FeedbackKind>("FeedbackKind", "What a report is about.")
                                  .word(FeedbackKind::bug, "bug", "Something does not work.")
                                  .word(FeedbackKind::idea, "idea", "Something to add or change.")
                                  .word(FeedbackKind::other, "other", "Anything else.");
  return e;
}

// Gives the same word as the JSON declaration above, as a string literal, so the pointer stays
// valid for the whole run and must not be freed.
const char* feedback_kind_name(FeedbackKind kind) {
  // The switch has no default case, so a compiler that warns about unhandled enumerators can point
  // here when a kind is added.
  switch (kind) {
    case FeedbackKind::bug: return "bug";
    case FeedbackKind::idea: return "idea";
    case FeedbackKind::other: return "other";
  }
  // Reached only if the value matches none of the cases, such as a number cast to the enum; it
  // then counts as `other` instead of running off the end of the function.
  return "other";
}

// Only detail may be missing; key, label and value must be there. The key is the stable part to
// match on, while the label is wording for the user and may change.
const json::Record& json_decl(json::Tag<FeedbackItem>) {
  using I = FeedbackItem;
  static const json::Record r =
      json::record<I>("FeedbackItem",
                      "One fact attached to a report, shown to the user before it is sent; each can be removed.")
          .field("key", &I::key,
                 "Stable key (`app`, `system`, `broker`, `account`, `protect`, `chart`, `orders`, `errors`).")
          .field("label", &I::label, "What the window calls it.")
          .field("value", &I::value, "The fact in a line.")
          .field("detail", &I::detail, "The long form (event lines, error lines), or null.")
          .defaulted();
  return r;
}

// A window must tell its version, but may leave out commit and shell when it does not know them.
// The shell description is two adjacent literals that the compiler joins, so the space after "web"
// is needed to keep the words apart.
const json::Record& json_decl(json::Tag<FeedbackApp>) {
  using A = FeedbackApp;
  static const json::Record r =
      json::record<A>("FeedbackApp", "The window that asks, as it knows itself.")
          .field("version", &A::version, "The app's version (`0.2.0`).")
          .field("commit", &A::commit, "The commit the window was built from, short, or null.")
          .defaulted()
          .field("shell", &A::shell,
                 "The window's shell: `desktop` for the desktop program's own window, `browser` for a web "
                 "browser's page; or null.")
          .defaulted();
  return r;
}

// Both fields are required; having no agent is shown by a null writer in the context output, not
// by empty strings here.
const json::Record& json_decl(json::Tag<FeedbackWriter>) {
  using W = FeedbackWriter;
  static const json::Record r = json::record<W>("FeedbackWriter", "The user's own agent, ready to write a report up.")
                                    .field("provider", &W::provider, "Provider id (`codex`, `claude-code`).")
                                    .field("name", &W::name, "Its name.");
  return r;
}

// Every field is defaulted, so `{}` is valid input: a window without a focused chart can still ask
// for the facts.
const json::Record& json_decl(json::Tag<FeedbackContextInput>) {
  using C = FeedbackContextInput;
  static const json::Record r =
      json::record<C>("FeedbackContextInput", "`feedback.context` input: what the window shows now.")
          .field("app", &C::app, "The window's own build.")
          .defaulted()
          .field("instrument", &C::instrument, "The focused chart's instrument, or null.")
          .defaulted()
          .field("timeframe", &C::timeframe, "The focused chart's timeframe (`5m`), or null.")
          .defaulted()
          .field("accountId", &C::account_id, "The account the focused chart trades, or null for the first account.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Nothing is defaulted, so writer has its place in the answer even when no agent is connected and
// it is null.
const json::Record& json_decl(json::Tag<FeedbackContextOutput>) {
  using C = FeedbackContextOutput;
  static const json::Record r =
      json::record<C>("FeedbackContextOutput",
                      "`feedback.context` output: the facts a report would carry, already redacted.")
          .field("items", &C::items, "The facts, in order.")
          .field("delivery", &C::delivery, "Where a report goes.")
          .field("writer", &C::writer, "The agent that can write it up, or null when none is connected.")
          .field("queued", &C::queued, "Reports still waiting to go.");
  return r;
}

// kind and text must be given, while a missing context means that the user kept no facts.
const json::Record& json_decl(json::Tag<FeedbackWriteUpInput>) {
  using W = FeedbackWriteUpInput;
  static const json::Record r =
      json::record<W>("FeedbackWriteUpInput", "`feedback.write_up` input: the user's note and the facts they kept.")
          .field("kind", &W::kind, "What it is about.")
          .field("text", &W::text, "The user's note.")
          .field("context", &W::context, "The facts the user kept.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Four of these keys have the same names in FeedbackSendInput and can be copied over after
// editing. writer cannot: the send input has no such key and refuses unknown ones, so the agent's
// part is passed on as writtenUp.
const json::Record& json_decl(json::Tag<FeedbackWriteUpOutput>) {
  using W = FeedbackWriteUpOutput;
  static const json::Record r =
      json::record<W>("FeedbackWriteUpOutput", "`feedback.write_up` output: a draft the user edits before sending.")
          .field("title", &W::title, "A title.")
          .field("steps", &W::steps, "Steps to reproduce.")
          .field("expected", &W::expected, "What should have happened.")
          .field("actual", &W::actual, "What happened.")
          .field("writer", &W::writer, "The agent that wrote it.");
  return r;
}

// The byte cap applies to the base64 text, not to the decoded picture. Base64 turns 3 bytes into 4
// characters, so 8 MiB (8,388,608 bytes) becomes 11,184,812 characters, and the cap of 12,582,912
// leaves about 1.4 million to spare. Raising the picture limit means raising the constant by at
// least the same 4/3.
const json::Record& json_decl(json::Tag<FeedbackScreenshotInput>) {
  using S = FeedbackScreenshotInput;
  static const json::Record r = json::record<S>("FeedbackScreenshotInput", "A picture of the window.")
                                    .field("type", &S::type, "`image/png` or `image/jpeg`.")
                                    .field("data", &S::data, "The image, base64.")
                                    .input_bytes(kScreenshotTextBytes)
                                    .refuse_unknown();
  return r;
}

// Only kind and text are required, so `{"kind": "idea", "text": "Add a grid"}` is a complete
// report. The calls after a field belong to it until the next one, so input_bytes here applies to
// screenshot, not to app. It uses the same constant as the data field inside the screenshot, which
// keeps the outer and inner caps equal. The 8000 characters for text are stated in the description
// only; this record sets no limit for them.
const json::Record& json_decl(json::Tag<FeedbackSendInput>) {
  using S = FeedbackSendInput;
  static const json::Record r =
      json::record<S>("FeedbackSendInput", "`feedback.send` input: a report as the user wrote it and the facts they kept.")
          .field("kind", &S::kind, "What it is about.")
          .field("title", &S::title, "A title, or null to take the first line of the text.")
          .defaulted()
          .field("text", &S::text, "The user's own words (up to 8000 characters).")
          .field("steps", &S::steps, "Steps to reproduce.")
          .defaulted()
          .field("expected", &S::expected, "What should have happened.")
          .defaulted()
          .field("actual", &S::actual, "What happened.")
          .defaulted()
          .field("writtenUp", &S::written_up,
                 "The title, steps, expected and actual came from the user's agent (feedback.write_up).")
          .defaulted()
          .field("context", &S::context,
                 "The facts the user kept (from feedback.context); redacted again before they go.")
          .defaulted()
          .field("screenshot", &S::screenshot, "The window's picture, when the user attached it.")
          .defaulted()
          .input_bytes(kScreenshotTextBytes)
          .field("app", &S::app, "The window's build.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// There is no word for failure: a report that cannot go now is `queued`, and the reason in the
// send output tells why.
const json::Enum& json_decl(json::Tag<FeedbackStatus>) {
  static const json::Enum e =
      json::enumeration<FeedbackStatus>("FeedbackStatus", "Whether a report went.")
          .word(FeedbackStatus::sent, "sent", "Filed with the Corvane team.")
          .word(FeedbackStatus::queued, "queued",
                "Kept on this computer; it goes by itself once Corvane Cloud can take it.");
  return e;
}

// An object around a single number leaves room for more facts about the issue without changing the
// shape of the answer.
const json::Record& json_decl(json::Tag<FeedbackIssue>) {
  static const json::Record r = json::record<FeedbackIssue>("FeedbackIssue", "The issue a report became.")
                                    .field("number", &FeedbackIssue::number, "Its number.");
  return r;
}

// The status tells which of the other fields to expect: issue goes with `sent` and reason with
// `queued`. The record does not enforce this pairing, so the code that fills the struct has to
// keep it.
const json::Record& json_decl(json::Tag<FeedbackSendOutput>) {
  using S = FeedbackSendOutput;
  static const json::Record r =
      json::record<S>("FeedbackSendOutput")
          .field("id", &S::id, "The report's id (`fb-…`), the same in the team's issue.")
          .field("status", &S::status, "Sent or queued.")
          .field("issue", &S::issue, "The issue, once sent.")
          .field("delivery", &S::delivery, "Where it goes.")
          .field("reason", &S::reason, "Why it is queued, in a line, or null.");
  return r;
}

// No field is declared and unknown keys are refused, so one key of whatever name is already too
// many; that is what leaves `{}` as the only valid value.
const json::Record& json_decl(json::Tag<FeedbackOutboxInput>) {
  static const json::Record r =
      json::record<FeedbackOutboxInput>("FeedbackOutboxInput",
                                        "`feedback.outbox` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// attempts and lastError tell a report that has not been tried from one that has failed: no tries
// and a null error against a count and the last reason.
const json::Record& json_decl(json::Tag<FeedbackQueued>) {
  using Q = FeedbackQueued;
  static const json::Record r = json::record<Q>("FeedbackQueued", "A report still waiting to go.")
                                    .field("id", &Q::id, "Its id.")
                                    .field("kind", &Q::kind, "`bug`, `idea` or `other`.")
                                    .field("title", &Q::title, "Its title.")
                                    .field("createdAt", &Q::created_at, "When it was written (RFC 3339).")
                                    .field("attempts", &Q::attempts, "How many times Corvane tried to send it.")
                                    .field("lastError", &Q::last_error, "Why the last try did not go through, or null.");
  return r;
}

// The record does not sort, so the list must already be oldest first when it is put into the
// struct.
const json::Record& json_decl(json::Tag<FeedbackOutboxOutput>) {
  using O = FeedbackOutboxOutput;
  static const json::Record r = json::record<O>("FeedbackOutboxOutput")
                                    .field("queued", &O::queued, "Reports waiting to go, oldest first.")
                                    .field("delivery", &O::delivery, "Where they go.");
  return r;
}

}  // namespace corvane::protocol
