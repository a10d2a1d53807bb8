/*
 * Holds the texts of MCP client kinds and policies and declares the JSON form of the `mcp` tools'
 * records. One table indexed by kind feeds the text lookup, the parsing of stored text and the
 * JSON enum, so these three agree by construction. Policy texts are instead spelled out in each
 * place and must be kept in step by hand. The declarations are function-local statics, built on
 * first call and then shared by reference; the tool inputs refuse unknown keys.
 */
#include "protocol/mcp.hpp"

#include <array>

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {

namespace {
// Views into string literals, which live as long as the program, so returning them from a lookup
// is fine.
struct KindWords {
  std::string_view text;
  std::string_view description;
};
// Row order must equal the order of McpClientKind, since the enum value is the index: codex is 2
// and finds the third row. A new kind needs a row at the same position and a larger array size.
// The first column is also what stored clients are read back by, so changing a text stops existing
// records from matching.
constexpr std::array<KindWords, 5> kKinds = {{
    {"claude-desktop", "Claude Desktop (`claude_desktop_config.json`)."},
    {"claude-code", "Claude Code (`claude mcp add`)."},
    {"codex", "The Codex CLI (`~/.codex/config.toml`)."},
    {"cursor", "Cursor (`~/.cursor/mcp.json`)."},
    {"other", "Any other MCP client (the usual `mcpServers` JSON)."},
}};
}  // namespace

// There is no bounds check: kind must be one of the declared enumerators. A value cast from an
// unchecked number could index past the table.
std::string_view mcp_client_kind_text(McpClientKind kind) { return kKinds[static_cast<std::size_t>(kind)].text; }

// The inverse of mcp_client_kind_text: the row where the text matches is the kind, so "cursor" is
// found at index 3 and becomes McpClientKind::cursor.
std::optional<McpClientKind> mcp_client_kind_from_stored(std::string_view text) {
  for (std::size_t i = 0; i < kKinds.size(); ++i)
    if (kKinds[i].text == text) return static_cast<McpClientKind>(i);
  // Unknown text is reported as none and not as `other`, which leaves the choice to the caller.
  return std::nullopt;
}

// A two-way choice: a third policy would print as "supervised" until it gets its own branch here,
// in mcp_client_policy_from_stored and in the JSON enum.
std::string_view mcp_client_policy_text(McpClientPolicy policy) {
  return policy == McpClientPolicy::read_only ? "read_only" : "supervised";
}

McpClientPolicy mcp_client_policy_from_stored(std::string_view text) {
  // The literal must stay equal to the one mcp_client_policy_text returns, or a stored read_only
  // client would read back as supervised.
  return text == "read_only" ? McpClientPolicy::read_only : McpClientPolicy::supervised;
}

const json::Enum& json_decl(json::Tag<McpClientKind>) {
  // The words come from a loop, which cannot be written as one chained expression, so a lambda run
  // once initialises the static.
  static const json::Enum e = [] {
    auto b = json::enumeration<McpClientKind>("McpClientKind",
                                              "Which agent a client is: decides the setup Corvane writes for it.");
    // Walking the table by index gives each enumerator its own row's text, and a row added there
    // appears in the schema without a change here.
    for (std::size_t i = 0; i < kKinds.size(); ++i)
      b.word(static_cast<McpClientKind>(i), std::string(kKinds[i].text), std::string(kKinds[i].description));
    return json::Enum(b.take_spec());
  }();
  return e;
}

const json::Enum& json_decl(json::Tag<McpClientPolicy>) {
  // These words repeat the texts of mcp_client_policy_text; a change to one must be made in both,
  // or the JSON and stored forms part ways.
  static const json::Enum e =
      json::enumeration<McpClientPolicy>(
          "McpClientPolicy",
          "What a client may do. Neither lets it approve anything: orders it places are drafts the user approves in\n"
          "Corvane, and Corvane's user-only tools are never shown to it.")
          .word(McpClientPolicy::read_only, "read_only", "It reads only: changes and orders are not even listed to it.")
          .word(McpClientPolicy::supervised, "supervised",
                "It reads; a change asks the user first, and an order is a draft the user approves.");
  return e;
}

const json::Enum& json_decl(json::Tag<McpSnippetFormat>) {
  // The C++ enumerator `json` shares its name with the namespace alias, so it is written qualified
  // as McpSnippetFormat::json.
  static const json::Enum e = json::enumeration<McpSnippetFormat>("McpSnippetFormat", "The format of a setup snippet.")
                                  .word(McpSnippetFormat::json, "json", "A JSON config file's content.")
                                  .word(McpSnippetFormat::shell, "shell", "A command to run in a terminal.")
                                  .word(McpSnippetFormat::toml, "toml", "A TOML config file's block.");
  return e;
}

const json::Record& json_decl(json::Tag<McpClientInfo>) {
  // lastUsedAt is an optional member, which keeps a client that has never called apart from one
  // with an actual time.
  static const json::Record r =
      json::record<McpClientInfo>("McpClientInfo", "A connected client (never its token).")
          .field("id", &McpClientInfo::id,
                 "Its id (`claude-desktop`, `cursor-2`): what its calls, drafts and records name it by.")
          .field("name", &McpClientInfo::name, "Its name (`Claude Desktop`, or the user's own).")
          .field("kind", &McpClientInfo::kind, "Which agent it is.")
          .field("policy", &McpClientInfo::policy, "What it may do.")
          .field("createdAt", &McpClientInfo::created_at, "When the user connected it.")
          .field("lastUsedAt", &McpClientInfo::last_used_at,
                 "When it last called Corvane (to the minute); none before its first call.");
  return r;
}

const json::Record& json_decl(json::Tag<McpSnippet>) {
  // text holds the live token, so a snippet has to be handled as carefully as the token itself and
  // kept out of logs.
  static const json::Record r =
      json::record<McpSnippet>("McpSnippet",
                               "One ready-to-use piece of setup for a client: its token included, shown once.")
          .field("label", &McpSnippet::label,
                 "Where it goes, in plain words (`Add to claude_desktop_config.json`, `Run in a terminal`).")
          .field("file", &McpSnippet::file,
                 "The file it goes in, spelled out for this machine (`~/.codex/config.toml`); none for a command.")
          .field("format", &McpSnippet::format, "Its format.")
          .field("text", &McpSnippet::text, "The text to copy.");
  return r;
}

const json::Record& json_decl(json::Tag<McpListClientsInput>) {
  // No field is declared, so any key in the object is refused.
  static const json::Record r =
      json::record<McpListClientsInput>(
          "McpListClientsInput", "`mcp.list_clients` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<McpListClientsOutput>) {
  static const json::Record r = json::record<McpListClientsOutput>("McpListClientsOutput")
                                    .field("clients", &McpListClientsOutput::clients,
                                           "Connected clients, oldest first (revoked ones are gone).");
  return r;
}

const json::Record& json_decl(json::Tag<McpAddClientInput>) {
  // kind has no JSON default: the `other` initialiser in the struct does not make the key
  // optional. name and policy stay empty optionals when absent, and the tool fills them in. The
  // name limit comes from kMaxMcpClientNameChars, but the description spells out 60 as well, so
  // the two change together.
  static const json::Record r =
      json::record<McpAddClientInput>("McpAddClientInput")
          .field("kind", &McpAddClientInput::kind, "Which agent it is.")
          .field("name", &McpAddClientInput::name,
                 "Its name (default: the agent's own, `Claude Desktop`; 1\u201360 characters).")
          .defaulted()
          .max_length(kMaxMcpClientNameChars)
          .field("policy", &McpAddClientInput::policy, "What it may do (default: Supervised).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<McpAddClientOutput>) {
  // The token appears twice in this output, on its own and inside the snippets. The nested client
  // record has no token field, so it can be listed again later without one.
  static const json::Record r =
      json::record<McpAddClientOutput>("McpAddClientOutput",
                                       "`mcp.add_client` output: the token, shown this once, and the setup that "
                                       "carries it.")
          .field("client", &McpAddClientOutput::client, "The client.")
          .field("token", &McpAddClientOutput::token,
                 "Its bearer token (`tsk_\u2026`): shown once, never kept by Corvane.")
          .field("snippets", &McpAddClientOutput::snippets, "Ready-to-use setup for its kind, the token in it.");
  return r;
}

const json::Record& json_decl(json::Tag<McpRevokeClientInput>) {
  static const json::Record r = json::record<McpRevokeClientInput>("McpRevokeClientInput")
                                    .field("id", &McpRevokeClientInput::id, "The client's id (`mcp.list_clients`).")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<McpRevokeClientOutput>) {
  // A client that is already gone is an ordinary result, false, so repeating a revoke is harmless.
  static const json::Record r =
      json::record<McpRevokeClientOutput>("McpRevokeClientOutput")
          .field("revoked", &McpRevokeClientOutput::revoked,
                 "It was connected and is not any more (false: it was already gone).");
  return r;
}

const json::Record& json_decl(json::Tag<McpSetClientPolicyInput>) {
  // Both fields are required. Leaving out policy is an error and does not select the struct's
  // supervised initialiser.
  static const json::Record r =
      json::record<McpSetClientPolicyInput>("McpSetClientPolicyInput")
          .field("id", &McpSetClientPolicyInput::id, "The client's id (`mcp.list_clients`).")
          .field("policy", &McpSetClientPolicyInput::policy, "What it may do from its next call.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<McpSetClientPolicyOutput>) {
  // Returns the whole record, so the caller can replace its copy without listing the clients
  // again.
  static const json::Record r = json::record<McpSetClientPolicyOutput>("McpSetClientPolicyOutput")
                                    .field("client", &McpSetClientPolicyOutput::client, "The client as it is now.");
  return r;
}

const json::Record& json_decl(json::Tag<McpAddToClaudeDesktopInput>) {
  // The caller must pass the token back because Corvane does not keep it; it is available only
  // from the mcp.add_client answer. The min_length on each field refuses an empty string before
  // the tool runs.
  static const json::Record r =
      json::record<McpAddToClaudeDesktopInput>(
          "McpAddToClaudeDesktopInput",
          "`mcp.add_to_claude_desktop` input: the client and the token `mcp.add_client` just gave.")
          .field("id", &McpAddToClaudeDesktopInput::id, "The client's id.")
          .min_length(1)
          .field("token", &McpAddToClaudeDesktopInput::token,
                 "Its token, as `mcp.add_client` gave it (checked against the client; never kept).")
          .min_length(1)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<McpAddToClaudeDesktopOutput>) {
  // An empty backup means there was no earlier file to copy, not that copying failed.
  static const json::Record r =
      json::record<McpAddToClaudeDesktopOutput>("McpAddToClaudeDesktopOutput")
          .field("path", &McpAddToClaudeDesktopOutput::path, "The config file written.")
          .field("backup", &McpAddToClaudeDesktopOutput::backup,
                 "The copy of it made first; none when there was no file yet.");
  return r;
}

}  // namespace corvane::protocol
