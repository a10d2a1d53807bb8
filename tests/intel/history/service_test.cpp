/*
 * Checks the service behind the level history tools: reading and listing series, notes on what is
 * recorded, importing files and undoing imports, and the texts and limits of the tools. Values
 * reach the database in three ways here, seeded straight into the tables, recorded from snapshots,
 * or imported from CSV text, and they meet in shared series where origin and batch tell them
 * apart. The service and the recorder work on the same store, so an undo in one must not leave the
 * other with a stale series. Failures are plain texts, from which the tool's error code is then
 * derived.
 */
#include "intel/history/service.hpp"

#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "history_fixture.hpp"
#include "intel/history/tools.hpp"
#include "intel/scripted_provider.hpp"

namespace corvane::intel::history {
namespace {

constexpr std::string_view kClosing =
    "Earlier history can be imported from a file (intel.preview_file, then intel.import_level_history), or "
    "backfilled from a vendor whose plan includes it (intel.backfill_level_history).";
// 2026-10-07 14:00 UTC, 10:00 in New York.
constexpr std::int64_t kDay = 1'791'381'600'000'000'000;
constexpr std::int64_t kMinute = 60'000'000'000;

// A dated contract is a root, a month letter, one or two digits of the year, and a venue. The
// refused ones lack the month and year, lack the venue, have three digits, have no root, or use A,
// which is not a futures month code.
TEST(ContractRoot, ReadsADatedContractWithItsVenue) {
  const std::pair<const char*, const char*> cases[] = {
      {"NQZ6.CME", "NQ"}, {"NQZ26.CME", "NQ"}, {"NQ.CME", "-"},   {"NQZ6", "-"},
      {"NQZ126.CME", "-"}, {"Z6.CME", "-"},    {"NQA6.CME", "-"},
  };
  for (const auto& [text, root] : cases) EXPECT_EQ(contract_root(text).value_or("-"), root) << text;
  // The contract comes first and its root second. A name that is not a dated contract stands for
  // itself alone.
  EXPECT_EQ(instrument_candidates("NQZ6.CME"), (std::vector<std::string>{"NQZ6.CME", "NQ"}));
  EXPECT_EQ(instrument_candidates("NQ"), (std::vector<std::string>{"NQ"}));
}

// Wires a service, a hub without providers and a recorder over one store and one fake clock. The
// recorder gets no pool, so what it writes can be read as soon as observe() returns.
class ServiceTest : public testing::HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    hub_ = std::make_shared<IntelHub>();
    recorder_ = LevelRecorder::make(*store_, clock_, nullptr);
    service_ = std::make_shared<LevelHistoryService>(*store_, hub_, recorder_, clock_);
  }
  // A series with `n` values a minute apart from kDay, under `batch`.
  std::int64_t seed(const std::string& level, const std::string& instrument, int n, const std::string& origin = "live",
                    const std::string& batch = "acme-levels", std::int64_t start = kDay) {
    store::NewLevelSeries s{"Acme", "Classic", level, instrument, level, "classic/zero", "NDX", std::nullopt};
    // Seeding the same level and instrument again adds to the series that exists, which lets a
    // test mix live and imported values in one series.
    auto id = repo().ensure_series(s, start);
    EXPECT_TRUE(id);
    std::vector<std::pair<std::int64_t, store::LevelObservationRow>> rows;
    for (int i = 0; i < n; ++i) {
      store::LevelObservationRow o;
      // Each value counts as known at its own time, so the dates derived from these rows follow
      // directly from `start`.
      o.as_of = o.known_at = start + i * kMinute;
      o.value = 21000 + i;
      o.origin = origin;
      o.batch = batch;
      rows.emplace_back(*id, o);
    }
    EXPECT_TRUE(repo().insert_observations(rows));
    return *id;
  }
  // Puts the result on one line: "name@instrument:count " for each series, with a "+" after the
  // count when the limit cut it, then the notes. A failure gives its text instead, so both kinds
  // of outcome fit one table of cases.
  std::string read(const std::string& instrument, std::optional<std::vector<std::string>> levels = std::nullopt,
                   std::uint32_t limit = 500, std::optional<core::Timestamp> from = std::nullopt,
                   std::optional<core::Timestamp> to = std::nullopt) {
    auto out = service_->get_level_history(instrument, levels, from, to, limit);
    if (!out) return out.error();
    std::string shown;
    for (const auto& s : out->series)
      shown += fmt::format("{}@{}:{}{} ", s.series.name, s.series.instrument, s.observations.size(),
                           s.truncated ? "+" : "");
    for (const auto& n : out->notes) shown += n;
    return shown;
  }

  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<IntelHub> hub_;
  std::shared_ptr<LevelRecorder> recorder_;
  std::shared_ptr<LevelHistoryService> service_;
};

