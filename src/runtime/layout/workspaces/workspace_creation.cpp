/*
 * Turns requests for a new workspace or a copy of one into a committed layout. Both paths first
 * read the ids and names in use, settle a name and a free id, fill a Layout and hand it to
 * create_and_show_workspace, which reserves the id, commits the content as one edit and, when
 * asked, points the settings at the result. The handlers at the end only pass their services and
 * the call's origin into these coroutines. Id and name choice work on a snapshot, so the
 * reservation step decides whether the id is still free.
 */
#include "runtime/layout/workspaces/workspace_creation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/settings/settings_readers.hpp"
#include "runtime/layout/workspace_module.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolSpec;

namespace {

// ---- messages ----
constexpr std::string_view kNeedsAName = "a workspace needs a name";
// The leading space belongs to the suffix, since copy_name appends it directly to the source's
// name.
constexpr std::string_view kCopySuffix = " copy";
constexpr std::string_view kNoDefaultTemplate = "a new workspace's chart starts without its default template";
constexpr std::size_t kNameChars = 60;

auto logger() { return log("corvane_runtime::layout"); }

// A given name trimmed and cut to its first 60 characters; blank is refused.
Answer<std::string> given_name(std::string_view name);

// Digits come out lowest first and are reversed at the end: 71 is 1*36 + 35, collected as "z1" and
// returned as "ws-1z". The do-while makes 0 yield "ws-0" rather than a bare prefix. Callers pass
// no negative number, which the cast would turn into a huge one.
std::string base36_id(std::int64_t n) {
  std::string digits;
  auto value = static_cast<std::uint64_t>(n);
  do {
    const auto d = static_cast<int>(value % 36);
    digits.push_back(static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)));
    value /= 36;
  } while (value != 0);
  std::ranges::reverse(digits);
  return "ws-" + digits;
}

// The first `limit` characters (not bytes) of a UTF-8 text.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    std::size_t len = 1;
    core::decode_utf8(text, pos, len);
    // Advancing by at least one byte ends the loop even if the decoder reports a length of 0; the
    // min below keeps the cut inside the text if the last length runs past its end.
    pos += std::max<std::size_t>(len, 1);
  }
  return std::string(text.substr(0, std::min(pos, text.size())));
}

// Trimming comes before the cut, so surrounding blanks don't use up the 60 characters. The name is
// not compared with those in use; only names made up here are kept distinct.
Answer<std::string> given_name(std::string_view name) {
  const auto trimmed = core::trim_unicode_whitespace(name);
  if (trimmed.empty()) return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, std::string(kNeedsAName)));
  return first_chars(trimmed, kNameChars);
}

// Whole milliseconds, rounded down (1,999,999 ns gives 1), with a clock reading below zero raised
// to 0 so that base36_id gets a valid start.
std::int64_t clock_millis(const LayoutService& service) {
  return std::max<std::int64_t>(service.utc_now().ns / 1'000'000, 0);
}

// Counting starts after the number of workspaces and gaps below it are not filled: with "Workspace
// 1" and "Workspace 3" in use, it tries 3, finds it taken and returns "Workspace 4". The list is
// finite, so the loop ends.
std::string numbered_name(std::size_t count, const std::vector<std::string>& names) {
  for (std::size_t n = count + 1;; ++n) {
    std::string name = fmt::format("Workspace {}", n);
    if (std::ranges::find(names, name) == names.end()) return name;
  }
}

// The instrument of the active (else first) chart of a layout, when it has a chart.
std::optional<std::string> chart_of(const LayoutService& service, const std::string& layout_id) {
  // A layout that can't be read counts as having no chart, because the caller only wants a hint
  // for the new chart's instrument.
  auto layout = service.get_layout(layout_id);
  if (!layout) return std::nullopt;
  const auto* chart = layout->find_chart(std::nullopt);
  if (!chart) return std::nullopt;
  return chart->instrument.str();
}

// Copies of "Desk" become "Desk copy", then "Desk copy 2", "Desk copy 3". A copy of "Desk copy"
// starts a new series with "Desk copy copy".
std::string copy_name(const std::string& source_name, const std::vector<std::string>& names) {
  const std::string base = source_name + std::string(kCopySuffix);
  auto taken = [&](const std::string& name) { return std::ranges::find(names, name) != names.end(); };
  if (!taken(base)) return base;
  for (int n = 2;; ++n) {
    std::string numbered = fmt::format("{} {}", base, n);
    if (!taken(numbered)) return numbered;
  }
}

// The source's dock for the copy: panels bound to the source name the copy, and no
// pending desk request (open tiles, dock operations) travels with it.
json::Value copy_dock(const json::Value& dock, const std::string& source_id, const std::string& copy_id) {
  json::Value copy = dock;
  if (!copy.is_object()) return copy;
  if (auto* panels = copy.as_object().find("panels"); panels && panels->is_object()) {
    for (auto& [key, panel] : panels->as_object()) {
      if (!panel.is_object()) continue;
      auto* params = panel.as_object().find("params");
      if (!params || !params->is_object()) continue;
      auto* bound = params->as_object().find("layoutId");
      // Only a binding equal to the source's id is rewritten; a panel bound to some other
      // workspace keeps that binding in the copy.
      if (bound && bound->is_string() && bound->as_string() == source_id) *bound = json::Value(copy_id);
    }
  }
  if (auto* corvane = copy.as_object().find("corvane"); corvane && corvane->is_object()) {
    corvane->as_object().erase("open");
    corvane->as_object().erase("ops");
  }
  return copy;
}

}  // namespace

