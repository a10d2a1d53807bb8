#pragma once
// ui.show_area: switches the window's area and says where in it to open. What is asked
// is merged into the setting `ui.view` (only the given fields change; the other areas
// keep their places), written when anything in it changed, then `ui.area` is written.
// The two writes are not one: a refused area leaves the new view written. No layout
// changes.
// Threading: runs on any task; the view is read and written back without a lock of its
// own (a change made between the two is overwritten). The handler is immutable.
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "protocol/surfaces.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::layout {

// `accounts`: whether this runtime has the user's cloud account (the profile page).
boost::asio::awaitable<Answer<protocol::UiShowAreaOutput>> show_area(std::shared_ptr<settings::Settings> settings,
                                                                     bool accounts, core::Origin origin,
                                                                     protocol::UiShowAreaInput input);

class ShowAreaHandler : public host::ServiceHandler<settings::Settings, protocol::UiShowAreaInput,
                                                    protocol::UiShowAreaOutput> {
 public:
  ShowAreaHandler(std::shared_ptr<settings::Settings> settings, bool accounts)
      : ServiceHandler(std::move(settings)), accounts_(accounts) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;

 private:
  bool accounts_;
};

host::ToolSpec show_area_spec();

}  // namespace corvane::runtime::layout
