#pragma once
// The order service with copy trading beside it, wired both ways: the service asks the
// mirror when a leader acts (orders/leader_copies.hpp), and the mirror acts on the
// service as its order road (orders/order_road.hpp). What the broker module runs, and
// what tests of ordering and copying make.
//
// Threading: make on the start-up path; the pair is then safe from any thread.
#include <memory>

#include "async/clock.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/guarded.hpp"
#include "broker/market_port.hpp"
#include "broker/orders/service.hpp"

namespace corvane::broker {

struct CopyingOrders {
  std::shared_ptr<orders::OrderService> service;
  // The service's mirror (a new, empty copy book). It shares the service's ownership: a
  // holder keeps both alive, as copy tools and tasks need the road while they run.
  std::shared_ptr<copy::CopyMirror> mirror;
};

CopyingOrders make_copying_orders(std::shared_ptr<GuardedBroker> broker, std::shared_ptr<async::Clock> clock,
                                  std::shared_ptr<PaperMarket> market = nullptr);

}  // namespace corvane::broker
