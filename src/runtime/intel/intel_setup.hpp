#pragma once
// The intel area's start-up step: the provider registry and the intel module over it,
// with the runtime's instrument resolver (the market routing's reading of an instrument
// as typed). The level-source connections add and remove the providers.
// Threading: call on the start-up path.
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "async/clock.hpp"
#include "host/bus.hpp"
#include "intel/hub/intel_hub.hpp"
#include "intel/module/intel_module.hpp"

namespace corvane::market {
class MarketRouter;
}

namespace corvane::runtime::intel {

struct IntelStart {
  std::shared_ptr<corvane::intel::IntelHub> hub;
  std::shared_ptr<corvane::intel::IntelModule> module;
};

IntelStart start_intel(std::shared_ptr<market::MarketRouter> router, std::shared_ptr<host::Bus> bus,
                       std::shared_ptr<async::Clock> clock, boost::asio::any_io_executor executor);

}  // namespace corvane::runtime::intel
