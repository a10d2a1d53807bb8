/*
 * Feeds the broker's topics in two ways. A new subscriber gets a snapshot, read afresh through the
 * order service and its broker connection; from then on forward_events publishes live broker
 * events on the matching topic, keyed by account. Both paths write orders, positions and fills in
 * the same event forms, so a reader needs one parser for either. The json_decl functions describe
 * those forms.
 */
#include "broker/topics.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

#include "broker/router.hpp"

namespace corvane::broker {

namespace asio = boost::asio;
namespace json = core::json;

namespace {

// spdlog::get gives null for a name that is not registered; lines then go to the default logger.
// The lookup runs on each call, so a logger registered later is picked up.
std::shared_ptr<spdlog::logger> module_log() {
  auto l = spdlog::get("corvane_broker::module");
  return l ? l : spdlog::default_logger();
}

host::EventKey account_key(const core::AccountId& account) { return host::EventKey::Account{account.text()}; }

// One class serves every topic: name_ picks the branch in snapshot.
class BrokerTopic final : public host::Topic {
 public:
  BrokerTopic(std::shared_ptr<orders::OrderService> service, std::string_view name)
      : service_(std::move(service)), name_(name) {}
  std::string name() const override { return name_; }
  host::TopicOptions options() const override { return {2048, 0}; }

  asio::awaitable<host::SnapshotResult> snapshot(json::Value params) override {
    auto read = host::read_snapshot_params<orders::io::AccountParams>(params);
    if (!read) co_return std::unexpected(read.error());
    std::optional<core::AccountId> named;
    if (read->account_id) named = core::AccountId(*read->account_id);
    auto scope = co_await service_->accounts().accounts_in_scope(named);
    if (!scope) co_return std::unexpected(host::SnapshotError{host::kInvalidParamsCode, scope.error().message});

    host::SnapshotReply reply;
    if (named) reply.filter = host::EventFilter::Account{named->text()};
    const auto& broker = service_->broker();
    // One account's events, or the error that leaves it out (or fails a named one).
    auto add = [&](const core::AccountId& a) -> asio::awaitable<std::optional<BrokerError>> {
      if (name_ == kOrdersTopic) {
        auto all = co_await broker->orders(a);
        if (!all) co_return all.error();
        for (auto& o : *all)
          if (core::is_live(o.status)) reply.events.push_back(json::to_text(OrderEvent{std::move(o)}));
      } else if (name_ == kPositionsTopic) {
        auto all = co_await broker->positions(a);
        if (!all) co_return all.error();
        for (auto& p : *all) reply.events.push_back(json::to_text(PositionEvent{std::move(p)}));
      } else if (name_ == kFillsTopic) {
        auto all = co_await broker->fills(a, service_->session_start());
        if (!all) co_return all.error();
        for (auto& f : *all) reply.events.push_back(json::to_text(FillEvent{std::move(f)}));
      }
      co_return std::nullopt;
    };
    // limits_status answers for many accounts in one call, so this topic filters by scope instead
    // of using the loop below. An error here fails the snapshot even when no account was named.
    if (name_ == kAccountsTopic) {
      auto all = co_await service_->limits_status();
      if (!all) co_return std::unexpected(host::SnapshotError{-32603, all.error().message});
      for (const auto& update : *all)
        if (std::find(scope->begin(), scope->end(), update.account.id) != scope->end())
          reply.events.push_back(json::to_text(update));
      co_return reply;
    }
    for (const auto& a : *scope) {
      auto failed = co_await add(a);
      if (!failed) continue;
      // A subscriber who named the account gets the error. Without a name the account is logged
      // and skipped, so one failing connection does not hide the others' accounts.
      if (named) co_return std::unexpected(host::SnapshotError{-32603, failed->display()});
      module_log()->debug("account left out of the snapshot account={} error={}", a.text(), failed->display());
    }
    co_return reply;
  }

 private:
  std::shared_ptr<orders::OrderService> service_;
  std::string name_;
};

}  // namespace

const json::Record& json_decl(json::Tag<OrderEvent>) {
  static const json::Record r =
      json::record<OrderEvent>("OrderEvent", "An order as it now stands.").field("order", &OrderEvent::order, "The order.");
  return r;
}
const json::Record& json_decl(json::Tag<PositionEvent>) {
  static const json::Record r = json::record<PositionEvent>("PositionEvent", "A position as it now stands.")
                                    .field("position", &PositionEvent::position, "The position.");
  return r;
}
const json::Record& json_decl(json::Tag<FillEvent>) {
  static const json::Record r =
      json::record<FillEvent>("FillEvent", "A new execution.").field("fill", &FillEvent::fill, "The fill.");
  return r;
}

std::vector<std::shared_ptr<host::Topic>> broker_topics(std::shared_ptr<orders::OrderService> service) {
  std::vector<std::shared_ptr<host::Topic>> out;
  for (auto name : {kOrdersTopic, kPositionsTopic, kAccountsTopic, kFillsTopic, kProtectionTopic})
    out.push_back(std::make_shared<BrokerTopic>(service, name));
  return out;
}

asio::awaitable<void> forward_events(std::weak_ptr<orders::OrderService> weak_service, std::weak_ptr<host::Bus> weak_bus) {
  auto first = weak_service.lock();
  if (!first) co_return;
  // The subscription starts here, so events sent earlier do not reach the topics through this
  // task. The strong pointer goes right after: kept, it would hold the service alive for the whole
  // loop.
  auto events = first->broker()->events();
  first.reset();
  // Holds neither the service nor the bus while it waits: the router's stream ends when
  // the router goes, and so does this task.
  while (auto event = co_await next_event(events)) {
    auto service = weak_service.lock();
    auto bus = weak_bus.lock();
    if (!service || !bus) co_return;
    if (auto* o = std::get_if<core::Order>(&*event)) {
      bus->publish_value(kOrdersTopic, account_key(o->request.account_id), OrderEvent{*o});
    } else if (auto* f = std::get_if<core::Fill>(&*event)) {
      // Comes before the publish, so a reader that asks for the trade count on seeing the fill
      // does not meet the stale one.
      service->forget_trades_today(f->account_id);
      bus->publish_value(kFillsTopic, account_key(f->account_id), FillEvent{*f});
    } else if (auto* p = std::get_if<core::Position>(&*event)) {
      bus->publish_value(kPositionsTopic, account_key(p->account_id), PositionEvent{*p});
    } else if (auto* s = std::get_if<core::AccountSummary>(&*event)) {
      const auto account = s->account_id;
      // The loop waits for the update while later events queue up; if it falls more than 4096
      // behind, next_event skips the lost ones. No update, no publish.
      if (auto update = co_await service->account_update(*s))
        bus->publish_value(kAccountsTopic, account_key(account), *update);
    } else if (auto* d = std::get_if<Disconnected>(&*event)) {
      module_log()->warn("broker disconnected reason={}", d->reason);
    }
  }
}

}  // namespace corvane::broker
