#pragma once
// The end of a trading day the analyst ran: the account made flat, what the analyst
// left waiting cleared, the session's trades filed under the study's setup, the report
// card in the analyst's conversation and in the journal's day, the issues filed, and the
// day stored as done. Every failure inside becomes an issue of the report or a logged
// warning; the close-out always runs to its end.
//
// Threading: runs on the caller's task, inside the runner's pass (one at a time).
#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/event.hpp"
#include "core/json/json.hpp"
#include "host/card.hpp"
#include "journal/model/trade.hpp"
#include "runtime/session_runner/day.hpp"

namespace corvane::runtime::session_runner {

class IssueFiler;

// What the close-out needs of the runner; the runner implements it, tests script it.
class CloseOutPorts {
 public:
  virtual ~CloseOutPorts() = default;
  virtual core::Timestamp now() = 0;
  // The stored `agent.sessionRunner`, or the default (off, nothing chosen).
  virtual protocol::SessionRunnerSetting read_setting() = 0;
  // A tool by name, origin user: its JSON output, or the failure text.
  virtual boost::asio::awaitable<std::expected<core::json::Value, std::string>> call_tool(
      std::string name, core::json::Value input) = 0;
  // Takes `day.wakes` (left empty) and removes those messages from the session's queue.
  virtual boost::asio::awaitable<void> drop_wakes(std::string session_id, Day& day) = 0;
  // Every stored event of the analyst session, oldest first; none when it cannot be read.
  virtual boost::asio::awaitable<std::vector<corvane::agent::AgentEventEnvelope>> session_events(std::string session_id) = 0;
  // Adds the card to the session's conversation (stored, published); the failure text.
  virtual boost::asio::awaitable<std::expected<void, std::string>> add_card(std::string session_id,
                                                                            host::Card card) = 0;
  // Stores the day and makes it the runner's current day (a failed store is logged).
  virtual void save_day(Day day) = 0;
  virtual IssueFiler& issue_filer() = 0;
  // "analyst session ended" with kind "trading"; does nothing before telemetry is set.
  virtual void session_ended(std::size_t issues) = 0;
  // Waits on the runner's clock (the trade reads' 250 ms).
  virtual boost::asio::awaitable<void> sleep(std::chrono::nanoseconds for_) = 0;
};

// The journal trades of `trades` (a `journal.list_trades` output's list), in order, that
// read and were opened at or after `bound` (all that read without one); anything else
// holds none.
std::vector<journal::JournalTrade> trades_since(const core::json::Value& trades, std::optional<core::Timestamp> bound);

boost::asio::awaitable<void> close_out(CloseOutPorts& ports, Day day);

// Writes the session's section into the journal's day of `report.date`.
boost::asio::awaitable<void> write_journal_day(CloseOutPorts& ports, const host::TradingSessionReport& report,
                                               DayWindow window);

}  // namespace corvane::runtime::session_runner
