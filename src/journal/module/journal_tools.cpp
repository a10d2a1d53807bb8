/*
 * Answers the journal's reading tools and gathers the makers of the whole tool set into one table.
 * The list, stats, calendar and export handlers call the service directly inside the coroutine,
 * while a single trade and the activity first await work in progress and then read on the blocking
 * pool. journal_tool_makers adds its own six makers, then lets the trash, review, day and import
 * groups add theirs to the same table.
 */
#include "journal/module/journal_tools.hpp"

#include "async/blocking.hpp"
#include "journal/module/journal_import_tools.hpp"
#include "journal/module/journal_trash_tools.hpp"
#include "journal/module/journal_day_tools.hpp"
#include "journal/module/journal_review_tools.hpp"
#include "journal/module/trade_excursion.hpp"

namespace corvane::journal {

host::ToolFuture<ListTradesOutput> ListTradesHandler::run(ListTradesInput input, host::ToolContext&) const {
  auto service = service_;
  co_return service->list_trades(input);
}

host::ToolFuture<TradeDetail> GetTradeHandler::run(GetTradeInput input, host::ToolContext&) const {
  // The coroutine's own reference keeps the service alive across the awaits below, whatever
  // becomes of the handler.
  auto service = service_;
  // Measured the first time the trade is opened; a trade marked missing is tried again.
  co_await measure_trade_excursion(service, input.id, true);
  // The read is queued only after this await and the measurement, so it sees what they left in the
  // service.
  co_await service->audit_settled();
  // Moving the input has to wait until here, because the measurement above still needed input.id.
  auto work = [service, input = std::move(input)] { return service->get_trade(input); };
  if (!service->blocking()) co_return work();
  co_return co_await async::spawn_blocking(*service->blocking(), std::move(work));
}

host::ToolFuture<ActivityOutput> GetActivityHandler::run(GetActivityInput input, host::ToolContext&) const {
  auto service = service_;
  co_await service->audit_settled();
  // The closure owns both the service reference and the input, so nothing it uses depends on
  // another thread's stack.
  auto work = [service, input = std::move(input)] { return service->get_activity(input); };
  if (!service->blocking()) co_return work();
  co_return co_await async::spawn_blocking(*service->blocking(), std::move(work));
}

host::ToolFuture<JournalStats> GetStatsHandler::run(GetStatsInput input, host::ToolContext&) const {
  auto service = service_;
  co_return service->get_stats(input);
}

host::ToolFuture<CalendarOutput> GetCalendarHandler::run(GetCalendarInput input, host::ToolContext&) const {
  auto service = service_;
  // The current day comes from the service and not from the input, so the caller cannot choose it.
  co_return service->get_calendar(input, service->today());
}

host::ToolFuture<ExportOutput> ExportTradesHandler::run(ExportInput input, host::ToolContext&) const {
  auto service = service_;
  co_return service->export_trades(input);
}

JournalToolMakers journal_tool_makers(const std::shared_ptr<JournalService>& service) {
  JournalToolMakers makers;
  // A maker only captures the service; the handler is created when the maker is called with the
  // tool's spec. It is held as const, which fits run being a const method.
  makers.emplace("journal.list_trades", [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const ListTradesHandler>(service));
  });
  makers.emplace("journal.get_trade", [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const GetTradeHandler>(service));
  });
  makers.emplace("journal.get_activity", [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const GetActivityHandler>(service));
  });
  makers.emplace("journal.get_stats", [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const GetStatsHandler>(service));
  });
  makers.emplace("journal.get_calendar", [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const GetCalendarHandler>(service));
  });
  makers.emplace("journal.export_trades", [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const ExportTradesHandler>(service));
  });
  // These calls fill the local table by reference, so they must come before the return.
  add_trash_tool_makers(makers, service);
  add_review_tool_makers(makers, service);
  add_day_tool_makers(makers, service);
  add_import_tool_makers(makers, service);
  return makers;
}

}  // namespace corvane::journal
