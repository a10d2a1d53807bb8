/*
 * Holds the texts an AI caller reads about the level history tools, and the code that carries out
 * a call to one. Most calls become a closure around one method of the history service, run on the
 * blocking pool or inline when there is no pool; a backfill is awaited directly and given the pool
 * instead. Failure texts from the service go through one classifier that picks the error code by
 * wording, so those messages and its patterns have to change together. The one-line summaries are
 * built from the finished output alone.
 */
#include "intel/history/tools.hpp"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

#include "core/text.hpp"
#include "host/invoker.hpp"

namespace corvane::intel::history {

using host::ToolRisk;

namespace {

// Expands to adjacent string literals, which the compiler joins with those around it in the table
// below. Joining adds no space and this text ends without one, so a row that continues after it
// must bring its own, as the import row does with " " between the two macros.
#define CORVANE_HISTORY_TEXT                                                                                          \
  "Every vendor's levels share one history: a series is one vendor's level on one instrument, its names verbatim "  \
  "(vendor, package, level), named vendor.level (acme.major_long_gamma) or vendor.package.level "                   \
  "(acme.state.major_long_gamma) where the vendor key is its name in lower case (Acme \u2192 acme). Values come "   \
  "from live snapshots recorded as providers deliver them (origin live), imported files (import) or a vendor's "    \
  "history API (backfill). knownAt is when Corvane could first have known a value: its arrival when live, the "     \
  "vendor's own time for a file."

// Spliced into both the preview and the import row, so a caller that reads either one gets the
// same four steps. Tool and field names quoted here are plain text: renaming one elsewhere needs
// the same change here.
#define CORVANE_IMPORT_WORKFLOW_TEXT                                                                                  \
  "To import a file the user names: (1) intel.preview_file {path} shows its head, each column's kind and time "     \
  "format, and any adapter that recognises it; (2) propose how to read it: a saved one ({kind:'saved', vendor}), "  \
  "a mapping ({kind:'mapping', mapping:{vendor, package?, time, timeFormat?, timeZone?, instrument | "              \
  "instrumentValue, instruments?, level+value (a row per value) | levels:[{column, level?, package?}] (a column "   \
  "per level), naIf?, vocabulary?}}), or JavaScript for a format a mapping cannot say ({kind:'script', vendor, "    \
  "code} exporting records(text, file), run by Corvane's own engine on every platform); (3) call "                  \
  "intel.import_level_history with dryRun true (the default) and show the user what would be stored: records, "    \
  "instruments, level names, dates covered, samples, unreadable rows; (4) only when the user says go, call it "     \
  "again with dryRun false (and save true to keep the mapping under the vendor's name). Level names stay exactly "  \
  "as the vendor writes them; never rename them to concepts."

}  // namespace

// A row reads: name, title, risk, description, result view or nullopt, activity label, and for
// import and backfill a timeout. A new tool also needs the array size raised, here and in the
// header's declaration.
const std::array<IntelToolDescriptor, 6> kHistoryToolDescriptors{{
    {"intel.get_level_history", "Get level history", ToolRisk::read,
     "The stored history of market-intelligence levels on an instrument: for each series, its values over a range "
     "(vendor time, when it was known, value, the vendor's value before a conversion, not-applicable reason, "
     "origin) and its coverage (first and last date, days, values by origin). levels names the series "
     "(vendor.level or vendor.package.level); a dated contract also finds its root's series. With nothing stored it "
     "says so, and since when recording runs. " CORVANE_HISTORY_TEXT,
     "table", "Read level history"},
    {"intel.list_level_history", "List level history", ToolRisk::read,
     "What level history Corvane holds: every series with its coverage (first and last New York date, days with "
     "values, values by origin), the providers recorded live and since when, every import and backfill (undo one "
     "with intel.undo_level_import), and the adapters files can be read with (built-in, and mappings or JavaScript "
     "adapters saved under a vendor's name). Studies can only use levels covered here. " CORVANE_HISTORY_TEXT,
     "table", "Listed level history"},
    {"intel.preview_file", "Preview a file", ToolRisk::read,
     "The head of a file the user names (inside their home or Corvane's data directory; .gz read through), never "
     "the whole of it: its format (csv, json, jsonl), header, first 20 rows, each column's kind (number, time, "
     "text) with the time format guessed and whether it carries a zone, the first JSON record with long lists cut, "
     "and the built-in or saved adapters that recognise it. The first step of an import. " CORVANE_IMPORT_WORKFLOW_TEXT,
     "table", "Previewed a file"},
    {"intel.import_level_history", "Import level history", ToolRisk::modify,
     "Imports a vendor's level history from a file (path inside the user's home or Corvane's data directory, or its "
     "text) into the one level history, read by an adapter: saved under a vendor's name, a mapping given now, or "
     "JavaScript run by Corvane's own engine. dryRun defaults to true: it stores nothing and returns what would be "
     "stored (values read and new, duplicates, unreadable rows with why, each series with its dates, instruments, "
     "New York dates covered, samples). Only dryRun false writes, deduplicated by series and vendor time; save true "
     "then keeps the mapping or JavaScript adapter under the vendor's name. Imported values are known at the "
     "vendor's own time. everySeconds keeps the last value of each interval per series. Undo with "
     "intel.undo_level_import. " CORVANE_IMPORT_WORKFLOW_TEXT " " CORVANE_HISTORY_TEXT,
     std::nullopt, "Imported level history", 600'000},
    {"intel.undo_level_import", "Undo a level import", ToolRisk::modify,
     "Removes every value an import or a backfill stored (its id from intel.list_level_history or the import's "
     "answer), and the import's record. Values recorded live or by other imports stay.",
     std::nullopt, "Undid a level import"},
    {"intel.backfill_level_history", "Backfill level history", ToolRisk::modify,
     "Reads a vendor's own history API into the level history, for a connected source whose spec declares one in "
     "its history block (intel.list_providers: capabilities.history; intel.list_sources: history, with the days it "
     "keeps and its tickers). One file per vendor ticker (NDX, or a futures-scale NQ_NDX filed under NQ), package "
     "and trading day, each spending one request of the vendor's history quota: dryRun defaults to true and only "
     "lists the files; dryRun false asks for up to 20 a call, skipping days stored before. Each file is a day of "
     "snapshots shaped like the package's live response, read with its request; the last of each minute is kept. "
     "Values stay in the ticker's price space. Never call it without the user asking for a backfill. "
     CORVANE_HISTORY_TEXT,
     std::nullopt, "Backfilled level history", 1'800'000},
}};

#undef CORVANE_HISTORY_TEXT
#undef CORVANE_IMPORT_WORKFLOW_TEXT

host::ToolSpec history_tool_spec(std::string_view name) {
  for (const auto& d : kHistoryToolDescriptors)
    if (d.name == name) return tool_spec_of(d);
  // The literal is a non-null pointer, so the condition is always false and the text only shows up
  // in the assertion message. Where NDEBUG removes the assert, the fallback below answers with the
  // given name as both name and title.
  assert(false && "a level history tool");
  return host::ToolSpec::make(std::string(name), std::string(name), ToolRisk::read);
}

host::ToolErrorInfo history_error_to_tool_error(std::string message) {
  // A view into message, so all matching has to be finished before message is moved into the
  // result.
  const std::string_view m = message;
  // Stands when no pattern matches, so a newly worded service failure is reported as bad input
  // until a pattern here covers it.
  auto code = host::ToolErrorCode::invalid_input;
  // Three patterns must open the text while "no such file" may stand anywhere: "no history for NQ"
  // is not_found, but "there is no history" falls through to invalid_input. This test comes first,
  // so a text that also says "outside your home" is still not_found.
  if (m.starts_with("no history") || m.find("no such file") != std::string_view::npos || m.starts_with("no import") ||
      m.starts_with("not found")) {
    code = host::ToolErrorCode::not_found;
  } else if (m.find("outside your home") != std::string_view::npos) {
    code = host::ToolErrorCode::permission_denied;
  } else if (m.find("does not have") != std::string_view::npos ||
             m.find("no connected provider") != std::string_view::npos ||
             m.find("no real source") != std::string_view::npos) {
    code = host::ToolErrorCode::unsupported;
  }
  return host::ToolErrorInfo(code, std::move(message));
}

namespace {

// Runs the service's store work on the pool (inline without one); a failure text goes
// through the code rule.
template <class T, class F>
host::ToolFuture<T> on_pool(async::BlockingPool* pool, F work) {
  // Two layers: the outer error means the job itself failed, the inner one is the service's own
  // refusal. It starts out holding a default T, so T must be default constructible.
  std::expected<std::expected<T, std::string>, std::string> done;
  if (pool) {
    done = co_await async::try_spawn_blocking(*pool, std::move(work));
  } else {
    // The service's result becomes the outer value, so without a pool a returned failure always
    // lands in the inner layer.
    done = work();
  }
  // The outer layer has to be tested before *done is read. A failed job is reported as internal
  // and skips the wording patterns, because its text does not come from the service.
  if (!done) co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, std::move(done.error())));
  if (!*done) co_return std::unexpected(history_error_to_tool_error(std::move(done->error())));
  // The first dereference unwraps the job, the second the service's result.
  co_return std::move(**done);
}

}  // namespace

