/*
 * Answers questions about stored level history and brings new history in from files and backfills.
 * A read widens the instrument to its candidates, finds the matching series, reads their
 * observations and describes each series from its summary. An import obtains the file, resolves
 * the adapter, reads the values, passes them to run_level_import and only then saves the adapter.
 * The repository and the saved adapters are built on the same store handle, and failures travel up
 * as message text. Saved adapters are upgraded while the service is being built, before an
 * operation can list them.
 */
#include "intel/history/service.hpp"

#include <cstdlib>

#include "intel/history/file/level_file.hpp"
#include "intel/history/file/level_preview.hpp"
#include "intel/history/backfill/backfill.hpp"
#include "intel/history/script/script_reader.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "core/generated_id.hpp"
#include "core/instrument.hpp"
#include "core/text.hpp"
#include "intel/source/http/source_request.hpp"

namespace corvane::intel::history {

namespace {

// Folds only A to Z, whatever the locale; other bytes must match exactly, and texts of different
// lengths are unequal.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += between;
    out += p;
  }
  return out;
}

constexpr std::string_view kEarlierHistory =
    "Earlier history can be imported from a file (intel.preview_file, then intel.import_level_history), or "
    "backfilled from a vendor whose plan includes it (intel.backfill_level_history).";

std::expected<ResolvedAdapter, std::string> resolved_mapping(const ImportMapping& mapping) {
  // Every problem goes into one message, so a caller can correct the whole mapping in one go.
  if (auto problems = check_import_mapping(mapping); !problems.empty()) return std::unexpected(joined(problems, "; "));
  // The part after the colon is the vendor's key: import_level_history cuts it out of the label
  // again when it saves the adapter.
  return ResolvedAdapter{mapping, "mapping:" + core::slugify(mapping.vendor)};
}

std::expected<ResolvedAdapter, std::string> resolved_script(std::string_view vendor, const std::string& code) {
  const auto trimmed = core::trim_unicode_whitespace(vendor);
  if (trimmed.empty() || core::trim_unicode_whitespace(code).empty())
    return std::unexpected(std::string("a JavaScript adapter needs its vendor and its code"));
  // The vendor is kept trimmed, but the code is kept exactly as given; it was trimmed only to test
  // for blankness.
  return ResolvedAdapter{SavedScript{std::string(trimmed), code}, "script:" + core::slugify(trimmed)};
}

// The summary of a series from all of its observations, in time order; none are empty.
store::LevelSeriesSummary summary_of_rows(store::LevelSeriesRow series, const std::vector<io::LevelObservation>& rows) {
  // The first and last rows supply the time range, which is why `rows` must be non-empty and
  // sorted by as_of.
  store::LevelSeriesSummary sum{std::move(series), rows.front().as_of.ns, rows.back().as_of.ns, rows.size(), {}, {}};
  constexpr std::int64_t kHour = 3'600'000'000'000;
  for (const auto& r : rows) {
    ++sum.origins[r.origin];
    // Integer division drops the part of the hour: 7'260'000'000'000 ns (2 h 1 min) becomes
    // 7'200'000'000'000.
    sum.known_hours.push_back(r.known_at.ns / kHour * kHour);
  }
  // Sorting comes first because unique removes only neighbouring duplicates, and known_at need not
  // rise with as_of.
  std::ranges::sort(sum.known_hours);
  sum.known_hours.erase(std::ranges::unique(sum.known_hours).begin(), sum.known_hours.end());
  return sum;
}

}  // namespace

// An origin that is neither an agent nor an external client counts as the user.
std::string caller_text(const core::Origin& origin) {
  if (const auto* agent = origin.agent()) return fmt::format("agent:{}:{}", agent->provider, agent->session_id.text());
  if (const auto* external = origin.external()) return "external:" + external->client_id;
  return "user";
}

// Members are built in the order the class declares them, so adapters_ has to stay last: it takes
// `db` by move, after db_ and repo_ were built from it. A null clock is replaced by the system
// clock, which lets later calls use clock_ without a check, whereas hub_ and recorder_ may stay
// null.
LevelHistoryService::LevelHistoryService(store::Store db, std::shared_ptr<IntelHub> hub,
                                         std::shared_ptr<LevelRecorder> recorder, std::shared_ptr<async::Clock> clock,
                                         LevelFileRoots roots)
    : db_(db),
      repo_(db),
      hub_(std::move(hub)),
      recorder_(std::move(recorder)),
      clock_(clock ? std::move(clock) : async::system_clock()),
      roots_(std::move(roots)),
      adapters_(std::move(db)) {
  if (auto upgraded = adapters_.upgrade_python(clock_->utc_now().ns); !upgraded)
    spdlog::warn("corvane_intel::history::service: adapters saved for an earlier engine were left as they were; error={}",
                 upgraded.error());
}

