// What connecting an outside MCP client writes: the ordered documents, the launch line and
// the setup snippets, and the edit of Claude Desktop's config file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "runtime/mcp/claude_desktop.hpp"
#include "runtime/mcp/ordered_json.hpp"
#include "runtime/mcp/setup_snippets.hpp"
#include "runtime/test_support.hpp"

namespace corvane::runtime::mcp {
namespace {

namespace fs = std::filesystem;

// Reads raw bytes, so comparisons see exactly what is on disk. A file that can't be opened gives
// an empty string, not a failure.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces whatever the file held. The temporary stream closes at the end of the statement, so the
// text is on disk before the caller goes on.
void write_file(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

TEST(OrderedJson, KeepsTheOrderOfTheText) {
  auto doc = OrderedJson::parse(R"({"b":1,"a":{"y":true,"x":null},"c":[1.5,-2,"t"],"b":2})");
  ASSERT_TRUE(doc) << doc.error();
  // A repeated key keeps its first place and takes its last value.
  EXPECT_EQ(doc->to_pretty_text(),
            "{\n  \"b\": 2,\n  \"a\": {\n    \"y\": true,\n    \"x\": null\n  },\n  \"c\": [\n    1.5,\n    -2,\n    "
            "\"t\"\n  ]\n}");
  // The value passed in is only a default: "a" is present, so false is dropped and the stored
  // object comes back.
  EXPECT_EQ(doc->entry_or_insert("a", OrderedJson(false)), *OrderedJson::parse(R"({"y":true,"x":null})"))
      << "a present key keeps its value";
  // An absent key goes to the end, here after "c".
  doc->entry_or_insert("new", OrderedJson("v"));
  EXPECT_TRUE(doc->to_pretty_text().ends_with("],\n  \"new\": \"v\"\n}"));

  EXPECT_EQ(OrderedJson::object_from_pairs({{"a", OrderedJson::array({OrderedJson::unsigned_number(1),
                                                                      OrderedJson::unsigned_number(2)})}})
                .to_pretty_text(),
            "{\n  \"a\": [\n    1,\n    2\n  ]\n}");
  EXPECT_EQ(OrderedJson("tab\there\x01/").to_pretty_text(), "\"tab\\there\\u0001/\"");
  // JSON has no way to write infinity, so it prints as null.
  EXPECT_EQ(OrderedJson::floating(std::numeric_limits<double>::infinity()).to_pretty_text(), "null");
  // A floating value keeps its fraction when it is whole, which tells it apart from
  // unsigned_number(1), printed above as 1.
  EXPECT_EQ(OrderedJson::floating(1.0).to_pretty_text(), "1.0");
  EXPECT_EQ(OrderedJson::object().to_pretty_text(), "{}");
  auto bad = OrderedJson::parse("{\n  \"a\": 1,\n}");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "trailing comma at line 3 column 1");
  // A complete object followed by more text is refused too, so the parser can't silently drop the
  // rest.
  EXPECT_FALSE(OrderedJson::parse(R"({"a":1} x)"));
}

TEST(SetupSnippets, LaunchLine) {
  const fs::path program = "/opt/corvane/corvane-runtime";
  // The second argument is the directory in use and the third the default one. They differ only by
  // a trailing slash, which must not count as a difference, so no --data-dir is written.
  EXPECT_EQ(stdio_launch(program, fs::path("/home/t/.local/share/corvane"), fs::path("/home/t/.local/share/corvane/")),
            (StdioLaunch{program.string(), {"mcp-stdio"}}))
      << "the bridge finds the default directory itself";
  EXPECT_EQ(stdio_launch(program, fs::path("/data/x"), fs::path("/home/t/.local/share/corvane")),
            (StdioLaunch{program.string(), {"mcp-stdio", "--data-dir", "/data/x"}}));
  // With no known default there is nothing to match against, so the directory is spelled out.
  EXPECT_EQ(stdio_launch(program, fs::path("/data/x"), std::nullopt),
            (StdioLaunch{program.string(), {"mcp-stdio", "--data-dir", "/data/x"}}));
  // Without a program path the command falls back to the bare name, and without a directory there
  // is no flag.
  EXPECT_EQ(stdio_launch(std::nullopt, std::nullopt, std::nullopt), (StdioLaunch{"corvane-runtime", {"mcp-stdio"}}));
}

TEST(SetupSnippets, Quoting) {
  struct Case {
    std::string word, shell, toml;
  };
  // Each word is checked in both syntaxes. Inside single quotes the shell has no escape, so an
  // apostrophe closes the quote, adds \' and opens a new one. An empty word needs '' or it would
  // vanish from the command line. The bytes of é make the shell form quoted but pass unescaped
  // into TOML. In the last row the shell form keeps control characters raw, while TOML escapes
  // them by code point: the two bytes C2 85 are one character, U+0085.
  const Case cases[] = {
      {"CORVANE_MCP_TOKEN=tsk_00ff", "CORVANE_MCP_TOKEN=tsk_00ff", "\"CORVANE_MCP_TOKEN=tsk_00ff\""},
      {"/home/o'brien/my data", "'/home/o'\\''brien/my data'", "\"/home/o'brien/my data\""},
      {"", "''", "\"\""},
      {"caf\xc3\xa9", "'caf\xc3\xa9'", "\"caf\xc3\xa9\""},
      {"a\tb\x1f\"\\\x7f\xc2\x85", "'a\tb\x1f\"\\\x7f\xc2\x85'", "\"a\\tb\\u001F\\\"\\\\\\u007F\\u0085\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_quote(c.word), c.shell) << c.word;
    EXPECT_EQ(toml_string(c.word), c.toml) << c.word;
  }
}

TEST(SetupSnippets, OnePerKind) {
  // The space in the program and the apostrophe in the last argument make the quoting show in the
  // shell and TOML texts below.
  const StdioLaunch launch{"/opt/my corvane/corvane-runtime", {"mcp-stdio", "--data-dir", "/d/o'x"}};
  const std::string token = "tsk_" + std::string(64, 'a');
  struct Case {
    McpClientKind kind;
    std::string label;
    std::optional<std::string> file;
    McpSnippetFormat format;
  };
  const Case cases[] = {
      {McpClientKind::claude_desktop, "Add to Claude Desktop\u2019s config, then restart Claude Desktop",
       "~/.config/Claude/claude_desktop_config.json", McpSnippetFormat::json},
      {McpClientKind::claude_code, "Run in a terminal", std::nullopt, McpSnippetFormat::shell},
      {McpClientKind::codex, "Add to Codex\u2019s config", "~/.codex/config.toml", McpSnippetFormat::toml},
      {McpClientKind::cursor, "Add to Cursor\u2019s MCP config", "~/.cursor/mcp.json", McpSnippetFormat::json},
      {McpClientKind::other, "Add to your client\u2019s MCP config", std::nullopt, McpSnippetFormat::json},
  };
  for (const auto& c : cases) {
    auto snippets = mcp_setup_snippets(c.kind, launch, token);
    ASSERT_EQ(snippets.size(), 1u);
    EXPECT_EQ(snippets[0].label, c.label);
    EXPECT_EQ(snippets[0].file, c.file);
    EXPECT_EQ(snippets[0].format, c.format);
    // Whatever the format, the text must carry the token, since the bridge can't connect without
    // it.
    EXPECT_NE(snippets[0].text.find(token), std::string::npos);
  }
  // The JSON form is a whole document with its mcpServers wrapper, not just the entry, and has no
  // newline at the end.
  EXPECT_EQ(mcp_setup_snippets(McpClientKind::other, {"/c", {"mcp-stdio"}}, token)[0].text,
            "{\n  \"mcpServers\": {\n    \"corvane\": {\n      \"command\": \"/c\",\n      \"args\": [\n        "
            "\"mcp-stdio\"\n      ],\n      \"env\": {\n        \"CORVANE_MCP_TOKEN\": \"" +
                token + "\"\n      }\n    }\n  }\n}");
  // Only the words that need quotes get them. The bare -- ends the options of claude itself, so
  // that --data-dir goes to the launched program.
  EXPECT_EQ(mcp_setup_snippets(McpClientKind::claude_code, launch, token)[0].text,
            "claude mcp add --scope user corvane --env CORVANE_MCP_TOKEN=" + token +
                " -- '/opt/my corvane/corvane-runtime' mcp-stdio --data-dir '/d/o'\\''x'");
  // The apostrophe needs no escape inside TOML's double quotes. Unlike the JSON form, this text
  // ends with a newline.
  EXPECT_EQ(mcp_setup_snippets(McpClientKind::codex, launch, token)[0].text,
            "[mcp_servers.corvane]\ncommand = \"/opt/my corvane/corvane-runtime\"\nargs = [\"mcp-stdio\", "
            "\"--data-dir\", \"/d/o'x\"]\nenv = { CORVANE_MCP_TOKEN = \"" +
                token + "\" }\n");
}

// Gives each test its own Claude folder without a config file in it. The folder has to exist
// because the edit refuses to work without it, as LeavesWhatItDoesNotUnderstand shows at its end.
class ClaudeDesktopEditTest : public ::testing::Test {
 protected:
  ClaudeDesktopEditTest() { fs::create_directory(folder_); }
  // The stamp ends up in the backup's file name, so a fixed default keeps names predictable.
  // Launch and token match those in entry(), so the two always describe the same server.
  auto edit(std::string_view stamp = "20260102-030405") {
    return add_to_claude_desktop_config(config_, launch_, "tsk_1", stamp);
  }
  // The text is indented as a document of its own. Most tests splice it into a larger one and
  // parse and print that again, which puts the indentation right.
  std::string entry() const { return mcp_server_entry(launch_, "tsk_1").to_pretty_text(); }

  // The order of these members matters: folder_ is built from dir_ and config_ from folder_, and
  // members are initialised in the order they are declared.
  testing::TempDir dir_;
  fs::path folder_ = dir_.path() / "Claude";
  fs::path config_ = folder_ / "claude_desktop_config.json";
  StdioLaunch launch_{"/c", {"mcp-stdio"}};
};

TEST_F(ClaudeDesktopEditTest, NewFile) {
  auto done = edit();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(done->path, config_);
  // There was no file to copy, so no backup is reported.
  EXPECT_FALSE(done->backup);
  const auto text = read_file(config_);
  EXPECT_EQ(text, OrderedJson::parse(R"({"mcpServers":{"corvane":)" + entry() + "}}")->to_pretty_text() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(config_.c_str(), &st), 0);
  // The file holds the token, so only its owner may read or write it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry means the config alone: no temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);
}

TEST_F(ClaudeDesktopEditTest, KeepsEverythingElse) {
  struct Case {
    std::string before;
    std::string after;  // compact, in the file's order
  };
  const std::string corvane = R"("corvane":)" + entry();
  // In turn: a new entry goes after the existing servers; an old "corvane" value, even one that is
  // no object, is replaced in its place; a null mcpServers counts as empty but keeps its position
  // before "k"; a file of nothing but whitespace counts as an empty document.
  const Case cases[] = {
      {R"({"a":1,"mcpServers":{"x":{"command":"x"}},"z":[true]})",
       R"({"a":1,"mcpServers":{"x":{"command":"x"},)" + corvane + R"(},"z":[true]})"},
      {R"({"mcpServers":{"corvane":1,"y":2}})", R"({"mcpServers":{)" + corvane + R"(,"y":2}})"},
      {R"({"mcpServers":null,"k":0})", R"({"mcpServers":{)" + corvane + R"(},"k":0})"},
      {" \n\t", R"({"mcpServers":{)" + corvane + "}}"},
  };
  for (const auto& c : cases) {
    // Each round overwrites the config but leaves the earlier backups, and the stamp is the same,
    // so later rounds also need a free backup name.
    write_file(config_, c.before);
    auto done = edit();
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(read_file(config_), OrderedJson::parse(c.after)->to_pretty_text() + "\n") << c.before;
    ASSERT_TRUE(done->backup) << c.before;
    // The backup holds the bytes from before the edit, not a reprinted form; even the
    // whitespace-only file gets one.
    EXPECT_EQ(read_file(*done->backup), c.before);
  }
}

TEST_F(ClaudeDesktopEditTest, LeavesWhatItDoesNotUnderstand) {
  const std::string path = config_.string();
  struct Case {
    std::string before;
    std::string message;
  };
  const Case cases[] = {
      {"[]", path + " isn\u2019t laid out as Claude Desktop expects, so Corvane left it alone: it is not a JSON object"},
      {"5", path + " isn\u2019t laid out as Claude Desktop expects, so Corvane left it alone: it is not a JSON object"},
      {R"({"mcpServers":[]})",
       path + " isn\u2019t laid out as Claude Desktop expects, so Corvane left it alone: its mcpServers is not an object"},
      {"{\n \"a\": }", path + " isn\u2019t valid JSON, so Corvane left it alone. Fix it, or add the setup by hand: "
                              "expected value at line 2 column 7"},
  };
  for (const auto& c : cases) {
    write_file(config_, c.before);
    auto done = edit();
    ASSERT_FALSE(done) << c.before;
    EXPECT_EQ(done.error().message(), c.message);
    // A refusal must come before anything is written, so the config is unchanged byte for byte.
    EXPECT_EQ(read_file(config_), c.before);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1) << "no backup, no temp";
  }
  // A missing folder is a different case from a missing config: NewFile creates the config, but
  // here the edit is refused.
  fs::remove_all(folder_);
  auto missing = edit();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "Claude Desktop isn\u2019t set up on this computer (" + folder_.string() +
                                           " is missing). Open Claude Desktop once, then try again.");
}

TEST_F(ClaudeDesktopEditTest, BackupsOfOneSecond) {
  write_file(config_, "{}");
  std::vector<std::string> names;
  // The second and third edits change nothing in the config, yet each still makes a backup. The
  // shared stamp would name the same file, so a counter is added and no earlier backup is
  // overwritten.
  for (int i = 0; i < 3; ++i) {
    auto done = edit("20260102-030405");
    ASSERT_TRUE(done);
    names.push_back(done->backup->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"claude_desktop_config.backup-20260102-030405.json",
                                             "claude_desktop_config.backup-20260102-030405-1.json",
                                             "claude_desktop_config.backup-20260102-030405-2.json"}));
}

