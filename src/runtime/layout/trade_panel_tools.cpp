/*
 * Implements trade.get_panel and trade.set_panel together with the texts that describe them to a
 * caller. Reading resolves a chart in one layout and returns its ticket and the workspace's
 * brackets. Changing goes through check_panel_call and ends in a queued dock request, so success
 * means the request was accepted into the queue and not that the panel has changed. The preview
 * runs the same checks and stops short of queueing. The two spec functions at the end declare one
 * tool as a read and the other as a modification to be confirmed.
 */
#include "runtime/layout/trade_panel_tools.hpp"

#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "host/invoker.hpp"
#include "runtime/layout/desk_requests.hpp"
#include "runtime/layout/trade_panel.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolRisk;
using host::ToolSpec;

namespace {

// The default bracket named here, a 40-tick stop and an 80-tick target, is told in words only:
// when none is kept, trade_get_panel returns an empty bracket list and does not fill these numbers
// in.
constexpr std::string_view kGetPanelDescription =
    "A chart's Trade panel setup, what the user's own clicks in Trade, on the chart and on its DOM send with: the "
    "account it trades (null: the account new tickets start with, the one last picked), contracts per entry, sizing "
    "by contracts or by the money at risk at the stop (risk), a stop limit's offset in ticks, which contract of the "
    "family it executes (chart, full, micro), whether its bracket section and the bracket's rules are open; and the "
    "brackets the workspace keeps per account and instrument root ({on, stop, target: {on, unit "
    "ticks|points|usd|pct, value}, breakeven: {on, trigger, offset}, trail: {on, ticks, trigger, step}}; none kept: "
    "a 40-tick stop and an 80-tick target). Defaults to the active chart. trade.set_panel changes it, with the "
    "user's approval.";

constexpr std::string_view kSetPanelDescription =
    "Changes a chart's Trade panel setup, what the user's own clicks then send with (as their own picks in the "
    "panel do); only the fields given change. accountId (portfolio.get_accounts), qty (1\u20131000 contracts), "
    "sizing (qty, or risk: the size comes from the money at risk at the stop the user clicks), risk (that money), "
    "stopLimitTicks (0\u201399), execute (chart, full or micro: which contract of the family), bracketOpen and "
    "rulesOpen (the sections shown), and oco: the bracket every entry from the panel carries for that account and "
    "contract: {on, stop: {on, unit: ticks|points|usd|pct, value}, target: {\u2026}, breakeven: {on, trigger ticks, "
    "offset ticks}, trail: {on, ticks behind the best price, trigger ticks of profit before it starts, step ticks "
    "per move}}. It ALWAYS asks the user first, whatever the session's mode: say what you prepared and that they "
    "allow it in Corvane; never retry one that is waiting. Once allowed the desk applies it (at once to the chart "
    "Trade shows; a bracket for another chart when its panel next shows). It sends no order. trade.get_panel reads "
    "it.";

constexpr std::string_view kActiveChart = "the active chart";

std::string no_account(std::string_view id) {
  return fmt::format("no account {} (portfolio.get_accounts lists them)", id);
}

// Steps 1 to 3 of a call and of its preview: the patch, the account check, the chart.
struct Checked {
  json::Value patch;
  // Stays empty without an error in two cases: no account was given, or no account lister exists.
  // The restatement then falls back to the input's own id, if there is one.
  std::optional<std::string> account_name;
  PanelChart chart;
};

// The three steps run in a fixed order and the first failure is the one reported: with both a bad
// qty and an unknown account, the caller hears about the qty. Sharing this between the call and
// its preview keeps them refusing the same inputs. The reference parameters must stay alive across
// the await inside.
boost::asio::awaitable<Answer<Checked>> check_panel_call(const LayoutService& service, const PanelAccounts& accounts,
                                                         const protocol::TradeSetPanelInput& input) {
  // Also refuses a blank account id, so the lookup that follows never searches for an empty one.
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
  // An empty function is the sign for "no broker"; panel_account_name tests for it before calling.
  if (!service) return {};
  // The lambda owns a share of the service, so the service lives as long as the PanelAccounts
  // does. The coroutine it starts reads that capture through the function object, which therefore
  // has to stay alive until the await is over.
  return [service]() -> boost::asio::awaitable<Answer<std::vector<PanelAccount>>> {
    // The account list is taken from the limits answer, of which just the id and the display name
    // are kept. A failure here fails the whole check, so a change naming an account is not queued
    // while the accounts can't be listed.
    auto all = co_await service->limits_status();
    if (!all) co_return std::unexpected(std::move(all).error());
    std::vector<PanelAccount> out;
    out.reserve(all->size());
    for (const auto& update : *all) out.push_back({update.account.id.text(), update.account.display_name});
    co_return out;
  };
}

// Tells three outcomes apart: a name when the account is listed, an empty optional when there was
// nothing to check or nobody to ask, and an error when listing failed or the id is unknown.
boost::asio::awaitable<Answer<std::optional<std::string>>> panel_account_name(
    const PanelAccounts& accounts, const protocol::TradeSetPanelInput& input) {
  if (!input.account_id) co_return std::optional<std::string>();
  const std::string id(core::trim_unicode_whitespace(*input.account_id));
  if (!accounts) co_return std::optional<std::string>();
  auto listed = co_await accounts();
  if (!listed) co_return std::unexpected(std::move(listed).error());
  for (const auto& account : *listed)
    if (account.id == id) co_return std::optional<std::string>(account.display_name);
  co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, no_account(id)));
}