// A dated contract also reads its root's series, but a root does not read its contracts' series,
// and NDX shows up only when a name asks for it with @NDX. The instrument and the vendor match in
// any letter case. Naming one series in two ways lists it once, and an empty list of levels means
// the same as none.
TEST_F(ServiceTest, ReadsTheSeriesOfAnInstrumentAndItsRoot) {
  seed("zero_gamma", "NQZ6.CME", 3);
  seed("zero_gamma", "NQ", 2);
  seed("zero_gamma", "NDX", 1);
  // Asked for by name, this empty series gives "No level history on NQ", while a level that has no
  // series at all gives "no history of ...". Both go on to say that nothing has been recorded: the
  // hub has no provider, and seeded values do not count as recordings.
  seed("call_wall", "NQ", 0);  // a series without values drops out
  struct Case {
    std::string instrument;
    std::optional<std::vector<std::string>> levels;
    std::string expect;
  };
  const Case cases[] = {
      {"NQZ6.CME", std::nullopt, "acme.classic.zero_gamma@NQ:2 acme.classic.zero_gamma@NQZ6.CME:3 "},
      {"nqz6.cme", std::nullopt, "acme.classic.zero_gamma@NQ:2 acme.classic.zero_gamma@NQZ6.CME:3 "},
      {"NQ", std::nullopt, "acme.classic.zero_gamma@NQ:2 "},
      {"NQZ6.CME", std::vector<std::string>{"acme.zero_gamma@NDX"}, "acme.classic.zero_gamma@NDX:1 "},
      {"NQZ6.CME", std::vector<std::string>{"acme.zero_gamma", "Acme.Classic.zero_gamma"},
       "acme.classic.zero_gamma@NQ:2 acme.classic.zero_gamma@NQZ6.CME:3 "},
      {"NQZ6.CME", std::vector<std::string>{}, "acme.classic.zero_gamma@NQ:2 acme.classic.zero_gamma@NQZ6.CME:3 "},
      {"NQ", std::vector<std::string>{"acme.call_wall"}, std::string("No level history on NQ. ") +
                                                             "Nothing has been recorded: no source of levels is "
                                                             "connected. " + std::string(kClosing)},
      {"NQZ6.CME", std::vector<std::string>{"acme.vol_trigger"},
       "no history of acme.vol_trigger on NQZ6.CME or NQ. Nothing has been recorded: no source of levels is "
       "connected. " + std::string(kClosing)},
      {"NQ", std::vector<std::string>{"acme"},
       "acme is not a level name: write vendor.level (acme.major_long_gamma) or vendor.package.level "
       "(acme.state.major_long_gamma)"},
  };
  // read() merges notes and failures, so the cases without history and the malformed name "acme"
  // are compared in the same way.
  for (const auto& c : cases) EXPECT_EQ(read(c.instrument, c.levels), c.expect) << c.instrument;
}

