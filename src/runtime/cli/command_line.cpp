/*
 * Turns the argument list into either the filled argument struct of one subcommand or an exit
 * code, with the matching text already written to `out` or `err`. Options are bound to local
 * variables, parsed in one pass, then copied into the struct of the subcommand that was used.
 * Optional paths are copied only when their option received a value, so "not given" stays distinct
 * from an empty string. Requested help and version text end with code 0, mistakes and incomplete
 * commands with code 2.
 */
#include "runtime/cli/command_line.hpp"

#include <algorithm>
#include <ostream>

#include <CLI/CLI.hpp>

#include "core/version.hpp"
#include "runtime/utf8.hpp"

namespace corvane::runtime::cli {
namespace {

// A CLI11 validator accepts by returning an empty string; other text becomes the error. The
// directory and file options go without this check, so a path that isn't UTF-8 isn't refused here.
const CLI::Validator kText(
    [](std::string& v) { return is_valid_utf8(v) ? std::string() : std::string("the value is not valid UTF-8"); },
    "TEXT", "text");

// YYYY-MM-DD, a date that exists.
std::optional<core::CalendarDate> parse_date(const std::string& s) {
  // The length comes first, so the fixed positions read here and below exist.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  // With digits required everywhere else, std::stoi can't throw, and forms it would accept, such
  // as "+1" or " 1", are refused.
  for (std::size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
  core::CalendarDate d(std::stoi(s.substr(0, 4)), static_cast<unsigned>(std::stoi(s.substr(5, 2))),
                       static_cast<unsigned>(std::stoi(s.substr(8, 2))));
  // 2025-02-30 has the right shape and gets this far, but is no date.
  if (!d.valid()) return std::nullopt;
  return d;
}

// Runs during the parse, which is what lets the ticks branch below dereference parse_date without
// a test.
const CLI::Validator kDate(
    [](std::string& v) { return parse_date(v) ? std::string() : "invalid calendar date " + v + ", expected YYYY-MM-DD"; },
    "DATE", "date");

std::string lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values other than EOF, hence the cast through unsigned
  // char.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Everything outside the list is on, including "2" or "maybe". Case doesn't matter, so "FALSE" is
// off, but spaces aren't trimmed, so " 0" is on.
bool env_switch_on(std::string_view value) {
  auto v = lower(value);
  for (std::string_view off : {"", "n", "no", "f", "false", "off", "0"})
    if (v == off) return false;
  return true;
}

std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                                std::ostream& err, const EnvLookup& env) {
  CLI::App app("The Corvane runtime process", "corvane-runtime");
  app.set_version_flag("-V,--version", std::string(core::kVersion));
  // Has to come before the options and subcommands are added, because CLI11 hands these defaults
  // to what is created afterwards.
  app.option_defaults()->always_capture_default();
  // Zero is allowed so that a run without a subcommand passes the parse and reaches the full help
  // at the end.
  app.require_subcommand(0, 1);

  // serve
  ServeArgs serve;
  std::string data_dir, ui_dir, credentials;
  // Wider than a port so that the range check sees the number as typed: 70000 is refused, where a
  // 16-bit value would have wrapped to 4464.
  std::int64_t port = 0;
  auto* s = app.add_subcommand("serve", "Serve the UI protocol on 127.0.0.1");
  s->add_option("--port", port, "Port on 127.0.0.1 (0 picks a free port)")
      ->type_name("PORT")
      ->check(CLI::Range(std::int64_t{0}, std::int64_t{65535}));
  auto* serve_dir = s->add_option("--data-dir", data_dir,
                                  "Data directory (default: $XDG_DATA_HOME/corvane, else ~/Library/Application "
                                  "Support/Corvane on macOS, ~/.local/share/corvane elsewhere)")
                        ->type_name("DATA_DIR")
                        ->envname("CORVANE_DATA_DIR");
  auto* serve_ui = s->add_option("--ui-dir", ui_dir,
                                 "Serve the built UI from this directory at `/` (SPA fallback to index.html)")
                       ->type_name("UI_DIR");
  s->add_flag("--detached", serve.detached, "Keep running when stdin closes");
  s->add_flag("--launch-tickets", serve.launch_tickets,
              "Development launchers: keep one launch ticket for a browser page and print it on stdout after the "
              "ready line, `{\"event\":\"launch\",\"ticket\":\"…\"}`, and each next one as the last is taken "
              "(docs/architecture.md, Launch and reload tickets)");
  // Origins add up over repeated options, and a value is also split at commas, which lets the
  // single environment variable carry several.
  s->add_option("--review-origin", serve.review_origins,
                "Extra allowed browser Origin (exact match), e.g. the private review URL. Repeatable")
      ->type_name("REVIEW_ORIGINS")
      ->delimiter(',')
      ->envname("CORVANE_REVIEW_ORIGIN")
      ->check(kText);
  auto* serve_creds =
      s->add_option("--rithmic-credentials", credentials,
                    "Development: connect the Rithmic login in this credentials file at start, for this run only "
                    "(`RITHMIC_USERNAME`, `RITHMIC_PASSWORD`, `RITHMIC_SYSTEM`, `RITHMIC_GATEWAY` lines)")
          ->type_name("RITHMIC_CREDENTIALS")
          ->envname("CORVANE_RITHMIC_CREDENTIALS");
  // Has no envname, because the variable is read after the parse, where env_switch_on decides what
  // its text means.
  auto* no_rithmic = s->add_flag(
      "--no-rithmic", serve.no_rithmic,
      "Sign in to no Rithmic login this run: every login (typed, tested, saved or from --rithmic-credentials) is "
      "refused before it reaches Rithmic, so this runtime never ends another session's market data on the same "
      "login. The variable is on unless empty, `0`, `false`, `no` or `off` (Env:CORVANE_NO_RITHMIC)");

  // mcp-stdio
  std::string mcp_dir;
  auto* m = app.add_subcommand(
      "mcp-stdio", "MCP over stdio for your own agent: proxies to the running Corvane's /mcp (token in "
                   "CORVANE_MCP_TOKEN)");
  auto* mcp_dir_opt = m->add_option("--data-dir", mcp_dir, "Data directory of the runtime to connect to (default: serve's)")
                          ->type_name("DATA_DIR")
                          ->envname("CORVANE_DATA_DIR");

  auto* b = app.add_subcommand("build-info",
                               "Print the version and the checkout(s) this binary was built from, as one JSON line");

  // ticks export
  TicksExportArgs ticks;
  std::string ticks_dir, from, to, source, out_dir;
  auto* t = app.add_subcommand("ticks", "The trades saved on this machine (the tick store); works with the app open or "
                                        "closed");
  // Plain "ticks" passes the parse too; the branch below answers it with this subcommand's help.
  t->require_subcommand(0, 1);
  auto* e = t->add_subcommand(
      "export",
      "Write saved prints to CSV, one file per trade date named <ROOT>-<YYYY-MM-DD>.csv with the header "
      "ts_ns,price,size,side (UTC nanoseconds; side 1 buyer aggressed, -1 seller, 0 unknown), and print what was "
      "written as one JSON line. Asks no connection anything");
  auto* ticks_dir_opt = e->add_option("--data-dir", ticks_dir, "Data directory (default: serve's)")
                            ->type_name("DATA_DIR")
                            ->envname("CORVANE_DATA_DIR");
  e->add_option("--instrument", ticks.instrument,
                "A dated contract (NQZ6, NQZ6.CME) or a futures root (NQ): a root writes each day from the contract "
                "that was the front month that day")
      ->type_name("INSTRUMENT")
      ->required()
      ->check(kText);
  e->add_option("--from", from, "First trade date, YYYY-MM-DD")->type_name("FROM")->required()->check(kDate);
  e->add_option("--to", to, "Last trade date, YYYY-MM-DD (inclusive)")->type_name("TO")->required()->check(kDate);
  e->add_flag("--rth", ticks.rth, "Regular trading hours only (09:30 to 16:00 New York); without it, the whole session");
  auto* source_opt = e->add_option("--source", source, "Only the prints saved from this connection (rithmic-apex, mock)")
                         ->type_name("SOURCE")
                         ->check(kText);
  e->add_option("--out", out_dir, "The folder to write into, created when missing; files of the same name are replaced")
      ->type_name("OUT")
      ->required();

  auto* a = app.add_subcommand("adopt-secrets",
                               "Keep the saved logins the build before hands over at an update, as this build's own");
  a->group("");  // accepted, never listed

  // Names the command an error belongs to by following the parsed subcommands downwards, so a
  // missing option of the export is reported under "corvane-runtime ticks export". At most one
  // subcommand is allowed per level, so the first is the only one.
  auto prefix = [&]() {
    std::string p = "corvane-runtime";
    for (CLI::App* sub = &app;;) {
      auto subs = sub->get_subcommands();
      if (subs.empty()) break;
      sub = subs.front();
      p += " " + sub->get_name();
    }
    return p;
  };

  // CLI11 takes the first entry as the program name, so `args` must not contain it. The pointers
  // borrow from `args`, which outlives the parse.
  std::vector<const char*> argv{"corvane-runtime"};
  for (const auto& arg : args) argv.push_back(arg.c_str());
  // Help and version requests are exceptions derived from ParseError, so their handlers must stand
  // before the general one or they would end as errors with code 2.
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    // CLI11 passes this on to the parsed subcommand, so "serve --help" prints the help of serve.
    out << app.help();
    return ParseExit{0};
  } catch (const CLI::CallForAllHelp&) {
    out << app.help("", CLI::AppFormatMode::All);
    return ParseExit{0};
  } catch (const CLI::CallForVersion& v) {
    out << v.what() << "\n";
    return ParseExit{0};
  } catch (const CLI::ParseError& pe) {
    err << prefix() << ": " << pe.what() << "\nRun with --help for more information.\n";
    return ParseExit{2};
  }