// Steps upward from the start until an id is unused: from 35 with "ws-z" taken, the result is
// "ws-10". The id is free only with respect to the list passed in.
std::string new_workspace_id(std::int64_t start, std::span<const std::string> existing) {
  for (std::int64_t n = std::max<std::int64_t>(start, 0);; ++n) {
    std::string id = base36_id(n);
    if (std::ranges::find(existing, id) == existing.end()) return id;
  }
}

boost::asio::awaitable<Answer<protocol::WorkspaceCreatedOutput>> create_and_show_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    Layout layout, bool show, std::string reason) {
  // Id and name are copied out first because the layout is moved into the edit below, while both
  // are still needed for the results.
  const std::string id = layout.id;
  const std::string name = layout.name;
  // The id was free when it was made; a workspace made meanwhile under it is never
  // written over.
  if (!service->add_placeholder(id, name))
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::conflict, fmt::format("layout {} was created meanwhile", id)));
  // The guard is made only after the reservation succeeded, so the conflict return above leaves
  // the workspace that holds the id alone. Until keep() is called after the commit, the entry
  // counts as provisional.
  PlaceholderGuard placeholder(service, id, true);
  auto change = [layout = std::move(layout)](Layout& working) -> Answer<void> {
    working.name = layout.name;
    working.dock = layout.dock;
    working.charts = layout.charts;
    working.active_chart_id = layout.active_chart_id;
    // The trade part starts as null, for a duplicate too, and is not taken from the layout passed
    // in.
    working.trade = json::Value();
    return {};
  };
  // A new workspace opens as it was made: nothing of it is unsaved.
  auto as_saved = [](Layout& baseline, const Layout& working) { baseline = working; };
  Edit edit{id, std::move(reason), origin, std::nullopt, std::move(change), std::move(as_saved)};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  placeholder.keep();
  // Settings are needed only for showing, so a caller that passes show as false may have none.
  // From here on the workspace is committed, and an error returned below does not undo it.
  if (!show) co_return protocol::WorkspaceCreatedOutput{id, name, false};
  if (!settings)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, "the window's settings are not available"));
  // The workspace id is stored before the area switches to the desk, so the desk is not brought up
  // while the setting still names the previous workspace. The origin is copied here and moved only
  // in the last write.
  auto shown = co_await settings->set("ui.workspace", json::Value(id), origin);
  if (!shown) co_return std::unexpected(std::move(shown).error());
  auto area = co_await settings->set("ui.area", json::Value("desk"), std::move(origin));
  if (!area) co_return std::unexpected(std::move(area).error());
  co_return protocol::WorkspaceCreatedOutput{id, name, true};
}

// Picks the source, then builds the copy under a fresh id. Charts keep their ids, which is why the
// source's active chart id can be carried over unchanged.
boost::asio::awaitable<Answer<protocol::WorkspaceCreatedOutput>> duplicate_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    protocol::WorkspaceDuplicateInput input) {
  const std::string shown = settings ? settings->get_string("ui.workspace") : std::string();
  std::string source_id;
  if (input.layout_id) source_id = std::string(core::trim_unicode_whitespace(*input.layout_id));
  // An id of blanks only is treated like a missing one: the workspace named by the settings comes
  // next, then the service's active one.
  if (source_id.empty()) source_id = !shown.empty() ? shown : service->active_id();
  auto source = service->get_layout(source_id);
  if (!source) co_return std::unexpected(std::move(source).error());
  const auto existing = service->ids_and_names();

  std::string name;
  if (input.name) {
    auto given = given_name(*input.name);
    if (!given) co_return std::unexpected(std::move(given).error());
    name = std::move(*given);
  } else {
    name = copy_name(source->name, existing.names);
  }
  const std::string id = new_workspace_id(clock_millis(*service), existing.ids);

  Layout copy;
  copy.id = id;
  copy.name = std::move(name);
  copy.active_chart_id = source->active_chart_id;
  if (!source->dock.is_null()) copy.dock = copy_dock(source->dock, source->id, id);
  copy.charts = std::move(source->charts);
  co_return co_await create_and_show_workspace(std::move(service), std::move(settings), std::move(origin),
                                               std::move(copy), input.show.value_or(true), "workspace.duplicate");
}

