#pragma once
// What the analyst service tells its turn observer when a turn ends, whatever its
// outcome: the session, the agent program and model, the tokens the program reported,
// how long the turn took and how it ended. A plain value; safe to copy between threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "agent/event.hpp"

namespace corvane::agent {

struct TurnUsage {
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t reasoning = 0;
};

struct TurnSummary {
  std::optional<TurnUsage> usage;  // none: the program reported no counts
  std::string session_id;          // the analyst session, as the call origins carry it
  std::string provider;            // the agent program's provider id
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> error;  // the turn's error text when it failed
  std::chrono::nanoseconds latency{0};
  TurnEnd turn_end = TurnEnd::completed;
};

// Called once per finished turn; must not block.
using TurnObserver = std::function<void(const TurnSummary&)>;

}  // namespace corvane::agent
