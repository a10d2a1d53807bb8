/*
 * Turns a system name, a connection phase or a refusal into the texts the session shows, and
 * decides what follows a forced logout. The text functions keep no state. The forced-logout memory
 * does: a first logout allows one new login, a successful relogin starts a time window, and
 * another logout inside that window ends the automatic logins until a reset. It takes the time as
 * an argument and has no lock, so its owner must guard it.
 */
#include "rithmic/session_state.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "core/generated_id.hpp"

namespace corvane::rithmic {
namespace {


// Merges the lambdas into one visitor, so std::visit picks by type and a phase without a lambda
// fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// clang 16 does not deduce an aggregate's arguments without the guide.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// The id looks for "rithmic" only at the start of the slug, the display name anywhere and in any
// case. A slug "apex" becomes "rithmic-apex", while a name with the word in the middle is shown
// unchanged yet still gets the prefix.
ConnectionProfile rithmic_connection_id(std::string_view system_name) {
  ConnectionProfile p;
  const std::string slug = core::slugify(system_name);
  p.id = slug.starts_with("rithmic") ? slug : "rithmic-" + slug;
  p.display_name = core::ascii_lower(system_name).find("rithmic") != std::string::npos
                       ? std::string(system_name)
                       : fmt::format("{} \u00b7 Rithmic", system_name);
  return p;
}

std::string status_text(const core::ConnectionPhase& phase) {
  using P = core::ConnectionPhase;
  return std::visit(
      Overload{[](const P::Stopped&) -> std::string { return "the Rithmic connection is not started"; },
               [](const P::Connecting&) -> std::string { return "connecting to Rithmic"; },
               [](const P::Live&) -> std::string { return "the Rithmic ticker plant is not ready"; },
               [](const P::Reconnecting& r) -> std::string {
                 return fmt::format("Rithmic connection lost ({}); reconnecting, attempt {}", r.reason, r.attempt);
               },
               [](const P::Waiting&) -> std::string { return "Logged out by Rithmic; logging in again"; },
               [](const P::LoggedOut&) -> std::string { return "Rithmic ended the session (ForcedLogout); reconnect to continue"; },
               [](const P::TakenOver&) -> std::string { return kTakenOverText; },
               [](const P::Refused& r) -> std::string { return "Rithmic refused the login: " + r.reason; },
               [](const P::Unreachable& r) -> std::string { return "cannot reach Rithmic: " + r.reason; }},
      phase.state);
}

bool is_changeable(const core::ConnectionPhase& phase) {
  using P = core::ConnectionPhase;
  return std::holds_alternative<P::Connecting>(phase.state) || std::holds_alternative<P::Live>(phase.state) ||
         std::holds_alternative<P::Reconnecting>(phase.state) || std::holds_alternative<P::Waiting>(phase.state);
}

std::string rithmic_reason_text(const std::optional<std::string>& code, const std::optional<std::string>& message) {
  std::string_view text = message ? std::string_view(*message) : std::string_view();
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  text = first == std::string_view::npos ? std::string_view() : text.substr(first);
  // On blank text the search gives npos, and npos + 1 wraps to 0, which leaves an empty view. "
  // bad login " with code 13 becomes "bad login (code 13)".
  text = text.substr(0, text.find_last_not_of(" \t\r\n\f\v") + 1);
  if (!text.empty()) return code ? fmt::format("{} (code {})", text, *code) : std::string(text);
  if (code) return fmt::format("code {}", *code);
  return "no reason given";
}

ForcedLogoutMemory::Decision ForcedLogoutMemory::on_forced_logout(async::MonoTime now,
                                                                  std::chrono::nanoseconds window) {
  if (std::holds_alternative<Fresh>(state_)) {
    state_ = Relogging{};
    return Decision::log_in_once;
  }
  // Several plants can report the same logout; later reports must not start a second login.
  if (std::holds_alternative<Relogging>(state_)) return Decision::already_logging_in;
  if (const auto* at = std::get_if<ReloggedAt>(&state_)) {
    // With a 600 s window and a relogin at 1000 s, a logout at 1500 s stays down, while one at
    // 1600 s logs in again.
    if (now < at->at || now - at->at < window) {
      state_ = Out{};
      return Decision::stay_down;
    }
    state_ = Relogging{};
    return Decision::log_in_once;
  }
  // Only `Out` gets here, and it stays until reset.
  return Decision::stay_down;
}

void ForcedLogoutMemory::on_relogged(async::MonoTime now) {
  // Without this check an ordinary login would open the window, and a first forced logout would
  // stay down.
  if (std::holds_alternative<Relogging>(state_)) state_ = ReloggedAt{now};
}

std::string_view decision_word(ForcedLogoutMemory::Decision d) {
  switch (d) {
    case ForcedLogoutMemory::Decision::log_in_once: return "LogInOnce";
    case ForcedLogoutMemory::Decision::already_logging_in: return "AlreadyLoggingIn";
    case ForcedLogoutMemory::Decision::stay_down: return "StayDown";
  }
  return "";
}

}  // namespace corvane::rithmic
