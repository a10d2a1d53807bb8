#include "indicators/series/series_publisher.hpp"

#include <variant>

#include "script/script_error.hpp"

namespace corvane::indicators {

namespace {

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

constexpr std::size_t kKeptRows = 256;

core::InstrumentId instrument_id(std::string_view text) {
  if (auto id = core::InstrumentId::parse(text)) return *id;
  return {};
}

// Writes the message of `update` over `m`, whose strings and vectors keep their room.
void fill_message(SeriesMessage& m, const core::InstrumentId& instrument, std::string_view provider,
                  const SeriesUpdate& update) {
  m.indicator = update.indicator;
  m.version = update.version;
  if (!(m.instrument == instrument)) m.instrument = instrument;
  m.tf = update.timeframe;
  m.rev = update.seq;
  m.provider.assign(provider);
  m.replaces = ReplaceAll{};
  m.time.times.clear();
  m.columns.clear();
  m.objects.reset();
  m.aggressor_source.reset();
  m.loaded.reset();
  m.filling = false;
  m.error.reset();
  m.compute_ms = 0;
  if (!update.payload) return;
  const SeriesPayload& p = *update.payload;
  if (p.replaces == SeriesPayload::Replaces::span) m.replaces = ReplaceSpan{core::Timestamp(p.from), core::Timestamp(p.to)};
  m.time.times.resize(p.times.size());
  for (std::size_t i = 0; i < p.times.size(); ++i) m.time.times[i] = core::Timestamp(p.times[i]);
  m.columns.resize(p.columns.size());
  for (std::size_t i = 0; i < p.columns.size(); ++i) {
    m.columns[i].key = p.columns[i].first;
    m.columns[i].values.values.assign(p.columns[i].second.begin(), p.columns[i].second.end());
  }
  if (p.objects) m.objects = p.objects->objects;
  const PrintCoverage& c = p.coverage;
  if (c.aggressor_source != 255) m.aggressor_source = static_cast<core::AggressorSource>(c.aggressor_source);
  if (c.refused != PrintCoverage::kNone) m.loaded = market::PrintsLoaded{c.sessions, c.held, c.refused == 1};
  m.filling = c.filling;
  if (p.error) m.error = SeriesError{script::one_line(*p.error), error_line(*p.error)};
  m.compute_ms = p.compute_ms;
}

}  // namespace

SeriesMessage series_message(std::string_view instrument, std::string_view provider, const SeriesUpdate& update) {
  SeriesMessage m;
  fill_message(m, instrument_id(instrument), provider, update);
  return m;
}

std::string series_message_text(std::string_view instrument, std::string_view provider, const SeriesUpdate& update) {
  // One message record per thread, rewritten for each update: a live bar's messages then
  // allocate only their texts. The instrument's id is parsed again only when its text changes.
  struct Scratch {
    SeriesMessage message;
    std::string instrument_text;
    core::InstrumentId instrument;
  };
  thread_local Scratch scratch;
  if (scratch.instrument_text != instrument || scratch.instrument_text.empty()) {
    scratch.instrument = instrument_id(instrument);
    scratch.instrument_text.assign(instrument);
  }
  fill_message(scratch.message, scratch.instrument, provider, update);
  std::string text = scratch.message.serialize();
  // A whole series' message gives its room back rather than holding it on the thread.
  if (scratch.message.time.times.capacity() > kKeptRows) scratch.message = SeriesMessage{};
  return text;
}

void BusSeriesPublisher::publish(std::string_view instrument, std::string_view provider,
                                 const SeriesUpdate& update) const {
  if (!bus_) return;
  bus_->publish_with(kSeriesTopic, host::EventKey(host::EventKey::Id{update.key}), [&] {
    return host::SerializeResult(series_message_text(instrument, provider, update));
  });
}

}  // namespace corvane::indicators
