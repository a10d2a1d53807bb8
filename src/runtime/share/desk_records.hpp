/*
 * Pairs each plain struct with a json_decl overload for its JSON description, and joins the
 * structs into two std::variants, one for what to share and one for what was added. The overloads
 * sit in the structs' own namespace, where argument-dependent lookup can find them through Tag<T>.
 * A link passes through ShareOpenInput and SharedItem when it is only looked at, and through
 * ShareAddInput and ShareAddOutput when it is added.
 */
#pragma once
// The records of the three setup tools: what `share.setup` is asked to pack, what
// `share.open` reads from a link and what `share.add` adds. Inputs refuse keys they do
// not declare. Plain values, safe from any thread.
#include <optional>
#include <string>
#include <variant>

#include "core/json/fwd.hpp"
#include "protocol/chart_tools.hpp"
#include "protocol/layout.hpp"
#include "protocol/templates.hpp"
#include "runtime/share/setup_words.hpp"

namespace corvane::runtime::share {

struct ShareIndicatorInput {
  std::string layout_id;
  std::string tile_id;
  std::string layer_id;
  friend bool operator==(const ShareIndicatorInput&, const ShareIndicatorInput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ShareIndicatorInput>);

struct ShareCustomIndicatorInput {
  std::string id;
  friend bool operator==(const ShareCustomIndicatorInput&, const ShareCustomIndicatorInput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ShareCustomIndicatorInput>);

struct ShareTemplateInput {
  std::string id;
  friend bool operator==(const ShareTemplateInput&, const ShareTemplateInput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ShareTemplateInput>);

struct ShareLayoutInput {
  std::string layout_id;
  friend bool operator==(const ShareLayoutInput&, const ShareLayoutInput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ShareLayoutInput>);

// Tagged by `kind`: "indicator", "custom_indicator", "template" or "layout".
using ShareSetupInput =
    std::variant<ShareIndicatorInput, ShareCustomIndicatorInput, ShareTemplateInput, ShareLayoutInput>;
// The variant is a standard type, but lookup still reaches this overload because its alternatives
// belong to this namespace.
const core::json::Union& json_decl(core::json::Tag<ShareSetupInput>);

struct ShareOpenInput {
  std::string url;
  friend bool operator==(const ShareOpenInput&, const ShareOpenInput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ShareOpenInput>);

// Carries no settings: the setup itself stays in FetchedShare, and this holds only what describes
// it.
struct SharedItem {
  std::string id;
  std::string url;
  std::string kind;
  std::string title;
  SetupDisplay display;
  friend bool operator==(const SharedItem&, const SharedItem&) = default;
};
const core::json::Record& json_decl(core::json::Tag<SharedItem>);

struct ShareAddInput {
  std::string url;
  // The input doesn't say what kind the link holds, so the record can't demand a chart for an
  // indicator. Code that adds one has to handle a missing workspace or tile itself.
  std::optional<std::string> layout_id;
  std::optional<std::string> tile_id;
  friend bool operator==(const ShareAddInput&, const ShareAddInput&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ShareAddInput>);

struct AddedIndicator {
  protocol::ChartChangeOutput chart;
};
const core::json::Record& json_decl(core::json::Tag<AddedIndicator>);

struct AddedTemplate {
  protocol::ChartTemplates templates;
  std::string template_id;
  // None when no chart was named and the template was only saved.
  std::optional<protocol::ChartChangeOutput> applied;
};
const core::json::Record& json_decl(core::json::Tag<AddedTemplate>);

struct AddedLayout {
  protocol::Layout layout;
};
const core::json::Record& json_decl(core::json::Tag<AddedLayout>);

// Tagged by `kind`: "indicator", "template" or "layout".
using ShareAddOutput = std::variant<AddedIndicator, AddedTemplate, AddedLayout>;
const core::json::Union& json_decl(core::json::Tag<ShareAddOutput>);

}  // namespace corvane::runtime::share