// The six values lie at minutes 0 to 5. A limit equal to the count is no cut, so 6 shows no "+"
// while 5 does. Both ends of the range are included: minutes 1 to 3 give three values.
TEST_F(ServiceTest, BoundsEachSeriesByRangeAndLimit) {
  seed("zero_gamma", "NQ", 6);
  struct Case {
    std::uint32_t limit;
    std::optional<std::int64_t> from, to;
    std::string expect;
  };
  const Case cases[] = {
      {6, {}, {}, "acme.classic.zero_gamma@NQ:6 "},
      {5, {}, {}, "acme.classic.zero_gamma@NQ:5+ "},
      {1, {}, {}, "acme.classic.zero_gamma@NQ:1+ "},
      {500, kDay + kMinute, kDay + 3 * kMinute, "acme.classic.zero_gamma@NQ:3 "},
      {500, kDay + 10 * kMinute, {}, "acme.classic.zero_gamma@NQ:0 "},  // listed, with no values
  };
  for (const auto& c : cases) {
    // Cases hold plain nanoseconds; an unset bound has to stay unset, not become time zero.
    auto f = c.from.transform([](std::int64_t t) { return core::Timestamp(t); });
    auto t = c.to.transform([](std::int64_t t) { return core::Timestamp(t); });
    EXPECT_EQ(read("NQ", std::nullopt, c.limit, f, t), c.expect) << c.limit;
  }
  auto out = service_->get_level_history("NQ", std::nullopt, std::nullopt, std::nullopt, 5);
  ASSERT_TRUE(out);
  // The limit keeps the first five values and drops the latest. The description beside them still
  // covers the whole series, hence 6 observations.
  const auto& s = out->series.at(0);
  EXPECT_EQ(s.observations.front().as_of.ns, kDay);  // the earliest kept
  EXPECT_EQ(s.observations.back().as_of.ns, kDay + 4 * kMinute);
  EXPECT_EQ(s.series.observations, 6u);
  EXPECT_EQ(s.series.first_date, "2026-10-07");
  EXPECT_EQ(s.series.days, 1u);
  EXPECT_EQ(s.series.origins, (std::map<std::string, std::uint64_t>{{"live", 6}}));
}

// A read of the whole series describes it from the rows it read; a read of part of it asks
// the store. Both must describe the series alike: origins mixed, values known hours after
// their time, and a New York midnight crossed by known_at only.
TEST_F(ServiceTest, TheSeriesIsDescribedAlikeWhateverPartIsRead) {
  store::NewLevelSeries s{"Acme", "Classic", "zero_gamma", "NQ", std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt};
  const auto id = *repo().ensure_series(s, kDay);
  constexpr std::int64_t kHour = 60 * kMinute;
  std::vector<std::pair<std::int64_t, store::LevelObservationRow>> rows;
  // Pairs of offsets from 10:00 in New York, first the value's own time, then when it was known.
  // The values' times end at 20:00 the same day, but the last is known 15 hours on, at 01:00 the
  // next day. Counting days by the values' own times would give 1, not 2.
  const std::pair<std::int64_t, std::int64_t> times[] = {
      {0, 0}, {kMinute, 3 * kHour}, {2 * kMinute, 3 * kHour + kMinute}, {9 * kHour, 13 * kHour}, {10 * kHour, 15 * kHour}};
  for (std::size_t i = 0; i < std::size(times); ++i) {
    store::LevelObservationRow o;
    o.as_of = kDay + times[i].first;
    o.known_at = kDay + times[i].second;
    o.value = 21000.0 + static_cast<double>(i);
    // Indexes 0, 2 and 4 are live, 1 and 3 imported, which gives the expected 3 and 2.
    o.origin = i % 2 ? "import" : "live";
    o.batch = o.origin == "live" ? "acme-levels" : "imp-1";
    rows.emplace_back(id, o);
  }
  ASSERT_TRUE(repo().insert_observations(rows));
  struct Case {
    std::uint32_t limit;
    std::optional<core::Timestamp> from, to;
    std::size_t shown;
  };
  // Each case returns a different part, down to nothing at all, and the loop expects the same
  // description each time. The second case ends exactly on the last value's time, so it also
  // relies on the upper bound being included.
  const Case cases[] = {
      {500, std::nullopt, std::nullopt, 5},                       // the whole series
      {500, core::Timestamp(kDay), core::Timestamp(kDay + 10 * kHour), 5},  // bounds around all of it
      {2, std::nullopt, std::nullopt, 2},                         // cut by the limit
      {500, core::Timestamp(kDay + 11 * kHour), std::nullopt, 0},  // after its last time
  };
  for (const auto& c : cases) {
    auto out = service_->get_level_history("NQ", std::nullopt, c.from, c.to, c.limit);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->series.size(), 1u);
    const auto& info = out->series[0].series;
    EXPECT_EQ(out->series[0].observations.size(), c.shown) << c.limit;
    EXPECT_EQ(info.first.ns, kDay) << c.limit;
    EXPECT_EQ(info.last.ns, kDay + 10 * kHour) << c.limit;
    EXPECT_EQ(info.observations, 5u) << c.limit;
    EXPECT_EQ(info.origins, (std::map<std::string, std::uint64_t>{{"import", 2}, {"live", 3}})) << c.limit;
    EXPECT_EQ(info.days, 2u) << c.limit;  // known from 10:00 to 01:00 the next day in New York
    EXPECT_EQ(info.first_date, "2026-10-07") << c.limit;
  }
}

