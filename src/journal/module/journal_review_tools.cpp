/*
 * Adapts the service's review operations to one common function shape and registers each under its
 * tool name. The adapters are passed as template arguments to add_operation_maker, which builds a
 * handler type around each one. When a tool is called, that handler moves the input into a
 * closure, runs the adapter on the service's pool, or in place without one, and passes the output
 * or error on.
 */
#include "journal/module/journal_review_tools.hpp"

namespace corvane::journal {

// The operations the handlers run (of external linkage: they are template arguments).
namespace review_ops {

using Result = host::ToolErrorInfo;

// Result names the error side of the expected, not the whole outcome. The Empty input is there
// only to fit the JournalOperation signature.
std::expected<JournalCatalog, Result> get_catalog(JournalService& s, const Empty&) { return s.catalog(); }
std::expected<ComplianceOutput, Result> get_compliance(JournalService& s, const GetComplianceInput& in) {
  return s.get_compliance(in);
}
// Both references point at objects held by the handler's work closure, so they are good for this
// call only and must not be stored.
std::expected<JournalTrade, Result> update_trade(JournalService& s, const UpdateTradeInput& in) {
  return s.update_trade(in);
}
std::expected<Changed, Result> bulk_update(JournalService& s, const BulkUpdateInput& in) { return s.bulk_update(in); }
std::expected<Tag, Result> save_tag(JournalService& s, const SaveTagInput& in) { return s.save_tag(in); }
// The service takes the bare id here, while delete_trade in the trash tools gets the whole
// IdInput.
std::expected<Changed, Result> delete_tag(JournalService& s, const IdInput& in) { return s.delete_tag(in.id); }
std::expected<Setup, Result> save_setup(JournalService& s, const SaveSetupInput& in) { return s.save_setup(in); }
std::expected<Changed, Result> delete_setup(JournalService& s, const IdInput& in) { return s.delete_setup(in.id); }
std::expected<Changed, Result> save_trade_drawings(JournalService& s, const SaveTradeDrawingsInput& in) {
  return s.save_trade_drawings(in);
}
std::expected<SavedFilter, Result> save_filter(JournalService& s, const SaveFilterInput& in) {
  return s.save_filter(in);
}
std::expected<Changed, Result> delete_filter(JournalService& s, const IdInput& in) { return s.delete_filter(in.id); }
std::expected<JournalSettings, Result> set_settings(JournalService& s, const SetSettingsInput& in) {
  return s.set_settings(in);
}

}  // namespace review_ops

// The using directive stays inside the function so that these short names do not spread through
// the namespace.
void add_review_tool_makers(JournalToolMakers& makers, const std::shared_ptr<JournalService>& service) {
  using namespace review_ops;
  add_operation_maker<Empty, JournalCatalog, get_catalog>(makers, "journal.get_catalog", service);
  add_operation_maker<GetComplianceInput, ComplianceOutput, get_compliance>(makers, "journal.get_compliance", service);
  add_operation_maker<UpdateTradeInput, JournalTrade, update_trade>(makers, "journal.update_trade", service);
  add_operation_maker<BulkUpdateInput, Changed, bulk_update>(makers, "journal.bulk_update", service);
  add_operation_maker<SaveTagInput, Tag, save_tag>(makers, "journal.save_tag", service);
  // delete_tag, delete_setup and delete_filter all take IdInput and give Changed, so the compiler
  // would accept one under another's name: check the string against the operation when editing
  // these rows.
  add_operation_maker<IdInput, Changed, delete_tag>(makers, "journal.delete_tag", service);
  add_operation_maker<SaveSetupInput, Setup, save_setup>(makers, "journal.save_setup", service);
  add_operation_maker<IdInput, Changed, delete_setup>(makers, "journal.delete_setup", service);
  add_operation_maker<SaveTradeDrawingsInput, Changed, save_trade_drawings>(makers, "journal.save_trade_drawings",
                                                                           service);
  add_operation_maker<SaveFilterInput, SavedFilter, save_filter>(makers, "journal.save_filter", service);
  add_operation_maker<IdInput, Changed, delete_filter>(makers, "journal.delete_filter", service);
  add_operation_maker<SetSettingsInput, JournalSettings, set_settings>(makers, "journal.set_settings", service);
}

}  // namespace corvane::journal
