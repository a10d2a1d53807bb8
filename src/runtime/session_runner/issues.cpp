/*
 * Turns the issues of a session report into GitHub issues by running gh as a child process.
 * file_issues hands each redacted title and body to an IssueFiler; GhIssueFiler passes them to
 * gh_issues, which chooses between a comment and a new issue. gh_issues reaches the process only
 * through a GhRun, so that choice does not depend on how gh is started. Failures travel back as
 * error text and end in the issue's `not_filed`, so one failed issue does not stop the next.
 */
#include "runtime/session_runner/issues.hpp"

#include <chrono>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include "async/child_process.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/system_tools.hpp"
#include "core/unicode_space.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/redaction.hpp"
#include "runtime/session_runner/issues_records.hpp"
#include "runtime/session_runner/words.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::session_runner::issues";
// The timeout message in gh_runner says "within a minute" in words, so the two change together.
constexpr auto kGhLimit = std::chrono::seconds(60);

// What leaves for GitHub holds none of the runtime's tokens or known secrets.
std::string cleaned(std::string text) { return scrub_redacted(std::move(text)); }

std::string trimmed(std::string_view text) { return std::string(core::trim_unicode_space(text)); }

}  // namespace

// The names match the `--json` list in gh_issues; a field added here has to be asked for there as
// well.
const core::json::Record& json_decl(core::json::Tag<Listed>) {
  static const core::json::Record r = core::json::record<Listed>("Listed")
                                          .field("number", &Listed::number)
                                          .field("title", &Listed::title)
                                          .field("url", &Listed::url);
  return r;
}

std::vector<Listed> read_listed(std::string_view printed) {
  // After an unreadable answer gh_issues finds no match and goes on to create a new issue.
  auto listed = core::json::from_text<std::vector<Listed>>(printed);
  if (!listed) return {};
  return std::move(*listed);
}

std::optional<std::string> created_url(std::string_view printed) {
  // A line counts only when the URL is at its very start, so one in the middle of a sentence is
  // passed over.
  for (const auto line : text_lines(printed))
    if (line.starts_with("https://")) return std::string(line);
  return std::nullopt;
}

asio::awaitable<std::expected<std::string, std::string>> gh_issues(const GhRun& run, std::string repository,
                                                                   std::string title, std::string body) {
  // A refused repository ends the call before gh runs at all.
  if (auto refused = check_repository(repository)) co_return std::unexpected(std::move(*refused));
  // The title goes in as one quoted phrase, and a quote inside it would end the phrase early, so
  // quotes are dropped: `Late "stop" order` is searched as `"Late stop order" in:title`.
  std::string search = "\"";
  for (char c : title)
    if (c != '"') search += c;
  search += "\" in:title";
  // Closed issues are not listed, so a title whose issue was closed gets a new one.
  std::vector<std::string> list{"issue", "list",  "--repo", repository, "--state", "open", "--search",
                                search,  "--json", "number,title,url", "--limit", "30"};
  auto printed = co_await run(std::move(list));
  if (!printed) co_return std::unexpected(std::move(printed.error()));
  for (const auto& open : read_listed(*printed)) {
    // The search is looser than equality and has lost the quotes, so the full original title
    // decides here.
    if (open.title != title) continue;
    std::vector<std::string> comment{"issue", "comment", std::to_string(open.number), "--repo", repository,
                                     "--body", body};
    auto commented = co_await run(std::move(comment));
    if (!commented) co_return std::unexpected(std::move(commented.error()));
    // The URL is that of the existing issue, not of the new comment.
    co_return open.url;
  }
  std::vector<std::string> create{"issue", "create", "--repo", repository, "--title", title, "--body", body};
  auto created = co_await run(std::move(create));
  if (!created) co_return std::unexpected(std::move(created.error()));
  // A create that succeeds without printing a URL line is still an error, and it carries gh's
  // output so the user can look for the issue.
  if (auto url = created_url(*created)) co_return std::move(*url);
  co_return std::unexpected("gh did not say where the issue is: " + *created);
}

