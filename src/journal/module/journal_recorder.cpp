#include "journal/module/journal_recorder.hpp"

#include <set>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include "broker/router.hpp"
#include "journal/messages.hpp"
#include "journal/module/fill_intake.hpp"
#include "journal/module/trade_excursion.hpp"

namespace corvane::journal {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::size_t kFillExcursions = 4;
constexpr std::size_t kSweepExcursions = 20;

class Recorder {
 public:
  explicit Recorder(RecorderParts parts)
      : service_(parts.service), broker_(parts.broker), p_{nullptr, nullptr, parts.clock, parts.blocking} {}

  asio::awaitable<void> run() {
    auto router = broker_.lock();
    if (!router) co_return;
    auto events = router->events();
    router.reset();
    // The first tick of each is due at once: the first sweep runs right after the start.
    next_notice_ = p_.clock->now();
    next_sweep_ = p_.clock->now();
    for (;;) {
      const auto now = p_.clock->now();
      const bool event_ready = events.is_ready();
      const bool notice_due = now >= next_notice_;
      const bool sweep_due = now >= next_sweep_;
      if (!event_ready && !notice_due && !sweep_due) {
        // Both waits take nothing, so the one that loses loses no event and no tick.
        co_await (events.ready() || p_.clock->sleep_until(std::min(next_notice_, next_sweep_)));
        continue;
      }
      // Among what is ready, each in turn, so that no branch starves another.
      const int pick = choose(event_ready, notice_due, sweep_due);
      std::optional<broker::BrokerEvent> event;
      if (pick == 0) {
        event = co_await broker::next_event(events);
        if (!event) co_return;
      }
      // Held only while a branch runs: waiting, the task keeps neither alive, and the
      // router's stream ends when the router goes.
      p_.service = service_.lock();
      p_.broker = broker_.lock();
      if (!p_.service || !p_.broker) co_return;
      if (pick == 0) {
        co_await on_event(std::move(*event));
      } else if (pick == 1) {
        next_notice_ += kNoticePeriod;  // missed ticks come back to back
        announce();
      } else {
        next_sweep_ += kSweepPeriod;
        co_await sweep();
      }
      p_.service.reset();
      p_.broker.reset();
    }
  }

 private:
  int choose(bool event, bool notice, bool sweep) {
    const bool ready[3] = {event, notice, sweep};
    for (int i = 1; i <= 3; ++i) {
      const int k = (turn_ + i) % 3;
      if (ready[k]) {
        turn_ = k;
        return k;
      }
    }
    return 0;
  }

  core::Timestamp now() const { return p_.clock->utc_now(); }

  OrderLookup lookup() const {
    return [broker = broker_](const core::OrderId& id) -> std::optional<core::Order> {
      auto live = broker.lock();
      if (!live) return std::nullopt;
      return live->order(id);
    };
  }

  template <class F>
  auto blocking(F f) {
    return async::spawn_blocking(*p_.blocking, std::move(f));
  }

  asio::awaitable<void> on_event(broker::BrokerEvent event) {
    if (auto* order = std::get_if<core::Order>(&event)) {
      std::vector<core::Order> orders;
      orders.push_back(*order);
      auto keep = [service = p_.service, orders = std::move(orders), at = now()] {
        return service->record_order_updates(orders, at, false);
      };
      auto ids = co_await blocking(std::move(keep));
      if (!ids) {
        spdlog::warn("corvane_journal::module: {}; error={}", msg::kOrderChangeNotKept, ids.error().message);
        co_return;
      }
      note_activity(std::move(*ids));
    } else if (auto* fill = std::get_if<core::Fill>(&event)) {
      std::vector<core::Fill> one;
      one.push_back(*fill);
      OrderLookup find = lookup();
      auto kept = co_await record_connection_fills(p_.service, std::move(one), std::move(find), *p_.blocking);
      if (!kept) {
        spdlog::warn("corvane_journal::module: {}; error={}", msg::kFillNotKept, kept.error().message);
        co_return;
      }
      // The entry's order changes usually come before its fill, when no trade holds them
      // yet: linked only now, they are announced with the next notice.
      note_activity(std::move(kept->activity_ids));
      if (kept->inserted > 0) co_await measure_excursions(kFillExcursions);
    } else if (std::holds_alternative<broker::Connected>(event)) {
      // A login's accounts can be read only from now on: the sweep is due at once, so
      // what happened while the program or the connection was away is kept now, not
      // with the next minute's sweep.
      next_sweep_ = std::min(next_sweep_, p_.clock->now());
    }
  }

