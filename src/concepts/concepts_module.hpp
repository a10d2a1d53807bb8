#pragma once
// The concepts module: levels Corvane computes from an instrument's own market data,
// answered by the tool `concepts.get_levels` as one `LevelsUpdate`: the prior day's
// high, low and close, the volume profiles' POC and value area of the recent sessions,
// weeks and months, and the initial balance of the newest regular session.
//
// The topic `concepts.levels` carries the same levels live (concepts_topic.hpp).
//
// Threading: the module and its handler are shared read-only; each call runs on its own
// task and shares nothing with the others.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "async/clock.hpp"
#include "concepts/concept_levels.hpp"
#include "async/shared_tasks.hpp"
#include "concepts/session_profiles.hpp"
#include "host/module.hpp"
#include "host/tool.hpp"
#include "market/market_router.hpp"
#include "protocol/topics.hpp"

namespace corvane::concepts {

// The initial balance's window length now (30 or 60), read at every computation.
using InitialBalanceMinutes = std::function<std::uint32_t()>;

struct ConceptsState {
  std::shared_ptr<market::MarketRouter> router;
  std::shared_ptr<async::Clock> clock;
  InitialBalanceMinutes ib_minutes;
  // The session profiles the volume-profile levels are measured from; none: no such levels.
  std::shared_ptr<SessionProfiles> profiles;
};

// The levels of one instrument now, or the tool error of its lookup or of nothing
// computable.
boost::asio::awaitable<host::ToolResult<protocol::LevelsUpdate>> levels_for(const ConceptsState& state,
                                                                           std::string instrument);

class GetConceptLevelsHandler {
 public:
  using Input = GetConceptLevelsInput;
  using Output = protocol::LevelsUpdate;
  explicit GetConceptLevelsHandler(std::shared_ptr<const ConceptsState> state) : state_(std::move(state)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // "10 levels for NQZ6.CME"
  std::optional<std::string> summary(const Output& out) const;

 private:
  std::shared_ptr<const ConceptsState> state_;
};

host::ToolSpec get_levels_spec();

class ConceptsModule final : public host::Module {
 public:
  explicit ConceptsModule(ConceptsState state) : state_(std::make_shared<const ConceptsState>(std::move(state))) {}
  std::string name() const override { return "concepts"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  // `concepts.levels`; the followed instruments' loops start with their first subscriber.
  std::vector<std::shared_ptr<host::Topic>> topics(const host::ModuleContext& context) override;

 private:
  std::shared_ptr<const ConceptsState> state_;
  std::shared_ptr<async::SharedTasks> watchers_ = std::make_shared<async::SharedTasks>();
};

}  // namespace corvane::concepts