// Before the first snapshot the note lists the connected sources and says when they will be
// recorded. Once a snapshot is noted, it names only the vendor that has one, with the date of that
// snapshot, and no longer mentions the other source.
TEST_F(ServiceTest, NotesSayWhetherAndSinceWhenRecordingRuns) {
  auto acme = std::make_shared<intel::testing::ScriptedProvider>("acme-one");
  ASSERT_TRUE(hub_->add(acme));
  ASSERT_TRUE(hub_->add(std::make_shared<intel::testing::ScriptedProvider>("acme-two")));
  EXPECT_EQ(service_->recording_notes(),
            "Nothing has been recorded yet: Acme, Acme levels are recorded while a chart shows an instrument they "
            "cover. " + std::string(kClosing));
  ASSERT_TRUE(repo().note_snapshot("acme-one", "Acme", kDay));
  EXPECT_EQ(service_->recording_notes(), "Acme recorded since 2026-10-07. " + std::string(kClosing));
}

// The import put two values into a series that also holds live ones, and two into a series of its
// own. Undoing it removes those four by their batch, then the series left empty and the import's
// own row; the three live values stay.
TEST_F(ServiceTest, AnUndoRemovesOnlyItsBatch) {
  seed("zero_gamma", "NQ", 3, "live", "acme-levels");
  seed("zero_gamma", "NQ", 2, "import", "imp-1", kDay - 10 * kMinute);  // beside live values
  seed("call_wall", "NQ", 2, "import", "imp-1");                         // only this import's
  store::LevelImportRow row{"imp-1", "Acme", "a.csv", "mapping:acme", 4, 4, 0, kDay, kDay, kDay, "user"};
  ASSERT_TRUE(repo().insert_import(row));

  auto listed = service_->list_level_history();
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->imports.size(), 1u);
  EXPECT_EQ(listed->imports[0].id, "imp-1");
  EXPECT_EQ(listed->series.size(), 2u);

  EXPECT_EQ(service_->undo_import("imp-1"), 4u);
  // The import's row is gone after the first undo, so a second one is refused instead of reporting
  // 0 values removed.
  EXPECT_EQ(service_->undo_import("imp-1"), std::unexpected(std::string("no import imp-1")));
  EXPECT_EQ(read("NQ"), "acme.classic.zero_gamma@NQ:3 ");
  EXPECT_EQ(count("SELECT count(*) FROM level_series"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM level_imports"), 0);
}

TEST_F(ServiceTest, AfterAnUndoTheRecorderWritesToTheSeriesStored) {
  // The recorder caches a series that only an import filled, the undo deletes it, and a
  // new series may take its id.
  const auto imported = seed("zero_gamma", "NQZ6.CME", 1, "import", "imp-1", kDay - kMinute);
  ASSERT_TRUE(repo().insert_import({"imp-1", "Acme", std::nullopt, "mapping:acme", 1, 1, 0, {}, {}, kDay, "user"}));
  protocol::LevelsUpdate u = snapshot(kDay, {level("zero_gamma", kDay)});
  // This makes the recorder look the series up and remember its id. The count of 2 proves that the
  // live value joined the imported one in the same series.
  recorder_->observe("acme-levels", intel::testing::ScriptedProvider::levels_only(), u);
  ASSERT_EQ(count("SELECT count(*) FROM level_observations WHERE series_id = " + std::to_string(imported)), 2);
  exec("DELETE FROM level_observations WHERE batch = 'acme-levels'");  // leave the import alone in it
  // With only its own value left in the series, the undo deletes the series as well, and the
  // recorder's remembered id now points to nothing.
  ASSERT_TRUE(service_->undo_import("imp-1"));
  seed("call_wall", "NQ", 1, "live", "acme-levels");  // may reuse the freed id
  // The time has to be later than the first snapshot's, or the recorder would skip it as already
  // seen. With a stale id, this value could end up in the call_wall series and NQ would show 2
  // values below.
  recorder_->observe("acme-levels", intel::testing::ScriptedProvider::levels_only(),
                     snapshot(kDay + kMinute, {level("zero_gamma", kDay + kMinute)}));
  EXPECT_EQ(read("NQZ6.CME", std::vector<std::string>{"acme.zero_gamma@NQZ6.CME"}),
            "acme.classic.zero_gamma@NQZ6.CME:1 ");
  EXPECT_EQ(read("NQ"), "acme.classic.call_wall@NQ:1 ");
}

// The code is derived from the wording alone, so changing an error's text elsewhere can change its
// code. Some phrases count only at the start of the text ("not found", "no history of"), others
// anywhere in it ("no such file"). Rules are tried in order, and a text that fits none is
// invalid_input. The message itself passes through unchanged.
TEST(HistoryErrors, CodeFromTheText) {
  const std::pair<const char*, host::ToolErrorCode> cases[] = {
      {"no history of acme.x on NQ", host::ToolErrorCode::not_found},
      {"No history of acme.x", host::ToolErrorCode::invalid_input},  // case matters
      {"no import imp-x", host::ToolErrorCode::not_found},
      {"not found: the file", host::ToolErrorCode::not_found},
      {"the level was not found", host::ToolErrorCode::invalid_input},  // only at the start
      {"/home/a/b.csv: no such file", host::ToolErrorCode::not_found},
      {"/x: no such file; outside your home", host::ToolErrorCode::not_found},  // the first rule wins
      {"/etc/x is outside your home and Corvane's data directory; files are only read from there",
       host::ToolErrorCode::permission_denied},
      {"acme does not have a history API", host::ToolErrorCode::unsupported},
      {"no connected provider's plan includes a history API (1 connected)", host::ToolErrorCode::unsupported},
      {"no real source of levels", host::ToolErrorCode::unsupported},
      {"give the file's path, or its text", host::ToolErrorCode::invalid_input},
  };
  for (const auto& [text, code] : cases) {
    const auto e = history_error_to_tool_error(text);
    EXPECT_EQ(e.code, code) << text;
    EXPECT_EQ(e.message, text);
    EXPECT_FALSE(e.retryable);
    EXPECT_FALSE(e.details);
  }
}

}  // namespace
}  // namespace corvane::intel::history

