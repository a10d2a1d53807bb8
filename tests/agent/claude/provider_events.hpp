#pragma once
// Provider events as short lines ("delta A:0 Hel", "finished completed usage 1/2/0/0"),
// so that a test's expectation reads as a list.
#include <string>
#include <variant>

#include "agent/provider/session.hpp"
#include "core/json/json.hpp"

namespace corvane::agent::test_events {

namespace json = core::json;
namespace pe = provider_event;

template <class E>
inline std::string word(E value) {
  const std::string quoted = json::to_text(value);
  return quoted.substr(1, quoted.size() - 2);
}

// One event as a short line, so that a case's expectation reads as a list.
inline std::string describe(const ProviderEvent& event) {
  struct Describe {
    std::string operator()(const pe::Thread& e) const { return "thread " + e.id; }
    std::string operator()(const pe::ThreadLost&) const { return "thread lost"; }
    std::string operator()(const pe::Model& e) const { return "model " + e.model; }
    std::string operator()(const pe::Activity& e) const { return "activity " + word(e.state); }
    std::string operator()(const pe::Delta& e) const { return "delta " + e.message_id + " " + e.text; }
    std::string operator()(const pe::Message& e) const { return "message " + e.message_id + " " + e.text; }
    std::string operator()(const pe::Reasoning& e) const {
      return "reasoning " + (e.duration_ms ? json::to_text(*e.duration_ms) : std::string("-")) + " " + e.text;
    }
    std::string operator()(const pe::Error& e) const { return "error " + e.message; }
    std::string operator()(const pe::TurnFinished& e) const {
      std::string s = "finished " + word(e.outcome);
      if (e.usage)
        s += " usage " + std::to_string(e.usage->input) + "/" + std::to_string(e.usage->output) + "/" +
             std::to_string(e.usage->cache_read) + "/" + std::to_string(e.usage->reasoning);
      if (e.error) s += " error " + *e.error;
      return s;
    }
    std::string operator()(const pe::Stopped& e) const { return "stopped " + e.message; }
  };
  return std::visit(Describe{}, event);
}

}  // namespace corvane::agent::test_events
