#pragma once
// The intel area's start-up step: the provider registry and the intel module over it,
// with the runtime's instrument resolver (the market routing's reading of an instrument
// as typed), the one transport of level sources and the store of their raw answers. The
// level-source connections add and remove the providers.
// Threading: call on the start-up path.
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "host/bus.hpp"
#include "intel/drafts/source_drafts.hpp"
#include "intel/hub/intel_hub.hpp"
#include "intel/module/intel_module.hpp"
#include "intel/source/http/http_transport.hpp"
#include "intel/source/provider/contract_lookup.hpp"
#include "intel/source/provider/raw_answer_store.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketRouter;
}

namespace corvane::runtime::intel {

struct IntelStart {
  std::shared_ptr<corvane::intel::IntelHub> hub;
  std::shared_ptr<corvane::intel::IntelModule> module;
  std::shared_ptr<const corvane::intel::HttpTransport> transport;
  std::shared_ptr<corvane::intel::RawAnswerStore> raw_answers;  // none: raw answers are not kept
  // The contracts of instruments as the market routing knows them, for level sources.
  std::shared_ptr<corvane::intel::ContractLookup> contracts;
  std::shared_ptr<corvane::intel::SourceDrafts> drafts;  // none without a blocking pool
};

struct IntelStartParts {
  std::shared_ptr<market::MarketRouter> router;
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<async::Clock> clock;
  boost::asio::any_io_executor executor;
  std::optional<std::filesystem::path> data_dir;  // none: raw answers are not kept
  store::Store db;
  async::BlockingPool* blocking = nullptr;
};

// Fails only when the level sources' HTTP client cannot be made.
std::expected<IntelStart, std::string> start_intel(IntelStartParts parts);

}  // namespace corvane::runtime::intel
