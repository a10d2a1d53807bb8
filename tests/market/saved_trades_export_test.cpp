// The CSV export of saved prints: which series writes each day, the file's
// form, and what is reported missing.
#include "market/saved_trades_export.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "core/calendar.hpp"
#include "core/json/json.hpp"

namespace corvane::market {
namespace {

namespace fs = std::filesystem;
using core::CalendarDate;
using core::ExactDecimal;

// Each test gets a fresh temporary folder: the store lives under data, and exports go to out,
// which the fixture never creates itself. Tests fill the store with keep_contract and save_day,
// then pass input() to the export.
class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "corvane-export-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and dir_ is
    // set only once the folder exists.
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    auto t = store::TickStore::open(dir_ / "data");
    ASSERT_TRUE(t) << t.error().to_string();
    ticks_.emplace(std::move(*t));
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Saves prints at the given offsets (ns) into a trade date's RTH window,
  // covering `cover` of that window from its start.
  void save_day(const store::TickKey& key, CalendarDate date, std::vector<std::pair<std::int64_t, const char*>> prints,
                double cover = 1.0) {
    const auto rth = core::session(core::SessionCalendar::cme_equity_index, date)->rth;
    ASSERT_TRUE(rth);
    std::vector<store::StoredPrint> ps;
    for (const auto& [offset, price] : prints) {
      // The offset's parity picks the side: an odd offset is a sell, an even one a buy. Every
      // print has size 3, so offsets 1 and 2 give the lines ending in 3,-1 and 3,1 that the first
      // test expects.
      ps.push_back(store::StoredPrint{rth->start.ns + offset, *core::parse_decimal_text(price), ExactDecimal(3),
                                      offset % 2 ? core::Aggressor::sell : core::Aggressor::buy,
                                      core::AggressorSource::exchange, std::nullopt});
    }
    // The saved span ends at start + length * cover: for a window 1000 ns long, 0.5 ends it at
    // start + 500. A cover below 1 is how a test gets a day whose file is not complete.
    const auto end = rth->start.ns + static_cast<std::int64_t>(static_cast<double>(rth->end.ns - rth->start.ns) * cover);
    auto n = ticks_->save_prints(key, date, ps, rth->start.ns, end);
    ASSERT_TRUE(n) << n.error().to_string();
  }
  // Stores the instrument and its spec as one JSON pair, under the same key as the prints. The
  // roll date decides which contract is in front on a day, and the root gives the file its name.
  void keep_contract(const store::TickKey& key, std::string_view symbol, CalendarDate roll, std::string root = "NQ") {
    core::Instrument instrument;
    instrument.id = *core::InstrumentId::parse(symbol);
    core::ContractSpec spec;
    spec.instrument = instrument.id;
    spec.root = std::move(root);
    spec.roll_date = roll;
    spec.sessions = core::SessionCalendar::cme_equity_index;
    ASSERT_TRUE(ticks_->put_contract(key, core::json::to_text(std::pair{instrument, spec})));
  }
  // A file that cannot be opened reads as empty text, so it shows up as a failed comparison.
  static std::string read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The folder is padded with blanks on purpose, and the tests expect it back without them. The
  // last value is the source, left open here so that it narrows nothing.
  ExportTradesInput input(std::string instrument, CalendarDate from, CalendarDate to) const {
    return ExportTradesInput{std::move(instrument), from, to, core::Scope::rth, "  " + (dir_ / "out").string() + " ",
                             std::nullopt};
  }

