/*
 * Builds the ToolSpec values that tell a caller what the market-data tools accept, return and
 * leave out: prose plus a risk, an activity label and, for some, a result view and a time limit.
 * Most specs pass through read_tool, which fixes the read risk, and then chain the settings of
 * their own. The tools that read individual prints append kRecordedPrintsNote, so the rules on
 * gaps and filling are worded once for them. The big-trade text is a template filled from the
 * model's constants. Nothing here enforces a limit: a number written in a description has to
 * change together with the code that applies it.
 */
#include "market/module/market_tool_specs.hpp"

#include <string>

#include <fmt/format.h>

#include "market/orderflow/big_trade_model.hpp"

namespace corvane::market {

using host::ToolRisk;
using host::ToolSpec;

// Appended to six descriptions whose own text ends in a space, so the note must open directly with
// its first word. A const pointer at namespace scope has internal linkage by default; the extern
// declaration in the included header is what lets other sources link to it. The text separates two
// states a reader could confuse: a gap with filling true may shrink on a later call, while one
// with filling false stays for now. In both, a bar touching the gap is left out or names it, so an
// absent bar does not mean zero volume.
const char* const kRecordedPrintsNote =
    "For a connection that keeps no trade history (Rithmic), the prints are what the hub records and saves: it "
    "records every market on the user's watchlists for as long as Corvane is open (setting market.recordWatchlists, "
    "on by default) and any other instrument while a chart on the desk shows it (a call keeps it recording for a "
    "minute), saves every print with its aggressor side per contract and trade date (the newest 60 sessions by "
    "default, setting market.savedTradeSessions), and, in the background, reads the session before that recording "
    "back to the session's open, from the saved days first and then from the connection's tick replay. An earlier "
    "span is answered from the saved days; while the instrument records, the session time missing there is pulled "
    "from the tick replay, newest half hour first, one request at a time, and saved, back to the open of the oldest "
    "of the call's daysToLoad sessions (default 2: this session and the one before; older bars are read from the "
    "saved days only); loaded says how many of those sessions the answer holds. Every answer covers every print "
    "saved or recorded in its span, and gaps lists the spans of session time in it with none (closed hours and "
    "weekends are never gaps): nothing there is known, so read a gap as missing history, never as a quiet market; a "
    "bar or session that touches a gap is left out or names it. filling (true) means the hub is asking the "
    "connection's tick replay for some of those gaps: ask again shortly and they shrink. filling false with gaps "
    "left: nothing more is coming for now (the connection refused, or keeps nothing that old); a span the connection "
    "refused, and anything older, is not asked for again before the next session, even after a restart, and "
    "loaded.refused says so.";

namespace {

// Common base of the specs that differ only in text, view and time limit. The description comes in
// by value, so a caller can hand over a plain literal or a string it has just joined, and it is
// moved on from here. The spec is returned by value, which lets a caller chain with_result_view or
// with_timeout_ms; a tool that chains neither keeps whatever ToolSpec::make gave it.
ToolSpec read_tool(const char* name, const char* title, std::string description, const char* label) {
  return ToolSpec::make(name, title, ToolRisk::read).with_description(std::move(description)).with_activity_label(label);
}

}  // namespace

// The text also teaches the accepted names. A root such as NQ stands for the front contract, while
// NQZ6 fixes one dated contract, so the same NQ call can answer for a different contract after a
// roll. source.provider tells the caller which connection the figures came from.
ToolSpec get_quote_spec() {
  return read_tool("market.get_quote", "Get quote",
                   "Latest bid, ask, last and session stats (open, high, low, prior close, volume) for an instrument, "
                   "with the connection it came from (source.provider). Accepts ids or symbols such as NQ (front "
                   "contract), NQZ6 or NQZ6.CME-RITHMIC.",
                   "Loaded quote")
      .with_result_view("quote");
}

// The row order is a contract with the reader, since rows carry no field names and bv may be
// absent. The delta formula follows from sells being v − bv: with v = 100 and bv = 60, sells are
// 40 and delta is 60 − 40 = 20, the same as 2 × 60 − 100. Without bv a row gives no delta, and
// market.get_delta is the tool that falls back to prints.
ToolSpec get_candles_spec() {
  // Older history is read by paging: the next call passes a to just before the first bar already
  // held, so pages meet without repeating that bar. With the default of 500 bars, 1200 one-minute
  // bars take three calls, or one call that asks for 1200.
  return read_tool("market.get_candles", "Get candles",
                   "Historical OHLCV bars as compact [t, o, h, l, c, v, bv?] rows (t = bar open, UTC nanoseconds; bv = "
                   "aggressive buy volume when the feed knows it, so delta = 2·bv − v), oldest first. Timeframe: any "
                   "count of s, m, h or D (15s 1m 7m 90m 2h 1D 2D); from/to accept RFC 3339 times (older pages: to = "
                   "just before the first bar you have); default 500 bars, 1 to 5000 (to 50000 when the user asks from the app). provider names the connection "
                   "that served them. Bars already kept on this machine are served from there and only the rest is "
                   "asked of the connection; cachedOnly answers from the kept bars alone, at once.",
                   "Loaded candles")
      .with_result_view("bars");
}

// Here the connections are ranked together, with the front contract first, which suits turning a
// typed symbol into an instrument. How many rows come back is decided by search_limit in the
// handlers: 20 when no limit is given, otherwise held to 1 to 100.
ToolSpec search_instruments_spec() {
  return read_tool("market.search_instruments", "Search instruments",
                   "Finds instruments by symbol, futures root, name or exchange across every market-data connection. "
                   "Futures are dated contracts; the front contract ranks first.",
                   "Searched instruments")
      .with_result_view("table");
}

// Worded against market.search_instruments so that a caller picks the right one: this one keeps an
// instrument under the connection that listed it and does not merge connections. The limit applies
// to a connection, not to the whole answer, so two connections at the default can return up to
// 1000 rows. An empty list and an error are different answers: nothing listed, against no answer
// obtained.
ToolSpec list_instruments_spec() {
  return read_tool("market.list_instruments", "List instruments",
                   "Every instrument each market-data connection serves, connection by connection (the Markets area's "
                   "All list): the one feeding the desk first (feedsDesk), each instrument kept with the connection "
                   "that listed it, so its quotes and spec come from there (unlike market.search_instruments, which "
                   "ranks across connections and shows another connection's only as twins). A futures connection "
                   "lists each product's front month. `connection` lists one; `assetClass` filters; `limit` caps each "
                   "connection (default 500). An empty list means the connection lists nothing; `error` says why one "
                   "could not answer.",
                   "Listed instruments")
      .with_result_view("table");
}

// The doubled word in the name is the tool's own name, get_contract_spec, followed by the suffix
// these builders share. The handler returns the resolved instrument next to the details, so a
// caller that asked by root also learns which contract the tick size and expiry belong to.
ToolSpec get_contract_spec_spec() {
  return read_tool("market.get_contract_spec", "Get contract spec",
                   "Tick size, tick value, point multiplier, sessions, expiry and roll date of an instrument.",
                   "Loaded contract spec")
      .with_result_view("spec");
}

// The dates are trade dates, not calendar days: a session that opens in the evening can belong to
// the next date, and the hours traded on a part holiday are counted with the following trade date.
// With neither bound given, the span runs from the previous trade date to the next one around the
// current one.
ToolSpec get_sessions_spec() {
  // The 366 is plain text, while sessions_answer checks the span against kMaxSessionDays and
  // quotes that constant in its error, so the two have to be changed together. No result view is
  // chained here, unlike most of the specs built through read_tool.
  return read_tool("market.get_sessions", "Get sessions",
                   "An instrument's trading sessions on its exchange calendar, from the exchange's own hours with DST "
                   "and holidays: each trade date's open and close, the windows it trades in, its regular session "
                   "(rth: the cash or day session, e.g. 09:30–16:00 ET for CME equity index, 09:00–14:30 ET for NYMEX "
                   "energy; empty for a market without one) and whether it closes early; hours describes the "
                   "calendar, and holidays lists the weekdays with no session of their own (halt: when a market that "
                   "trades part of the holiday stops; those hours belong to the next trade date). Times are UTC "
                   "nanoseconds. from and to are trade dates, at most 366 days apart; default the trade dates either "
                   "side of the current one.",
                   "Loaded sessions");
}

// The signed side lets a caller add up size × side to get delta, with unknown prints adding
// nothing. Since from is inclusive and to is exclusive, two calls that share a boundary neither
// repeat nor lose the prints on it. With aggregate, fills of 3 at 100 and 1 at 104 from one order
// become a single row of size 4 at (3 × 100 + 1 × 104) / 4 = 101, stamped with the first fill's
// time, and prints says 2.
ToolSpec get_trades_spec() {
  // The first literal is wrapped in std::string because two char pointers cannot be added; the
  // note is then appended to that string. The figures quoted for minSize "auto" (120th, five
  // sessions, ES 20, NQ 8, $500k) are written out here, whereas get_big_trades_spec takes its
  // counts from the model's constants. A change to the model therefore updates that description
  // but not this one.
  return read_tool("market.get_trades", "Get trades",
                   std::string("Time & sales: individual prints as compact [t, price, size, side, order?] rows (t = UTC "
                               "nanoseconds; side 1 = buyer lifted the offer, -1 = seller hit the bid, 0 = unknown; "
                               "order = key of the aggressor order when the feed names it), oldest first. from "
                               "(inclusive) / to (exclusive) accept RFC 3339 times; default the latest 500 rows, at "
                               "most 1000 for an agent (big trades, footprints and profiles summarise more). aggregate: "
                               "true joins the prints of one aggressor order into one row (its first print's time, "
                               "size-weighted average price, total size; prints says how many it joined). minSize "
                               "keeps rows of at least that size; minSize \"auto\" uses the size Corvane's big-trade "
                               "rule calls big now (market.get_big_trades' Auto: the Low cut of the call's trade date, "
                               "the size about the 120th largest event a session reached in the five sessions before, "
                               "at least ES 20, NQ 8 and a $500k notional) and threshold says what it was and what it "
                               "read. Prints of one aggressor order join, and so do other orders on the same side "
                               "within 5 ms that do not retreat (a sweep or burst split across messages). "
                               "aggressorSource says where the side came from (exchange flag, replay-mapped, "
                               "inferred). truncated: older rows were left out (the limit was reached with from given, "
                               "or a filtered read stopped at its budget); narrow the span, or page back with to. ") +
                       kRecordedPrintsNote,
                   "Loaded trades")
      .with_result_view("table");
}

// The call has read risk yet leaves something behind: asking for the book makes the hub record it
// for a while, which is what gives market.get_depth_history data to answer from. A caller
// interested in history has to ask here, or keep a chart open, before the time it wants to look
// at.
ToolSpec get_depth_spec() {
  // The default of 20 mirrors kDefaultToolDepthLevels in the handlers, and book_levels applies the
  // connection's cap. Asking for 50 levels on a connection that offers 10 gives 10 a side instead
  // of an error.
  return read_tool("market.get_depth", "Get order book",
                   "The resting order book now: bids and asks as [price, size, orders?] levels, best first (orders when "
                   "the feed counts them). Default 20 levels a side, at most what the connection offers. Asking records "
                   "the book for a minute (as long as a chart shows it), for market.get_depth_history.",
                   "Loaded order book")
      .with_result_view("table");
}

// The imbalance compares diagonally, across neighbouring rows. With the defaults, 30 lifted in a
// row against 10 hit one row below counts, since 30 is at least 3 × 10, at least 5, and leads by
// 20, which is at least 0. With 29 lifted it fails the ratio. One such row is not reported: three
// adjacent ones on the same side are needed. A row facing zero is skipped unless
// imbalanceIncludeZero is set, as any volume would pass a ratio against nothing.
ToolSpec get_footprint_spec() {
  // The default row height keeps a bar within 40 rows, so an agent's 50 bars come to at most 2000
  // rows, well inside the 5000 limit. A small rowTicks is what reaches it: at 200 rows a bar, 25
  // bars fill the answer. The call gets 90 seconds, as its bars are built from individual prints.
  // firstOpen, not the first bar returned, is the point to page from, because a bar left out for a
  // gap still counts as accounted for.
  return read_tool("market.get_footprint", "Get footprint",
                   std::string("Footprint bars: per bar, the volume at each price split into sellers hitting the bid "
                               "and buyers lifting the offer, as rows [price, bidVolume, askVolume, trades] (lowest "
                               "first; price is the row's floor; trades counts the prints there), plus the bar's "
                               "volume, delta (ask − bid) and point of control, and stackedImbalances: three or more "
                               "adjacent rows where buyers lifted at least imbalanceRatio (default 3×) the volume "
                               "sellers hit one row below, or sellers hit that multiple of what buyers lifted one row "
                               "above, the imbalanced side holding at least imbalanceMinVolume (default 5) and leading "
                               "the other side by at least imbalanceMinDifference (default 0); a side against a row the "
                               "bar traded nothing at (N against 0) counts only with imbalanceIncludeZero (default "
                               "false), and the bar's own high and low are never compared past it: the rule the chart's "
                               "footprint draws. Every bar is built from all of its prints, and a bar that touches a "
                               "gap is left out; truncated says the call read its budget of prints and left older bars "
                               "out. firstOpen is the open of the oldest bar the answer accounts for, with a footprint "
                               "or not: ask with to just before it for older bars; null means the connection has no "
                               "older bar. Timeframe: any count of s, m, h or D (15s 1m 7m 90m 2h 1D 2D); from/to are "
                               "bar open times; default the latest 20 bars, at most 50 for an agent. rowTicks groups "
                               "rows (default: the round height that fits the widest bar in 40 rows); an agent's "
                               "answer holds at most 5000 rows in all, so ask for fewer bars or larger rows, or use "
                               "market.get_volume_profile, for more. ") +
                       kRecordedPrintsNote,
                   "Built footprint")
      .with_result_view("table")
      .with_timeout_ms(90000);
}

// Sizes are weighted by time, so a brief flash weighs little: 200 lots shown for 50 ms of a second
// add 200 × 0.05 = 10 to that second's mean. Over a span, absence counts as zero: a steady 10 lots
// resting for half of the recorded time gives meanSize 5 while maxSize is 10.
ToolSpec get_depth_history_spec() {
  // recordedMs has to be read before the sizes, since the means cover the recorded part of the
  // span and not the whole of it. The price steps of the record come from the contract's tick
  // size, which GetDepthHandler sets on the recorder when it has none yet.
  return read_tool("market.get_depth_history", "Get depth history",
                   "The recorded resting book, one column a second: each price's time-weighted mean resting size over "
                   "the second (a level that flickered for milliseconds weighs milliseconds) and how many times its "
                   "size fell. Answers per price over [from, to): meanSize (over the recorded time, absent counting "
                   "as zero), maxSize (largest one-second mean), decreases (fills and cancels alike: a count, not a "
                   "reading of intent) and presence, the top N bids and asks by mean. The recorder only moves forward: "
                   "recordedFrom says from when anything is known, recordedMs how much of the span a book covered; "
                   "nothing before is ever filled in. Only instruments whose book has been watched are recorded (the "
                   "last five sessions are kept); asking starts recording.",
                   "Loaded depth history")
      .with_result_view("table");
}

// Cumulative delta depends on bars that may not be in the answer. If a session's bars so far have
// deltas of 30, −10 and 5 and the caller asks for the last one, its cumDelta is 25, not 5. If the
// first bar's split is unknown, cumDelta leaves it out, gives −5, and missingBefore is 1. A caller
// therefore has to look at missingBefore before comparing cumDelta between answers.
ToolSpec get_delta_spec() {
  // basis exists because two sources can produce the same column: the bar's own buy volume, or a
  // sum over its prints. A bar with neither is counted in missing instead of being given a delta
  // of zero, which would read as balanced trading.
  return read_tool("market.get_delta", "Get delta",
                   std::string("Delta per bar, measured: aggressive buy volume (buyers lifting the offer) minus "
                               "aggressive sell volume (sellers hitting the bid), and cumulative delta, as rows [t, "
                               "volume, buyVolume, sellVolume, delta, cumDelta] (t = bar open, UTC nanoseconds), oldest "
                               "first. Cumulative delta restarts at each session (reset: \"none\" runs it across "
                               "sessions) and counts the session's bars before the first one returned. Each bar's "
                               "split comes from the bar's own buy volume when the feed gives it, else from all of its "
                               "prints (basis says which). Bars with neither are left out and counted in missing; "
                               "earlier bars of the session cumDelta could not count are in missingBefore (when "
                               "non-zero, cumDelta leaves them out). Timeframe: any count of s, m, h or D (15s 1m 7m "
                               "90m 2h 1D 2D); default the latest 100 bars, max 1000. A bar that touches a gap has no "
                               "known split and is in missing. ") +
                       kRecordedPrintsNote,
                   "Loaded delta")
      .with_result_view("table")
      .with_timeout_ms(60000);
}

ToolSpec get_volume_profile_spec() {
  // The compiler joins adjacent literals with nothing between them, and these are cut in the
  // middle of words, so an edit at either end of a piece must keep the letters and spaces on both
  // sides of the cut. The braces in the sample inputs can stay single because this string does not
  // go through fmt::format, unlike the big-trade template.
  return read_tool("market.get_volume_profile", "Get volume profile",
                   std::string(
                               "Volume profile measured from the instrument's prints: the volume traded at each price over a span, w"
                               "ith the point of control (poc: the row with the most volume), the value area (val–vah: the band arou"
                               "nd the poc holding valueAreaPercent of the volume, default 70%), total, buy and sell volume and delt"
                               "a. One call answers each of these. Per period, one profile each for the newest `count` (default 1, n"
                               "o upper limit) on the instrument's trading calendar: mode session (default; for CME futures a sessio"
                               "n opens the evening before its trade date), day (a calendar day in the exchange's time zone, midnigh"
                               "t to midnight), week (the sessions whose trade dates fall in one Monday-to-Sunday week, so NQ's open"
                               "s Sunday evening) or month (the sessions of one calendar month's trade dates): the weekly profile of"
                               " NQ is {instrument: \"NQ\", mode: \"week\"}, last week and this one {mode: \"week\", count: 2}. comp"
                               "osite: the newest `count` periods (default 5) merged into one, the period given by `period` (session"
                               ", the default, day, week or month), reaching back as far as prints are held (older periods with none"
                               " are left out): the last three weeks together are {mode: \"composite\", period: \"week\", count: 3},"
                               " a 13-week rolling composite {mode: \"composite\", period: \"week\", count: 13}. range: from–to, any"
                               " span (a chart's visible range, a fixed range from one bar to another: {mode: \"range\", from, to}; "
                               "without to, an anchored profile from `from` to now). session: \"rth\" keeps each session's regular h"
                               "ours only, in every mode. Whole sessions are measured once and kept, so a long range or a month answ"
                               "ers from them and reads only its edges anew. Rows [price, volume, buyVolume, sellVolume] at each row"
                               "'s floor price, lowest first, at most maxRows (default 60; rowTicks fixes the row height, given as r"
                               "ow, coarsened only past 4,000 rows): so poc is the floor of the busiest row (it spans poc to poc + r"
                               "ow − one tick), while val/vah are the lowest and highest prices the value area covers and high/low t"
                               "he exact traded extremes. to sets the newest period (default now); a period still trading ends at th"
                               "e time read, its scheduled end in sessionEnd; tradeDate is the session's date, the day, or the first"
                               " trade date of the week or month. provider names the connection. gaps on a profile: the session time"
                               " within it with no prints known; the profile measures every other print, so with gaps it is not the "
                               "whole span's. tpoMinutes (30 is the classic) also counts each profile in time, as a Market Profile: "
                               "tpo.brackets [start, letter, low, high] (letter 0 is A, counted from each session's open and startin"
                               "g again at the next), the TPO poc, vah and val (by how many brackets traded at each row) and the ini"
                               "tial balance (ibHigh, ibLow: the first hour from the regular open); the market_profile layer draws t"
                               "hem. To draw one on a chart rather than read it, add a volume_profile layer (chart.add_layer, inputs"
                               ".period session, day, week, month, composite, range or anchored); chart.get_state's viewport.profile"
                               "s then lists each profile the chart drew with its POC. ") +
                       kRecordedPrintsNote,
                   "Built volume profile")
      .with_result_view("table")
      .with_timeout_ms(90000);
}

namespace {
// Filled with the model's numbers: the floors of ES, NQ and any other contract, the
// sessions read, the Low, Medium and High counts, the sizing minutes, and Manual's
// defaults of ES, NQ and any other contract.
constexpr const char* kBigTradesTemplate =
    "Big trades by Corvane's rule, the set the desk draws as bubbles. Prints join into aggressor events: a print "
    "continues an event on the same side that it does not retreat from, at most 5 ms after the event's last "
    "print (a sweep, or an algo order sliced across messages: orders says how many joined, levels at how many "
    "prices it printed, durationNs its first print to its last). Two settings, both on by default: joinOrders "
    "also joins one aggressor order's fills whatever the gap or price, and reachLimit stops an event 2 ticks "
    "past its extreme; with both off, prints join by the 5 ms chain alone and a sweep walks any number of ticks. "
    "The cuts come from events grouped the same way. A print with no known side is never big. Two modes, never "
    "both. Auto, the default (tiers: any of high, medium, low, default all three): an event is big when it "
    "clears the contract's floor (ES {}, NQ {}, any other {} lot) and $500k notional and is at least the Low "
    "cut. The cuts are measured, not fitted, one set for each whole trade date: the events over the floors in "
    "the {} trailing whole sessions, largest first; Low is the size of about the {}th largest a session, Medium "
    "the {}th and High the {}th (each at least one lot over the tier below). The counts scale by the minutes of "
    "those sessions that held any event, over the minutes of one such session on the instrument's calendar, so a "
    "model on less history asks for fewer. With under {} such minutes the model is still sizing: rule.cuts is "
    "null and Auto shows nothing. Manual (minSize, maxSize): events of at least minSize lots (0 or absent: the "
    "contract's default, ES {}, NQ {}, any other {}) and at most maxSize (0 or absent: no limit); the floors and "
    "notional do not apply. In both modes an event that clears the floors and notional carries its Auto tier "
    "once the model is sized; one under them has none. Default span the last 60 minutes (up to a day); returns "
    "the newest `limit` (default 50) oldest first, with counts by tier, buy/sell volume and the rule: rule.cuts "
    "gives the low, medium and high cut for the trade date of `to` (null: still sizing), rule.sizeNow the "
    "smallest size shown on that date. These are measured sizes, not predictions. Each event carries outcome, "
    "what the market did next: the first print after its last one that reaches outcome.reachTicks past its far "
    "price its way (pushed: past its highest for a buy, its lowest for a sell) or back past its average price "
    "against it (absorbed: the other side held) decides it at that print's time (outcome.decided); none within "
    "60 s of its last print is neither, decided at 60 s. The reach is half the median one-minute high-to-low "
    "range of the model's sessions in the event's half hour of its session on the instrument's calendar (the "
    "whole session's when that half hour has none), at least 2 ticks; rule.reachTicks lists it by half hour from "
    "rule.reachFrom, the open of the trade date's session. outcome is null until the prints that decide it are "
    "in. It says what happened, not what will. The model reads its five trailing sessions from what is held or "
    "saved; where part of them is missing on a connection that keeps no trade history, it pulls that part in the "
    "background once the session read has ended, while the instrument records (a chart shows it, or a call keeps "
    "it recording for a minute). Until that pull is done the answer says filling (true): the cuts rest on less "
    "(rule.modelSessions, rule.modelMinutes and rule.modelOrders say how much), so ask again shortly and the "
    "tiers firm up. ";
}  // namespace

// The cuts scale with history: at 120 events a session, five full sessions put the Low cut at the
// 600th largest event, and half those minutes at the 300th. Floor and notional must both be
// cleared, so in a contract worth $200k a lot 2 lots fall short and 3 pass, although the floor is
// 1. For outcome, a median one-minute range of 6 ticks gives a reach of 3; a range of 3 would give
// 1.5 and is raised to 2. A buy is then pushed 3 ticks above its highest price, or absorbed 3
// ticks below its average.
ToolSpec get_big_trades_spec() {
  // These floors serve twice: they are printed as the Auto floors and passed to
  // manual_default_min_size for the Manual defaults, so both parts of the text start from the same
  // three values. They are literals of this function, to be kept equal to the floors the model
  // applies.
  const core::ExactDecimal es(20), nq(8), other(1);
  // Drops any fraction, so a count of 120.9 would be printed as 120. The text says "about", which
  // leaves room for that.
  const auto whole = [](double x) { return static_cast<int>(x); };
  // The eleven arguments fill the placeholders by position: three floors, the sessions, the Low,
  // Medium and High counts, the sizing minutes, then three Manual defaults. fmt::runtime turns off
  // the compile-time check of the format string. A missing argument throws fmt::format_error when
  // the spec is built, while an extra or swapped one goes unnoticed and yields a wrong sentence. A
  // literal brace added to the template has to be doubled.
  std::string description =
      fmt::format(fmt::runtime(kBigTradesTemplate), es.to_string(), nq.to_string(), other.to_string(), kModelSessions,
                  whole(kLowPerSession), whole(kMediumPerSession), whole(kHighPerSession), kSizingMinutes,
                  manual_default_min_size(es).to_string(), manual_default_min_size(nq).to_string(),
                  manual_default_min_size(other).to_string());
  // The note is joined after formatting, so its text is not scanned for placeholders and may
  // contain braces without being doubled.
  return read_tool("market.get_big_trades", "Get big trades", description + kRecordedPrintsNote, "Found big trades")
      .with_result_view("table")
      .with_timeout_ms(60000);
}

// Renko needs twice the distance to turn. With size 4 and bricks running up, the next brick closes
// 4 ticks above the last close, but a reversal needs 8 ticks below it. A print that jumps 12 ticks
// up leaves three bricks from one trade, which is why their times are kept at least a millisecond
// apart. Volumes therefore cannot be read brick by brick as activity. Apart from renko, bars
// restart at the session open, so a session's last bar may be shorter than size.
ToolSpec get_print_bars_spec() {
  // Calls ToolSpec::make directly and sets the same risk, description and label that read_tool
  // would, so a change made in read_tool does not reach this spec. No result view is chained. The
  // pieces of the text are cut inside words here too, and sessions bounds the work by whole
  // sessions while the answer is capped at the newest 20000 bars.
  return ToolSpec::make("market.get_print_bars", "Get tick, range, volume, delta or renko bars", ToolRisk::read)
      .with_description(std::string(
                               "Bars built from the instrument's prints rather than the clock, starting again at each session's open"
                               " (renko bricks run on across it): tick (a bar every size prints), range (each bar's high and low wit"
                               "hin size ticks; the print that would take it further starts the next), volume (a bar every size cont"
                               "racts, closing on the print that reaches it), delta (a bar closing on the print that takes its net d"
                               "elta, aggressive buys less sells, to size either way) or renko (bricks size ticks tall: one closes s"
                               "ize ticks past the last close the way the bricks run, or 2 × size back against them; a print that ju"
                               "mps further leaves a brick for each box, with no volume of its own; a finished brick is its body alo"
                               "ne, open to close, with no wicks; the forming one runs from the last close to the latest print). Row"
                               "s [t, o, h, l, c, v, bv] (t = the bar's first print, UTC nanoseconds, and for a renko brick at least"
                               " a millisecond after the brick before; bv = aggressive buy volume), oldest first, the newest 20000 a"
                               "t most; lastBarOpen when the last is still forming. sessions: the current session and those before i"
                               "t (default 2, at most 5). ") +
                        kRecordedPrintsNote)
      .with_activity_label("Built print bars")
      .with_timeout_ms(60000);
}

}  // namespace corvane::market
