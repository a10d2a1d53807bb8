/*
 * Adapts JournalService calls to one common shape, a free function of service and input that
 * returns an output or an error, and puts them in the maker map under their tools' names. The
 * shape lets each function be a template argument, so a new operation needs only a function here
 * and a line in add_day_tool_makers.
 */
#include "journal/module/journal_day_tools.hpp"

#include "journal/module/journal_review_tools.hpp"

namespace corvane::journal {

// The operations the handlers run (of external linkage: they are template arguments).
namespace day_ops {

using Result = host::ToolErrorInfo;

std::expected<DayEntry, Result> save_day(JournalService& s, const SaveDayInput& in) { return s.save_day(in); }
// The service wants only the date, so it is unpacked here; the attachment functions do the same
// with the id.
std::expected<DayEntry, Result> get_day(JournalService& s, const GetDayInput& in) { return s.get_day(in.date); }
std::expected<ChecklistOutput, Result> save_checklist(JournalService& s, const SaveChecklistInput& in) {
  return s.save_checklist(in);
}
std::expected<RecentDaysOutput, Result> recent_days(JournalService& s, const RecentDaysInput& in) {
  return s.recent_days(in);
}
std::expected<AttachmentInfo, Result> add_attachment(JournalService& s, const AddAttachmentInput& in) {
  return s.add_attachment(in);
}
std::expected<AttachmentData, Result> get_attachment(JournalService& s, const IdInput& in) {
  return s.get_attachment(in.id);
}
std::expected<Changed, Result> delete_attachment(JournalService& s, const IdInput& in) {
  return s.delete_attachment(in.id);
}
std::expected<SearchOutput, Result> search(JournalService& s, const SearchInput& in) { return s.search(in); }

}  // namespace day_ops

// Run this before register_journal_tools, and keep each name equal to its row in the catalogue, or
// that row is passed over.
void add_day_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service) {
  using namespace day_ops;
  add_operation_maker<SaveDayInput, DayEntry, save_day>(makers, "journal.save_day", service);
  add_operation_maker<GetDayInput, DayEntry, get_day>(makers, "journal.get_day", service);
  add_operation_maker<SaveChecklistInput, ChecklistOutput, save_checklist>(makers, "journal.save_checklist", service);
  add_operation_maker<RecentDaysInput, RecentDaysOutput, recent_days>(makers, "journal.recent_days", service);
  add_operation_maker<AddAttachmentInput, AttachmentInfo, add_attachment>(makers, "journal.add_attachment", service);
  // This line and the next share the input type, so the function named here alone decides between
  // reading a file and deleting it.
  add_operation_maker<IdInput, AttachmentData, get_attachment>(makers, "journal.get_attachment", service);
  add_operation_maker<IdInput, Changed, delete_attachment>(makers, "journal.delete_attachment", service);
  add_operation_maker<SearchInput, SearchOutput, search>(makers, "journal.search", service);
}

}  // namespace corvane::journal
