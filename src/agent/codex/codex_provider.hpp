#pragma once
// The Codex provider: one app-server ("codex app-server") shared by every operation and
// every analyst session on Codex, started on first need and again after it ended.
//
// A start runs the handshake ("initialize", "initialized", "config/read", "account/read")
// and learns the server's version, the user's own MCP servers and the account. `check`
// reads the account again while it is not signed in; `sign_in` asks for a page the user
// finishes in the browser, after which Codex announces the account itself; `models`
// lists the program's models page by page (10 pages at most) and keeps them until
// `reset`, or answers the built-in list (kept by nobody) when the program gives none.
// `reset` ends the program (SIGTERM to its group, SIGKILL 2 s later) and forgets what it
// learnt. Conversations are Codex threads (codex_session.hpp); each app-server's
// notifications are handled in arrival order by a task of their own, which also notices
// the program's exit: status `down`, and every open thread's session is told it stopped.
//
// Codex reads no PDFs, takes no sign-in code and has no installer here.
//
// Threading: safe from any task. Small state under a short mutex; the connection slot
// under an asynchronous lock held for a whole start, so one app-server is started however
// many ask at once.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/codex/codex_connection.hpp"
#include "agent/codex/codex_reads.hpp"
#include "agent/provider/provider.hpp"
#include "async/clock.hpp"

namespace corvane::agent {

class CodexProvider final : public AgentProvider {
 public:
  CodexProvider(CodexConfig config, std::shared_ptr<async::Clock> clock,
                CodexLauncher launcher = child_codex_launcher());
  ~CodexProvider() override;

  std::string id() const override { return "codex"; }
  std::string name() const override { return "Codex"; }
  ProviderHealth health() const override;
  boost::asio::awaitable<ProviderHealth> check() override;
  boost::asio::awaitable<std::expected<SignInStart, ProviderError>> sign_in() override;
  std::optional<std::string> version() const override;
  std::string config_home() const override;
  boost::asio::awaitable<std::vector<protocol::AgentModel>> models() override;
  boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ProviderError>> open_session(
      SessionOpenParams params) override;
  boost::asio::awaitable<void> reset() override;

  // The running app-server's process id; none while none runs.
  std::optional<int> server_pid() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace corvane::agent
