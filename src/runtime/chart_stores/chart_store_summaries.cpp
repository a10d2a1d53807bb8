/*
 * Turns the answers of the chart-store tools into one-line texts. The wording sits in the format
 * strings at the top, and each function fills one of them from the answer or document it is given.
 * Placeholders are filled by position, so a change to a form must be matched in the function that
 * uses it.
 */
#include "runtime/chart_stores/chart_store_summaries.hpp"

#include <fmt/format.h>

#include "runtime/layout/chart/chart_summaries.hpp"

namespace corvane::runtime::chart_stores {

namespace {

// ---- summary forms ----
constexpr std::string_view kTemplatesForm = "{} templates \u00b7 {}";
// Fills the second placeholder of the list form: three templates with the default named Scalp read
// "3 templates · default Scalp".
constexpr std::string_view kDefaultNamed = "default {}";
constexpr std::string_view kNoDefault = "no default";
constexpr std::string_view kTemplateSavedForm = "{} {} \u00b7 {} indicators";
constexpr std::string_view kDrawingSavedForm = "{} {} \u00b7 {}";
constexpr std::string_view kDrawingAppliedForm = "{} {} on {}";
constexpr std::string_view kDrawingTemplatesForm = "{} drawing templates";
constexpr std::string_view kDrawingDefaultForm = "new {} drawings: {}";
constexpr std::string_view kBuiltInLook = "built-in";
constexpr std::string_view kPresetsForm = "{} presets \u00b7 {} defaults";
constexpr std::string_view kPresetSavedForm = "{} {} \u00b7 {}";
constexpr std::string_view kReplaced = "replaced";
constexpr std::string_view kSaved = "saved";

std::string_view saved_word(bool replaced) { return replaced ? kReplaced : kSaved; }

}  // namespace

std::string template_list_summary(const protocol::ChartTemplates& doc) {
  // The stored default is an id, so its name has to be looked up. An id that matches no template
  // falls through to the "no default" wording.
  if (doc.default_id)
    for (const auto& t : doc.templates)
      if (t.id == *doc.default_id)
        return fmt::format(kTemplatesForm, doc.templates.size(), fmt::format(kDefaultNamed, t.name));
  return fmt::format(kTemplatesForm, doc.templates.size(), kNoDefault);
}

std::string template_saved_summary(const protocol::ChartTemplateSavedOutput& out) {
  return fmt::format(kTemplateSavedForm, saved_word(out.replaced), out.template_.name, out.template_.layers.size());
}

std::string drawing_template_saved_summary(const protocol::DrawingTemplateSavedOutput& out) {
  return fmt::format(kDrawingSavedForm, saved_word(out.replaced), out.template_.name,
                     layout::drawing_kind_words(out.template_.kind));
}

std::string drawing_template_applied_summary(const protocol::ChartDrawingOutput& out) {
  return fmt::format(kDrawingAppliedForm, layout::drawing_kind_words(out.drawing.kind), out.drawing.id, out.tile_id);
}

std::string drawing_templates_summary(const protocol::DrawingTemplates& doc) {
  return fmt::format(kDrawingTemplatesForm, doc.templates.size());
}

std::string drawing_default_summary(const protocol::DrawingDefaultOutput& out) {
  // The explicit string_view gives both branches one type. It points into `out`, which outlives
  // the call.
  return fmt::format(kDrawingDefaultForm, layout::drawing_kind_words(out.kind),
                     out.template_ ? std::string_view(out.template_->name) : kBuiltInLook);
}

std::string presets_summary(const protocol::IndicatorPresets& doc) {
  // Counts what `doc` holds, so a document filtered to one indicator gives that indicator's
  // counts.
  return fmt::format(kPresetsForm, doc.presets.size(), doc.defaults.size());
}

std::string preset_saved_summary(const protocol::ChartIndicatorPresetSavedOutput& out) {
  return fmt::format(kPresetSavedForm, saved_word(out.replaced), out.preset.name, out.preset.indicator);
}

}  // namespace corvane::runtime::chart_stores
