#pragma once
// Where a provider's login stands, for a provider that logs in and keeps a session open, and the
// phrase that follows the provider's name in a message. Plain value, safe from any thread.
#include <cstdint>
#include <string>
#include <variant>

namespace corvane::core {

struct ConnectionPhase {
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  struct Connecting {
    friend bool operator==(const Connecting&, const Connecting&) = default;
  };
  struct Live {
    friend bool operator==(const Live&, const Live&) = default;
  };
  struct Reconnecting {
    std::uint32_t attempt = 1;  // the try under way, counted from 1
    std::string reason;
    friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
  };
  struct Waiting {
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };
  struct LoggedOut {
    friend bool operator==(const LoggedOut&, const LoggedOut&) = default;
  };
  struct TakenOver {
    friend bool operator==(const TakenOver&, const TakenOver&) = default;
  };
  struct Refused {
    std::string reason;
    friend bool operator==(const Refused&, const Refused&) = default;
  };
  struct Unreachable {
    std::string reason;
    friend bool operator==(const Unreachable&, const Unreachable&) = default;
  };

  std::variant<Stopped, Connecting, Live, Reconnecting, Waiting, LoggedOut, TakenOver, Refused,
               Unreachable>
      state;

  // "is still logging in", "cannot be reached" ...: the phase's fields never enter the phrase.
  std::string phrase() const;

  friend bool operator==(const ConnectionPhase&, const ConnectionPhase&) = default;
};

}  // namespace corvane::core
