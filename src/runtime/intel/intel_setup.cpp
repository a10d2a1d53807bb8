/*
 * Builds the intel area in dependency order: the transport, the optional raw answer store, the
 * recorder, the hub, then the module over them. Small adapters let the intel code ask the market
 * routing about instruments and contracts. The parts are copied while later steps need them and
 * moved at their last use, so the order of the statements matters. Only a failed transport stops
 * the start; without a data folder or a pool the area runs with less.
 */
#include "runtime/intel/intel_setup.hpp"

#include "core/private_files.hpp"
#include "intel/history/service.hpp"
#include "market/contract_reader.hpp"
#include "market/market_router.hpp"
#include "runtime/intel/level_source_transport.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::intel {

namespace {

// An instrument as typed, resolved by the market routing (`NQ` to its front month).
class RouterResolver final : public corvane::intel::InstrumentResolver {
 public:
  explicit RouterResolver(std::shared_ptr<market::MarketRouter> router) : router_(std::move(router)) {}
  boost::asio::awaitable<std::expected<std::string, std::string>> resolve(std::string text) override {
    // A coroutine may outlive the object it was called on, so it holds its own handle to the
    // router, which is also passed on by reference; `contract` below does the same.
    auto router = router_;
    auto resolved = co_await market::instrument_named(*router, std::move(text));
    if (!resolved) co_return std::unexpected(resolved.error().to_string());
    co_return resolved->str();
  }

 private:
  std::shared_ptr<market::MarketRouter> router_;
};

// An instrument's contract from the market routing; none when the routing cannot tell.
class RouterContracts final : public corvane::intel::ContractLookup {
 public:
  explicit RouterContracts(std::shared_ptr<market::MarketRouter> router) : router_(std::move(router)) {}
  boost::asio::awaitable<std::optional<core::ContractSpec>> contract(core::InstrumentId instrument) override {
    auto router = router_;
    auto spec = co_await market::routed_spec(*router, instrument);
    // The routing's error is dropped here: the caller learns just that there is no contract.
    if (!spec) co_return std::nullopt;
    co_return std::move(*spec);
  }

 private:
  std::shared_ptr<market::MarketRouter> router_;
};

}  // namespace

std::expected<IntelStart, std::string> start_intel(IntelStartParts parts) {
  IntelStart out;
  auto transport = make_level_source_transport(parts.executor);
  if (!transport) return std::unexpected(std::move(transport.error()));
  out.transport = std::move(*transport);
  // The blob store's folder, shared with the journal's attachments.
  if (parts.data_dir && parts.blocking) {
    const auto blobs = *parts.data_dir / "blobs";
    if (auto made = core::make_private_dir(blobs); made) {
      out.raw_answers = blob_raw_answers(blobs, parts.db, *parts.blocking);
    } else {
      log("corvane_runtime::level_sources")->warn("raw levels responses will not be kept; dir={} error={}",
                                                  blobs.string(), made.error().message());
    }
  } else {
    log("corvane_runtime::level_sources")->info("raw levels responses will not be kept: no data directory");
  }
  // Every provider's snapshots pass the live recorder on their way.
  out.recorder = corvane::intel::history::LevelRecorder::make(parts.db, parts.clock, parts.blocking);
  // The hub gets a function that wraps a provider in a RecordingProvider. It holds its own handles
  // to the recorder and the executor, so it stays usable after `parts` is gone.
  out.hub = std::make_shared<corvane::intel::IntelHub>(
      [recorder = out.recorder, executor = parts.executor](std::shared_ptr<corvane::intel::IntelProvider> provider) {
        return std::make_shared<corvane::intel::history::RecordingProvider>(std::move(provider), recorder, executor);
      });
  // Copies the router handle; the resolver below takes the last one by move, so this line must
  // stay ahead of it.
  out.contracts = std::make_shared<RouterContracts>(parts.router);
  out.module = std::make_shared<corvane::intel::IntelModule>(
      out.hub, std::make_shared<RouterResolver>(std::move(parts.router)), std::move(parts.bus), std::move(parts.clock),
      std::move(parts.executor), out.transport);
  if (parts.blocking) {
    // The clock was moved into the module above, so `parts.clock` can no longer be used and the
    // module's own clock is asked for, here and for the history.
    out.drafts = std::make_shared<corvane::intel::SourceDrafts>(parts.db, out.module->clock(), *parts.blocking);
    out.module->use_drafts(out.drafts);
  }
  // Unlike the drafts, the history is set up without a pool too, so the pointer passed here may be
  // null.
  out.module->use_history(
      std::make_shared<const corvane::intel::history::LevelHistoryService>(
          parts.db, out.hub, out.recorder, out.module->clock(),
          corvane::intel::history::LevelFileRoots::from_environment(parts.data_dir)),
      parts.blocking);
  return out;
}

}  // namespace corvane::runtime::intel
