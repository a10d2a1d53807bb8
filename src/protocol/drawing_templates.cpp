/*
 * Turns the look of a chart drawing between the forms it is held in: a drawing, a tool's inputs, a
 * stored template, a `styles` entry and a change to a drawing. DrawingLook is the middle form: the
 * from_ builders fill it, and make_drawing_template, to_json and to_update carry it on. The stored
 * list is read through from_json, searched with find, changed with upsert and written back with
 * serialize. A change touches only the DrawingTemplates value in memory, so the caller has to
 * store it. The json_decl records map the structs to the JSON of the setting and the tools.
 */
#include "protocol/drawing_templates.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/unicode_case.hpp"
#include "protocol/drawing_checks.hpp"
#include "protocol/templates.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<DrawingTemplate>) {
  using T = DrawingTemplate;
  // The record is built on the first call and shared afterwards; a function-local static is
  // initialised once even when threads race. Modifiers such as defaulted and skip_if_none act on
  // the field declared just before them, so their place in the chain matters.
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
  // serialize writes through this record, while from_json walks the array itself, so that one bad
  // entry costs only that entry and not the whole list.
  static const json::Record r =
      json::record<D>("DrawingTemplates",
                      "The `chart.drawingTemplates` setting, and what the template tools return: every template in\n"
                      "the order it was first saved.")
          .field("templates", &D::templates, "The templates, every kind's.")
          .defaulted();
  return r;
}

// Each entry is read, checked and repaired on its own, then appended only once everything required
// has passed. A value that is no object, or whose `templates` is missing or no array, gives an
// empty list.
DrawingTemplates DrawingTemplates::from_json(const json::Value& value) {
  DrawingTemplates out;
  const json::Value* list = value.is_object() ? value.find("templates") : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  for (const json::Value& item : list->as_array()) {
    // Counts kept entries, not those seen: with 3 bad entries among the first 203, the 203rd can
    // still be kept as number 200.
    if (out.templates.size() >= kMaxDrawingTemplates) break;
    auto read = json::from_value<DrawingTemplate>(item);
    if (!read) continue;
    auto name = check_template_name(read->name);
    if (!name || read->id.empty()) continue;
    // Ids must differ across the whole list, names only within a kind, so a trend line and another
    // kind may both have a "Session level". The checked name is compared, not the raw one, since
    // the checked one is what gets stored.
    const bool repeated = std::any_of(out.templates.begin(), out.templates.end(), [&](const DrawingTemplate& t) {
      return t.id == read->id || (t.kind == read->kind && core::names_equal(t.name, *name));
    });
    if (repeated) continue;
    read->name = std::move(*name);
    // The stored style is laid over the kind's default through apply_input, so it passes the same
    // checks as a tool's style. An entry refused here was never appended, so a later one with the
    // same id or name can still be kept.
    DrawingStyle style = DrawingStyle::default_for(read->kind);
    if (!style.apply_input(DrawingStyleInput{read->style.color, read->style.width, read->style.line, read->style.extend}))
      continue;
    read->style = std::move(style);
    // A label that does not fit the kind is cleared but the entry stays; from_template then falls
    // back to the kind's default label.
    if (read->label) {
      DrawingLabel look = *read->label;
      look.text.clear();  // a template keeps a look, never words
      auto fitted = DrawingLabel::fit_to_kind(read->kind, look);
      read->label = fitted ? std::optional<DrawingLabel>(std::move(*fitted)) : std::nullopt;
    }
    if (read->levels) {
      // For a kind without levels this is a default Checked, which holds an empty vector and
      // counts as a success. That is why the next line tests the kind again before keeping the
      // result. For a Fibonacci kind, levels 1, 0.5, 1 come back as 0.5, 1.
      auto levels = is_fibonacci(read->kind) ? check_levels(*read->levels) : Checked<std::vector<double>>();
      read->levels = is_fibonacci(read->kind) && levels ? std::optional(std::move(*levels)) : std::nullopt;
    }
    out.templates.push_back(std::move(*read));
  }
  return out;
}

json::Value DrawingTemplates::serialize() const { return json::to_value(*this); }

// ---- Looks ----

namespace {

// The builders below share this rule, so a look has a label exactly when its kind takes one.
// from_inputs relies on that when it tests look.label instead of the kind.
bool takes_label(DrawingKind kind) { return kind != DrawingKind::text && kind != DrawingKind::measure; }

// Copies the levels into a vector the look owns. Other kinds get nullopt rather than an empty
// list, because to_json and to_update read a present value as levels to write.
std::optional<std::vector<double>> default_levels_of(DrawingKind kind) {
  if (!is_fibonacci(kind)) return std::nullopt;
  auto levels = default_levels(kind);
  return std::vector<double>(levels.begin(), levels.end());
}

// Takes the label by value, so clearing the words leaves the caller's drawing or template as it
// was.
DrawingLabel look_of(DrawingLabel label) {
  label.text.clear();
  return label;
}

}  // namespace

