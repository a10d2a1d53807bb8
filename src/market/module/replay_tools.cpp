/*
 * Implements the tools that list saved days and open, control, read and close replays of them.
 * Each handler first takes the replay registry from the shared handle and answers a tool error if
 * there is none. Listing and opening scan the tick store on the blocking pool. Opening then picks
 * one saved day from that scan and hands it to the registry, while the remaining tools address a
 * replay by its parsed instrument id. The tool descriptors stand at the end.
 */
#include "market/module/replay_tools.hpp"

#include <exception>

#include <fmt/format.h>

#include "async/blocking.hpp"
#include "market/saved_series.hpp"
#include "market/pull/pull_messages.hpp"
#include "market/replay/replay_messages.hpp"

namespace corvane::market {

using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

ToolErrorInfo speed_error() {
  return {ToolErrorCode::invalid_input, fmt::format(fmt::runtime(replay_text::kSpeedRange), ReplayClock::kMaxSpeed)};
}

// An absent speed is in range: opening then uses 1, and control receives it as absent. Both limits
// are themselves allowed.
bool speed_out_of_range(const std::optional<std::uint32_t>& speed) {
  return speed && (*speed < ReplayClock::kMinSpeed || *speed > ReplayClock::kMaxSpeed);
}

// The saved days on this machine, read on the blocking pool.
boost::asio::awaitable<host::ToolResult<std::vector<SavedContractDays>>> list_saved_days(const Replays& replays) {
  // The registry comes in by reference and is used across an await, so the caller has to keep it
  // alive. Both callers do, through the shared pointer in their own frame.
  const auto& saved = replays.saved();
  if (!saved || !saved->ticks() || !replays.pool())
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, std::string(pull_text::kNoSavedTrades)).with_retryable(true));
  auto ticks = saved->ticks();
  // The work captures its own copy of the store handle, not a reference to this coroutine's local,
  // because it runs on another thread.
  auto collect = [ticks] { return collect_saved_contract_days(*ticks); };
  // Starts as an empty success only so that it can be assigned inside the try block and read after
  // it.
  StoreResult<std::vector<SavedContractDays>> listed = std::vector<SavedContractDays>{};
  try {
    listed = co_await async::spawn_blocking(*replays.pool(), std::move(collect));
  } catch (const std::exception& e) {
    // An exception from the worker is an internal error without the retry mark, whereas a store
    // that reports failure, below, is unavailable and may be tried again.
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, e.what()));
  }
  if (!listed)
    co_return std::unexpected(
        ToolErrorInfo(ToolErrorCode::unavailable, fmt::format(fmt::runtime(replay_text::kSavedUnreadable), listed.error().to_string()))
            .with_retryable(true));
  co_return std::move(*listed);
}

std::string state_summary(const ReplayState& s) {
  return fmt::format("{} · {} of {} · {} at {}×", s.instrument, s.contract, s.trade_date.to_string(),
                     s.playing ? "playing" : "paused", s.speed);
}

}  // namespace

host::ToolResult<std::shared_ptr<Replays>> ReplaysHandle::get() const {
  // The shared lock lets handlers read at the same time and covers only the copying of the
  // pointer. The caller's copy keeps the registry alive after the lock is released, so no call
  // holds the lock while it awaits.
  std::shared_lock lock(mutex_);
  if (!replays_)
    return std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, std::string(pull_text::kNoSavedTrades)).with_retryable(true));
  return replays_;
}

// Builds one entry per source and instrument of the store summary. It reads the store
// synchronously, which is why the handlers reach it through the blocking pool.
StoreResult<std::vector<SavedContractDays>> collect_saved_contract_days(const store::TickStore& ticks) {
  std::vector<SavedContractDays> out;
  auto series = ticks.summary();
  if (!series) return std::unexpected(std::move(series.error()));
  for (const auto& s : *series) {
    auto id = core::InstrumentId::parse(s.instrument);
    // A series whose name can't be parsed is passed over, but a failed coverage read ends the
    // whole listing with an error, so a caller never takes a partial list for a full one.
    if (!id) continue;
    auto coverage = ticks.coverage(store::TickKey{s.source, s.instrument});
    if (!coverage) return std::unexpected(std::move(coverage.error()));
    SavedContractDays entry{*id, s.source, {}};
    for (const auto& day : *coverage) {
      if (day.spans.empty()) continue;
      // The day's limits are the start of its first span and the end of its last, so gaps between
      // spans don't show. Spans 100–200 and 500–900 give 100 to 900. This relies on the spans
      // being in time order.
      entry.days.push_back(SavedDayInfo{day.date, core::Timestamp{day.spans.front().first},
                                        core::Timestamp{day.spans.back().second}, day.prints});
    }
    // An instrument left without days is still added. The list handler drops such entries, and the
    // day picker finds nothing in them.
    out.push_back(std::move(entry));
  }
  return out;
}

