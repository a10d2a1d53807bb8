#pragma once
// PaperMarket: what the order road and the paper broker need of the market side:
// contract facts, the latest quote, whether an instrument's prices are live, and one
// quote stream and one print stream per instrument.
//
// In a running runtime the broker module hands them a MarketAccess
// (broker/market_access.hpp), which reads the market router; a ScriptedMarket
// (paper/market.hpp) serves tests and the development script file.
//
// Threading: every operation is safe from any thread.
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/broadcast.hpp"
#include "core/instrument.hpp"
#include "core/market.hpp"
#include "market/market_error.hpp"

namespace corvane::broker {

// One trade on the tape.
struct MarketPrint {
  core::InstrumentId instrument;
  core::Timestamp ts;
  core::Price price;
  core::Qty size;
};

template <class T>
using MarketResult = std::expected<T, market::MarketError>;

// The facts an instrument needs before the engine can take it.
struct ContractFacts {
  core::ContractSpec spec;
  bool tradable = true;
};

class PaperMarket {
 public:
  virtual ~PaperMarket() = default;
  // unknown_instrument for an instrument the market side does not know.
  virtual boost::asio::awaitable<MarketResult<ContractFacts>> contract(core::InstrumentId instrument) = 0;
  virtual boost::asio::awaitable<std::optional<core::Quote>> latest_quote(core::InstrumentId instrument) = 0;
  // Why the instrument's prices are not live; none while they are.
  virtual std::optional<std::string> price_problem(const core::InstrumentId& instrument) const = 0;
  virtual std::optional<core::Timestamp> last_data_time(const core::InstrumentId& instrument) const = 0;
  // Live streams of one instrument; a stream ends when the market side drops it.
  virtual MarketResult<async::Receiver<core::Quote>> quote_stream(const core::InstrumentId& instrument) = 0;
  virtual MarketResult<async::Receiver<MarketPrint>> print_stream(const core::InstrumentId& instrument) = 0;
};

}  // namespace corvane::broker
