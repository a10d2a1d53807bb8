/*
 * Builds the setup a user pastes into an MCP client so that it starts the stdio bridge.
 * stdio_launch decides the command and its arguments, and mcp_setup_snippets picks the text form
 * for the client: JSON, a shell command or TOML. Each form is rendered from the same StdioLaunch
 * and token, so the clients differ in syntax and not in what they start. Words that go into a
 * shell command or a TOML file pass through shell_quote or toml_string first, while the JSON form
 * leaves that to OrderedJson.
 */
#include "runtime/mcp/setup_snippets.hpp"

#include <fmt/format.h>

namespace corvane::runtime::mcp {

namespace {
// Paths compared component by component ("/a/b/" and "/a/./b" are "/a/b").
bool same_dir(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Works on the text of the path alone: the disk is not touched, so a symbolic link and its
  // target count as different directories.
  auto norm = [](const std::filesystem::path& p) {
    auto n = p.lexically_normal();
    // lexically_normal keeps a trailing slash, which reads as an empty last component: "/a/b/" has
    // no filename and is cut to its parent "/a/b". The root "/" has no filename either and must
    // stay as it is.
    if (!n.has_filename() && n.has_parent_path() && n != n.root_path()) n = n.parent_path();
    return n;
  };
  return norm(a) == norm(b);
}
}  // namespace

StdioLaunch stdio_launch(const std::optional<std::filesystem::path>& program,
                         const std::optional<std::filesystem::path>& data_dir,
                         const std::optional<std::filesystem::path>& bridge_default) {
  StdioLaunch launch;
  // Without a known path the bare name is given, so whoever starts the command has to find the
  // program by name.
  launch.command = program ? program->string() : std::string("corvane-runtime");
  launch.args.push_back("mcp-stdio");
  // With no bridge_default there is nothing to compare with, so a given data_dir is written out.
  // Without a data_dir the argument list stays at "mcp-stdio" alone.
  if (data_dir && (!bridge_default || !same_dir(*bridge_default, *data_dir))) {
    launch.args.push_back("--data-dir");
    launch.args.push_back(data_dir->string());
  }
  return launch;
}

// The JSON object for one server. OrderedJson keeps members in the order they are listed here, so
// this order is what the user sees in the pasted text.
OrderedJson mcp_server_entry(const StdioLaunch& launch, std::string_view token) {
  OrderedJson::Array args;
  for (const auto& a : launch.args) args.emplace_back(a);
  return OrderedJson::object_from_pairs({
      {"command", OrderedJson(launch.command)},
      {"args", OrderedJson::array(std::move(args))},
      {"env", OrderedJson::object_from_pairs({{"CORVANE_MCP_TOKEN", OrderedJson(std::string(token))}})},
  });
}

std::string shell_quote(std::string_view word) {
  // An empty word starts as not safe, because written bare it would vanish from the command line;
  // it falls through to the quoting below and becomes ''.
  bool safe = !word.empty();
  for (char c : word) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("_-./:=@%+,").find(c) == std::string_view::npos) safe = false;
  }
  if (safe) return std::string(word);
  std::string out = "'";
  for (char c : word) {
    // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is added
    // and a new quote is opened: it's becomes 'it'\''s'.
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  out += '\'';
  return out;
}

// Quotes the text and escapes byte by byte. Multi-byte characters outside the C1 range pass
// through the last branch one byte at a time and come out unchanged.
std::string toml_string(std::string_view text) {
  std::string out = "\"";
  // Characters are copied whole; only C0 controls, DEL and the C1 controls (two bytes
  // in UTF-8: C2 80 .. C2 9F) are escaped.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The continue in these cases belongs to the for loop, so a character with a short escape
    // skips the range checks below.
    switch (c) {
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{:04X}", c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      out += fmt::format("\\u{:04X}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

namespace {

std::string json_block(const StdioLaunch& launch, std::string_view token) {
  auto servers = OrderedJson::object_from_pairs({{"corvane", mcp_server_entry(launch, token)}});
  return OrderedJson::object_from_pairs({{"mcpServers", std::move(servers)}}).to_pretty_text();
}

// One line for a POSIX shell. The variable and its value are quoted as a single word, and the "--"
// separates the options of claude from the command to start, so that an argument such as
// --data-dir is left for the bridge.
std::string claude_code_command(const StdioLaunch& launch, std::string_view token) {
  std::string out = "claude mcp add --scope user corvane --env " + shell_quote("CORVANE_MCP_TOKEN=" + std::string(token)) +
                    " -- " + shell_quote(launch.command);
  for (const auto& a : launch.args) out += " " + shell_quote(a);
  return out;
}

std::string codex_toml_block(const StdioLaunch& launch, std::string_view token) {
  std::string args;
  for (const auto& a : launch.args) {
    // The separator goes before each argument but the first, giving for example "mcp-stdio",
    // "--data-dir", "/d" between the brackets.
    if (!args.empty()) args += ", ";
    args += toml_string(a);
  }
  return "[mcp_servers.corvane]\ncommand = " + toml_string(launch.command) + "\nargs = [" + args +
         "]\nenv = { CORVANE_MCP_TOKEN = " + toml_string(token) + " }\n";
}

}  // namespace

std::vector<McpSnippet> mcp_setup_snippets(McpClientKind kind, const StdioLaunch& launch, std::string_view token) {
  // The files are where each client keeps its configuration on Linux.
  switch (kind) {
    case McpClientKind::claude_desktop:
      return {{"Add to Claude Desktop\u2019s config, then restart Claude Desktop",
               "~/.config/Claude/claude_desktop_config.json", McpSnippetFormat::json, json_block(launch, token)}};
    case McpClientKind::claude_code:
      return {{"Run in a terminal", std::nullopt, McpSnippetFormat::shell, claude_code_command(launch, token)}};
    case McpClientKind::codex:
      return {{"Add to Codex\u2019s config", "~/.codex/config.toml", McpSnippetFormat::toml,
               codex_toml_block(launch, token)}};
    case McpClientKind::cursor:
      return {{"Add to Cursor\u2019s MCP config", "~/.cursor/mcp.json", McpSnippetFormat::json,
               json_block(launch, token)}};
    case McpClientKind::other:
      return {{"Add to your client\u2019s MCP config", std::nullopt, McpSnippetFormat::json, json_block(launch, token)}};
  }
  // Reached only by a value outside the listed kinds; the caller then gets an empty list.
  return {};
}

}  // namespace corvane::runtime::mcp
