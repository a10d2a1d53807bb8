#pragma once
// The one reader from an instrument text to a contract: what a trader types or a record
// holds (a root, a symbol, a symbol with its venue, a connection's id) becomes the
// instrument id a connection knows, its contract spec and, when the connection describes
// it, its instrument record. The text is trimmed and ASCII upper-cased; an id a
// connection knows as it stands is taken as is, anything else is named by the
// connections (`resolve_text`: a root for its front month, a symbol, a symbol with its
// venue). The order road, the journal and copy trading read contracts through it.
//
// Errors: unknown_instrument when no connection names the text; otherwise the first
// error of another kind met on the way (a connection that could not answer now).
//
// Threading: coroutines; `market` must outlive the call and be safe from any thread
// (the market router is).
#include <expected>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "market/market_error.hpp"

namespace corvane::market {

class MarketDataProvider;

struct ReadContract {
  core::InstrumentId id;
  core::ContractSpec spec;
  std::optional<core::Instrument> described;  // none: no connection describes it now
};

boost::asio::awaitable<std::expected<ReadContract, MarketError>> read_contract(MarketDataProvider& market, std::string_view text);

// The spec and description of an id as it stands (no naming): the reader's last step.
boost::asio::awaitable<std::expected<ReadContract, MarketError>> contract_of(MarketDataProvider& market, core::InstrumentId id);

}  // namespace corvane::market