  fs::path dir_;
  // Optional because the store can be opened only after SetUp has made the folder.
  std::optional<store::TickStore> ticks_;
};

// Both contracts hold prints on both days, so only the roll date can decide. NQZ6 rolls on Monday
// the 14th: Friday comes from NQZ6, Monday from NQH7.
TEST_F(ExportTest, ARootWritesEachDayFromItsFrontMonth) {
  const store::TickKey z6{"rithmic-apex", "NQZ6.CME"}, h7{"rithmic-apex", "NQH7.CME"};
  const CalendarDate fri(2026, 12, 11), mon(2026, 12, 14);
  keep_contract(z6, "NQZ6.CME", mon);
  keep_contract(h7, "NQH7.CME", CalendarDate(2027, 3, 15));
  save_day(z6, fri, {{1, "21500.00"}, {2, "21500.25"}});
  save_day(h7, fri, {{1, "21700"}});
  save_day(z6, mon, {{1, "0.50"}});
  save_day(h7, mon, {{4, "21710.5"}}, 0.5);

  // The root is matched despite its blanks and lower case. The range includes both ends, Friday to
  // Tuesday.
  auto out = export_saved_trades(*ticks_, input(" nq ", fri, CalendarDate(2026, 12, 15)));
  ASSERT_TRUE(out) << out.error().to_string();
  EXPECT_EQ(out->dir, (dir_ / "out").string());
  // Tuesday has a session but no saved prints, so it is missing. Saturday and Sunday have no
  // session and are not listed.
  EXPECT_EQ(out->missing, (std::vector<CalendarDate>{CalendarDate(2026, 12, 15)}));
  ASSERT_EQ(out->files.size(), 2u);
  EXPECT_EQ(out->files[0].contract, "NQZ6.CME");
  EXPECT_TRUE(out->files[0].complete);
  // On the roll date itself the roll no longer lies ahead: the next contract.
  EXPECT_EQ(out->files[1].contract, "NQH7.CME");
  EXPECT_FALSE(out->files[1].complete);
  EXPECT_EQ(out->files[0].path, (dir_ / "out" / "NQ-2026-12-11.csv").string());
  const auto rth = core::session(core::SessionCalendar::cme_equity_index, fri)->rth->start.ns;
  // Prices are written without trailing zeros: 21500.00 becomes 21500, while 21500.25 stays as it
  // is.
  EXPECT_EQ(read(out->files[0].path),
            fmt::format("ts_ns,price,size,side\n{},21500,3,-1\n{},21500.25,3,1\n", rth + 1, rth + 2));
  // No partial file may remain beside the finished one.
  EXPECT_FALSE(fs::exists(out->files[0].path + ".part"));
  EXPECT_EQ(core::json::to_text(*out).substr(0, 8), "{\"dir\":\"");

  // A contract named by itself, in any case; a source of another case selects nothing.
  auto one = export_saved_trades(*ticks_, input("nqz6.cme", fri, fri));
  ASSERT_EQ(one->files.size(), 1u);
  auto other = input("NQZ6", fri, fri);
  other.source = "Rithmic-apex";
  EXPECT_EQ(export_saved_trades(*ticks_, other)->missing, (std::vector<CalendarDate>{fri}));
}

TEST_F(ExportTest, RefusalsAndEmptyRanges) {
  const CalendarDate sat(2026, 12, 12), sun(2026, 12, 13);
  // A range without any trading day is a success with nothing in it, neither an error nor a list
  // of missing days.
  auto weekend = export_saved_trades(*ticks_, input("NQ", sat, sun));
  ASSERT_TRUE(weekend);
  EXPECT_TRUE(weekend->files.empty());
  EXPECT_TRUE(weekend->missing.empty());
  EXPECT_FALSE(fs::exists(dir_ / "out"));  // nothing written, no folder

  EXPECT_EQ(export_saved_trades(*ticks_, input("NQ", sun, sat)).error().to_string(),
            "from 2026-12-13 is after to 2026-12-12");
  auto blank = input("NQ", sat, sun);
  // A folder of blanks alone counts as unnamed, and is refused even for a weekend range that would
  // write nothing.
  blank.dir = " \t";
  EXPECT_EQ(export_saved_trades(*ticks_, blank).error().to_string(), "name a folder to write into");
}

TEST_F(ExportTest, AFolderThatCannotBeMadeNamesItsPathAndTheSystemsError) {
  const store::TickKey z6{"rithmic-apex", "NQZ6.CME"};
  const CalendarDate fri(2026, 12, 11);
  keep_contract(z6, "NQZ6.CME", CalendarDate(2026, 12, 14));
  // The export needs a day to write here, since without one it would not try to make the folder.
  save_day(z6, fri, {{1, "21500.00"}});
  // The temporary stream closes at the end of this statement, so a plain file already holds the
  // folder's name when the export runs.
  std::ofstream(dir_ / "out") << "a file where the folder should be";
  auto out = export_saved_trades(*ticks_, input("NQ", fri, fri));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().to_string(),
            "writing " + (dir_ / "out").string() + ": " + std::make_error_code(std::errc::not_a_directory).message());
}

// A kept root names the files, so a root that could leave the folder (or name nothing)
// skips its series: nothing is written, the day is missing.
TEST_F(ExportTest, ARootThatIsNoFileNameSkipsItsSeries) {
  const CalendarDate fri(2026, 12, 11);
  // One root climbs out of the folder, one contains a separator, and one is just the parent
  // folder's name.
  for (const char* root : {"../../NQ", "N/Q", ".."}) {
    const store::TickKey key{"rithmic-apex", "NQZ6.CME"};
    keep_contract(key, "NQZ6.CME", CalendarDate(2026, 12, 14), root);
    save_day(key, fri, {{1, "21500.00"}});
    auto out = export_saved_trades(*ticks_, input("NQZ6.CME", fri, fri));
    ASSERT_TRUE(out) << root;
    EXPECT_TRUE(out->files.empty()) << root;
    EXPECT_EQ(out->missing, (std::vector<CalendarDate>{fri})) << root;
  }
  EXPECT_FALSE(fs::exists(dir_ / "NQ-2026-12-11.csv"));
  // With its only series skipped the export has no file to write, so it does not make the folder
  // either.
  EXPECT_FALSE(fs::exists(dir_ / "out"));
}

}  // namespace
}  // namespace corvane::market