std::optional<std::string> contract_root(std::string_view instrument) {
  // Only the first dot counts, and a dated contract needs its venue after it.
  const auto dot = instrument.find('.');
  // Turns away "NQZ6" (no dot), ".CME" (nothing before it) and "NQZ6." (nothing after it) before
  // the text is parsed.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == instrument.size()) return std::nullopt;
  auto id = core::InstrumentId::from_str(instrument);
  if (!id) return std::nullopt;
  // The qualification is needed: the plain name would find this namespace's function, which takes
  // text.
  return intel::contract_root(*id);
}

std::vector<std::string> instrument_candidates(std::string_view instrument) {
  // The instrument as given comes first, so the list has at least one entry and messages read
  // "NQZ6.CME or NQ".
  std::vector<std::string> out{std::string(instrument)};
  if (auto root = contract_root(instrument)) out.push_back(std::move(*root));
  return out;
}

std::string new_york_date_text(core::Timestamp t) {
  // The zone decides the date: 03:00 UTC on 2 January is 22:00 on 1 January in New York, and gives
  // 1 January.
  return core::local_date_time(core::new_york_zone(), t).date.to_string();
}

// The first and last dates come from as_of, the times the values apply to, while `days` counts
// dates of known_at. The two can differ: a long history that became known in a single day has a
// wide range and `days` of 1.
io::SeriesCoverageInfo LevelHistoryService::series_info(const store::LevelSeriesSummary& summary) const {
  const auto& s = summary.series;
  io::SeriesCoverageInfo info;
  info.name = store::format_level_name(s);
  info.vendor = s.vendor;
  info.package = s.package;
  info.level = s.level;
  info.label = s.label;
  info.instrument = s.instrument;
  info.endpoint = s.endpoint;
  info.basis = s.basis;
  info.first = core::Timestamp(summary.first_as_of);
  info.last = core::Timestamp(summary.last_as_of);
  info.first_date = new_york_date_text(info.first);
  info.last_date = new_york_date_text(info.last);
  // Counted from hour buckets of known_at: at most one a hour, however dense the series.
  std::set<std::string> dates;
  // New York is a whole number of hours from UTC, so one hour bucket does not straddle two dates.
  // In January the buckets 04:00 and 05:00 UTC fall at 23:00 and 00:00 there and count as two
  // days.
  for (auto h : summary.known_hours) dates.insert(new_york_date_text(core::Timestamp(h)));
  info.days = static_cast<std::uint32_t>(dates.size());
  info.observations = summary.observations;
  info.origins = summary.origins;
  return info;
}

std::string LevelHistoryService::recording_notes() const {
  std::string first;
  if (auto rows = repo_.recordings(); rows && !rows->empty()) {
    std::vector<std::string> parts;
    for (const auto& r : *rows)
      parts.push_back(fmt::format("{} recorded since {}", r.vendor, new_york_date_text(core::Timestamp(r.first_at))));
    first = joined(parts, "; ") + ".";
  } else {
    // Without a hub the list stays empty, and the text says that no source of levels is connected.
    std::vector<std::string> vendors;
    if (hub_)
      for (const auto& p : hub_->providers())
        if (auto caps = p->capabilities(); caps.levels) vendors.push_back(caps.vendor);
    first = vendors.empty() ? std::string("Nothing has been recorded: no source of levels is connected.")
                            : fmt::format("Nothing has been recorded yet: {} levels are recorded while a chart shows "
                                          "an instrument they cover.",
                                          joined(vendors, ", "));
  }
  return first + " " + std::string(kEarlierHistory);
}

