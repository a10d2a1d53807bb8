/*
 * Runs imports, their previews and their removal away from the calling coroutine. Each handler
 * packs the service and its input into a closure, and on_service_pool runs that closure and brings
 * back its result.
 */
#include "journal/module/journal_import_tools.hpp"

#include "async/blocking.hpp"

namespace corvane::journal {

namespace {

template <class F>
auto on_service_pool(const std::shared_ptr<JournalService>& service, F work)
    -> boost::asio::awaitable<std::invoke_result_t<F&>> {
  // Without a pool the work runs right here and blocks the caller until it is done.
  if (!service->blocking()) co_return work();
  co_return co_await async::spawn_blocking(*service->blocking(), std::move(work));
}

template <class Handler>
void add_maker(JournalToolMakers& makers, std::string_view name, const std::shared_ptr<JournalService>& service) {
  // emplace keeps an entry that already exists, so the first maker under a name wins.
  makers.emplace(std::string(name), [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const Handler>(service));
  });
}

}  // namespace

host::ToolFuture<ImportResult> PreviewImportHandler::run(ImportInput input, host::ToolContext&) const {
  auto service = service_;
  // The closure owns the service and the input, so both outlive the wait. The flag false makes
  // this a preview; ImportCsvHandler passes true to the same call.
  auto work = [service, input = std::move(input)] { return service->run_import(input, false); };
  co_return co_await on_service_pool(service, std::move(work));
}

host::ToolFuture<ImportResult> ImportCsvHandler::run(ImportInput input, host::ToolContext&) const {
  auto service = service_;
  auto work = [service, input = std::move(input)] { return service->run_import(input, true); };
  co_return co_await on_service_pool(service, std::move(work));
}

host::ToolFuture<Changed> DeleteImportHandler::run(IdInput input, host::ToolContext&) const {
  auto service = service_;
  auto work = [service, input = std::move(input)] { return service->delete_import(input); };
  co_return co_await on_service_pool(service, std::move(work));
}

void add_import_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service) {
  add_maker<PreviewImportHandler>(makers, "journal.preview_import", service);
  add_maker<ImportCsvHandler>(makers, "journal.import_csv", service);
  add_maker<DeleteImportHandler>(makers, "journal.delete_import", service);
}

}  // namespace corvane::journal
