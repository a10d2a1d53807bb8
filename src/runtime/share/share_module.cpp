/*
 * Registers the share tools and carries out the ones served by the module itself. A tool call
 * reaches a small handler that holds a shared handle to ShareModule or ShareDesk and moves the
 * input into one coroutine method of it. The module's methods copy the handles they need out of
 * options_, refuse early what can be refused without the cloud, and turn each failure into a
 * ToolErrorInfo for the caller. No method leaves anything behind for the next, so calls can come
 * in any order once register_tools has run.
 */
#include "runtime/share/share_module.hpp"

#include <map>

#include "core/json/json.hpp"
#include "host/service_handler.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "runtime/logging/logging.hpp"
#include "runtime/share/share_text.hpp"
#include "runtime/tools/module_tool_specs.hpp"

namespace corvane::runtime::share {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kTarget = "corvane_runtime::share";

// A tool of the module: `method` of the shared service (the module, or its desk) runs
// each call.
template <class Service, class In, class Out, auto method>
class ServiceCall : public host::ServiceHandler<Service, In, Out> {
 public:
  using host::ServiceHandler<Service, In, Out>::ServiceHandler;
  // The handle is copied into a local of the coroutine, so the service outlives every suspension
  // of the call without going back to `this`. The context is not used by these tools, hence
  // unnamed.
  host::ToolFuture<Out> run(In input, host::ToolContext&) const {
    auto service = this->service_;
    co_return co_await ((*service).*method)(std::move(input));
  }
};

template <class In, class Out, auto method>
using ShareHandler = ServiceCall<ShareModule, In, Out, method>;
template <class In, class Out, auto method>
using DeskHandler = ServiceCall<ShareDesk, In, Out, method>;

using ChartHandler = ShareHandler<ShareChartInput, ShareLink, &ShareModule::chart>;
using ListHandler = ShareHandler<ShareListInput, ShareListOutput, &ShareModule::list>;
using DeleteHandler = ShareHandler<ShareDeleteInput, ShareDeleteOutput, &ShareModule::remove>;
using PreviewHandler =
    ShareHandler<ShareConversationInput, SharedConversation, &ShareModule::preview_conversation>;
using ConversationHandler = ShareHandler<ShareConversationInput, ShareLink, &ShareModule::conversation>;
using SetupHandler = DeskHandler<ShareSetupInput, ShareLink, &ShareDesk::pack_setup>;
using OpenHandler = DeskHandler<ShareOpenInput, SharedItem, &ShareDesk::open>;

// share.add also takes who asked: what it creates is theirs.
class AddHandler : public host::ServiceHandler<ShareDesk, ShareAddInput, ShareAddOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  // The origin is copied out of ctx before the await, so nothing is read through the reference
  // once the call has been suspended.
  host::ToolFuture<ShareAddOutput> run(ShareAddInput input, host::ToolContext& ctx) const {
    auto desk = service_;
    core::Origin origin = ctx.origin;
    co_return co_await desk->add_from_link(std::move(input), std::move(origin));
  }
};

// Gives the tool its own handler object around the shared service; the handler's share of
// ownership keeps the service alive for as long as the tool holds it.
template <class Handler, class Service>
std::expected<void, host::RegisterError> add(host::ToolRegistry& registry, host::ToolSpec spec,
                                             std::shared_ptr<Service> service) {
  return registry.register_tool(host::make_tool(std::move(spec), std::make_shared<const Handler>(std::move(service))));
}

}  // namespace

// Registers in a fixed order and returns the first error at once; the tools registered before it
// are not taken back, and the titles are then left unfilled.
std::expected<void, host::RegisterError> ShareModule::register_tools(host::ToolRegistry& registry) {
  // Needs a module already owned by a shared_ptr: on any other, shared_from_this throws
  // std::bad_weak_ptr.
  auto self = shared_from_this();
  if (auto done = add<ChartHandler>(registry, tools::share_chart_spec(), self); !done) return done;
  if (auto done = add<ListHandler>(registry, tools::share_list_spec(), self); !done) return done;
  if (auto done = add<DeleteHandler>(registry, tools::share_delete_spec(), self); !done) return done;
  // The methods behind these two tools use options_.conversations without testing it, so this
  // condition is what keeps them from being called as tools without sources.
  if (options_.conversations) {
    if (auto done = add<PreviewHandler>(registry, tools::share_preview_conversation_spec(), self); !done) return done;
    if (auto done = add<ConversationHandler>(registry, tools::share_conversation_spec(), self); !done) return done;
  }
  if (auto desk = options_.desk) {
    if (auto done = add<SetupHandler>(registry, tools::share_setup_spec(), desk); !done) return done;
    if (auto done = add<OpenHandler>(registry, tools::share_open_spec(), desk); !done) return done;
    if (auto done = add<AddHandler>(registry, tools::share_add_spec(), desk); !done) return done;
  }
  // The share module registers last, so every tool a page can name is known by now.
  if (options_.titles) {
    // Built from the registry after the module's own tools are in, so they are included. A name
    // the registry does not resolve is skipped rather than given an empty title.
    std::map<std::string, std::string, std::less<>> titles;
    for (const auto& name : registry.registration_order())
      if (auto tool = registry.get(name)) titles.emplace(name, tool->spec().title);
    options_.titles->fill(std::move(titles));
  }
  return {};
}

