/*
 * Answers the workspace document tools by turning each request into calls on the layout service or
 * the settings. Save and revert meet in document_edit, which builds one edit that copies either
 * working to baseline or baseline to working and hands it to the service. Showing a workspace
 * edits no layout: it checks the id against the service's list, then writes two settings in a
 * fixed order. The handlers are thin adapters that pass on the input and, where a change is made
 * under a name, the caller's origin. A refusal from the service or the settings goes back to the
 * caller as it came.
 */
#include "runtime/layout/workspaces/workspace_documents.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolSpec;

namespace {

// ---- messages ----
constexpr std::string_view kNoWorkspace = "no workspace {} (layout.list lists them)";

// Shared body of save and revert: the flag picks the reason and which of two hooks the edit
// carries, never both. The answer's id and revision come from the committed layout, so the caller
// sees the number the edit was given.
boost::asio::awaitable<Answer<protocol::LayoutSaveOutput>> document_edit(std::shared_ptr<LayoutService> service,
                                                                         core::Origin origin,
                                                                         protocol::WorkspaceDocumentInput input,
                                                                         bool revert) {
  // The edit's ordinary step succeeds without touching the layout, because the whole change is
  // made by the hook set below.
  auto unchanged = [](Layout&) -> Answer<void> { return {}; };
  Edit edit{input.layout_id, revert ? "workspace.revert" : "workspace.save", std::move(origin), std::nullopt,
            unchanged, {}};
  if (revert) {
    // The saved version comes back whole; the edit then numbers it.
    edit.from_baseline = [](Layout& working, const Layout& baseline) { working = baseline; };
  } else {
    // The mirror of the revert hook: here the working copy is the read-only source, so saving
    // replaces the baseline and leaves charts and views as they are.
    edit.baseline_step = [](Layout& baseline, const Layout& working) { baseline = working; };
  }
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  co_return protocol::LayoutSaveOutput{committed->id, committed->revision};
}

}  // namespace

boost::asio::awaitable<Answer<protocol::LayoutSaveOutput>> save_workspace(std::shared_ptr<LayoutService> service,
                                                                          core::Origin origin,
                                                                          protocol::WorkspaceDocumentInput input) {
  co_return co_await document_edit(std::move(service), std::move(origin), std::move(input), false);
}

boost::asio::awaitable<Answer<protocol::LayoutSaveOutput>> revert_workspace(std::shared_ptr<LayoutService> service,
                                                                            core::Origin origin,
                                                                            protocol::WorkspaceDocumentInput input) {
  co_return co_await document_edit(std::move(service), std::move(origin), std::move(input), true);
}

// Both checks come before the first write, so an unknown id changes no setting. The two writes are
// separate calls, not one transaction, and nothing here undoes the first when the second is
// refused.
boost::asio::awaitable<Answer<protocol::UiShowWorkspaceOutput>> show_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    protocol::UiShowWorkspaceInput input) {
  // Trimming comes first because the comparison below is exact: " ws-1 " finds "ws-1". The trimmed
  // id is also what is stored, returned and named in the error.
  const std::string id(core::trim_unicode_whitespace(input.layout_id));
  const auto listed = service->list();
  const bool known = std::ranges::any_of(listed.layouts, [&](const auto& l) { return l.id == id; });
  // Missing settings get the same not_found answer as an unknown id, which also keeps the calls
  // below from using a null pointer.
  if (!known || !settings)
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format(fmt::runtime(kNoWorkspace), id)));
  // The origin is copied here because the second write still needs it; that one may move it.
  auto shown = co_await settings->set("ui.workspace", json::Value(id), origin);
  if (!shown) co_return std::unexpected(std::move(shown).error());
  // The workspace is written first: a refused area leaves the new workspace set.
  auto area = co_await settings->set("ui.area", json::Value("desk"), std::move(origin));
  if (!area) co_return std::unexpected(std::move(area).error());
  // An earlier value that is not a string, or is empty, counts as no previous workspace: "ws-1" is
  // returned, "" leaves the field unset.
  std::optional<std::string> previous;
  if (shown->previous.is_string() && !shown->previous.as_string().empty()) previous = shown->previous.as_string();
  co_return protocol::UiShowWorkspaceOutput{id, std::move(previous)};
}

host::ToolFuture<protocol::Layout> LayoutGetHandler::run(Input input, host::ToolContext&) const {
  co_return service_->get_layout(std::move(input.layout_id));
}

std::optional<std::string> LayoutGetHandler::summary(const Output& output) const {
  return fmt::format("{} \u00b7 rev {} \u00b7 {} charts", output.name, output.revision, output.charts.size());
}

host::ToolFuture<protocol::LayoutListOutput> LayoutListHandler::run(Input, host::ToolContext&) const {
  co_return service_->list();
}

std::optional<std::string> LayoutListHandler::summary(const Output& output) const {
  return fmt::format("{} layouts", output.layouts.size());
}

host::ToolFuture<protocol::LayoutDeleteOutput> LayoutDeleteHandler::run(Input input, host::ToolContext&) const {
  // The coroutine holds its own reference, so the service lives through the wait even if the
  // handler is gone by then.
  auto service = service_;
  // The id is passed without a move, since the answer below still needs it.
  auto deleted = co_await service->delete_layout(input.layout_id);
  if (!deleted) co_return std::unexpected(std::move(deleted).error());
  co_return protocol::LayoutDeleteOutput{std::move(input.layout_id)};
}

std::optional<std::string> LayoutDeleteHandler::summary(const Output& output) const {
  return output.layout_id + " deleted";
}

host::ToolFuture<protocol::LayoutSaveOutput> WorkspaceDocumentHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await document_edit(std::move(service), ctx.origin, std::move(input), revert_);
}

// The output looks the same for both tools, so the wording has to come from the handler's own
// flag.
std::optional<std::string> WorkspaceDocumentHandler::summary(const Output& output) const {
  return output.layout_id + (revert_ ? " back to saved" : " saved");
}

host::ToolFuture<protocol::UiShowWorkspaceOutput> ShowWorkspaceHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  auto settings = settings_;
  co_return co_await show_workspace(std::move(service), std::move(settings), ctx.origin, std::move(input));
}

ToolSpec layout_get_spec() {
  return catalogue_spec("layout.get");
}

ToolSpec layout_list_spec() {
  return catalogue_spec("layout.list");
}

ToolSpec layout_delete_spec() {
  return catalogue_spec("layout.delete");
}

// The same name is the reason document_edit gives for a save, as "workspace.revert" is for a
// revert; change them together.
ToolSpec workspace_save_spec() {
  return catalogue_spec("workspace.save");
}

ToolSpec workspace_revert_spec() {
  return catalogue_spec("workspace.revert");
}

ToolSpec show_workspace_spec() {
  return catalogue_spec("ui.show_workspace");
}

}  // namespace corvane::runtime::layout
