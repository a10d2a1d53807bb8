// The mirror's background work: the order-event task (legs of follower entries that
// filled, fill notes of the orders an update concerns), the tick task (every fill note
// once a second, the 8-hour purge of pending legs, links not yet kept), and the copy
// sync task beside them.
#include <spdlog/spdlog.h>

#include "async/interval.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/sync/sync_task.hpp"
#include "broker/orders/order_road.hpp"
#include "broker/router.hpp"

namespace corvane::broker::copy {

namespace asio = boost::asio;

namespace {

// Handles order updates one at a time, in the order they come; holds the mirror (and
// with it the order service) only while it handles one.
asio::awaitable<void> order_event_task(async::Receiver<BrokerEvent> events,
                                       std::weak_ptr<CopyMirror> weak) {
  while (auto event = co_await next_event(events)) {
    const auto* order = std::get_if<core::Order>(&*event);
    if (!order) continue;
    auto mirror = weak.lock();
    if (!mirror) co_return;
    mirror->on_order_event(*order);
  }
}

// Once a second (the first at once; missed ticks come back to back): every fill note,
// the purge of pending legs 8 hours old, then the links recorded since the last write
// (a copy whose answer came after its wait) kept.
asio::awaitable<void> tick_task(std::shared_ptr<async::Clock> clock, std::weak_ptr<CopyMirror> weak) {
  async::Interval interval(clock, std::chrono::seconds(1), async::MissedTick::burst, clock->now());
  for (;;) {
    co_await interval.tick();
    auto mirror = weak.lock();
    if (!mirror) co_return;
    mirror->check_fill_notes(std::nullopt);
    mirror->purge_pending_legs();
    co_await mirror->keep_links();
  }
}

// One adjustment of a filled entry's legs; its outcome is logged by the adjustment.
asio::awaitable<void> leg_task(core::OrderId entry, PendingLegs legs, std::shared_ptr<CopyMirror> mirror) {
  co_await mirror->move_legs(std::move(entry), std::move(legs));
}

}  // namespace

std::vector<async::TaskHandle<void>> CopyMirror::start_tasks(const asio::any_io_executor& executor,
                                                             std::weak_ptr<CopyMirror> self) {
  {
    std::lock_guard lock(tasks_mutex_);
    executor_ = executor;
    owner_ = self;
  }
  std::vector<async::TaskHandle<void>> out;
  // Subscribed now, so no update between the start and the task's first run is missed.
  if (router_) out.push_back(async::spawn(executor, order_event_task(router_->events(), self), "copy order events"));
  out.push_back(async::spawn(executor, tick_task(clock_, self), "copy ticks"));
  out.push_back(async::spawn(executor, sync::run_copy_sync(std::move(self)), "copy sync"));
  return out;
}

void CopyMirror::on_order_event(const core::Order& order) {
  std::optional<PendingLegs> filled;
  {
    std::lock_guard lock(legs_mutex_);
    auto it = pending_legs_.find(order.id.text());
    if (it != pending_legs_.end()) {
      if (order.status == core::OrderStatus::filled) {
        filled = std::move(it->second);
        pending_legs_.erase(it);
      } else if (!core::is_live(order.status)) {
        pending_legs_.erase(it);  // the legs stay as they were placed
      }
    }
  }
  if (filled) {
    std::optional<asio::any_io_executor> executor;
    std::shared_ptr<CopyMirror> self;
    {
      std::lock_guard lock(tasks_mutex_);
      executor = executor_;
      self = owner_.lock();
    }
    if (executor && self) {
      ++leg_tasks_started_;
      // Not waited for: order updates keep coming while the legs move.
      async::spawn(*executor, leg_task(order.id, std::move(*filled), std::move(self)), "copy legs");
    }
  }
  check_fill_notes(order.id);
}

}  // namespace corvane::broker::copy
