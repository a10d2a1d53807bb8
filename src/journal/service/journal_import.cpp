// Imports from other platforms' exports: run_import (the preview and the import share it)
// and the undo of an import. The file is text in the call, never a path; the filename is
// a label. No lock spans an import: the store's insert-or-ignore keeps one row per fill id
// when two imports of one file race, and each import's record counts what it inserted.
#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/generated_id.hpp"
#include "core/json/canonical.hpp"
#include "core/json/declare.hpp"
#include "core/text.hpp"
#include "core/unicode_case.hpp"
#include "journal/import/export_readers.hpp"
#include "journal/import/platform_infos.hpp"
#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/specs/contract_specs.hpp"
#include "journal/trades/round_trips.hpp"

namespace corvane::journal {

namespace {

// Caps the rows shown, not the count: 120 trades give a total of 120 and 50 preview rows.
constexpr std::size_t kPreviewTrades = 50;

host::ToolErrorInfo tool_error(host::ToolErrorCode code, std::string message) {
  return host::ToolErrorInfo(code, std::move(message));
}

// Rounds to two decimals, with halves going away from zero: 12.346 becomes 1234.6, then 1235, then
// 12.35.
double cents(double x) { return std::round(x * 100.0) / 100.0; }

// Stops at the largest 32-bit value instead of wrapping round: 4294967296 becomes 4294967295, not
// 0.
std::uint32_t count32(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX)); }

PreviewTrade preview_of(const RoundTrip& trip, const core::ContractSpec& spec) {
  PreviewTrade p;
  p.symbol = trade_symbol(trip.record.instrument, &spec);
  p.instrument = trip.record.instrument;
  p.side = trip.record.side;
  p.qty = trip.qty.to_f64();
  p.entry_price = trip.entry_price.to_f64();
  if (trip.exit_price) p.exit_price = trip.exit_price->to_f64();
  p.opened_at = trip.opened_at;
  p.closed_at = trip.closed_at;
  // Subtracts exactly and rounds only the result. When the checked subtraction gives no value, the
  // difference is taken in floating point, so the preview still has a figure.
  const auto net = trip.gross.checked_sub(trip.fees);
  p.net_pnl = cents(net ? net->to_f64() : trip.gross.to_f64() - trip.fees.to_f64());
  if (trip.record.reported_pnl) p.reported_pnl = cents(trip.record.reported_pnl->to_f64());
  p.price_decimals = spec.price_decimals;
  return p;
}

// The name of a new account the import would make: the one given, trimmed, else the
// platform's "{name} import".
std::string destination_name(const ImportInput& input, Platform platform) {
  std::string name;
  if (input.account && input.account->name) name = std::string(core::trim_unicode_whitespace(*input.account->name));
  if (name.empty()) name = std::string(platform_name(platform)) + " import";
  return name;
}

}  // namespace

// Derived from the lowered name, so "Demo" and "demo" give one id and a later import under either
// name lands in the same account.
std::string imported_account_id(std::string_view name) {
  return core::json::hashed_id("import-", core::unicode_lower(name), 16);
}

// Turns one parsed row into a journal fill. The import id and the sequence number are not set
// here: run_import sets them on its preview copies only.
JournalFill imported_fill(const ParsedFill& parsed, std::string fill_id, std::string_view account_id,
                          std::string_view source) {
  JournalFill f;
  f.fill.id = core::FillId(std::move(fill_id));
  f.fill.broker_fill_id = parsed.row_id;
  f.fill.account_id = core::AccountId(std::string(account_id));
  f.fill.instrument = parse_futures_contract_symbol(parsed.contract);
  f.fill.side = parsed.side;
  f.fill.qty = parsed.qty;
  f.fill.price = parsed.price;
  f.fill.ts = parsed.ts;
  // A row without a fee counts as a fee of zero, in US dollars.
  f.fill.fee = core::Money{parsed.fee.value_or(core::ExactDecimal{}), core::Currency::kUsd};
  // The platform's own figure is kept in both fields. Without one both stay unset, so "not
  // reported" is not mistaken for zero.
  if (parsed.platform_pnl) {
    f.fill.realized_pnl = core::Money{*parsed.platform_pnl, core::Currency::kUsd};
    f.reported_pnl = core::PlainDecimal{*parsed.platform_pnl};
  }
  f.fill.source = std::string(source);
  f.origin = FillOrigin::import;
  return f;
}

// The limits have a mutex of their own, shared with import_bounds, so setting them does not wait
// for work on the journal's state.
void JournalService::set_order_limits(core::LimitsSetting limits) {
  std::lock_guard lock(limits_mutex_);
  limits_ = std::move(limits);
}

