#pragma once
// The journal's tool handlers: each forwards the input the tool framework read to one
// operation of the shared JournalService and answers its output or error unchanged.
// Threading: handlers are immutable; the service protects itself.
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "journal/model/filter.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

struct ListTradesHandler : host::ServiceHandler<JournalService, ListTradesInput, ListTradesOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<ListTradesOutput> run(ListTradesInput input, host::ToolContext& ctx) const;
};

struct GetTradeHandler : host::ServiceHandler<JournalService, GetTradeInput, TradeDetail> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<TradeDetail> run(GetTradeInput input, host::ToolContext& ctx) const;
};

struct GetActivityHandler : host::ServiceHandler<JournalService, GetActivityInput, ActivityOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<ActivityOutput> run(GetActivityInput input, host::ToolContext& ctx) const;
};

struct GetStatsHandler : host::ServiceHandler<JournalService, GetStatsInput, JournalStats> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<JournalStats> run(GetStatsInput input, host::ToolContext& ctx) const;
};

struct GetCalendarHandler : host::ServiceHandler<JournalService, GetCalendarInput, CalendarOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<CalendarOutput> run(GetCalendarInput input, host::ToolContext& ctx) const;
};

struct ExportTradesHandler : host::ServiceHandler<JournalService, ExportInput, ExportOutput> {
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<ExportOutput> run(ExportInput input, host::ToolContext& ctx) const;
};

// The makers of every row whose handler exists.
JournalToolMakers journal_tool_makers(const std::shared_ptr<JournalService>& service);

}  // namespace corvane::journal
