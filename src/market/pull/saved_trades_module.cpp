/*
 * Answers the tools for saved prints and date-range pulls and starts the background work behind
 * the pulls. register_tools wraps each coroutine in a handler with one shared SavedTradesState; a
 * call copies that pointer into the coroutine, which does its work and turns failures into
 * ToolErrorInfo. Listing, pruning and exporting the tick store run as jobs on the state's blocking
 * pool, while pulls are steered through the Pulls object. start publishes the card store and
 * spawns the pull runner, so a pull goes on after the call that asked for it.
 */
#include "market/pull/saved_trades_module.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/text.hpp"
#include "host/tool.hpp"
#include "market/io/pull_records.hpp"
#include "market/market_params.hpp"
#include "market/pull/coverage_card.hpp"
#include "market/pull/coverage_check.hpp"
#include "market/pull/pull_estimate.hpp"
#include "market/pull/pull_messages.hpp"
#include "market/pull/pull_runner.hpp"
#include "market/pull/saved_trades_specs.hpp"
#include "market/saved_trades_export.hpp"

namespace corvane::market {

using host::ToolErrorCode;
using host::ToolErrorInfo;
using host::ToolSpec;

// Copies the pointer under the lock, so the caller keeps the card store alive even if set_cards
// swaps it meanwhile. Null until start has set one.
std::shared_ptr<host::CardStore> SavedTradesState::cards() const {
  std::lock_guard lock(mutex_);
  return cards_;
}

// Locks because a handler may be in cards() on another thread. The mutex covers this pointer
// alone; the handlers read the state's other fields without it.
void SavedTradesState::set_cards(std::shared_ptr<host::CardStore> cards) {
  std::lock_guard lock(mutex_);
  cards_ = std::move(cards);
}

// A pull has to pass each filter that is given. The vector comes by value so that matches can be
// moved out of it.
std::vector<core::PullSummary> filter_pulls(std::vector<core::PullSummary> pulls, const ListPullsInput& input) {
  std::vector<core::PullSummary> out;
  // Turns " nq " into "NQ". A blank instrument ends up empty like an absent one, and both leave
  // this filter off.
  const std::string wanted =
      input.instrument ? core::ascii_upper(core::trim_unicode_whitespace(*input.instrument)) : std::string();
  for (auto& s : pulls) {
    if (input.id && s.id != *input.id) continue;
    if (input.state && s.state != *input.state) continue;
    // A plain prefix test: NQ finds both a pull of the root NQ and one of NQZ6.CME, and so would
    // N.
    if (!wanted.empty() && !core::ascii_upper(s.request.instrument).starts_with(wanted)) continue;
    out.push_back(std::move(s));
  }
  return out;
}

// Cuts the list first and trims days second, so the day filter runs only over pulls that are
// returned. Which pulls survive the cut depends on the order they come in.
ListPullsOutput take_pulls(std::vector<core::PullSummary> pulls, const ListPullsInput& input) {
  const std::size_t limit = input.limit ? std::max<std::uint32_t>(*input.limit, 1) : 10;
  ListPullsOutput out;
  const std::size_t matched = pulls.size();
  if (matched > limit) {
    // With 25 matches and a limit of 10 this is 15. matched was read before the resize, after
    // which the difference would be lost.
    out.omitted = static_cast<std::uint32_t>(std::min<std::size_t>(matched - limit, UINT32_MAX));
    pulls.resize(limit);
  }
  if (input.days.value_or(PullDays::open) == PullDays::open) {
    for (auto& s : pulls) {
      // A day is dropped only if it is not open to fetch, not DayLater and not DayFailed. Only the
      // day list shrinks; the progress counts stay, so they can cover more days than are listed.
      std::erase_if(s.days, [](const core::PullDay& d) {
        return !core::is_open_to_fetch(d.status) && !std::holds_alternative<core::DayLater>(d.status) &&
               !std::holds_alternative<core::DayFailed>(d.status);
      });
    }
  }
  out.pulls = std::move(pulls);
  return out;
}

// The platform decides: /data/out passes on Linux, but Windows also wants a drive or share in
// front. A blank dir gives false.
bool export_dir_is_absolute(std::string_view dir) {
  return std::filesystem::path(std::string(core::trim_unicode_whitespace(dir))).is_absolute();
}

namespace {

using State = std::shared_ptr<SavedTradesState>;

// Shared by the seven handlers that test a store pointer themselves. data_coverage and estimate
// hand the pointers on as they are, null included.
ToolErrorInfo no_store() { return PullError::unavailable(std::string(pull_text::kNoTickStore)).to_tool_error(); }

// T is deduced from the argument, so this can wrap the result of a co_await directly.
template <class T>
host::ToolResult<T> pull_result(std::expected<T, PullError> r) {
  if (!r) return std::unexpected(r.error().to_tool_error());
  return std::move(*r);
}

// A handler made of one coroutine over the shared state.
template <class In, class Out, class F>
class StateHandler {
 public:
  using Input = In;
  using Output = Out;
  StateHandler(State state, F f) : state_(std::move(state)), f_(std::move(f)) {}
  // The coroutine gets its own copy of the state pointer, so the state outlives the call even if
  // this handler does not.
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const { return f_(state_, std::move(input)); }

