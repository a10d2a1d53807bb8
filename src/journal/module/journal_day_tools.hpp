#pragma once
// The tool handlers of the journal's days and files: writing and reading a day, the daily
// checklist, the recent days, attaching, reading and removing files, and the search. Each
// runs its one JournalService operation on the blocking pool and answers its output or
// error unchanged.
// Threading: handlers are immutable; the service protects itself.
#include <memory>

#include "journal/module/journal_catalog.hpp"
#include "journal/service/journal_service.hpp"

namespace corvane::journal {

// Adds the makers of the eight rows of days, files and search.
void add_day_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service);

}  // namespace corvane::journal