// A config kept elsewhere and linked in: the target gets the new text and stays private,
// the link stays a link, and the backup is a copy of what the target held.
TEST_F(ClaudeDesktopEditTest, EditsThroughASymbolicLink) {
  const fs::path elsewhere = dir_.path() / "dotfiles";
  fs::create_directory(elsewhere);
  const fs::path target = elsewhere / "claude.json";
  write_file(target, R"({"a":1})");
  // A relative link is resolved from the folder that holds it, so following it from the working
  // directory would miss the target.
  fs::create_symlink(fs::path("..") / "dotfiles" / "claude.json", config_);  // a relative link
  auto done = edit();
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config_)));
  EXPECT_EQ(fs::read_symlink(config_), fs::path("..") / "dotfiles" / "claude.json");
  EXPECT_EQ(read_file(target), OrderedJson::parse(R"({"a":1,"mcpServers":{"corvane":)" + entry() + "}}")->to_pretty_text() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(done->backup);
  // The backup goes beside the link, in Claude's folder, not beside the target.
  EXPECT_EQ(done->backup->parent_path(), folder_);
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(*done->backup)));
  EXPECT_EQ(read_file(*done->backup), R"({"a":1})");
  // No temporary file may stay in the target's folder either.
  EXPECT_FALSE(fs::exists(elsewhere / ".claude_desktop_config.json.corvane-tmp"));

  // A link whose target does not exist yet: the target is created.
  fs::remove(target);
  // The link now dangles. There is no old text to save, so done->backup is empty, but the link
  // must still be followed and kept.
  done = edit("20260102-030406");
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(config_)));
  EXPECT_FALSE(done->backup);
  EXPECT_TRUE(read_file(target).starts_with("{\n  \"mcpServers\""));
}

