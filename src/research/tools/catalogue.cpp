/*
 * Holds the wording and settings under which the research tools are offered to a caller, and joins
 * them into a ToolSpec. The long texts are compile-time string views, the short settings are rows
 * of kResearchTools, and only the tool's name ties the two together. research_tool_spec finds the
 * row, copies its settings and asks research_tool_description for the text, which adds the
 * preamble where the row's flag asks for it. Nothing here changes at run time, and no call depends
 * on an earlier one. A new tool needs a row, a larger array size here and in the header, and a
 * branch in own_text.
 */
#include "research/tools/catalogue.hpp"

#include <cassert>

namespace corvane::research {

namespace {

// The texts an AI caller reads of each research tool, word for word.

constexpr std::string_view kPreamble =
    R"(Studies are Corvane's research ledger: register the hypothesis, data, rules, execution and gates)"
    R"( before any outcome; freeze (hashes everything that decides the outcome; a frozen study is never)"
    R"( edited, a change opens its next generation); run (reads closed bars, splits sessions into)"
    R"( development and later, runs every fill case, judges frozen gates with 5/20-session)"
    R"( block-bootstrap intervals and a placebo of the same trades at random bars). Verdicts measure)"
    R"( this history only: qualified, lead or rejected. Every run counts toward its family's research)"
    R"( budget; report it with any result. A run on a draft is exploratory, not evidence. Present)"
    R"( results as measured statistics, separate from the hypothesis and from your interpretation;)"
    R"( never as a promise.)";

// Adjacent raw literals are joined with nothing between them, so each continued piece begins with
// its own space; without it two words would run together. The defaults quoted at the end are not
// read from code: SaveStudyHandler fills a missing execution or gates from Execution{} and
// Gates{}, so a change there has to be repeated here. In the opening-range example, a range of 100
// to 110 gives a targetDistance of 20 from the fill, and the trade goes flat on a close back
// through 105.
constexpr std::string_view kSaveStudy =
    R"(Registers a new study (no id) or changes a draft. Changing a frozen study opens its next)"
    R"( generation as a draft. Strategy: {kind: 'rules', rule: {rule: 'ema_cross', fast, slow, sides} |)"
    R"( {rule: 'breakout', lookback, holdBars, sides} | {rule: 'rsi_reversion', length, lower, upper,)"
    R"( holdBars, sides}} or {kind: 'script', code, inputs?, freeParameters?}: JavaScript (an ES)"
    R"( module) run by Corvane's own engine on every platform, the same engine and the same ta and)"
    R"( session helpers as custom indicators (indicators.* are for charts; studies and backtests are)"
    R"( only these research tools). The code exports function positions(bars, inputs) returning one)"
    R"( target position per bar in contracts (NaN: no change; 0: flat), or {position, stopDistance,)"
    R"( targetDistance} where a trade's stop and target are in price from its fill, set on the bar that)"
    R"( decides the trade (NaN: the execution's stopTicks and targetTicks). Every decision acts at the)"
    R"( next bar's open; never read past bar i to decide bar i. bars holds Float64Arrays: time (UTC)"
    R"( seconds), open, high, low, close, volume, hl2, hlc3, ohlc4, day (yyyymmdd trade date), session)"
    R"( (the session's ordinal), buyVolume, sellVolume and delta when the market reports aggressor)"
    R"( sides, and the level inputs. export const strategy = {inputs: {minutes: 15, mult: {type:)"
    R"( 'number', default: 2, min: 0.5}}} declares inputs as an indicator does; the study's inputs set)"
    R"( their values, and each declared input counts as a free parameter. An opening-range breakout:)"
    R"( track the 9:30–9:45 high and low per day with session.clock(bars.time[i], 'America/New_York'),)"
    R"( set position[i] = ±1 on the first close outside it and targetDistance[i] = 2 * (high − low),)"
    R"( and 0 on a close back through the midpoint; data.window {start: '09:30', end: '12:00'} makes it)"
    R"( flat by noon. Execution defaults: 1 contract, $1 a side, base 1 adverse tick and stressed 2.)"
    R"( Gates default: later trades ≥ 100, later mean trade's interval above zero, each half of the)"
    R"( later sessions positive, development positive.)";

// Follows kSaveStudy in the same description, so it can rely on the terms bars, data.window and
// session.clock explained there. The rule on timing keeps a strategy from seeing the future: on
// five-minute bars, a level value arriving at 09:32 is not visible to the bar that opened at
// 09:30, and is first seen by the one opening at 09:35.
constexpr std::string_view kLevelInputsGuide =
    R"(Market-intelligence levels as inputs: data.levels names them from the level history,)"
    R"( vendor.level or vendor.package.level (acme.major_long_gamma is Acme State's Major Long Gamma;)"
    R"( acme.zero_gamma Classic's Zero Gamma), @INSTRUMENT to read another instrument's)"
    R"( (acme.major_long_gamma@NDX: NDX prices, not the study's); intel.list_level_history shows what)"
    R"( history exists and its dates. A JavaScript strategy reads bars.levels[name] (the value standing)"
    R"( at each bar's open: one arriving mid-bar is first seen by the next bar; NaN before the first)"
    R"( value and where the vendor marks it not applicable) and bars.levelsAsOf[name] (its vendor time,)"
    R"( Unix seconds, to check it is today's). Only sessions every input covers are run; the run's)"
    R"( levels field says each input's dates and the sessions left out. With no history the run is)"
    R"( refused and says since when history is recorded: never run on made-up values. Rules strategies)"
    R"( ignore levels. A time-of-day window: data.window {start:'09:30', end:'11:30',)"
    R"( timeZone?:'America/New_York'} keeps the study flat outside it (positions open and close)"
    R"( inside); the strategy still sees every bar, and bars.time (UTC seconds) or session.clock(t,)"
    R"( 'America/New_York') can shape entries further.)";

// Closes the save_study description, before the preamble. It puts the hypothesis ahead of the data
// and the rules, the same order the preamble asks for, so that what is expected is written down
// before a run shows an outcome.
constexpr std::string_view kAskedQuestion =
    R"(For a question such as 'does max long gamma matter from 9:30 to 11:30': write the hypothesis)"
    R"( first (what you expect the level to do to price, and why), then the data (instrument,)"
    R"( timeframe, levels, window), the rules that test it, and run it; report what was measured apart)"
    R"( from the hypothesis and from your reading of it.)";

constexpr std::string_view kListStudies =
    R"(Every study in the research ledger with its state, generation and latest verdict, and every)"
    R"( family's research budget.)";

constexpr std::string_view kGetStudy =
    R"(One study as registered (hypothesis, data, strategy with its code, execution, gates) and its)"
    R"( runs in brief, newest first.)";

// The two kinds of run told apart here come back to the caller in RunDigest, as its exploratory
// flag and its manifestHash, which is none for a run on a draft.
constexpr std::string_view kFreezeStudy =
    R"(Freezes a draft before its evidence run: everything that decides its outcome is hashed and can)"
    R"( no longer change (a change opens the next generation). Runs on a frozen study are evidence;)"
    R"( runs on a draft are exploratory.)";

// Names approximateExits by its JSON key, as declared for SplitDigest in records.cpp, so renaming
// the key means editing this text too. The same holds for the tool names it mentions: nothing
// checks them against the table.
constexpr std::string_view kRunStudy =
    R"(Runs a study over its history and stores the run, on every platform; returns the measurements in)"
    R"( brief (research.get_run has every trade and the curves), and with level inputs what they)"
    R"( covered. Counts one trial toward the family's research budget. Stops and targets resolve on the)"
    R"( session's saved prints when it has them (market.data_coverage shows which days do), so the)"
    R"( order of the two in a bar and the fill are what traded; on a session without saved prints they)"
    R"( resolve on the bar's high and low, and each such trade is marked approximate and counted in)"
    R"( approximateExits: say how many results rest on approximate fills. A study whose levels have no)"
    R"( history is refused with what exists and since when: say so to the user plainly, never)"
    R"( substitute other data.)";

constexpr std::string_view kGetRun =
    R"(One run in full: every fill case's development and later measurements, gates, equity curve and)"
    R"( trades, the placebo, the verdict and the research budget at the time.)";

// Archived runs are part of this answer: ListRunsHandler filters nothing out, and a caller tells
// them apart by archivedAt in each digest.
constexpr std::string_view kListRuns =
    R"(Every run of every study, newest first, in brief: its study, when it ran, who ran it (the user)"
    R"( or an analyst chat's session), whether it is archived, its verdict and each fill case's)"
    R"( development and later measurements. research.get_run has a run's trades and curves.)";

constexpr std::string_view kArchiveRun =
    R"(Archives a run (archived: true), keeping it and its trial but taking it out of the Research)"
    R"( list, or brings it back (archived: false).)";

// The budget counts trials and not stored runs, so deleting a poor result does not make the family
// look less tried. kDeleteStudy says the same of a whole study.
constexpr std::string_view kDeleteRun =
    R"(Removes one run from the ledger; its study stays. Its trial stays counted in the family's)"
    R"( research budget.)";

constexpr std::string_view kStudySignal =
    R"(Runs a study's strategy, as registered, on the latest closed bars of its instrument and)"
    R"( timeframe (its levels and window too) and returns the position it holds after the last one:)"
    R"( contracts, positive long and negative short, 0 flat, with the bar that set it and its stop and)"
    R"( target in price from the fill. This is what the study would hold now; it measures nothing and)"
    R"( promises nothing. A trading session that trades a study is woken whenever this changes.)";

// Both ends of a trade snap back to the open of their bar. On five-minute bars, a trade entered at
// 10:03 and left at 10:17 is replayed from the 10:00 open to the 10:15 open, so its measured
// result can differ from the journal's.
constexpr std::string_view kStudyTrades =
    R"(Registers a draft study that replays closed trades on bars, so Research measures them as it)"
    R"( measures any strategy: development and later sessions, fill cases, gates, and the placebo of)"
    R"( the same trades at random bars. Pass trades from journal.list_trades (a setup's, a tag's, any)"
    R"( filter's). The most traded instrument is studied; each trade enters at the open of the bar its)"
    R"( entry fell in and exits at the open of the bar its exit fell in, and the study's notes name)"
    R"( what was left out. Returns the study: run it with research.run_study.)";

constexpr std::string_view kDeleteStudy =
    R"(Removes a study and its runs from the ledger. Its trials stay counted in the family's research)"
    R"( budget.)";

// Matches the full name exactly, case included. research.save_study has no branch, because its
// text is joined from three pieces in research_tool_description; here it would get the same empty
// view as an unknown name. The views point at string literals, so they stay valid for the whole
// program.
std::string_view own_text(std::string_view name) {
  if (name == "research.list_studies") return kListStudies;
  if (name == "research.get_study") return kGetStudy;
  if (name == "research.freeze_study") return kFreezeStudy;
  if (name == "research.run_study") return kRunStudy;
  if (name == "research.get_run") return kGetRun;
  if (name == "research.list_runs") return kListRuns;
  if (name == "research.archive_run") return kArchiveRun;
  if (name == "research.delete_run") return kDeleteRun;
  if (name == "research.study_signal") return kStudySignal;
  if (name == "research.study_trades") return kStudyTrades;
  if (name == "research.delete_study") return kDeleteStudy;
  return {};
}

// Scans the table from the top, which is cheap at this size, and gives null for a name it does not
// hold. The pointer leads into the constant table itself, so callers may keep it and must not free
// it. The table can be used before its definition below because the header declares it extern.
const ResearchToolEntry* find_entry(std::string_view name) {
  for (const auto& entry : kResearchTools)
    if (entry.name == name) return &entry;
  return nullptr;
}

}  // namespace

// Each row gives name, title, risk, activity label, timeout in milliseconds and the preamble flag,
// in the order of ResearchToolEntry's fields. Running a study gets 180000 ms (three minutes) and a
// signal 60000 (one minute), as both load bars and run a strategy; the others get 30000. With
// fewer than 12 rows the array would still compile and end in entries with an empty name, so the
// size and the rows have to change together.
const std::array<ResearchToolEntry, 12> kResearchTools{{
    {"research.list_studies", "List research studies", host::ToolRisk::read, "Reading the research ledger", 30000, true},
    {"research.get_study", "Get a research study", host::ToolRisk::read, "Reading a study", 30000, false},
    {"research.save_study", "Register or change a study", host::ToolRisk::modify, "Registering a study", 30000, true},
    {"research.freeze_study", "Freeze a study", host::ToolRisk::modify, "Freezing a study", 30000, false},
    {"research.run_study", "Run a study", host::ToolRisk::modify, "Running a study", 180000, true},
    {"research.get_run", "Get a study's run", host::ToolRisk::read, "Reading a run", 30000, false},
    {"research.list_runs", "List research runs", host::ToolRisk::read, "Reading the research runs", 30000, false},
    {"research.archive_run", "Archive a research run", host::ToolRisk::modify, "Archiving a run", 30000, false},
    {"research.delete_run", "Delete a research run", host::ToolRisk::modify, "Deleting a run", 30000, false},
    {"research.study_signal", "A study's signal now", host::ToolRisk::read, "Reading a study's signal", 60000, false},
    {"research.study_trades", "Study journaled trades", host::ToolRisk::modify, "Registering a study of trades", 30000,
     true},
    {"research.delete_study", "Delete a study", host::ToolRisk::modify, "Deleting a study", 30000, false},
}};

std::string_view ledger_preamble() { return kPreamble; }

// Builds a fresh string on each call. For research.get_run it is kGetRun alone; for
// research.list_studies it is kListStudies, a space and kPreamble. A name outside the catalogue
// gives an empty string and no failure, unlike research_tool_spec.
std::string research_tool_description(std::string_view name) {
  std::string text;
  if (name == "research.save_study") {
    // Three stored texts, one space between each.
    text.append(kSaveStudy).append(" ").append(kLevelInputsGuide).append(" ").append(kAskedQuestion);
  } else {
    // A tool in the table but without a branch in own_text would get an empty text here, and no
    // error would tell of it.
    text = own_text(name);
  }
  // The lookup may find nothing, so the flag is read only behind the null test. The preamble comes
  // last, after all three pieces in the case of save_study.
  const ResearchToolEntry* entry = find_entry(name);
  if (entry && entry->preamble) text.append(" ").append(kPreamble);
  return text;
}

// The name has to be one of the table's, since the row is read straight after the lookup.
host::ToolSpec research_tool_spec(std::string_view name) {
  const ResearchToolEntry* entry = find_entry(name);
  // The literal is always true, so it does not affect the test; it only puts its words into the
  // message of a failed assertion.
  assert(entry && "a research tool of the catalogue");
  // The table holds views while the spec is given strings, hence the explicit conversions.
  return host::ToolSpec::make(std::string(entry->name), std::string(entry->title), entry->risk)
      .with_description(research_tool_description(name))
      .with_activity_label(std::string(entry->activity_label))
      .with_timeout_ms(entry->timeout_ms);
}

}  // namespace corvane::research
