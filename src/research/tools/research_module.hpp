#pragma once
// The research module ("research"): the research tools, registered in the catalogue's
// order (tools/catalogue.hpp), each with one shared handle to the research state. The
// first refusal of the registry ends the registration and is answered; the tools
// registered before it stay. A module built without a state registers nothing. The
// runs of a study (`research.run_study`), its signal (`research.study_signal`) and the
// studies of journaled trades (`research.study_trades`) keep their places in the table
// with no handler in this build. No topics, no tasks.
//
// Threading: built and registered on the start-up path; the tools are safe from any
// thread.
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/module.hpp"
#include "research/tools/research_state.hpp"

namespace corvane::research {

struct ResearchToolRow {
  std::string_view name;
  // Builds and registers the tool; null when this build has no handler for it.
  std::expected<void, host::RegisterError> (*bind)(std::shared_ptr<const ResearchState>, host::ToolRegistry&);
};

// The twelve rows in registration order.
std::span<const ResearchToolRow> research_tool_rows();

class ResearchModule final : public host::Module {
 public:
  explicit ResearchModule(std::shared_ptr<const ResearchState> state) : state_(std::move(state)) {}

  std::string name() const override { return "research"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;

  const std::shared_ptr<const ResearchState>& state() const { return state_; }

 private:
  std::shared_ptr<const ResearchState> state_;
};

}  // namespace corvane::research
