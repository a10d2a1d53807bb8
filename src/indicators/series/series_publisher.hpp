#pragma once
// The series messages of `indicators.series` and the publisher that puts the frame jobs'
// updates on the bus. `series_message` builds one message's record from one update and
// `series_message_text` writes the same message's text: the same text serves the live
// updates and a subscriber's first event. Every event of a series
// carries its series key as the event key (EventKey::Id), so a subscription's filter
// passes exactly its own series.
// Threading: `BusSeriesPublisher::publish` is called from blocking-pool workers while a
// frame is locked; it only serialises and publishes. Safe from any thread.
#include <memory>
#include <string>
#include <string_view>

#include "host/bus.hpp"
#include "indicators/cache/series_publisher.hpp"
#include "indicators/series_message.hpp"

namespace corvane::indicators {

inline constexpr std::string_view kSeriesTopic = "indicators.series";

// The message of `update` for the instrument (a resolved id's text) and provider texts.
SeriesMessage series_message(std::string_view instrument, std::string_view provider, const SeriesUpdate& update);
// The same message's text, as the bus sends it; what the publisher and the snapshot send.
// Written straight from the update (series_text.hpp), byte for byte the record's text.
std::string series_message_text(std::string_view instrument, std::string_view provider, const SeriesUpdate& update);
// The `error` member of a message whose study failed.
SeriesError series_error(const StudyError& e);

class BusSeriesPublisher final : public SeriesPublisher {
 public:
  explicit BusSeriesPublisher(std::shared_ptr<host::Bus> bus) : bus_(std::move(bus)) {}
  void publish(std::string_view instrument, std::string_view provider, const SeriesUpdate& update) const override;

 private:
  std::shared_ptr<host::Bus> bus_;
};

}  // namespace corvane::indicators