host::ToolFuture<io::GetLevelHistoryOutput> GetLevelHistoryHandler::run(Input input, host::ToolContext&) const {
  // Both members are copied into the coroutine before its first suspension, so nothing after the
  // await reads the handler again.
  auto intel = intel_;
  auto tools = tools_;
  std::string instrument;
  // A failed resolve does not end the call; its error is dropped and the lookup goes on with the
  // caller's own spelling.
  if (auto resolved = co_await intel->resolve_instrument(input.instrument)) {
    instrument = std::move(*resolved);
  } else {
    // For example " nq " becomes "NQ". Letters are raised one char at a time, so this suits plain
    // ticker symbols.
    instrument = std::string(core::trim_unicode_whitespace(input.instrument));
    for (auto& c : instrument) c = core::ascii_upper(c);
  }
  // The default is filled in before the clamp, so an explicit 0 becomes 1 and not 500, and 9000
  // becomes 5000. It must be read before input is moved into the closure below.
  const std::uint32_t limit = std::clamp<std::uint32_t>(input.limit.value_or(kDefaultLimit), 1, kMaxLimit);
  // The closure owns its strings and a share of the service, since it may run on a pool thread and
  // must not refer to this coroutine's locals.
  auto work = [service = tools.service, instrument = std::move(instrument), input = std::move(input), limit] {
    return service->get_level_history(instrument, input.levels, input.from, input.to, limit);
  };
  co_return co_await on_pool<Output>(tools.pool, std::move(work));
}