// The returned function must outlive each run it starts: the coroutine reads `env` and `clock`
// from the closure, not from its own frame.
GhRun gh_runner(agent::EnvReader env, std::shared_ptr<async::Clock> clock) {
  return [env = std::move(env), clock = std::move(clock)](
             std::vector<std::string> args) -> asio::awaitable<std::expected<std::string, std::string>> {
    using namespace boost::asio::experimental::awaitable_operators;
    // gh reaches its login through its own files, the variables it reads and, where it
    // keeps the token in the keyring, the session bus: the user's own program, not an agent's.
    auto child_env = agent::agent_child_env(
        env, {"GH_TOKEN", "GITHUB_TOKEN", "GH_HOST", "GH_CONFIG_DIR", "GH_ENTERPRISE_TOKEN", "GITHUB_ENTERPRISE_TOKEN",
              "HTTPS_PROXY", "HTTP_PROXY", "NO_PROXY", "https_proxy", "http_proxy", "no_proxy",
              "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"});
    async::ChildCommand cmd;
    if (auto given = agent::env_text(env, "CORVANE_GH_BIN")) cmd.program = *given;
    else cmd.program = agent::resolve_program(env, "gh", child_env);
    cmd.args = std::move(args);
    cmd.env = std::move(child_env);
    cmd.in = async::ChildStream::none;
    cmd.out = async::ChildStream::pipe;
    cmd.err = async::ChildStream::pipe;
    auto ex = co_await asio::this_coro::executor;
    auto child = async::ChildProcess::spawn(ex, cmd);
    if (!child)
      co_return std::unexpected(fmt::format(
          "gh could not run ({}): install the GitHub CLI and sign in with gh auth login", child.error().message()));
    // The first to end cancels the other. Index 0 holds what finish() gave; index 1 means the
    // sleep ended first, and the child is then killed.
    auto ran = co_await ((*child)->finish() || clock->sleep_for(kGhLimit));
    if (ran.index() == 1) {
      (*child)->kill();
      co_return std::unexpected("gh did not answer within a minute");
    }
    auto& finished = std::get<0>(ran);
    if (!finished)
      co_return std::unexpected(fmt::format(
          "gh could not run ({}): install the GitHub CLI and sign in with gh auth login", finished.error().message()));
    if (!finished->exit.success()) {
      // gh's own error output is the preferred reason; when it is blank the exit status stands in,
      // so the text is not empty.
      auto err = trimmed(core::utf8_lossy(finished->err));
      if (err.empty()) err = "gh ended with " + async::exit_text(finished->exit);
      co_return std::unexpected(std::move(err));
    }
    co_return trimmed(core::utf8_lossy(finished->out));
  };
}

asio::awaitable<std::expected<std::string, std::string>> GhIssueFiler::file(std::string repository,
                                                                            std::string title, std::string body) {
  co_return co_await gh_issues(run_, std::move(repository), std::move(title), std::move(body));
}

asio::awaitable<void> file_issues(IssueFiler& filer, host::TradingSessionReport& report,
                                  const std::optional<std::string>& issues_repo, std::string session_label) {
  // A repository made only of blanks becomes empty here and counts as none set.
  const std::string repository = issues_repo ? trimmed(*issues_repo) : std::string();
  std::vector<host::SessionIssue> filed;
  filed.reserve(report.issues.size());
  // Each issue is copied, because issue_body reads the whole report on every turn and must find
  // its issues unchanged until the loop ends.
  for (auto issue : report.issues) {
    if (repository.empty()) {
      issue.not_filed = std::string(kNoRepository);
      filed.push_back(std::move(issue));
      continue;
    }
    // Redaction runs on the assembled text, so it also covers what the report and the label bring
    // in. The title is redacted before the search too, so it is compared in the form in which it
    // was filed.
    auto body = cleaned(issue_body(issue, report, session_label));
    auto title = cleaned("Analyst session: " + issue.title);
    auto answer = co_await filer.file(repository, std::move(title), std::move(body));
    if (answer) {
      issue.url = std::move(*answer);
    } else {
      log(kTarget)->warn("a session issue was not filed error={}", answer.error());
      issue.not_filed = std::move(answer.error());
    }
    filed.push_back(std::move(issue));
  }
  report.issues = std::move(filed);
}

}  // namespace corvane::runtime::session_runner
