#include "intel/history/service.hpp"

#include <cstdlib>

#include "intel/history/file/level_file.hpp"
#include "intel/history/file/level_preview.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/instrument.hpp"
#include "intel/source/http/source_request.hpp"

namespace corvane::intel::history {

namespace {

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

}  // namespace

std::optional<std::string> contract_root(std::string_view instrument) {
  // Only the first dot counts, and a dated contract needs its venue after it.
  const auto dot = instrument.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == instrument.size()) return std::nullopt;
  auto id = core::InstrumentId::from_str(instrument);
  if (!id) return std::nullopt;
  return intel::contract_root(*id);
}

std::vector<std::string> instrument_candidates(std::string_view instrument) {
  std::vector<std::string> out{std::string(instrument)};
  if (auto root = contract_root(instrument)) out.push_back(std::move(*root));
  return out;
}

std::string new_york_date_text(core::Timestamp t) {
  return core::local_date_time(core::new_york_zone(), t).date.to_string();
}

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
  // Counted from hour buckets of known_at: at most one row an hour, however dense the series.
  if (auto hours = repo_.known_hours(s.series_id, INT64_MIN, INT64_MAX)) {
    std::set<std::string> dates;
    for (auto h : *hours) dates.insert(new_york_date_text(core::Timestamp(h)));
    info.days = static_cast<std::uint32_t>(dates.size());
  }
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
  if (levels && !levels->empty()) {
    for (const auto& text : *levels) {
      auto name = store::parse_level_name(text);
      if (!name) return std::unexpected(std::move(name).error());
      auto series = repo_.find_series(*name, candidates);
      if (!series) return std::unexpected(series.error().to_string());
      if (series->empty())
        return std::unexpected(
            fmt::format("no history of {} on {}. {}", text, joined(candidates, " or "), recording_notes()));
      found.insert(found.end(), series->begin(), series->end());
    }
  } else {
    auto all = repo_.list_series();
    if (!all) return std::unexpected(all.error().to_string());
    for (auto& s : *all)
      if (std::ranges::any_of(candidates, [&](const std::string& c) { return ascii_iequal(s.instrument, c); }))
        found.push_back(std::move(s));
  }
  std::vector<std::int64_t> ids;
  for (const auto& s : found)
    if (std::ranges::find(ids, s.series_id) == ids.end()) ids.push_back(s.series_id);
  io::GetLevelHistoryOutput out;
  out.instrument = instrument;
  if (!ids.empty()) {
    // Each series once, in the store's order, and only with observations.
    auto covered = repo_.summaries(std::span<const std::int64_t>(ids));
    if (!covered) return std::unexpected(covered.error().to_string());
    const auto lo = from.transform([](core::Timestamp t) { return t.ns; });
    const auto hi = to.transform([](core::Timestamp t) { return t.ns; });
    for (const auto& summary : *covered) {
      auto rows = repo_.observations(summary.series.series_id, lo, hi, std::uint64_t{limit} + 1);
      if (!rows) return std::unexpected(rows.error().to_string());
      io::LevelHistorySeries entry;
      entry.series = series_info(summary);
      entry.truncated = rows->size() > limit;
      if (entry.truncated) rows->resize(limit);
      for (auto& r : *rows)
        entry.observations.push_back(io::LevelObservation{core::Timestamp(r.as_of), core::Timestamp(r.known_at),
                                                          r.value, r.native_value, std::move(r.reason),
                                                          std::move(r.origin)});
      out.series.push_back(std::move(entry));
    }
  }
  if (out.series.empty())
    out.notes.push_back(fmt::format("No level history on {}. {}", joined(candidates, " or "), recording_notes()));
  return out;
}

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
  // Saved adapters are not kept by this build: the list stays empty.
  return out;
}

std::expected<std::uint64_t, std::string> LevelHistoryService::undo_import(const std::string& import_id) const {
  auto removed = repo_.undo_import(import_id);
  // The undo may have deleted series whose ids SQLite hands out again.
  if (removed && recorder_) recorder_->forget_series();
  if (removed) return *removed;
  if (const auto* missing = removed.error().get<store::StoreError::NotFound>()) return std::unexpected(missing->what);
  return std::unexpected(removed.error().to_string());
}

LevelFileRoots LevelFileRoots::from_environment(std::optional<std::filesystem::path> data_dir) {
  LevelFileRoots roots{std::nullopt, std::move(data_dir)};
  if (const char* home = std::getenv("HOME"); home && *home) roots.home = std::filesystem::path(home);
  return roots;
}

std::expected<io::PreviewFileOutput, std::string> LevelHistoryService::preview_file(const std::string& path) const {
  auto resolved = resolve_level_file_path(path, roots_.home, roots_.data_dir);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return preview_level_file(*resolved);
}

}  // namespace corvane::intel::history
