// journal.log_trade: a trade written down by hand becomes manual fills in an account of
// its own. Every check runs before anything is written, the unknown setup, a connection's
// account and the trades the fills would make included, so a refused call leaves no spec,
// account, fill or notice, and a retry cannot log the trade twice. An entry inside
// another trade of that account and contract joins it: the answer is that trade as it
// now stands.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <type_traits>

#include "async/blocking.hpp"
#include "core/generated_id.hpp"
#include "core/json/canonical.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "journal/messages.hpp"
#include "journal/module/journal_market.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

namespace {

host::ToolErrorInfo refused(std::string_view message) {
  return host::ToolErrorInfo(host::ToolErrorCode::invalid_input, std::string(message));
}

// Runs blocking work on the pool, or in place when the service has none (tests).
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_pool(async::BlockingPool* pool, F work) {
  if (!pool) co_return work();
  co_return co_await async::spawn_blocking(*pool, std::move(work));
}

// A finite float as a normalised exact decimal; none when it does not convert.
std::optional<core::ExactDecimal> exact(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  auto d = core::decimal_from_f64(value);
  if (!d) return std::nullopt;
  return d->normalized();
}

std::optional<core::Price> planned(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  auto d = exact(*value);
  if (!d) return std::nullopt;  // a planned level that is not finite is left out
  return core::Price(*d);
}

struct ManualSide {
  core::Side side = core::Side::buy;
  core::ExactDecimal price;
  core::Timestamp at;
  core::ExactDecimal fee;
};

JournalFill manual_fill(const std::string& account, const core::InstrumentId& instrument, const core::ExactDecimal& qty,
                        const ManualSide& part, const LogTradeInput& input) {
  JournalFill f;
  f.fill.id = core::FillId(core::new_prefixed_id("man-"));
  f.fill.account_id = core::AccountId(account);
  f.fill.instrument = instrument;
  f.fill.side = part.side;
  f.fill.qty = core::Qty(qty);
  f.fill.price = core::Price(part.price);
  f.fill.ts = part.at;
  f.fill.fee = core::Money{part.fee, core::Currency::kUsd};
  f.fill.source = "manual";
  f.origin = FillOrigin::manual;
  f.stop = planned(input.stop_price);
  f.target = planned(input.target_price);
  return f;
}

}  // namespace

std::optional<ContractSymbol> read_logged_contract(std::string_view symbol, core::Timestamp entry) {
  const int year = static_cast<int>(entry.utc().ymd().year());
  return parse_contract_symbol(symbol, year);
}

std::string manual_account_id(std::string_view trimmed_name) {
  return core::json::hashed_id("manual-", core::unicode_lower(trimmed_name), 16);
}

