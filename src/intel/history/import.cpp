/*
 * Takes a level file that has already been read and either reports what storing it would add or
 * stores it as one batch. Names and reasons are first given table entries, so that values carry
 * only small indexes, and values can be thinned to one per interval. The import then groups values
 * by cleaned series name, sets repeats aside, checks every series against the store, and only then
 * counts or writes. The sorted map of groups sets the order throughout: keys, batch rows and
 * reported series follow it, and the store's counts are matched to series by position.
 */
#include "intel/history/import.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "core/calendar.hpp"
#include "core/generated_id.hpp"
#include "core/text.hpp"
#include "intel/history/service.hpp"
#include "store/levels_repo.hpp"

namespace corvane::intel::history {

namespace {

std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_whitespace(s)); }

// Rounds down where plain division rounds toward zero: floor_div(-1, 60) is -1, not 0. Without
// this the intervals on both sides of 1970 would share number 0. `b` must not be 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::string new_york_date_time_text(core::Timestamp t) {
  const auto local = core::local_date_time(core::new_york_zone(), t);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(local.time_of_day).count();
  // 34230 seconds gives 34230 / 3600 = 9, 570 % 60 = 30 and 34230 % 60 = 30, so 09:30:30.
  // Fractions of a second were cut above.
  return fmt::format("{} {:02}:{:02}:{:02}", local.date.to_string(), seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// The full name of a series of a read: vendor key, package as an id part, level.
std::string series_name(const std::string& vendor, const std::string& package, const std::string& level) {
  store::LevelSeriesRow row;
  row.vendor_key = core::slugify(vendor);
  row.package = package;
  row.level = level;
  return store::format_level_name(row);
}

using GroupKey = std::tuple<std::string, std::string, std::string>;  // instrument, package, level

}  // namespace

// Indexes point into the `read` they were made with, so one `ReadTables` must stay with one read.
// Names are compared as written: "SPX" and "SPX " get two entries, which the import later joins by
// trimming.
std::uint32_t ReadTables::series(LevelFileRead& read, std::string_view instrument, std::string_view package,
                                 std::string_view level) {
  // Views are enough for the lookup because the map's comparator accepts mixed types; strings are
  // copied only for a new series.
  const auto wanted = std::make_tuple(instrument, package, level);
  if (auto it = series_.find(wanted); it != series_.end()) return it->second;
  const auto at = static_cast<std::uint32_t>(read.series.size());
  read.series.push_back(ReadSeries{std::string(instrument), std::string(package), std::string(level)});
  series_.emplace(std::make_tuple(std::string(instrument), std::string(package), std::string(level)), at);
  return at;
}

std::uint32_t ReadTables::reason(LevelFileRead& read, std::string_view text) {
  if (auto it = reasons_.find(text); it != reasons_.end()) return it->second;
  read.reasons.emplace_back(text);
  // Taken after the push, so the first reason is number 1 and 0 stays free to mean no reason, as
  // `reason_of` expects.
  const auto at = static_cast<std::uint32_t>(read.reasons.size());
  reasons_.emplace(std::string(text), at);
  return at;
}

// Groups by rank rather than by index, so entries with the same names are thinned together.
// Intervals are counted from the epoch, not from the first value: with 60 seconds, a value at
// second 90 falls in interval 1.
std::vector<ReadValue> keep_last_per_interval(std::vector<ReadValue> values, const std::vector<ReadSeries>& series,
                                              std::uint32_t seconds) {
  // Also keeps a zero width from reaching the division.
  if (seconds == 0) return values;
  // Widened before multiplying; even the largest `seconds` gives about 4.3e18, which fits.
  const std::int64_t width = std::int64_t{seconds} * 1'000'000'000;
  // Each series' rank in (instrument, package, level) order; series of the same names share one.
  std::vector<std::uint32_t> order(series.size()), rank(series.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto names = [&](std::uint32_t i) {
    return std::tie(series[i].instrument, series[i].package, series[i].level);
  };
  std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) { return names(a) < names(b); });
  // Equal names are neighbours after the sort and take the rank of the first: sorted names A, A, B
  // get 0, 0, 2.
  for (std::size_t i = 0; i < order.size(); ++i)
    rank[order[i]] =
        i > 0 && names(order[i]) == names(order[i - 1]) ? rank[order[i - 1]] : static_cast<std::uint32_t>(i);
  std::map<std::pair<std::uint32_t, std::int64_t>, ReadValue> kept;
  for (auto& v : values) {
    // `at` throws if a value names a series outside the table.
    const std::pair key{rank.at(v.series), floor_div(v.time.ns, width)};
    auto it = kept.find(key);
    if (it == kept.end()) {
      kept.emplace(key, std::move(v));
    } else if (!(it->second.time > v.time)) {
      it->second = std::move(v);
    }
  }
  std::vector<ReadValue> out;
  out.reserve(kept.size());
  for (auto& [k, v] : kept) out.push_back(std::move(v));
  // The map gave the values in rank order, so values of the same time end up in (instrument,
  // package, level) order.
  std::ranges::stable_sort(out, {}, &ReadValue::time);
  return out;
}

