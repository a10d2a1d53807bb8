#include "protocol/drawing_templates.hpp"

#include <algorithm>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/unicode_case.hpp"
#include "protocol/drawing_checks.hpp"
#include "protocol/templates.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<DrawingTemplate>) {
  using T = DrawingTemplate;
  static const json::Record r =
      json::record<T>("DrawingTemplate", "A named look for drawings of one kind.")
          .field("id", &T::id, "Stable id (`session-level`, `session-level-2`); a rename keeps it.")
          .field("name", &T::name, "The user's name for it (`Session level`), unique among its kind's ignoring case.")
          .field("kind", &T::kind, "The kind of drawing it styles.")
          .field("style", &T::style, "Colour, width, dash and extension.")
          .field("label", &T::label, "The label's look (never its words); absent: the kind's default label.")
          .defaulted()
          .skip_if_none()
          .field("levels", &T::levels, "A Fibonacci drawing's levels.")
          .defaulted()
          .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<DrawingTemplates>) {
  using D = DrawingTemplates;
  static const json::Record r =
      json::record<D>("DrawingTemplates",
                      "The `chart.drawingTemplates` setting, and what the template tools return: every template in\n"
                      "the order it was first saved.")
          .field("templates", &D::templates, "The templates, every kind's.")
          .defaulted();
  return r;
}

DrawingTemplates DrawingTemplates::from_json(const json::Value& value) {
  DrawingTemplates out;
  const json::Value* list = value.is_object() ? value.find("templates") : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->as_array()) {
    if (out.templates.size() >= kMaxDrawingTemplates) break;
    auto read = json::from_value<DrawingTemplate>(item);
    if (!read) continue;
    auto name = check_template_name(read->name);
    if (!name || read->id.empty()) continue;
    const bool repeated = std::any_of(out.templates.begin(), out.templates.end(), [&](const DrawingTemplate& t) {
      return t.id == read->id || (t.kind == read->kind && core::names_equal(t.name, *name));
    });
    if (repeated) continue;
    read->name = std::move(*name);
    DrawingStyle style = DrawingStyle::default_for(read->kind);
    if (!style.apply_input(DrawingStyleInput{read->style.color, read->style.width, read->style.line, read->style.extend}))
      continue;
    read->style = std::move(style);
    if (read->label) {
      DrawingLabel look = *read->label;
      look.text.clear();  // a template keeps a look, never words
      auto fitted = DrawingLabel::fit_to_kind(read->kind, look);
      read->label = fitted ? std::optional<DrawingLabel>(std::move(*fitted)) : std::nullopt;
    }
    if (read->levels) {
      auto levels = is_fibonacci(read->kind) ? check_levels(*read->levels) : Checked<std::vector<double>>();
      read->levels = is_fibonacci(read->kind) && levels ? std::optional(std::move(*levels)) : std::nullopt;
    }
    out.templates.push_back(std::move(*read));
  }
  return out;
}

json::Value DrawingTemplates::serialize() const { return json::to_value(*this); }

}  // namespace corvane::protocol
