// The chart tools' registration, in the catalogue's order: one handler type over each
// tool function, and the tools' specs (name, title, risk, description, activity label).
#include <string>
#include <vector>

#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/layout/chart_summaries.hpp"
#include "runtime/layout/chart_tool_texts.hpp"
#include "runtime/layout/chart_tools.hpp"

namespace corvane::runtime::layout {

namespace {

// The line each answer of these tools leaves: a changed chart in the layers form, the
// removal count, the catalogue's available and listed kinds.
std::string answer_summary(const ChartChangeOutput& out) { return chart_layers_summary(out.chart); }
// The output type picks the overload. A tool with another output type needs one of its own before
// LayoutToolHandler's summary can compile for it.
std::string answer_summary(const protocol::RemovedOutput& out) { return removed_summary(out); }
std::string answer_summary(const protocol::LayerKindsOutput& out) { return layer_kinds_summary(out); }

// The signature has to match exactly: service, input and origin, all by value. add_layer takes a
// fourth argument and so does not fit, which is why it has a handler class of its own.
template <class In, class Out>
using ToolFunction = boost::asio::awaitable<Answer<Out>> (*)(std::shared_ptr<LayoutService>, In, core::Origin);

// A tool whose whole work is one function of the layout service, the input and the
// call's origin.
template <class In, class Out, ToolFunction<In, Out> Fn>
class LayoutToolHandler : public host::ServiceHandler<LayoutService, In, Out> {
 public:
  using host::ServiceHandler<LayoutService, In, Out>::ServiceHandler;
  // The coroutine holds its own shared_ptr, so the service outlives the call even if the handler
  // goes first. ctx is a reference and has to stay valid until origin has been copied out of it
  // for Fn. The method is const because one handler object serves every call of its tool.
  host::ToolFuture<Out> run(In input, host::ToolContext& ctx) const {
    auto service = this->service_;
    co_return co_await Fn(std::move(service), std::move(input), ctx.origin);
  }
  std::optional<std::string> summary(const Out& out) const { return answer_summary(out); }
};

// An empty activity leaves the label unset instead of setting an empty one: chart.set_symbol gives
// none, while chart.set_timeframe gives "Changed timeframe".
host::ToolSpec spec(std::string name, std::string title, host::ToolRisk risk, std::string_view description,
                    std::string_view activity = {}) {
  auto s = host::ToolSpec::make(std::move(name), std::move(title), risk).with_description(std::string(description));
  if (!activity.empty()) s.with_activity_label(std::string(activity));
  return s;
}

// Fn is a template argument, so each tool function gets its own handler type and no function
// pointer is stored. The handler is shared as const, and so its run and summary must be const.
template <class In, class Out, ToolFunction<In, Out> Fn>
std::shared_ptr<host::Tool> make(const std::shared_ptr<LayoutService>& service, host::ToolSpec spec) {
  return host::make_tool(std::move(spec), std::make_shared<const LayoutToolHandler<In, Out, Fn>>(service));
}

// chart.add_layer, with the source of the user's saved defaults.
class AddLayerHandler : public host::ServiceHandler<LayoutService, protocol::ChartAddLayerInput, ChartChangeOutput> {
 public:
  // Takes both arguments by value and moves them in, so the handler holds its own copy of the
  // defaults source.
  AddLayerHandler(std::shared_ptr<LayoutService> service, NewLayerParams defaults)
      : ServiceHandler(std::move(service)), defaults_(std::move(defaults)) {}
  // defaults_ is const here and add_layer takes it by value, so each call works on a copy and
  // calls running at once do not disturb the handler's own.
  host::ToolFuture<ChartChangeOutput> run(protocol::ChartAddLayerInput input, host::ToolContext& ctx) const {
    auto service = this->service_;
    co_return co_await add_layer(std::move(service), std::move(input), ctx.origin, defaults_);
  }
  std::optional<std::string> summary(const ChartChangeOutput& out) const { return answer_summary(out); }

 private:
  // May be empty; add_layer tests it and then uses the given params alone.
  NewLayerParams defaults_;
};

}  // namespace

// Makes eight tools over one shared service. Only chart.add_layer gets defaults, which is moved
// into its handler, so the parameter must not be used again after that entry. A new tool with the
// plain three-argument form needs one more make entry with its input type, output type and
// function; the order of the entries is the order of the returned vector.
std::vector<std::shared_ptr<host::Tool>> chart_setting_tools(const std::shared_ptr<LayoutService>& service,
                                                             NewLayerParams defaults) {
  using namespace protocol;
  using host::ToolRisk;
  // Shorthand for the seven tools that change a layout; chart.list_layer_kinds is the one
  // registered as read.
  const auto modify = ToolRisk::modify;
  return {
      make<ChartSetSymbolInput, ChartChangeOutput, &set_symbol>(
          service, spec("chart.set_symbol", "Change chart symbol", modify, texts::kSetSymbolDescription)),
      make<ChartSetTimeframeInput, ChartChangeOutput, &set_timeframe>(
          service, spec("chart.set_timeframe", "Change chart timeframe", modify, texts::kSetTimeframeDescription,
                        "Changed timeframe")),
      make<ChartSetChartTypeInput, ChartChangeOutput, &set_chart_type>(
          service, spec("chart.set_chart_type", "Change chart type", modify, texts::kSetChartTypeDescription,
                        "Changed chart type")),
      make<ChartSetHoursInput, ChartChangeOutput, &set_hours>(
          service,
          spec("chart.set_hours", "Change chart hours", modify, texts::kSetHoursDescription, "Changed chart hours")),
      host::make_tool(spec("chart.add_layer", "Add chart layer", modify, texts::kAddLayerDescription),
                      std::make_shared<const AddLayerHandler>(service, std::move(defaults))),
      make<LayerKindsInput, LayerKindsOutput, &list_layer_kinds>(
          service, spec("chart.list_layer_kinds", "List layer kinds", ToolRisk::read, texts::kListLayerKindsDescription)),
      make<ChartUpdateLayerInput, ChartChangeOutput, &update_layer>(
          service, spec("chart.update_layer", "Edit chart layer", modify, texts::kUpdateLayerDescription)),
      make<ChartRemoveLayerInput, RemovedOutput, &remove_layer>(
          service, spec("chart.remove_layer", "Remove chart layer", modify, texts::kRemoveLayerDescription)),
  };
}

}  // namespace corvane::runtime::layout
