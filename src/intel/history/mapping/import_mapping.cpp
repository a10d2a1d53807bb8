/*
 * Turns a vendor's flat level file into values, problems and a catalogue by following a
 * declarative mapping. Delimited text is streamed row by row and other formats go through a table,
 * but both paths feed the same MappingReader. That reader is built by make, which checks the
 * mapping and resolves column names to positions once, then takes rows through add_row, and finish
 * hands over the result and must come last. An unusable mapping or a missing column fails the
 * whole file, while an unreadable row or cell adds a problem and reading goes on.
 */
#include "intel/history/mapping/import_mapping.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include <date/tz.h>
#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "intel/history/file/level_time.hpp"

namespace corvane::intel::history {
namespace json = core::json;
namespace {

// An absolute tolerance, so it matters near zero: with naIf 0, a cell of 1e-13 counts as not
// applicable and 0.25 does not. At 99999 neighbouring doubles are already about 1.5e-11 apart, so
// there the test amounts to exact equality.
constexpr double kNaTolerance = 1e-12;

// The result is a view into the argument, so it must not outlive the string behind it; callers
// that keep it build a std::string. For " NQ " b is 1 and the last kept character is at 2, giving
// a length of 2.
std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\v\f";
  const auto b = s.find_first_not_of(ws);
  // Blank input has to leave here, because b would be npos in the substr below, which throws for a
  // start past the end.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Looks the name up in the time zone database; locate_zone reports an unknown name by throwing,
// which becomes a plain false here so that the check can list it beside other problems.
bool is_zone(const std::string& name) {
  if (name.empty()) return false;
  try {
    (void)date::locate_zone(name);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string join(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += by;
    out += parts[i];
  }
  return out;
}

// A row may have fewer cells than the header. A missing cell reads as empty text, so a short row
// takes the same path as blank cells; the static string gives the returned reference something
// lasting to point to.
const std::string& cell(const LevelRow& row, std::size_t at) {
  static const std::string empty;
  return at < row.cells.size() ? row.cells[at] : empty;
}

}  // namespace

const json::Record& json_decl(json::Tag<LevelColumn>) {
  static const json::Record r =
      json::record<LevelColumn>("LevelColumn", "One column of a wide file that holds a level.")
          .field("column", &LevelColumn::column, "The column.")
          .field("level", &LevelColumn::level, "The vendor's name for the level (default: the column's own name).")
          .field("package", &LevelColumn::package, "Its package, when it differs from the mapping's.")
          .refuse_unknown();
  return r;
}

// The entry holds no level name of its own: the name is the key of the mapping's vocabulary map,
// and lookups match it exactly, including case.
const json::Record& json_decl(json::Tag<VocabularyEntry>) {
  static const json::Record r =
      json::record<VocabularyEntry>("VocabularyEntry", "What the vendor says about one of its levels.")
          .field("label", &VocabularyEntry::label, "The vendor's own name for it (`Call Wall`).")
          .field("package", &VocabularyEntry::package, "Its package, when it differs from the mapping's.")
          .field("endpoint", &VocabularyEntry::endpoint, "The vendor request or product it comes from.")
          .field("description", &VocabularyEntry::description, "What the vendor says it means.")
          .refuse_unknown();
  return r;
}

// Covers the fields one by one; rules that span several fields, such as level needing value, are
// left to check_import_mapping. Vendor and time are the two plain members without defaulted(), and
// a blank string in either is caught by that check too.
const json::Record& json_decl(json::Tag<ImportMapping>) {
  static const json::Record r =
      json::record<ImportMapping>("ImportMapping", "A vendor's flat files, mapped: kept under the vendor's name once it worked.")
          .field("vendor", &ImportMapping::vendor,
                 "The vendor, as it writes its name (`Acme Levels`). Every series keeps it verbatim.")
          .field("package", &ImportMapping::package,
                 "The vendor's package or product for every level (unless a level says otherwise).")
          .field("time", &ImportMapping::time, "The column holding the time.")
          .field("timeFormat", &ImportMapping::time_format,
                 "How times are written: `auto` (default: Unix seconds, ms or ns by size, RFC 3339, common\n"
                 "date-times), `unix_s`, `unix_ms`, `unix_ns`, `rfc3339`, or a pattern\n"
                 "(`%Y-%m-%d %H:%M:%S`, `%m/%d/%Y %H:%M`).")
          .field("timeZone", &ImportMapping::time_zone,
                 "The IANA zone of times written without an offset (`America/New_York`). Required for them.")
          .field("instrument", &ImportMapping::instrument, "The column holding the instrument (the vendor's ticker).")
          .field("instrumentValue", &ImportMapping::instrument_value,
                 "The instrument of every row, when the file has no such column (`NDX`).")
          .field("instruments", &ImportMapping::instruments,
                 "The vendor's tickers as Corvane instruments (`{\"NQ_NDX\": \"NQ\"}`); others are kept.")
          .defaulted()
          .field("level", &ImportMapping::level, "A row per value (long): the column naming the level.")
          .field("value", &ImportMapping::value, "A row per value (long): the column holding its value.")
          .field("levels", &ImportMapping::levels, "A column per level (wide).")
          .defaulted()
          .field("only", &ImportMapping::only, "Long form: only these levels (default: every level the file names).")
          .defaulted()
          .field("naIf", &ImportMapping::na_if,
                 "Values the vendor writes for \"not applicable\" (`0`): stored without a price, never\nas price 0.")
          .defaulted()
          .field("vocabulary", &ImportMapping::vocabulary, "The vendor's vocabulary, by level name.")
          .defaulted()
          .field("basis", &ImportMapping::basis, "The price space the values are in (default: the instrument).")
          .field("delimiter", &ImportMapping::delimiter, "The CSV delimiter (default: read from the header).")
          .refuse_unknown();
  return r;
}

// Collects problems instead of stopping at the first, so one attempt shows the user all of them.
// MappingReader relies on an empty answer: it dereferences level, value and instrument_value
// without testing them again.
std::vector<std::string> check_import_mapping(const ImportMapping& m) {
  std::vector<std::string> problems;
  if (trim(m.vendor).empty()) problems.emplace_back("name the vendor, as it writes its name");
  if (trim(m.time).empty()) problems.emplace_back("say which column holds the time");
  if (!m.instrument && !m.instrument_value) {
    problems.emplace_back("say which column holds the instrument, or the instrument of every row (instrumentValue)");
  }
  // The branches below exclude one another, so the layout adds at most one problem. A level column
  // alone asks for its value column, while a level column together with levels is refused as a mix
  // of both forms.
  const bool level = m.level.has_value(), value = m.value.has_value(), wide = !m.levels.empty();
  if (!level && !value && !wide) {
    problems.emplace_back("say where the levels are: level and value columns, or levels (a column per level)");
  } else if (wide && (level || value)) {
    problems.emplace_back("give either level and value (a row per value) or levels (a column per level), not both");
  } else if (!wide && level != value) {
    problems.emplace_back("a row per value needs both the level column and the value column");
  }
  // Checks the name of a zone that was given. Whether the file's times need one is not known until
  // rows are parsed.
  if (m.time_zone && !is_zone(*m.time_zone)) {
    problems.push_back(fmt::format("{} is not an IANA time zone (America/New_York, UTC)", *m.time_zone));
  }
  return problems;
}

// "Call Wall", "call_wall" and "CALL-WALL" all become "callwall". Bytes outside ASCII letters and
// digits are dropped, so a name written wholly in another script becomes empty.
std::string normalize_column_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += c;
    }
  }
  return out;
}