// The chart's instrument comes from the request, else from the first settings candidate that
// resolves. If neither gives one, the workspace is still created, without a chart.
boost::asio::awaitable<Answer<protocol::WorkspaceCreatedOutput>> create_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings,
    std::shared_ptr<chart_stores::ChartTemplateStore> templates, core::Origin origin,
    protocol::WorkspaceCreateInput input) {
  const auto existing = service->ids_and_names();
  std::string name;
  if (input.name) {
    auto given = given_name(*input.name);
    if (!given) co_return std::unexpected(std::move(given).error());
    name = std::move(*given);
  } else {
    name = numbered_name(existing.names.size(), existing.names);
  }

  std::optional<core::InstrumentId> instrument;
  const std::string asked(input.instrument ? core::trim_unicode_whitespace(*input.instrument) : std::string_view());
  if (!asked.empty()) {
    auto resolved = co_await service->resolve_instrument(asked);
    // An instrument the caller asked for must resolve or the whole call fails, whereas a candidate
    // that doesn't resolve further down is just skipped.
    if (!resolved) co_return std::unexpected(std::move(resolved).error());
    instrument = std::move(*resolved);
  } else if (settings) {
    const std::string shown = settings->get_string("ui.workspace");
    const std::string shown_id = shown.empty() ? service->active_id() : shown;
    const auto active = chart_of(*service, shown_id);
    std::optional<std::string> latest = active;
    if (!latest) {
      // When the shown workspace has no chart, the most recently updated one supplies the hint;
      // with an empty list max_element returns end and the hint stays empty.
      const auto listed = service->list();
      const auto newest = std::ranges::max_element(listed.layouts, {}, [](const auto& l) { return l.updated_at; });
      if (newest != listed.layouts.end()) latest = chart_of(*service, newest->id);
    }
    for (const auto& candidate : settings::new_chart_instrument_candidates(*settings, active, latest)) {
      auto resolved = co_await service->resolve_instrument(candidate);
      if (!resolved) continue;
      instrument = std::move(*resolved);
      break;
    }
  }

  // Five minutes holds unless the request names a timeframe or the stored setting parses; an
  // unreadable setting leaves it in place.
  core::Timeframe timeframe{5, core::TimeUnit::minutes};
  if (input.timeframe) {
    timeframe = *input.timeframe;
  } else if (settings) {
    if (auto stored = core::Timeframe::parse(settings->get_string("chart.defaultTimeframe"))) timeframe = *stored;
  }

  const std::string id = new_workspace_id(clock_millis(*service), existing.ids);
  Layout layout;
  layout.id = id;
  layout.name = std::move(name);
  if (instrument) {
    ChartState chart = new_tile("chart-1", "Chart 1", std::move(*instrument), 1, {});
    chart.timeframe = timeframe;
    if (templates) {
      const auto doc = templates->read();
      // A default id that matches no stored template ends up at end(), the same as having no
      // default.
      const auto it = doc.default_id ? std::ranges::find(doc.templates, *doc.default_id, &protocol::ChartTemplate::id)
                                     : doc.templates.end();
      if (it != doc.templates.end()) {
        std::optional<core::SessionId> session;
        if (const auto* agent = origin.agent()) session = agent->session_id;
        // The template is applied to a trial copy, so a failure leaves the plain chart untouched
        // and costs only a warning, not the workspace.
        ChartState with = chart;
        if (auto applied = protocol::apply_template_to_chart(with, *it, protocol::OverlayNamespace::user, session))
          chart = std::move(with);
        else
          logger()->warn("{} error={}", kNoDefaultTemplate, applied.error());
      }
    }
    layout.charts.emplace(chart.tile_id, std::move(chart));
    // Must equal the id given to new_tile above, or the active id would name no chart.
    layout.active_chart_id = "chart-1";
  }
  co_return co_await create_and_show_workspace(std::move(service), std::move(settings), std::move(origin),
                                               std::move(layout), input.show.value_or(true), "workspace.create");
}

host::ToolFuture<protocol::WorkspaceCreatedOutput> CreateWorkspaceHandler::run(Input input,
                                                                              host::ToolContext& ctx) const {
  // The method is const and the handler keeps its pointers for later calls, so copies are made and
  // moved into the coroutine, which then shares ownership across its suspensions.
  auto service = service_;
  auto settings = settings_;
  auto templates = templates_;
  co_return co_await create_workspace(std::move(service), std::move(settings), std::move(templates), ctx.origin,
                                      std::move(input));
}

// Name and id joined by a middle dot, as in "Desk · ws-1z".
std::optional<std::string> CreateWorkspaceHandler::summary(const Output& output) const {
  return fmt::format("{} \u00b7 {}", output.name, output.layout_id);
}

host::ToolFuture<protocol::WorkspaceCreatedOutput> DuplicateWorkspaceHandler::run(Input input,
                                                                                 host::ToolContext& ctx) const {
  auto service = service_;
  auto settings = settings_;
  co_return co_await duplicate_workspace(std::move(service), std::move(settings), ctx.origin, std::move(input));
}

std::optional<std::string> DuplicateWorkspaceHandler::summary(const Output& output) const {
  return fmt::format("{} \u00b7 {}", output.name, output.layout_id);
}

// The name must match a catalogue entry exactly, since catalogue_spec asserts that it exists.
ToolSpec create_workspace_spec() {
  return catalogue_spec("workspace.create");
}

ToolSpec duplicate_workspace_spec() {
  return catalogue_spec("workspace.duplicate");
}

}  // namespace corvane::runtime::layout
