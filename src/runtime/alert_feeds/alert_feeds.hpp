#pragma once
// The chart data the alert engine reads targets from, as the runtime holds it: the levels
// of an instrument from the snapshots of the level topics (`intel.levels`, then
// `concepts.levels`; each topic's attachments keep its producer working on the instrument
// while the engine holds them) and a drawing from the layouts.
//
// Threading: safe from any thread; the topic map is immutable once built, the layouts lock
// themselves. Both are held weakly, so the engine never keeps the runtime alive.
#include <memory>

#include "alerts/engine/chart_data.hpp"
#include "host/module.hpp"

namespace corvane::runtime::layout {
class LayoutService;
}

namespace corvane::runtime::alert_feeds {

class RuntimeAlertFeeds final : public corvane::alerts::ChartDataSource {
 public:
  RuntimeAlertFeeds(std::weak_ptr<const host::TopicMap> topics, std::weak_ptr<layout::LayoutService> layouts)
      : topics_(std::move(topics)), layouts_(std::move(layouts)) {}
  boost::asio::awaitable<corvane::alerts::LevelFeed> levels(std::string instrument) override;
  boost::asio::awaitable<std::optional<protocol::Drawing>> drawing(std::string drawing_id) override;

 private:
  std::weak_ptr<const host::TopicMap> topics_;
  std::weak_ptr<layout::LayoutService> layouts_;
};

}  // namespace corvane::runtime::alert_feeds