// The exact pass runs over all headers before the loose one, so with both "call_wall" and "Call
// Wall" present, asking for "Call Wall" gets the second and not the first that looks alike. In the
// loose pass the leftmost match wins.
std::optional<std::size_t> find_column_in(const std::vector<std::string>& columns, std::string_view name) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i] == name) return i;
  }
  const std::string wanted = normalize_column_name(name);
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (normalize_column_name(columns[i]) == wanted) return i;
  }
  return std::nullopt;
}

// Spaces around the ticker are removed before the lookup, but case counts: with NQ_NDX mapped to
// NQ, " NQ_NDX " gives NQ and "nq_ndx" stays as it is. A blank ticker normally comes back empty,
// which add_row reports as a missing instrument.
std::string mapping_instrument(const std::map<std::string, std::string>& instruments, std::string_view ticker) {
  const std::string trimmed(trim(ticker));
  if (auto it = instruments.find(trimmed); it != instruments.end()) return it->second;
  return trimmed;
}

// The most specific source wins: the wide column, then the vocabulary entry for this level, then
// the mapping, then an empty string. A package that is present but blank still wins, so a column
// can set "" to opt out of the mapping's package. Long-form callers pass null for the column.
std::string mapping_level_package(const ImportMapping& m, std::string_view level, const LevelColumn* column) {
  if (column && column->package) return std::string(trim(*column->package));
  if (auto it = m.vocabulary.find(std::string(level)); it != m.vocabulary.end() && it->second.package) {
    return std::string(trim(*it->second.package));
  }
  if (m.package) return std::string(trim(*m.package));
  return {};
}