// Works out the target account before the file is parsed, in the same way as run_import does
// later: the id given, else the hash of the destination name. The two must agree, or the file
// would be read under another account's limit. With no limit set, the bounds keep their defaults.
ImportBounds JournalService::import_bounds(const ImportInput& input, Platform platform) const {
  const std::string account = input.account && input.account->id ? *input.account->id
                                                                 : imported_account_id(destination_name(input, platform));
  ImportBounds bounds;
  std::lock_guard lock(limits_mutex_);
  if (const auto& largest = limits_.limits_for(core::AccountId(account)).max_order_qty) bounds.max_qty = *largest;
  return bounds;
}

// Preview and import take the same path up to the early return; only a commit with new fills goes
// on to write. The result therefore describes the same fills in both cases.
std::expected<ImportResult, host::ToolErrorInfo> JournalService::run_import(const ImportInput& input, bool commit) {
  using Code = host::ToolErrorCode;
  // ---- Zone, file, account: every refusal before anything is written ----
  core::ExchangeTz zone = zone_.get();
  // A zone named in the call replaces the service's zone for this import only.
  if (input.timezone) {
    const auto found = core::ExchangeTz::find(*input.timezone);
    if (!found) return std::unexpected(tool_error(Code::invalid_input, msg::unknown_time_zone(*input.timezone)));
    zone = *found;
  }
  const std::string_view text = strip_byte_order_mark(input.csv);
  // Needed before the parse, because the default account name, and with it the quantity bound,
  // depends on the platform.
  const auto platform = export_platform(text, input.platform);
  if (!platform) return std::unexpected(tool_error(Code::invalid_input, platform.error()));
  auto parsed = parse_export(text, input.platform, zone, import_bounds(input, *platform));
  if (!parsed) return std::unexpected(tool_error(Code::invalid_input, std::move(parsed.error())));

  std::optional<StoredAccount> new_account;
  std::string account_id;
  const std::string default_name = destination_name(input, parsed->platform);
  if (input.account && input.account->id) {
    // Copied out under the lock, so the checks below can use the account after the lock is
    // released.
    std::optional<StoredAccount> found;
    {
      std::shared_lock lock(mutex_);
      if (auto it = state_.accounts.find(*input.account->id); it != state_.accounts.end()) found = it->second;
    }
    if (!found) return std::unexpected(tool_error(Code::not_found, msg::no_account(*input.account->id)));
    if (found->origin == FillOrigin::broker)
      return std::unexpected(tool_error(Code::invalid_input, std::string(msg::kImportIntoConnection)));
    account_id = found->id;
  } else {
    const std::string& name = default_name;
    account_id = imported_account_id(name);
    bool known = false;
    {
      std::shared_lock lock(mutex_);
      known = state_.accounts.contains(account_id);
    }
    // Only prepared here and written after the commit test. A preview thus reports the account id
    // without creating the account.
    if (!known)
      new_account = StoredAccount{account_id, name, FillOrigin::import, std::string(json::word_of(parsed->platform))};
  }

  // ---- The fills, their ids and the new ones ----
  const std::string source = "csv:" + std::string(json::word_of(parsed->platform));
  // One id for each parsed fill in the same order: the loop below pairs them by index.
  const std::vector<std::string> ids = imported_fill_ids(parsed->fills, account_id, parsed->platform);
  std::vector<JournalFill> fills;
  fills.reserve(parsed->fills.size());
  for (std::size_t i = 0; i < parsed->fills.size(); ++i)
    fills.push_back(imported_fill(parsed->fills[i], ids[i], account_id, source));
  // A snapshot: a fill that another call stores after this point still counts as new in the
  // figures below.
  const std::set<std::string, std::less<>> known = known_fill_ids();
  std::vector<JournalFill> fresh;
  for (JournalFill& f : fills)
    if (!known.contains(f.fill.id.text())) fresh.push_back(f);

  ImportResult result;
  result.platform = parsed->platform;
  result.format = parsed->format;
  result.rows = count32(parsed->rows);
  result.fills = count32(fills.size());
  result.new_fills = count32(fresh.size());
  // Counted against the fills kept before this call: 10 fills read with 7 new ones give 3
  // duplicates.
  result.duplicates = count32(fills.size() - fresh.size());
  result.skipped = count32(parsed->skipped);
  result.errors = parsed->errors;
  result.account_id = account_id;

  // Made for a preview as well, to mark its copied fills, but put in the result only once the
  // fills are stored.
  const std::string import_id = core::new_prefixed_id("imp-");
  ImportInfo info{import_id, parsed->platform, parsed->format, input.filename, account_id,
                  wall_->utc_now(), 0, result.duplicates};

  // ---- The preview: the new fills' trades, per instrument ----
  std::map<std::string, std::vector<JournalFill>> groups;
  // Works on copies, because the fresh fills themselves are handed to the store later. The groups
  // hold new fills alone, so one that closes a position already kept is not matched with it in the
  // preview.
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    JournalFill f = fresh[i];
    f.origin = FillOrigin::import;
    f.import_id = import_id;
    f.seq = static_cast<std::int64_t>(i);
    groups[f.fill.instrument.str()].push_back(std::move(f));
  }
  std::set<std::string> unknown;
  std::map<std::string, core::ContractSpec> to_keep;  // specs to store when committing
  for (auto& [instrument, group] : groups) {
    // Puts each group in time order before its trades are built. The sort is stable, so fills with
    // the same timestamp stay in file order.
    std::stable_sort(group.begin(), group.end(),
                     [](const JournalFill& a, const JournalFill& b) { return a.fill.ts < b.fill.ts; });
    std::optional<core::ContractSpec> kept;
    {
      std::shared_lock lock(mutex_);
      if (auto it = state_.specs.find(instrument); it != state_.specs.end()) kept = it->second;
    }
    core::ContractSpec spec;
    // A spec the journal already keeps wins. Otherwise one is built from the contract root and set
    // aside, to be stored only on commit.
    if (kept) {
      spec = *kept;
    } else {
      const std::string root = contract_root_of(instrument);
      RootSpec built = spec_for_root(group.front().fill.instrument, root);
      // An unknown root does not stop the import: it ends up in a warning. The set names a root
      // once even when several of its contracts appear.
      if (!built.known) unknown.insert(root);
      spec = built.spec;
      to_keep.emplace(instrument, spec);
    }
    for (const RoundTrip& trip : build_trades(group, spec)) {
      ++result.trades;
      if (result.preview.size() < kPreviewTrades) result.preview.push_back(preview_of(trip, spec));
    }
  }
  // The groups were walked in instrument order, so the rows collected are put in order of opening
  // here. The cap was applied before this, as the trades were built.
  std::stable_sort(result.preview.begin(), result.preview.end(),
                   [](const PreviewTrade& a, const PreviewTrade& b) { return a.opened_at < b.opened_at; });
  result.warnings = parsed->warnings;
  result.unknown_symbols.assign(unknown.begin(), unknown.end());
  if (!unknown.empty()) result.warnings.push_back(msg::no_point_value(result.unknown_symbols));

  // A commit with nothing new also ends here, as when the same file is imported again: no account,
  // spec or import record is written, and the result has no import id.
  if (!commit || fresh.empty()) return result;

  // ---- The import: the account, the specs, then the fills with their record ----
  if (new_account) {
    // The store comes first, so memory never holds an account the store refused. If another call
    // added the same account meanwhile, try_emplace leaves that entry as it is.
    if (auto written = repo_.upsert_account(*new_account); !written)
      return std::unexpected(tool_error(Code::internal, written.error().to_string()));
    std::unique_lock lock(mutex_);
    state_.accounts.try_emplace(new_account->id, *new_account);
  }
  for (const auto& [instrument, spec] : to_keep) {
    // Asked again because another call may have kept a spec for this contract since the preview
    // looked.
    if (has_contract_spec(instrument)) continue;
    if (auto written = repo_.upsert_instrument(spec); !written)
      return std::unexpected(tool_error(Code::internal, written.error().to_string()));
    std::unique_lock lock(mutex_);
    state_.specs.try_emplace(instrument, spec);
  }
  // The last write, after the account and the specs the fills refer to. The import id is reported
  // only if it succeeds.
  auto stored = store_new_fills(std::move(fresh), FillStoreKind::import, std::move(info));
  if (!stored) return std::unexpected(stored.error());
  result.import_id = import_id;
  return result;
}