// Answers a pair of indexes, contract then day, into the given vector, so they hold only while
// that vector is unchanged. Without a source, the day is compared across all sources.
std::optional<std::pair<std::size_t, std::size_t>> pick_fullest_saved_day(
    const std::vector<SavedContractDays>& contracts, const std::string& instrument,
    const std::optional<std::string>& source, core::CalendarDate trade_date) {
  std::optional<std::pair<std::size_t, std::size_t>> best;
  for (std::size_t c = 0; c < contracts.size(); ++c) {
    const auto& contract = contracts[c];
    if (!contract.instrument.matches_text(instrument)) continue;
    if (source && contract.source != *source) continue;
    for (std::size_t d = 0; d < contract.days.size(); ++d) {
      if (contract.days[d].trade_date != trade_date) continue;
      // The comparison includes equality, so the later of two equal days wins. With 900 prints at
      // (0, 2), then 1200 at (1, 0) and 1200 at (2, 5), the answer is (2, 5).
      if (!best || contract.days[d].prints >= contracts[best->first].days[best->second].prints) best.emplace(c, d);
    }
  }
  return best;
}

// Turns a parse failure into an invalid-input error with the parser's own message. Handlers pass
// the parsed id's text to the registry, not the caller's raw text.
host::ToolResult<core::InstrumentId> parse_tool_instrument(std::string_view text) {
  auto id = core::InstrumentId::parse(text);
  if (!id) return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, id.error().message()));
  return *id;
}

// ---------------------------------------------------------------- market.list_replay_days

host::ToolFuture<ListReplayDaysOutput> ListReplayDaysHandler::run(Input input, host::ToolContext&) const {
  auto replays = replays_->get();
  if (!replays) co_return std::unexpected(std::move(replays.error()));
  auto listed = co_await list_saved_days(**replays);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  ListReplayDaysOutput out;
  for (auto& contract : *listed) {
    // Contracts without a saved day have nothing to play back and are left out, so the contract
    // count in the summary covers only those with days.
    if (contract.days.empty()) continue;
    if (input.instrument && !contract.instrument.matches_text(*input.instrument)) continue;
    out.contracts.push_back(std::move(contract));
  }
  co_return out;
}

std::optional<std::string> ListReplayDaysHandler::summary(const Output& out) const {
  // Counts after the instrument filter: two contracts with 3 and 5 days give "8 saved days of 2
  // contracts".
  std::size_t days = 0;
  for (const auto& c : out.contracts) days += c.days.size();
  return fmt::format("{} saved days of {} contracts", days, out.contracts.size());
}

// ---------------------------------------------------------------- market.open_replay

host::ToolFuture<ReplayState> OpenReplayHandler::run(Input input, host::ToolContext&) const {
  // Checked first, so a bad speed is refused without scanning the store.
  if (speed_out_of_range(input.speed)) co_return std::unexpected(speed_error());
  auto replays = replays_->get();
  if (!replays) co_return std::unexpected(std::move(replays.error()));
  auto listed = co_await list_saved_days(**replays);
  if (!listed) co_return std::unexpected(std::move(listed.error()));
  // The scan is made afresh for each call, so the choice rests on what is stored now and not on an
  // earlier listing.
  const auto pick = pick_fullest_saved_day(*listed, input.instrument, input.source, input.trade_date);
  if (!pick)
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::not_found, fmt::format(fmt::runtime(replay_text::kNoSavedDayToOpen), input.instrument, input.trade_date)));
  const auto& contract = (*listed)[pick->first];
  // Source and instrument come from the chosen entry, not the input: the input's text only has to
  // match, and its source may be absent. Left to the defaults, the replay starts playing at speed
  // 1.
  ReplayOpen request{contract.source,
                     contract.instrument.str(),
                     input.trade_date,
                     input.at ? std::optional<std::int64_t>(input.at->ns) : std::nullopt,
                     input.speed.value_or(1),
                     input.playing.value_or(true)};
  auto registry = *replays;
  auto opened = co_await registry->open_day(std::move(request));
  if (!opened) co_return std::unexpected(opened.error().into_tool_error());
  co_return std::move(*opened);
}

std::optional<std::string> OpenReplayHandler::summary(const Output& out) const { return state_summary(out); }

// ---------------------------------------------------------------- market.control_replay

host::ToolFuture<ReplayState> ControlReplayHandler::run(Input input, host::ToolContext&) const {
  // The range check comes before the jump, so a request with both a time and a bad speed is
  // refused with the replay's clock unmoved.
  if (speed_out_of_range(input.speed)) co_return std::unexpected(speed_error());
  auto replays = replays_->get();
  if (!replays) co_return std::unexpected(std::move(replays.error()));
  auto id = parse_tool_instrument(input.instrument);
  if (!id) co_return std::unexpected(std::move(id.error()));
  std::string target = id->str();
  if (input.at) {
    auto jumped = (*replays)->jump(target, input.at->ns);
    if (!jumped) co_return std::unexpected(jumped.error().into_tool_error());
    // A jump continues under a new instrument id, so the play state and speed have to go to that
    // one and no longer to the id the caller named.
    target = jumped->instrument;
  }
  // Called even when neither playing nor speed is given, since its result is the state the tool
  // answers, also after a jump alone.
  auto state = (*replays)->control(target, input.playing, input.speed);
  if (!state) co_return std::unexpected(state.error().into_tool_error());
  co_return std::move(*state);
}

