/*
 * Declares how each record of the share tools maps to JSON: its keys, their descriptions and the
 * input limits. Each json_decl builds its description once, in a function-local static whose
 * initialisation the language makes thread-safe, and returns a reference that stays valid until
 * the program ends. Modifiers such as `defaulted` and `input_bytes` stand right after the field
 * they qualify, so moving a field means moving them with it. The tool inputs end with
 * `refuse_unknown`; the outputs and the page records do not.
 */
#include "runtime/share/share_records.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::runtime::share {

namespace {
// The base64 text of the largest picture taken (8 MiB) fits, with room; the check of the
// decoded size is the handler's.
constexpr std::size_t kPictureTextBytes = 12 * 1024 * 1024;
}  // namespace

// The bound on `data` works out so: 8 MiB is 8,388,608 bytes, which base64 turns into 4 ×
// 2,796,203 = 11,184,812 characters, under the 12,582,912 allowed. Raising the largest picture
// means raising this bound too. The type is a plain string here; ShareModule::chart has the
// picture checked before it uploads.
const json::Record& json_decl(json::Tag<ShareImageInput>) {
  using R = ShareImageInput;
  static const json::Record r =
      json::record<R>("ShareImageInput", "A picture of a chart, already redacted by the window that took it.")
          .field("type", &R::type, "`image/png` or `image/jpeg`.")
          .field("data", &R::data, "The image, base64.")
          .input_bytes(kPictureTextBytes)
          .field("width", &R::width, "Its width in pixels.")
          .field("height", &R::height, "Its height in pixels.")
          .refuse_unknown();
  return r;
}