Answer<PanelChart> resolve_panel_chart(const LayoutService& service, std::optional<std::string> layout_id,
                                       std::optional<std::string> tile_id) {
  auto found = service.chart_with_drawings(std::move(layout_id), std::move(tile_id));
  if (!found) return std::unexpected(std::move(found).error());
  // Copies out the four values the callers need, so they don't hold on to the chart's drawings
  // while they wait.
  return PanelChart{found->layout_id, found->tile_id, found->chart.title, found->chart.instrument};
}

boost::asio::awaitable<Answer<protocol::TradePanelOutput>> trade_get_panel(std::shared_ptr<LayoutService> service,
                                                                           protocol::TradeGetPanelInput input) {
  // One copy of the layout: the chart and its ticket are read from the same revision.
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  // Resolved against the layout already fetched, so the tile, its instrument and its ticket can't
  // come from different states of the workspace.
  auto tile = resolve_chart_id(*layout, input.tile_id);
  if (!tile) co_return std::unexpected(std::move(tile).error());
  protocol::TradePanelOutput out;
  out.layout_id = layout->id;
  out.tile_id = *tile;
  out.instrument = layout->charts.at(*tile).instrument;
  out.ticket = ticket_of_chart(layout->trade, *tile);
  // Brackets belong to the account and instrument root and not to a chart, so the whole
  // workspace's list is returned whichever tile was asked for.
  out.brackets = stored_brackets(layout->trade);
  co_return out;
}

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> trade_set_panel(std::shared_ptr<LayoutService> service,
                                                                              PanelAccounts accounts,
                                                                              core::Origin origin,
                                                                              protocol::TradeSetPanelInput input) {
  // Awaited in place, so the service, accounts and input held by this coroutine outlive the
  // references passed in.
  auto checked = co_await check_panel_call(*service, accounts, input);
  if (!checked) co_return std::unexpected(std::move(checked).error());
  protocol::DockRequest request;
  // This op marks the request as a Trade panel change, with the patch travelling in `settings`.
  request.op = protocol::DockOp::trade;
  request.kind = protocol::OpenTileKind::chart;
  request.tile_id = checked->chart.tile_id;
  request.settings = std::move(checked->patch);
  // The layout id is the resolved one, so a call that named no layout is still tied to the one its
  // chart was found in. The service is moved only in the next statement, when the check no longer
  // needs it.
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
  // Uses the checked chart's title and instrument, so the sentence shown for approval names the
  // same chart as the two keys above.
  preview.insert_or_assign(
      "restatement",
      json::Value(trade_panel_restatement(input, chart.title, chart.instrument.str(), checked->account_name)));
  co_return json::Value(std::move(preview));
}

host::ToolFuture<protocol::TradePanelOutput> TradeGetPanelHandler::run(Input input, host::ToolContext&) const {
  auto service = service_;
  co_return co_await trade_get_panel(std::move(service), std::move(input));
}

std::optional<std::string> TradeGetPanelHandler::summary(const Output& output) const {
  if (output.ticket.sizing == protocol::TicketSizing::risk)
    return fmt::format("{} \u00b7 ${} at risk", output.tile_id, plain_decimal(output.ticket.risk));
  return fmt::format("{} \u00b7 {} contracts", output.tile_id, output.ticket.qty);
}

host::ToolFuture<protocol::WorkspaceDockOutput> TradeSetPanelHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  auto accounts = accounts_;
  // The origin is copied from the context, so the queued request keeps it independently of the
  // context.
  co_return co_await trade_set_panel(std::move(service), std::move(accounts), ctx.origin, std::move(input));
}

host::ToolFuture<json::Value> TradeSetPanelHandler::preview(Input input, host::ToolContext&) const {
  auto service = service_;
  // The lister is copied along with the service because the preview looks the account up too, in
  // order to show its display name.
  auto accounts = accounts_;
  co_return co_await trade_panel_preview(std::move(service), std::move(accounts), std::move(input));
}

std::optional<std::string> TradeSetPanelHandler::summary(const Output& output) const {
  // trade_set_panel always sets the tile id; the fallback covers an answer whose request has none.
  const auto& tile = output.request.tile_id;
  return fmt::format("Trade panel of {} \u00b7 {}", tile ? *tile : std::string(kActiveChart), output.layout_id);
}

ToolSpec trade_get_panel_spec() {
  return ToolSpec::make("trade.get_panel", "Read the Trade panel", ToolRisk::read)
      .with_description(std::string(kGetPanelDescription))
      .with_activity_label("Read the Trade panel");
}

// Marked as modifying and with changes to be confirmed, in line with the description's promise
// that the user is asked first. Dropping with_confirm_changes would leave that text claiming more
// than the spec declares.
ToolSpec trade_set_panel_spec() {
  return ToolSpec::make("trade.set_panel", "Set up the Trade panel", ToolRisk::modify)
      .with_description(std::string(kSetPanelDescription))
      .with_activity_label("Set up the Trade panel")
      .with_confirm_changes();
}

}  // namespace corvane::runtime::layout
