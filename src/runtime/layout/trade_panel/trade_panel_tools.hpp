#pragma once
// trade.get_panel and trade.set_panel. The first reads a chart's Trade panel setup from
// the layout's `trade` value; the second never writes that value: it checks the change,
// makes it the panel patch and queues it for the chart as a desk request (op `trade`),
// which the desk applies as if the user had made those picks. It sends no order, and every
// call from anyone but the user waits for the user's approval, which shows the preview
// {chart, instrument, restatement}.
// Threading: the handlers are immutable once made and run on any task.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/surfaces.hpp"
#include "protocol/trade_panel.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::broker::orders {
class OrderService;
}

namespace corvane::runtime::layout {

// An account as portfolio.get_accounts lists it.
struct PanelAccount {
  std::string id;
  std::string display_name;
};
// Lists the accounts; an empty function when the runtime runs no broker service, and then
// any account id passes the check.
using PanelAccounts = std::function<boost::asio::awaitable<Answer<std::vector<PanelAccount>>>()>;

// The accounts of the broker service, every one that portfolio.get_accounts answers.
PanelAccounts broker_panel_accounts(std::shared_ptr<broker::orders::OrderService> service);

// The named account's display name; none when the input names no account or no broker
// service runs. not_found "no account {id} (portfolio.get_accounts lists them)".
boost::asio::awaitable<Answer<std::optional<std::string>>> panel_account_name(const PanelAccounts& accounts,
                                                                              const protocol::TradeSetPanelInput& input);

// The chart a panel call targets: its layout, tile id, title and instrument.
struct PanelChart {
  std::string layout_id;
  std::string tile_id;
  std::string title;
  core::InstrumentId instrument;
};
Answer<PanelChart> resolve_panel_chart(const LayoutService& service, std::optional<std::string> layout_id,
                                       std::optional<std::string> tile_id);

boost::asio::awaitable<Answer<protocol::TradePanelOutput>> trade_get_panel(std::shared_ptr<LayoutService> service,
                                                                           protocol::TradeGetPanelInput input);
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> trade_set_panel(std::shared_ptr<LayoutService> service,
                                                                              PanelAccounts accounts,
                                                                              core::Origin origin,
                                                                              protocol::TradeSetPanelInput input);
// {chart, instrument, restatement}; reads and changes nothing, failing where the call would.
boost::asio::awaitable<Answer<core::json::Value>> trade_panel_preview(std::shared_ptr<LayoutService> service,
                                                                      PanelAccounts accounts,
                                                                      protocol::TradeSetPanelInput input);

class TradeGetPanelHandler
    : public host::ServiceHandler<LayoutService, protocol::TradeGetPanelInput, protocol::TradePanelOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{tileId} · ${risk} at risk" when sizing by risk, else "{tileId} · {qty} contracts".
  std::optional<std::string> summary(const Output& output) const;
};

class TradeSetPanelHandler
    : public host::ServiceHandler<LayoutService, protocol::TradeSetPanelInput, protocol::WorkspaceDockOutput> {
 public:
  TradeSetPanelHandler(std::shared_ptr<LayoutService> service, PanelAccounts accounts)
      : ServiceHandler(std::move(service)), accounts_(std::move(accounts)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  host::ToolFuture<core::json::Value> preview(Input input, host::ToolContext& ctx) const;
  // "Trade panel of {tileId, else the active chart} · {layoutId}".
  std::optional<std::string> summary(const Output& output) const;

 private:
  PanelAccounts accounts_;
};

host::ToolSpec trade_get_panel_spec();
host::ToolSpec trade_set_panel_spec();

}  // namespace corvane::runtime::layout
