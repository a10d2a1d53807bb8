// The indicators service's computations: indicators.compute over the series cache (a
// cached frame, or a detached one when the cache cannot cover the request) and
// indicators.preview of unsaved code over a detached frame.
#include <algorithm>

#include "indicators/service/indicator_service.hpp"
#include "indicators/service/series_result.hpp"
#include "market/module/instrument_lookup.hpp"
#include "protocol/indicators/manifest.hpp"

namespace corvane::indicators {

namespace {

constexpr std::uint64_t kDefaultLimit = 500;
constexpr std::uint64_t kMaxLimit = 20'000;

// Missing inputs become an empty object rather than null, so the study lookup gets an object
// either way.
core::json::Value inputs_value(const std::optional<InputValues>& inputs) {
  core::json::Object out;
  if (inputs)
    for (const auto& [key, value] : *inputs) out.insert_or_assign(key, value);
  return core::json::Value(std::move(out));
}

}  // namespace

std::uint64_t IndicatorService::effective_limit(std::optional<std::uint32_t> limit) {
  if (!limit) return kDefaultLimit;
  // A limit of 0 becomes 1 and 50,000 becomes 20,000; out-of-range limits are adjusted, not
  // refused. The default applies just when no limit is given.
  return std::clamp<std::uint64_t>(*limit, 1, kMaxLimit);
}

// Each step returns its error at once, so the series cache is not asked to compute until the
// instrument and the study are both resolved.
boost::asio::awaitable<ServiceResult<IndicatorSeries>> IndicatorService::compute(ComputeInput input) {
  auto resolved = co_await market::resolve_tool_instrument(*router_, input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const bool rth = input.session == market::SessionFilter::rth;
  const core::InstrumentId instrument = resolved->instrument.id;
  FrameKey key{instrument.str(), input.tf, static_cast<std::uint8_t>(rth ? 1 : 0)};
  // Reads `key.instrument`, so it must run before `key` is moved into the compute call.
  BarSpec spec = co_await frame_settings(key.instrument, input.tf, rth);
  core::json::Value given = inputs_value(input.inputs);
  auto study = co_await study_for(input.indicator, input.version, std::move(given));
  if (!study) co_return std::unexpected(std::move(study.error()));
  const std::vector<std::string> plot_keys = study_plot_keys(*study->study);
  // `from` and `to` are each set just when given, whereas the limit is always set and so bounds an
  // open request.
  ComputeSpan span;
  if (input.from) span.from = input.from->ns;
  if (input.to) span.to = input.to->ns;
  span.limit = effective_limit(input.limit);
  StudyKey study_id = study_key(*study);
  // The study pointer is passed without a move because `series_result` still needs the whole study
  // below.
  auto computed = co_await series_->compute(span, std::move(study_id), study->study, std::move(spec), std::move(key));
  if (!computed) co_return std::unexpected(std::move(computed.error()));
  SeriesRequest request{input.indicator, study->version, instrument, input.tf};
  co_return series_result(request, *study, computed->output, plot_keys, std::move(computed->source), input.tail);
}

// The code is checked first, so code that does not pass fails before an instrument lookup or frame
// settings are awaited.
boost::asio::awaitable<ServiceResult<IndicatorSeries>> IndicatorService::preview(PreviewInput input) {
  auto manifest = co_await check_code(input.code);
  if (!manifest) co_return std::unexpected(std::move(manifest.error()));
  auto resolved = co_await market::resolve_tool_instrument(*router_, input.instrument);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  const core::InstrumentId instrument = resolved->instrument.id;
  // The 0 here and the `false` passed to `frame_settings` must agree: a preview uses bars of all
  // hours.
  FrameKey key{instrument.str(), input.tf, 0};
  BarSpec spec = co_await frame_settings(key.instrument, input.tf, false);
  ResolvedStudy study = custom_study("", 0, input.code, *manifest, inputs_value(input.inputs));
  // Unsaved code has no version, so the 0 passed above is cleared. This has to precede
  // `study_key`, which reads the study as it stands.
  study.version.reset();
  const std::vector<std::string> plot_keys = study_plot_keys(*study.study);
  ComputeSpan span;
  span.limit = effective_limit(input.limit);
  StudyKey study_id = study_key(study);
  auto computed = co_await series_->compute_detached(span, std::move(study_id), study.study, std::move(spec),
                                                     std::move(key), false);
  if (!computed) co_return std::unexpected(std::move(computed.error()));
  // The empty indicator and missing version mirror the study built above, as the code has not been
  // saved under an id.
  SeriesRequest request{"", std::nullopt, instrument, input.tf};
  co_return series_result(request, study, computed->output, plot_keys, std::move(computed->source), input.tail);
}

}  // namespace corvane::indicators
