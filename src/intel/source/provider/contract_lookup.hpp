#pragma once
// The port through which a level source learns the contract of an instrument (its root,
// tick and multiplier) from the runtime's market side, which implements it. A source
// without one reads the root from a dated contract code (NQZ6.CME gives NQ) and converts
// without a contract's tick.
// Threading: called from any task.
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"

namespace corvane::intel {

class ContractLookup {
 public:
  virtual ~ContractLookup() = default;
  // None when the instrument is not known.
  virtual boost::asio::awaitable<std::optional<core::ContractSpec>> contract(core::InstrumentId instrument) = 0;
};

}  // namespace corvane::intel
