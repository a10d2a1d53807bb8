#pragma once
// The Codex provider's open threads: for each Codex thread id, the analyst session it
// belongs to, its running turn, the token counters of that turn and the start times of
// its reasoning items, and the session's event sink. The notifications of a thread are
// turned into provider events here (`on_notice`); notices of threads not held are ignored.
//
// Token counts: Codex reports a thread's running totals; a turn's usage is the totals at
// its last report minus the totals before the turn began (total minus last at the turn's
// first report), each counter floored at 0.
//
// Threading: safe from any thread; the mutex is held only to read or change entries,
// never across a wait, and events are sent (never waiting) while it is held so that one
// thread's events keep their order.
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/provider/session.hpp"
#include "async/clock.hpp"
#include "core/json/value.hpp"

namespace corvane::agent {

class CodexThreads {
 public:
  explicit CodexThreads(std::shared_ptr<async::Clock> clock) : clock_(std::move(clock)) {}

  // Holds the thread for the session, replacing an entry of the same id.
  void add(const std::string& thread_id, std::string session_id, EventSink events);
  void remove(const std::string& thread_id);
  bool contains(const std::string& thread_id) const;
  // The running turn; none when the thread is idle or not held.
  std::optional<std::string> turn(const std::string& thread_id) const;
  // Sets the running turn when the thread is held.
  void set_turn(const std::string& thread_id, std::optional<std::string> turn_id);
  // Empties the registry; each session that had a thread gets `Stopped` {message} once.
  void stop_all(const std::string& message);
  void clear();

  // One notification of the program that names a thread ("threadId").
  void on_notice(std::string_view method, const core::json::Value& params);
  // A piece of an answer of the thread ("item/agentMessage/delta", read briefly).
  void on_delta(std::string_view thread_id, std::string&& item_id, std::string&& text);

 private:
  struct Entry {
    std::string session_id;
    std::optional<std::string> turn_id;
    std::optional<std::string> usage_turn_id;
    TokenUsage usage_base;
    TokenUsage usage_total;
    EventSink events;
    std::map<std::string, async::MonoTime, std::less<>> reasoning_started;
  };
  using Map = std::map<std::string, Entry, std::less<>>;

  // Under mutex_.
  void emit(const Entry& entry, ProviderEvent event) const;
  void item_started(Entry& entry, const core::json::Value& params);
  void item_completed(Entry& entry, const core::json::Value& params);
  void turn_completed(Entry& entry, const core::json::Value& params);
  static void usage_updated(Entry& entry, const core::json::Value& params);

  const std::shared_ptr<async::Clock> clock_;
  mutable std::mutex mutex_;
  Map threads_;
};

// A token count as Codex reports it: the four counters, each a non-negative integer (0
// for anything else).
TokenUsage codex_token_usage(const core::json::Value& counts);

}  // namespace corvane::agent