std::expected<io::GetLevelHistoryOutput, std::string> LevelHistoryService::get_level_history(
    const std::string& instrument, const std::optional<std::vector<std::string>>& levels,
    std::optional<core::Timestamp> from, std::optional<core::Timestamp> to, std::uint32_t limit) const {
  const auto candidates = instrument_candidates(instrument);
  std::vector<store::LevelSeriesRow> found;
  // An empty list of levels means the same as none given: every series of the instrument.
  if (levels && !levels->empty()) {
    for (const auto& text : *levels) {
      auto name = store::parse_level_name(text);
      if (!name) return std::unexpected(std::move(name).error());
      auto series = repo_.find_series(*name, candidates);
      if (!series) return std::unexpected(series.error().to_string());
      // A level asked for by name must exist, so one unknown name fails the whole call. Without
      // names, an instrument that has no history gives a successful result with a note.
      if (series->empty())
        return std::unexpected(
            fmt::format("no history of {} on {}. {}", text, joined(candidates, " or "), recording_notes()));
      found.insert(found.end(), series->begin(), series->end());
    }
  } else {
    // The store lists every series here, and the filter below keeps those whose instrument equals
    // a candidate, ignoring ASCII case.
    auto all = repo_.list_series();
    if (!all) return std::unexpected(all.error().to_string());
    for (auto& s : *all)
      if (std::ranges::any_of(candidates, [&](const std::string& c) { return ascii_iequal(s.instrument, c); }))
        found.push_back(std::move(s));
  }
  // Each series once, in the store's order.
  std::ranges::sort(found, {}, [](const store::LevelSeriesRow& s) {
    return std::tie(s.vendor_key, s.package, s.level, s.instrument);
  });
  // Two requested names can match the same series. The sort has put its copies side by side, as
  // unique needs, and the id decides what counts as the same.
  found.erase(std::ranges::unique(found, {}, &store::LevelSeriesRow::series_id).begin(), found.end());
  io::GetLevelHistoryOutput out;
  out.instrument = instrument;
  // An absent bound stays absent, leaving that side of the range open.
  const auto lo = from.transform([](core::Timestamp t) { return t.ns; });
  const auto hi = to.transform([](core::Timestamp t) { return t.ns; });
  for (auto& series : found) {
    io::LevelHistorySeries entry;
    auto& kept = entry.observations;
    // One observation more than the limit is requested to learn whether others remain: with a
    // limit of 2, a third row sets `truncated` and is then removed. The sum is made in 64 bits, so
    // the largest 32-bit limit does not wrap to 0.
    auto read = repo_.read_observations(
        series.series_id, lo, hi, std::uint64_t{limit} + 1, [&kept](const store::LevelObservationView& o) {
          // The reason arrives as a string_view, so it is copied into a string that the output
          // owns.
          kept.push_back(io::LevelObservation{core::Timestamp(o.as_of), core::Timestamp(o.known_at), o.value,
                                              o.native_value, o.reason.transform([](std::string_view r) {
                                                return std::string(r);
                                              }),
                                              std::string(o.origin)});
        });
    if (!read) return std::unexpected(read.error().to_string());
    entry.truncated = kept.size() > limit;
    if (entry.truncated) kept.pop_back();
    // A read of the whole series holds its summary; only a part of it asks the store.
    std::optional<store::LevelSeriesSummary> summary;
    // Both bounds must be absent and nothing cut off; otherwise the rows kept would understate the
    // series' range, count and days.
    if (!lo && !hi && !entry.truncated) {
      if (!kept.empty()) summary = summary_of_rows(std::move(series), kept);
    } else {
      // The summary covers the whole series, not the range asked for, so the entry can show dates
      // and counts beyond its own observations. `series` is moved from here and must not be used
      // afterwards.
      auto stored = repo_.summary(std::move(series));
      if (!stored) return std::unexpected(stored.error().to_string());
      summary = std::move(*stored);
    }
    if (!summary) continue;  // a series without observations drops out
    entry.series = series_info(*summary);
    out.series.push_back(std::move(entry));
  }
  if (out.series.empty())
    out.notes.push_back(fmt::format("No level history on {}. {}", joined(candidates, " or "), recording_notes()));
  return out;
}