DrawingLook builtin_drawing_look(DrawingKind kind) {
  DrawingLook look;
  look.style = DrawingStyle::default_for(kind);
  if (takes_label(kind)) look.label = DrawingLabel::default_for(kind);
  look.levels = default_levels_of(kind);
  return look;
}

DrawingLook DrawingLook::from_drawing(const Drawing& drawing) {
  DrawingLook look;
  look.style = drawing.style;
  if (takes_label(drawing.kind))
    look.label = look_of(drawing.label.value_or(DrawingLabel::default_for(drawing.kind)));
  // Missing levels are filled in from the defaults, so a look of a Fibonacci drawing carries its
  // levels explicitly and does not depend on the defaults later.
  if (is_fibonacci(drawing.kind)) look.levels = drawing.levels ? drawing.levels : default_levels_of(drawing.kind);
  return look;
}

// Starts from the built-in look and lays the given parts over it in the order style, label,
// levels. The first failure returns its message and the partly changed look is discarded.
Checked<DrawingLook> DrawingLook::from_inputs(DrawingKind kind, const std::optional<DrawingStyleInput>& style,
                                              const std::optional<DrawingLabelInput>& label,
                                              const std::optional<std::vector<double>>& levels) {
  DrawingLook look = builtin_drawing_look(kind);
  if (style) {
    if (auto ok = look.style.apply_input(*style); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (label) {
    if (!look.label) return std::unexpected(fmt::format("{} takes no label", name(kind)));
    // Words in the input are dropped from a copy before it is applied, so they neither reach the
    // look nor cause a refusal.
    DrawingLabelInput without_words = *label;
    without_words.text.reset();
    if (auto ok = look.label->apply_input(kind, without_words); !ok) return std::unexpected(std::move(ok.error()));
  }
  if (levels) {
    // check_levels knows nothing of kinds, so the kind has to be tested here. Given levels replace
    // the default ones as a whole; they are not merged.
    if (!is_fibonacci(kind)) return std::unexpected(fmt::format("{} takes no levels", name(kind)));
    auto checked = check_levels(*levels);
    if (!checked) return std::unexpected(std::move(checked.error()));
    look.levels = std::move(*checked);
  }
  return look;
}

DrawingLook DrawingLook::from_template(const DrawingTemplate& t) {
  DrawingLook look;
  look.style = t.style;
  // Words are cleared again because a DrawingTemplate is a plain struct that can be filled without
  // passing through from_json or make_drawing_template.
  if (takes_label(t.kind)) look.label = look_of(t.label.value_or(DrawingLabel::default_for(t.kind)));
  if (is_fibonacci(t.kind)) look.levels = t.levels ? t.levels : default_levels_of(t.kind);
  return look;
}

// The style's own object is the base, and `label` and `levels` are added beside its keys. A
// missing part leaves its key out instead of writing null.
json::Value DrawingLook::to_json() const {
  json::Value out = json::to_value(style);
  if (label) {
    json::Value l = json::to_value(*label);
    // The label's record covers the whole label, words included, so the key is taken out after
    // conversion.
    if (l.is_object()) l.as_object().erase("text");
    out["label"] = std::move(l);
  }
  if (levels) out["levels"] = json::to_value(*levels);
  return out;
}

// Every style field is set, so nothing of the drawing's old style shows through. The label's text
// stays unset in the change, which is what keeps the drawing's words.
ChartUpdateDrawingInput DrawingLook::to_update(std::string drawing_id, std::optional<std::string> tile_id,
                                               std::optional<std::string> layout_id) const {
  ChartUpdateDrawingInput change;
  change.tile_id = std::move(tile_id);
  change.layout_id = std::move(layout_id);
  change.drawing_id = std::move(drawing_id);
  change.style = DrawingStyleInput{style.color, style.width, style.line, style.extend};
  if (label) {
    DrawingLabelInput l;
    // The colour is given a value even when the look has none of its own; left unset like the
    // text, it would keep the drawing's present label colour.
    l.color = label->color.value_or("");
    l.size = label->size;
    l.bold = label->bold;
    l.italic = label->italic;
    l.align = label->align;
    l.position = label->position;
    l.show_price = label->show_price;
    // A look has levels only for Fibonacci kinds, so their presence decides whether show_levels is
    // sent.
    if (levels) l.show_levels = label->show_levels;
    change.label = std::move(l);
  }
  change.levels = levels;
  return change;
}

// Only the label's words are removed; the id, the name and the fit of look to kind are taken as
// given, so callers check them first.
DrawingTemplate make_drawing_template(std::string id, std::string name, DrawingKind kind, DrawingLook look) {
  DrawingTemplate t;
  t.id = std::move(id);
  t.name = std::move(name);
  t.kind = kind;
  t.style = std::move(look.style);
  if (look.label) t.label = look_of(std::move(*look.label));
  t.levels = std::move(look.levels);
  return t;
}

// Ids are tried over the whole list before any name, so a template whose name equals another's id
// is reached only by its own id. The result is a copy; editing it does not change the list.
Checked<DrawingTemplate> DrawingTemplates::find(std::string_view reference, std::optional<DrawingKind> kind) const {
  const auto of_kind = [&](const DrawingTemplate& t) { return !kind || t.kind == *kind; };
  for (const auto& t : templates)
    if (t.id == reference && of_kind(t)) return t;
  // Pointers into `templates` are enough here, as nothing changes the vector before they are used.
  std::vector<const DrawingTemplate*> named;
  for (const auto& t : templates)
    if (of_kind(t) && core::names_equal(t.name, reference)) named.push_back(&t);
  if (named.size() == 1) return *named.front();
  if (named.empty()) {
    if (kind)
      return std::unexpected(fmt::format("no drawing template {} for {}; chart.list_drawing_templates lists them",
                                         reference, name(*kind)));
    return std::unexpected(fmt::format("no drawing template {}; chart.list_drawing_templates lists them", reference));
  }
  // Names are unique within a kind, so several matches normally mean that no kind was given. Two
  // matches of kinds A and B read "2 templates are named Session level (A, B): give its kind or
  // its id".
  std::string kinds;
  for (const auto* t : named) kinds += fmt::format("{}{}", kinds.empty() ? "" : ", ", name(t->kind));
  return std::unexpected(
      fmt::format("{} templates are named {} ({}): give its kind or its id", named.size(), reference, kinds));
}

Checked<DrawingTemplates::Upserted> DrawingTemplates::upsert(DrawingTemplate t) {
  for (auto& existing : templates) {
    if (existing.kind != t.kind || !core::names_equal(existing.name, t.name)) continue;
    // The stored id wins over the one passed in, so references to the template by id still hold.
    // It must be copied before the move overwrites `existing`. Callers should use the id in the
    // returned `stored`, not their own.
    t.id = existing.id;
    existing = std::move(t);
    return Upserted{existing, true};
  }
  // The limit is tested after the search, so a full list of 200 still accepts a replacement and
  // refuses only an addition.
  if (templates.size() >= kMaxDrawingTemplates)
    return std::unexpected(std::string("at most 200 drawing templates: delete one first"));
  // The new id is not compared with the others, so the caller must pass an unused one; from_json
  // would drop the later of two equal ids.
  templates.push_back(std::move(t));
  return Upserted{templates.back(), false};
}

json::Value styles_with_look(const std::optional<json::Value>& styles, DrawingKind kind,
                             const std::optional<DrawingLook>& look) {
  // Works on a copy, so the settings value passed in is untouched until the caller stores the
  // result.
  json::Value out = styles && styles->is_object() ? *styles : json::Value::object();
  const std::string key(name(kind));
  // The entry is replaced whole, not merged, so a label or levels from the former look cannot
  // linger. Removing a kind that has no entry changes nothing.
  if (look) out.as_object().insert_or_assign(key, look->to_json());
  else out.as_object().erase(key);
  return out;
}

// ---- Tool records ----

const json::Record& json_decl(json::Tag<ChartListDrawingTemplatesInput>) {
  using I = ChartListDrawingTemplatesInput;
  // Tool inputs end with refuse_unknown, so a misspelt key is reported; the stored records above
  // and the outputs do not ask for it.
  static const json::Record r =
      json::record<I>("ChartListDrawingTemplatesInput", "`chart.list_drawing_templates` input.")
          .field("kind", &I::kind, "Only this kind's (default: every kind's).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartSaveDrawingTemplateInput>) {
  using I = ChartSaveDrawingTemplateInput;
  // any_of_keys requires `drawingId` or `kind`, because a look is either taken from a drawing or
  // built for a known kind.
  static const json::Record r =
      json::record<I>("ChartSaveDrawingTemplateInput",
                      "`chart.save_drawing_template` input: the look of a drawing on a chart (`drawingId`), or one\n"
                      "given here (`kind` with `style`, `label`, `levels` over the built-in look), under a name. A\n"
                      "template of that kind and name is replaced.")
          .field("name", &I::name,
                 "Template name (1–48 characters). Its kind's template with this name (any case) is replaced.")
          .min_length(1)
          .max_length(kMaxTemplateNameChars)
          .field("drawingId", &I::drawing_id, "Save this drawing's look (from chart.get_state).")
          .defaulted()
          .min_length(1)
          .field("tileId", &I::tile_id, "The drawing's chart tile (default: the active chart).")
          .defaulted()
          .field("layoutId", &I::layout_id, "Layout id (default: the active layout).")
          .defaulted()
          .field("kind", &I::kind, "Without a drawing: the kind it styles.")
          .defaulted()
          .field("style", &I::style, "Without a drawing: the style, over the kind's built-in one.")
          .defaulted()
          .field("label", &I::label, "Without a drawing: the label's look, over the kind's default (no text).")
          .defaulted()
          .field("levels", &I::levels, "Without a drawing: a Fibonacci drawing's levels.")
          .defaulted()
          .field("newDrawings", &I::new_drawings, "Also make it what new drawings of its kind take.")
          .defaulted(false)
          .any_of_keys({{"drawingId"}, {"kind"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<DrawingTemplateSavedOutput>) {
  using O = DrawingTemplateSavedOutput;
  // `template` is a C++ keyword, hence the member template_ behind the plain JSON key.
  static const json::Record r =
      json::record<O>("DrawingTemplateSavedOutput", "`chart.save_drawing_template` output.")
          .field("template", &O::template_, "The saved template.")
          .field("replaced", &O::replaced, "A template of that kind and name was replaced.")
          .field("newDrawings", &O::new_drawings, "New drawings of its kind now take it.");
  return r;
}

const json::Record& json_decl(json::Tag<ChartApplyDrawingTemplateInput>) {
  using I = ChartApplyDrawingTemplateInput;
  // `drawingId` and `template` have no default and must be given. No kind is asked for, since the
  // drawing already has one.
  static const json::Record r =
      json::record<I>("ChartApplyDrawingTemplateInput", "`chart.apply_drawing_template` input.")
          .field("tileId", &I::tile_id, "Chart tile id (default: the active chart).")
          .defaulted()
          .field("layoutId", &I::layout_id, "Layout id (default: the active layout).")
          .defaulted()
          .field("drawingId", &I::drawing_id, "The drawing (from chart.get_state).")
          .field("template", &I::template_,
                 "The template's id or name (of the drawing's kind), or `built-in` for the kind's built-in\nlook.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartSetDefaultDrawingTemplateInput>) {
  using I = ChartSetDefaultDrawingTemplateInput;
  // Both keys are optional alone, but any_of_keys refuses an input with neither, which would not
  // say which kind to change.
  static const json::Record r =
      json::record<I>("ChartSetDefaultDrawingTemplateInput",
                      "`chart.set_default_drawing_template` input: what new drawings of a kind take.")
          .field("template", &I::template_,
                 "The template's id or name; absent (with `kind`): the kind's built-in look again.")
          .defaulted()
          .field("kind", &I::kind,
                 "The kind (needed without a template, or to tell two kinds' templates of one name apart).")
          .defaulted()
          .any_of_keys({{"template"}, {"kind"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<DrawingDefaultOutput>) {
  using O = DrawingDefaultOutput;
  static const json::Record r =
      json::record<O>("DrawingDefaultOutput", "`chart.set_default_drawing_template` output.")
          .field("kind", &O::kind, "The kind.")
          .field("template", &O::template_,
                 "The template new drawings of the kind take now; none: the built-in look.");
  return r;
}

const json::Record& json_decl(json::Tag<ChartRenameDrawingTemplateInput>) {
  using I = ChartRenameDrawingTemplateInput;
  // `template` and `kind` have the shape of find's two arguments: without a kind, a name shared by
  // two kinds is ambiguous, while an id is not.
  static const json::Record r =
      json::record<I>("ChartRenameDrawingTemplateInput", "`chart.rename_drawing_template` input.")
          .field("template", &I::template_, "The template's id or name.")
          .field("kind", &I::kind, "Its kind, to tell two kinds' templates of one name apart.")
          .defaulted()
          .field("name", &I::name, "The new name (1–48 characters, not another of its kind's).")
          .min_length(1)
          .max_length(kMaxTemplateNameChars)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartDeleteDrawingTemplateInput>) {
  using I = ChartDeleteDrawingTemplateInput;
  static const json::Record r =
      json::record<I>("ChartDeleteDrawingTemplateInput", "`chart.delete_drawing_template` input.")
          .field("template", &I::template_, "The template's id or name.")
          .field("kind", &I::kind, "Its kind, to tell two kinds' templates of one name apart.")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::protocol
