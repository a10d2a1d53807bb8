#pragma once
// What every research tool holds, shared by reference: the research ledger (with the
// market router, the clock and the tick store it carries) and the pool of blocking
// threads that the ledger's database work and the script engine run on. Fixed after
// start. Threading: safe from any thread.
#include <memory>
#include <utility>

#include "async/blocking.hpp"
#include "research/study/ledger.hpp"

namespace corvane::research {

class ResearchState {
 public:
  ResearchState(ResearchLedger ledger, async::BlockingPool& blocking) : ledger_(std::move(ledger)), blocking_(&blocking) {}

  const ResearchLedger& ledger() const { return ledger_; }
  async::BlockingPool& blocking() const { return *blocking_; }

 private:
  ResearchLedger ledger_;
  async::BlockingPool* blocking_;
};

}  // namespace corvane::research
