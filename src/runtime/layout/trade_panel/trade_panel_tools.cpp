/*
 * Answers the Trade panel's read and change calls on top of LayoutService. A change and its
 * preview both begin in check_panel_call, which builds the patch, looks up the account and finds
 * the chart; the change then queues the patch as a dock request, while the preview puts it into
 * words and queues nothing. A read takes one layout and hands its `trade` value to the pure
 * readers of trade_panel.hpp. The handlers copy their service and account lister for each call,
 * and the tool specs come from the catalogue by name.
 */
#include "runtime/layout/trade_panel/trade_panel_tools.hpp"

#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "host/invoker.hpp"
#include "runtime/layout/desk/desk_requests.hpp"
#include "runtime/layout/trade_panel/trade_panel.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolSpec;

namespace {

// Stands in for the tile in the summary when the answered request carries no tile id.
constexpr std::string_view kActiveChart = "the active chart";

std::string no_account(std::string_view id) {
  return fmt::format("no account {} (portfolio.get_accounts lists them)", id);
}

// Steps 1 to 3 of a call and of its preview: the patch, the account check, the chart.
struct Checked {
  json::Value patch;
  // Empty when the input names no account, and also when there was no lister to look it up with.
  std::optional<std::string> account_name;
  PanelChart chart;
};

// The input is checked first because that needs no waiting: a bad bound fails before the accounts
// are listed. The chart is resolved after the wait, so it comes from the layout as it is then. The
// parameters are references, so the caller must keep them alive until this completes; both callers
// hold them in their own coroutine frames.
boost::asio::awaitable<Answer<Checked>> check_panel_call(const LayoutService& service, const PanelAccounts& accounts,
                                                         const protocol::TradeSetPanelInput& input) {
  auto patch = trade_panel_patch(input);
  if (!patch) co_return std::unexpected(std::move(patch).error());
  auto name = co_await panel_account_name(accounts, input);
  if (!name) co_return std::unexpected(std::move(name).error());
  auto chart = resolve_panel_chart(service, input.layout_id, input.tile_id);
  if (!chart) co_return std::unexpected(std::move(chart).error());
  co_return Checked{std::move(*patch), std::move(*name), std::move(*chart)};
}

}  // namespace

PanelAccounts broker_panel_accounts(std::shared_ptr<broker::orders::OrderService> service) {
  if (!service) return {};
  // The captured service lives in the function object and not in the coroutine's frame, so the
  // PanelAccounts must outlive each call it started. panel_account_name's callers keep it as a
  // parameter while they await.
  return [service]() -> boost::asio::awaitable<Answer<std::vector<PanelAccount>>> {
    auto all = co_await service->limits_status();
    if (!all) co_return std::unexpected(std::move(all).error());
    std::vector<PanelAccount> out;
    out.reserve(all->size());
    for (const auto& update : *all) out.push_back({update.account.id.text(), update.account.display_name});
    co_return out;
  };
}

boost::asio::awaitable<Answer<std::optional<std::string>>> panel_account_name(
    const PanelAccounts& accounts, const protocol::TradeSetPanelInput& input) {
  // No account in the input means nothing to verify, so the broker is not asked.
  if (!input.account_id) co_return std::optional<std::string>();
  const std::string id(core::trim_unicode_whitespace(*input.account_id));
  if (!accounts) co_return std::optional<std::string>();
  auto listed = co_await accounts();
  if (!listed) co_return std::unexpected(std::move(listed).error());
  // The comparison is exact after trimming, including case, and the first match wins.
  for (const auto& account : *listed)
    if (account.id == id) co_return std::optional<std::string>(account.display_name);
  co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, no_account(id)));
}

Answer<PanelChart> resolve_panel_chart(const LayoutService& service, std::optional<std::string> layout_id,
                                       std::optional<std::string> tile_id) {
  // Ids that were not given are passed on empty, which leaves the choice of chart to the service.
  // The answer carries the ids it settled on.
  auto found = service.chart_with_drawings(std::move(layout_id), std::move(tile_id));
  if (!found) return std::unexpected(std::move(found).error());
  return PanelChart{found->layout_id, found->tile_id, found->chart.title, found->chart.instrument};
}