SeriesKey series_key_from_catalogue(const LevelCatalogue& catalogue, const std::string& vendor,
                                    const std::string& instrument, const std::string& package,
                                    const std::string& level) {
  // An empty entry that outlives the call, so `entry` has something to refer to when the catalogue
  // lacks the series.
  static const CatalogueEntry kNone;
  const auto it = catalogue.find({package, level});
  const CatalogueEntry& entry = it == catalogue.end() ? kNone : it->second;
  SeriesKey key;
  key.vendor = vendor;
  key.package = package;
  key.level = level;
  key.instrument = instrument;
  key.label = entry.label;
  key.endpoint = entry.endpoint;
  key.basis = entry.basis ? entry.basis : std::optional<std::string>(instrument);
  if (entry.description || entry.concept_annotation) {
    // When either part is declared both keys are written, the missing one as null.
    core::json::Object meta{
        {"concept", entry.concept_annotation.value_or(core::json::Value())},
        {"description", entry.description ? core::json::Value(*entry.description) : core::json::Value()},
    };
    key.meta = core::json::Value(std::move(meta));
  }
  return key;
}

// Owns its copy of the read, and the groups hold pointers into `read.values`, so that vector must
// not change until the end. The steps run in a fixed order: group, check, sample, then count or
// store.
std::expected<ImportLevelHistoryOutput, std::string> run_level_import(const store::Store& db, LevelFileRead read,
                                                                      const ImportParticulars& particulars) {
  const std::string vendor = trimmed(read.vendor);
  if (vendor.empty()) return std::unexpected(std::string("name the vendor, as it writes its name"));
  const store::LevelsRepo repo(db);
  ImportLevelHistoryOutput out;
  out.dry_run = particulars.dry_run;
  out.vendor = vendor;
  out.adapter = particulars.adapter;
  out.rows = read.rows;
  // Counts all values as read, before repeats and unnamed series are taken out.
  out.records = read.values.size();
  out.unreadable = read.problems.size();
  // The list is capped, while `unreadable` above keeps the full count.
  out.problems.assign(read.problems.begin(),
                      read.problems.begin() + static_cast<std::ptrdiff_t>(std::min(read.problems.size(), kImportProblems)));

  // Grouped by series in key order: the read's series by their names trimmed (and the
  // instrument given, when one is), a series without instrument or level left out; a
  // repeat of (series, time) within the file is a duplicate.
  using Group = std::map<GroupKey, std::vector<const ReadValue*>>::value_type;
  std::map<GroupKey, std::vector<const ReadValue*>> groups;
  // Maps each index of the read's series to its group, null for one left out. Pointers hold
  // because a `std::map` doesn't move its entries when others are added.
  std::vector<Group*> group_of(read.series.size(), nullptr);
  for (std::size_t i = 0; i < read.series.size(); ++i) {
    const auto& s = read.series[i];
    // Several series can land in one group, when their names differ only in outer whitespace or
    // when the given instrument replaces theirs.
    GroupKey key{trimmed(particulars.instrument ? *particulars.instrument : s.instrument), trimmed(s.package),
                 trimmed(s.level)};
    // A missing package is allowed.
    if (std::get<0>(key).empty() || std::get<2>(key).empty()) continue;
    group_of[i] = &*groups.try_emplace(std::move(key)).first;
  }
  std::set<std::pair<const Group*, std::int64_t>> seen;
  for (const auto& v : read.values) {
    Group* group = group_of.at(v.series);
    if (!group) continue;
    // The first value in the file wins for a repeated time, the opposite of the thinning above.
    if (!seen.emplace(group, v.time.ns).second) {
      ++out.duplicates;
      continue;
    }
    group->second.push_back(&v);
  }
  // Drops groups no value refers to. The `minmax` below needs at least one value in each group
  // that remains.
  std::erase_if(groups, [](const Group& g) { return g.second.empty(); });
  // Valid only for values that were put in a group, since their groups survived the erase.
  const auto names_of = [&](const ReadValue* v) -> const GroupKey& { return group_of[v->series]->first; };

  // Every series checked against the store before anything is written.
  std::vector<SeriesKey> keys;
  for (const auto& [group, values] : groups) {
    const auto& [instrument, package, level] = group;
    // Pushed in the order of `groups`, which the later loop counts on when it takes keys by
    // position.
    keys.push_back(series_key_from_catalogue(read.catalogue, vendor, instrument, package, level));
    auto stored = repo.get_series(keys.back());
    if (!stored) return std::unexpected(stored.error().to_string());
    // The endpoints conflict only when both are known; a series stored without one, or a file that
    // names none, passes.
    if (*stored && (*stored)->endpoint && keys.back().endpoint && *(*stored)->endpoint != *keys.back().endpoint)
      return std::unexpected(fmt::format("{} {} on {} is stored from {}; this file is {}, a different request: it is "
                                         "not stored under the same names",
                                         vendor, level, instrument, *(*stored)->endpoint, *keys.back().endpoint));
  }

  // The values kept, by time and then line.
  std::vector<const ReadValue*> kept;
  for (const auto& [group, values] : groups) kept.insert(kept.end(), values.begin(), values.end());
  std::ranges::stable_sort(kept, [](const ReadValue* a, const ReadValue* b) {
    return std::tie(a->time, a->line) < std::tie(b->time, b->line);
  });
  std::set<std::string> dates, instruments;
  for (const auto* v : kept) {
    // Days are New York days: 03:00 UTC on January 6 counts as January 5. The first and last dates
    // below rely on the texts sorting as the dates do.
    dates.insert(new_york_date_text(v->time));
    instruments.insert(std::get<0>(names_of(v)));
  }
  // The list is sorted by time, so the samples are the earliest values.
  for (std::size_t i = 0; i < std::min(kept.size(), kImportSamples); ++i) {
    const auto* v = kept[i];
    const auto& [instrument, package, level] = names_of(v);
    out.samples.push_back(SampleRecord{v->line, v->time, new_york_date_time_text(v->time), instrument,
                                       series_name(vendor, package, level), v->value});
  }
  out.days = dates.size();
  if (!dates.empty()) {
    out.first_date = *dates.begin();
    out.last_date = *dates.rbegin();
  }
  out.instruments.assign(instruments.begin(), instruments.end());
  // Made on a dry run too, but reported only when something was stored.
  const std::string import_id = "imp-" + core::new_call_id();

  std::vector<store::ImportedSeriesRows> batch;
  std::size_t at = 0;
  for (const auto& [group, values] : groups) {
    const auto& [instrument, package, level] = group;
    const SeriesKey& key = keys[at++];
    ImportedSeries entry;
    entry.name = series_name(vendor, package, level);
    entry.package = package;
    entry.level = level;
    entry.label = key.label;
    entry.instrument = instrument;
    entry.records = values.size();
    // Values in a group are in file order, which need not be time order, so both ends are searched
    // for.
    const auto [lo, hi] = std::ranges::minmax(values, {}, [](const ReadValue* v) { return v->time; });
    entry.first_date = new_york_date_text(lo->time);
    entry.last_date = new_york_date_text(hi->time);
    if (particulars.dry_run) {
      std::vector<std::int64_t> times;
      times.reserve(values.size());
      for (const auto* v : values) times.push_back(v->time.ns);
      auto stored = repo.count_existing(key, times);
      if (!stored) return std::unexpected(stored.error().to_string());
      // With 100 records and 40 found, 60 are new. The minimum keeps the unsigned subtraction from
      // wrapping if the store answers more than 100.
      entry.added = entry.records - std::min(*stored, entry.records);
    } else {
      store::ImportedSeriesRows rows{key, {}};
      rows.rows.reserve(values.size());
      for (const auto* v : values) {
        store::LevelObservationRow o;
        // Both times are the value's own, not the moment of the import.
        o.as_of = o.known_at = v->time.ns;
        o.value = v->value;
        if (const auto* reason = read.reason_of(*v)) o.reason = *reason;
        o.origin = particulars.origin;
        // Ties each row to the import that brought it.
        o.batch = import_id;
        rows.rows.push_back(std::move(o));
      }
      batch.push_back(std::move(rows));
    }
    out.series.push_back(std::move(entry));
  }

  // A batch that isn't empty means `kept` isn't either, so its front and back can be read as the
  // earliest and latest times.
  if (!particulars.dry_run && !batch.empty()) {
    store::LevelImportRow row{import_id,
                              vendor,
                              particulars.file_name,
                              particulars.adapter,
                              out.records,
                              0,
                              0,
                              kept.front()->time.ns,
                              kept.back()->time.ns,
                              particulars.now.ns,
                              particulars.by};
    auto added = repo.store_import(batch, std::move(row), particulars.now.ns);
    if (!added) return std::unexpected(added.error().to_string());
    // Relies on the counts coming back in batch order, which is also the order of `out.series`.
    for (std::size_t i = 0; i < added->size(); ++i) out.series[i].added = (*added)[i];
  }
  for (const auto& s : out.series) {
    out.imported += s.added;
    // Adds the values the store already had to the repeats found within the file: 100 records with
    // 60 added give 40 more.
    out.duplicates += s.records - s.added;
  }
  // Importing the same values again adds nothing and so reports no id.
  if (!particulars.dry_run && out.imported > 0) out.import_id = import_id;

  // The read's own notes come first, and at most one of those below follows.
  out.notes = std::move(read.notes);
  if (out.records == 0) {
    out.notes.emplace_back("the file gave no values: check the mapping against the preview");
  } else if (out.imported == 0) {
    out.notes.emplace_back("every value is already stored: nothing new");
  } else if (particulars.dry_run) {
    out.notes.emplace_back("a dry run: nothing was stored; the same call with dryRun false stores it");
  }
  return out;
}

// On a dry run `imported` is what would be added. The series count includes series that had
// nothing new.
std::string import_summary(const ImportLevelHistoryOutput& out) {
  std::string line = fmt::format("{} {} {} values in {} series", out.vendor, out.dry_run ? "would store" : "stored",
                                 out.imported, out.series.size());
  if (out.first_date && out.last_date) line += fmt::format(", {} to {}", *out.first_date, *out.last_date);
  return line;
}

}  // namespace corvane::intel::history
