/*
 * Pairs plain value structs with json_decl overloads, so a record's C++ shape stands here and its
 * JSON description comes from the function its tag selects. Data moves on through shared types:
 * the items of a FeedbackContextOutput have the same type as the context of a write-up and of a
 * send, and a write-up's title, steps, expected and actual have matching fields in
 * FeedbackSendInput. Equality is defaulted member by member, so a field added to a struct joins
 * its comparison without further code.
 */
#pragma once
// Records of the feedback reports the window sends to the Corvane team: the inputs and
// outputs of the four feedback tools. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

// Where a report goes from here, as the account stands.
enum class FeedbackDelivery : std::uint8_t { cloud, signed_out, off };
const json::Enum& json_decl(json::Tag<FeedbackDelivery>);

enum class FeedbackKind : std::uint8_t { bug, idea, other };
const json::Enum& json_decl(json::Tag<FeedbackKind>);
// "bug", "idea" or "other".
const char* feedback_kind_name(FeedbackKind kind);

// One fact of a report, as the window shows it and sends it back.
struct FeedbackItem {
  std::string key;
  std::string label;
  std::string value;
  std::optional<std::string> detail;
  // Compares the label, value and detail as well as the key, so two items with the same key and
  // different values are unequal.
  friend bool operator==(const FeedbackItem&, const FeedbackItem&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackItem>);

// The window's own build; the default has an empty version.
struct FeedbackApp {
  std::string version;
  std::optional<std::string> commit;
  std::optional<std::string> shell;  // "desktop" or "browser"
  friend bool operator==(const FeedbackApp&, const FeedbackApp&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackApp>);

struct FeedbackWriter {
  std::string provider;
  std::string name;
  friend bool operator==(const FeedbackWriter&, const FeedbackWriter&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackWriter>);

struct FeedbackContextInput {
  FeedbackApp app;
  std::optional<std::string> instrument;
  std::optional<std::string> timeframe;
  std::optional<std::string> account_id;
  friend bool operator==(const FeedbackContextInput&, const FeedbackContextInput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackContextInput>);

struct FeedbackContextOutput {
  std::vector<FeedbackItem> items;
  // Starts as off, so an output that nobody fills in does not claim that reports can leave.
  FeedbackDelivery delivery = FeedbackDelivery::off;
  std::optional<FeedbackWriter> writer;
  // A number here; FeedbackOutboxOutput uses the same name for the list of reports itself.
  std::uint32_t queued = 0;
  friend bool operator==(const FeedbackContextOutput&, const FeedbackContextOutput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackContextOutput>);

struct FeedbackWriteUpInput {
  FeedbackKind kind = FeedbackKind::bug;
  std::string text;
  std::vector<FeedbackItem> context;
  friend bool operator==(const FeedbackWriteUpInput&, const FeedbackWriteUpInput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackWriteUpInput>);

struct FeedbackWriteUpOutput {
  std::string title;
  std::vector<std::string> steps;
  std::string expected;
  std::string actual;
  FeedbackWriter writer;
  friend bool operator==(const FeedbackWriteUpOutput&, const FeedbackWriteUpOutput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackWriteUpOutput>);

struct FeedbackScreenshotInput {
  std::string type;
  std::string data;
  friend bool operator==(const FeedbackScreenshotInput&, const FeedbackScreenshotInput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackScreenshotInput>);

struct FeedbackSendInput {
  FeedbackKind kind = FeedbackKind::bug;
  // Title, expected and actual are optional here but plain strings in FeedbackWriteUpOutput, so a
  // report can be sent without a write-up. Steps need no optional: an empty list says there are
  // none.
  std::optional<std::string> title;
  std::string text;
  std::vector<std::string> steps;
  std::optional<std::string> expected;
  std::optional<std::string> actual;
  bool written_up = false;
  std::vector<FeedbackItem> context;
  std::optional<FeedbackScreenshotInput> screenshot;
  FeedbackApp app;
  friend bool operator==(const FeedbackSendInput&, const FeedbackSendInput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackSendInput>);

enum class FeedbackStatus : std::uint8_t { sent, queued };
const json::Enum& json_decl(json::Tag<FeedbackStatus>);

struct FeedbackIssue {
  // A missing issue is told by the empty optional in FeedbackSendOutput, not by the number 0.
  std::uint64_t number = 0;
  friend bool operator==(const FeedbackIssue&, const FeedbackIssue&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackIssue>);

struct FeedbackSendOutput {
  std::string id;
  // The defaults describe a report that has not gone out: queued, no issue, delivery off. Code
  // that reports success has to set the status itself.
  FeedbackStatus status = FeedbackStatus::queued;
  std::optional<FeedbackIssue> issue;
  FeedbackDelivery delivery = FeedbackDelivery::off;
  std::optional<std::string> reason;
  friend bool operator==(const FeedbackSendOutput&, const FeedbackSendOutput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackSendOutput>);

// Takes no parameters: `{}` (or `[]`) is its only value.
struct FeedbackOutboxInput {
  // There are no members to compare, so any two values are equal.
  friend bool operator==(const FeedbackOutboxInput&, const FeedbackOutboxInput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackOutboxInput>);

struct FeedbackQueued {
  std::string id;
  // A string, not a FeedbackKind, so the type does not hold it to the enum's three words.
  std::string kind;
  std::string title;
  std::string created_at;
  std::uint32_t attempts = 0;
  std::optional<std::string> last_error;
  friend bool operator==(const FeedbackQueued&, const FeedbackQueued&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackQueued>);

struct FeedbackOutboxOutput {
  std::vector<FeedbackQueued> queued;
  FeedbackDelivery delivery = FeedbackDelivery::off;
  friend bool operator==(const FeedbackOutboxOutput&, const FeedbackOutboxOutput&) = default;
};
const json::Record& json_decl(json::Tag<FeedbackOutboxOutput>);

}  // namespace corvane::protocol
