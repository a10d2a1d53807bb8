/*
 * Wires the intel tools, the levels topic and the provider reports to one shared service. A
 * constant table pairs each tool with what it needs and a function that registers it;
 * register_tools() walks that table and skips the rows whose needs the module does not hold. The
 * constructor builds the service and then the level watches on top of it, and topics() passes both
 * on. Health and capabilities are read from the hub at each call and not cached here.
 */
#include "intel/module/intel_module.hpp"

#include <array>

#include "core/json/json.hpp"
#include "intel/history/tools.hpp"
#include "intel/io/provider_entry.hpp"
#include "intel/module/intel_levels_topic.hpp"
#include "intel/module/intel_tool_specs.hpp"
#include "intel/module/intel_tools.hpp"

namespace corvane::intel {

namespace {

using Registered = std::expected<void, host::RegisterError>;

// Serves the handlers that need nothing but the service. The name looks up the tool's spec, so it
// has to match the name in the row that calls this.
template <class Handler>
Registered bind_service_tool(std::string_view name, const IntelModule& module, host::ToolRegistry& registry) {
  return registry.register_tool(host::make_tool(intel_tool_spec(name), std::make_shared<const Handler>(module.service())));
}

// Bundles the module's history and its pool for the handlers that work on recorded levels; the two
// values are filled by position.
history::HistoryTools history_tools(const IntelModule& module) { return {module.history(), module.history_pool()}; }

// Each row's need must cover what its function takes from the module: rows that read drafts() are
// marked drafts, and rows that read history() are marked history, so they are bound only when that
// part is held. The lambdas capture nothing and get the module as an argument, which lets the
// table be constexpr. The size is fixed at 14, so a fifteenth row does not compile until it is
// raised.
constexpr std::array<IntelToolRow, 14> kRows{{
    {"intel.get_levels", ToolNeeds::nothing,
     [](const IntelModule& m, host::ToolRegistry& r) { return bind_service_tool<GetLevelsHandler>("intel.get_levels", m, r); }},
    {"intel.get_conversion", ToolNeeds::nothing,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return bind_service_tool<GetConversionHandler>("intel.get_conversion", m, r);
     }},
    {"intel.list_providers", ToolNeeds::nothing,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return bind_service_tool<ListProvidersHandler>("intel.list_providers", m, r);
     }},
    {"intel.list_sources", ToolNeeds::nothing,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return bind_service_tool<ListSourcesHandler>("intel.list_sources", m, r);
     }},
    {"intel.test_source", ToolNeeds::nothing,
     [](const IntelModule& m, host::ToolRegistry& r) {
       // The dry run gets the transport and clock directly instead of the service, because it
       // tries a spec handed to it rather than a connected provider.
       return r.register_tool(host::make_tool(intel_tool_spec("intel.test_source"),
                                              std::make_shared<const TestSourceHandler>(m.transport(), m.clock())));
     }},
    {"intel.draft_source", ToolNeeds::drafts,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(intel_tool_spec("intel.draft_source"), std::make_shared<const DraftSourceHandler>(m.drafts())));
     }},
    {"intel.list_source_drafts", ToolNeeds::drafts,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(intel_tool_spec("intel.list_source_drafts"), std::make_shared<const ListSourceDraftsHandler>(m.drafts())));
     }},
    {"intel.discard_source_draft", ToolNeeds::drafts,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(intel_tool_spec("intel.discard_source_draft"), std::make_shared<const DiscardSourceDraftHandler>(m.drafts())));
     }},
    {"intel.get_level_history", ToolNeeds::history,
     [](const IntelModule& m, host::ToolRegistry& r) {
       // The one history handler here that also takes the service, beside the history bundle.
       return r.register_tool(host::make_tool(
           history::history_tool_spec("intel.get_level_history"),
           std::make_shared<const history::GetLevelHistoryHandler>(history_tools(m), m.service())));
     }},
    {"intel.list_level_history", ToolNeeds::history,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(history::history_tool_spec("intel.list_level_history"),
                                              std::make_shared<const history::ListLevelHistoryHandler>(history_tools(m))));
     }},
    {"intel.preview_file", ToolNeeds::history,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(history::history_tool_spec("intel.preview_file"),
                                              std::make_shared<const history::PreviewFileHandler>(history_tools(m))));
     }},
    {"intel.import_level_history", ToolNeeds::history,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(history::history_tool_spec("intel.import_level_history"),
                                              std::make_shared<const history::ImportLevelHistoryHandler>(history_tools(m))));
     }},
    {"intel.undo_level_import", ToolNeeds::history,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(history::history_tool_spec("intel.undo_level_import"),
                                              std::make_shared<const history::UndoLevelImportHandler>(history_tools(m))));
     }},
    {"intel.backfill_level_history", ToolNeeds::history,
     [](const IntelModule& m, host::ToolRegistry& r) {
       return r.register_tool(host::make_tool(history::history_tool_spec("intel.backfill_level_history"),
                                              std::make_shared<const history::BackfillLevelHistoryHandler>(history_tools(m))));
     }},
}};

}  // namespace

std::span<const IntelToolRow> intel_tool_rows() { return kRows; }

// Members are initialised in the order the class declares them, not the order written here.
// service_ has to come before watches_, which is built from it, and watches_ before clock_: the
// clock is copied into the watches and only then moved, so the reverse order would hand them an
// empty pointer.
IntelModule::IntelModule(std::shared_ptr<IntelHub> hub, std::shared_ptr<InstrumentResolver> resolver,
                         std::shared_ptr<host::Bus> bus, std::shared_ptr<async::Clock> clock,
                         boost::asio::any_io_executor executor, std::shared_ptr<const HttpTransport> transport)
    : service_(std::make_shared<IntelService>(std::move(hub), std::move(resolver))),
      watches_(std::make_shared<LevelWatches>(service_, std::move(bus), clock, std::move(executor))),
      clock_(std::move(clock)),
      transport_(std::move(transport)) {}

// Stops at the first tool the registry refuses and returns that error; tools registered before it
// are not withdrawn here. Needs are tested during this call, so drafts or history must be in place
// beforehand for their tools to appear.
std::expected<void, host::RegisterError> IntelModule::register_tools(host::ToolRegistry& registry) {
  for (const auto& row : kRows) {
    if (!row.bind || !holds(row.needs)) continue;
    if (auto registered = row.bind(*this, registry); !registered) return registered;
  }
  return {};
}

// Each call makes a new topic object, but all of them share this module's service and watches, so
// subscribers to the same instrument can join one watch.
std::vector<std::shared_ptr<host::Topic>> IntelModule::topics(const host::ModuleContext&) {
  return {std::make_shared<IntelLevelsTopic>(service_, watches_)};
}

// One entry per provider in hub order, and an empty list when none is connected.
std::vector<core::ProviderHealth> IntelModule::health() const {
  std::vector<core::ProviderHealth> out;
  for (const auto& p : service_->hub()->providers()) out.push_back(p->health());
  return out;
}

// The entry is filled by position: id, name, capabilities. The first two both initialise strings,
// so swapping them would still compile and would exchange the two in the JSON.
std::vector<core::json::Value> IntelModule::intel_capabilities() const {
  std::vector<core::json::Value> out;
  for (const auto& p : service_->hub()->providers())
    out.push_back(core::json::to_value(io::IntelProviderCapabilities{p->id(), p->name(), p->capabilities()}));
  return out;
}

}  // namespace corvane::intel
