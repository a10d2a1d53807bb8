#pragma once
// The handlers of the intel tools that read what the connected providers offer, with the
// one-line summary each call leaves: `intel.get_levels` and `intel.get_conversion` (the
// service's requests), `intel.list_providers` and `intel.list_sources` (the hub's list,
// in its order; they never fail), `intel.test_source`, the dry run of a spec, and the
// three draft tools over the drafts store.
//
// Threading: handlers are shared read-only; calls run concurrently and share only the
// service, which protects itself.
#include <memory>
#include <optional>
#include <string>

#include "async/clock.hpp"
#include "core/conversion.hpp"
#include "intel/drafts/source_drafts.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "intel/io/intel_inputs.hpp"
#include "intel/io/level_source_info.hpp"
#include "intel/io/provider_entry.hpp"
#include "intel/io/test_source_output.hpp"
#include "intel/module/intel_service.hpp"
#include "intel/source/http/http_transport.hpp"
#include "protocol/topics.hpp"

namespace corvane::intel {

class GetLevelsHandler : public host::ServiceHandler<IntelService, io::GetLevelsInput, protocol::LevelsUpdate> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "{n} levels for NQZ6.CME from acme"
  std::optional<std::string> summary(const Output& out) const;
};

class GetConversionHandler
    : public host::ServiceHandler<IntelService, io::GetConversionInput, core::ConversionRecord> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "NDX to NQZ6.CME, × 1.23456", then " + {additive}" when it is not zero: the ratio to
  // 5 places and the additive to 4, halves to even, never with places added.
  std::optional<std::string> summary(const Output& out) const;
};

class ListProvidersHandler
    : public host::ServiceHandler<IntelService, io::ListIntelProvidersInput, io::ListIntelProvidersOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  std::optional<std::string> summary(const Output& out) const;  // "{n} providers"
};

class ListSourcesHandler
    : public host::ServiceHandler<IntelService, io::ListLevelSourcesInput, io::ListLevelSourcesOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  std::optional<std::string> summary(const Output& out) const;  // "{n} level sources"
};

// The dry run of a spec, open to agents and outside clients: it is never given a secret,
// and live calls go out only for a spec without `auth` and only when the module holds a
// transport; every other request is read from its sample. Never a tool error.
class TestSourceHandler {
 public:
  using Input = io::TestSourceInput;
  using Output = io::TestSourceOutput;
  TestSourceHandler(std::shared_ptr<const HttpTransport> transport, std::shared_ptr<async::Clock> clock)
      : transport_(std::move(transport)), clock_(std::move(clock)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "{n} levels read" when it is ok, else "{n} problems" (at least 1).
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<const HttpTransport> transport_;
  std::shared_ptr<async::Clock> clock_;
};

// `intel.draft_source`: a refusal of the store is `invalid_input`.
class DraftSourceHandler : public host::ServiceHandler<SourceDrafts, io::DraftSourceInput, io::SourceDraft> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  // "Drafted {name}", or "Drafted {name} ({n} problems)".
  std::optional<std::string> summary(const Output& out) const;
};

// `intel.list_source_drafts`: a failure of the store is `internal`.
class ListSourceDraftsHandler
    : public host::ServiceHandler<SourceDrafts, io::ListSourceDraftsInput, io::ListSourceDraftsOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
  std::optional<std::string> summary(const Output& out) const;  // "{n} drafts"
};

// `intel.discard_source_draft`: a failure of the store is `internal`.
class DiscardSourceDraftHandler
    : public host::ServiceHandler<SourceDrafts, io::DiscardSourceDraftInput, io::DiscardSourceDraftOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const;
};

// One entry per connected provider, in hub order, each provider asked once.
io::ListIntelProvidersOutput list_providers(const IntelHub& hub);
io::ListLevelSourcesOutput list_sources(const IntelHub& hub);

}  // namespace corvane::intel
