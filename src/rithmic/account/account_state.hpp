#pragma once
// What a Rithmic login's broker connection keeps per account: the account's entry and
// listing, its orders, fills and positions as the order and PnL plants report them, its
// P&L figures and risk settings, the stop and target that Rithmic holds with an entry
// until it fills (held brackets), and the marks that say how complete its fills are.
// The operations in this folder change one account and collect the broker events that
// follow, in order; the connection publishes them while it still holds the account
// table's write lock, so a listener never sees an event before the state it describes.
// Plain values; the owner serialises access.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "broker/connection.hpp"
#include "core/orders.hpp"
#include "rithmic/account/account_entry.hpp"
#include "rithmic/account/fill_netting.hpp"
#include "rithmic/account/reports.hpp"
#include "rithmic/account/rms.hpp"
#include "rithmic/account/send_guards.hpp"
#include "rithmic/peer_values.hpp"

namespace corvane::rprotocol {
class RithmicOrderNotification;
}

namespace corvane::rithmic {

using Events = std::vector<broker::BrokerEvent>;

// A stop leg (priced by its stop price) or a target leg (by its limit price).
enum class LegKind : std::uint8_t { stop, target };

// The stop and target held with an entry until it fills, keyed by the entry's basket id.
struct HeldBracket {
  std::string entry_order_id;
  std::string entry_tag;
  std::optional<std::string> stop_leg_id;
  std::optional<std::string> target_leg_id;
  std::optional<std::int32_t> stop_ticks;
  std::optional<std::int32_t> target_ticks;
  core::ExactDecimal reference_price;  // what the legs are measured from
  core::ExactDecimal tick_size;
  core::Side entry_side = core::Side::buy;
  friend bool operator==(const HeldBracket&, const HeldBracket&) = default;
};

// One instrument of an account's position book.
struct InstrumentBook {
  core::InstrumentId instrument;
  std::optional<core::Position> pnl_position;  // the PnL plant's last report
  FillNetting netting;                         // fills the PnL plant has not reflected yet
  std::optional<core::Qty> published;          // quantity of the last Position event
};

struct RithmicAccount {
  AccountEntry entry;
  AccountPnl pnl;
  core::TradingAccount account;
  std::vector<core::Fill> fills;  // ascending ts
  std::vector<std::shared_ptr<const rprotocol::RithmicOrderNotification>> held_reports;
  std::optional<RmsRecord> rms;
  std::optional<core::ExactDecimal> auto_liq_threshold;
  std::optional<core::ExactDecimal> auto_liq_peak_balance;
  std::map<std::string, InstrumentBook> positions;  // by instrument id text
  std::map<std::string, core::Order> orders;         // by order id text
  std::set<std::string> seen_fill_ids;
  std::map<std::string, std::string> basket_aliases;  // basket id -> order id
  std::map<std::string, HeldBracket> held_brackets;   // entry basket id -> bracket
  std::map<std::string, std::string> tagged_entries;  // user tag -> entry order id
  std::set<std::string> linked_exit_ids;
  // Sends in flight and unconfirmed, kept per connection id (send_guards.hpp).
  std::shared_ptr<SendGuards> guards = std::make_shared<SendGuards>();
  // The order and PnL plants' values dropped as untrue, one count for the login.
  std::shared_ptr<PeerDrops> drops = std::make_shared<PeerDrops>("order plant");
  std::int32_t fills_complete_since = 0;  // trade date YYYYMMDD; 0 = none
  std::int32_t fills_gap_date = 0;
  bool today_fills_complete = false;
  bool pnl_seen = false;
  bool loaded = false;  // an account load finished for it: later replays are news
  // A load ran to its end for it with both plants still up: its orders, positions and
  // fills are whole from then on.
  bool whole = false;

  ReportContext context(std::string_view connection_id) const {
    return {std::string(connection_id), entry.account_id, entry.currency, account.environment};
  }
  const core::Order* find_order(const std::string& id) const {
    auto it = orders.find(id);
    return it == orders.end() ? nullptr : &it->second;
  }
  core::Order* find_order(const std::string& id) {
    auto it = orders.find(id);
    return it == orders.end() ? nullptr : &it->second;
  }
};

}  // namespace corvane::rithmic