namespace {

// A mapping made ready for one file's columns, then applied to its rows one at a time
// (the rows of a table, or of a CSV text as they are read).
class MappingReader {
 public:
  static std::expected<MappingReader, std::string> make(const ImportMapping& m,
                                                        const std::vector<std::string>& columns) {
    // Must come before any field is used, since the rest of make dereferences optionals that this
    // check guarantees.
    if (auto problems = check_import_mapping(m); !problems.empty()) return std::unexpected(join(problems, "; "));
    MappingReader r(m);
    auto time_at = column_for(columns, m.time, "time");
    if (!time_at) return std::unexpected(std::move(time_at.error()));
    r.time_at_ = *time_at;
    // When both an instrument column and a fixed instrument are given, the column is used; the
    // fixed value is read only if instrument_at_ stays unset.
    if (m.instrument) {
      auto at = column_for(columns, *m.instrument, "instrument");
      if (!at) return std::unexpected(std::move(at.error()));
      r.instrument_at_ = *at;
    }
    r.format_ = m.time_format.value_or("auto");
    // A view into the mapping's own string, not a copy, so it too depends on the mapping staying
    // alive and unchanged.
    if (m.time_zone) r.zone_ = std::string_view(*m.time_zone);
    r.out_.vendor = std::string(trim(m.vendor));
    r.not_applicable_text_ = fmt::format("{} marks it not applicable", r.out_.vendor);
    if (!m.levels.empty()) {
      for (const auto& lc : m.levels) {
        // Wide names and packages do not vary by row, so they are settled here once. In the long
        // form the level comes from a cell, so its package is resolved in add_row.
        std::string name = lc.level.value_or(lc.column);
        std::string package = mapping_level_package(m, name, &lc);
        auto at = column_for(columns, lc.column, "level");
        if (!at) return std::unexpected(std::move(at.error()));
        r.wide_.push_back(Wide{std::move(name), std::move(package), *at, false, 0, 0});
      }
    } else {
      auto l = column_for(columns, *m.level, "level name");
      if (!l) return std::unexpected(std::move(l.error()));
      auto v = column_for(columns, *m.value, "value");
      if (!v) return std::unexpected(std::move(v.error()));
      r.level_at_ = *l;
      r.value_at_ = *v;
    }
    return r;
  }

  // Room for the values of about `rows` rows.
  void expect_rows(std::size_t rows) { out_.values.reserve(rows * std::max<std::size_t>(wide_.size(), 1)); }

