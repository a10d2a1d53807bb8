/*
 * Puts a chart into a link group, or takes it out, and brings symbols into line. The link text is
 * checked before the edit; inside it, either every chart takes the group and the target's symbol,
 * or the target alone joins and adopts the symbol of a chart already there. move_to makes each
 * symbol change, so marks and view are dropped in the same way on both paths.
 */
#include "runtime/layout/chart/chart_link.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;

namespace {

// ---- messages ----
constexpr std::string_view kBadLink = "link must be 1, 2, 3, 4 or null, not {}";

// The chart shows `instrument` from now on; its marks and view stay with the old one.
void move_to(ChartState& chart, const core::InstrumentId& instrument) {
  // A chart already on the symbol keeps its annotations and viewport.
  if (chart.instrument == instrument) return;
  chart.instrument = instrument;
  chart.annotations.clear();
  chart.viewport.reset();
}

}  // namespace

boost::asio::awaitable<Answer<protocol::ChartChangeOutput>> set_chart_link(std::shared_ptr<LayoutService> service,
                                                                           core::Origin origin,
                                                                           protocol::ChartSetLinkInput input) {
  std::optional<std::string> group;
  if (input.link) {
    // Surrounding white space is allowed: " 2 " is stored as "2", while "", "5" and "12" are
    // refused. The message quotes the untrimmed input as JSON text.
    auto trimmed = core::trim_unicode_whitespace(*input.link);
    if (trimmed.size() != 1 || trimmed[0] < '1' || trimmed[0] > '4')
      co_return std::unexpected(invalid_input(fmt::format(fmt::runtime(kBadLink), json::to_text(json::Value(*input.link)))));
    group = std::string(trimmed);
  }
  const bool all = input.all.value_or(false);
  std::string target_id;
  auto change = [&](Layout& layout) -> Answer<void> {
    auto target = target_chart(layout, tile_view(input.tile_id));
    if (!target) return std::unexpected(std::move(target).error());
    ChartState& chart = **target;
    // Kept for the answer, since the input may leave the tile out.
    target_id = chart.tile_id;
    if (all) {
      const core::InstrumentId symbol = chart.instrument;
      for (auto& [id, member] : layout.charts) {
        member.link_group = group;
        // Unlinking all charts clears their groups but leaves each on its own symbol.
        if (group) move_to(member, symbol);
      }
      return {};
    }
    std::optional<core::InstrumentId> shown;
    // The target is skipped so that rejoining its own group cannot pick its own symbol. If no
    // other chart is in the group, shown stays empty and the target keeps its symbol.
    if (group)
      for (const auto& [id, member] : layout.charts)
        if (id != target_id && member.link_group == group) {
          shown = member.instrument;
          break;
        }
    chart.link_group = group;
    if (shown) move_to(chart, *shown);
    return {};
  };
  Edit edit{input.layout_id, "chart.set_link", std::move(origin), input.tile_id, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return chart_by_id(*committed, target_id);
}

std::string chart_link_summary(const protocol::ChartChangeOutput& output) {
  const auto& c = output.chart;
  // An empty group is handled first because the format below dereferences it.
  if (!c.link_group) return c.tile_id + " unlinked";
  return fmt::format("{} on link {} \u00b7 {}", c.tile_id, *c.link_group, c.instrument.str());
}

host::ToolFuture<protocol::ChartChangeOutput> SetLinkHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await set_chart_link(std::move(service), ctx.origin, std::move(input));
}

host::ToolSpec set_link_spec() {
  return catalogue_spec("chart.set_link");
}

}  // namespace corvane::runtime::layout
