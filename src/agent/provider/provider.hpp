#pragma once
// The analyst's agent providers: one object per outside agent program the user installed
// and signed in to (Claude Code), behind AgentProvider. A provider keeps its last health
// (what its last check found) and answers at once or with a ProviderError; its sign-in,
// install and check run its program as a child process (async/child_process.hpp).
//
// Threading: a provider is shared by many tasks at once; every operation is safe from
// any task. Checks of one provider are serialised by the analyst service, not here.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/provider/provider_error.hpp"
#include "agent/provider/session.hpp"
#include "async/oneshot.hpp"
#include "core/health.hpp"
#include "protocol/agent/providers.hpp"

namespace corvane::agent {

// What a provider last found about its program: `ok` (installed and signed in; the
// message names the account), `disconnected` (signed out), `down` (missing or failing),
// `unknown` (not checked yet). `disabled` is only ever listed, never held.
struct ProviderHealth {
  core::HealthStatus status = core::HealthStatus::unknown;
  std::optional<std::string> message;
  friend bool operator==(const ProviderHealth&, const ProviderHealth&) = default;
};

struct SignInStart {
  protocol::AgentSignInPage page;
  // Fires (or closes) once the sign-in program has ended; none when the provider learns
  // of the finished sign-in by itself.
  std::optional<async::OneshotReceiver<bool>> done;
};

class AgentProvider {
 public:
  virtual ~AgentProvider() = default;

  virtual std::string id() const = 0;
  virtual std::string name() const = 0;
  // A copy of the last health.
  virtual ProviderHealth health() const = 0;
  // Runs the program's checks and keeps what they found; never fails.
  virtual boost::asio::awaitable<ProviderHealth> check() = 0;
  // Starts a sign-in, replacing one already running.
  virtual boost::asio::awaitable<std::expected<SignInStart, ProviderError>> sign_in() = 0;
  // Default: refused "{name} takes no sign-in code".
  virtual boost::asio::awaitable<std::expected<void, ProviderError>> submit_code(std::string code);
  // Default: refused "{name} installs from its own download page".
  virtual boost::asio::awaitable<std::expected<void, ProviderError>> install();
  virtual std::optional<std::string> version() const = 0;
  // The home the program runs on, spelled out.
  virtual std::string config_home() const = 0;
  virtual bool reads_pdfs() const { return false; }
  // The models a session may pick, the default first; never fails.
  virtual boost::asio::awaitable<std::vector<protocol::AgentModel>> models() = 0;
  // Opens or resumes a conversation for one analyst session. Default: refused
  // "{name} holds no conversations".
  virtual boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ProviderError>> open_session(
      SessionOpenParams params);
  // Ends whatever the provider runs (a sign-in, its program) and forgets what it found:
  // health back to unknown.
  virtual boost::asio::awaitable<void> reset() = 0;
};

}  // namespace corvane::agent
