/*
 * Validates a spec, tries its requests for one mapping and collects the levels, the conversion and
 * the problems found. A pasted sample takes the place of a request's call; otherwise a provider
 * made for this run sends it, and `recorded` reads the outcome back from that provider's state.
 * Both kinds of answer then go through the same extraction. The mapping has to be chosen and the
 * provider created before any request is built, and a problem in either step ends the run early.
 */
#include "intel/source/provider/dry_run.hpp"

#include <fmt/format.h>

#include "core/text.hpp"
#include "intel/source/provider/level_source_provider.hpp"
#include "intel/source/select/answer_extraction.hpp"
#include "intel/source/select/conversion_answer.hpp"
#include "intel/source/select/vendor_level.hpp"

namespace corvane::intel {

namespace {

// An id for a text that may not name one: a sample read without an instrument is read
// under the placeholder id SAMPLE.
core::InstrumentId id_or_sample(std::string_view text) {
  if (auto id = core::InstrumentId::parse(text)) return std::move(*id);
  return *core::InstrumentId::parse("SAMPLE");
}

// Without a `value` there is nothing to extract, but `status` and `message` may still tell why.
struct Answer {
  std::shared_ptr<const core::json::Value> value;
  std::optional<std::uint16_t> status;
  std::optional<std::string> message;
};

// What the run's provider recorded under an address after its run.
Answer recorded(const LevelSourceProvider& provider, const std::string& address) {
  // What is returned are copies and a shared pointer, so the caller can use them after
  // `read_state` has ended.
  return provider.read_state([&](const SourceState& state) {
    Answer out;
    if (auto it = state.requests.find(address); it != state.requests.end()) {
      out.value = it->second.answer;
      out.status = it->second.status;
      if (it->second.failure) out.message = it->second.failure->message;
    }
    // The request's own failure comes first; the key error, which belongs to the whole source,
    // fills in when there is none.
    if (!out.message) out.message = state.key_error;
    return out;
  });
}

}  // namespace

boost::asio::awaitable<io::TestSourceOutput> test_source(DryRun run) {
  io::TestSourceOutput out;
  out.problems = run.spec.validate();
  if (!out.problems.empty()) co_return out;

  // The given text is passed as both symbol and root, so it may name either. Without a text the
  // first mapping is tried.
  const InstrumentMapping* chosen =
      run.instrument ? run.spec.instrument_mapping(*run.instrument, *run.instrument)
                     : (run.spec.instruments.empty() ? nullptr : &run.spec.instruments.front());
  if (!chosen) {
    out.problems.push_back(fmt::format("{} is not mapped to a ticker", run.instrument.value_or("The instrument")));
    co_return out;
  }
  const InstrumentMapping mapping = *chosen;

  LevelSourceParts parts;
  parts.spec = run.spec;
  // With no secret there is nothing to authenticate with, so the provider's copy of the spec goes
  // without `auth`; `run.spec` keeps it.
  if (!run.secret) parts.spec.auth.reset();
  parts.secret = run.secret;
  // Without a transport, a request that has no sample ends in an `unreachable` failure, whose text
  // `recorded` can show.
  parts.transport = run.transport ? run.transport : std::make_shared<const OfflineTransport>();
  parts.clock = run.clock;
  auto made = LevelSourceProvider::create(std::move(parts));
  if (!made) {
    out.problems = std::move(made.error());
    co_return out;
  }
  const std::shared_ptr<LevelSourceProvider> provider = std::move(*made);

  const std::string root = core::ascii_upper(mapping.root);
  const std::string source_text = mapping.basis.value_or(mapping.ticker);
  const core::InstrumentId source_instrument = id_or_sample(source_text);
  // There is no dated contract here, so `{instrument}` gets the root in upper case while `{root}`
  // keeps the mapping's spelling: a root of `nq` fills them with NQ and nq.
  const Placeholders values{mapping.ticker, root, mapping.root};
  bool all_answered = true;
  bool some_priced = false;

  for (const auto& spec_request : run.spec.requests) {
    const auto request = build_http_request(run.spec, spec_request.path, spec_request.query, values,
                                            spec_request.pool.value_or("default"), spec_request.every_seconds);
    io::TestedRequest tested;
    tested.id = spec_request.id;
    Answer answer;
    // A sample wins over a live call and leaves `status` unset, as no HTTP answer was involved.
    if (auto sample = run.samples.find(spec_request.id); sample != run.samples.end()) {
      tested.url = "sample";
      answer.value = std::make_shared<const core::json::Value>(sample->second);
    } else {
      co_await provider->run_request(request);
      answer = recorded(*provider, request.address);
      tested.url = request.address;
      tested.status = answer.status;
      tested.message = answer.message;
    }
    // A missing answer does not stop the run: the remaining requests are still tried, but `ok` can
    // no longer become true.
    if (!answer.value) {
      if (!tested.message) tested.message = "No sample and no live answer.";
      all_answered = false;
      out.requests.push_back(std::move(tested));
      continue;
    }
    const auto extraction = extract_answer_levels(spec_request, *answer.value);
    out.problems.insert(out.problems.end(), extraction.problems.begin(), extraction.problems.end());
    // The levels need a time, so the clock's stands in when the answer has none; `tested.as_of`
    // stays empty then, which lets the reader tell the two apart.
    const auto time = extraction.as_of.value_or(run.clock->utc_now());
    for (const auto& level : extraction.levels) {
      tested.levels.push_back(
          level_from_extracted(run.spec.id, run.spec.vendor, source_text, source_instrument, time, level));
      some_priced = some_priced || tested.levels.back().price.has_value();
    }
    tested.as_of = extraction.as_of;
    out.requests.push_back(std::move(tested));
  }

  if (mapping.convert) {
    const core::InstrumentId target = id_or_sample(root);
    if (const auto* ask = std::get_if<ConvertRequest>(&*mapping.convert)) {
      const auto request =
          build_http_request(run.spec, ask->path, ask->query, values, ask->pool.value_or("default"), ask->every_seconds);
      std::shared_ptr<const core::json::Value> answer;
      // The conversion's sample sits in the same map as those of the requests, under the id
      // `convert`.
      if (auto sample = run.samples.find("convert"); sample != run.samples.end()) {
        answer = std::make_shared<const core::json::Value>(sample->second);
      } else {
        co_await provider->run_request(request);
        answer = recorded(*provider, request.address).value;
      }
      if (!answer) {
        out.problems.push_back(fmt::format("convert: no answer for {}", request.address));
      } else {
        // The record gets the fixed id `test` here, not the joined id that `conversion_terms`
        // would give it.
        const core::ConversionContext context{"test", source_text, target, run.spec.id, run.clock->utc_now()};
        auto record = conversion_from_answer(*ask, *answer, context);
        if (record) out.conversion = std::move(*record);
        else out.problems.push_back(fmt::format("convert: {}", record.error()));
      }
    } else {
      // Fixed terms need neither a sample nor a request; the provider works the record out from
      // the mapping.
      auto terms = co_await provider->conversion_terms(mapping, target);
      if (auto* record = std::get_if<core::ConversionRecord>(&terms)) out.conversion = std::move(*record);
    }
  }
  // Each request needs an answer, while one priced level among them all is enough. Problems from
  // extraction or conversion are listed but do not change `ok`, and a spec without requests ends
  // with false because nothing was priced.
  out.ok = all_answered && some_priced;
  co_return out;
}

}  // namespace corvane::intel
