// The chart tools' registration, in the catalogue's order: one handler type over each
// tool function; their ToolSpecs come from the catalogue.
#include <string>
#include <vector>

#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/layout/chart/chart_summaries.hpp"
#include "runtime/layout/chart/chart_tool_texts.hpp"
#include "runtime/layout/chart/chart_tools.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

namespace {

// The line each answer of these tools leaves: a changed chart in the layers form, the
// removal count, the catalogue's available and listed kinds.
std::string answer_summary(const ChartChangeOutput& out) { return chart_layers_summary(out.chart); }
std::string answer_summary(const protocol::RemovedOutput& out) { return removed_summary(out); }
std::string answer_summary(const protocol::LayerKindsOutput& out) { return layer_kinds_summary(out); }

template <class In, class Out>
using ToolFunction = boost::asio::awaitable<Answer<Out>> (*)(std::shared_ptr<LayoutService>, In, core::Origin);

// A tool whose whole work is one function of the layout service, the input and the
// call's origin.
template <class In, class Out, ToolFunction<In, Out> Fn>
class LayoutToolHandler : public host::ServiceHandler<LayoutService, In, Out> {
 public:
  using host::ServiceHandler<LayoutService, In, Out>::ServiceHandler;
  host::ToolFuture<Out> run(In input, host::ToolContext& ctx) const {
    auto service = this->service_;
    co_return co_await Fn(std::move(service), std::move(input), ctx.origin);
  }
  std::optional<std::string> summary(const Out& out) const { return answer_summary(out); }
};

template <class In, class Out, ToolFunction<In, Out> Fn>
std::shared_ptr<host::Tool> make(const std::shared_ptr<LayoutService>& service, host::ToolSpec spec) {
  return host::make_tool(std::move(spec), std::make_shared<const LayoutToolHandler<In, Out, Fn>>(service));
}

// chart.add_layer, with the source of the user's saved defaults.
class AddLayerHandler : public host::ServiceHandler<LayoutService, protocol::ChartAddLayerInput, ChartChangeOutput> {
 public:
  AddLayerHandler(std::shared_ptr<LayoutService> service, NewLayerParams defaults)
      : ServiceHandler(std::move(service)), defaults_(std::move(defaults)) {}
  host::ToolFuture<ChartChangeOutput> run(protocol::ChartAddLayerInput input, host::ToolContext& ctx) const {
    auto service = this->service_;
    co_return co_await add_layer(std::move(service), std::move(input), ctx.origin, defaults_);
  }
  std::optional<std::string> summary(const ChartChangeOutput& out) const { return answer_summary(out); }

 private:
  NewLayerParams defaults_;
};

}  // namespace

std::vector<std::shared_ptr<host::Tool>> chart_setting_tools(const std::shared_ptr<LayoutService>& service,
                                                             NewLayerParams defaults) {
  using namespace protocol;
  return {
      make<ChartSetSymbolInput, ChartChangeOutput, &set_symbol>(service, catalogue_spec("chart.set_symbol")),
      make<ChartSetTimeframeInput, ChartChangeOutput, &set_timeframe>(service, catalogue_spec("chart.set_timeframe")),
      make<ChartSetChartTypeInput, ChartChangeOutput, &set_chart_type>(service, catalogue_spec("chart.set_chart_type")),
      make<ChartSetHoursInput, ChartChangeOutput, &set_hours>(service, catalogue_spec("chart.set_hours")),
      host::make_tool(catalogue_spec("chart.add_layer"),
                      std::make_shared<const AddLayerHandler>(service, std::move(defaults))),
      make<LayerKindsInput, LayerKindsOutput, &list_layer_kinds>(service, catalogue_spec("chart.list_layer_kinds")),
      make<ChartUpdateLayerInput, ChartChangeOutput, &update_layer>(service, catalogue_spec("chart.update_layer")),
      make<ChartRemoveLayerInput, RemovedOutput, &remove_layer>(service, catalogue_spec("chart.remove_layer")),
  };
}

}  // namespace corvane::runtime::layout