// The parts are read from the store one after another, and the first failure ends the call without
// a partial listing.
std::expected<io::ListLevelHistoryOutput, std::string> LevelHistoryService::list_level_history() const {
  io::ListLevelHistoryOutput out;
  auto covered = repo_.summaries(std::nullopt);
  if (!covered) return std::unexpected(covered.error().to_string());
  for (const auto& s : *covered) out.series.push_back(series_info(s));
  auto imports = repo_.imports();
  if (!imports) return std::unexpected(imports.error().to_string());
  for (auto& i : *imports) {
    out.imports.push_back(io::LevelImportInfo{
        std::move(i.import_id), std::move(i.vendor), std::move(i.file_name), std::move(i.adapter), i.records,
        i.imported, i.skipped, i.first_as_of.transform([](std::int64_t t) { return core::Timestamp(t); }),
        i.last_as_of.transform([](std::int64_t t) { return core::Timestamp(t); }), core::Timestamp(i.at),
        std::move(i.by)});
  }
  auto recordings = repo_.recordings();
  if (!recordings) return std::unexpected(recordings.error().to_string());
  for (auto& r : *recordings)
    out.recordings.push_back(io::RecordingInfo{std::move(r.provider), std::move(r.vendor), core::Timestamp(r.first_at),
                                               core::Timestamp(r.last_at), r.snapshots});
  auto adapters = adapter_infos();
  if (!adapters) return std::unexpected(std::move(adapters.error()));
  out.adapters = std::move(*adapters);
  return out;
}

std::expected<std::uint64_t, std::string> LevelHistoryService::undo_import(const std::string& import_id) const {
  // The result is held rather than returned at once, because the recorder has to drop its
  // remembered series ids before the caller learns of the success. A recorder that kept an old id
  // could write to whichever series receives it next.
  auto removed = repo_.undo_import(import_id);
  // The undo may have deleted series whose ids SQLite hands out again.
  if (removed && recorder_) recorder_->forget_series();
  if (removed) return *removed;
  if (const auto* missing = removed.error().get<store::StoreError::NotFound>()) return std::unexpected(missing->what);
  return std::unexpected(removed.error().to_string());
}

LevelFileRoots LevelFileRoots::from_environment(std::optional<std::filesystem::path> data_dir) {
  LevelFileRoots roots{std::nullopt, std::move(data_dir)};
  // The null test comes before the dereference, since getenv gives null for an unset variable. The
  // text is copied into the path at once, because later changes to the environment can invalidate
  // the pointer.
  if (const char* home = std::getenv("HOME"); home && *home) roots.home = std::filesystem::path(home);
  return roots;
}

std::expected<io::PreviewFileOutput, std::string> LevelHistoryService::preview_file(const std::string& path) const {
  // The path is resolved against the roots before the file is opened, as import_level_history also
  // does.
  auto resolved = resolve_level_file_path(path, roots_.home, roots_.data_dir);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  auto preview = preview_level_file(*resolved);
  if (!preview) return preview;
  // A failure to list the saved adapters fails the preview as well, even though the file itself
  // was read.
  auto saved = adapters_.list();
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Only mappings are offered: whether a script reads a file is known only by running it.
  for (const auto& [key, adapter] : *saved)
    if (const auto* m = std::get_if<SavedMapping>(&adapter); m && mapping_recognises_header(m->mapping, preview->header))
      preview->adapters.push_back(adapter_info(key, adapter));
  return preview;
}

std::expected<std::vector<io::AdapterInfo>, std::string> LevelHistoryService::adapter_infos() const {
  auto saved = adapters_.list();
  if (!saved) return std::unexpected(std::move(saved.error()));
  std::vector<io::AdapterInfo> out;
  for (const auto& [key, adapter] : *saved) out.push_back(adapter_info(key, adapter));
  return out;
}

std::expected<ResolvedAdapter, std::string> LevelHistoryService::resolve_adapter(const io::ImportAdapter& adapter) const {
  if (const auto* m = std::get_if<io::MappingAdapterChoice>(&adapter)) return resolved_mapping(m->mapping);
  if (const auto* s = std::get_if<io::ScriptAdapterChoice>(&adapter)) return resolved_script(s->vendor, s->code);
  // std::get holds here only because the two other choices have returned above. A new alternative
  // in io::ImportAdapter needs its own branch before this line, or it throws
  // std::bad_variant_access.
  const auto& wanted = std::get<io::SavedAdapterChoice>(adapter).vendor;
  auto saved = adapters_.list();
  if (!saved) return std::unexpected(std::move(saved.error()));
  // Saving uses the same slug as its key, so a vendor is found by any spelling that gives the same
  // slug.
  const auto key = core::slugify(wanted);
  const auto found = std::ranges::find(*saved, key, &KeyedAdapter::key);
  if (found == saved->end())
    return std::unexpected(fmt::format(
        "nothing is saved for {}; preview the file and give a mapping (saved with save: true once it works)", wanted));
  // A stored adapter goes through the same helpers as one given with the call, so it is checked
  // again and receives the same kind of label.
  if (const auto* m = std::get_if<SavedMapping>(&found->adapter)) return resolved_mapping(m->mapping);
  const auto& script = std::get<SavedScript>(found->adapter);
  return resolved_script(script.vendor, script.code);
}

