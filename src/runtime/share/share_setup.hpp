#pragma once
// The share module as the runtime assembles it: its cloud over the account module, its
// conversation pages over the analyst store, the broker's trading accounts and the titles
// of the registered tools (filled when the module registers, last of all), and the desk
// of the shared setups over the workspaces, the chart templates and the indicators.
#include <memory>

#include "async/blocking.hpp"
#include "runtime/share/share_module.hpp"  // the desk's services, through desk.hpp
#include "store/store.hpp"

namespace corvane::broker {
class BrokerModule;
}
namespace corvane::runtime::account {
class AccountModule;
}

namespace corvane::runtime::share {

struct ShareSetup {
  std::shared_ptr<account::AccountModule> account;
  std::shared_ptr<broker::BrokerModule> broker;
  store::Store store;
  async::BlockingPool* blocking = nullptr;
  // The desk the shared setups are packed from and added to; without all three the setup
  // tools are not registered.
  std::shared_ptr<layout::LayoutService> layouts;
  std::shared_ptr<chart_stores::ChartTemplateStore> templates;
  std::shared_ptr<indicators::IndicatorService> indicators;
};

std::shared_ptr<ShareModule> make_share_module(ShareSetup setup);

}  // namespace corvane::runtime::share