std::optional<std::string> GetLevelHistoryHandler::summary(const Output& out) const {
  std::size_t values = 0;
  // Observations are added up over the series: two series holding 3 and 4 give "2 series, 7
  // values".
  for (const auto& s : out.series) values += s.observations.size();
  return fmt::format("{} series, {} values on {}", out.series.size(), values, out.instrument);
}

host::ToolFuture<io::ListLevelHistoryOutput> ListLevelHistoryHandler::run(Input, host::ToolContext&) const {
  auto tools = tools_;
  auto work = [service = tools.service] { return service->list_level_history(); };
  co_return co_await on_pool<Output>(tools.pool, std::move(work));
}

std::optional<std::string> ListLevelHistoryHandler::summary(const Output& out) const {
  return fmt::format("{} series, {} imports", out.series.size(), out.imports.size());
}

host::ToolFuture<io::UndoLevelImportOutput> UndoLevelImportHandler::run(Input input, host::ToolContext&) const {
  auto tools = tools_;
  // The return type is spelled out because the two returns have different types, std::unexpected
  // and Output, which a lambda cannot deduce to one.
  auto work = [service = tools.service, id = std::move(input.import_id)]() -> std::expected<Output, std::string> {
    auto removed = service->undo_import(id);
    if (!removed) return std::unexpected(std::move(removed.error()));
    return Output{*removed};
  };
  co_return co_await on_pool<Output>(tools.pool, std::move(work));
}

host::ToolFuture<io::PreviewFileOutput> PreviewFileHandler::run(Input input, host::ToolContext&) const {
  auto service = tools_.service;
  // Only the path is taken from the input. A refusal comes back as text and gets its code in
  // on_pool, so one holding "outside your home" becomes permission_denied.
  auto work = [service, path = std::move(input.path)] { return service->preview_file(path); };
  co_return co_await on_pool<Output>(tools_.pool, std::move(work));
}

std::optional<std::string> PreviewFileHandler::summary(const Output& out) const {
  // The column count is the number of header cells, so an output with an empty header reads "0
  // columns".
  return fmt::format("{} \u00b7 {} \u00b7 {} columns", out.file_name, out.format, out.header.size());
}

host::ToolFuture<ImportLevelHistoryOutput> ImportLevelHistoryHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = tools_.service;
  // The caller's text is worked out here, before the job starts, so the job never touches ctx from
  // a pool thread.
  auto work = [service, by = caller_text(ctx.origin), input = std::move(input)] {
    return service->import_level_history(input, by);
  };
  // The same two layers as in on_pool, handled here because on_pool would give a failed job the
  // code internal, while here both layers go through the wording patterns.
  std::expected<std::expected<Output, std::string>, std::string> done;
  if (tools_.pool) {
    done = co_await async::try_spawn_blocking(*tools_.pool, std::move(work));
  } else {
    done = work();
  }
  // A failed job reads as its text, like any failure of the import.
  if (!done) co_return std::unexpected(history_error_to_tool_error(std::move(done.error())));
  if (!*done) co_return std::unexpected(history_error_to_tool_error(std::move(done->error())));
  co_return std::move(**done);
}

std::optional<std::string> ImportLevelHistoryHandler::summary(const Output& out) const { return import_summary(out); }

host::ToolFuture<io::BackfillLevelHistoryOutput> BackfillLevelHistoryHandler::run(Input input, host::ToolContext& ctx) const {
  auto tools = tools_;
  std::string by = caller_text(ctx.origin);
  // The service's backfill is itself awaitable, so it cannot be wrapped as a plain pool job. It
  // receives the pool, possibly null, and answers with a single layer of failure. The local copy
  // of tools keeps the service alive until it ends.
  auto done = co_await tools.service->backfill(std::move(input), std::move(by), tools.pool);
  if (!done) co_return std::unexpected(history_error_to_tool_error(std::move(done.error())));
  co_return std::move(*done);
}

std::optional<std::string> BackfillLevelHistoryHandler::summary(const Output& out) const {
  // Only files whose status is exactly "would_ask" count: of five listed files with two in another
  // status, the summary says "3 files would be asked".
  if (out.dry_run)
    return fmt::format("{} files would be asked",
                       std::ranges::count(out.files, std::string("would_ask"), &io::BackfillFile::status));
  return fmt::format("{} values stored from {} {}", out.imported, out.provider, out.ticker);
}

}  // namespace corvane::intel::history
