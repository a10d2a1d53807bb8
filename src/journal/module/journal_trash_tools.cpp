/*
 * Handles logging a trade by hand and the trash: deleting, bulk deleting, restoring, listing and
 * purging. The writing operations on the trash go through on_service_pool, listing runs in place,
 * and logging awaits the service's own coroutine. Service errors are passed on as they are.
 */
#include "journal/module/journal_trash_tools.hpp"

#include "journal/messages.hpp"
#include "journal/module/journal_tool_makers.hpp"

namespace corvane::journal {

host::ToolFuture<host::Worded<JournalTrade>> LogTradeHandler::run(LogTradeInput input, host::ToolContext&) const {
  auto service = service_;
  auto logged = co_await service->log_trade(std::move(input));
  if (!logged) co_return std::unexpected(std::move(logged.error()));
  std::optional<std::string> line;
  // Must come before the return below, which moves the trade out. A trade that joined no other
  // leaves the line empty.
  if (logged->joined) line = msg::joined_trade(logged->trade.id, logged->trade.executions);
  co_return host::Worded<JournalTrade>{std::move(logged->trade), std::move(line)};
}

host::ToolFuture<Changed> DeleteTradeHandler::run(IdInput input, host::ToolContext&) const {
  auto service = service_;
  auto work = [service, input = std::move(input)] { return service->delete_trade(input); };
  // on_service_pool is a coroutine that takes the service by reference, so the local copy must
  // outlive it; awaiting it right here ensures that.
  co_return co_await on_service_pool(service, std::move(work));
}

host::ToolFuture<BulkDeleteOutput> BulkDeleteHandler::run(BulkDeleteInput input, host::ToolContext&) const {
  auto service = service_;
  // The whole batch is one job with one output, not a job for each trade.
  auto work = [service, input = std::move(input)] { return service->bulk_delete(input); };
  co_return co_await on_service_pool(service, std::move(work));
}

host::ToolFuture<Changed> RestoreTradeHandler::run(IdInput input, host::ToolContext&) const {
  auto service = service_;
  auto work = [service, input = std::move(input)] { return service->restore_trade(input); };
  co_return co_await on_service_pool(service, std::move(work));
}

host::ToolFuture<TrashOutput> ListTrashHandler::run(Empty, host::ToolContext&) const {
  auto service = service_;
  co_return service->list_trash();
}

host::ToolFuture<Changed> PurgeTrashHandler::run(PurgeTrashInput input, host::ToolContext&) const {
  auto service = service_;
  auto work = [service, input = std::move(input)] { return service->purge_trash(input); };
  co_return co_await on_service_pool(service, std::move(work));
}

void add_trash_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service) {
  add_handler_maker<ListTrashHandler>(makers, "journal.list_trash", service);
  add_handler_maker<LogTradeHandler>(makers, "journal.log_trade", service);
  // Delete and restore share the same input and output types, so only the handler named here tells
  // them apart; a swapped pair would still compile.
  add_handler_maker<DeleteTradeHandler>(makers, "journal.delete_trade", service);
  add_handler_maker<BulkDeleteHandler>(makers, "journal.bulk_delete", service);
  add_handler_maker<RestoreTradeHandler>(makers, "journal.restore_trade", service);
  add_handler_maker<PurgeTrashHandler>(makers, "journal.purge_trash", service);
}

}  // namespace corvane::journal
