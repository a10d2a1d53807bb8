// The chart tools' registration, in the catalogue's order: one handler type over each
// tool function, and the tools' specs (name, title, risk, description, activity label).
#include <string>

#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/layout/chart_tool_texts.hpp"
#include "runtime/layout/chart_tools.hpp"

namespace corvane::runtime::layout {

namespace {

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
};

host::ToolSpec spec(std::string name, std::string title, host::ToolRisk risk, std::string_view description,
                    std::string_view activity = {}) {
  auto s = host::ToolSpec::make(std::move(name), std::move(title), risk).with_description(std::string(description));
  if (!activity.empty()) s.with_activity_label(std::string(activity));
  return s;
}

template <class In, class Out, ToolFunction<In, Out> Fn>
std::expected<void, host::RegisterError> add(host::ToolRegistry& registry,
                                             const std::shared_ptr<LayoutService>& service, host::ToolSpec spec) {
  auto handler = std::make_shared<const LayoutToolHandler<In, Out, Fn>>(service);
  return registry.register_tool(host::make_tool(std::move(spec), std::move(handler)));
}

}  // namespace

std::expected<void, host::RegisterError> register_chart_tools(host::ToolRegistry& registry,
                                                               std::shared_ptr<LayoutService> service) {
  using namespace protocol;
  using host::ToolRisk;
  const auto modify = ToolRisk::modify;
  std::expected<void, host::RegisterError> done;
  auto then = [&](auto registered) {
    if (done && !registered) done = std::move(registered);
  };
  then(add<ChartSetSymbolInput, ChartChangeOutput, &set_symbol>(
      registry, service, spec("chart.set_symbol", "Change chart symbol", modify, texts::kSetSymbolDescription)));
  then(add<ChartSetTimeframeInput, ChartChangeOutput, &set_timeframe>(
      registry, service,
      spec("chart.set_timeframe", "Change chart timeframe", modify, texts::kSetTimeframeDescription,
           "Changed timeframe")));
  then(add<ChartSetChartTypeInput, ChartChangeOutput, &set_chart_type>(
      registry, service,
      spec("chart.set_chart_type", "Change chart type", modify, texts::kSetChartTypeDescription,
           "Changed chart type")));
  then(add<ChartSetHoursInput, ChartChangeOutput, &set_hours>(
      registry, service,
      spec("chart.set_hours", "Change chart hours", modify, texts::kSetHoursDescription, "Changed chart hours")));
  then(add<ChartAddLayerInput, ChartChangeOutput, &add_layer>(
      registry, service, spec("chart.add_layer", "Add chart layer", modify, texts::kAddLayerDescription)));
  then(add<LayerKindsInput, LayerKindsOutput, &list_layer_kinds>(
      registry, service,
      spec("chart.list_layer_kinds", "List layer kinds", ToolRisk::read, texts::kListLayerKindsDescription)));
  then(add<ChartUpdateLayerInput, ChartChangeOutput, &update_layer>(
      registry, service, spec("chart.update_layer", "Edit chart layer", modify, texts::kUpdateLayerDescription)));
  then(add<ChartRemoveLayerInput, RemovedOutput, &remove_layer>(
      registry, service, spec("chart.remove_layer", "Remove chart layer", modify, texts::kRemoveLayerDescription)));
  return done;
}

}  // namespace corvane::runtime::layout
