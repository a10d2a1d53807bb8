#pragma once
// The contract spec that prices a journal trade and the short symbol a trade is shown
// and grouped by. An instrument that no connection described and that the journal kept
// no spec for is priced from the core table of futures roots; an unknown root gets a
// default spec (tick 0.01, point value 1). Pure functions, safe from any thread.
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/instrument.hpp"

namespace corvane::journal {

// The journal's kept specs by instrument text.
using ContractSpecs = std::map<std::string, core::ContractSpec, std::less<>>;

struct RootSpec {
  core::ContractSpec spec;
  bool known = false;  // the root is in the core futures table
};

// The spec of `instrument` built from the futures table's row of `root` (looked up
// trimmed, whatever its case), or the default spec.
RootSpec spec_for_root(const core::InstrumentId& instrument, std::string_view root);

// The text before the first "." read as a futures contract: its root when it reads, else
// the text itself.
std::string contract_root_of(std::string_view instrument);

// The highest price the journal takes for a contract of `root`: a billion of its ticks
// (250000000 for NQ's quarter point, 10000000 for the cent of a root the table lacks).
core::ExactDecimal price_bound(std::string_view root);

// A kept spec for exactly this text, else the spec built for its contract root.
core::ContractSpec journal_spec_for(const ContractSpecs& specs, const core::InstrumentId& instrument);

// The spec's root; else the contract root when the text reads as a contract with a month
// whose root the futures table knows; else the text before the first ".".
std::string trade_symbol(std::string_view instrument, const core::ContractSpec* spec);

}  // namespace corvane::journal
