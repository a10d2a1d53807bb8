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
#include "host/tool_error.hpp"
#include "host/tool_registry.hpp"
#include "market/market_router.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kDefaultListLimit = 500;
inline constexpr std::uint32_t kMaxListLimit = 2'000;

namespace io {

struct ListInstrumentsInput {
  std::optional<std::string> connection;
  std::optional<core::AssetClass> asset_class;
  std::optional<std::uint32_t> limit;
};

struct ListedConnection {
  std::string id;
  std::string display_name;
  bool feeds_desk = false;
  std::vector<core::Instrument> instruments;
  std::optional<std::string> error;
};

struct ListInstrumentsOutput {
  std::vector<ListedConnection> connections;
};

const core::json::Record& json_decl(core::json::Tag<ListInstrumentsInput>);
const core::json::Record& json_decl(core::json::Tag<ListedConnection>);
const core::json::Record& json_decl(core::json::Tag<ListInstrumentsOutput>);

}  // namespace io

boost::asio::awaitable<std::expected<io::ListInstrumentsOutput, host::ToolErrorInfo>> list_instruments(
    MarketRouter& router, io::ListInstrumentsInput input);

std::expected<void, host::RegisterError> register_list_instruments_tool(host::ToolRegistry& registry,
                                                                        std::shared_ptr<MarketRouter> router);

}  // namespace corvane::market