boost::asio::awaitable<std::expected<LoggedTrade, host::ToolErrorInfo>> JournalService::log_trade(
    LogTradeInput input) {
  using Result = std::expected<LoggedTrade, host::ToolErrorInfo>;
  // ---- The checks: nothing is written before all of them pass ----
  const auto entry_at = core::Timestamp::parse(input.entry_time);
  if (!entry_at) co_return Result(std::unexpected(refused(msg::kEntryNotTime)));
  std::optional<core::Timestamp> exit_at;
  if (input.exit_time) {
    auto t = core::Timestamp::parse(*input.exit_time);
    if (!t) co_return Result(std::unexpected(refused(msg::kExitNotTime)));
    exit_at = *t;
  }
  // Compared as written: a value that is not a number passes here and fails its conversion.
  if (input.qty <= 0 || input.entry_price <= 0) co_return Result(std::unexpected(refused(msg::kQtyPricePositive)));
  if (input.exit_price.has_value() != exit_at.has_value())
    co_return Result(std::unexpected(refused(msg::kExitNeedsBoth)));
  if (exit_at && *exit_at < *entry_at) co_return Result(std::unexpected(refused(msg::kExitBeforeEntry)));
  const auto contract = read_logged_contract(input.symbol, *entry_at);
  if (!contract) co_return Result(std::unexpected(refused(msg::cannot_read(input.symbol))));

  const std::string trimmed(core::trim_unicode_whitespace(input.account));
  std::optional<StoredAccount> account;
  {
    std::shared_lock lock(mutex_);
    if (auto by_id = state_.accounts.find(input.account); by_id != state_.accounts.end()) {
      account = by_id->second;
    } else {
      for (const auto& [id, a] : state_.accounts)
        if (core::equals_ascii_ci(a.name, trimmed)) {
          account = a;
          break;
        }
    }
  }
  // A connection's account would mix these fills into the connection's own trades.
  if (account && account->origin == FillOrigin::broker)
    co_return Result(std::unexpected(refused(msg::kConnectionAccount)));
  if (!account && trimmed.empty()) co_return Result(std::unexpected(refused(msg::kNameTheAccount)));

  const auto qty = exact(input.qty);
  if (!qty) co_return Result(std::unexpected(refused(msg::kBadQuantity)));
  const auto entry_price = exact(input.entry_price);
  if (!entry_price) co_return Result(std::unexpected(refused(msg::kBadEntryPrice)));
  std::optional<core::ExactDecimal> exit_price;
  std::optional<core::ExactDecimal> exit_fee;
  if (exit_at) {
    exit_price = exact(*input.exit_price);
    exit_fee = exact(input.fees.value_or(0.0));
    if (!exit_price || !exit_fee) co_return Result(std::unexpected(refused(msg::kBadExitPrice)));
  }
  if (input.setup_id) {
    std::shared_lock lock(mutex_);
    const auto& setups = state_.setups;
    if (std::none_of(setups.begin(), setups.end(), [&](const StoredSetup& s) { return s.id == *input.setup_id; }))
      co_return Result(std::unexpected(refused(msg::no_setup(*input.setup_id))));
  }

  // ---- The contract, its spec and the account, found but not kept yet ----
  core::InstrumentId instrument = parse_futures_contract_symbol(*contract);
  std::optional<core::ContractSpec> asked;
  if (market_) {
    asked = co_await market_->contract_spec(instrument);
    if (asked) instrument = asked->instrument;
  }
  const std::string instrument_text = instrument.str();
  std::optional<core::ContractSpec> to_keep;  // none: the journal keeps a spec already
  core::ContractSpec pricing;
  {
    std::shared_lock lock(mutex_);
    if (auto kept = state_.specs.find(instrument_text); kept != state_.specs.end()) pricing = kept->second;
    else to_keep = asked ? *asked : spec_for_root(instrument, contract_root_of(instrument_text)).spec;
  }
  if (to_keep) pricing = *to_keep;
  std::optional<StoredAccount> made;
  if (!account) made = StoredAccount{manual_account_id(trimmed), trimmed, FillOrigin::manual, std::nullopt};
  const std::string account_id = account ? account->id : made->id;

  // ---- The fills ----
  std::vector<JournalFill> fills;
  const ManualSide entry{input.side, *entry_price, *entry_at, {}};
  fills.push_back(manual_fill(account_id, instrument, *qty, entry, input));
  if (exit_at) {
    const core::Side other = input.side == core::Side::buy ? core::Side::sell : core::Side::buy;
    fills.push_back(manual_fill(account_id, instrument, *qty, ManualSide{other, *exit_price, *exit_at, *exit_fee}, input));
  }
  const std::string entry_fill = fills.front().fill.id.text();
  const host::ToolErrorInfo no_trade(host::ToolErrorCode::conflict, std::string(msg::kJoinedOpenTrade));
  // The trades rebuilt with these fills must hold the entry, or the call is refused here,
  // before anything is written.
  if (!would_hold(TradeKey{account_id, instrument_text}, fills, entry_fill, pricing))
    co_return Result(std::unexpected(no_trade));

  // ---- The writes: the spec, the account, the fills ----
  if (to_keep && !has_contract_spec(instrument_text))
    co_await keep_contract_spec(instrument_text, std::move(*to_keep));
  if (made) {
    auto write = [repo = repo_, made = *made] { return repo.upsert_account(made); };
    const store::StoreResult<void> written = co_await on_pool(blocking_, std::move(write));
    if (!written) {
      host::ToolErrorInfo failed(host::ToolErrorCode::internal, written.error().to_string());
      co_return Result(std::unexpected(std::move(failed)));
    }
    {
      std::unique_lock lock(mutex_);
      state_.accounts.try_emplace(made->id, *made);
    }
  }
  auto record = [this, fills = std::move(fills)]() mutable {
    return store_new_fills(std::move(fills), FillStoreKind::manual);
  };
  const std::expected<StoredFills, host::ToolErrorInfo> stored = co_await on_pool(blocking_, std::move(record));
  if (!stored) co_return Result(std::unexpected(stored.error()));

  // ---- The trade: the one this entry opened, or the one it joined ----
  std::string trade;
  bool joined = false;
  std::string notes_before;
  {
    std::shared_lock lock(mutex_);
    const auto trips = state_.trades.find(TradeKey{account_id, instrument_text});
    if (trips != state_.trades.end()) {
      for (const RoundTrip& t : trips->second) {
        const auto& ids = t.record.fill_ids;
        if (std::find(ids.begin(), ids.end(), entry_fill) == ids.end()) continue;
        const bool opened = ids.front() == entry_fill;
        // A fill that closes one trip and opens the next is in both: the one it opened wins.
        if (trade.empty() || opened) {
          trade = t.record.id;
          joined = !opened;
        }
        if (opened) break;
      }
    }
    if (auto meta = state_.trade_meta.find(trade); joined && meta != state_.trade_meta.end())
      notes_before = meta->second.notes;
  }
  // Only a change made meanwhile on the same account and contract can leave the entry out
  // now; the fills stay as any recorded fills do.
  if (trade.empty()) co_return Result(std::unexpected(no_trade));

  // Notes and setup go on through the trade edit, which stores them, announces "edit"
  // and answers the trade rebuilt. A trade joined keeps its own notes, these below them.
  if (input.notes || input.setup_id) {
    UpdateTradeInput edit;
    edit.id = trade;
    if (input.notes) {
      std::string notes = *input.notes;
      if (!notes_before.empty() && notes_before != notes) notes = notes_before + "\n\n" + notes;
      edit.notes = json::Change<std::string>::set(std::move(notes));
    }
    if (input.setup_id) edit.setup_id = json::Change<std::string>::set(*input.setup_id);
    auto apply = [this, edit = std::move(edit)]() { return update_trade(edit); };
    std::expected<JournalTrade, host::ToolErrorInfo> edited = co_await on_pool(blocking_, std::move(apply));
    if (!edited) co_return Result(std::unexpected(edited.error()));
    co_return Result(LoggedTrade{std::move(*edited), joined});
  }

  const TradeList list = journal_trades();
  const auto found = std::find_if(list->begin(), list->end(), [&](const JournalTrade& t) { return t.id == trade; });
  if (found == list->end()) co_return Result(std::unexpected(no_trade));
  co_return Result(LoggedTrade{*found, joined});
}

bool JournalService::would_hold(const TradeKey& key, const std::vector<JournalFill>& fresh, std::string_view fill_id,
                                const core::ContractSpec& spec) const {
  std::vector<JournalFill> fills;
  {
    std::shared_lock lock(mutex_);
    if (auto kept = state_.fills.find(key); kept != state_.fills.end()) fills = kept->second;
    std::int64_t seq = state_.next_seq;
    for (JournalFill f : fresh) {
      f.seq = seq++;
      fills.push_back(std::move(f));
    }
  }
  sort_fills(fills);
  for (const RoundTrip& trip : build_trades(fills, spec)) {
    const auto& ids = trip.record.fill_ids;
    if (std::find(ids.begin(), ids.end(), fill_id) != ids.end()) return true;
  }
  return false;
}

}  // namespace corvane::journal
