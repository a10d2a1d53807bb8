/*
 * Describes the setup tools' inputs and outputs to the JSON layer: the key of each member, the
 * text that explains it and how strict reading is. Each function builds its description into a
 * function-local static on its first call and returns a reference to that one object from then on,
 * so C++ makes first use thread-safe and callers share it without copying. The two unions pick a
 * variant by the `kind` key, and each variant has its own record here, so a new variant needs a
 * record, an entry in its union and an alternative in the header's std::variant.
 */
#include "runtime/share/desk_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::runtime::share {

namespace json = core::json;

namespace {
// Shared by the four input records and their union, so that the name a variant gives can't drift
// from the union's own.
constexpr const char* kInput = "ShareSetupInput";
// Ties the three `share.add` results to ShareAddOutput in the same way.
constexpr const char* kAdded = "ShareAddOutput";
// A link, with room for what is pasted around it.
constexpr std::size_t kUrlBytes = 4096;
}  // namespace

// The ids narrow down step by step: a workspace, a tile in it, a layer on that tile. None is
// marked defaulted(), unlike the chart ids of ShareAddInput.
const json::Record& json_decl(json::Tag<ShareIndicatorInput>) {
  using R = ShareIndicatorInput;
  static const json::Record r = json::struct_variant<R>(kInput, "Indicator",
                                                        "An indicator on a chart, with that chart's settings for it.")
                                    .field("layoutId", &R::layout_id, "The workspace (`default`).")
                                    .field("tileId", &R::tile_id, "The chart tile (`chart-1`).")
                                    .field("layerId", &R::layer_id, "The indicator's layer id on that chart.")
                                    .refuse_unknown();
  return r;
}

// Names no chart: with default settings there is nothing to take from one.
const json::Record& json_decl(json::Tag<ShareCustomIndicatorInput>) {
  static const json::Record r =
      json::struct_variant<ShareCustomIndicatorInput>(
          kInput, "CustomIndicator", "A custom indicator from the Indicators area, at its default settings.")
          .field("id", &ShareCustomIndicatorInput::id, "Its id (`ci_…`).")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ShareTemplateInput>) {
  static const json::Record r =
      json::struct_variant<ShareTemplateInput>(kInput, "Template", "One of the user's chart templates.")
          .field("id", &ShareTemplateInput::id, "Its id.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ShareLayoutInput>) {
  static const json::Record r =
      json::struct_variant<ShareLayoutInput>(kInput, "Layout",
                                             "A workspace: its charts, their indicators and how the desk is arranged.")
          .field("layoutId", &ShareLayoutInput::layout_id, "The workspace (`default`).")
          .refuse_unknown();
  return r;
}

// `kind` takes four values here, though a packed setup knows three: PortableSetup has no
// `custom_indicator`. Each description repeats the one on the variant's own record word for word,
// so a change to one belongs in the other too.
const json::Union& json_decl(json::Tag<ShareSetupInput>) {
  static const json::Union u =
      json::tagged_union<ShareSetupInput>(kInput, "kind",
                                          "`share.setup` input: the indicator, template or workspace to share by its "
                                          "settings.")
          .variant<ShareIndicatorInput>("indicator", "An indicator on a chart, with that chart's settings for it.")
          .variant<ShareCustomIndicatorInput>("custom_indicator",
                                              "A custom indicator from the Indicators area, at its default settings.")
          .variant<ShareTemplateInput>("template", "One of the user's chart templates.")
          .variant<ShareLayoutInput>("layout", "A workspace: its charts, their indicators and how the desk is arranged.");
  return u;
}

// The limit counts the raw text, before read_share_link trims it and cuts off a fragment or query.
const json::Record& json_decl(json::Tag<ShareOpenInput>) {
  static const json::Record r =
      json::record<ShareOpenInput>("ShareOpenInput", "`share.open` input: a link someone shared, as pasted.")
          .field("url", &ShareOpenInput::url, "The link as pasted (`https://corvane.app/s/Ab3dEf6hIj9k`).")
          .input_bytes(kUrlBytes)
          .refuse_unknown();
  return r;
}

// Neither this record nor the `share.add` results call refuse_unknown(), which the inputs do.
const json::Record& json_decl(json::Tag<SharedItem>) {
  using R = SharedItem;
  static const json::Record r =
      json::record<R>("SharedItem", "`share.open` output: what the link holds, before anything is added.")
          .field("id", &R::id, "The share's id, the last part of the link.")
          .field("url", &R::url, "The link, normalised.")
          .field("kind", &R::kind, "Indicator, template or workspace.")
          .field("title", &R::title, "What its page calls it.")
          .field("display", &R::display, "What it is, in words.");
  return r;
}

// Each modifier acts on the field just before it: input_bytes on `url`, the two defaulted() calls
// on `layoutId` and `tileId`. Moving a field without its modifier would change which keys may be
// left out.
const json::Record& json_decl(json::Tag<ShareAddInput>) {
  using R = ShareAddInput;
  static const json::Record r =
      json::record<R>("ShareAddInput", "`share.add` input: add what a shared link holds to this Corvane.")
          .field("url", &R::url, "The link, as `share.open` read it.")
          .input_bytes(kUrlBytes)
          .field("layoutId", &R::layout_id, "The workspace of the chart an indicator or template goes on.")
          .defaulted()
          .field("tileId", &R::tile_id, "The chart an indicator or template goes on; a template without one is only saved.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<AddedIndicator>) {
  static const json::Record r = json::struct_variant<AddedIndicator>(kAdded, "Indicator", "The indicator is on the chart.")
                                    .field("chart", &AddedIndicator::chart, "The chart after the indicator was added.");
  return r;
}

// `applied` is left out when it is none, so a template that was only saved answers with
// `templates` and `templateId` alone. Whoever reads the result tests for the key, not for null.
const json::Record& json_decl(json::Tag<AddedTemplate>) {
  using R = AddedTemplate;
  static const json::Record r =
      json::struct_variant<R>(kAdded, "Template",
                              "The template is in the user's templates, and on the chart when one was named.")
          .field("templates", &R::templates, "Every template, with the new one.")
          .field("templateId", &R::template_id, "The new template's id.")
          .field("applied", &R::applied, "The chart after the template was applied, when a chart was named.")
          .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<AddedLayout>) {
  static const json::Record r =
      json::struct_variant<AddedLayout>(kAdded, "Layout", "The workspace is saved as a new one of the user's.")
          .field("layout", &AddedLayout::layout, "The new workspace.");
  return r;
}

// The `kind` values are the three that setup_kind gives, so a link and what was added from it are
// named alike. These descriptions also repeat those of the variants' records.
const json::Union& json_decl(json::Tag<ShareAddOutput>) {
  static const json::Union u =
      json::tagged_union<ShareAddOutput>(kAdded, "kind", "`share.add` output: what was added, for the desk to show at once.")
          .variant<AddedIndicator>("indicator", "The indicator is on the chart.")
          .variant<AddedTemplate>("template", "The template is in the user's templates, and on the chart when one was named.")
          .variant<AddedLayout>("layout", "The workspace is saved as a new one of the user's.");
  return u;
}

}  // namespace corvane::runtime::share
