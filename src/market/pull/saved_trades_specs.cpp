/*
 * Builds the ToolSpec of each saved-trades and pull tool: name, title, risk, description and
 * activity label through one helper, then extra settings chained on where a tool has them.
 * register_tools pairs each spec with its handler, so the two must agree. The descriptions are
 * working text for whoever calls the tools: they state defaults, limits and which tool to call
 * next, and a change in a handler's behaviour has to be carried over here by hand. Tool names
 * quoted inside them are plain text that the compiler does not check.
 */
#include "market/pull/saved_trades_specs.hpp"

namespace corvane::market {

using host::ToolRisk;
using host::ToolSpec;

namespace {

// Title, description and label have the same type, so swapping two of them still compiles.
// Descriptions are written as adjacent literals that C++ joins with nothing between, hence the
// space at the end of each piece.
ToolSpec spec(const char* name, const char* title, ToolRisk risk, const char* description, const char* label) {
  return ToolSpec::make(name, title, risk).with_description(description).with_activity_label(label);
}

}  // namespace

// The exception for days of an unreleased pull is the other half of release_pull, which lifts it
// and prunes at once.
ToolSpec saved_trades_spec() {
  return spec("market.saved_trades", "List saved trades", ToolRisk::read,
              "The prints saved on this machine (the tick store): per connection and dated contract, how many trade "
              "dates, prints and bytes, and the oldest and newest date; the store's size on disk; and how many "
              "sessions of each contract are kept (setting market.savedTradeSessions; older days are deleted, except "
              "the days of a pull not yet released). A day saved whole is never asked of the connection again.",
              "Listed saved trades")
      .with_quiet();
}

// "Returns at once" holds because the handler waits only for Pulls::start, while the fetching
// belongs to the runner task that the module spawns. Marked idempotent in line with the text: the
// same request again resumes the same pull and does not make a second one.
ToolSpec pull_trades_spec() {
  return spec("market.pull_trades", "Pull trades for a date range", ToolRisk::modify,
              "Fetches every print of a date range through the data connection and saves it on this machine, one "
              "trading day at a time, newest day first, so charts, footprints, replay and market.export_trades read "
              "those days from disk. Weekends and exchange holidays are left out; a day already saved whole asks "
              "nothing; a day saved in part asks only what is missing; a day older than the connection keeps is "
              "skipped. One request is in flight at a time and the charts' own requests go first. It returns at "
              "once: follow it with market.list_pulls (etaSeconds: the time left at the pace so far), and the "
              "market.data_coverage card of the same range shows its progress, time left and Cancel. With "
              "market.autoDownload on (the default), the days a study, a backtest or market.data_coverage needs "
              "download on their own: never ask the user to download them, and call this only for a range the user "
              "asks for. With it off (a metered feed), tell the user which days it will fetch and about how long "
              "(market.estimate_pull gives the size and the time) before calling it. The same request again resumes "
              "the same pull. It survives a restart, and its days are kept past the market.savedTradeSessions limit "
              "until market.release_pull.",
              "Started a trade pull")
      .with_idempotent(true);
}

// The default limit of 10 and the open-days rule are carried out by take_pulls, and the NQ example
// works through the prefix match in filter_pulls. Change them together with this text. The three
// kinds of open day named here are the three that take_pulls keeps.
ToolSpec list_pulls_spec() {
  return spec("market.list_pulls", "List trade pulls", ToolRisk::read,
              "The date-range pulls (market.pull_trades) not yet released, newest first: each one's request, state "
              "(running, cancelled, done), the day being fetched and how many of its half-hour pieces are in, the "
              "days counted by what happened (saved, already saved, no trades, out of reach, not all sent yet, "
              "failed, waiting) with the prints fetched, its open days (waiting, failing or not all sent) with their "
              "contract and status, and whether Corvane started it on its own (auto). Filter with id, instrument "
              "(`NQ` takes its dated contracts too) or state; limit (default 10) caps the list and omitted counts "
              "what it left out; days: all lists every day of each pull. With market.autoDownload on, a day not all "
              "sent yet or failed is asked again on its own, and a day whose session ends joins its pull.",
              "Listed trade pulls")
      .with_quiet();
}

// Cancelling differs from releasing: the pull stays listed, its days stay kept and it can be
// resumed. No pruning follows in the handler.
ToolSpec cancel_pull_spec() {
  return spec("market.cancel_pull", "Cancel a trade pull", ToolRisk::modify,
              "Stops a running pull after the request in flight; what it fetched stays saved and its days stay kept. "
              "market.resume_pull carries on where it stopped.",
              "Cancelled a trade pull")
      .with_idempotent(true);
}

// Also takes a finished pull, because one that is done can still hold days that failed or were not
// all sent.
ToolSpec resume_pull_spec() {
  return spec("market.resume_pull", "Resume a trade pull", ToolRisk::modify,
              "Carries on a cancelled or finished pull: the days still waiting, and at once each day that failed or "
              "was not all sent. Days already saved ask nothing.",
              "Resumed a trade pull")
      .with_idempotent(true);
}

// The only modify tool here without with_idempotent. "Before this returns" is true because the
// handler waits for the prune job before it answers. For example, with a limit of 5 sessions and
// 12 saved for a contract, the 7 oldest go, unless another pull still holds them.
ToolSpec release_pull_spec() {
  return spec("market.release_pull", "Release a trade pull", ToolRisk::modify,
              "Stops and forgets a pull. Its saved days are no longer kept past the market.savedTradeSessions limit: "
              "days older than the newest that many sessions of a contract are deleted, and their disk space given "
              "back, before this returns.",
              "Released a trade pull");
}

// The only spec that sets its own timeout: 600,000 ms is ten minutes, for a job that may write
// many files. The absolute path asked for here is enforced by the handler, which refuses a
// relative one before it looks at the store. A range with three saved trade dates gives three
// files.
ToolSpec export_trades_spec() {
  return spec("market.export_trades", "Export saved trades to CSV", ToolRisk::modify,
              "Writes the saved prints of a date range to CSV files in a folder (an absolute path), one file per "
              "trade date named <ROOT>-<YYYY-MM-DD>.csv (NQ-2026-10-01.csv), with the header ts_ns,price,size,side: "
              "UTC nanoseconds, price, size, and 1 buyer aggressed, -1 seller aggressed, 0 unknown, in time order. "
              "rth writes 09:30 to 16:00 New York, session the whole session. It reads only what is saved and asks "
              "the connection nothing: pull missing days first with market.pull_trades. The answer lists each file "
              "with its prints and whether the day is saved whole, and the trading days with nothing saved. The same "
              "export runs with the app closed: corvane-runtime ticks export.",
              "Exported saved trades")
      .with_idempotent(true)
      .with_timeout_ms(600'000);
}

// The only read tool here without with_quiet, and the one whose answer carries a card for the
// chat. The text covers two modes: with market.autoDownload on, the call itself sets the missing
// days downloading; with it off, the user has to agree first. Both need to stay in step with what
// coverage_check does.
ToolSpec data_coverage_spec() {
  return spec("market.data_coverage", "Check saved data", ToolRisk::read,
              "Which trading days of a market have their prints (every trade with its aggressor side) and their "
              "1-minute bars saved on this machine, day by day: saved, partial or missing, with a plain reason (note) "
              "for a day that cannot be saved whole yet. A root (NQ) follows the roll, each day its front month. "
              "Shows the user a card in the chat with every day, and with a download's progress and time left while "
              "one runs. Before a study, a backtest or any order-flow question over past sessions, call this. With "
              "market.autoDownload on (the default), calling it starts downloading the missing days the connection "
              "keeps, through its tick replay, a few minutes per day (downloading true): never ask the user to "
              "download anything; say the data is filling in and what is still missing meanwhile, and that a day "
              "older than the connection keeps cannot be had. With it off (a metered feed), tell the user which days "
              "are missing and what that leaves out, and download only once they say so: the card's Download "
              "button, or market.pull_trades with the same instrument, from, to and scope; the card then follows "
              "that download.",
              "Checked saved data");
}

// Meant to be called before pull_trades, whose input is the request this answer returns. Size is a
// scaling: if saved prints of the market took 2 bytes per contract traded and the missing days'
// bars add up to 1,000,000 contracts, the estimate is about 2,000,000 bytes. With no saved prints
// there is no ratio, so size is null and not zero.
ToolSpec estimate_pull_spec() {
  return spec("market.estimate_pull", "Estimate a trade pull", ToolRisk::read,
              "How much disk and how much time the prints still missing from a date range would take, before "
              "market.pull_trades is called. The range defaults to the last seven days of the market's own calendar "
              "(days whose hours have not ended are left out); a root (NQ) follows the roll, each day its front "
              "month. It counts the days of the range, the days already saved whole and the days older than the "
              "connection keeps (a pull asks nothing for them). The volume still to fetch comes from the "
              "connection's 1-minute bars, the only thing this asks of it, and is scaled by the bytes and prints per "
              "contract of the same market's prints already saved from the same connection (size is null while none "
              "are saved). seconds is the prints to fetch at the pace this connection's downloads have kept since "
              "the runtime started (null until one has answered). The answer's request, dates filled in, is what "
              "market.pull_trades takes to start the download, and estimating again while it runs gives what is "
              "left. With market.autoDownload off, tell the user the size and the time before you pull; when size or "
              "seconds is null, say it is not known yet and why instead of guessing.",
              "Estimated a trade pull")
      .with_quiet();
}

}  // namespace corvane::market
