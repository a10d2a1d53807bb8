#pragma once
// Workspaces as documents and the workspace the desk shows: layout.get and layout.list
// (reads), workspace.save (the working copy becomes the saved version), workspace.revert
// (the saved version comes back: charts, layers, drawings, views, dock), layout.delete
// (not the active layout) and ui.show_workspace (the settings `ui.workspace`, then
// `ui.area` "desk"; no layout changes). Save and revert run one edit each and raise the
// revision even when nothing else changes.
// Threading: the functions run on any task; the handlers are immutable once made.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/layout_tools.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::layout {

boost::asio::awaitable<Answer<protocol::LayoutSaveOutput>> save_workspace(std::shared_ptr<LayoutService> service,
                                                                          core::Origin origin,
                                                                          protocol::WorkspaceDocumentInput input);
boost::asio::awaitable<Answer<protocol::LayoutSaveOutput>> revert_workspace(std::shared_ptr<LayoutService> service,
                                                                            core::Origin origin,
                                                                            protocol::WorkspaceDocumentInput input);
boost::asio::awaitable<Answer<protocol::UiShowWorkspaceOutput>> show_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    protocol::UiShowWorkspaceInput input);

class LayoutGetHandler : public host::ServiceHandler<LayoutService, protocol::LayoutGetInput, protocol::Layout> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{name} · rev {revision} · {n} charts"
  std::optional<std::string> summary(const Output& output) const;
};

class LayoutListHandler
    : public host::ServiceHandler<LayoutService, protocol::LayoutListInput, protocol::LayoutListOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const;  // "{n} layouts"
};

class LayoutDeleteHandler
    : public host::ServiceHandler<LayoutService, protocol::LayoutDeleteInput, protocol::LayoutDeleteOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  std::optional<std::string> summary(const Output& output) const;  // "{id} deleted"
};

// workspace.save (revert false) and workspace.revert (revert true).
class WorkspaceDocumentHandler : public host::ServiceHandler<LayoutService, protocol::WorkspaceDocumentInput,
                                                             protocol::LayoutSaveOutput> {
 public:
  WorkspaceDocumentHandler(std::shared_ptr<LayoutService> service, bool revert)
      : ServiceHandler(std::move(service)), revert_(revert) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{id} saved" / "{id} back to saved"
  std::optional<std::string> summary(const Output& output) const;

 private:
  bool revert_;
};

class ShowWorkspaceHandler : public host::ServiceHandler<LayoutService, protocol::UiShowWorkspaceInput,
                                                         protocol::UiShowWorkspaceOutput> {
 public:
  ShowWorkspaceHandler(std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings)
      : ServiceHandler(std::move(service)), settings_(std::move(settings)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // The workspace now on the desk.
  std::optional<std::string> summary(const Output& output) const { return output.layout_id; }

 private:
  std::shared_ptr<settings::Settings> settings_;
};

host::ToolSpec layout_get_spec();
host::ToolSpec layout_list_spec();
host::ToolSpec layout_delete_spec();
host::ToolSpec workspace_save_spec();
host::ToolSpec workspace_revert_spec();
host::ToolSpec show_workspace_spec();

}  // namespace corvane::runtime::layout