// What the edit does not change comes back as the user wrote it: numbers, escapes, keys
// and their order.
TEST_F(ClaudeDesktopEditTest, OtherMembersKeepTheirText) {
  const std::string before =
      "{\n  \"zeta\": 1E+2,\n  \"alpha\": [0.10, -0e0, 7],\n  \"k\\u0065y\": \"caf\\u00e9 \\/\",\n"
      "  \"mcpServers\": {\n    \"other\": {\n      \"timeout\": 3.0e-2\n    }\n  }\n}\n";
  write_file(config_, before);
  auto done = edit();
  ASSERT_TRUE(done) << done.error().message();
  std::string corvane_entry = entry();
  // The entry nests three levels deep in the file.
  std::string indented;
  // Adds four spaces after each line break, so "command" moves from two spaces to six. The first
  // line follows its key and needs none.
  for (char c : corvane_entry) indented += c == '\n' ? std::string("\n    ") : std::string(1, c);
  EXPECT_EQ(read_file(config_),
            "{\n  \"zeta\": 1E+2,\n  \"alpha\": [\n    0.10,\n    -0e0,\n    7\n  ],\n"
            "  \"k\\u0065y\": \"caf\\u00e9 \\/\",\n  \"mcpServers\": {\n    \"other\": {\n      \"timeout\": 3.0e-2\n"
            "    },\n    \"corvane\": " + indented + "\n  }\n}\n");
}

