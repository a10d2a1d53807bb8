// The window's viewport reports and the waits for them. A report is the desk telling
// what a chart shows; it is no change of the document, so it takes no edit lock and no
// revision, and reaches the store with the layout's next committed change.
#include <fmt/format.h>

#include "async/deadline.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

using host::ToolErrorCode;

Answer<void> LayoutService::report_viewport(std::optional<std::string> layout_id, const std::string& tile_id,
                                            protocol::Viewport viewport) {
  const std::string id = layout_id_or_active(std::move(layout_id));
  {
    std::lock_guard lock(layouts_mutex_);
    auto it = layouts_.find(id);
    if (it == layouts_.end())
      return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("layout {} not found", id)));
    auto chart = it->second.charts.find(tile_id);
    if (chart == it->second.charts.end())
      return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no chart tile {}", tile_id)));
    chart->second.viewport = std::move(viewport);
  }
  {
    std::lock_guard lock(reported_mutex_);
    reported_charts_.emplace(id, tile_id);
  }
  viewport_reported_.modify([](std::uint64_t& n) { ++n; });
  return {};
}

boost::asio::awaitable<std::optional<protocol::Viewport>> LayoutService::wait_for_viewport(std::string layout_id,
                                                                                           std::string tile_id,
                                                                                           std::string request_id) {
  {
    std::lock_guard lock(reported_mutex_);
    if (!reported_charts_.contains({layout_id, tile_id})) co_return std::nullopt;
  }
  auto self = shared_from_this();
  auto clock = options_.clock;
  const auto deadline = clock->now() + kViewportWait;
  // Subscribed before the first look: a report landing between a look and the wait
  // leaves the signal unseen, so the wait ends at once.
  auto reports = viewport_reported_.subscribe();
  while (true) {
    {
      std::lock_guard lock(layouts_mutex_);
      auto it = layouts_.find(layout_id);
      if (it != layouts_.end()) {
        auto chart = it->second.charts.find(tile_id);
        if (chart != it->second.charts.end() && chart->second.viewport &&
            chart->second.viewport->answers == request_id)
          co_return chart->second.viewport;
      }
    }
    auto signal = reports.async_wait_changed(boost::asio::deferred);
    if (!co_await async::before_deadline(*clock, deadline, std::move(signal))) co_return std::nullopt;
    (void)reports.get_and_update();
  }
}

}  // namespace corvane::runtime::layout
