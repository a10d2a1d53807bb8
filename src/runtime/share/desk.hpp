#pragma once
// The desk side of shared setups: `share.setup` packs an indicator, a custom indicator,
// a chart template or a workspace of this desk and uploads it; `share.open` reads what a
// link of this run's cloud holds, in words, with the link's own code; `share.add` adds it
// to this desk as the user's own. Custom indicators a link brings become the user's only
// through the indicators service, which compiles and runs them inside the script engine's
// limits; one with the same name and code already here is used instead.
//
// A refused link answers "That link isn't a Corvane share." and logs why; the why is
// never answered. What an add created before a later step failed stays.
// State: none between calls. Threading: every operation is safe from any task.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/tool_error.hpp"
#include "runtime/share/conversation.hpp"
#include "runtime/share/desk_records.hpp"
#include "runtime/share/setup.hpp"
#include "runtime/share/share_cloud.hpp"
#include "runtime/share/share_records.hpp"

namespace corvane::indicators {
class IndicatorService;
}
namespace corvane::runtime::layout {
class LayoutService;
}
namespace corvane::runtime::chart_stores {
class ChartTemplateStore;
}

namespace corvane::runtime::share {

// A link of this run's cloud: the share's id and the link as the base address spells it.
struct ShareLinkRef {
  std::string id;
  std::string url;
  friend bool operator==(const ShareLinkRef&, const ShareLinkRef&) = default;
};

// The pasted text as a link of `base`: trimmed, cut at "#" then "?", one trailing "/"
// dropped; scheme and host (port included) equal to the base's ignoring ASCII case; then
// the base's path and "/s/" (or "s/"), case kept; then exactly 12 ASCII letters or digits.
// Without a base: "This Corvane can't open shared links." (unavailable, retryable); any
// other refusal: not_a_share(), not logged.
std::expected<ShareLinkRef, host::ToolErrorInfo> read_share_link(const std::optional<std::string>& base,
                                                                 std::string_view pasted);

// A fetched share with its setup read and checked.
struct FetchedShare {
  std::string id;
  std::string url;
  std::string kind;
  std::string title;
  core::json::Value display;
  PortableSetup setup;
};

class ShareDesk {
 public:
  struct Parts {
    std::shared_ptr<ShareCloud> cloud;
    std::shared_ptr<ConversationSources> accounts;  // the account words; none: no words
    std::shared_ptr<layout::LayoutService> layouts;
    std::shared_ptr<chart_stores::ChartTemplateStore> templates;
    std::shared_ptr<indicators::IndicatorService> indicators;
  };
  explicit ShareDesk(Parts parts) : parts_(std::move(parts)) {}

  boost::asio::awaitable<std::expected<ShareLink, host::ToolErrorInfo>> pack_setup(ShareSetupInput input);
  boost::asio::awaitable<std::expected<FetchedShare, host::ToolErrorInfo>> fetch_setup(std::string pasted);
  boost::asio::awaitable<std::expected<SharedItem, host::ToolErrorInfo>> open(ShareOpenInput input);
  boost::asio::awaitable<std::expected<ShareAddOutput, host::ToolErrorInfo>> add_from_link(ShareAddInput input,
                                                                                           core::Origin origin);

 private:
  Parts parts_;
};

}  // namespace corvane::runtime::share
