#pragma once
// The `share` module, last of the runtime's modules: what the user shares on Corvane Cloud
// as unlisted links that open signed out. Its tools, in registration order:
// `share.chart` (a chart's checked picture), `share.list` (the user's own links, asked of
// the service every time), `share.delete`, `share.preview_conversation` (an analyst
// conversation as a scrubbed page, built on this machine), `share.conversation` (that
// page uploaded), then the shared setups of desk.hpp: `share.setup`, `share.open` and
// `share.add`. Every tool is hidden and user-only; the uploads are rate limited by the
// tool framework.
//
// The uploads, the deletion and the conversation upload need a signed-in account and
// test it before they read or send anything; a picture that fails its checks and an id
// that is not a share id never reach the network.
//
// State: none beyond the handles given; links live on the service only.
// Threading: every operation is safe from any task.
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "host/module.hpp"
#include "host/tool_error.hpp"
#include "runtime/share/conversation.hpp"
#include "runtime/share/desk.hpp"
#include "runtime/share/share_cloud.hpp"
#include "runtime/share/share_records.hpp"
#include "runtime/tool_title.hpp"

namespace corvane::runtime::share {

struct ShareOptions {
  std::shared_ptr<ShareCloud> cloud;
  // The conversation pages' sources; none: the two conversation tools are not registered.
  std::shared_ptr<ConversationSources> conversations;
  // The shared setups' desk; none: `share.setup`, `share.open` and `share.add` are not
  // registered.
  std::shared_ptr<ShareDesk> desk;
  // Filled with the title of every registered tool when the module registers its own.
  std::shared_ptr<ToolTitles> titles;
};

class ShareModule final : public host::Module, public std::enable_shared_from_this<ShareModule> {
 public:
  explicit ShareModule(ShareOptions options) : options_(std::move(options)) {}

  std::string name() const override { return "share"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;

  boost::asio::awaitable<std::expected<ShareLink, host::ToolErrorInfo>> chart(ShareChartInput input);
  boost::asio::awaitable<std::expected<ShareListOutput, host::ToolErrorInfo>> list(ShareListInput input);
  boost::asio::awaitable<std::expected<ShareDeleteOutput, host::ToolErrorInfo>> remove(ShareDeleteInput input);
  boost::asio::awaitable<std::expected<SharedConversation, host::ToolErrorInfo>> preview_conversation(
      ShareConversationInput input);
  boost::asio::awaitable<std::expected<ShareLink, host::ToolErrorInfo>> conversation(ShareConversationInput input);

 private:
  ShareOptions options_;
};

}  // namespace corvane::runtime::share