std::expected<LevelFileRead, std::string> LevelHistoryService::read_with_adapter(
    const ResolvedAdapter& adapter, const LevelFile& file, std::optional<std::uint32_t> every_seconds) const {
  if (const auto* mapping = std::get_if<ImportMapping>(&adapter.reader))
    return read_file_with_mapping(*mapping, file, every_seconds);
  const auto& script = std::get<SavedScript>(adapter.reader);
  // No limits are passed, so the script runs under the defaults of script_adapter_limits().
  return read_with_script(script.vendor, script.code, file, every_seconds);
}

std::expected<ImportLevelHistoryOutput, std::string> LevelHistoryService::import_level_history(
    const io::ImportLevelHistoryInput& input, const std::string& by) const {
  // Equal answers mean both or neither was given; exactly one of path and text is accepted.
  if (input.path.has_value() == input.text.has_value())
    return std::unexpected(std::string("give the file's path, or its text"));
  LevelFile file;
  if (input.text) {
    file.name = input.file_name.value_or("pasted");
    file.bytes = *input.text;
  } else {
    auto resolved = resolve_level_file_path(*input.path, roots_.home, roots_.data_dir);
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    auto read = read_level_file(*resolved);
    if (!read) return std::unexpected(std::move(read.error()));
    file = std::move(*read);
  }
  // The file is loaded before the adapter is resolved, so when both are wrong the caller hears
  // about the file.
  auto adapter = resolve_adapter(input.adapter);
  if (!adapter) return std::unexpected(std::move(adapter.error()));
  auto read = read_with_adapter(*adapter, file, input.every_seconds);
  if (!read) return std::unexpected(std::move(read.error()));
  ImportParticulars particulars;
  particulars.adapter = adapter->label;
  particulars.file_name = file.name;
  // An import that does not mention dry_run stores nothing; the caller has to pass false to write.
  particulars.dry_run = input.dry_run.value_or(true);
  particulars.by = by;
  particulars.origin = "import";
  // Read once, so the import and the adapter saved with it carry the same time.
  particulars.now = clock_->utc_now();
  auto out = run_level_import(db_, std::move(*read), particulars);
  if (!out) return out;
  const bool given_now = !std::holds_alternative<io::SavedAdapterChoice>(input.adapter);
  // An adapter is saved only after a real import in which it proved to find values. Duplicates
  // count as proof, so importing a file whose values are already stored can still save its
  // adapter. One that came from the saved list is not written back.
  if (!particulars.dry_run && input.save.value_or(false) && given_now && out->imported + out->duplicates > 0) {
    // For "mapping:acme-levels" the colon is at index 7, so the key is the text from index 8,
    // "acme-levels".
    const auto key = adapter->label.substr(adapter->label.find(':') + 1);
    // The empty script is only a starting value; both branches below replace it.
    SavedAdapter kept = SavedScript{};
    if (const auto* mapping = std::get_if<ImportMapping>(&adapter->reader)) {
      kept = SavedMapping{*mapping};
    } else {
      kept = std::get<SavedScript>(adapter->reader);
    }
    // The values are stored by now: a failed save must not hide the import's id.
    if (auto saved = adapters_.save(key, kept, particulars.now.ns)) {
      out->saved = key;
    } else {
      out->notes.push_back("the adapter could not be saved: " + saved.error());
    }
  }
  return out;
}

boost::asio::awaitable<std::expected<io::BackfillLevelHistoryOutput, std::string>> LevelHistoryService::backfill(
    io::BackfillLevelHistoryInput input, std::string by, async::BlockingPool* pool) const {
  // An asio awaitable does not start until it is awaited, so the service must still exist then for
  // its members to be copied here. `input` and `by` are taken by value so that the coroutine owns
  // them while it is suspended; `pool` is a plain pointer, and its owner must keep it alive until
  // the backfill ends.
  BackfillParts parts{db_, hub_, clock_, pool};
  co_return co_await backfill_level_history(std::move(parts), std::move(input), std::move(by));
}

}  // namespace corvane::intel::history
