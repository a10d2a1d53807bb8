// JSON declarations of the backfill records.
#include "intel/history/io/backfill_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::intel::history::io {

namespace json = core::json;

// The Tag argument is unnamed and unused: its type alone picks this overload. Each string is the
// key on the wire and each member pointer its place in the struct, so `dryRun` lands in `dry_run`,
// and a member can be renamed without changing what callers send.
const json::Record& json_decl(json::Tag<BackfillLevelHistoryInput>) {
  using I = BackfillLevelHistoryInput;
  // A local static is built on the first call, once even if threads race to it; later calls reuse
  // it.
  static const json::Record r =
      json::record<I>("BackfillLevelHistoryInput", "`intel.backfill_level_history` input.")
          .field("provider", &I::provider,
                 "The provider whose history is read (default: the first connected one that offers it).")
          .field("ticker", &I::ticker, "The vendor's ticker (`NDX`, `SPX`, a futures-scale `NQ_NDX`).")
          .field("instrument", &I::instrument,
                 "The instrument to file it under (default: the ticker; `NQ` for `NQ_NDX`).")
          .field("from", &I::from, "First trading day, `YYYY-MM-DD`.")
          .field("to", &I::to, "Last trading day, `YYYY-MM-DD` (default: `from`).")
          .field("packages", &I::packages,
                 "The vendor's packages (default: every package the key reads, `Classic` and `State`).")
          .field("dryRun", &I::dry_run,
                 "Only list the files it would ask for (default true). Each file spends one request of the\n"
                 "vendor's history quota.")
          .refuse_unknown();
  // The reference outlives the call because `r` has static storage.
  return r;
}

// The status words are described in text only. No rule here limits `status` to them, so a new word
// means changing this description and the header's note together.
const json::Record& json_decl(json::Tag<BackfillFile>) {
  static const json::Record r =
      json::record<BackfillFile>("BackfillFile")
          .field("date", &BackfillFile::date, "The trading day.")
          .field("package", &BackfillFile::package, "The vendor's package.")
          .field("status", &BackfillFile::status,
                 "`would_ask`, `stored`, `already` (stored before), `failed` or `later` (past this call's\n"
                 "limit: ask again).")
          .field("imported", &BackfillFile::imported, "Values stored.")
          .field("message", &BackfillFile::message, "Why it failed.");
  return r;
}

// `files` holds BackfillFile entries, so a change to the keys declared above changes this answer
// too. Unlike the input, this record has no refuse_unknown: the program fills it, not a caller.
const json::Record& json_decl(json::Tag<BackfillLevelHistoryOutput>) {
  using O = BackfillLevelHistoryOutput;
  static const json::Record r =
      json::record<O>("BackfillLevelHistoryOutput", "`intel.backfill_level_history` output.")
          .field("dryRun", &O::dry_run, "Nothing was asked.")
          .field("provider", &O::provider, "The provider.")
          .field("ticker", &O::ticker, "The vendor's ticker.")
          .field("instrument", &O::instrument, "The instrument it is filed under.")
          .field("files", &O::files, "Each file.")
          .field("imported", &O::imported, "Values stored.")
          .field("notes", &O::notes, "What to know (quota, how far back the vendor keeps it).");
  return r;
}

}  // namespace corvane::intel::history::io
