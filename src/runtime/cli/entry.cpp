/*
 * Takes the process from its arguments to an exit code. The parser may end the run at once;
 * otherwise the build's checkouts are worked out, build-info is answered, and the remaining
 * subcommands run only after the checkout guard passes. The saved-trades export is carried out
 * here, while the other subcommands are handed on, and what they return becomes the exit code.
 */
#include "runtime/cli/entry.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "core/json/json.hpp"
#include "market/saved_trades_export.hpp"
#include "runtime/build_source.hpp"
#include "runtime/cli/command_line.hpp"
#include "runtime/cli/error_line.hpp"
#include "runtime/cli/serve.hpp"
#include "runtime/cli/subcommands.hpp"
#include "runtime/datadir/data_dir.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::cli {
namespace fs = std::filesystem;
namespace {

// Climbs two levels, so "/w/repo/src" gives "/w". A path too short for that comes back unchanged:
// "a/b" has no grandparent, and for "/x" the parent "/" is its own parent.
fs::path checkout_of(const fs::path& recorded) {
  auto parent = recorded.parent_path();
  if (parent.empty() || parent == recorded) return recorded;
  auto grand = parent.parent_path();
  if (grand.empty() || grand == parent) return recorded;
  return grand;
}

// Failures found before the store is opened (no directory, no database, an unusable output path)
// answer 2; failures to open the store or to export answer 1.
int ticks_export(const TicksExportArgs& args, const EnvLookup& env) {
  auto dir = args.data_dir ? args.data_dir : resolve_data_dir(env);
  if (!dir) {
    write_error_line("corvane-runtime ticks export: cannot determine a data directory; pass --data-dir");
    return 2;
  }
  auto db = *dir / "ticks" / "ticks.db";
  std::error_code ec;
  // The error-code overload makes a lookup that fails read as "no saved trades" instead of
  // throwing.
  if (!fs::is_regular_file(db, ec)) {
    write_error_line("corvane-runtime ticks export: no saved trades in " + db.string());
    return 2;
  }
  if (args.out.empty()) {
    write_error_line("corvane-runtime ticks export: : cannot make an empty path absolute");
    return 2;
  }
  // A relative output path is resolved against the current working directory here, so the export
  // receives an absolute one.
  auto out = fs::absolute(args.out, ec);
  if (ec) {
    write_error_line("corvane-runtime ticks export: " + args.out.string() + ": " + ec.message());
    return 2;
  }
  auto store = store::TickStore::open_path(db);
  if (!store) {
    write_error_line("corvane-runtime ticks export: " + db.string() + ": " + store.error().to_string());
    return 1;
  }
  market::ExportTradesInput input{args.instrument, args.from, args.to,
                                  args.rth ? core::Scope::rth : core::Scope::session, out.string(), args.source};
  auto done = market::export_saved_trades(*store, input);
  if (!done) {
    write_error_line("corvane-runtime ticks export: " + done.error().to_string());
    return 1;
  }
  std::cout << core::json::to_text(*done) << "\n";
  std::cout.flush();
  return 0;
}

}  // namespace

// The binary's own checkout joins the list only when it differs from that of `recorded`, so
// passing the recorded source folder itself yields one entry.
std::vector<fs::path> build_checkouts(const fs::path& recorded) {
  std::vector<fs::path> list{checkout_of(recorded)};
  auto own = checkout_of(recorded_source_dir());
  if (std::find(list.begin(), list.end(), own) == list.end()) list.push_back(own);
  return list;
}

// Stops at the first checkout that differs and names it; an empty list counts as a match.
std::optional<std::string> check_expected_checkout(const fs::path& expected, const std::vector<fs::path>& checkouts) {
  for (const auto& checkout : checkouts) {
    std::error_code e1, e2;
    auto a = fs::canonical(checkout, e1);
    auto b = fs::canonical(expected, e2);
    // When either path cannot be resolved, the spelling decides, so a link and its target then
    // count as different.
    bool same = (!e1 && !e2) ? a == b : checkout == expected;
    if (!same) {
      return "this binary was built from the checkout " + checkout.string() + ", not from " + expected.string() +
             " (CORVANE_EXPECT_CHECKOUT). The two checkouts share one build output folder, so the other "
             "checkout's build was reused. Give each checkout a build output folder of its own and build again.";
    }
  }
  return std::nullopt;
}

int program_main(int argc, char** argv) {
  install_panic_report();
  // A closed stdout or pipe must surface as a write error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  auto env = process_env();
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = parse_command_line(args, std::cout, std::cerr, env);
  std::cout.flush();
  if (auto* exit = std::get_if<ParseExit>(&parsed)) return exit->code;
  auto& command = std::get<Cli>(parsed).command;

  auto checkouts = build_checkouts(recorded_source_dir());
  // Answered before the guard, so a binary from the wrong checkout can still tell where it was
  // built.
  if (std::holds_alternative<BuildInfoArgs>(command)) return build_info(checkouts);

  if (const char* expected = std::getenv("CORVANE_EXPECT_CHECKOUT")) {
    if (auto mismatch = check_expected_checkout(expected, checkouts)) {
      write_error_line("corvane-runtime: " + *mismatch);
      return 4;
    }
  }

  if (auto* s = std::get_if<ServeArgs>(&command)) return serve(std::move(*s), env);
  if (auto* m = std::get_if<McpStdioArgs>(&command)) return mcp_stdio(*m, env);
  if (auto* t = std::get_if<TicksExportArgs>(&command)) return ticks_export(*t, env);
  // The earlier branches cover the variant's other alternatives, so what remains is
  // AdoptSecretsArgs. A new subcommand needs its own branch above, or it would run this one.
  return adopt_secrets_command(env);
}

}  // namespace corvane::runtime::cli
