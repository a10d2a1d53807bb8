/*
 * Walks the active alerts by instrument, asks the routing once per group where the group belongs,
 * and writes the change alert by alert. destination only reads, and turns a failed lookup as well
 * as a group already in place into none, so such a group is left untouched. move_alert then looks
 * each alert up again and changes it under the service's write gate. RouterRouting answers from
 * the market router, locking its weak pointer afresh in each call; no state is carried from one
 * pass to the next.
 */
#include "alerts/engine/retarget.hpp"

#include <spdlog/spdlog.h>

#include "alerts/service/alert_messages.hpp"
#include "market/market_router.hpp"
#include "market/replay/replay_day.hpp"

namespace corvane::alerts {

namespace asio = boost::asio;

namespace {

class RouterRouting final : public AlertRouting {
 public:
  explicit RouterRouting(std::weak_ptr<market::MarketRouter> router) : router_(std::move(router)) {}

  asio::awaitable<market::MarketResult<market::ProviderIdentity>> serving_connection(std::string instrument) override {
    // The strong pointer lives in the coroutine frame, so the router cannot be destroyed while the
    // call below is awaited. The other coroutines here rely on the same.
    auto router = router_.lock();
    if (!router) co_return std::unexpected(gone());
    auto serving = co_await router->resolve(std::move(instrument));
    if (!serving) co_return std::unexpected(std::move(serving).error());
    // Id and name are copied into strings, so the answer does not depend on how long the
    // connection lives.
    co_return market::ProviderIdentity{std::string((*serving)->id()), std::string((*serving)->name())};
  }
  asio::awaitable<market::MarketResult<core::Instrument>> contract(std::string instrument) override {
    auto router = router_.lock();
    if (!router) co_return std::unexpected(gone());
    auto spec = co_await router->contract_spec(std::move(instrument));
    if (!spec) co_return std::unexpected(std::move(spec).error());
    co_return co_await router->instrument(spec->instrument);
  }
  std::optional<market::ProviderIdentity> connection_for_exchange(std::string_view exchange) const override {
    auto router = router_.lock();
    if (!router) return std::nullopt;
    return router->source_info_for_exchange(exchange);
  }
  asio::awaitable<market::MarketResult<std::optional<core::InstrumentId>>> resolve_on_connection(
      std::string connection_id, core::ExchangeContract contract) override {
    auto router = router_.lock();
    if (!router) co_return std::unexpected(gone());
    auto found = co_await router->contract_instrument_on(std::move(connection_id), std::move(contract));
    if (!found) co_return std::unexpected(std::move(found).error());
    // An empty optional is a successful answer, that the connection has no such contract; an error
    // means that the question could not be answered.
    if (!*found) co_return std::optional<core::InstrumentId>();
    co_return std::optional<core::InstrumentId>((*found)->id);
  }
  std::optional<std::string> connection_name(std::string_view id) const override {
    auto router = router_.lock();
    if (!router) return std::nullopt;
    auto connection = router->provider_by_id(id);
    if (!connection) return std::nullopt;
    return std::string(connection->name());
  }
  std::optional<async::WatchReceiver<std::uint64_t>> changes() const override {
    auto router = router_.lock();
    if (!router) return std::nullopt;
    return router->changes();
  }
  std::optional<std::string> feed_down(std::string_view instrument) const override {
    auto router = router_.lock();
    // None means here that data can come in, so a router that is gone has to answer with a text,
    // unlike in the other optional answers above.
    if (!router) return gone().text;
    auto connection = router->provider_for(instrument);
    if (!connection) return connection.error().text;
    if ((*connection)->is_logged_in()) return std::nullopt;
    return msg::not_connected((*connection)->name());
  }

 private:
  static market::MarketError gone() { return market::MarketError::unavailable("the market router has stopped"); }
  std::weak_ptr<market::MarketRouter> router_;
};

// Where the group's alerts belong now; none when they are where they should be or the
// routing cannot say.
asio::awaitable<std::optional<core::InstrumentId>> destination(AlertRouting& routing, const std::string& instrument) {
  auto serving = co_await routing.serving_connection(instrument);
  if (!serving) co_return std::nullopt;
  auto contract = co_await routing.contract(instrument);
  if (!contract) co_return std::nullopt;
  const auto chosen = routing.connection_for_exchange(contract->exchange);
  // Compared before anything is resolved, so a group already on its chosen connection costs no
  // lookup there.
  if (!chosen || chosen->id == serving->id) co_return std::nullopt;
  auto today = market::contract_as_of_today(*contract);
  if (!today) co_return std::nullopt;
  auto resolved = co_await routing.resolve_on_connection(chosen->id, std::move(*today));
  if (!resolved || !*resolved) co_return std::nullopt;
  // Both connections may name the contract with the same text; a write would then leave the
  // instrument as it is.
  if ((*resolved)->str() == instrument) co_return std::nullopt;
  co_return **resolved;
}

asio::awaitable<void> move_alert(AlertService& service, const std::string& id, const core::InstrumentId& to) {
  // Looked up again because the group was listed before several awaits, in which the alert may
  // have been deleted or changed.
  auto held = service.alert(id);
  if (!held) {
    spdlog::warn("corvane_alerts::engine: {}; alert={} error={}", msg::kCouldNotMove, id, msg::no_alert_to_move(id));
    co_return;
  }
  if (held->instrument == to) co_return;  // another write moved it already
  const auto now = service.clock()->utc_now();
  // A local, so the gate is held until this coroutine ends and covers the change below.
  auto gate = co_await service.write_gate();
  auto change = changes::retarget_alert(to, now);  // named: no temporary in the awaited expression
  auto changed = co_await service.change_alert(id, std::move(change));
  if (!changed)
    spdlog::warn("corvane_alerts::engine: {}; alert={} error={}", msg::kCouldNotMove, id, changed.error().message);
}

}  // namespace

// Only a weak pointer is kept from the argument, so someone else has to own the router for the
// routing to go on answering.
std::shared_ptr<AlertRouting> router_routing(std::shared_ptr<market::MarketRouter> router) {
  return std::make_shared<RouterRouting>(std::move(router));
}

asio::awaitable<void> retarget(AlertService& service, AlertRouting& routing) {
  for (const auto& [instrument, alerts] : service.active_by_instrument()) {
    auto to = co_await destination(routing, instrument);
    if (!to) continue;
    // Awaited one by one: each move lets go of its write gate before the next asks for it.
    for (const auto& alert : alerts) co_await move_alert(service, alert.id, *to);
  }
}

}  // namespace corvane::alerts