std::optional<std::string> ControlReplayHandler::summary(const Output& out) const { return state_summary(out); }

// ---------------------------------------------------------------- market.get_replays

host::ToolFuture<ReplaysOutput> GetReplaysHandler::run(Input input, host::ToolContext&) const {
  auto replays = replays_->get();
  if (!replays) co_return std::unexpected(std::move(replays.error()));
  // Without an instrument the answer is every open replay. With one it is a list of exactly one,
  // or an error if the registry doesn't find it, never an empty list.
  if (!input.instrument) co_return ReplaysOutput{(*replays)->list()};
  auto id = parse_tool_instrument(*input.instrument);
  if (!id) co_return std::unexpected(std::move(id.error()));
  auto replay = (*replays)->get(id->str());
  if (!replay) co_return std::unexpected(replay.error().into_tool_error());
  // The state is worked out for the present moment of the registry's own clock, as a playing
  // replay's cursor moves with time.
  co_return ReplaysOutput{{(*replay)->state((*replays)->clock()->now())}};
}

std::optional<std::string> GetReplaysHandler::summary(const Output& out) const {
  return fmt::format("{} open replays", out.replays.size());
}

// ---------------------------------------------------------------- market.close_replay

host::ToolFuture<CloseReplayOutput> CloseReplayHandler::run(Input input, host::ToolContext&) const {
  auto replays = replays_->get();
  if (!replays) co_return std::unexpected(std::move(replays.error()));
  auto id = parse_tool_instrument(input.instrument);
  if (!id) co_return std::unexpected(std::move(id.error()));
  // Closing has no error path of its own: the registry's answer goes into the output as it is, and
  // only a missing registry or an unreadable id fails.
  co_return CloseReplayOutput{(*replays)->close(id->str())};
}

std::optional<std::string> CloseReplayHandler::summary(const Output&) const { return std::nullopt; }

// ---------------------------------------------------------------- descriptors

namespace {

// Keeps the specs below uniform: each gives a name, a title, a risk, a description and an activity
// label. Listing days and getting replays are marked read; opening, controlling and closing are
// marked modify.
host::ToolSpec replay_tool(const char* name, const char* title, host::ToolRisk risk, const char* description,
                           const char* label) {
  return host::ToolSpec::make(name, title, risk).with_description(description).with_activity_label(label);
}

}  // namespace

host::ToolSpec get_replays_spec() {
  return replay_tool("market.get_replays", "Get replays", host::ToolRisk::read,
                     "The open replays: each one's instrument, saved contract and day, its clock (cursor), whether it "
                     "plays and at what speed.",
                     "Loaded replays");
}

host::ToolSpec open_replay_spec() {
  return replay_tool(
      "market.open_replay", "Open replay", host::ToolRisk::modify,
      "Play a saved day back from disk, with no request to any connection: returns a replay instrument (NQZ6-R1.CME) "
      "whose prints arrive as its clock passes them, so charts, footprints, time and sales and big trades read it like "
      "a live market. Before the day's first saved print they read what this machine stores, as on the live chart: its "
      "bars and the prints of earlier saved days; nothing past the clock. `earlier` says how far the stored bars reach. "
      "It takes no orders. Control it with market.control_replay; close it with market.close_replay.",
      "Opened replay");
}

host::ToolSpec close_replay_spec() {
  return replay_tool("market.close_replay", "Close replay", host::ToolRisk::modify,
                     "Close a replay: its instrument stops serving and its saved day may be pruned again.",
                     "Closed replay");
}

// The speed range is written out in this text, while the handlers check against ReplayClock's
// limits, so a change of those limits needs a change here too.
host::ToolSpec control_replay_spec() {
  return replay_tool("market.control_replay", "Control replay", host::ToolRisk::modify,
                     "Play or pause a replay, change its speed (seconds of the day per second, 1 to 600), or jump its "
                     "clock to a time of the saved day. A jump continues under a new replay instrument id, which the "
                     "output names.",
                     "Controlled replay");
}

host::ToolSpec list_replay_days_spec() {
  return replay_tool("market.list_replay_days", "List replay days", host::ToolRisk::read,
                     "The trade dates whose prints are saved on this machine, per contract and the connection that "
                     "served them, each with its first and last saved print time and how many prints. Any of them "
                     "plays back with market.open_replay.",
                     "Listed saved days");
}

}  // namespace corvane::market