  // Takes the row through time, instrument and then level. A row without a readable time or an
  // instrument yields one problem and no values; in the wide form each unreadable cell adds its
  // own problem and its neighbours are still read.
  void add_row(const LevelRow& row) {
    // Counted before any check, so the total includes rows that fail or are filtered out.
    ++out_.rows;
    auto time = parse_level_time(cell(row, time_at_), format_, zone_);
    if (!time) {
      out_.problems.push_back(RowProblem{row.line, std::move(time.error())});
      return;
    }
    // The reference points to last_instrument_, which the next change of ticker overwrites; it is
    // good for this row and must not be kept.
    const std::string& instrument = instrument_of(instrument_at_ ? cell(row, *instrument_at_) : *m_.instrument_value);
    if (instrument.empty()) {
      out_.problems.push_back(RowProblem{row.line, "no instrument"});
      return;
    }
    if (wide_.empty()) {
      const std::string level(trim(cell(row, level_at_)));
      if (level.empty()) {
        out_.problems.push_back(RowProblem{row.line, "no level name"});
        return;
      }
      // Levels left out by the filter are dropped without a problem. The filter compares exactly,
      // after trimming the cell but not its own entries, and runs after the time and instrument
      // checks, so an unwanted row with a bad time is still reported.
      if (!m_.only.empty() && std::find(m_.only.begin(), m_.only.end(), level) == m_.only.end()) return;
      const std::string package = mapping_level_package(m_, level, nullptr);
      // The pair is recorded only when a value was stored, so a level whose cells are all blank or
      // unreadable gets no catalogue entry.
      if (add(cell(row, value_at_), level, [&] { return tables_.series(out_, instrument, package, level); }, *time,
              row.line))
        pairs_.emplace(package, level);
    } else {
      for (auto& w : wide_) {
        const auto series = [&] {
          // Each column remembers its series for the current run, so 100 consecutive rows of one
          // ticker cost one lookup per column. run_ is at least 1 once instrument_of has been
          // called, so the initial 0 in w.run can't pass for a valid series.
          if (w.run != run_) {
            w.series = tables_.series(out_, instrument, w.package, w.level);
            w.run = run_;
          }
          return w.series;
        };
        // The |= always calls add. A short-circuiting test on w.used would stop reading the column
        // after its first value.
        w.used |= add(cell(row, w.at), w.level, series, *time, row.line);
      }
    }
  }

  // Callable only on an rvalue because it moves the result out; the reader must not take rows
  // afterwards. Wide pairs are added here once per column, which spares a set insertion for every
  // cell.
  LevelFileRead finish() && {
    for (const auto& w : wide_)
      if (w.used) pairs_.emplace(w.package, w.level);
    for (const auto& [package, level] : pairs_) {
      CatalogueEntry entry;
      // The vocabulary is keyed by level name alone, so the same level in two packages gives two
      // catalogue entries with the same label, endpoint and description.
      if (auto it = m_.vocabulary.find(level); it != m_.vocabulary.end()) {
        entry.label = it->second.label;
        entry.endpoint = it->second.endpoint;
        entry.description = it->second.description;
      }
      entry.basis = m_.basis;
      out_.catalogue.emplace(std::make_pair(package, level), std::move(entry));
    }
    return std::move(out_);
  }

 private:
  struct Wide {
    std::string level, package;
    std::size_t at;
    bool used;  // a value was read from it
    std::uint64_t run;  // the run of one instrument `series` is for (0: none yet)
    std::uint32_t series;
  };

  // Keeps a reference, so a temporary mapping would leave the reader dangling. Private because
  // make has still to fill in the column positions.
  explicit MappingReader(const ImportMapping& m) : m_(m) {}

  static std::expected<std::size_t, std::string> column_for(const std::vector<std::string>& columns,
                                                            std::string_view name, std::string_view role) {
    if (auto at = find_column_in(columns, name)) return *at;
    return std::unexpected(fmt::format("no column {} for the {}; the file has {}", name, role, join(columns, ", ")));
  }

  // Files repeat one ticker row after row: its instrument is looked up once per run.
  const std::string& instrument_of(const std::string& ticker) {
    // Compares the raw cell, before trimming, so "NQ" followed by "NQ " starts a new run although
    // both give the same instrument; that costs a lookup and changes no result. The optional tells
    // an empty first ticker from no ticker yet.
    if (!last_ticker_ || *last_ticker_ != ticker) {
      last_instrument_ = mapping_instrument(m_.instruments, ticker);
      last_ticker_ = ticker;
      ++run_;
    }
    return last_instrument_;
  }

  std::uint32_t not_applicable() {
    // The reason is registered with its first use, so a file without such values does not carry
    // it. Here 0 means not registered yet, and in a stored value it means no reason.
    if (not_applicable_ == 0) not_applicable_ = tables_.reason(out_, not_applicable_text_);
    return not_applicable_;
  }

