/*
 * Ties the plain structs to the JSON they travel as. Each json_decl overload lists a struct's keys
 * beside the members that hold them, and the request_body functions turn an outgoing struct into a
 * value tree. Four of those leave the work to json::to_value; a share upload is put together by
 * hand, since its keys depend on which alternative its variant holds. The key strings are the wire
 * format, so renaming a member is harmless while changing a string breaks the exchange with the
 * service.
 */
#include "runtime/cloud/cloud_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::runtime::cloud {

// The record is built on the first call and kept for the life of the process, which is why a
// reference can be returned. The language makes that first initialization safe when several
// threads arrive together. The tag argument is never read: its type alone picks the overload. The
// other declarations below follow the same pattern.
const json::Record& json_decl(json::Tag<CodeExchangeBody>) {
  static const json::Record r = json::record<CodeExchangeBody>("CodeExchangeBody")
                                    .field("code", &CodeExchangeBody::code)
                                    .field("code_verifier", &CodeExchangeBody::code_verifier);
  return r;
}

const json::Record& json_decl(json::Tag<RefreshBody>) {
  static const json::Record r =
      json::record<RefreshBody>("RefreshBody").field("refresh_token", &RefreshBody::refresh_token);
  return r;
}

const json::Record& json_decl(json::Tag<CheckIn>) {
  static const json::Record r = json::record<CheckIn>("CheckIn", "Which build is in use.")
                                    .field("app_version", &CheckIn::app_version)
                                    .field("platform", &CheckIn::platform)
                                    .field("arch", &CheckIn::arch)
                                    .field("channel", &CheckIn::channel);
  return r;
}

const json::Record& json_decl(json::Tag<FeedbackScreenshot>) {
  static const json::Record r = json::record<FeedbackScreenshot>("FeedbackScreenshot", "A picture.")
                                    .field("type", &FeedbackScreenshot::type, "\"image/png\" or \"image/jpeg\".")
                                    .field("data", &FeedbackScreenshot::data, "The image's bytes in base64.");
  return r;
}

const json::Record& json_decl(json::Tag<FeedbackContextItem>) {
  using I = FeedbackContextItem;
  static const json::Record r = json::record<I>("FeedbackContextItem", "A fact the user kept.")
                                    .field("key", &I::key)
                                    .field("label", &I::label)
                                    .field("value", &I::value)
                                    .field("detail", &I::detail);
  return r;
}

// Each defaulted() belongs to the field just before it (steps, written_up and context here), so a
// field inserted between the two would take over the mark. The order of the fields does not show
// in the report sent, whose keys go out in byte order.
const json::Record& json_decl(json::Tag<FeedbackReport>) {
  using F = FeedbackReport;
  static const json::Record r = json::record<F>("FeedbackReport", "A feedback report for the Corvane team.")
                                    .field("id", &F::id)
                                    .field("kind", &F::kind)
                                    .field("title", &F::title)
                                    .field("text", &F::text)
                                    .field("steps", &F::steps)
                                    .defaulted()
                                    .field("expected", &F::expected)
                                    .field("actual", &F::actual)
                                    .field("written_up", &F::written_up)
                                    .defaulted()
                                    .field("context", &F::context)
                                    .defaulted()
                                    .field("screenshot", &F::screenshot)
                                    .field("app_version", &F::app_version)
                                    .field("created_at", &F::created_at);
  return r;
}

json::Value request_body(const CodeExchangeBody& body) { return json::to_value(body); }
json::Value request_body(const RefreshBody& body) { return json::to_value(body); }
json::Value request_body(const CheckIn& body) { return json::to_value(body); }
json::Value request_body(const FeedbackReport& body) { return json::to_value(body); }