// The bound stands on `image` as well as on the `data` inside it, so the two have to change
// together. A request may leave out instrument and timeframe; both members then stay empty, and
// the title is made from what is there.
const json::Record& json_decl(json::Tag<ShareChartInput>) {
  using R = ShareChartInput;
  static const json::Record r =
      json::record<R>("ShareChartInput", "`share.chart` input: the chart's picture and what it shows.")
          .field("image", &R::image, "The chart's picture.")
          .input_bytes(kPictureTextBytes)
          .field("instrument", &R::instrument, "The chart's instrument (`NQZ6.CME`), or null.")
          .defaulted()
          .field("timeframe", &R::timeframe, "The chart's timeframe (`5m`), or null.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// One shape answers the chart upload, the conversation upload and each entry of the list. The time
// stays text, so it is passed on without being parsed.
const json::Record& json_decl(json::Tag<ShareLink>) {
  using R = ShareLink;
  static const json::Record r = json::record<R>("ShareLink", "A link the user shared.")
                                    .field("id", &R::id, "Its id, the last part of the link.")
                                    .field("url", &R::url, "The unlisted link anyone holding it can open, signed out.")
                                    .field("kind", &R::kind, "What was shared (`chart`).")
                                    .field("title", &R::title, "What the page calls it (`NQZ6 · 5m`).")
                                    .field("createdAt", &R::created_at, "When it was shared (RFC 3339).");
  return r;
}

// A record without fields still needs its declaration: `refuse_unknown` is what turns down a
// request such as `{"limit": 5}` instead of ignoring the key.
const json::Record& json_decl(json::Tag<ShareListInput>) {
  static const json::Record r =
      json::record<ShareListInput>("ShareListInput",
                                   "`share.list` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// The two fields separate cases an empty list alone would blur: signed out, and signed in with
// nothing shared. ShareModule::list keeps the order the cloud gave and does no sorting of its own.
const json::Record& json_decl(json::Tag<ShareListOutput>) {
  using R = ShareListOutput;
  static const json::Record r =
      json::record<R>("ShareListOutput", "`share.list` output: the user's own links.")
          .field("available", &R::available,
                 "Whether this account can share now, that is whether it is signed in to Corvane.")
          .field("shares", &R::shares, "The links, newest first; empty when sharing is not available.");
  return r;
}

// Only the presence of a text is declared here; its form as a share id is checked by
// ShareModule::remove.
const json::Record& json_decl(json::Tag<ShareDeleteInput>) {
  static const json::Record r =
      json::record<ShareDeleteInput>("ShareDeleteInput", "`share.delete` input: the link to take down.")
          .field("id", &ShareDeleteInput::id, "The link's id (from share.list).")
          .refuse_unknown();
  return r;
}

// Carries the id after that check, which is the one the cloud was asked to delete.
const json::Record& json_decl(json::Tag<ShareDeleteOutput>) {
  static const json::Record r = json::record<ShareDeleteOutput>("ShareDeleteOutput")
                                    .field("id", &ShareDeleteOutput::id, "The id taken down; its link no longer opens.");
  return r;
}

// The preview and the upload take this same input, so a page can be looked at and then shared with
// identical settings. Leaving out showPnl means false: `{"sessionId": "S15"}` asks for a page with
// its money amounts hidden.
const json::Record& json_decl(json::Tag<ShareConversationInput>) {
  using R = ShareConversationInput;
  static const json::Record r =
      json::record<R>("ShareConversationInput",
                      "Which analyst conversation, and whether its money amounts stay in.")
          .field("sessionId", &R::session_id, "The analyst session (`S15`).")
          .field("showPnl", &R::show_pnl,
                 "Keep P/L and other money amounts in the text; position sizes are hidden either way.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// A step without a second line has `meta` empty, which is written as null and not as an empty
// text.
const json::Record& json_decl(json::Tag<SharedWork>) {
  using R = SharedWork;
  static const json::Record r =
      json::record<R>("SharedWork",
                      "One step the analyst took, as its card reads in the chat: never its arguments or its answer.")
          .field("ns", &R::ns, "The tool's namespace (`chart`, `market`), which picks the card's icon.")
          .field("label", &R::label,
                 "The card's words (`Read bars`): the tool's own title for a tool that touches an account.")
          .field("meta", &R::meta, "The card's quiet second line, such as its duration (`1.2 s`).")
          .field("failed", &R::failed, "The step failed or was refused.");
  return r;
}

// The title may be missing and is then null, while `text` and `rows` are present even when empty,
// so a reader of the page need not test for them.
const json::Record& json_decl(json::Tag<SharedBlock>) {
  using R = SharedBlock;
  static const json::Record r =
      json::record<R>("SharedBlock", "A result block of an analyst answer, labelled with what kind of claim it is.")
          .field("kind", &R::kind, "Measured, observed, hypothesis or interpretation.")
          .field("title", &R::title, "Its heading, scrubbed.")
          .field("text", &R::text, "Its text, Markdown, scrubbed.")
          .field("rows", &R::rows, "Its label and value pairs, scrubbed.");
  return r;
}

namespace {
// The variants and the union take the name from this one constant, so they cannot drift apart.
constexpr const char* kTurn = "SharedTurn";
}

// Declared as a variant of the union, so the `role` that marks it is not among its fields; the
// union below supplies it.
const json::Record& json_decl(json::Tag<SharedUserTurn>) {
  using R = SharedUserTurn;
  static const json::Record r =
      json::struct_variant<R>(kTurn, "User")
          .field("text", &R::text, "The message, scrubbed.")
          .field("files", &R::files, "How many pictures or files were attached; they are not shared.");
  return r;
}

// An unknown duration is null, which keeps it apart from a turn measured at 0 ms.
const json::Record& json_decl(json::Tag<SharedAnalystTurn>) {
  using R = SharedAnalystTurn;
  static const json::Record r =
      json::struct_variant<R>(kTurn, "Analyst")
          .field("work", &R::work, "The tool steps, in order, folded under \"Worked for …\" on the page.")
          .field("workedMs", &R::worked_ms, "How long the turn worked, in milliseconds, when known.")
          .field("answer", &R::answer, "The answer, Markdown, scrubbed.")
          .field("blocks", &R::blocks, "The answer's result blocks (measured, observed, hypothesis, interpretation).");
  return r;
}

// The tag alone decides which alternative is meant. A type added to SharedTurn needs its own
// variant line here, with a role text that stays fixed once pages carry it.
const json::Union& json_decl(json::Tag<SharedTurn>) {
  static const json::Union u =
      json::tagged_union<SharedTurn>(kTurn, "role", "One message on a shared conversation's page.")
          .variant<SharedUserTurn>("user", "What the trader wrote.")
          .variant<SharedAnalystTurn>("analyst", "One analyst turn: the steps it took, then its answer.");
  return u;
}

// The root of the uploaded page: ShareModule::conversation writes this record, and through `turns`
// the steps and blocks above, as one JSON value. Renaming a key here therefore changes the format
// that `v` numbers.
const json::Record& json_decl(json::Tag<SharedConversation>) {
  using R = SharedConversation;
  static const json::Record r = json::record<R>("SharedConversation", "The page exactly as it will read.")
                                    .field("v", &R::v, "The page format; 1.")
                                    .field("title", &R::title, "The conversation's title, scrubbed.")
                                    .field("amounts", &R::amounts, "Whether money amounts were left in (`showPnl`).")
                                    .field("turns", &R::turns, "The messages, oldest first.");
  return r;
}

}  // namespace corvane::runtime::share
