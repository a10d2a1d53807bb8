// How a provider's program, home and child environment come from its settings and the
// runtime's environment (handed in as a map).
#include "agent/provider/environment.hpp"

#include <unistd.h>

#include <fstream>
#include <map>

#include <gtest/gtest.h>

namespace corvane::agent {
namespace {

namespace fs = std::filesystem;

// Checks how a provider's command, config folder and child environment are worked out, with the
// runtime's variables handed in through a reader over a map. A name missing from the map reads as
// unset, which is kept apart from one set to an empty text. Settings are tried first, then the
// provider's variable, and for the command a default name last. The program look-ups run in a
// temporary folder tree with its own path and home.
EnvReader reader(std::map<std::string, std::string> vars) {
  // The map is moved into the lambda, so the reader owns its values and may outlive the caller's
  // map.
  return [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(EnvironmentTest, EnvTextIsSetValidAndNotBlankUntrimmed) {
  // The byte 0xff never occurs in valid UTF-8, so BAD counts as unset.
  const auto env = reader({{"BLANK", "  \t"}, {"EMPTY", ""}, {"SPACED", " /opt/claude "}, {"BAD", "a\xff"}});
  EXPECT_EQ(env_text(env, "UNSET"), std::nullopt);
  EXPECT_EQ(env_text(env, "BLANK"), std::nullopt);
  EXPECT_EQ(env_text(env, "EMPTY"), std::nullopt);
  EXPECT_EQ(env_text(env, "BAD"), std::nullopt);
  EXPECT_EQ(env_text(env, "SPACED"), " /opt/claude ");
}

TEST(EnvironmentTest, OnlyATildeSlashIsSpelledOut) {
  const auto env = reader({{"HOME", "/home/me"}});
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {{"~/agents/codex", "/home/me/agents/codex"}, {"~", "~"}, {"~\\agents", "~\\agents"},
               {"~user/x", "~user/x"}, {"/abs/~/x", "/abs/~/x"}};
  for (const auto& c : cases) EXPECT_EQ(expand_home(env, c.text), fs::path(c.expected)) << c.text;
  // Without HOME there is nothing to put in place of the tilde, and the text stays as it is.
  EXPECT_EQ(expand_home(reader({}), "~/x"), fs::path("~/x"));
}

TEST(EnvironmentTest, CommandAndHomeComeFromSettingsThenTheEnvironment) {
  const auto env = reader({{"HOME", "/home/me"}, {"CORVANE_CLAUDE_BIN", " /opt/claude "}, {"CORVANE_CLAUDE_CONFIG_DIR", "~/ch"}});
  const auto blank = reader({{"CORVANE_CLAUDE_BIN", "   "}});
  ProviderSettings spaces;
  spaces.binary_path = "   ";
  // Once normalized, a path of spaces counts as not given, and the blank variable counts as unset,
  // so the default name is left.
  EXPECT_EQ(resolve_command(blank, spaces.normalize(), "CORVANE_CLAUDE_BIN", "claude"), "claude");
  EXPECT_EQ(resolve_command(env, spaces.normalize(), "CORVANE_CLAUDE_BIN", "claude"), " /opt/claude ");
  ProviderSettings given;
  given.binary_path = "~/bin/claude";
  given.config_dir = "~/agents/claude";
  // The variable is set too, but the path from the settings wins and has its tilde spelled out.
  EXPECT_EQ(resolve_command(env, given, "CORVANE_CLAUDE_BIN", "claude"), "/home/me/bin/claude");
  EXPECT_EQ(resolve_home(env, given, "CORVANE_CLAUDE_CONFIG_DIR"), fs::path("/home/me/agents/claude"));
  // A folder from the variable is expanded as well: "~/ch" becomes /home/me/ch. With neither
  // source there is no default, as the next check shows.
  EXPECT_EQ(resolve_home(env, {}, "CORVANE_CLAUDE_CONFIG_DIR"), fs::path("/home/me/ch"));
  EXPECT_EQ(resolve_home(reader({}), {}, "CORVANE_CLAUDE_CONFIG_DIR"), std::nullopt);
}

TEST(EnvironmentTest, ChildEnvironmentFiltersAndListsEachNameOnce) {
  const auto env = reader({{"HOME", "/home/me"}, {"PATH", "/usr/bin"}, {"LANG", "C.UTF-8"},
                           {"CORVANE_DATA_DIR", "/d"}, {"corvane_token", "t"}, {"Rithmic_Password", "p"},
                           {"DBUS_SESSION_BUS_ADDRESS", "unix:x"}, {"SSH_AUTH_SOCK", "/s"}, {"XDG_RUNTIME_DIR", "/r"},
                           {"OPENAI_API_KEY", "k"}, {"BAD", "\xc3"}});
  // Asking for a name does not get it past the filter: corvane_token and Rithmic_Password are
  // dropped whatever their letter case. BAD is a lone lead byte and NOPE is unset, so both are
  // left out; HOME is asked for and included anyway, but comes once.
  const auto got = agent_child_env(env, {"corvane_token", "Rithmic_Password", "HOME", "OPENAI_API_KEY", "BAD", "NOPE"});
  EXPECT_EQ(got, (EnvPairs{{"HOME", "/home/me"}, {"PATH", "/usr/bin"}, {"LANG", "C.UTF-8"}, {"OPENAI_API_KEY", "k"}}));
}

class ProgramLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs at the same time out of each other's folders.
    root = fs::temp_directory_path() / ("corvane-lookup-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root / "path");
    fs::create_directories(root / "home" / ".local" / "bin");
  }
  void TearDown() override { fs::remove_all(root); }
  // The file gets no execute bit, so the look-up only needs it to be there.
  void touch(const fs::path& p) { std::ofstream(p) << "#!/bin/sh\n"; }
  std::string lookup(const std::string& program) {
    const auto env = reader({{"HOME", (root / "home").string()}});
    return resolve_program(env, program, {{"PATH", (root / "path").string() + ":/nonexistent"}});
  }
  fs::path root;
};

TEST_F(ProgramLookupTest, ABareNameIsLookedUpOnPathThenInLocalBin) {
  EXPECT_EQ(lookup("claude"), "claude") << "nowhere: the name as given";
  touch(root / "home" / ".local" / "bin" / "claude");
  EXPECT_EQ(lookup("claude"), (root / "home" / ".local" / "bin" / "claude").string());
  touch(root / "path" / "claude");
  // A hit on PATH gives back the bare name and wins over the copy in .local/bin, which still
  // exists.
  EXPECT_EQ(lookup("claude"), "claude");
  EXPECT_EQ(lookup("./tools/claude"), "./tools/claude");
}

TEST_F(ProgramLookupTest, ALinkCountsAndAFolderDoesNot) {
  fs::create_directories(root / "path" / "claude");
  EXPECT_EQ(lookup("claude"), "claude");
  touch(root / "target");
  fs::create_symlink(root / "target", root / "home" / ".local" / "bin" / "claude");
  // This check tells whether the folder was passed over: had it counted as a hit on PATH, the
  // answer would be the bare name.
  EXPECT_EQ(lookup("claude"), (root / "home" / ".local" / "bin" / "claude").string());
}

}  // namespace
}  // namespace corvane::agent
