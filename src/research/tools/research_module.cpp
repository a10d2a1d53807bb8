/*
 * Turns a constant table of tool names and function pointers into registrations. Each row's
 * pointer is a bind_row instantiation that fixes one handler type and one name at compile time. It
 * calls bind, which finds the spec by that name, builds the handler around the shared state and
 * hands both to the registry. register_tools walks the table from the top, so moving a row changes
 * the registration order.
 */
#include "research/tools/research_module.hpp"

#include <array>

#include "research/tools/catalogue.hpp"
#include "research/tools/handlers.hpp"

namespace corvane::research {

namespace {

using Registered = std::expected<void, host::RegisterError>;

template <class Handler>
Registered bind(std::string_view name, std::shared_ptr<const ResearchState> state, host::ToolRegistry& registry) {
  return registry.register_tool(
      host::make_tool(research_tool_spec(name), std::make_shared<const Handler>(std::move(state))));
}

// The name is a template argument so that each instantiation has the plain signature a row's
// function pointer can hold. Binding it by reference needs an object with static storage, hence
// the named constants below instead of literals.
template <class Handler, const std::string_view& kName>
Registered bind_row(std::shared_ptr<const ResearchState> state, host::ToolRegistry& registry) {
  return bind<Handler>(kName, std::move(state), registry);
}

constexpr std::string_view kListStudies = "research.list_studies";
constexpr std::string_view kGetStudy = "research.get_study";
constexpr std::string_view kSaveStudy = "research.save_study";
constexpr std::string_view kFreezeStudy = "research.freeze_study";
constexpr std::string_view kRunStudy = "research.run_study";
constexpr std::string_view kGetRun = "research.get_run";
constexpr std::string_view kStudySignal = "research.study_signal";
constexpr std::string_view kStudyTrades = "research.study_trades";
constexpr std::string_view kListRuns = "research.list_runs";
constexpr std::string_view kArchiveRun = "research.archive_run";
constexpr std::string_view kDeleteRun = "research.delete_run";
constexpr std::string_view kDeleteStudy = "research.delete_study";

// Each row names its constant twice: the first is what research_tool_rows shows, the second is
// what gets registered, so the two must agree.
constexpr std::array<ResearchToolRow, 12> kRows{{
    {kListStudies, bind_row<ListStudiesHandler, kListStudies>},
    {kGetStudy, bind_row<GetStudyHandler, kGetStudy>},
    {kSaveStudy, bind_row<SaveStudyHandler, kSaveStudy>},
    {kFreezeStudy, bind_row<FreezeStudyHandler, kFreezeStudy>},
    {kRunStudy, bind_row<RunStudyHandler, kRunStudy>},
    {kGetRun, bind_row<GetRunHandler, kGetRun>},
    {kListRuns, bind_row<ListRunsHandler, kListRuns>},
    {kArchiveRun, bind_row<ArchiveRunHandler, kArchiveRun>},
    {kDeleteRun, bind_row<DeleteRunHandler, kDeleteRun>},
    {kStudySignal, bind_row<StudySignalHandler, kStudySignal>},
    {kStudyTrades, bind_row<StudyTradesHandler, kStudyTrades>},
    {kDeleteStudy, bind_row<DeleteStudyHandler, kDeleteStudy>},
}};

}  // namespace

std::span<const ResearchToolRow> research_tool_rows() { return kRows; }

std::expected<void, host::RegisterError> ResearchModule::register_tools(host::ToolRegistry& registry) {
  if (!state_) return {};
  for (const auto& row : kRows) {
    if (!row.bind) continue;
    if (auto registered = row.bind(state_, registry); !registered) return registered;
  }
  return {};
}

}  // namespace corvane::research
