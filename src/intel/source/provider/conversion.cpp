// How a level source converts its vendor's prices into an instrument's: fixed terms from
// the spec, or the terms of the vendor's own conversion answer, which follow that
// request's state (its latest answer, or its failure).
#include <fmt/format.h>

#include "core/text.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/select/conversion_answer.hpp"

namespace corvane::intel {

namespace {

// Names the prices that the vendor quotes in; `conversion` compares the caller's `from` with it.
std::string price_space(const InstrumentMapping& mapping) { return mapping.basis.value_or(mapping.ticker); }

// The record's id joins the source, the price space and the instrument's symbol, both in
// lower case: acme-ndx-nqz6.
core::ConversionContext context_of(const LevelSourceSpec& spec, const InstrumentMapping& mapping,
                                   const core::InstrumentId& instrument, core::Timestamp as_of) {
  const std::string from = price_space(mapping);
  return {fmt::format("{}-{}-{}", spec.id, core::ascii_lower(from), core::ascii_lower(instrument.symbol())), from,
          instrument, spec.id, as_of};
}

}  // namespace

// The caller must have made sure that the mapping has a `convert` and that it holds fixed terms,
// because both are dereferenced here without a test; `conversion_terms` does so. The record is
// dated with `created_at_`, as there is no answer to take a time from.
MappingConversion LevelSourceProvider::fixed_conversion(const InstrumentMapping& mapping,
                                                        const core::InstrumentId& instrument) const {
  const auto terms = fixed_terms(*mapping.convert);
  auto record = record_from_terms(context_of(spec_, mapping, instrument, created_at_), *terms);
  if (!record) return std::move(record.error());
  return std::move(*record);
}

// Gives `NoConversion` when the mapping has none, a record when the terms are known, or a text
// that says why they are not.
boost::asio::awaitable<MappingConversion> LevelSourceProvider::conversion_terms(
    const InstrumentMapping& mapping, const core::InstrumentId& instrument) const {
  if (!mapping.convert) co_return NoConversion{};
  const auto* ask = std::get_if<ConvertRequest>(&*mapping.convert);
  if (!ask) co_return fixed_conversion(mapping, instrument);

  // `{instrument}` gets the symbol without its venue: NQZ6 for NQZ6.CME.
  const Placeholders values{mapping.ticker, std::string(instrument.symbol()), mapping.root};
  const auto request =
      build_http_request(spec_, ask->path, ask->query, values, ask->pool.value_or("default"), ask->every_seconds);
  // The result is read from the recorded state below, so an answer stored earlier still counts
  // when this run brought no new one.
  co_await run_request(request);

  // Shared ownership keeps the answer alive after the lock is released, even if the state takes a
  // newer one meanwhile.
  std::shared_ptr<const core::json::Value> answer;
  auto at = context_of(spec_, mapping, instrument, created_at_);
  {
    std::lock_guard lock(mutex_);
    auto it = state_.requests.find(request.address);
    if (it == state_.requests.end()) co_return std::string("not asked yet");
    // A stored answer wins over a failure; the failure's text is given only when there is no
    // answer.
    if (!it->second.answer) {
      if (it->second.failure) co_return it->second.failure->message;
      co_return std::string("not asked yet");
    }
    answer = it->second.answer;
    // Dates the record by the arrival of the answer; `created_at_` remains when no arrival time is
    // stored.
    if (it->second.answered_at) at.as_of = *it->second.answered_at;
  }
  auto record = conversion_from_answer(*ask, *answer, at);
  if (!record) co_return std::move(record.error());
  co_return std::move(*record);
}

boost::asio::awaitable<IntelResult<core::ConversionRecord>> LevelSourceProvider::conversion(
    std::string from, std::string instrument) const {
  const auto label = [&] { return fmt::format("{} \u2192 {}", from, instrument); };
  auto id = core::InstrumentId::from_str(instrument);
  if (!id) co_return std::unexpected(IntelError::no_intelligence(label()));
  const auto contract = co_await contract_of(*id);
  const InstrumentMapping* found =
      spec_.instrument_mapping(id->symbol(), contract.root ? std::optional<std::string_view>(*contract.root)
                                                           : std::nullopt);
  // A mapping alone is not enough: the caller has to ask from the price space it quotes in, with
  // ASCII case ignored, so `ndx` matches NDX.
  if (!found || !core::equals_ascii_ci(price_space(*found), from))
    co_return std::unexpected(IntelError::no_intelligence(label()));
  // A copy in the coroutine's frame, since `conversion_terms` takes the mapping by reference and
  // reads it again after waiting.
  const InstrumentMapping mapping = *found;
  auto terms = co_await conversion_terms(mapping, *id);
  // No conversion means that there is nothing to convert, which is reported as `no_intelligence`;
  // a text means that a conversion is set up but its terms could not be had, which is reported as
  // `unavailable`.
  if (std::holds_alternative<NoConversion>(terms))
    co_return std::unexpected(
        IntelError::no_intelligence(fmt::format("{}: the prices are already {}'s", label(), instrument)));
  if (auto* why = std::get_if<std::string>(&terms)) co_return std::unexpected(IntelError::unavailable(std::move(*why)));
  co_return std::move(std::get<core::ConversionRecord>(terms));
}

}  // namespace corvane::intel
