#pragma once
// The replay tools: list the saved days that can be replayed, open a replay of
// one, steer it (play, pause, speed, jump), list the open replays and close
// one. Each takes the registry through a handle that a runtime keeping no
// saved prints leaves empty (every tool is then unavailable).
//
// Threading: handlers are shared read-only by every call; each call runs on its
// own task. The saved-days listing runs on the blocking pool.
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host/tool.hpp"
#include "market/io/replay_inputs.hpp"
#include "market/io/replay_records.hpp"
#include "market/replay/replays.hpp"

namespace corvane::market {

// The registry handle the market module hands to its replay tools.
class ReplaysHandle {
 public:
  void set(std::shared_ptr<Replays> replays) {
    std::unique_lock lock(mutex_);
    replays_ = std::move(replays);
  }
  // Unavailable "this runtime keeps no saved trades" without a registry.
  host::ToolResult<std::shared_ptr<Replays>> get() const;

 private:
  mutable std::shared_mutex mutex_;
  std::shared_ptr<Replays> replays_;
};

// Every series with saved prints whose instrument is a valid id, with its
// covered days, in the store's order. Blocks on the tick store.
StoreResult<std::vector<SavedContractDays>> collect_saved_contract_days(const store::TickStore& ticks);

// Of the candidates (a contract's index and its day's), the one with the most
// prints; on a tie the one listed last.
std::optional<std::pair<std::size_t, std::size_t>> pick_fullest_saved_day(
    const std::vector<SavedContractDays>& contracts, const std::string& instrument,
    const std::optional<std::string>& source, core::CalendarDate trade_date);

// The replay ids, read by the instrument-id rules.
host::ToolResult<core::InstrumentId> parse_tool_instrument(std::string_view text);

class ListReplayDaysHandler {
 public:
  using Input = ListReplayDaysInput;
  using Output = ListReplayDaysOutput;
  explicit ListReplayDaysHandler(std::shared_ptr<const ReplaysHandle> replays) : replays_(std::move(replays)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "5 saved days of 2 contracts" (the words stay plural for every count)
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<const ReplaysHandle> replays_;
};

class OpenReplayHandler {
 public:
  using Input = OpenReplayInput;
  using Output = ReplayState;
  explicit OpenReplayHandler(std::shared_ptr<const ReplaysHandle> replays) : replays_(std::move(replays)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "NQZ6-R1.CME · NQZ6.CME of 2026-12-15 · playing at 10×"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<const ReplaysHandle> replays_;
};

class ControlReplayHandler {
 public:
  using Input = ControlReplayInput;
  using Output = ReplayState;
  explicit ControlReplayHandler(std::shared_ptr<const ReplaysHandle> replays) : replays_(std::move(replays)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "NQZ6-R1.CME · NQZ6.CME of 2026-12-15 · paused at 10×", as opening it
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<const ReplaysHandle> replays_;
};

class GetReplaysHandler {
 public:
  using Input = GetReplaysInput;
  using Output = ReplaysOutput;
  explicit GetReplaysHandler(std::shared_ptr<const ReplaysHandle> replays) : replays_(std::move(replays)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "2 open replays" (also "1 open replays")
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<const ReplaysHandle> replays_;
};

class CloseReplayHandler {
 public:
  using Input = CloseReplayInput;
  using Output = CloseReplayOutput;
  explicit CloseReplayHandler(std::shared_ptr<const ReplaysHandle> replays) : replays_(std::move(replays)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // None: a closed replay leaves no summary.
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<const ReplaysHandle> replays_;
};


host::ToolSpec get_replays_spec();
host::ToolSpec open_replay_spec();
host::ToolSpec close_replay_spec();
host::ToolSpec control_replay_spec();
host::ToolSpec list_replay_days_spec();

}  // namespace corvane::market