namespace corvane::intel::history {
namespace {

// Quick tools get 30 seconds, an import 10 minutes and a backfill 30 minutes. The table also fixes
// which shared paragraphs each description carries and in which order.
TEST(HistoryToolSpecs, TimeoutsAndSharedTexts) {
  const std::string history = "Every vendor's levels share one history: ";
  const std::string workflow = "To import a file the user names: ";
  struct Case {
    const char* name;
    std::uint64_t timeout_ms;
    std::vector<std::string> texts;  // the shared texts, in order, after the tool's own paragraph
  };
  const Case cases[] = {
      {"intel.get_level_history", 30'000, {history}},
      {"intel.list_level_history", 30'000, {history}},
      {"intel.preview_file", 30'000, {workflow}},
      {"intel.import_level_history", 600'000, {workflow, history}},
      {"intel.undo_level_import", 30'000, {}},
      {"intel.backfill_level_history", 1'800'000, {history}},
  };
  for (const auto& c : cases) {
    const auto spec = history_tool_spec(c.name);
    EXPECT_EQ(spec.timeout_ms, c.timeout_ms) << c.name;
    std::size_t at = 0;
    for (const auto& t : c.texts) {
      // The ". " in front requires the paragraph to follow a finished sentence, so it cannot open
      // the description.
      const auto found = spec.description.find(". " + t, at);
      EXPECT_NE(found, std::string::npos) << c.name << ": " << t;
      // Searching on from just past the last match enforces the order. After a miss the position
      // stays put, so one missing text does not spoil the search for the next.
      at = found == std::string::npos ? at : found + 1;
    }
    if (c.texts.empty()) {
      EXPECT_EQ(spec.description.find(history), std::string::npos) << c.name;
    }
  }
}

}  // namespace
}  // namespace corvane::intel::history

namespace corvane::intel::history {
namespace {

// An agent is named by its client and then its session, an outside caller by its id. The import
// tests below find a text of this form in the `by` column of the stored import.
TEST(CallerText, NamesWhoAsked) {
  EXPECT_EQ(caller_text(core::Origin::user()), "user");
  EXPECT_EQ(caller_text(core::Origin::agent(core::SessionId("S15"), "codex")), "agent:codex:S15");
  EXPECT_EQ(caller_text(core::Origin::external("cl-9")), "external:cl-9");
}

// Three rows with two level columns make the six values counted in the tests below. All three
// times fall on one New York date.
constexpr std::string_view kAcmeCsv =
    "time,instrument,call_wall,put_wall\n"
    "2026-10-07 09:30:00,NDX,21000,20000\n"
    "2026-10-07 09:31:00,NDX,21001,19999\n"
    "2026-10-07 09:32:00,NDX,21002,19998\n";

// Imports pasted text through the service. No recorder is passed, as these tests store values only
// by importing.
class FileImportTest : public testing::HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    service_ = std::make_shared<LevelHistoryService>(*store_, std::make_shared<IntelHub>(), nullptr, clock_);
  }
  // The vendor is replaced after parsing, so a test can pass another spelling, or a blank one,
  // while the rest of the mapping stays valid.
  static io::ImportAdapter wide(std::string vendor = "Acme Levels") {
    auto m = core::json::from_text<ImportMapping>(
        R"({"vendor":"Acme Levels","time":"time","timeZone":"America/New_York","instrument":"instrument",)"
        R"("levels":[{"column":"call_wall"},{"column":"put_wall"}]})");
    EXPECT_TRUE(m);
    m->vendor = std::move(vendor);
    return io::MappingAdapterChoice{*m};
  }
  // Left alone, dry_run stays unset, which the service treats as a dry run; a test that wants
  // values stored has to pass false.
  static io::ImportLevelHistoryInput input(io::ImportAdapter adapter, std::optional<bool> dry_run = std::nullopt,
                                           bool save = false) {
    io::ImportLevelHistoryInput in;
    in.text = std::string(kAcmeCsv);
    in.adapter = std::move(adapter);
    in.dry_run = dry_run;
    in.save = save;
    return in;
  }
  std::expected<ImportLevelHistoryOutput, std::string> import(const io::ImportLevelHistoryInput& in) {
    return service_->import_level_history(in, "agent:codex:S15");
  }
  // "{imported}/{duplicates} saved={saved} id={whether}".
  std::string shown(const std::expected<ImportLevelHistoryOutput, std::string>& out) {
    if (!out) return out.error();
    return fmt::format("{}/{} saved={} id={}", out->imported, out->duplicates, out->saved.value_or("-"),
                       out->import_id.has_value());
  }

  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<LevelHistoryService> service_;
};

// The steps share one store and build on each other: a dry run, a real import, the same file
// through the saved adapter, and the same file with a mapping spelled differently.
TEST_F(FileImportTest, DryRunThenStoreAndSaveThenTheSavedAdapterFindsOnlyDuplicates) {
  auto dry = import(input(wide(), std::nullopt, true));
  ASSERT_TRUE(dry) << dry.error();
  // The dry run counts what it would store but gives no import id, writes no series and saves no
  // adapter, even though save is true.
  EXPECT_EQ(shown(dry), "6/0 saved=- id=false");
  EXPECT_EQ(import_summary(*dry), "Acme Levels would store 6 values in 2 series, 2026-10-07 to 2026-10-07");
  EXPECT_EQ(dry->adapter, "mapping:acme-levels");
  EXPECT_EQ(count("SELECT count(*) FROM level_series"), 0);
  EXPECT_TRUE(service_->adapter_infos()->empty());

  EXPECT_EQ(shown(import(input(wide(), false, true))), "6/0 saved=acme-levels id=true");
  // Text given without a file name is filed as "pasted".
  EXPECT_EQ(text("SELECT file_name || ' ' || adapter || ' ' || by FROM level_imports"),
            "pasted mapping:acme-levels agent:codex:S15");
  const auto infos = service_->adapter_infos();
  ASSERT_EQ(infos->size(), 1u);
  EXPECT_EQ(infos->front().description,
            R"(Acme Levels files: time in "time", a column per level (call_wall, put_wall))");

  // Found by any writing of the vendor whose key is the same; never saved again.
  EXPECT_EQ(shown(import(input(io::SavedAdapterChoice{"acme levels"}, false, true))), "0/6 saved=- id=false");
  EXPECT_EQ(count("SELECT count(*) FROM level_imports"), 1);
  // Duplicates alone still keep a mapping given now: the second writing replaces the first.
  EXPECT_EQ(shown(import(input(wide("ACME levels"), false, true))), "0/6 saved=acme-levels id=false");
  EXPECT_EQ(service_->adapter_infos()->front().vendor, "ACME levels");
  // Both spellings of the vendor lead to the key acme-levels, so the new mapping takes the old
  // one's place instead of adding a second document.
  EXPECT_EQ(count("SELECT count(*) FROM documents"), 1);
}

TEST_F(FileImportTest, AJavaScriptAdapterIsSavedOverTheVendorsMappingAndRunFromTheStore) {
  const std::string code =
      "export function records(text) {\n"
      "  const rows = text.trim().split('\\n').slice(1).map((l) => l.split(','));\n"
      "  return { time: rows.map((r) => r[0].replace(' ', 'T') + '-04:00'), instrument: rows.map((r) => r[1]),\n"
      "           level: 'call_wall', value: rows.map((r) => r[2]) };\n"
      "}\n";
  // The mapping goes first, so that its values are in the store and its adapter is the one the
  // script will replace.
  ASSERT_EQ(shown(import(input(wide(), false, true))), "6/0 saved=acme-levels id=true");
  auto out = import(input(io::ScriptAdapterChoice{" Acme Levels ", code}, false, true));
  ASSERT_TRUE(out) << out.error();
  // The script skips the header and adds -04:00, New York's offset in October, so its times equal
  // those the mapping read from the zone name. It returns call_wall alone: three records, all of
  // them duplicates.
  EXPECT_EQ(shown(out), "0/3 saved=acme-levels id=false");
  EXPECT_EQ(out->adapter, "script:acme-levels");
  const auto infos = service_->adapter_infos();
  // A vendor has one saved adapter whatever its kind, so the script has replaced the mapping. The
  // spaces around the vendor's name are gone.
  ASSERT_EQ(infos->size(), 1u);
  EXPECT_EQ(infos->front(), (io::AdapterInfo{"acme-levels", "Acme Levels", "script",
                                             "Acme Levels files, read by a saved JavaScript adapter"}));
  // Given only the vendor's name, the service loads the script from the store and runs it. This is
  // a dry run, and its 3 records show that the stored code still reads the file.
  auto saved = import(input(io::SavedAdapterChoice{"Acme Levels"}));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->adapter, "script:acme-levels");
  EXPECT_EQ(saved->records, 3u);
}

// Exactly one of path and text must be given, a saved adapter must exist, a mapping must pass its
// check, and a script needs a vendor and code that are not blank.
TEST_F(FileImportTest, RefusesBeforeReadingWhatCannotBeRead) {
  auto both = input(wide());
  both.path = "~/acme.csv";
  auto neither = input(wide());
  neither.text.reset();
  auto unsaved = input(io::SavedAdapterChoice{"Zeta Levels"});
  // Two faults at once, a blank vendor and no time column, show that the service reports both in
  // one message.
  auto bad_mapping = input(wide("  "));
  std::get<io::MappingAdapterChoice>(bad_mapping.adapter).mapping.time.clear();
  const std::pair<io::ImportLevelHistoryInput, std::string> cases[] = {
      {both, "give the file's path, or its text"},
      {neither, "give the file's path, or its text"},
      {unsaved, "nothing is saved for Zeta Levels; preview the file and give a mapping (saved with save: true once it "
                "works)"},
      {bad_mapping, "name the vendor, as it writes its name; say which column holds the time"},
      {input(io::ScriptAdapterChoice{"Acme", " \n"}), "a JavaScript adapter needs its vendor and its code"},
      {input(io::ScriptAdapterChoice{" ", "export function records() {}"}),
       "a JavaScript adapter needs its vendor and its code"},
  };
  for (const auto& [in, expect] : cases) EXPECT_EQ(shown(import(in)), expect);
  EXPECT_EQ(count("SELECT count(*) FROM level_series"), 0);
}

// Values are stored before the adapter is saved, and a failed save does not take them back: the
// six values and the import's id remain, so the import can still be undone. The failure appears
// only as the last note.
TEST_F(FileImportTest, AnAdapterThatCannotBeSavedLeavesTheImportAndItsId) {
  // The trigger blocks inserts into documents alone, the table where adapters are kept, so the
  // import's own tables work as usual.
  exec("CREATE TRIGGER no_adapters BEFORE INSERT ON documents BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  auto out = import(input(wide(), false, true));
  EXPECT_EQ(shown(out), "6/0 saved=- id=true");
  EXPECT_EQ(out->notes.back(), "the adapter could not be saved: sqlite: disk is full");
  EXPECT_EQ(count("SELECT count(*) FROM level_observations"), 6);
}

}  // namespace
}  // namespace corvane::intel::history
