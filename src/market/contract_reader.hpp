#pragma once
// The one reader from an instrument text to a contract: what a trader types or a record
// holds (a root, a symbol, a symbol with its venue, a connection's id) becomes the
// instrument id a connection knows, its contract spec and, when the connection describes
// it, its instrument record. The text is trimmed and ASCII upper-cased; an id a
// connection knows as it stands is taken as is, anything else is named by the
// connections (`resolve_text`: a root for its front month, a symbol, a symbol with its
// venue). The order road, the journal, copy trading, the stop rules, the concepts and
// the level sources read contracts through it.
//
// Errors: unknown_instrument when no connection names the text; otherwise the first
// error of another kind met on the way (a connection that could not answer now).
//
// Threading: coroutines; `market` must outlive the call and be safe from any thread
// (the market router is).
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "market/market_error.hpp"

namespace corvane::market {

class MarketDataProvider;
class MarketRouter;

struct ReadContract {
  core::InstrumentId id;
  core::ContractSpec spec;
  std::optional<core::Instrument> described;  // none: no connection describes it now
};

boost::asio::awaitable<std::expected<ReadContract, MarketError>> read_contract(MarketDataProvider& market, std::string_view text);

// The spec and description of an id as it stands (no naming): the reader's last step.
boost::asio::awaitable<std::expected<ReadContract, MarketError>> contract_of(MarketDataProvider& market, core::InstrumentId id);

// The naming step alone, for readers that want the id and read its facts elsewhere (on
// the connection that serves it) or not at all: the instrument the connections name for
// the text as given (a root for its front month, a symbol, a symbol with its venue).
boost::asio::awaitable<std::expected<core::InstrumentId, MarketError>> instrument_named(MarketDataProvider& market,
                                                                                        std::string text);

// The facts step alone: the spec of an id as it stands, without its description.
boost::asio::awaitable<std::expected<core::ContractSpec, MarketError>> spec_of(MarketDataProvider& market,
                                                                               const core::InstrumentId& id);
// The same from the connection the router sends the id to now, asking none to look for
// it (a reader that polls must not route anything): unknown_instrument while several
// connections are up and none serves it yet.
boost::asio::awaitable<std::expected<core::ContractSpec, MarketError>> routed_spec(MarketRouter& router,
                                                                                   const core::InstrumentId& id);

}  // namespace corvane::market
