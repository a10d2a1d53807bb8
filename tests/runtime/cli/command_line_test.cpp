#include <sstream>

#include <gtest/gtest.h>

#include "runtime/cli/command_line.hpp"

namespace corvane::runtime::cli {
namespace {

// Owns the result and copies of both streams' text, so it can be inspected after the streams are
// gone.
struct Parsed {
  std::variant<Cli, ParseExit> result;
  std::string out, err;
};

Parsed parse(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  std::ostringstream out, err;
  // A name missing from the map gives no value, which stays distinct from a variable set to the
  // empty string.
  auto lookup = [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(std::string(name));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  auto r = parse_command_line(args, out, err, lookup);
  return {std::move(r), out.str(), err.str()};
}

// A parsed command gives -1, which no expected exit code uses, so a success cannot pass for an
// exit with 0 or 2.
int exit_code(const Parsed& p) { return std::holds_alternative<ParseExit>(p.result) ? std::get<ParseExit>(p.result).code : -1; }

// Throws std::bad_variant_access if parsing ended in an exit or in another command. The reference
// points into p, so a caller that keeps it needs a named Parsed; a temporary lasts just to the end
// of its own expression.
template <class T>
const T& command(const Parsed& p) {
  return std::get<T>(std::get<Cli>(p.result).command);
}

TEST(CommandLine, ServeDefaults) {
  auto p = parse({"serve"});
  const auto& s = command<ServeArgs>(p);
  EXPECT_EQ(s.port, 0);
  EXPECT_FALSE(s.data_dir);
  EXPECT_FALSE(s.ui_dir);
  EXPECT_FALSE(s.detached || s.launch_tickets || s.no_rithmic);
  EXPECT_TRUE(s.review_origins.empty());
  EXPECT_FALSE(s.rithmic_credentials);
}

// Each row breaks one rule: a port one above the highest, a negative or non-numeric one, an
// unknown option or command, an option of another command, a day that February lacks, a date
// without leading zeros, a missing --out, and text that is not valid UTF-8.
TEST(CommandLine, ParseErrorsExitTwoOnStderr) {
  const std::vector<std::vector<std::string>> bad = {
      {"serve", "--port", "65536"},
      {"serve", "--port=-1"},
      {"serve", "--port", "x"},
      {"serve", "--bogus"},
      {"serve", "-p", "1"},
      {"nothing"},
      {"serve", "build-info"},
      {"build-info", "--data-dir", "x"},
      {"ticks", "export", "--instrument", "NQ", "--from", "2026-02-30", "--to", "2026-03-01", "--out", "o"},
      {"ticks", "export", "--instrument", "NQ", "--from", "2026-2-3", "--to", "2026-03-01", "--out", "o"},
      {"ticks", "export", "--instrument", "NQ", "--from", "2026-02-03", "--to", "2026-03-01"},
      {"ticks", "export", "--instrument", "\xff", "--from", "2026-02-03", "--to", "2026-03-01", "--out", "o"},
  };
  for (const auto& args : bad) {
    auto p = parse(args);
    EXPECT_EQ(exit_code(p), 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
    EXPECT_TRUE(p.out.empty());
    // rfind with position 0 can match at the start alone, so this is a prefix test.
    EXPECT_EQ(p.err.rfind("corvane-runtime", 0), 0u) << p.err;
  }
}

// Asking for help gives exit 0 and prints on stdout. Leaving out the command, or the subcommand of
// ticks, prints the help on stderr and exits with 2, so a script does not take it for output.
TEST(CommandLine, HelpAndVersion) {
  auto none = parse({});
  EXPECT_EQ(exit_code(none), 2);
  EXPECT_NE(none.err.find("serve"), std::string::npos);
  EXPECT_TRUE(none.out.empty());

  auto ticks = parse({"ticks"});
  EXPECT_EQ(exit_code(ticks), 2);
  EXPECT_NE(ticks.err.find("export"), std::string::npos);

  auto version = parse({"--version"});
  EXPECT_EQ(exit_code(version), 0);
  EXPECT_EQ(version.out, "0.1.0\n");
  // The version option belongs to the top level and is an unknown option after a command.
  EXPECT_EQ(exit_code(parse({"serve", "--version"})), 2);

  auto help = parse({"--help"});
  EXPECT_EQ(exit_code(help), 0);
  EXPECT_NE(help.out.find("mcp-stdio"), std::string::npos);
  // adopt-secrets is left out of the help but still parses, as the last check of this test shows.
  EXPECT_EQ(help.out.find("adopt-secrets"), std::string::npos);

  auto serve_help = parse({"serve", "--help"});
  EXPECT_EQ(exit_code(serve_help), 0);
  EXPECT_NE(serve_help.out.find("--review-origin"), std::string::npos);
  // Every option backed by a variable names it.
  for (auto var : {"CORVANE_DATA_DIR", "CORVANE_REVIEW_ORIGIN", "CORVANE_RITHMIC_CREDENTIALS", "CORVANE_NO_RITHMIC"})
    EXPECT_NE(serve_help.out.find(var), std::string::npos) << var;

  EXPECT_NO_THROW(command<AdoptSecretsArgs>(parse({"adopt-secrets"})));
}

// Options are accepted both with a space and with an equals sign. 65535 is the highest port, the
// neighbour of the refused 65536.
TEST(CommandLine, ServeOptions) {
  auto p = parse({"serve", "--port", "65535", "--data-dir=/d", "--ui-dir", "/ui", "--detached", "--launch-tickets",
                  "--review-origin", "a,b", "--review-origin=c", "--rithmic-credentials", "/c", "--no-rithmic"});
  const auto& s = command<ServeArgs>(p);
  EXPECT_EQ(s.port, 65535);
  EXPECT_EQ(s.data_dir, std::filesystem::path("/d"));
  EXPECT_EQ(s.ui_dir, std::filesystem::path("/ui"));
  EXPECT_TRUE(s.detached && s.launch_tickets && s.no_rithmic);
  // A comma splits one value and a repeated option adds to the list, so "a,b" followed by "c"
  // gives three origins in the order given.
  EXPECT_EQ(s.review_origins, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s.rithmic_credentials, std::filesystem::path("/c"));
}

// The variable is read as a switch. Unset, empty, 0 and the off words in any case leave it off,
// and other text such as "2" turns it on.
TEST(CommandLine, NoRithmicFromEnvironment) {
  struct Case {
    std::optional<std::string> value;
    bool on;
  } cases[] = {{std::nullopt, false}, {"", false},   {"OFF", false}, {"no", false}, {"N", false}, {"0", false},
               {"false", false},      {"f", false},  {"yes", true},  {"2", true},   {"on", true}};
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    // An unset case leaves the map without the key, so it is not confused with the empty string.
    if (c.value) env["CORVANE_NO_RITHMIC"] = *c.value;
    EXPECT_EQ(command<ServeArgs>(parse({"serve"}, env)).no_rithmic, c.on) << c.value.value_or("<unset>");
  }
  // Bytes that are not valid UTF-8 are refused with exit 2 and do not count as just another text
  // that turns the switch on.
  EXPECT_EQ(exit_code(parse({"serve"}, {{"CORVANE_NO_RITHMIC", "\xff"}})), 2);
}

// The start date is later than the end on purpose: the parser checks each date alone and accepts
// the pair.
TEST(CommandLine, TicksExport) {
  auto p = parse({"ticks", "export", "--instrument", "NQZ6", "--from", "2026-03-02", "--to", "2026-03-01", "--rth",
                  "--source", "mock", "--out", "o"});
  const auto& t = command<TicksExportArgs>(p);
  EXPECT_EQ(t.instrument, "NQZ6");
  EXPECT_EQ(t.from, core::CalendarDate(2026, 3, 2));  // the export judges the range
  EXPECT_EQ(t.to, core::CalendarDate(2026, 3, 1));
  EXPECT_TRUE(t.rth);
  EXPECT_EQ(t.source, std::optional<std::string>("mock"));
  EXPECT_EQ(t.out, std::filesystem::path("o"));
}

}  // namespace
}  // namespace corvane::runtime::cli

namespace corvane::runtime::cli {
namespace {

// CLI11 reads these variables from the process itself; ctest runs each test
// in a process of its own.
TEST(CommandLineEnvironment, FillsAbsentOptions) {
  ::setenv("CORVANE_DATA_DIR", "/from-env", 1);
  ::setenv("CORVANE_REVIEW_ORIGIN", "a,b", 1);
  ::setenv("CORVANE_RITHMIC_CREDENTIALS", "/creds", 1);
  // No map is passed to parse, so these values can come from the process environment alone. The
  // origins from the variable are split at the comma as on the command line.
  auto serve = parse({"serve"});
  EXPECT_EQ(command<ServeArgs>(serve).data_dir, std::filesystem::path("/from-env"));
  EXPECT_EQ(command<ServeArgs>(serve).review_origins, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(command<ServeArgs>(serve).rithmic_credentials, std::filesystem::path("/creds"));
  // The same data directory variable serves mcp-stdio and ticks export as well as serve.
  EXPECT_EQ(command<McpStdioArgs>(parse({"mcp-stdio"})).data_dir, std::filesystem::path("/from-env"));
  auto ticks = parse({"ticks", "export", "--instrument", "NQ", "--from", "2026-01-02", "--to", "2026-01-02", "--out", "o"});
  EXPECT_EQ(command<TicksExportArgs>(ticks).data_dir, std::filesystem::path("/from-env"));

  // An option given on the command line replaces the variable's value. The origins become just
  // "c", not "a", "b" and "c".
  auto explicit_ = parse({"serve", "--data-dir", "/cli", "--review-origin", "c"});
  EXPECT_EQ(command<ServeArgs>(explicit_).data_dir, std::filesystem::path("/cli"));
  EXPECT_EQ(command<ServeArgs>(explicit_).review_origins, (std::vector<std::string>{"c"}));
  auto ticks_dir = parse({"ticks", "export", "--data-dir", "/cli", "--instrument", "NQ", "--from", "2026-01-02", "--to",
                          "2026-01-02", "--out", "o"});
  EXPECT_EQ(command<TicksExportArgs>(ticks_dir).data_dir, std::filesystem::path("/cli"));
  ::unsetenv("CORVANE_DATA_DIR");
  ::unsetenv("CORVANE_REVIEW_ORIGIN");
  ::unsetenv("CORVANE_RITHMIC_CREDENTIALS");
}

}  // namespace
}  // namespace corvane::runtime::cli