  // The excursions of closed trades not measured yet, one after the other.
  asio::awaitable<void> measure_excursions(std::size_t n) {
    for (std::string& id : p_.service->trades_missing_excursion(n))
      co_await measure_trade_excursion(p_.service, std::move(id), false);
  }

  void note_activity(std::vector<std::string> ids) {
    if (ids.empty()) return;
    for (auto& id : ids) pending_.insert(std::move(id));
    dirty_ = true;
  }

  void announce() {
    if (!dirty_) return;
    std::vector<std::string> ids(pending_.begin(), pending_.end());
    pending_.clear();
    dirty_ = false;
    p_.service->publish_journal_change("activity", std::move(ids));
  }

  asio::awaitable<void> sweep() {
    const core::Timestamp at = now();
    auto accounts = co_await p_.broker->accounts();
    if (!accounts) co_return;
    const core::Timestamp window{at.ns - kSweepWindowNs};
    for (const core::TradingAccount& account : *accounts) {
      const std::string& id = account.id.text();
      auto keep_account = [service = p_.service, id, name = account.display_name] {
        service->keep_broker_account(id, name);
      };
      co_await blocking(std::move(keep_account));
      const core::Timestamp since = swept_.contains(id) ? window : core::Timestamp{0};
      if (auto fills = co_await p_.broker->fills(account.id, since); !fills) {
        spdlog::debug("corvane_journal::module: {}; account={} error={}", msg::kNoFillsYet, id, fills.error().display());
      } else {
        OrderLookup find = lookup();
        auto kept = co_await record_connection_fills(p_.service, std::move(*fills), std::move(find), *p_.blocking);
        // Counted as swept only once its fills are kept: a failed recording is read in
        // full again by the next sweep, not only its last 48 hours.
        if (kept) {
          swept_.insert(id);
          note_activity(std::move(kept->activity_ids));
        } else {
          spdlog::warn("corvane_journal::module: {}; error={}", msg::kFillsNotKept, kept.error().message);
        }
      }
      auto orders = co_await p_.broker->orders(account.id);
      if (!orders) {
        spdlog::debug("corvane_journal::module: {}; account={} error={}", msg::kNoOrdersYet, id,
                      orders.error().display());
        continue;
      }
      auto keep = [service = p_.service, list = std::move(*orders), at] {
        return service->record_order_updates(list, at, true);
      };
      auto ids = co_await blocking(std::move(keep));
      if (!ids) spdlog::warn("corvane_journal::module: {}; error={}", msg::kOrdersNotKept, ids.error().message);
      else if (!ids->empty()) p_.service->publish_journal_change("activity", std::move(*ids));
      auto live = [service = p_.service, id, at] { service->mark_live_since(id, at); };
      co_await blocking(std::move(live));
    }
    co_await measure_excursions(kSweepExcursions);
  }

  std::weak_ptr<JournalService> service_;
  std::weak_ptr<broker::BrokerConnection> broker_;
  RecorderParts p_;  // service and broker set only while a branch runs
  async::MonoTime next_notice_;
  async::MonoTime next_sweep_;
  int turn_ = 2;
  std::set<std::string> pending_;
  bool dirty_ = false;
  std::set<std::string> swept_;
};

}  // namespace

asio::awaitable<void> journal_recorder(RecorderParts parts) {
  auto recorder = std::make_shared<Recorder>(std::move(parts));
  co_await recorder->run();
}

}  // namespace corvane::journal
