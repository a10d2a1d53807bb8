// The follower's contract for an instrument the leader trades: the leader's contract as
// the follower's own connection names it, or, for a follower that trades micros, the
// micro of the same month and exchange when the leader's root has one.
#include <algorithm>

#include <fmt/format.h>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/orders/order_road.hpp"
#include "core/contract_code.hpp"
#include "core/futures_roots.hpp"
#include "core/instrument.hpp"
#include "core/text.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;

namespace {

// The full-size roots whose followers trade the micro; every other root is traded as is.
constexpr std::string_view kMicroRoots[] = {"NQ", "ES", "YM", "RTY", "CL", "GC"};

std::optional<std::string> micro_root_of(std::string_view root) {
  const auto upper = core::ascii_upper(core::trim_unicode_whitespace(root));
  if (std::find(std::begin(kMicroRoots), std::end(kMicroRoots), upper) == std::end(kMicroRoots)) return std::nullopt;
  const auto* row = core::futures_root_lookup(upper);
  const auto* micro = row ? core::micro_for(*row) : nullptr;
  if (!micro) return std::nullopt;
  return std::string(micro->root);
}

}  // namespace

bool CopyMirror::names_one_contract(std::string_view instrument) {
  const auto id = core::InstrumentId::from_str(instrument);
  return id && id->venue() && core::contract_code_root(id->symbol()).has_value();
}

std::optional<core::InstrumentId> CopyMirror::kept_follower_contract(const CopyFollower& follower,
                                                                     std::string_view instrument) const {
  auto cached = sync_->cached_contract(sync::ContractKeyView{follower.account_id, instrument, follower.micro});
  if (!cached) return std::nullopt;
  auto id = core::InstrumentId::from_str(*cached);
  if (!id) return std::nullopt;
  return std::move(*id);
}

asio::awaitable<std::expected<core::InstrumentId, host::ToolErrorInfo>> CopyMirror::follower_contract(
    const CopyFollower& follower, std::string instrument) {
  const bool keep = names_one_contract(instrument);
  // Mapped before: every copy of a leader order asks again for each follower.
  if (keep)
    if (auto id = kept_follower_contract(follower, instrument)) co_return *id;
  const core::AccountId account(follower.account_id);
  // The text the follower's contract is asked by: the leader's, or the micro of the same
  // month and exchange (the root replaced, expiry and venue kept).
  std::string wanted_text = instrument;
  if (follower.micro) {
    auto resolved = co_await road().resolve_contract(account, instrument);
    if (!resolved) {
      auto error = co_await road().accounts().mention_account(account, std::move(resolved.error()));
      co_return std::unexpected(std::move(error));
    }
    const std::string symbol(resolved->id.symbol());
    std::optional<std::string> root = resolved->spec.root;
    if (!root || !symbol.starts_with(*root))
      if (auto code_root = core::contract_code_root(symbol)) root = std::move(code_root);
    if (root && symbol.starts_with(*root) && symbol.size() > root->size())
      if (auto micro = micro_root_of(*root)) {
        const auto venue = resolved->id.venue();
        wanted_text = *micro + symbol.substr(root->size()) + (venue ? "." + std::string(*venue) : std::string());
      }
  }
  orders::io::ContractForInput wanted;
  wanted.account_id = follower.account_id;
  wanted.instrument = wanted_text;
  auto found = co_await road().contract_for(std::move(wanted));
  if (!found) {
    auto error = co_await road().accounts().mention_account(account, std::move(found.error()));
    co_return std::unexpected(std::move(error));
  }
  if (found->refused || !found->instrument)
    co_return std::unexpected(host::ToolErrorInfo(
        host::ToolErrorCode::not_found, found->refused.value_or(fmt::format("{} has no contract for {}",
                                                                            found->account, instrument))));
  if (keep) sync_->remember_contract(sync::ContractKey{account, instrument, follower.micro}, found->instrument->id.str());
  co_return found->instrument->id;
}

}  // namespace corvane::broker::copy
