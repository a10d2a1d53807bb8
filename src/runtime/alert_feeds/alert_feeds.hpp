#pragma once
// The chart data the alert engine reads targets from, as the runtime holds it: the levels
// of an instrument from the snapshots of the level topics (their typed values; `intel.levels`,
// then `concepts.levels`; each topic's attachments keep its producer working on the instrument
// while the engine holds them), a drawing from the layouts, and an indicator's series from
// the indicators service's compute (the newest 1,500 bars of the alert's interval, through
// the series cache as a chart's reads go).
//
// Threading: safe from any thread; the topic map is immutable once built, the layouts and
// the indicators service lock themselves. All are held weakly, so the engine never keeps
// the runtime alive.
#include <memory>

#include "alerts/engine/chart_data.hpp"
#include "host/module.hpp"

namespace corvane::runtime::layout {
class LayoutService;
}
namespace corvane::indicators {
class IndicatorService;
}

namespace corvane::runtime::alert_feeds {

class RuntimeAlertFeeds final : public corvane::alerts::ChartDataSource {
 public:
  // Bars an indicator series is computed over.
  static constexpr std::uint32_t kSeriesBars = 1500;

  RuntimeAlertFeeds(std::weak_ptr<const host::TopicMap> topics, std::weak_ptr<layout::LayoutService> layouts,
                    std::weak_ptr<indicators::IndicatorService> indicators = {})
      : topics_(std::move(topics)), layouts_(std::move(layouts)), indicators_(std::move(indicators)) {}
  boost::asio::awaitable<corvane::alerts::LevelFeed> levels(std::string instrument) override;
  boost::asio::awaitable<std::optional<protocol::Drawing>> drawing(std::string drawing_id) override;
  // Without the indicators service (not built, or gone): that it is not running.
  boost::asio::awaitable<corvane::alerts::SeriesResult> series(std::string indicator,
                                                               corvane::alerts::io::OperandInputs inputs,
                                                               std::string instrument,
                                                               core::Timeframe interval) override;

 private:
  std::weak_ptr<const host::TopicMap> topics_;
  std::weak_ptr<layout::LayoutService> layouts_;
  std::weak_ptr<indicators::IndicatorService> indicators_;
};

}  // namespace corvane::runtime::alert_feeds
