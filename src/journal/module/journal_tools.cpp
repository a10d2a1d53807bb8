#include "journal/module/journal_tools.hpp"

namespace corvane::journal {

host::ToolFuture<ListTradesOutput> ListTradesHandler::run(ListTradesInput input, host::ToolContext&) const {
  auto service = service_;
  co_return service->list_trades(input);
}

JournalToolMakers journal_tool_makers(const std::shared_ptr<JournalService>& service) {
  JournalToolMakers makers;
  makers.emplace("journal.list_trades", [service](host::ToolSpec spec) {
    return host::make_tool(std::move(spec), std::make_shared<const ListTradesHandler>(service));
  });
  return makers;
}

}  // namespace corvane::journal
