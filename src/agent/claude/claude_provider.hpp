#pragma once
// The Claude Code provider: finds out whether the user's Claude Code is installed, its
// version and whether it is signed in (`check`: "--version", then "auth status --json",
// 10 s each); runs the installer the environment names (600 s); signs the program in
// through its own "auth login", whose page the user finishes in a browser (the page must
// show within 20 s; the program then lives until it ends, a new sign-in or reset
// replaces it, or 900 s pass); lists its models for its version.
//
// Threading: safe from any task. The health and version sit under a short mutex; the
// one pending sign-in under an asynchronous lock that sign_in, submit_code and reset
// take, so they never interleave.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "agent/claude/claude_command.hpp"
#include "agent/claude/claude_session.hpp"
#include "agent/provider/models.hpp"
#include "agent/provider/provider.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "core/json/value.hpp"

namespace corvane::agent {

// The account a sign-in status names: "via Bedrock", "API key", "Claude · Max",
// "Claude · signed in"; none unless `loggedIn` is the JSON value true.
std::optional<std::string> claude_auth_label(const core::json::Value& status);

// The detail of a failed installer: the last non-blank line of its standard error, else
// of its standard output, else "it ended with " and its exit status.
std::string installer_detail(const async::ChildOutput& output);

class ClaudeProvider final : public AgentProvider {
 public:
  // `launch` starts conversation programs; none: as child processes.
  ClaudeProvider(ClaudeConfig config, std::shared_ptr<async::Clock> clock, ClaudeLauncher launch = {});
  ~ClaudeProvider() override;

  std::string id() const override { return "claude-code"; }
  std::string name() const override { return "Claude Code"; }
  ProviderHealth health() const override;
  boost::asio::awaitable<ProviderHealth> check() override;
  boost::asio::awaitable<std::expected<SignInStart, ProviderError>> sign_in() override;
  boost::asio::awaitable<std::expected<void, ProviderError>> submit_code(std::string code) override;
  boost::asio::awaitable<std::expected<void, ProviderError>> install() override;
  std::optional<std::string> version() const override;
  std::string config_home() const override;
  bool reads_pdfs() const override { return true; }
  boost::asio::awaitable<std::vector<protocol::AgentModel>> models() override;
  // Writes the session's MCP configuration file and gives its conversation; the
  // program starts with the first turn.
  boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ProviderError>> open_session(
      SessionOpenParams params) override;
  boost::asio::awaitable<void> reset() override;


 private:
  struct RunOutcome;
  struct SignIn {
    async::ChildInput input;
    async::OneshotSender<bool> cancel;  // dropping it ends the sign-in
    async::TaskHandle<void> watch;
  };

  boost::asio::awaitable<RunOutcome> run_claude(std::vector<std::string> args);
  boost::asio::awaitable<ProviderHealth> run_checks();
  // With the sign-in lock held: ends the held sign-in, if any, and waits for its program.
  boost::asio::awaitable<void> drop_sign_in();
  void store_health(ProviderHealth health);

  const ClaudeConfig config_;
  const std::shared_ptr<async::Clock> clock_;
  const ClaudeLauncher launch_;

  mutable std::mutex state_mutex_;
  ProviderHealth health_;
  std::optional<ProgramVersion> version_;

  async::AsyncMutex sign_in_lock_;
  std::optional<SignIn> sign_in_;  // under sign_in_lock_
};

}  // namespace corvane::agent
