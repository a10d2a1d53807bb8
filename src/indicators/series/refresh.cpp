/*
 * Gathers the matching series of a frame into a local list, then takes them one at a time,
 * awaiting the resolution and the rebind job of each before the next begins.
 */
#include "indicators/series/refresh.hpp"

#include <utility>
#include <vector>

#include "indicators/studies/moving_averages.hpp"

namespace corvane::indicators {

namespace {

core::json::Value inputs_value(const std::optional<InputValues>& inputs) {
  core::json::Object o;
  if (inputs)
    for (const auto& [k, v] : *inputs) o.insert_or_assign(k, v);
  return core::json::Value(std::move(o));
}

}  // namespace

boost::asio::awaitable<void> refresh_series_studies(IndicatorService& service, EntryPtr entry, std::string reference) {
  std::vector<std::pair<std::string, SeriesParams>> series;
  {
    auto guard = co_await entry->lock.lock();
    // Names and parameters are copied because the map may change once the guard is gone.
    for (const auto& [name, w] : entry->frame.wanted)
      if (w.params.indicator == reference) series.emplace_back(name, w.params);
  }
  for (auto& [name, params] : series) {
    auto resolved = co_await service.study_for(params.indicator, params.version, inputs_value(params.inputs));
    // The error becomes an ordinary study, so one failed resolution does not end the loop.
    ResolvedStudy study = resolved ? std::move(*resolved) : failed_study(params.indicator, resolved.error().message);
    RebindSeries job{name, study_key(study), study.study};
    co_await service.series()->run_frame_job(entry, std::move(job));
  }
}

}  // namespace corvane::indicators
