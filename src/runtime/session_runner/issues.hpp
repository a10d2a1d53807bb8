#pragma once
// Filing a trading session's issues on GitHub through the user's own `gh` program: an
// open issue of the same title gets a comment, else a new issue is made. Each issue of
// the report comes back with its URL or the reason it was not filed.
//
// `gh` starts with an argument vector (no shell), no standard input, the agent
// children's filtered environment plus what gh reads to reach its login, in a process
// group of its own that is killed after a minute; what it prints is kept to 1 MiB.
// Titles and bodies leave without the runtime's tokens and known secrets; a body is
// never logged.
//
// Threading: the filer has no state; a call runs on the caller's task.
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/provider/environment.hpp"
#include "async/clock.hpp"
#include "host/card.hpp"

namespace corvane::runtime::session_runner {

inline constexpr std::string_view kNoRepository = "no repository is set in Settings › Analyst › Trading sessions";

// Files one issue: its URL, or why not.
class IssueFiler {
 public:
  virtual ~IssueFiler() = default;
  virtual boost::asio::awaitable<std::expected<std::string, std::string>> file(std::string repository,
                                                                               std::string title,
                                                                               std::string body) = 0;
};

// Runs gh once with the arguments: its standard output, trimmed, or the error text.
using GhRun = std::function<boost::asio::awaitable<std::expected<std::string, std::string>>(std::vector<std::string>)>;

// The search, then the comment or the create, through `run`.
boost::asio::awaitable<std::expected<std::string, std::string>> gh_issues(const GhRun& run, std::string repository,
                                                                          std::string title, std::string body);

// `CORVANE_GH_BIN` when set and not blank, else "gh" from the PATH; at most 60 s a run.
GhRun gh_runner(corvane::agent::EnvReader env, std::shared_ptr<async::Clock> clock);

class GhIssueFiler final : public IssueFiler {
 public:
  explicit GhIssueFiler(GhRun run) : run_(std::move(run)) {}
  boost::asio::awaitable<std::expected<std::string, std::string>> file(std::string repository, std::string title,
                                                                       std::string body) override;

 private:
  GhRun run_;
};

// Files each issue of `report` in order (none without a repository: each gets the
// reason), replacing the report's issues with the filed ones. `session_label` is the
// analyst session's id or "none".
boost::asio::awaitable<void> file_issues(IssueFiler& filer, host::TradingSessionReport& report,
                                         const std::optional<std::string>& issues_repo, std::string session_label);

}  // namespace corvane::runtime::session_runner
