#include "broker/copying_orders.hpp"

namespace corvane::broker {

CopyingOrders make_copying_orders(std::shared_ptr<GuardedBroker> broker, std::shared_ptr<async::Clock> clock,
                                  std::shared_ptr<PaperMarket> market) {
  auto mirror = std::make_shared<copy::CopyMirror>(std::make_shared<copy::CopyBook>(), broker->router(), clock);
  auto service = std::make_shared<orders::OrderService>(std::move(broker), std::move(clock), std::move(market), mirror);
  mirror->set_road(service.get());
  // The mirror as a handle on the service: the service owns the mirror, never the reverse.
  std::shared_ptr<copy::CopyMirror> handle(service, mirror.get());
  return CopyingOrders{std::move(service), std::move(handle)};
}

}  // namespace corvane::broker
