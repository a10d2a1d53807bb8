#pragma once
// The tool handlers of imports from other platforms (journal.preview_import,
// journal.import_csv, journal.delete_import): each runs one JournalService operation on the
// service's pool and answers its output or error unchanged.
// Threading: handlers are immutable; the service protects itself.
#include <memory>

#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "journal/model/common.hpp"
#include "journal/model/import_records.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

struct PreviewImportHandler : host::ServiceHandler<JournalService, ImportInput, ImportResult> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<ImportResult> run(ImportInput input, host::ToolContext& ctx) const;
};

struct ImportCsvHandler : host::ServiceHandler<JournalService, ImportInput, ImportResult> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<ImportResult> run(ImportInput input, host::ToolContext& ctx) const;
};

struct DeleteImportHandler : host::ServiceHandler<JournalService, IdInput, Changed> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Changed> run(IdInput input, host::ToolContext& ctx) const;
};

// Adds the makers of the three rows.
void add_import_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service);

}  // namespace corvane::journal
