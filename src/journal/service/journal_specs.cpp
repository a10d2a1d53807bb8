// Keeping a contract spec for every instrument the journal records, so that its trades
// are priced the same way after its connection is gone.
#include <mutex>

#include "async/blocking.hpp"
#include "journal/module/journal_market.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

boost::asio::awaitable<void> JournalService::ensure_contract_spec(std::string instrument) {
  if (has_contract_spec(instrument)) co_return;
  auto id = core::InstrumentId::from_str(instrument);
  if (!id) co_return;  // the journal keeps fills under valid ids only
  std::optional<core::ContractSpec> spec;
  if (market_) spec = co_await market_->contract_spec(*id);
  if (!spec) spec = spec_for_root(*id, contract_root_of(instrument)).spec;
  co_await keep_contract_spec(std::move(instrument), std::move(*spec));
}

boost::asio::awaitable<void> JournalService::keep_contract_spec(std::string instrument, core::ContractSpec spec) {
  auto store = [repo = repo_, kept = spec] { return repo.upsert_instrument(kept); };
  // Each await in a statement of its own: g++ 12 mishandles one inside a conditional expression.
  store::StoreResult<void> stored;
  if (blocking_)
    stored = co_await async::spawn_blocking(*blocking_, std::move(store));
  else
    stored = store();
  // A spec that could not be stored is not kept: the next call tries again.
  if (!stored) co_return;
  std::unique_lock lock(mutex_);
  state_.specs.emplace(std::move(instrument), std::move(spec));
}

}  // namespace corvane::journal
