/*
 * Declares the JSON form of the inputs and outputs of the whole-layout tools. Each declaration
 * ties a key to a struct member, and the modifiers that follow a field, such as defaulted and
 * min_length, apply to that field. Inputs end with refuse_unknown, so a misspelt key fails instead
 * of being silently ignored; outputs do not set it. Each table is a function-local static, built
 * on first call and shared afterwards.
 */
#include "protocol/layout_tools.hpp"

#include "core/json/declare.hpp"
#include "protocol/chart_target_decl.hpp"

namespace corvane::protocol {

// kLayoutIdText is shared with the other inputs here that fall back in the same way, so their
// descriptions stay alike.
const json::Record& json_decl(json::Tag<LayoutGetInput>) {
  static const json::Record r = json::record<LayoutGetInput>("LayoutGetInput")
                                    .field("layoutId", &LayoutGetInput::layout_id, kLayoutIdText)
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<LayoutListInput>) {
  // With no fields declared, refuse_unknown turns away an object with any key at all.
  static const json::Record r =
      json::record<LayoutListInput>("LayoutListInput",
                                    "`layout.list` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<LayoutListOutput>) {
  using O = LayoutListOutput;
  // activeId travels beside the list because LayoutSummary has no field that marks the active
  // layout.
  static const json::Record r =
      json::record<O>("LayoutListOutput")
          .field("layouts", &O::layouts, "Every stored layout, by id.")
          .field("activeId", &O::active_id,
                 "The active (default) layout: the one the UI opens and chart tools target by default.");
  return r;
}

// One type serves both tools, so a field added for saving would be accepted by reverting as well.
const json::Record& json_decl(json::Tag<WorkspaceDocumentInput>) {
  static const json::Record r =
      json::record<WorkspaceDocumentInput>("WorkspaceDocumentInput", "`workspace.save` and `workspace.revert` input.")
          .field("layoutId", &WorkspaceDocumentInput::layout_id, kLayoutIdText)
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<LayoutSaveOutput>) {
  // A client can send this revision back as expectedRevision in its next save to detect a change
  // made in between.
  static const json::Record r = json::record<LayoutSaveOutput>("LayoutSaveOutput")
                                    .field("layoutId", &LayoutSaveOutput::layout_id, "Layout id.")
                                    .field("revision", &LayoutSaveOutput::revision, "New revision.");
  return r;
}

const json::Record& json_decl(json::Tag<LayoutDeleteInput>) {
  // layoutId is not defaulted, so leaving it out is an error and cannot fall back to the active
  // layout.
  static const json::Record r = json::record<LayoutDeleteInput>("LayoutDeleteInput")
                                    .field("layoutId", &LayoutDeleteInput::layout_id,
                                           "The layout to delete. The active layout cannot be deleted.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<LayoutDeleteOutput>) {
  // Echoes the id, since there is no layout left to return a revision for.
  static const json::Record r = json::record<LayoutDeleteOutput>("LayoutDeleteOutput")
                                    .field("layoutId", &LayoutDeleteOutput::layout_id, "The layout deleted.");
  return r;
}

const json::Record& json_decl(json::Tag<LayoutSaveInput>) {
  using I = LayoutSaveInput;
  // Every field is defaulted, so a save may name just the parts it changes. If revision 7 is
  // stored, an expectedRevision of 6 is a conflict, while omitting it overwrites. The given charts
  // are the full set: sending only chart-1 when chart-1 and chart-2 are stored drops chart-2. The
  // min_length belongs to activeChartId, which therefore cannot be an empty string.
  static const json::Record r =
      json::record<I>("LayoutSaveInput",
                      "`layout.save` input. Saves the UI-owned parts of a layout: name, dock tree, active chart and\n"
                      "the set of chart tiles (new tiles get default chart state; removed tiles are dropped).")
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .field("expectedRevision", &I::expected_revision,
                 "Fails with `conflict` unless the stored revision equals this. Omit it to overwrite\n"
                 "whatever revision is stored.")
          .defaulted()
          .field("name", &I::name, "New name.")
          .defaulted()
          .field("dock", &I::dock, "Opaque dock tree (dockview JSON).")
          .defaulted()
          .field("activeChartId", &I::active_chart_id, "Active chart tile.")
          .defaulted()
          .min_length(1)
          .field("charts", &I::charts,
                 "Full chart states to store, keyed by tile id. When present it replaces the chart set.")
          .defaulted()
          .field("trade", &I::trade,
                 "Opaque trade setup (the Trade panel's account, quantity, entry and OCO), owned by the UI.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceCreateInput>) {
  using I = WorkspaceCreateInput;
  // instrument is read as plain text because it may be a symbol that the tool still has to
  // resolve; timeframe is already typed. An empty name is refused, so the default name is reached
  // by omitting the key. show is an optional bool to keep absent, which means true, apart from an
  // explicit false.
  static const json::Record r =
      json::record<I>("WorkspaceCreateInput")
          .field("name", &I::name, "Its name (default `Workspace N`).")
          .defaulted()
          .min_length(1)
          .field("instrument", &I::instrument,
                 "Its chart's instrument, id or symbol. Default: the instrument last charted, or the "
                 "market.defaultInstrument\nsetting when set; with neither, the workspace opens with no chart.")
          .defaulted()
          .field("timeframe", &I::timeframe, "Its chart's interval (default: the chart.defaultTimeframe setting).")
          .defaulted()
          .field("show", &I::show, "Show it on the desk (default true).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WorkspaceDuplicateInput>) {
  using I = WorkspaceDuplicateInput;
  // layoutId has its own description instead of kLayoutIdText because its default differs: the
  // workspace the desk shows comes first, then the default one.
  static const json::Record r =
      json::record<I>("WorkspaceDuplicateInput")
          .field("layoutId", &I::layout_id,
                 "The workspace to copy (default: the one the desk shows, else the default one).")
          .defaulted()
          .field("name", &I::name, "The copy's name (default `<name> copy`).")
          .defaulted()
          .min_length(1)
          .field("show", &I::show, "Show the copy on the desk (default true).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Shared by create and duplicate, so a caller handles both results alike. shown reports the
// outcome, not the request's show flag.
const json::Record& json_decl(json::Tag<WorkspaceCreatedOutput>) {
  using O = WorkspaceCreatedOutput;
  static const json::Record r =
      json::record<O>("WorkspaceCreatedOutput", "`workspace.create` and `workspace.duplicate` output.")
          .field("layoutId", &O::layout_id, "The new workspace's id.")
          .field("name", &O::name, "Its name.")
          .field("shown", &O::shown, "Whether the desk shows it now.");
  return r;
}

}  // namespace corvane::protocol
