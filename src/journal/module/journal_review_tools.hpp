#pragma once
// The tool handlers of the trader's review and vocabulary: trade edits one by one and in
// bulk, drawings, tags, setups, compliance, saved filters, settings and the catalog. Each
// runs its one JournalService operation on the blocking pool (the store is read or
// written) and answers its output or error unchanged.
// Threading: handlers are immutable; the service protects itself.
#include <memory>

#include "journal/module/journal_tool_makers.hpp"

namespace corvane::journal {

// Adds the makers of the twelve review rows.
void add_review_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service);

}  // namespace corvane::journal