 private:
  State state_;
  F f_;
};

// The same with the one-line summary of its answer.
template <class In, class Out, class F>
class SummedHandler {
 public:
  using Input = In;
  using Output = Out;
  using Summary = std::string (*)(const Out&);
  SummedHandler(State state, F f, Summary summary) : state_(std::move(state)), f_(std::move(f)), summary_(summary) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext&) const { return f_(state_, std::move(input)); }
  std::optional<std::string> summary(const Output& out) const { return summary_(out); }

 private:
  State state_;
  F f_;
  Summary summary_;
};

// The caller names In and Out; F is deduced from the coroutine, which decays to a function
// pointer. Leaving out the summary picks this overload.
template <class In, class Out, class F>
std::shared_ptr<host::Tool> tool(ToolSpec spec, State state, F f) {
  return host::make_tool(std::move(spec), std::make_shared<const StateHandler<In, Out, F>>(std::move(state), std::move(f)));
}

template <class In, class Out, class F>
std::shared_ptr<host::Tool> tool(ToolSpec spec, State state, F f, std::string (*summary)(const Out&)) {
  return host::make_tool(std::move(spec),
                         std::make_shared<const SummedHandler<In, Out, F>>(std::move(state), std::move(f), summary));
}

// Reads the store in one job on the blocking pool. The first read that fails ends the listing, so
// no partial answer is returned.
host::ToolFuture<SavedTradesOutput> saved_trades(State state, SavedTradesInput) {
  // ticks, saved and pulls are set together, so this one test also covers the use of saved below.
  if (!state->ticks) co_return std::unexpected(no_store());
  auto list = [state]() -> std::expected<SavedTradesOutput, std::string> {
    SavedTradesOutput out;
    auto series = state->ticks->summary();
    if (!series) return std::unexpected(series.error().to_string());
    for (const auto& s : *series) {
      auto days = state->ticks->coverage({s.source, s.instrument});
      if (!days) return std::unexpected(days.error().to_string());
      // Filled by position, so it follows the field order of SavedContractInfo. The empty braces
      // leave first and last unset.
      SavedContractInfo info{s.source, s.instrument, static_cast<std::uint32_t>(s.days), s.prints, s.bytes, {}, {}};
      // front and back need a day to exist, and they are the oldest and newest only as long as
      // coverage lists days in date order.
      if (!days->empty()) {
        info.first = days->front().date;
        info.last = days->back().date;
      }
      out.contracts.push_back(std::move(info));
    }
    const auto& file = state->ticks->db.path();
    if (!file.empty()) out.path = file.string();
    auto size = state->ticks->size_on_disk();
    if (!size) return std::unexpected(size.error().to_string());
    out.disk_bytes = *size;
    // Caps instead of wrapping: 4,294,967,297 becomes 4,294,967,295, where a bare cast would give
    // 1.
    out.keep_sessions = static_cast<std::uint32_t>(std::min<std::uint64_t>(state->saved->kept_sessions(), UINT32_MAX));
    if (state->meter) {
      auto pulled = state->meter->report();
      if (!pulled) return std::unexpected(pulled.error().to_string());
      out.pulled = std::move(*pulled);
    }
    return out;
  };
  auto listed = co_await async::spawn_blocking(*state->pool, std::move(list));
  if (!listed) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, "the tick store: " + listed.error()));
  co_return std::move(*listed);
}

