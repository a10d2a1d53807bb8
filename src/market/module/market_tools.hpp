#pragma once
// The handlers of the market-data tools that answer from the router and the hub: the
// latest quote, the contract spec, the session calendar and the order book now. Each
// resolves the instrument first (instrument_lookup.hpp); a market error becomes a tool
// error by MarketError::into_tool_error. Each answers a one-line summary of its result.
//
// Threading: handlers are shared read-only by every call; each call runs on its own
// task and holds no lock of its own.
#include <memory>
#include <optional>
#include <string>

#include "core/market.hpp"
#include "host/tool.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/instrument_records.hpp"
#include "market/io/quote_records.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

// How long market.get_depth waits for the first book of a stream it started.
inline constexpr std::chrono::seconds kFirstBookWait{3};
// The span market.get_sessions answers at most, in days from `from` to `to`.
inline constexpr int kMaxSessionDays = 366;

class GetQuoteHandler {
 public:
  using Input = GetQuoteInput;
  using Output = core::Quote;
  explicit GetQuoteHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "bid 21034.25 · ask 21034.50 · last —"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketRouter> router_;
};

class GetContractSpecHandler {
 public:
  using Input = GetContractSpecInput;
  using Output = ContractSpecOutput;
  explicit GetContractSpecHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "NQZ6 · tick 0.25 = 5.00 USD"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketRouter> router_;
};

// Results a search answers: `limit`, 20 when absent; 0 counts as 1 and more than 100 as 100.
std::uint32_t search_limit(std::optional<std::uint32_t> limit);

class SearchInstrumentsHandler {
 public:
  using Input = SearchInstrumentsInput;
  using Output = SearchInstrumentsOutput;
  explicit SearchInstrumentsHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "12 instruments"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketRouter> router_;
};

class GetSessionsHandler {
 public:
  using Input = GetSessionsInput;
  using Output = SessionsOutput;
  explicit GetSessionsHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "NQZ6 · CME equity index · 3 sessions · RTH 09:30–16:00"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketRouter> router_;
};

// The calendar part of market.get_sessions: the sessions of [from, to] (defaults the
// trade dates either side of the one current at `now`), the hours and the holidays.
host::ToolResult<SessionsOutput> sessions_answer(core::InstrumentId instrument, core::SessionCalendar calendar,
                                                 std::optional<core::CalendarDate> from,
                                                 std::optional<core::CalendarDate> to, core::Timestamp now);

class GetDepthHandler {
 public:
  using Input = GetDepthInput;
  using Output = DepthOutput;
  explicit GetDepthHandler(std::shared_ptr<MarketHub> hub) : hub_(std::move(hub)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "bid 21034.25 × 12 · ask 21034.5 × 7"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketHub> hub_;
};

// Levels a side of a book read: `asked` (0 counts as 1), at most what the connection
// offers (an offer of 0 counts as 1).
std::uint32_t book_levels(std::uint32_t asked, std::uint32_t offered);

}  // namespace corvane::market
