/*
 * Describes the JSON for exporting saved prints to files and for estimating what a download of
 * missing prints would cost. An estimate starts from a range whose dates and scope may be left
 * out, and its answer returns that range with the dates filled in, so the caller can hand it on to
 * start the pull. The size estimate is a record of its own, nested in the answer, because it can
 * be unknown while the day counts are known. The static tables are built on first use and then
 * shared.
 */
#include "market/io/pull_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

// Unlike the estimate, an export has to be given its dates and scope: only `source` is marked
// defaulted(). min_length(1) binds to `dir`, the field just before it, and turns down an empty
// folder name; it has to stay directly after that field. For a futures root the contract is picked
// day by day, so one export can draw on several contracts when the range crosses a roll.
const json::Record& json_decl(json::Tag<ExportTradesInput>) {
  static const json::Record r =
      json::record<ExportTradesInput>("ExportTradesInput", "`market.export_trades` input.")
          .field("instrument", &ExportTradesInput::instrument,
                 "A dated contract (`NQZ6`, `NQZ6.CME`) or a futures root (`NQ`). For a root, each day is\n"
                 "written from the saved contract that was the front month that day (by its roll date).")
          .field("from", &ExportTradesInput::from, "First trade date, `YYYY-MM-DD`.")
          .field("to", &ExportTradesInput::to, "Last trade date, `YYYY-MM-DD` (inclusive).")
          .field("scope", &ExportTradesInput::scope,
                 "`rth` writes the regular trading hours of each day, `session` the whole session.")
          .field("dir", &ExportTradesInput::dir,
                 "The folder the files go into, created when missing. A file of the same name is replaced.")
          .min_length(1)
          .field("source", &ExportTradesInput::source,
                 "Only the prints saved from this connection (`rithmic-apex`, `mock`); default any.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The default of `from` hangs on `to`, so `to` has to be settled first: if `to` comes out as a
// Friday, `from` is the Friday before. The defaults are only described here, since defaulted() is
// passed no value; the code that answers fills them in.
const json::Record& json_decl(json::Tag<EstimatePullInput>) {
  static const json::Record r =
      json::record<EstimatePullInput>("EstimatePullInput",
                                      "`market.estimate_pull` input: a range as `market.pull_trades` takes it, its "
                                      "dates optional.")
          .field("instrument", &EstimatePullInput::instrument,
                 "A dated contract (`NQZ6`, `NQZ6.CME`) or a futures root (`NQ`). A root follows the roll:\n"
                 "each day is the contract that was the front month that day.")
          .field("from", &EstimatePullInput::from,
                 "First trade date, `YYYY-MM-DD` (default: seven days before `to`, the last week).")
          .defaulted()
          .field("to", &EstimatePullInput::to,
                 "Last trade date, `YYYY-MM-DD` (default: today on the market's own calendar; a day whose\n"
                 "hours have not ended is left out).")
          .defaulted()
          .field("scope", &EstimatePullInput::scope,
                 "`session` (default) for the whole session, `rth` for regular trading hours.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// `prints` and `measuredPrints` count different things: the first is what is expected to arrive,
// the second is the size of the saved sample behind the estimate, so a small second number means a
// rough guess. Dividing `bytes` by `prints` gives the cost of one print: 1,000,000 bytes for
// 250,000 prints is 4 bytes each.
const json::Record& json_decl(json::Tag<SizeEstimate>) {
  static const json::Record r =
      json::record<SizeEstimate>("SizeEstimate",
                                 "What the prints still missing from a range would take on this machine, measured "
                                 "from the\nprints of the same market already saved from the same connection.")
          .field("bytes", &SizeEstimate::bytes,
                 "Bytes the missing prints would take in the tick store, compressed as it keeps them.")
          .field("prints", &SizeEstimate::prints, "Prints expected.")
          .field("measuredPrints", &SizeEstimate::measured_prints,
                 "Prints of this market already saved that the size is measured from.");
  return r;
}

// `saved` and `outOfReach` are both counted within `days`, not in addition to it: with 10 days of
// which 6 are saved, at most 4 still need prints, and fewer if some of those are out of reach.
// `seconds` depends on `size`, so without a size there is no time either, but a known size can
// still come without a time until a download has answered. A reader has to treat none as unknown
// and not as zero.
const json::Record& json_decl(json::Tag<PullEstimate>) {
  static const json::Record r =
      json::record<PullEstimate>("PullEstimate", "`market.estimate_pull` output.")
          .field("request", &PullEstimate::request,
                 "The pull this range is, its dates filled in: `market.pull_trades` with this request starts\n"
                 "it, and estimating it again while it runs gives what is left.")
          .field("id", &PullEstimate::id, "The pull's id, as `market.pull_trades` and `market.list_pulls` name it.")
          .field("contract", &PullEstimate::contract, "The contract of the range's newest trading day (`NQZ6.CME`).")
          .field("days", &PullEstimate::days, "Trading days in the range whose hours have ended.")
          .field("saved", &PullEstimate::saved, "Of them, days whose prints are all saved on this machine already.")
          .field("outOfReach", &PullEstimate::out_of_reach,
                 "Of them, days older than the connection keeps history for; a pull asks nothing for them.")
          .field("size", &PullEstimate::size,
                 "What the missing prints would take. None while nothing of this market is saved from this\n"
                 "connection to measure from, or when the connection gives no 1-minute volumes to scale by.")
          .field("seconds", &PullEstimate::seconds,
                 "Seconds the missing prints would take to download at the pace this connection's\n"
                 "downloads have kept since the runtime started. None until one has answered, or while the\n"
                 "size is not known.");
  return r;
}

}  // namespace corvane::market
