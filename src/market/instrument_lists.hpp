#pragma once
// `market.list_instruments`: every instrument each market-data connection lists,
// connection by connection, the one feeding the desk first. Unlike the router's
// search it neither ranks across connections nor hides another connection's
// instruments; the router remembers the listing connection for each instrument
// kept, so later quotes and specs of it come from there.
//
// Threading: coroutines on the task runtime; connections are asked one at a time.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "host/tool.hpp"
#include "market/io/instrument_records.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kDefaultListLimit = 500;
inline constexpr std::uint32_t kMaxListLimit = 2'000;

boost::asio::awaitable<std::expected<ListInstrumentsOutput, host::ToolErrorInfo>> list_instruments(
    MarketRouter& router, ListInstrumentsInput input);

class ListInstrumentsHandler {
 public:
  using Input = ListInstrumentsInput;
  using Output = ListInstrumentsOutput;
  explicit ListInstrumentsHandler(std::shared_ptr<MarketRouter> router) : router_(std::move(router)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "12 instruments · 2 connections", "500 instruments · 1 connection"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<MarketRouter> router_;
};

}  // namespace corvane::market
