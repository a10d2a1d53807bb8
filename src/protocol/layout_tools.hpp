#pragma once
// Inputs and outputs of the tools that read, list, save, revert, delete, create and copy
// whole workspace layouts. Inputs refuse keys they do not have; a field absent or null
// is not given and takes the default its description states. Plain values, safe from
// any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/timeframe.hpp"
#include "protocol/chart.hpp"
#include "protocol/layout.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct LayoutGetInput {
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<LayoutGetInput>);

// Takes nothing: `{}` (or `[]`) is its only value.
struct LayoutListInput {};
const json::Record& json_decl(json::Tag<LayoutListInput>);

struct LayoutListOutput {
  std::vector<LayoutSummary> layouts;  // by id
  std::string active_id;
};
const json::Record& json_decl(json::Tag<LayoutListOutput>);

// workspace.save and workspace.revert.
struct WorkspaceDocumentInput {
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<WorkspaceDocumentInput>);

struct LayoutSaveOutput {
  std::string layout_id;
  std::uint64_t revision = 0;  // after the write
};
const json::Record& json_decl(json::Tag<LayoutSaveOutput>);

// Deletion has no default layout: the id is required.
struct LayoutDeleteInput {
  std::string layout_id;
};
const json::Record& json_decl(json::Tag<LayoutDeleteInput>);

struct LayoutDeleteOutput {
  std::string layout_id;
};
const json::Record& json_decl(json::Tag<LayoutDeleteOutput>);

// The parts of a layout the desk saves. What is given replaces the stored part of that
// name; a `dock` or `trade` given as null is not given, so a save never clears either.
struct LayoutSaveInput {
  std::optional<std::string> layout_id;
  std::optional<std::uint64_t> expected_revision;  // conflict unless the stored one equals it
  std::optional<std::string> name;
  std::optional<json::Value> dock;
  std::optional<std::string> active_chart_id;
  std::optional<std::map<std::string, ChartState>> charts;  // replaces the whole chart set
  std::optional<json::Value> trade;
  friend bool operator==(const LayoutSaveInput&, const LayoutSaveInput&) = default;
};
const json::Record& json_decl(json::Tag<LayoutSaveInput>);

// `instrument` is an id or a symbol as the user writes it; the tool resolves it.
struct WorkspaceCreateInput {
  std::optional<std::string> name;
  std::optional<std::string> instrument;
  std::optional<core::Timeframe> timeframe;
  std::optional<bool> show;
  friend bool operator==(const WorkspaceCreateInput&, const WorkspaceCreateInput&) = default;
};
const json::Record& json_decl(json::Tag<WorkspaceCreateInput>);

struct WorkspaceDuplicateInput {
  std::optional<std::string> layout_id;
  std::optional<std::string> name;
  std::optional<bool> show;
  friend bool operator==(const WorkspaceDuplicateInput&, const WorkspaceDuplicateInput&) = default;
};
const json::Record& json_decl(json::Tag<WorkspaceDuplicateInput>);

struct WorkspaceCreatedOutput {
  std::string layout_id;
  std::string name;
  bool shown = false;
};
const json::Record& json_decl(json::Tag<WorkspaceCreatedOutput>);

}  // namespace corvane::protocol
