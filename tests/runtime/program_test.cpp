// The built corvane-runtime, run as a separate process.
#include <algorithm>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "runtime/build_source.hpp"
#include "runtime/cli/entry.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "test_support.hpp"

namespace corvane::runtime {
namespace {
namespace fs = std::filesystem;
using testing::RunOptions;
using testing::run_program;
using testing::TempDir;

// Reads in binary so line ends come back as written. A file that cannot be opened gives an empty
// string, so a missing file shows up as a failed comparison and not as an error of its own.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A command line that cannot be run exits with 2 and leaves stdout empty; the usage text goes to
// stderr. An answer that was asked for, such as the version, goes to stdout with exit code 0.
TEST(Program, CommandLineExits) {
  auto none = run_program({});
  EXPECT_EQ(none.exit_code, 2);
  EXPECT_TRUE(none.out.empty());
  EXPECT_NE(none.err.find("Subcommands:"), std::string::npos);

  auto version = run_program({{"--version"}});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "0.1.0\n");

  // 65535 is the highest TCP port, so 65536 is the first value out of range.
  auto port = run_program({{"serve", "--port", "65536"}});
  EXPECT_EQ(port.exit_code, 2);
  EXPECT_TRUE(port.out.empty());

  auto help = run_program({{"--help"}});
  EXPECT_EQ(help.exit_code, 0);
  // The subcommand works, as AdoptSecretsIntoTheFile shows, but the help leaves it out.
  EXPECT_EQ(help.out.find("adopt-secrets"), std::string::npos);
}

TEST(Program, CheckoutGuard) {
  TempDir tmp;
  auto checkout = cli::build_checkouts(recorded_source_dir()).front();
  fs::create_directory_symlink(checkout, tmp.path() / "link");
  // Each case below copies these options, so an expected checkout set for one run does not carry
  // over to the next.
  const RunOptions base{{"ticks", "export", "--data-dir", tmp.path().string(), "--instrument", "NQ", "--from",
                         "2026-01-02", "--to", "2026-01-02", "--out", "o"}};

  for (const auto& expected : std::vector<std::string>{tmp.path().string(), std::string()}) {
    auto opts = base;
    opts.env["CORVANE_EXPECT_CHECKOUT"] = expected;
    auto r = run_program(opts);
    EXPECT_EQ(r.exit_code, 4) << expected;
    // rfind from position 0 matches only at the start, so this pins the beginning of stderr and
    // leaves whatever follows it free.
    EXPECT_EQ(r.err.rfind("corvane-runtime: this binary was built from the checkout " + checkout.string() +
                              ", not from " + expected + " (CORVANE_EXPECT_CHECKOUT).",
                          0),
              0u)
        << r.err;
  }
  // Through a link to the same place the subcommand runs (and finds no trades).
  auto opts = base;
  opts.env["CORVANE_EXPECT_CHECKOUT"] = (tmp.path() / "link").string();
  auto r = run_program(opts);
  // Exit code 2 with the export's own message, and not the guard's 4, shows that the link was
  // resolved before the two paths were compared.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "corvane-runtime ticks export: no saved trades in " + (tmp.path() / "ticks" / "ticks.db").string() + "\n");
  // Looking for trades must not create the folder it looks in.
  EXPECT_FALSE(fs::exists(tmp.path() / "ticks"));
}

TEST(Program, SecondRuntimeOnOneDirectoryIsRefused) {
  TempDir tmp;
  // The lock has to outlive the child process, so the result stays in scope to the end of the
  // test.
  auto held = lock_data_dir(tmp.path());  // this test process is the first runtime
  ASSERT_TRUE(held.has_value());
  auto r = run_program({{"serve", "--data-dir", tmp.path().string()}});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.err, "corvane-runtime: data directory " + tmp.path().string() +
                       " is in use by another corvane-runtime (pid " + std::to_string(::getpid()) +
                       "); stop that runtime, or give this one its own directory with --data-dir or "
                       "CORVANE_DATA_DIR\n");
  EXPECT_TRUE(r.out.empty());
  // The refused process must leave the pid file of the holder as it was.
  EXPECT_EQ(read_file(tmp.path() / "corvane.pid"), std::to_string(::getpid()) + "\n");
}

TEST(Program, ServeStopsWhenStdinCloses) {
  TempDir tmp;
  // The child gets one line ending in CRLF and then the end of its input, which is what stops it.
  RunOptions opts{{"serve", "--data-dir", tmp.path().string()}, "{\"event\":\"updated\"}\r\n"};
  opts.env["SPDLOG_LEVEL"] = std::nullopt;
  auto r = run_program(opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.rfind(R"({"event":"ready","port":)", 0), 0u) << r.out;
  // One newline in all: stdout carries the ready event and nothing else, neither a reply to the
  // line sent in nor log output.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  // A normal stop removes the pid file but leaves the lock file in place, so the lock file's
  // presence alone does not mean that a runtime is running.
  EXPECT_FALSE(fs::exists(tmp.path() / "corvane.pid"));
  EXPECT_TRUE(fs::exists(tmp.path() / "corvane.lock"));
  auto log = read_file(tmp.path() / "logs" / "runtime.log");
  EXPECT_NE(log.find("corvane_runtime::cli: stdin closed"), std::string::npos) << log;
  EXPECT_NE(r.err.find("stdin closed: stopping (serve --detached keeps running when stdin closes)"),
            std::string::npos)
      << r.err;
  EXPECT_NE(log.find("corvane_runtime: shutting down"), std::string::npos) << log;
  // A second start appends.
  auto again = run_program(opts);
  EXPECT_EQ(again.exit_code, 0);
  // A log started afresh would hold about as much as the first run's; only appending makes it
  // larger.
  EXPECT_GT(read_file(tmp.path() / "logs" / "runtime.log").size(), log.size());
}

