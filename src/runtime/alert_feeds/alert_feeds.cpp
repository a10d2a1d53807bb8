/*
 * Answers the alert engine's questions about levels, drawings and indicator series from the parts
 * of the runtime that are still alive. Each method first turns its weak reference into a strong
 * one, which also holds that part through the awaits that follow. A part that is gone is an
 * ordinary result: an empty feed, no drawing, or an error text for a series.
 */
#include "runtime/alert_feeds/alert_feeds.hpp"

#include <array>
#include <string_view>

#include "alerts/service/alert_messages.hpp"
#include "indicators/service/indicator_service.hpp"
#include "runtime/layout/layout_service.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::alert_feeds {

namespace json = core::json;

boost::asio::awaitable<corvane::alerts::LevelFeed> RuntimeAlertFeeds::levels(std::string instrument) {
  corvane::alerts::LevelFeed feed;
  auto topics = topics_.lock();
  if (!topics) co_return feed;
  constexpr std::array<std::string_view, 2> kLevelTopics{"intel.levels", "concepts.levels"};
  for (const auto name : kLevelTopics) {
    const auto it = topics->find(name);
    // A runtime without this topic is no error: with only `concepts.levels` present, the feed
    // holds just that topic's updates.
    if (it == topics->end()) continue;
    auto topic = it->second;
    json::Value params = json::Value::object();
    // Copied rather than moved, since the second topic and the log line need the instrument too.
    params.as_object()["instrument"] = json::Value(instrument);
    auto reply = co_await topic->snapshot(std::move(params));
    if (!reply) {
      log("corvane_runtime::alerts")
          ->debug("alerts: no levels; instrument={} topic={} error={}", instrument, name, reply.error().message);
      // A failed topic costs only its own levels. The caller gets the other topic's updates, and
      // the failure shows only in the debug log.
      continue;
    }
    // Values of another type are passed over without a message.
    for (const auto& value : reply->values)
      if (const auto* update = value.get<protocol::LevelsUpdate>()) feed.updates.push_back(*update);
    for (auto& guard : reply->attachments) feed.guards.push_back(std::move(guard));
  }
  co_return feed;
}

boost::asio::awaitable<std::optional<protocol::Drawing>> RuntimeAlertFeeds::drawing(std::string drawing_id) {
  auto layouts = layouts_.lock();
  if (!layouts) co_return std::nullopt;
  co_return layouts->find_drawing(drawing_id);
}

boost::asio::awaitable<corvane::alerts::SeriesResult> RuntimeAlertFeeds::series(
    std::string indicator, corvane::alerts::io::OperandInputs inputs, std::string instrument,
    core::Timeframe interval) {
  auto service = indicators_.lock();
  if (!service) co_return std::unexpected(corvane::alerts::msg::no_series(indicator));
  indicators::ComputeInput input;
  // Copied, because the error text below still names the indicator.
  input.indicator = indicator;
  input.inputs = std::move(inputs);
  input.instrument = std::move(instrument);
  input.tf = interval;
  input.limit = kSeriesBars;
  auto computed = co_await service->compute(std::move(input));
  if (!computed) co_return std::unexpected(fmt::format("{}: {}", indicator, computed.error().message));
  corvane::alerts::SeriesAnswer answer;
  answer.time = std::move(computed->time);
  answer.plots.reserve(computed->plots.size());
  // The plots' values are moved out of the result, which avoids copying up to 1,500 bars per plot.
  for (auto& plot : computed->plots)
    answer.plots.push_back(corvane::alerts::SeriesPlotValues{std::move(plot.key), std::move(plot.values.values)});
  answer.objects = std::move(computed->objects);
  co_return answer;
}

}  // namespace corvane::runtime::alert_feeds