TEST_F(ClaudeDesktopEditTest, KeepsTheNewestFiveBackups) {
  write_file(config_, "{}");
  // The name has the prefix and ending of a backup but no stamp, so the clean-up must not count or
  // delete it.
  write_file(folder_ / "claude_desktop_config.backup-notes.json", "mine");  // not one of ours
  std::vector<fs::path> made;
  // Stamps out of name order: 9 seconds before 10, and "-1" after the stamp alone.
  for (std::string stamp : {"20260102-030401", "20260102-030401", "20260102-030402", "20260102-030409",
                            "20260102-030410", "20260102-030411"}) {
    auto done = edit(stamp);
    ASSERT_TRUE(done) << done.error().message();
    // Collected in the order they were made, so made[0] is the oldest whatever its name sorts as.
    made.push_back(*done->backup);
  }
  // Sorting by plain name would delete the wrong file: after 030401 the first backup goes on with
  // "." and the second with "-", which sorts before ".", so the newer one would look older.
  EXPECT_FALSE(fs::exists(made[0])) << "the sixth backup removes the oldest";
  for (std::size_t i = 1; i < made.size(); ++i) EXPECT_TRUE(fs::exists(made[i])) << made[i];
  EXPECT_EQ(made[1].filename(), "claude_desktop_config.backup-20260102-030401-1.json");
  EXPECT_TRUE(fs::exists(folder_ / "claude_desktop_config.backup-notes.json"));
}

TEST(ClaudeDesktopConfigPath, FromTheEnvironment) {
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  };
  EXPECT_EQ(claude_desktop_config_path(env({{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}})),
            fs::path("/x/Claude/claude_desktop_config.json"));
  // XDG_CONFIG_HOME counts only when it is absolute; "rel" is ignored and .config under HOME is
  // used.
  EXPECT_EQ(claude_desktop_config_path(env({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}})),
            fs::path("/h/.config/Claude/claude_desktop_config.json"));
  // With neither variable there is no path to offer, and the result is empty, not a guess.
  EXPECT_EQ(claude_desktop_config_path(env({})), std::nullopt);
}

}  // namespace
}  // namespace corvane::runtime::mcp
