/*
 * Holds the journal's tool table and turns its rows into registered tools. journal_tool_spec makes
 * a spec from one row; register_journal_tools finds the row's maker by name, hands it that spec
 * and gives the resulting tool to the registry. The name is the only link between a row and its
 * maker, so the two must match letter for letter. The maker map has to be filled before
 * registration, because a maker added later has no effect on a finished pass. Nothing here changes
 * after start: the table is constant and both functions work on their arguments alone.
 */
#include "journal/module/journal_catalog.hpp"

namespace corvane::journal {

namespace {

using host::ToolRisk;

// The journal's tools in registration order, with the texts their callers read.
constexpr JournalToolRow kRows[] = {
    {"journal.list_trades", "Journal trades", ToolRisk::read,
         "The trader's journal of trades: round trips built from every account's fills (Corvane Paper, Rithmic"
         ", imported exports, trades logged by hand), FIFO from flat to flat, with net P&L from the contract s"
         "pec, R from the planned stop, MAE/MFE from bars, setup, tags, rating, mood, review state. Filter by "
         "account, symbol, side, dates (trade dates: the CME session date for futures), outcome (net within ± "
         "the breakeven band is breakeven), setup, tag, weekday, entry hour, session, P&L, R, rating, review, "
         "mood, words in notes. `summary` measures every trade the filter keeps. Ask for small pages (limit 50"
         ") and use journal.get_stats for aggregates."},
    {"journal.get_trade", "Journal trade", ToolRisk::read,
         "One journal trade with its executions (entry, adds, partial exits, exit; each fill's price, size, fe"
         "es, realized P&L and the order role that filled it), the trader's notes (Markdown), files, its setup"
         "'s rules and whether each was followed, and the previous and next trade under a filter. MAE/MFE are "
         "measured from 1-minute bars the first time (missing when no connection has bars for its time). `acti"
         "vity` (null when none of its orders is known) is its recorded order activity: `stopPath` and `target"
         "Path` (step lines: the tightest working stop and nearest target from the entry on, null while none w"
         "orked), each stop move (`moves`: tightened = toward the market, widened = away), every change of its"
         " orders with who made it (`rows`: actor trader, analyst after the trader's approval, client, broker "
         "by itself (bracket, trailing or breakeven rule, liquidation), market (fills), outside (no Corvane ca"
         "ll matches: another platform)), and `summary`: initial stop, initial risk in money and ticks, R on t"
         "hat risk, moves, tightened, widened, trail steps (tightenings after the first), seconds to the first"
         " move, when the stop reached the entry, seconds without a working stop, the worst stop (farthest fro"
         "m the entry against the position), how it ended, and `coverage` (complete: every change seen live; p"
         "artial: some reconstructed from stored orders and the audit, or found on a resync). Measured facts, "
         "not judgements."},
    {"journal.get_activity", "Journal order activity", ToolRisk::read,
         "The trader's order activity as the journal recorded it: every order placed, each stop or limit moved"
         ", quantity changed, bracket leg activated, stop triggered, fill, cancel, reject or expiry, oldest fi"
         "rst, each with the price before and after, the order's role and side, the trade it belonged to and w"
         "hat it was to it (entry, stop, target, exit), and who made it (trader, analyst after approval, clien"
         "t, broker by itself, market, or outside Corvane). Filter by trade, account, symbol or instrument, an"
         "d trade dates; `limit` keeps the newest (default 500). `accounts` says since when each account is re"
         "corded as it changes (complete from then) and when its earlier orders were reconstructed."},
    {"journal.get_stats", "Journal statistics", ToolRisk::read,
         "Measured statistics of the closed trades a filter keeps: net P&L, win rate with its Wilson 95% inter"
         "val (breakevens left out), profit factor, average win and loss, payoff, expectancy, largest win and "
         "loss, per-trade Sharpe and Sortino, R (average, winners, losers), the equity curve and its drawdowns"
         " (depth, % of peak, recovery factor, Calmar (net annualized over the calendar span by 365, over the "
         "deepest drawdown, both in money), ulcer index, time in drawdown), streaks, Kelly fraction from these"
         " trades, time held; breakdowns by day, week, month, weekday, entry hour, session, symbol, side, setu"
         "p, tag, account, time held, size, R range, planned R:R, trades per day, mood and how trades ended, a"
         "nd net per symbol and month (`bySymbolMonth`); what follows a winner or a loser; and `behaviour`, fr"
         "om the recorded order activity: trades whose stop was widened vs never, how the stop was managed (ne"
         "ver moved, tightened once, twice or more, widened), trades whose stop reached the entry and what hap"
         "pened after, time open without a stop, how trades ended (stop, target, by hand, liquidation), time t"
         "o the first stop move, mean initial risk, and `recordedSince` (activity is complete from then). Ever"
         "y bucket carries its n and the mean R on initial risk (`avgRInitial`): small samples are noise. Thes"
         "e are measurements of past trades, not predictions. `compact` leaves out the curve and the per-day l"
         "ist."},
    {"journal.get_calendar", "Journal calendar", ToolRisk::read,
         "The P&L calendar: each trade date in a range (default this month) with its closed trades measured (n"
         "et, n, wins, losses, win rate), whether the day has a journal entry and how many trades are not yet "
         "reviewed; the range's total; and how many trading days in a row were journaled."},
    {"journal.get_day", "Journal day", ToolRisk::read,
         "One day of the journal: the trader's entry for it (Markdown), the daily checklist as ticked, the day"
         "'s trades (by trade date) and their statistics, files, and the previous and next day with trades or "
         "an entry."},
    {"journal.get_catalog", "Journal catalog", ToolRisk::read,
         "What the journal holds and its screens pick from: accounts with their trade counts, symbols, tags (w"
         "ith groups such as Mistake, how many trades carry each and their closed net), setups (playbooks: des"
         "cription, entry criteria, exit rules, rules, measured stats and how often each rule was followed), s"
         "aved filters (and which is the default), the daily checklist, settings (breakeven band, sessions wit"
         "h their time zones), imports done, the platforms it imports from, and how many trades are in the Tra"
         "sh."},
    {"journal.get_compliance", "Setup rule compliance", ToolRisk::read,
         "How often setup rules were followed over the closed trades a filter keeps whose setup has rules: eve"
         "ry rule of a trade's setup counts once per trade and a rule not ticked counts as not followed. `over"
         "all` and each category (entry, exit, risk, management; null when no rule of it applied) are fraction"
         "s 0–1 of the rules checked; `missed` is the ten rules missed most, with their setup and on how many "
         "trades. Measured from the trader's own ticks, not judged."},
    {"journal.recent_days", "Recent journal days", ToolRisk::read,
         "The latest days with a written journal entry (`limit`, 1 to 100), newest first: the entry (Markdown)"
         ", that day's closed net (null without closed trades) and its trades, on `accounts` (every account wh"
         "en absent)."},
    {"journal.list_trash", "Journal Trash", ToolRisk::read,
         "The trades in the journal's Trash, latest deleted first: each as it was (built again from its fills,"
         " with its id, notes, setup and tags) and when it was deleted."},
    {"journal.search", "Search the journal", ToolRisk::read,
         "Finds words in trade notes and day entries, newest first, with the words around each match."},
    {"journal.export_trades", "Export journal trades", ToolRisk::read,
         "The trades a filter keeps as CSV (account, symbol, contract, direction, quantity, entry and exit tim"
         "es and prices, gross, fees, net, R, minutes held, setup, tags, rating, reviewed, mood, notes)."},
    {"journal.preview_import", "Preview an import", ToolRisk::read,
         "Reads a broker or platform export without keeping anything: the platform (detected from its columns:"
         " ProjectX, TopstepX, NinjaTrader executions, Tradovate orders or position history, R | Trader comple"
         "ted orders; Apex through whichever its file is), the fills it holds, how many the journal already ha"
         "s, the trades they make with P&L from the contract spec beside the platform's own, rows that could n"
         "ot be read and why."},
    {"journal.get_attachment", "Journal file", ToolRisk::read,
         "A screenshot or file attached to a trade or a day, base64."},
    {"journal.update_trade", "Edit a journal trade", ToolRisk::modify,
         "Changes what the trader adds to a trade: notes (Markdown), setup, rating 1–5, reviewed, mood, exit r"
         "eason, the planned stop and target (R and planned R:R follow), tags (replaced), and which of its set"
         "up's rules were followed. Absent fields stay; null clears. Fills, prices and P&L are the connection'"
         "s record and do not change."},
    {"journal.bulk_update", "Edit journal trades", ToolRisk::modify,
         "Marks many trades reviewed or not, rates them (0 clears), sets their setup (empty clears), adds or r"
         "emoves tags."},
    {"journal.save_tag", "Save a journal tag", ToolRisk::modify,
         "Creates a tag, or renames, recolours or regroups one (`id`). Names are unique within a group; a grou"
         "p such as Mistake gathers tags of one kind."},
    {"journal.delete_tag", "Delete a journal tag", ToolRisk::modify,
         "Deletes a tag and takes it off every trade."},
    {"journal.save_setup", "Save a setup", ToolRisk::modify,
         "Creates a setup (a playbook: name, description, entry criteria, exit rules, a checklist of rules by "
         "category entry/exit/risk/management) or changes one (`id`; absent fields stay; rules given replace t"
         "he rules, a rule kept by id keeps its ticks)."},
    {"journal.delete_setup", "Delete a setup", ToolRisk::modify,
         "Deletes a setup; its trades keep everything else."},
    {"journal.save_day", "Write a journal day", ToolRisk::modify,
         "Writes a day's journal entry (Markdown, replaces it), starts the day's journal, or ticks checklist i"
         "tems (`checks`: ruleId is the checklist item's id)."},
    {"journal.save_checklist", "Save the daily checklist", ToolRisk::modify,
         "Replaces the daily checklist with these items, in order (items kept by id keep their ticks)."},
    {"journal.import_csv", "Import trades", ToolRisk::modify,
         "Imports a broker or platform export (see journal.preview_import) into an account of its own (an impo"
         "rted account by id, or a new one by name). Fills already in the journal are skipped, so importing a "
         "file twice adds nothing."},
    {"journal.delete_import", "Undo an import", ToolRisk::modify,
         "Removes an import's fills and the trades they made."},
    {"journal.log_trade", "Log a trade", ToolRisk::modify,
         "Logs a trade by hand into an account of its own (a journal account by id or name; a new one is made)"
         ": contract, side, quantity, entry price and time, and its exit when closed, fees, planned stop and t"
         "arget, setup, notes. Nothing is sent to any broker."},
    {"journal.delete_trade", "Delete a logged trade", ToolRisk::modify,
         "Moves a trade logged by hand or imported to the Trash: it leaves the lists, statistics and calendar "
         "until journal.restore_trade brings it back, and journal.purge_trash deletes it for good. A connectio"
         "n's trades are its record and cannot be deleted."},
    {"journal.bulk_delete", "Delete journal trades", ToolRisk::modify,
         "Moves many trades logged by hand or imported to the Trash (see journal.delete_trade). A connection's"
         " trades are its record: they stay and are counted in `skipped`."},
    {"journal.restore_trade", "Restore a journal trade", ToolRisk::modify,
         "Brings a trade back from the Trash with its fills and everything the trader added to it; it keeps it"
         "s id."},
    {"journal.purge_trash", "Empty the Trash", ToolRisk::modify,
         "Deletes trades in the Trash for good (these `ids`, or every one when absent): their fills and their "
         "notes, setup, tags, rule ticks, drawings and file records. It cannot be undone."},
    {"journal.save_trade_drawings", "Save a trade's drawings", ToolRisk::modify,
         "Keeps what was drawn on a trade's chart: the chart's own JSON array, as given (replaces it; empty re"
         "moves it; 1 MB at most). journal.get_trade returns it as `drawings`."},
    {"journal.add_attachment", "Attach a file", ToolRisk::modify,
         "Attaches a screenshot (image) or PDF, base64, 10 MB at most, to a trade or a day."},
    {"journal.delete_attachment", "Remove a file", ToolRisk::modify,
         "Removes a file from its trade or day."},
    {"journal.save_filter", "Save a journal filter", ToolRisk::modify,
         "Saves a filter under a name (or replaces one by id) for the trades list and reports. `isDefault` mak"
         "es it the one the trades list opens with (the others stop being it); absent keeps what it was."},
    {"journal.delete_filter", "Delete a saved filter", ToolRisk::modify,
         "Deletes a saved filter."},
    {"journal.set_settings", "Journal settings", ToolRisk::modify,
         "Sets the breakeven band (net within ± this is breakeven) and the sessions (name, HH:MM start and end"
         " in the session's own IANA time zone, e.g. London 08:00–14:30 Europe/London; a session past midnight"
         " wraps; a trade is in every session its entry falls in). Clock times, entry hours and today are read"
         " in the user's time zone (display.timeZone, Settings › App), not here."},
};

}  // namespace

// Hands out a view of the table, not a copy. The array and its string literals have static
// storage, so the span and the string views in its rows stay valid for the whole run and may be
// kept. The span's length follows the table, so a new row needs no change here. A description is
// written in pieces that the compiler joins with nothing between them: "Rithmic" followed by ",
// imported exports" reads as "Rithmic, imported exports", so a space between words must stand
// inside one of the pieces.
std::span<const JournalToolRow> journal_tool_rows() { return kRows; }

// Builds a fresh spec at each call, so a tool can own and change its spec without touching the
// table or another tool. For the row journal.get_day this gives the name "journal.get_day", the
// title "Journal day", the risk read, the row's text as description and the category "journal".
// The name goes through unchanged, prefix included. It is not checked here, and whether the name
// can be registered is for the registry to answer later.
host::ToolSpec journal_tool_spec(const JournalToolRow& row) {
  // The views are turned into strings explicitly because a string_view does not convert to
  // std::string by itself; the spec then does not depend on the row's lifetime. The risk is taken
  // as the row states it: journal.preview_import is read and journal.import_csv is modify,
  // although both take the same input. A row type's default risk is read, so a tool that changes
  // the journal must have modify written in its row.
  host::ToolSpec spec = host::ToolSpec::make(std::string(row.name), std::string(row.title), row.risk);
  // The result of this call is not used, so the description has to land in this very spec. The
  // text goes over as written, and a limit it mentions, such as 10 MB for journal.add_attachment,
  // is only told to the caller at this point; changing the number in the text changes no check.
  // Some texts name other tools, so renaming a row means looking for its old name in the other
  // descriptions too.
  spec.with_description(std::string(row.description));
  // The category is the same for the whole table, which is why the row type has no field for it.
  // It is set apart from the name: changing the "journal." prefix of a name would not move the
  // tool to another category.
  spec.category = "journal";
  return spec;
}

// Walks the rows in the order given and registers those that have a maker. With rows A, B and C
// and makers for A and C, it registers A, then C, and succeeds. The rows come in as a parameter,
// so a caller can pass a part of the table or rows of its own. A maker whose name is in no row is
// never looked at and raises no error, so a misspelt key shows only as an absent tool. The makers
// are not used up: the map is constant and can serve another registry.
std::expected<void, host::RegisterError> register_journal_tools(host::ToolRegistry& registry,
                                                                std::span<const JournalToolRow> rows,
                                                                const JournalToolMakers& makers) {
  // The rows drive the loop, not the makers: the map is sorted by name, so walking it would
  // register journal.add_attachment before journal.list_trades and lose the table's order. Moving
  // a row in the table therefore moves its tool in the registration order.
  for (const JournalToolRow& row : rows) {
    // The lookup takes the string_view directly because the map's comparator is std::less<>, which
    // compares a view with a string key; with the default comparator this would not compile
    // without building a std::string. find is used since the map is constant, and it leaves the
    // map as it is when the name is absent, where operator[] would add an empty maker.
    const auto maker = makers.find(row.name);
    // The skip comes before the spec is built and is not reported. A caller that gets success
    // therefore knows that no registration was refused, not that the whole table was registered:
    // with an empty map the loop passes over each row and still succeeds.
    if (maker == makers.end()) continue;
    // Works from the inside out: the row becomes a spec, the maker puts its handler behind it, and
    // the registry takes the finished tool. At the first refusal the function returns that error
    // at once. If the second of three tools is refused, the third is never offered, and the first
    // is not taken back here, so after an error the caller must expect a partly filled registry. A
    // maker in the map must hold a callable, because calling an empty std::function throws.
    if (auto r = registry.register_tool(maker->second(journal_tool_spec(row))); !r) return r;
  }
  // Reached when each row was either skipped or accepted, and also for an empty span, which
  // registers nothing and counts as success.
  return {};
}

}  // namespace corvane::journal
