#pragma once
// The records of the share tools: what `share.chart`, `share.list`, `share.delete`,
// `share.preview_conversation` and `share.conversation` take and answer, and the page of a
// shared analyst conversation exactly as it is uploaded. Inputs refuse keys they do not
// declare; every key of the page is always written (none as null).
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/json/fwd.hpp"
#include "protocol/agent/sessions.hpp"

namespace corvane::runtime::share {

namespace json = core::json;

struct ShareImageInput {
  std::string type;
  std::string data;  // base64, exactly as the window sent it
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ShareImageInput&, const ShareImageInput&) = default;
};
const json::Record& json_decl(json::Tag<ShareImageInput>);

struct ShareChartInput {
  ShareImageInput image;
  std::optional<std::string> instrument;
  std::optional<std::string> timeframe;
  friend bool operator==(const ShareChartInput&, const ShareChartInput&) = default;
};
const json::Record& json_decl(json::Tag<ShareChartInput>);

struct ShareLink {
  std::string id;
  std::string url;
  std::string kind;
  std::string title;
  std::string created_at;  // as the cloud wrote it
  friend bool operator==(const ShareLink&, const ShareLink&) = default;
};
const json::Record& json_decl(json::Tag<ShareLink>);

struct ShareListInput {
  friend bool operator==(const ShareListInput&, const ShareListInput&) = default;
};
const json::Record& json_decl(json::Tag<ShareListInput>);

struct ShareListOutput {
  bool available = false;
  std::vector<ShareLink> shares;
  friend bool operator==(const ShareListOutput&, const ShareListOutput&) = default;
};
const json::Record& json_decl(json::Tag<ShareListOutput>);

struct ShareDeleteInput {
  std::string id;
  friend bool operator==(const ShareDeleteInput&, const ShareDeleteInput&) = default;
};
const json::Record& json_decl(json::Tag<ShareDeleteInput>);

struct ShareDeleteOutput {
  std::string id;
  friend bool operator==(const ShareDeleteOutput&, const ShareDeleteOutput&) = default;
};
const json::Record& json_decl(json::Tag<ShareDeleteOutput>);

struct ShareConversationInput {
  std::string session_id;
  bool show_pnl = false;
  friend bool operator==(const ShareConversationInput&, const ShareConversationInput&) = default;
};
const json::Record& json_decl(json::Tag<ShareConversationInput>);

// ---- The page of a shared conversation ----

struct SharedWork {
  std::string ns;
  std::string label;
  std::optional<std::string> meta;
  bool failed = false;
  friend bool operator==(const SharedWork&, const SharedWork&) = default;
};
const json::Record& json_decl(json::Tag<SharedWork>);

struct SharedBlock {
  protocol::Epistemic kind = protocol::Epistemic::measured;
  std::optional<std::string> title;
  std::string text;
  std::vector<std::pair<std::string, std::string>> rows;
  friend bool operator==(const SharedBlock&, const SharedBlock&) = default;
};
const json::Record& json_decl(json::Tag<SharedBlock>);

struct SharedUserTurn {
  std::string text;
  std::uint32_t files = 0;
  friend bool operator==(const SharedUserTurn&, const SharedUserTurn&) = default;
};
const json::Record& json_decl(json::Tag<SharedUserTurn>);

struct SharedAnalystTurn {
  std::vector<SharedWork> work;
  std::optional<std::uint64_t> worked_ms;
  std::string answer;
  std::vector<SharedBlock> blocks;
  friend bool operator==(const SharedAnalystTurn&, const SharedAnalystTurn&) = default;
};
const json::Record& json_decl(json::Tag<SharedAnalystTurn>);

// Tagged by `role`: "user" or "analyst".
using SharedTurn = std::variant<SharedUserTurn, SharedAnalystTurn>;
const json::Union& json_decl(json::Tag<SharedTurn>);

struct SharedConversation {
  std::uint32_t v = 1;
  std::string title;
  bool amounts = false;
  std::vector<SharedTurn> turns;
  friend bool operator==(const SharedConversation&, const SharedConversation&) = default;
};
const json::Record& json_decl(json::Tag<SharedConversation>);

}  // namespace corvane::runtime::share