// Deletes in the store first, so a failure leaves memory as it was. Memory then follows under one
// exclusive lock, so readers never see fills gone but their trades still there.
std::expected<Changed, host::ToolErrorInfo> JournalService::delete_import(const IdInput& input) {
  const auto deleted = repo_.delete_import(input.id);
  if (!deleted) return std::unexpected(tool_error(host::ToolErrorCode::internal, deleted.error().to_string()));
  {
    std::unique_lock lock(mutex_);
    const auto of_import = [&](const JournalFill& f) { return f.import_id == input.id; };
    std::vector<TradeKey> touched;
    for (auto& [key, fills] : state_.fills) {
      // Notes only the keys that lost a fill, so other trades are not rebuilt.
      const auto removed = std::erase_if(fills, of_import);
      if (removed > 0) touched.push_back(key);
    }
    // Runs after the loop, so a rebuild cannot disturb the walk over the fills. The exclusive lock
    // is still held, so the rebuild must not take the mutex itself.
    for (const TradeKey& key : touched) refresh_key_trades(key);
    // Trashed trades lose the import's fills too, and an entry left with none is dropped. The loop
    // header has no increment because erase already returns the next entry.
    for (auto it = state_.trash.begin(); it != state_.trash.end();) {
      std::erase_if(it->second.fills, of_import);
      it = it->second.fills.empty() ? state_.trash.erase(it) : std::next(it);
    }
  }
  publish_journal_change("import", {});
  // The count is the store's, not the number of fills removed from memory.
  return Changed{count32(*deleted)};
}

}  // namespace corvane::journal
