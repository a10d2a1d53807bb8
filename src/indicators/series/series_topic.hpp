#pragma once
// The topic `indicators.series` (8192 events, no replay) and its snapshot, the series
// start: a subscriber names one series with `SeriesParams`; the start resolves the
// instrument and the indicator, makes the key followed by its live task, brings the cached
// frame of its key up to date and far enough back (with a `from`, back to the open of the
// study's period holding it, so a series that restarts each period starts whole), wants the
// series in the frame, reads the study's order flow and opening windows, and answers the
// series as it stands as one event under the series key. The subscription keeps the series
// want and the follow, in that order; dropping them releases the series and, with the
// key's last follow, stops the live task. Live updates of the series reach
// the subscriber under the same key.
//
// The series key is "series:" + the SHA-256 hex of the canonical JSON of {s, tf, h, i, v,
// in}: the resolved instrument, the timeframe's text (or the print-bar spec), "rth" or
// "all", the indicator, the pinned version (or null) and the inputs.
//
// Answers: -32602 for parameters, an instrument or an indicator that cannot be resolved;
// -32015 for unavailable market data; -32603 for other failures after the follow ("the
// series did not start" included).
// Threading: the snapshot runs on the subscriber's task, concurrently with other starts.
#include <memory>
#include <string>

#include "host/topic.hpp"
#include "indicators/series/series_tasks.hpp"
#include "indicators/series_params.hpp"
#include "indicators/service/indicator_service.hpp"

namespace corvane::indicators {

// Whether the frame already holds what a start wants: 50,000 bars or more always; for a
// count, that many bars or a history known to be complete; for a time, a first bar at or
// before it, or a history known to reach it.
bool frame_covers(const BarFrame& frame, const BackWant& want);

// The series key of parameters whose instrument resolved to `instrument`.
std::string series_key(const SeriesParams& params, const std::string& instrument);

class SeriesTopic final : public host::Topic {
 public:
  // The registry's tasks run on `executor`.
  SeriesTopic(std::shared_ptr<IndicatorService> service, boost::asio::any_io_executor executor,
              std::shared_ptr<async::Clock> clock);
  std::string name() const override { return "indicators.series"; }
  host::TopicOptions options() const override { return {8192, 0}; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value params) override;

  const std::shared_ptr<SeriesTasks>& registry() const { return registry_; }

 private:
  std::shared_ptr<IndicatorService> service_;
  std::shared_ptr<SeriesTasks> registry_;
};

}  // namespace corvane::indicators
