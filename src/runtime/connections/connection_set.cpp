/*
 * Brings together market data in the router, brokers and intelligence in their own hosts, saved
 * logins that are not running in offline_, and the user's on/off choices in switches_. The add,
 * remove and set methods change these, and list builds its rows afresh from them on each call. The
 * three maps have a mutex each and no method holds two at once, so a list taken during a change
 * may mix old and new. router_ must not be null, while broker_, intel_ and guarded_ may be and are
 * tested before use.
 */
#include "runtime/connections/connection_set.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "runtime/logging/logging.hpp"

namespace corvane::runtime::connections {

namespace {
constexpr std::string_view kTarget = "corvane_runtime::connections";

void event(std::string_view message, std::string_view provider) {
  log(kTarget)->info("{} provider={}", message, provider);
}
}  // namespace

// There is no default case, so the compiler can point out a status without a label; the last
// return serves values outside the enum.
std::string_view health_label(core::HealthStatus status) {
  switch (status) {
    case core::HealthStatus::ok: return "Connected";
    case core::HealthStatus::degraded: return "Connected, with problems";
    case core::HealthStatus::down: return "Not working";
    case core::HealthStatus::disconnected: return "Not connected";
    case core::HealthStatus::unknown: return "Connecting";
    case core::HealthStatus::disabled: return "Off";
  }
  return "Not known";
}

ConnectionSet::ConnectionSet(std::shared_ptr<market::MarketRouter> router) : router_(std::move(router)) {}

// Called after the map's lock is released, so whatever the change sets off can call list() without
// a deadlock.
void ConnectionSet::raise() {
  changes_.modify([](std::uint64_t& n) { ++n; });
}

std::uint64_t ConnectionSet::change_count() const { return changes_.get(); }

// Takes the connection whole or not at all. Market data goes first and its refusal ends the call;
// if the broker side is then refused, the market data is taken out again, which frees the id for
// another try.
std::expected<void, host::ToolErrorInfo> ConnectionSet::attach(const std::shared_ptr<LiveConnection>& connection) {
  const std::string id = connection->id();
  if (auto taken = add_market_data(connection->market_data()))
    return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::conflict,
                            fmt::format("a market-data provider with id {} is already connected", *taken)));
  if (auto broker_side = connection->broker()) {
    if (auto added = add_broker(std::move(broker_side)); !added) {
      remove_market_data(id);
      return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::conflict, added.error().display()));
    }
  }
  {
    // Kept as a weak reference: the set does not keep the connection alive, and list() has to lock
    // it before use.
    std::unique_lock lock(attached_mutex_);
    attached_[id] = connection;
  }
  // Cleared last, so the login does not drop out of list() on the way: for a moment it may appear
  // twice, but info() finds the live row first.
  clear_offline(id);
  return {};
}

std::optional<std::string> ConnectionSet::add_market_data(std::shared_ptr<market::MarketDataProvider> provider) {
  std::string id(provider->id());
  if (auto taken = router_->add_provider(std::move(provider))) return taken;
  event("market-data connection added", id);
  return std::nullopt;
}

broker::BrokerResult<void> ConnectionSet::add_broker(std::shared_ptr<broker::BrokerConnection> connection) {
  if (!broker_) return std::unexpected(broker::BrokerError::unavailable("this runtime hosts no broker connections"));
  std::string id = connection->id();
  if (auto added = broker_->add(std::move(connection)); !added) return added;
  event("broker connection added", id);
  return {};
}

// Leaves the broker side of the same id in place; that goes by remove_broker.
bool ConnectionSet::remove_market_data(std::string_view id) {
  if (!router_->remove_provider(id)) return false;
  {
    std::unique_lock lock(attached_mutex_);
    if (auto it = attached_.find(id); it != attached_.end()) attached_.erase(it);
  }
  event("market-data connection removed", id);
  return true;
}

// Any text returned means that the provider was not added: its own id when there is no
// intelligence host, else the host's error.
std::optional<std::string> ConnectionSet::add_intel(std::shared_ptr<intel::IntelProvider> provider) {
  std::string id = provider->id();
  if (!intel_) return id;
  if (auto added = intel_->add(std::move(provider)); !added) return added.error();
  event("intelligence connection added", id);
  raise();
  return std::nullopt;
}

bool ConnectionSet::remove_intel(std::string_view id) {
  if (!intel_ || !intel_->remove(id)) return false;
  event("intelligence connection removed", id);
  raise();
  return true;
}

bool ConnectionSet::remove_broker(std::string_view id) {
  if (!broker_ || !broker_->remove(id)) return false;
  event("broker connection removed", id);
  return true;
}

// Builds the row for a login that is not running. market, broker and intel stay null, and a second
// call for the same id replaces the first row.
void ConnectionSet::set_offline(std::string id, std::string display_name, core::HealthStatus status,
                                std::string message, std::optional<CredentialState> credential, core::Timestamp at) {
  ConnectionInfo info;
  info.id = id;
  info.kind = core::ProviderKind::market_data;
  info.display_name = display_name;
  info.credential = credential;
  info.health.provider_id = id;
  info.health.kind = core::ProviderKind::market_data;
  info.health.display_name = std::move(display_name);
  info.health.status = status;
  info.health.message = std::move(message);
  info.health.checked_at = at;
  {
    std::unique_lock lock(offline_mutex_);
    offline_.insert_or_assign(std::move(id), std::move(info));
  }
  raise();
}

