#pragma once
// Pure pieces of a Rithmic login's session: the connection profile a system name gives,
// the status text of each phase, the reason text of a refusal, and the memory of recent
// forced logouts that decides between logging in again and staying out.
// Plain values and pure functions, safe from any thread.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "async/clock.hpp"
#include "core/connection_phase.hpp"

namespace corvane::rithmic {

struct ConnectionProfile {
  std::string id;            // "rithmic-paper-trading", "rithmic-apex", ...
  std::string display_name;  // the system name, or "{} · Rithmic"
  std::chrono::nanoseconds request_timeout = std::chrono::seconds(20);
  std::chrono::nanoseconds data_wait = std::chrono::seconds(20);
  std::chrono::nanoseconds linger = std::chrono::seconds(30);
  std::chrono::nanoseconds forced_logout_window = std::chrono::seconds(600);
};

ConnectionProfile rithmic_connection_id(std::string_view system_name);

inline constexpr const char* kTakenOverText =
    "Another session of this Rithmic login took over: R Trader, another Corvane or another app signed in as the "
    "same user. Corvane stays logged out so the two do not keep logging each other out. Close the other session, "
    "then reconnect.";

// The words shown for a phase ("connecting to Rithmic", "cannot reach Rithmic: {}", ...).
std::string status_text(const core::ConnectionPhase& phase);

// Phases that move by themselves: connecting, live, reconnecting, waiting.
bool is_changeable(const core::ConnectionPhase& phase);

// "{message} (code {code})", the message alone, "code {code}" or "no reason given"; the
// message is trimmed, the code is used as given.
std::string rithmic_reason_text(const std::optional<std::string>& code, const std::optional<std::string>& message);

// What recent forced logouts were, and what the next one decides.
class ForcedLogoutMemory {
 public:
  enum class Decision : std::uint8_t { log_in_once, already_logging_in, stay_down };

  struct Fresh {};
  struct Relogging {};
  struct ReloggedAt {
    async::MonoTime at;
  };
  struct Out {};
  using State = std::variant<Fresh, Relogging, ReloggedAt, Out>;

  // One forced logout at `now`: moves the memory and answers the decision. A second one
  // within `window` of a successful relogin (or with the clock before it) stays down.
  Decision on_forced_logout(async::MonoTime now, std::chrono::nanoseconds window);
  // A relogin after a forced logout succeeded at `now` (only a relogging memory moves).
  void on_relogged(async::MonoTime now);
  // The user's connect or reconnect.
  void reset() { state_ = Fresh{}; }
  const State& state() const { return state_; }

 private:
  State state_ = Fresh{};
};

// "LogInOnce", "AlreadyLoggingIn", "StayDown": the log field `after`.
std::string_view decision_word(ForcedLogoutMemory::Decision d);

}  // namespace corvane::rithmic
