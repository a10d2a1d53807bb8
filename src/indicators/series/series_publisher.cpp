/*
 * Turns a series update into a message record, and puts the update's text form on the bus under
 * the series key. The record is filled here, while the text comes from append_series_text, which
 * calls back into series_message for the members fixed per series and into series_error for a
 * failure. Both forms must agree, so a changed mapping here needs the same change there.
 */
#include "indicators/series/series_publisher.hpp"

#include <variant>

#include "indicators/series/series_text.hpp"
#include "script/script_error.hpp"

namespace corvane::indicators {

namespace {

// The visitor has one overload per failure kind: those that carry a line pass it on, the others
// give none.
std::optional<std::uint32_t> error_line(const StudyError& e) {
  struct Visit {
    std::optional<std::uint32_t> operator()(const script::CodeFailure& c) const { return c.error.line; }
    std::optional<std::uint32_t> operator()(const script::TimeoutFailure& t) const { return t.line; }
    std::optional<std::uint32_t> operator()(const script::MemoryFailure& m) const { return m.line; }
    std::optional<std::uint32_t> operator()(const script::InvalidFailure&) const { return std::nullopt; }
    std::optional<std::uint32_t> operator()(const script::InternalFailure&) const { return std::nullopt; }
  };
  return std::visit(Visit{}, e);
}

// Text that does not parse gives a default id instead of an error.
core::InstrumentId instrument_id(std::string_view text) {
  if (auto id = core::InstrumentId::parse(text)) return *id;
  return {};
}

}  // namespace

SeriesMessage series_message(std::string_view instrument, std::string_view provider, const SeriesUpdate& update) {
  SeriesMessage m;
  m.indicator = update.indicator;
  m.version = update.version;
  m.instrument = instrument_id(instrument);
  m.tf = update.timeframe;
  m.rev = update.seq;
  m.provider.assign(provider);
  // Without a payload the message holds only the series' identity and sequence; the rest keeps its
  // defaults.
  if (!update.payload) return m;
  const SeriesPayload& p = *update.payload;
  if (p.replaces == SeriesPayload::Replaces::span) m.replaces = ReplaceSpan{core::Timestamp(p.from), core::Timestamp(p.to)};
  m.time.times.reserve(p.times.size());
  for (const std::int64_t t : p.times) m.time.times.push_back(core::Timestamp(t));
  for (const auto& [key, values] : p.columns) m.columns.push_back(SeriesColumn{key, PackedValues{values}});
  if (p.objects) m.objects = p.objects->objects;
  const PrintCoverage& c = p.coverage;
  // 255 marks an absent source, so it is kept out of the cast.
  if (c.aggressor_source != 255) m.aggressor_source = static_cast<core::AggressorSource>(c.aggressor_source);
  // The last flag is true for a refused value of 1 and false for any other value but kNone, which
  // leaves loaded unset.
  if (c.refused != PrintCoverage::kNone) m.loaded = market::PrintsLoaded{c.sessions, c.held, c.refused == 1};
  m.filling = c.filling;
  if (p.error) m.error = series_error(*p.error);
  m.compute_ms = p.compute_ms;
  return m;
}

std::string series_message_text(std::string_view instrument, std::string_view provider, const SeriesUpdate& update) {
  std::string text;
  append_series_text(text, instrument, provider, update);
  return text;
}

SeriesError series_error(const StudyError& e) { return SeriesError{script::one_line(e), error_line(e)}; }

void BusSeriesPublisher::publish(std::string_view instrument, std::string_view provider,
                                 const SeriesUpdate& update) const {
  if (!bus_) return;
  // The lambda captures its arguments by reference, so it is usable only until publish returns.
  bus_->publish_with(kSeriesTopic, host::EventKey(host::EventKey::Id{update.key}), [&] {
    return host::SerializeResult(series_message_text(instrument, provider, update));
  });
}

}  // namespace corvane::indicators