  // A value of the cell, when it holds one (a problem when it cannot be read).
  // `series` gives the value's series (looked up only for a value).
  bool add(const std::string& text, const std::string& level, const auto& series, core::Timestamp time,
           std::uint64_t line) {
    auto read = read_value_cell(text);
    if (!read) {
      out_.problems.push_back(RowProblem{line, fmt::format("{}: {}", level, read.error())});
      return false;
    }
    // A cell that was read but holds no number is skipped quietly: no value, no problem, and the
    // column does not count as used.
    if (!std::holds_alternative<double>(*read)) return false;
    const double v = std::get<double>(*read);
    const bool na =
        std::any_of(m_.na_if.begin(), m_.na_if.end(), [&](double n) { return std::fabs(v - n) < kNaTolerance; });
    // A not-applicable value is still stored, without a price but with its reason, and counts as
    // read. With naIf 0, the cell "0" gives an empty price, while "21500" gives 21500 and reason
    // 0.
    out_.values.emplace_back(na ? std::nullopt : std::optional<double>(v), series(), na ? not_applicable() : 0, time,
                             line);
    return true;
  }

  const ImportMapping& m_;
  std::size_t time_at_ = 0;
  std::optional<std::size_t> instrument_at_;
  std::string format_;
  std::optional<std::string_view> zone_;
  std::string not_applicable_text_;
  std::uint32_t not_applicable_ = 0;  // its reason, once a value has it
  std::vector<Wide> wide_;
  std::size_t level_at_ = 0, value_at_ = 0;
  std::optional<std::string> last_ticker_;
  std::string last_instrument_;
  std::uint64_t run_ = 0;  // counts the runs of one instrument
  ReadTables tables_;
  std::set<std::pair<std::string, std::string>> pairs_;
  LevelFileRead out_;
};

}  // namespace

// The table path, also used by read_file_with_mapping for text that is not delimited. It adds no
// thinning by interval; that is the caller's step.
std::expected<LevelFileRead, std::string> apply_import_mapping(const ImportMapping& m, const LevelTable& table) {
  auto reader = MappingReader::make(m, table.columns);
  if (!reader) return std::unexpected(std::move(reader.error()));
  reader->expect_rows(table.rows.size());
  for (const auto& row : table.rows) reader->add_row(row);
  return std::move(*reader).finish();
}

std::expected<LevelFileRead, std::string> read_file_with_mapping(const ImportMapping& m, const LevelFile& file,
                                                                 std::optional<std::uint32_t> every_seconds) {
  std::optional<char> delimiter;
  // The two characters backslash and t, as a user may type them, stand for a tab. Otherwise the
  // first character counts, so "; " means ';', and an absent or empty setting leaves the choice to
  // the reader of the text.
  if (m.delimiter && !m.delimiter->empty()) delimiter = *m.delimiter == "\\t" ? '\t' : m.delimiter->front();
  auto text = decode_level_text(file);
  if (!text) return std::unexpected(std::move(text.error()));
  std::expected<LevelFileRead, std::string> read;
  if (detect_level_file_format(*text) == LevelTextFormat::delimited) {
    // A CSV text is read row by row, never held as a table.
    auto rows = LevelCsvRows::open(*text, delimiter);
    if (!rows) return std::unexpected(std::move(rows.error()));
    auto reader = MappingReader::make(m, rows->columns());
    if (!reader) return std::unexpected(std::move(reader.error()));
    // An estimate for reserving memory, not a row count: the header and blank lines are counted
    // too, and the extra 1 covers a last line without a newline.
    reader->expect_rows(static_cast<std::size_t>(std::count(text->begin(), text->end(), '\n')) + 1);
    LevelRow row;
    while (rows->next(row)) reader->add_row(row);
    read = std::move(*reader).finish();
  } else {
    auto table = read_level_table(*text, delimiter);
    if (!table) return std::unexpected(std::move(table.error()));
    read = apply_import_mapping(m, *table);
    // After this both paths hold a result, so the thinning below may dereference it without a
    // check.
    if (!read) return read;
  }
  if (every_seconds && *every_seconds != 0) {
    // Taken before the values are moved out, as the note needs the old size: if 1200 values shrink
    // to 40 at 300 s, it reads "40 of 1200". The row count and problems are left as they were.
    const std::size_t before = read->values.size();
    read->values = keep_last_per_interval(std::move(read->values), read->series, *every_seconds);
    read->notes.push_back(
        fmt::format("kept the last value of each {} s per series: {} of {}", *every_seconds, read->values.size(), before));
  }
  return read;
}

}  // namespace corvane::intel::history
