/*
 * Connects each tool call to the object that does the work: the intel service for levels and
 * conversions, the hub's provider list for the two listings, the dry run for a spec on trial, and
 * the drafts store for the draft tools. Each run method hands its input over and either returns
 * the answer or wraps the store's error text in a tool error. The summary methods see only a
 * finished output and ask no provider or store again.
 */
#include "intel/module/intel_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/levels.hpp"
#include "intel/source/provider/dry_run.hpp"

namespace corvane::intel {

host::ToolFuture<protocol::LevelsUpdate> GetLevelsHandler::run(Input input, host::ToolContext&) const {
  // The local copy keeps the service alive until the awaited request ends; the service uses its
  // own members after suspending, so it must not go away in between. The handlers below that await
  // a service or store do the same.
  auto service = service_;
  co_return co_await service->levels(std::move(input));
}

std::optional<std::string> GetLevelsHandler::summary(const Output& out) const {
  return fmt::format("{} levels for {} from {}", out.levels.size(), out.instrument.str(), out.provider);
}

host::ToolFuture<core::ConversionRecord> GetConversionHandler::run(Input input, host::ToolContext&) const {
  auto service = service_;
  co_return co_await service->conversion(std::move(input));
}

std::optional<std::string> GetConversionHandler::summary(const Output& out) const {
  // The reference a converted level carries rounds the terms the same way.
  const auto rounded = core::ConversionRef::from_record(out);
  std::string line = fmt::format("{} to {}, \u00d7 {}", out.from, out.to.str(), rounded.ratio.to_string());
  // The test looks at the exact additive but prints the rounded one, so a tiny value such as
  // 0.00001 still gets its term.
  if (!out.additive.is_zero()) line += " + " + rounded.additive.to_string();
  return line;
}

io::ListIntelProvidersOutput list_providers(const IntelHub& hub) {
  io::ListIntelProvidersOutput out;
  for (const auto& p : hub.providers())
    out.providers.push_back(io::IntelProviderEntry{p->id(), p->name(), p->capabilities(), p->health()});
  return out;
}

io::ListLevelSourcesOutput list_sources(const IntelHub& hub) {
  io::ListLevelSourcesOutput out;
  for (const auto& p : hub.providers())
    if (auto info = p->source_info()) out.sources.push_back(std::move(*info));
  return out;
}

host::ToolFuture<io::ListIntelProvidersOutput> ListProvidersHandler::run(Input, host::ToolContext&) const {
  // Nothing is awaited here, so service_ is used directly, without a copy in the frame.
  co_return list_providers(*service_->hub());
}

std::optional<std::string> ListProvidersHandler::summary(const Output& out) const {
  return fmt::format("{} providers", out.providers.size());
}

host::ToolFuture<io::ListLevelSourcesOutput> ListSourcesHandler::run(Input, host::ToolContext&) const {
  co_return list_sources(*service_->hub());
}

std::optional<std::string> ListSourcesHandler::summary(const Output& out) const {
  return fmt::format("{} level sources", out.sources.size());
}

host::ToolFuture<io::TestSourceOutput> TestSourceHandler::run(Input input, host::ToolContext&) const {
  DryRun dry;
  // A spec that sends a secret is tried on its samples only: this tool never holds one.
  if (!input.spec.auth) dry.transport = transport_;
  // The spec is moved out only after its auth has been checked above; moving it earlier would
  // leave that check reading a moved-from value.
  dry.spec = std::move(input.spec);
  dry.instrument = std::move(input.instrument);
  dry.samples = std::move(input.samples);
  dry.clock = clock_;
  co_return co_await test_source(std::move(dry));
}

std::optional<std::string> TestSourceHandler::summary(const Output& out) const {
  // A failed run with an empty problem list still counts as 1, so the line never reads "0
  // problems".
  if (!out.ok) return fmt::format("{} problems", std::max<std::size_t>(out.problems.size(), 1));
  std::size_t levels = 0;
  for (const auto& r : out.requests) levels += r.levels.size();
  return fmt::format("{} levels read", levels);
}

host::ToolFuture<io::SourceDraft> DraftSourceHandler::run(Input input, host::ToolContext&) const {
  auto drafts = service_;
  auto put = co_await drafts->put(std::move(input));
  if (!put) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::invalid_input, std::move(put.error())));
  co_return std::move(*put);
}

std::optional<std::string> DraftSourceHandler::summary(const Output& out) const {
  // Problems do not make the call fail: the store has accepted the draft, and the summary only
  // counts them, as in "Drafted Acme (2 problems)".
  if (out.problems.empty()) return "Drafted " + out.spec.name;
  return fmt::format("Drafted {} ({} problems)", out.spec.name, out.problems.size());
}

host::ToolFuture<io::ListSourceDraftsOutput> ListSourceDraftsHandler::run(Input, host::ToolContext&) const {
  auto drafts = service_;
  auto listed = co_await drafts->list();
  if (!listed) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, std::move(listed.error())));
  io::ListSourceDraftsOutput out;
  out.drafts = std::move(*listed);
  co_return out;
}

std::optional<std::string> ListSourceDraftsHandler::summary(const Output& out) const {
  return fmt::format("{} drafts", out.drafts.size());
}

host::ToolFuture<io::DiscardSourceDraftOutput> DiscardSourceDraftHandler::run(Input input, host::ToolContext&) const {
  auto drafts = service_;
  auto discarded = co_await drafts->discard(std::move(input.id));
  // Only a failure of the store becomes an error; whatever it answers otherwise is passed on as it
  // stands in the output.
  if (!discarded)
    co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, std::move(discarded.error())));
  io::DiscardSourceDraftOutput out;
  out.discarded = *discarded;
  co_return out;
}

}  // namespace corvane::intel
