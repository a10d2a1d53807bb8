#pragma once
// The tool handlers of trades logged by hand and of the Trash (journal.log_trade,
// delete_trade, bulk_delete, restore_trade, list_trash, purge_trash): each forwards its
// input to one JournalService operation, the blocking ones on the service's pool, and
// answers its output or error unchanged; a logged trade that joined another says so in
// the call's line.
// Threading: handlers are immutable; the service protects itself.
#include <memory>

#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "journal/model/common.hpp"
#include "journal/model/import_records.hpp"
#include "journal/model/trash.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

struct LogTradeHandler : host::ServiceHandler<JournalService, LogTradeInput, JournalTrade> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<host::Worded<JournalTrade>> run(LogTradeInput input, host::ToolContext& ctx) const;
};

struct DeleteTradeHandler : host::ServiceHandler<JournalService, IdInput, Changed> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Changed> run(IdInput input, host::ToolContext& ctx) const;
};

struct BulkDeleteHandler : host::ServiceHandler<JournalService, BulkDeleteInput, BulkDeleteOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<BulkDeleteOutput> run(BulkDeleteInput input, host::ToolContext& ctx) const;
};

struct RestoreTradeHandler : host::ServiceHandler<JournalService, IdInput, Changed> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Changed> run(IdInput input, host::ToolContext& ctx) const;
};

struct ListTrashHandler : host::ServiceHandler<JournalService, Empty, TrashOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<TrashOutput> run(Empty input, host::ToolContext& ctx) const;
};

struct PurgeTrashHandler : host::ServiceHandler<JournalService, PurgeTrashInput, Changed> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Changed> run(PurgeTrashInput input, host::ToolContext& ctx) const;
};

// Adds the makers of the six rows.
void add_trash_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service);

}  // namespace corvane::journal