// The message matters: without it list() would fill in "Not connected", the label of this status,
// and a login the user switched off would look like one that failed.
void ConnectionSet::set_off(std::string id, std::string display_name, core::Timestamp at) {
  set_offline(std::move(id), std::move(display_name), core::HealthStatus::disconnected, "Off.", std::nullopt, at);
}

void ConnectionSet::clear_offline(std::string_view id) {
  bool removed = false;
  {
    std::unique_lock lock(offline_mutex_);
    if (auto it = offline_.find(id); it != offline_.end()) {
      offline_.erase(it);
      removed = true;
    }
  }
  if (removed) raise();
}

// An id seen for the first time counts as a change even when switched off: none to false raises,
// false to false does not.
void ConnectionSet::set_switch(const std::string& id, bool on) {
  std::optional<bool> before;
  {
    std::unique_lock lock(switches_mutex_);
    if (auto it = switches_.find(id); it != switches_.end()) before = it->second;
    switches_[id] = on;
  }
  if (before != on) raise();
}

// Not the same as switching off: afterwards enabled is null in the list, not false.
void ConnectionSet::forget_switch(std::string_view id) {
  bool removed = false;
  {
    std::unique_lock lock(switches_mutex_);
    if (auto it = switches_.find(id); it != switches_.end()) {
      switches_.erase(it);
      removed = true;
    }
  }
  if (removed) raise();
}

std::optional<bool> ConnectionSet::switch_of(std::string_view id) const {
  std::shared_lock lock(switches_mutex_);
  if (auto it = switches_.find(id); it != switches_.end()) return it->second;
  return std::nullopt;
}

std::vector<core::ProviderHealth> ConnectionSet::offline_health() const {
  std::shared_lock lock(offline_mutex_);
  std::vector<core::ProviderHealth> out;
  out.reserve(offline_.size());
  for (const auto& [id, info] : offline_) out.push_back(info.health);
  return out;
}

// Asks the router alone, so a login found only in offline_ gives nullopt although it has a health.
std::optional<core::ProviderHealth> ConnectionSet::live_health(std::string_view id) const {
  if (auto p = router_->provider_by_id(id)) return p->health();
  return std::nullopt;
}

void ConnectionSet::set_router_order_entry(const std::string& connection_id, const std::string& account_id, bool on) {
  if (guarded_) guarded_->set_order_entry(connection_id, account_id, on);
}

bool ConnectionSet::router_order_entry(std::string_view connection_id, std::string_view account_id) const {
  return guarded_ && guarded_->order_entry_on(connection_id, account_id);
}

// Rows come in a fixed order: router, offline, intelligence. Switches and default messages are
// then filled in across all of them.
ConnectionsListOutput ConnectionSet::list() const {
  ConnectionsListOutput out;
  for (const auto& provider : router_->connections()) {
    ConnectionInfo info;
    info.id = provider->id();
    info.kind = core::ProviderKind::market_data;
    info.display_name = provider->name();
    info.market = provider->capabilities();
    info.health = provider->health();
    if (broker_) {
      if (auto side = broker_->connection(info.id)) {
        info.broker = side->capabilities();
        std::shared_ptr<LiveConnection> live;
        {
          // Locked only to turn the weak reference into an owning one; the connection is then
          // asked with the mutex free and cannot be destroyed meanwhile. If it is already gone,
          // account_order_entry stays null.
          std::shared_lock lock(attached_mutex_);
          if (auto it = attached_.find(info.id); it != attached_.end()) live = it->second.lock();
        }
        if (live) info.account_order_entry = live->order_entry_accounts();
      }
    }
    out.connections.push_back(std::move(info));
  }
  {
    std::shared_lock lock(offline_mutex_);
    for (const auto& [id, info] : offline_) out.connections.push_back(info);
  }
  if (intel_) {
    for (const auto& provider : intel_->providers()) {
      ConnectionInfo info;
      info.id = provider->id();
      info.kind = core::ProviderKind::intelligence;
      info.display_name = provider->name();
      info.intel = provider->capabilities();
      info.health = provider->health();
      out.connections.push_back(std::move(info));
    }
  }
  std::map<std::string, bool, std::less<>> switches;
  {
    std::shared_lock lock(switches_mutex_);
    switches = switches_;
  }
  for (auto& info : out.connections) {
    if (auto it = switches.find(info.id); it != switches.end()) info.enabled = it->second;
    // A health with a message or a `connection` stays as it is; one with neither gets its label,
    // so status ok reads "Connected".
    if (!info.health.message && !info.health.connection)
      info.health.message = std::string(health_label(info.health.status));
  }
  // The connection the user chose as data source, else the first registered one.
  if (auto feeding = router_->data_source_info()) out.data_source = std::move(feeding->id);
  return out;
}

// Builds the full list for one id and returns the first match, so a live row wins over an offline
// one.
std::optional<ConnectionInfo> ConnectionSet::info(std::string_view id) const {
  auto all = list();
  for (auto& c : all.connections)
    if (c.id == id) return std::move(c);
  return std::nullopt;
}

}  // namespace corvane::runtime::connections