  if (s->parsed()) {
    // The range check has already limited the value to 0 to 65535, so nothing is lost.
    serve.port = static_cast<std::uint16_t>(port);
    // The count includes a value CLI11 took from the option's environment variable.
    if (serve_dir->count() > 0) serve.data_dir = data_dir;
    if (serve_ui->count() > 0) serve.ui_dir = ui_dir;
    if (serve_creds->count() > 0) serve.rithmic_credentials = credentials;
    // The flag on the command line wins: the variable is then not even looked up, so a badly
    // encoded one can't fail the run.
    if (no_rithmic->count() == 0) {
      if (auto v = env("CORVANE_NO_RITHMIC")) {
        if (!is_valid_utf8(*v)) {
          err << "corvane-runtime serve: CORVANE_NO_RITHMIC is not valid UTF-8\n"
              << "Run with --help for more information.\n";
          return ParseExit{2};
        }
        serve.no_rithmic = env_switch_on(*v);
      }
    }
    return Cli{serve};
  }
  if (m->parsed()) {
    McpStdioArgs args_out;
    if (mcp_dir_opt->count() > 0) args_out.data_dir = mcp_dir;
    return Cli{args_out};
  }
  if (b->parsed()) return Cli{BuildInfoArgs{}};
  if (t->parsed()) {
    if (!e->parsed()) {
      // Goes to `err` with code 2 because the help wasn't asked for; the command is incomplete.
      err << t->help();
      return ParseExit{2};
    }
    if (ticks_dir_opt->count() > 0) ticks.data_dir = ticks_dir;
    // Both dates are required and passed kDate, so each parse yields a value.
    ticks.from = *parse_date(from);
    ticks.to = *parse_date(to);
    if (source_opt->count() > 0) ticks.source = source;
    ticks.out = out_dir;
    return Cli{ticks};
  }
  if (a->parsed()) return Cli{AdoptSecretsArgs{}};
  // Reached when no subcommand was given.
  err << app.help();
  return ParseExit{2};
}

}  // namespace corvane::runtime::cli