TEST(Program, NoDataDirectory) {
  RunOptions opts{{"mcp-stdio"}};
  // With these three unset there is nothing left to derive a directory from. The same options
  // serve both runs, so the second also starts without them.
  for (const char* v : {"HOME", "XDG_DATA_HOME", "CORVANE_DATA_DIR"}) opts.env[v] = std::nullopt;
  auto r = run_program(opts);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "corvane-runtime mcp-stdio: cannot determine a data directory; pass --data-dir\n");
  opts.args = {"serve"};
  r = run_program(opts);
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "corvane-runtime: cannot determine a data directory; pass --data-dir\n");
}

}  // namespace
}  // namespace corvane::runtime

namespace corvane::runtime {
namespace {

TEST(Program, BuildInfo) {
  RunOptions opts{{"build-info"}};
  opts.env["CORVANE_EXPECT_CHECKOUT"] = "/somewhere/else";  // the guard does not apply
  auto r = run_program(opts);
  EXPECT_EQ(r.exit_code, 0);
  auto checkout = cli::build_checkouts(recorded_source_dir()).front().string();
  // The whole output is compared, so the binary must report exactly one checkout.
  EXPECT_EQ(r.out, "{\"checkouts\":[\"" + checkout + "\"],\"version\":\"0.1.0\"}\n");
}

// The bridge reports its failures as JSON-RPC errors under the id of the request, here 7, and
// still exits with 0. A missing token is also explained on stderr.
TEST(Program, McpStdio) {
  TempDir tmp;
  const std::string request = "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"tools/list\"}\n";
  RunOptions opts{{"mcp-stdio", "--data-dir", tmp.path().string()}, request};
  opts.env["CORVANE_MCP_TOKEN"] = std::nullopt;
  auto r = run_program(opts);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            R"({"error":{"code":-32000,"message":"CORVANE_MCP_TOKEN is not set. Connect this agent in Corvane (Settings › Analyst › Use Corvane from your agent) and use the setup it gives."},"id":7,"jsonrpc":"2.0"})"
            "\n");
  EXPECT_EQ(r.err,
            "corvane-runtime mcp-stdio: CORVANE_MCP_TOKEN is not set; connect this agent in Corvane (Settings › "
            "Analyst)\n");

  // Any token gets past the first check; the next failure is that no runtime serves this fresh
  // directory.
  opts.env["CORVANE_MCP_TOKEN"] = "tok";
  r = run_program(opts);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "{\"error\":{\"code\":-32000,\"message\":\"Corvane isn\xE2\x80\x99t running. Open Corvane, then try "
            "again.\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n");
  EXPECT_TRUE(r.err.empty());

  // A line that is not UTF-8 is answered and the bridge goes on to the next.
  opts.input = "\xff\n" + request;
  r = run_program(opts);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "{\"error\":{\"code\":-32700,\"message\":\"not JSON: the line is not valid UTF-8\"},\"id\":null,"
            "\"jsonrpc\":\"2.0\"}\n{\"error\":{\"code\":-32000,\"message\":\"Corvane isn\xE2\x80\x99t running. Open "
            "Corvane, then try again.\"},\"id\":7,\"jsonrpc\":\"2.0\"}\n");
  EXPECT_TRUE(r.err.empty());
}

TEST(Program, AdoptSecretsIntoTheFile) {
  TempDir tmp;
  // Six lines give five replies, in order: the blank one is skipped, and the last counts although
  // no newline ends it. A refused key is named in its reply, while a line that is not one whole
  // JSON object, like the array or the one with trailing text, is answered with an empty key.
  RunOptions opts{{"adopt-secrets"},
                  "{\"key\":\"account.session\",\"value\":\"s3cret \\u00e9 value\"}\r\n"
                  "\n"
                  "{\"key\":\"a b\",\"value\":\"x\"}\n"
                  "[1,2]\n"
                  "{\"key\":\"k\",\"value\":\"v\"} trailing\n"
                  "{\"key\":\"account.session\",\"value\":\"replaced-value\"}"};
  opts.env["CORVANE_SECRET_STORE"] = "file";
  opts.env["XDG_CONFIG_HOME"] = tmp.path().string();
  auto r = run_program(opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"key\":\"account.session\",\"kept\":true}\n"
            "{\"key\":\"a b\",\"kept\":false,\"why\":\"\\\"a b\\\" is not a valid secret key\"}\n"
            "{\"key\":\"\",\"kept\":false,\"why\":\"not a secret handed over\"}\n"
            "{\"key\":\"\",\"kept\":false,\"why\":\"not a secret handed over\"}\n"
            "{\"key\":\"account.session\",\"kept\":true}\n");
  auto file = tmp.path() / "corvane" / "secrets" / "account.session.secret";
  // The second offer for the same key replaced the first, and the file holds the bare value with
  // no newline added.
  EXPECT_EQ(read_file(file), "replaced-value");
  // Only the owner may read or write the secret (0600) or enter its folder (0700).
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);

  // Without any store every offer says so.
  RunOptions none{{"adopt-secrets"}, "{\"key\":\"k\",\"value\":\"v\"}\n"};
  // The file store is asked for, but neither variable that could place its folder is set.
  none.env = {{"CORVANE_SECRET_STORE", "file"}, {"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}};
  r = run_program(none);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "{\"key\":\"k\",\"kept\":false,\"why\":\"no secret store is available\"}\n");

  // Only blank lines: no output.
  RunOptions blank{{"adopt-secrets"}, "\n  \n\r\n"};
  // The working store's environment is used again, so the silence comes from the blank lines and
  // not from a missing store.
  blank.env = opts.env;
  r = run_program(blank);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace corvane::runtime