// Tests run from cheapest to dearest: the sign-in, then the picture, then the upload. The picture
// that is sent is the one check_share_picture returned, while width and height come from the
// input.
asio::awaitable<std::expected<ShareLink, host::ToolErrorInfo>> ShareModule::chart(ShareChartInput input) {
  auto cloud = options_.cloud;
  if (!cloud->signed_in()) co_return std::unexpected(signed_out_error());
  auto picture = check_share_picture(input.image);
  if (!picture) co_return std::unexpected(std::move(picture.error()));
  cloud::ShareUpload upload{chart_share_title(input.instrument, input.timeframe),
                            cloud::ChartShare{std::move(*picture), input.image.width, input.image.height}};
  // share_upload already answers with a ToolErrorInfo, so its error is passed on as it is; errors
  // of list_shares and delete_share go through share_cloud_error first.
  auto made = co_await share_upload(cloud, std::move(upload));
  if (!made) co_return std::unexpected(std::move(made.error()));
  // Logged before the next line moves from `made`, and with the id alone: neither the title nor
  // the link goes into the log.
  log(kTarget)->info("chart shared share={}", made->id);
  co_return share_link(std::move(*made));
}

// Being signed out is an answer here and not an error: the default output has available false and
// no links. A signed-in account without links gets available true and the same empty list.
asio::awaitable<std::expected<ShareListOutput, host::ToolErrorInfo>> ShareModule::list(ShareListInput) {
  auto cloud = options_.cloud;
  if (!cloud->signed_in()) co_return ShareListOutput{};
  auto listed = co_await cloud->list_shares();
  if (!listed) co_return std::unexpected(share_cloud_error(listed.error()));
  ShareListOutput out{.available = true, .shares = {}};
  out.shares.reserve(listed->size());
  for (auto& link : *listed) out.shares.push_back(share_link(std::move(link)));
  co_return out;
}

// The id from share_id, not the raw input, is what gets deleted, logged and answered. It is moved
// into the output last, after the log line has read it.
asio::awaitable<std::expected<ShareDeleteOutput, host::ToolErrorInfo>> ShareModule::remove(ShareDeleteInput input) {
  auto cloud = options_.cloud;
  if (!cloud->signed_in()) co_return std::unexpected(signed_out_error());
  auto id = share_id(input.id);
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto removed = co_await cloud->delete_share(*id);
  if (!removed) co_return std::unexpected(share_cloud_error(removed.error()));
  log(kTarget)->info("share deleted share={}", *id);
  co_return ShareDeleteOutput{std::move(*id)};
}

// Has no sign-in test, since it does not use the cloud; errors of conversation_page reach the
// caller unchanged.
asio::awaitable<std::expected<SharedConversation, host::ToolErrorInfo>> ShareModule::preview_conversation(
    ShareConversationInput input) {
  auto sources = options_.conversations;
  co_return co_await conversation_page(sources, input.session_id, input.show_pnl);
}

// Builds the page anew with the same call as preview_conversation instead of reusing an earlier
// preview, so what is uploaded reflects the sources at this moment.
asio::awaitable<std::expected<ShareLink, host::ToolErrorInfo>> ShareModule::conversation(
    ShareConversationInput input) {
  auto cloud = options_.cloud;
  if (!cloud->signed_in()) co_return std::unexpected(signed_out_error());
  auto sources = options_.conversations;
  auto page = co_await conversation_page(sources, input.session_id, input.show_pnl);
  if (!page) co_return std::unexpected(std::move(page.error()));
  // The whole page is written to JSON first and its title copied afterwards; moving the title out
  // before this step would upload a page without one.
  auto value = core::json::write_value(*page);
  if (!value)
    co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, value.error().to_string()));
  std::string title = page->title;
  cloud::ShareUpload upload{std::move(title), cloud::ConversationShare{std::move(*value)}};
  auto made = co_await share_upload(cloud, std::move(upload));
  if (!made) co_return std::unexpected(std::move(made.error()));
  log(kTarget)->info("conversation shared share={}", made->id);
  co_return share_link(std::move(*made));
}

}  // namespace corvane::runtime::share