boost::asio::awaitable<Answer<protocol::TradePanelOutput>> trade_get_panel(std::shared_ptr<LayoutService> service,
                                                                           protocol::TradeGetPanelInput input) {
  // One copy of the layout: the chart and its ticket are read from the same revision.
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  auto tile = resolve_chart_id(*layout, input.tile_id);
  if (!tile) co_return std::unexpected(std::move(tile).error());
  protocol::TradePanelOutput out;
  // Taken from the layout and not from the input, whose id may be absent.
  out.layout_id = layout->id;
  out.tile_id = *tile;
  // `at` throws for an unknown key, so this relies on resolve_chart_id having answered a chart of
  // this same layout.
  out.instrument = layout->charts.at(*tile).instrument;
  out.ticket = ticket_of_chart(layout->trade, *tile);
  out.brackets = stored_brackets(layout->trade);
  co_return out;
}

// Answers with the queued request; nothing in the stored setup has changed when this returns.
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> trade_set_panel(std::shared_ptr<LayoutService> service,
                                                                              PanelAccounts accounts,
                                                                              core::Origin origin,
                                                                              protocol::TradeSetPanelInput input) {
  auto checked = co_await check_panel_call(*service, accounts, input);
  if (!checked) co_return std::unexpected(std::move(checked).error());
  protocol::DockRequest request;
  request.op = protocol::DockOp::trade;
  request.kind = protocol::OpenTileKind::chart;
  // Copied, not moved, because the tile id is needed again for chart_still_there below.
  request.tile_id = checked->chart.tile_id;
  request.settings = std::move(checked->patch);
  DockQueueing queueing{checked->chart.layout_id, "trade.set_panel", std::move(origin), std::move(request),
                        chart_still_there(checked->chart.tile_id)};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

boost::asio::awaitable<Answer<json::Value>> trade_panel_preview(std::shared_ptr<LayoutService> service,
                                                                PanelAccounts accounts,
                                                                protocol::TradeSetPanelInput input) {
  auto checked = co_await check_panel_call(*service, accounts, input);
  if (!checked) co_return std::unexpected(std::move(checked).error());
  const auto& chart = checked->chart;
  json::Object preview;
  preview.insert_or_assign("chart", json::Value(chart.tile_id));
  preview.insert_or_assign("instrument", json::Value(chart.instrument.str()));
  // Worded from the input and not from the patch. An account that could not be looked up appears
  // by its id.
  preview.insert_or_assign(
      "restatement",
      json::Value(trade_panel_restatement(input, chart.title, chart.instrument.str(), checked->account_name)));
  co_return json::Value(std::move(preview));
}

host::ToolFuture<protocol::TradePanelOutput> TradeGetPanelHandler::run(Input input, host::ToolContext&) const {
  // run is const and may be called again, so it moves from a local copy and leaves the member
  // intact.
  auto service = service_;
  co_return co_await trade_get_panel(std::move(service), std::move(input));
}

std::optional<std::string> TradeGetPanelHandler::summary(const Output& output) const {
  // Shows the figure that sizes the entry: "c1 · $250 at risk" when sizing by risk, otherwise the
  // contract count.
  if (output.ticket.sizing == protocol::TicketSizing::risk)
    return fmt::format("{} \u00b7 ${} at risk", output.tile_id, plain_decimal(output.ticket.risk));
  return fmt::format("{} \u00b7 {} contracts", output.tile_id, output.ticket.qty);
}

host::ToolFuture<protocol::WorkspaceDockOutput> TradeSetPanelHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  auto accounts = accounts_;
  co_return co_await trade_set_panel(std::move(service), std::move(accounts), ctx.origin, std::move(input));
}

host::ToolFuture<json::Value> TradeSetPanelHandler::preview(Input input, host::ToolContext&) const {
  auto service = service_;
  auto accounts = accounts_;
  co_return co_await trade_panel_preview(std::move(service), std::move(accounts), std::move(input));
}

std::optional<std::string> TradeSetPanelHandler::summary(const Output& output) const {
  const auto& tile = output.request.tile_id;
  return fmt::format("Trade panel of {} \u00b7 {}", tile ? *tile : std::string(kActiveChart), output.layout_id);
}

// Title, risk and description are not set here; they are whatever the catalogue holds under this
// name.
ToolSpec trade_get_panel_spec() {
  return catalogue_spec("trade.get_panel");
}

ToolSpec trade_set_panel_spec() {
  return catalogue_spec("trade.set_panel");
}

}  // namespace corvane::runtime::layout