host::ToolFuture<core::PullSummary> pull_trades(State state, core::PullRequest request) {
  if (!state->pulls) co_return std::unexpected(no_store());
  co_return pull_result(co_await state->pulls->start(std::move(request), false));
}

// Filtering comes before the limit, so omitted counts only pulls that matched.
host::ToolFuture<ListPullsOutput> list_pulls(State state, ListPullsInput input) {
  if (!state->pulls) co_return std::unexpected(no_store());
  co_return take_pulls(filter_pulls(state->pulls->summaries(), input), input);
}

host::ToolFuture<core::PullSummary> cancel_pull(State state, PullIdInput input) {
  if (!state->pulls) co_return std::unexpected(no_store());
  co_return pull_result(co_await state->pulls->cancel(std::move(input.id)));
}

host::ToolFuture<core::PullSummary> resume_pull(State state, PullIdInput input) {
  if (!state->pulls) co_return std::unexpected(no_store());
  co_return pull_result(co_await state->pulls->resume(std::move(input.id)));
}

// The order matters: until the pull is released its days are held past the session limit, so
// pruning first would leave them. If pruning fails the call reports an internal error, but the
// pull is already released.
host::ToolFuture<ReleasePullOutput> release_pull(State state, PullIdInput input) {
  if (!state->pulls) co_return std::unexpected(no_store());
  auto released = co_await state->pulls->release(input.id);
  if (!released) co_return std::unexpected(released.error().to_tool_error());
  // Gives the error text, or nullopt on success, so a value in the test below means failure.
  auto prune = [saved = state->saved]() -> std::optional<std::string> {
    auto pruned = saved->prune_all_saved_trades();
    if (!pruned) return pruned.error().to_string();
    return std::nullopt;
  };
  if (auto failed = co_await async::spawn_blocking(*state->pool, std::move(prune)))
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::internal, fmt::format(fmt::runtime(pull_text::kNotPruned), *failed)));
  co_return ReleasePullOutput{std::move(input.id)};
}

// Checks the folder before the store, so a relative dir is invalid_input even where nothing can be
// saved.
host::ToolFuture<ExportTradesOutput> export_trades(State state, ExportTradesInput input) {
  if (!export_dir_is_absolute(input.dir))
    co_return std::unexpected(ToolErrorInfo::invalid_input(fmt::format(fmt::runtime(pull_text::kDirNotAbsolute), input.dir)));
  if (!state->ticks) co_return std::unexpected(no_store());
  // Moves input into the job, so the check that quotes input.dir has to stay above this line.
  auto run = [ticks = state->ticks, input = std::move(input)] { return export_saved_trades(*ticks, input); };
  auto done = co_await async::spawn_blocking(*state->pool, std::move(run));
  if (!done) {
    // An error that carries a Message is put down to the request; other kinds are reported as
    // internal.
    if (const auto* m = std::get_if<ExportError::Message>(&done.error().kind))
      co_return std::unexpected(ToolErrorInfo::invalid_input(m->text));
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, done.error().to_string()));
  }
  co_return std::move(*done);
}

