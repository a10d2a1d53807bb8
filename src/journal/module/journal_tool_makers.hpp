#pragma once
// What the journal's tool files share to make their handlers: a blocking service operation
// run on the service's pool, a handler made from one service operation, and the makers
// that put a handler under its tool name.
// Threading: handlers are immutable; the service protects itself.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

// Runs one blocking operation of the service on its pool (in place without one).
template <class F>
auto on_service_pool(const std::shared_ptr<JournalService>& service, F work)
    -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  if (!service->blocking()) co_return work();
  co_return co_await async::spawn_blocking(*service->blocking(), std::move(work));
}

template <class In, class Out>
using JournalOperation = std::expected<Out, host::ToolErrorInfo> (*)(JournalService&, const In&);

// One service operation, run on the service's blocking pool (inline without one), its
// output or error answered unchanged.
template <class In, class Out, JournalOperation<In, Out> Op>
struct JournalOperationHandler : host::ServiceHandler<JournalService, In, Out> {
  using host::ServiceHandler<JournalService, In, Out>::ServiceHandler;
  host::ToolFuture<Out> run(In input, host::ToolContext&) const {
    auto service = this->service_;
    auto work = [service, input = std::move(input)] { return Op(*service, input); };
    auto result = co_await on_service_pool(service, std::move(work));
    co_return result;
  }
};

// Puts `Handler`, made over the service, under the tool `name`.
template <class Handler>
void add_handler_maker(JournalToolMakers& makers, std::string_view name,
                       const std::shared_ptr<JournalService>& service) {
  makers.emplace(std::string(name), [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const Handler>(service));
  });
}

// Puts the handler of one service operation under the tool `name`.
template <class In, class Out, JournalOperation<In, Out> Op>
void add_operation_maker(JournalToolMakers& makers, std::string_view name,
                         const std::shared_ptr<JournalService>& service) {
  add_handler_maker<JournalOperationHandler<In, Out, Op>>(makers, name, service);
}

}  // namespace corvane::journal
