#include "journal/module/journal_import_tools.hpp"

#include "journal/module/journal_tool_makers.hpp"

namespace corvane::journal {

host::ToolFuture<ImportResult> PreviewImportHandler::run(ImportInput input, host::ToolContext&) const {
  auto service = service_;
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
  add_handler_maker<PreviewImportHandler>(makers, "journal.preview_import", service);
  add_handler_maker<ImportCsvHandler>(makers, "journal.import_csv", service);
  add_handler_maker<DeleteImportHandler>(makers, "journal.delete_import", service);
}

}  // namespace corvane::journal