// Asks for the card store on each call, because start may set it after the tools are registered.
host::ToolFuture<DataCoverageOutput> data_coverage(State state, DataCoverageInput input) {
  co_return co_await coverage_check(state->pulls, state->router, state->cards(), std::move(input));
}

host::ToolFuture<PullEstimate> estimate(State state, EstimatePullInput input) {
  EstimateContext context{state->ticks, state->router, state->clock, state->pool};
  co_return pull_result(co_await estimate_pull(std::move(context), std::move(input)));
}

}  // namespace

// fmt::runtime puts the format check off to the call: a placeholder in the pull_text constant with
// no argument to fill it throws fmt::format_error instead of failing the build. The summaries
// below work the same way.
std::string saved_trades_summary(const SavedTradesOutput& out) {
  return fmt::format(fmt::runtime(pull_text::kSavedTradesSummary), out.contracts.size(), out.disk_bytes);
}
std::string pull_trades_summary(const core::PullSummary& out) {
  return fmt::format(fmt::runtime(pull_text::kPullTradesSummary), out.id, out.progress.days);
}
std::string list_pulls_summary(const ListPullsOutput& out) {
  return fmt::format(fmt::runtime(pull_text::kListPullsSummary), out.pulls.size());
}
std::string export_summary(const ExportTradesOutput& out) {
  return fmt::format(fmt::runtime(pull_text::kExportSummary), out.files.size(), out.dir);
}
std::string coverage_summary(const DataCoverageOutput& out) {
  return fmt::format(fmt::runtime(pull_text::kCoverageSummary), out.prints_saved, out.days, out.bars_missing.size());
}
std::string estimate_summary(const PullEstimate& out) {
  return fmt::format(fmt::runtime(pull_text::kEstimateSummary), out.id, out.days, out.saved);
}

// Stops at the first refusal and returns it; tools registered before that one are not taken back
// here.
std::expected<void, host::RegisterError> SavedTradesModule::register_tools(host::ToolRegistry& registry) {
  auto tools = {
      tool<SavedTradesInput, SavedTradesOutput>(saved_trades_spec(), state_, saved_trades, saved_trades_summary),
      tool<core::PullRequest, core::PullSummary>(pull_trades_spec(), state_, pull_trades, pull_trades_summary),
      tool<ListPullsInput, ListPullsOutput>(list_pulls_spec(), state_, list_pulls, list_pulls_summary),
      tool<PullIdInput, core::PullSummary>(cancel_pull_spec(), state_, cancel_pull),
      tool<PullIdInput, core::PullSummary>(resume_pull_spec(), state_, resume_pull),
      tool<PullIdInput, ReleasePullOutput>(release_pull_spec(), state_, release_pull),
      tool<ExportTradesInput, ExportTradesOutput>(export_trades_spec(), state_, export_trades, export_summary),
      tool<DataCoverageInput, DataCoverageOutput>(data_coverage_spec(), state_, data_coverage, coverage_summary),
      tool<EstimatePullInput, PullEstimate>(estimate_pull_spec(), state_, estimate, estimate_summary),
  };
  for (const auto& t : tools)
    if (auto r = registry.register_tool(t); !r) return r;
  return {};
}

// Returns the handles of what it spawned: none without pulls, one without a card store, two with
// both.
std::vector<async::TaskHandle<void>> SavedTradesModule::start(const host::ModuleContext& context) {
  std::vector<async::TaskHandle<void>> tasks;
  // Comes before the early return so that data_coverage gets the card store even when there are no
  // pulls.
  state_->set_cards(context.cards);
  if (!state_->pulls) return tasks;
  tasks.push_back(async::spawn(context.executor, run_pulls(state_->pulls, state_->router), "pull runner"));
  if (context.cards) {
    tasks.push_back(async::spawn(context.executor,
                                 follow_coverage_cards(state_->pulls->changes(), state_->pulls, context.cards,
                                                       state_->router),
                                 "coverage cards"));
  }
  return tasks;
}

}  // namespace corvane::market
