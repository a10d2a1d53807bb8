#pragma once
// The tool handlers of the trader's review and vocabulary: trade edits one by one and in
// bulk, drawings, tags, setups, compliance, saved filters, settings and the catalog. Each
// runs its one JournalService operation on the blocking pool (the store is read or
// written) and answers its output or error unchanged.
// Threading: handlers are immutable; the service protects itself.
#include <memory>

#include "async/blocking.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

template <class In, class Out>
using JournalOperation = std::expected<Out, host::ToolErrorInfo> (*)(JournalService&, const In&);

// One service operation, run on the service's blocking pool (inline without one).
template <class In, class Out, JournalOperation<In, Out> Op>
struct JournalOperationHandler : host::ServiceHandler<JournalService, In, Out> {
  using host::ServiceHandler<JournalService, In, Out>::ServiceHandler;
  host::ToolFuture<Out> run(In input, host::ToolContext&) const {
    auto service = this->service_;
    auto work = [service, input = std::move(input)] { return Op(*service, input); };
    if (!service->blocking()) co_return work();
    auto result = co_await async::spawn_blocking(*service->blocking(), std::move(work));
    co_return result;
  }
};

// Adds the makers of the twelve review rows.
void add_review_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service);

}  // namespace corvane::journal
