#pragma once
// New workspaces: the fresh "ws-…" id (new_workspace_id), workspace.duplicate (a copy of
// a workspace's charts and tiles under a new id and name, without its Trade panel setup
// or its pending desk requests) and the step that stores a new workspace and, unless told
// not to, shows it on the desk (`ui.workspace`, then `ui.area` "desk").
// Threading: the functions run on any task and take no lock of their own; the layout
// service and the settings take theirs for each call. The handler is immutable once made.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/layout_tools.hpp"
#include "runtime/chart_stores/chart_stores.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::layout {

// "ws-" and `start` (below 0: 0) in lower-case base 36, counting up while the id is
// among `existing` (compared byte for byte). Never fails.
std::string new_workspace_id(std::int64_t start, std::span<const std::string> existing);

// Stores `layout` as a new workspace (no Trade panel setup), then shows it unless `show`
// is false. A settings refusal comes after the store: the workspace stays. `reason` is the
// calling tool's name, for the layout event.
boost::asio::awaitable<Answer<protocol::WorkspaceCreatedOutput>> create_and_show_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    Layout layout, bool show, std::string reason);

boost::asio::awaitable<Answer<protocol::WorkspaceCreatedOutput>> duplicate_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    protocol::WorkspaceDuplicateInput input);

// workspace.create: a workspace with at most one chart ("chart-1" on the first default
// instrument that resolves, with the default chart template when there is one).
boost::asio::awaitable<Answer<protocol::WorkspaceCreatedOutput>> create_workspace(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings,
    std::shared_ptr<chart_stores::ChartTemplateStore> templates, core::Origin origin,
    protocol::WorkspaceCreateInput input);

class CreateWorkspaceHandler : public host::ServiceHandler<LayoutService, protocol::WorkspaceCreateInput,
                                                           protocol::WorkspaceCreatedOutput> {
 public:
  CreateWorkspaceHandler(std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings,
                         std::shared_ptr<chart_stores::ChartTemplateStore> templates)
      : ServiceHandler(std::move(service)), settings_(std::move(settings)), templates_(std::move(templates)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{name} · {layoutId}"
  std::optional<std::string> summary(const Output& output) const;

 private:
  std::shared_ptr<settings::Settings> settings_;
  std::shared_ptr<chart_stores::ChartTemplateStore> templates_;
};

class DuplicateWorkspaceHandler : public host::ServiceHandler<LayoutService, protocol::WorkspaceDuplicateInput,
                                                              protocol::WorkspaceCreatedOutput> {
 public:
  DuplicateWorkspaceHandler(std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings)
      : ServiceHandler(std::move(service)), settings_(std::move(settings)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "{name} · {layoutId}"
  std::optional<std::string> summary(const Output& output) const;

 private:
  std::shared_ptr<settings::Settings> settings_;
};

host::ToolSpec create_workspace_spec();
host::ToolSpec duplicate_workspace_spec();

}  // namespace corvane::runtime::layout