// Builds one flat object, with the content's fields beside the title rather than nested under a
// key. A chart titled "A" of 800 by 600 goes out with the keys height (600), image, kind
// ("chart"), title ("A") and width (800). No content field is named "title", so insert_or_assign
// replaces nothing.
json::Value request_body(const ShareUpload& body) {
  json::Object out;
  out.insert_or_assign("title", json::Value(body.title));
  // Holds a reference to the object being filled, so its const call operators can still add keys.
  // Each alternative of the content needs an overload here, or the visit below does not compile.
  struct Fields {
    json::Object& out;
    void operator()(const ChartShare& c) const {
      out.insert_or_assign("kind", json::Value("chart"));
      out.insert_or_assign("image", json::to_value(c.image));
      // Widening from 32 to 64 unsigned bits keeps every width and height exact.
      out.insert_or_assign("width", json::Value(static_cast<std::uint64_t>(c.width)));
      out.insert_or_assign("height", json::Value(static_cast<std::uint64_t>(c.height)));
    }
    void operator()(const ConversationShare& c) const {
      out.insert_or_assign("kind", json::Value("conversation"));
      out.insert_or_assign("conversation", c.conversation);
    }
    void operator()(const SetupShare& s) const {
      // Here the kind comes from the upload, because indicators, templates and layouts share this
      // alternative; the other two have a fixed one.
      out.insert_or_assign("kind", json::Value(s.kind));
      out.insert_or_assign("display", s.display);
      out.insert_or_assign("setup", s.setup);
    }
  };
  std::visit(Fields{out}, body.content);
  // Moved only after the visit, which still writes into the object through its reference.
  return json::Value(std::move(out));
}

// The name is marked defaulted, so an answer without that key still reads and leaves it empty;
// without an id or an email the answer is refused.
const json::Record& json_decl(json::Tag<CloudUser>) {
  static const json::Record r = json::record<CloudUser>("CloudUser", "A user as Corvane Cloud describes them.")
                                    .field("id", &CloudUser::id, "The user's id at the service.")
                                    .field("email", &CloudUser::email, "Their email.")
                                    .field("name", &CloudUser::name, "Their name, when the identity provider has one.")
                                    .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<CloudAccount>) {
  static const json::Record r = json::record<CloudAccount>("CloudAccount").field("user", &CloudAccount::user);
  return r;
}

// The order matters when an answer comes as an array: the first element is read as the access
// token and the second as the refresh token. Both are strings, so swapping these two lines would
// exchange them without any read error.
const json::Record& json_decl(json::Tag<SessionAnswer>) {
  static const json::Record r = json::record<SessionAnswer>("SessionAnswer")
                                    .field("access_token", &SessionAnswer::access_token)
                                    .field("refresh_token", &SessionAnswer::refresh_token)
                                    .field("account", &SessionAnswer::account);
  return r;
}

const json::Record& json_decl(json::Tag<SharedLink>) {
  static const json::Record r = json::record<SharedLink>("SharedLink")
                                    .field("id", &SharedLink::id)
                                    .field("url", &SharedLink::url)
                                    .field("kind", &SharedLink::kind)
                                    .field("title", &SharedLink::title)
                                    .field("created_at", &SharedLink::created_at);
  return r;
}

// The list comes wrapped in an object, so no shares at all is {"shares":[]} and reads as an empty
// vector.
const json::Record& json_decl(json::Tag<SharesAnswer>) {
  static const json::Record r = json::record<SharesAnswer>("SharesAnswer").field("shares", &SharesAnswer::shares);
  return r;
}

// Display and setup stay value trees: their inner shape is not checked here, and whoever uses them
// has to do that. They carry the same keys that a SetupShare is sent with.
const json::Record& json_decl(json::Tag<SharedSetup>) {
  static const json::Record r = json::record<SharedSetup>("SharedSetup")
                                    .field("id", &SharedSetup::id)
                                    .field("kind", &SharedSetup::kind)
                                    .field("title", &SharedSetup::title)
                                    .field("display", &SharedSetup::display)
                                    .field("setup", &SharedSetup::setup);
  return r;
}

const json::Record& json_decl(json::Tag<FiledIssue>) {
  static const json::Record r = json::record<FiledIssue>("FiledIssue")
                                    .field("number", &FiledIssue::number)
                                    .field("url", &FiledIssue::url);
  return r;
}

const json::Record& json_decl(json::Tag<FeedbackAnswer>) {
  static const json::Record r = json::record<FeedbackAnswer>("FeedbackAnswer").field("issue", &FeedbackAnswer::issue);
  return r;
}

// The one key is required, so an error body without it fails to read, and cloud_error_body then
// reports the status without a message.
const json::Record& json_decl(json::Tag<ErrorBody>) {
  static const json::Record r = json::record<ErrorBody>("ErrorBody").field("error", &ErrorBody::error);
  return r;
}

}  // namespace corvane::runtime::cloud
