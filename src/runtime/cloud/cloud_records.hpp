#pragma once
// The records of Corvane Cloud's JSON API: the request bodies the client sends and the
// answers it reads. Keys are snake_case. A body is built as a value tree and written
// compactly, so its keys go out in byte order and an optional field without a value as
// null. An answer is read strictly (read_answer): one JSON value, then only white space;
// required keys present, none given twice; keys no record names are skipped; a record
// may also come as an array of its fields in declared order.
// Plain values, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json.hpp"

namespace corvane::runtime::cloud {

namespace json = core::json;

// ---- Request bodies ----

// POST /v1/auth/token.
struct CodeExchangeBody {
  std::string code;
  std::string code_verifier;
};
const json::Record& json_decl(json::Tag<CodeExchangeBody>);

// POST /v1/auth/refresh.
struct RefreshBody {
  std::string refresh_token;
};
const json::Record& json_decl(json::Tag<RefreshBody>);

// POST /v1/checkins: which build is in use.
struct CheckIn {
  std::string app_version;
  std::string platform;
  std::string arch;
  std::string channel;
  friend bool operator==(const CheckIn&, const CheckIn&) = default;
};
const json::Record& json_decl(json::Tag<CheckIn>);

// A picture: "image/png" or "image/jpeg" and the bytes in base64.
struct FeedbackScreenshot {
  std::string type;
  std::string data;
  friend bool operator==(const FeedbackScreenshot&, const FeedbackScreenshot&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackScreenshot>);

struct FeedbackContextItem {
  std::string key;
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  friend bool operator==(const FeedbackContextItem&, const FeedbackContextItem&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackContextItem>);

// POST /v1/feedback. Its strings are redacted by whoever builds it; the client carries
// them unchanged.
struct FeedbackReport {
  std::string id;
  std::string kind;  // "bug", "idea" or "other"
  std::string title;
  std::string text;
  std::vector<std::string> steps;
  std::optional<std::string> expected;
  std::optional<std::string> actual;
  bool written_up = false;
  std::vector<FeedbackContextItem> context;
  std::optional<FeedbackScreenshot> screenshot;
  std::string app_version;
  std::string created_at;
  friend bool operator==(const FeedbackReport&, const FeedbackReport&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackReport>);

// POST /v1/shares: a title and a kind with the kind's own fields beside them.
struct ChartShare {
  FeedbackScreenshot image;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
struct ConversationShare {
  json::Value conversation;
};
// An indicator, a chart template or a layout by its settings.
struct SetupShare {
  std::string kind;  // "indicator", "template" or "layout"
  json::Value display;
  json::Value setup;
};
struct ShareUpload {
  std::string title;
  std::variant<ChartShare, ConversationShare, SetupShare> content;
};

// The body of each request, as the value tree that goes out.
json::Value request_body(const CodeExchangeBody& body);
json::Value request_body(const RefreshBody& body);
json::Value request_body(const CheckIn& body);
json::Value request_body(const FeedbackReport& body);
json::Value request_body(const ShareUpload& body);

// ---- Answers ----

struct CloudUser {
  std::string id;
  std::string email;
  std::optional<std::string> name;  // null or absent: none
  friend bool operator==(const CloudUser&, const CloudUser&) = default;
};
const json::Record& json_decl(json::Tag<CloudUser>);

// GET /v1/me, and the account of a session answer.
struct CloudAccount {
  CloudUser user;
  friend bool operator==(const CloudAccount&, const CloudAccount&) = default;
};
const json::Record& json_decl(json::Tag<CloudAccount>);

// The code exchange's and the renewal's success answer.
struct SessionAnswer {
  std::string access_token;
  std::string refresh_token;
  CloudAccount account;
};
const json::Record& json_decl(json::Tag<SessionAnswer>);

struct SharedLink {
  std::string id;
  std::string url;
  std::string kind;
  std::string title;
  std::string created_at;
  friend bool operator==(const SharedLink&, const SharedLink&) = default;
};
const json::Record& json_decl(json::Tag<SharedLink>);

struct SharesAnswer {
  std::vector<SharedLink> shares;
};
const json::Record& json_decl(json::Tag<SharesAnswer>);

// GET /s/{id}/setup: what a link shares, readable without a session.
struct SharedSetup {
  std::string id;
  std::string kind;
  std::string title;
  json::Value display;
  json::Value setup;
  friend bool operator==(const SharedSetup&, const SharedSetup&) = default;
};
const json::Record& json_decl(json::Tag<SharedSetup>);

struct FiledIssue {
  std::uint64_t number = 0;
  std::string url;
  friend bool operator==(const FiledIssue&, const FiledIssue&) = default;
};
const json::Record& json_decl(json::Tag<FiledIssue>);

struct FeedbackAnswer {
  FiledIssue issue;
};
const json::Record& json_decl(json::Tag<FeedbackAnswer>);

// The error answer of any endpoint.
struct ErrorBody {
  std::string error;
};
const json::Record& json_decl(json::Tag<ErrorBody>);

// Reads a whole answer body as T: the reader's message with its line and column.
template <class T>
std::expected<T, std::string> read_answer(std::string_view body) {
  auto read = json::from_text<T>(body);
  if (!read) return std::unexpected(read.error().to_string());
  return std::move(*read);
}

}  // namespace corvane::runtime::cloud
