#include "protocol/templates.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<TemplateLayer>) {
  using L = TemplateLayer;
  static const json::Record r =
      json::record<L>("TemplateLayer",
                      "One indicator of a template: its kind, its params (`{inputs, style, height}`, stored complete)\n"
                      "and whether it is shown.")
          .field("kind", &L::kind, "Indicator kind (`ema`, `rsi`): a kind with an indicator declaration.")
          .field("params", &L::params, "The indicator's params, as `chart.add_layer` takes them.")
          .defaulted()
          .field("visible", &L::visible, "Shown (a hidden indicator stays listed on the chart).")
          .defaulted(true);
  return r;
}

const json::Record& json_decl(json::Tag<ChartTemplate>) {
  using T = ChartTemplate;
  static const json::Record r =
      json::record<T>("ChartTemplate", "A saved chart setup.")
          .field("id", &T::id, "Stable id (`scalp`, `scalp-2`); a rename keeps it.")
          .field("name", &T::name, "The user's name for it (`Scalp`).")
          .field("chartType", &T::chart_type, "The chart type it sets; absent leaves the chart's type as it is.")
          .skip_if_none()
          .field("layers", &T::layers, "The indicators, bottom to top; sub-pane indicators in pane order.")
          .defaulted();
  return r;
}

}  // namespace corvane::protocol
