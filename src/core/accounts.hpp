#pragma once
// Trading accounts and where they stand against their prop firm's rules.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/ids.hpp"
#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"
#include "core/money.hpp"
#include "core/time.hpp"

namespace corvane::core {

// Ordered: paper < sim < eval < funded < live. Every safety cue follows it.
enum class Environment : std::uint8_t { paper, sim, eval, funded, live };

// The greatest (latest in order) of two environments.
constexpr Environment greatest(Environment a, Environment b) { return a < b ? b : a; }

enum class CredentialStore : std::uint8_t { keyring, dev_file };

// Where one secret is kept: the store and the key under which it lives. Records
// hold this, never the secret.
struct CredentialRef {
  CredentialStore store = CredentialStore::keyring;
  std::string key;
  friend bool operator==(const CredentialRef&, const CredentialRef&) = default;
};

enum class RuleKind : std::uint8_t { daily_loss_limit, trailing_drawdown };

struct Restrictions {
  bool no_copy_trading = false;
  std::vector<std::string> blocked_instruments;  // ids or roots, as texts
  bool loosen_next_session = false;
  friend bool operator==(const Restrictions&, const Restrictions&) = default;
};

struct TradingAccount {
  AccountId id;
  std::string display_name;
  Environment environment = Environment::paper;
  BrokerId broker_id;
  ConnectionId connection_id;
  std::optional<ProgramId> program_id;
  std::optional<RuleSetId> rule_set_id;
  Currency currency = Currency::kUsd;
  Restrictions restrictions;
  std::optional<AccountGroupId> group_id;
  // Masked for display ("••••4821"); never the full number.
  std::optional<std::string> external_ref_masked;
  friend bool operator==(const TradingAccount&, const TradingAccount&) = default;
};

struct AccountSummary {
  AccountId account_id;
  Money balance;
  Money net_liq;
  Money day_pnl;
  Money realized_today;
  Money fees_today;
  Money unrealized_today;
  Money open_pnl;
  Money buying_power;
  Timestamp as_of;
  friend bool operator==(const AccountSummary&, const AccountSummary&) = default;
};

struct RuleBreach {
  RuleKind rule = RuleKind::daily_loss_limit;
  Timestamp at;
  Money net_liq;
  std::string message;
  friend bool operator==(const RuleBreach&, const RuleBreach&) = default;
};

struct ContractLimits {
  std::optional<std::uint32_t> buy;
  std::optional<std::uint32_t> sell;
  std::optional<std::uint32_t> per_order;
  friend bool operator==(const ContractLimits&, const ContractLimits&) = default;
};

struct RiskStatus {
  AccountId account_id;
  std::optional<Money> daily_loss_limit;
  std::optional<Money> daily_loss_remaining;
  std::optional<Money> trailing_threshold;
  std::optional<Money> trailing_room;
  std::optional<Money> high_water_mark;
  std::optional<Money> room;
  bool locked = false;
  std::optional<Timestamp> locked_until;
  std::optional<RuleBreach> breach;
  std::optional<ContractLimits> contract_limits;
  Timestamp as_of;
  friend bool operator==(const RiskStatus&, const RiskStatus&) = default;
};

}  // namespace corvane::core

namespace corvane::core {

const json::Enum& json_decl(json::Tag<Environment>);
const json::Enum& json_decl(json::Tag<CredentialStore>);
const json::Record& json_decl(json::Tag<CredentialRef>);
const json::Enum& json_decl(json::Tag<RuleKind>);
const json::Record& json_decl(json::Tag<Restrictions>);
const json::Record& json_decl(json::Tag<TradingAccount>);
const json::Record& json_decl(json::Tag<AccountSummary>);
const json::Record& json_decl(json::Tag<RuleBreach>);
const json::Record& json_decl(json::Tag<ContractLimits>);
const json::Record& json_decl(json::Tag<RiskStatus>);

}  // namespace corvane::core
