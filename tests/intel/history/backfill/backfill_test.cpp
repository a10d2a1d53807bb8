/*
 * Runs the history backfill end to end against a scripted provider, a fake clock and a test store.
 * Each call names a ticker, a span of days and perhaps packages; the backfill lists one file per
 * weekday and package, asks the provider for those not yet stored, and imports what it answers.
 * The store, hub and provider outlive a single call within a test, so later calls see what earlier
 * ones stored. The provider's history_asked log shows which requests were really spent, apart from
 * what the output reports.
 */
#include "intel/history/backfill/backfill.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "intel/history/history_fixture.hpp"
#include "intel/scripted_provider.hpp"
#include "support/gzip_text.hpp"
#include "support/io_loop.hpp"

namespace corvane::intel::history {
namespace {

using intel::testing::ScriptedProvider;

// Each package has one request with one field, so a snapshot yields one value and a day file of
// two snapshots imports two. The daysBack and dailyCap figures are repeated in the fixture's
// HistoryReach.
constexpr std::string_view kSpec =
    R"({"version":1,"id":"acme-levels","name":"Acme levels","vendor":"Acme","baseUrl":"https://api.acme.example",)"
    R"("instruments":[{"root":"NQ","ticker":"NDX"}],"requests":[)"
    R"({"id":"classic","package":"Classic","path":"/{ticker}/classic","asOf":{"path":"timestamp"},"fields":[{"field":"zero_gamma"}]},)"
    R"({"id":"state","package":"State","path":"/{ticker}/state","asOf":{"path":"timestamp"},"fields":[{"field":"call_wall"}]}],)"
    R"("history":{"path":"/history/{ticker}/{package}/{date}","daysBack":365,"dailyCap":100}})";

// Two snapshots of the package's answer on that day, 14:30 and 14:31 UTC, joined by
// `between`.
std::string snapshots(core::CalendarDate day, const std::string& package, std::string_view between) {
  // The 52'200 seconds are 14 h 30 min after midnight UTC (14 × 3600 + 1800); the second snapshot
  // is 60 seconds later, so the two fall in different minutes.
  const auto base = std::chrono::duration_cast<std::chrono::seconds>(day.days().time_since_epoch()).count() + 52'200;
  // Letter case is ignored because the package arrives as the caller wrote it, and a test asks for
  // "classic". Whatever is not Classic gets the State package's field.
  const auto field = core::equals_ascii_ci(package, "Classic") ? "zero_gamma" : "call_wall";
  // Doubled braces are literal ones to the formatter; the lone pair between the snapshots takes
  // the separator, a comma for a list or a newline for JSON lines.
  return fmt::format(R"({{"timestamp":{},"{}":21000}}{}{{"timestamp":{},"{}":21001}})", base, field, between, base + 60,
                     field);
}

std::string day_file(core::CalendarDate day, const std::string& package) {
  return "[" + snapshots(day, package, ",") + "]";
}

class BackfillTest : public testing::HistoryTest {
 protected:
  void SetUp() override {
    HistoryTest::SetUp();
    core::IntelCapabilities caps;
    caps.vendor = "Acme";
    caps.packages = {"Classic", "State"};
    caps.levels = true;
    caps.history = true;
    provider_ = std::make_shared<ScriptedProvider>("acme-levels", caps);
    intel::io::LevelSourceInfo info;
    info.provider_id = "acme-levels";
    info.spec = *core::json::from_text<LevelSourceSpec>(kSpec);
    // The pair ties the reach ticker NQ_NDX to the instrument NQ, which is what a call naming that
    // ticker falls back on when it gives no instrument.
    info.history = intel::io::HistoryReach{365, "history", 100, {{"NQ_NDX", "NQ"}}};
    provider_->info = info;
    // The file name carries date and ticker, so each day gets a name of its own. The name ends in
    // .gz while the body is plain JSON, and the import still reads it, so the ending alone does
    // not decide how the bytes are taken.
    provider_->on_history = [](const std::string& ticker, const std::string& package, core::CalendarDate day) {
      const std::string name = fmt::format("{}_{}_{}_{}.json.gz", day.to_string(), ticker, core::ascii_lower(package),
                                           core::ascii_lower(package));
      const auto body = day_file(day, package);
      return IntelResult<HistoryDayFile>(HistoryDayFile{name, "classic", {body.begin(), body.end()}});
    };
    ASSERT_TRUE(hub_->add(provider_));
  }
  // Each call gets its own event loop, but the store, hub and clock are the fixture's. The last
  // argument names who asked and ends up in the by column of level_imports.
  std::expected<io::BackfillLevelHistoryOutput, std::string> backfill(io::BackfillLevelHistoryInput input) {
    boost::asio::io_context io;
    return corvane::testing::run_task(io, backfill_level_history(BackfillParts{*store_, hub_, clock_, nullptr},
                                                                 std::move(input), "agent:codex:S15"));
  }
  // Options left unset stay unset, so the tests also cover the defaults: a single day when there
  // is no end, a dry run when dryRun is absent, and all of the provider's packages when none are
  // named.
  static io::BackfillLevelHistoryInput ask(std::string from, std::optional<std::string> to = std::nullopt,
                                           std::optional<bool> dry_run = std::nullopt,
                                           std::optional<std::vector<std::string>> packages = std::nullopt) {
    io::BackfillLevelHistoryInput in;
    // Padded and in lower case on purpose: the output is expected to say NDX, and the provider is
    // asked for NDX too.
    in.ticker = " ndx ";
    in.from = std::move(from);
    in.to = std::move(to);
    in.dry_run = dry_run;
    in.packages = std::move(packages);
    return in;
  }
  // Each file as "date package status[ imported][: message]".
  static std::vector<std::string> files(const io::BackfillLevelHistoryOutput& out) {
    std::vector<std::string> shown;
    // The imported count is shown for stored files alone, so "stored 0" stays distinct from a
    // failure, which shows its message instead.
    for (const auto& f : out.files)
      shown.push_back(fmt::format("{} {} {}{}{}", f.date, f.package, f.status,
                                  f.status == "stored" ? fmt::format(" {}", f.imported) : "",
                                  f.message ? ": " + *f.message : ""));
    return shown;
  }

  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<IntelHub> hub_ = std::make_shared<IntelHub>();
  std::shared_ptr<ScriptedProvider> provider_;
};

constexpr std::string_view kReach =
    "Acme keeps the last 365 days; a day it no longer keeps answers not found. Values are filed under NDX in NDX's "
    "price space.";

TEST_F(BackfillTest, ADryRunListsEachWeekdayInPackageOrderAndAsksNothing) {
  // Five weekdays times two packages make ten files. They run day by day with the packages in the
  // provider's order within each day, so index 1 is Monday's State and index 9 Friday's.
  auto out = backfill(ask("2026-10-05", "2026-10-11"));  // Monday to Sunday
  ASSERT_TRUE(out) << out.error();
  EXPECT_TRUE(out->dry_run);
  EXPECT_EQ(out->ticker, "NDX");
  ASSERT_EQ(out->files.size(), 10u);
  EXPECT_EQ(files(*out)[0], "2026-10-05 Classic would_ask");
  EXPECT_EQ(files(*out)[1], "2026-10-05 State would_ask");
  EXPECT_EQ(files(*out)[9], "2026-10-09 State would_ask");
  EXPECT_EQ(out->notes, (std::vector<std::string>{
                            "a dry run: nothing was asked. 10 files would each spend one request of Acme's history "
                            "quota (history, Corvane's cap 100 a day); the same call with dryRun false asks for up to "
                            "20 of them",
                            std::string(kReach)}));
  // The dry run must not spend the vendor's quota, which the output alone could not prove.
  EXPECT_TRUE(provider_->history_asked.empty());
  // A Saturday alone gives no file, and still the notes.
  auto saturday = backfill(ask("2026-10-10"));
  EXPECT_TRUE(saturday->files.empty());
  EXPECT_EQ(saturday->notes.size(), 2u);
}

TEST_F(BackfillTest, StoresEachDayOnceAndAsksAgainOnlyForWhatIsMissing) {
  // Three days of one package at two snapshots each give the six values checked below.
  auto stored = backfill(ask("2026-10-05", "2026-10-07", false, std::vector<std::string>{"classic"}));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(files(*stored), (std::vector<std::string>{"2026-10-05 classic stored 2", "2026-10-06 classic stored 2",
                                                      "2026-10-07 classic stored 2"}));
  EXPECT_EQ(stored->imported, 6u);
  EXPECT_EQ(stored->notes, std::vector<std::string>{std::string(kReach)});
  // The package is asked as written, and stored under the provider's file name.
  EXPECT_EQ(provider_->history_asked.front(), "2026-10-05 NDX classic");
  // The inner query sorts by file name first so that the joined text comes out in a fixed order.
  EXPECT_EQ(text("SELECT group_concat(file_name || ' ' || adapter || ' ' || by, '|') FROM "
                 "(SELECT * FROM level_imports ORDER BY file_name)"),
            "2026-10-05_NDX_classic_classic.json.gz backfill:acme-levels agent:codex:S15|"
            "2026-10-06_NDX_classic_classic.json.gz backfill:acme-levels agent:codex:S15|"
            "2026-10-07_NDX_classic_classic.json.gz backfill:acme-levels agent:codex:S15");
  // DISTINCT folds the rows into one line, so a single value filed under another instrument or
  // origin would show up as extra text.
  EXPECT_EQ(text("SELECT DISTINCT instrument || ' ' || origin FROM level_series JOIN level_observations USING "
                 "(series_id)"),
            "NDX backfill");

  // No packages are named now, so both are listed as the provider spells them. The files stored
  // for "classic" still count as already there for "Classic", so letter case does not lead to a
  // second download.
  auto dry = backfill(ask("2026-10-05", "2026-10-07"));
  EXPECT_EQ(files(*dry), (std::vector<std::string>{"2026-10-05 Classic already", "2026-10-05 State would_ask",
                                                   "2026-10-06 Classic already", "2026-10-06 State would_ask",
                                                   "2026-10-07 Classic already", "2026-10-07 State would_ask"}));
  EXPECT_TRUE(dry->notes.front().starts_with("a dry run: nothing was asked. 3 files would")) << dry->notes.front();
  // Emptied so that the count below covers the next call alone: three State files, the Classic
  // ones being skipped, with two values each.
  provider_->history_asked.clear();
  auto rest = backfill(ask("2026-10-05", "2026-10-07", false));
  EXPECT_EQ(rest->imported, 6u);
  EXPECT_EQ(provider_->history_asked.size(), 3u);
}

TEST_F(BackfillTest, AsksTwentyFilesACallAndMarksTheRestLater) {
  // 2026-09-01 to 2026-10-12: 30 weekdays.
  auto out = backfill(ask("2026-09-01", "2026-10-12", false, std::vector<std::string>{"Classic"}));
  ASSERT_TRUE(out) << out.error();
  ASSERT_EQ(out->files.size(), 30u);
  // The limit counts files asked in one call, not days in the span: of 30 files the first 20 are
  // stored and the other 10 only marked, with no request spent on them.
  EXPECT_EQ(std::ranges::count(out->files, std::string("stored"), &io::BackfillFile::status), 20);
  EXPECT_EQ(std::ranges::count(out->files, std::string("later"), &io::BackfillFile::status), 10);
  // The cut falls exactly between index 19 and index 20, so the earliest days come first and a
  // repeated call can go on from there.
  EXPECT_EQ(out->files[19].status, "stored");
  EXPECT_EQ(out->files[20].status, "later");
  EXPECT_EQ(out->notes.front(), "20 files a call: ask again for the ones marked later");
  EXPECT_EQ(provider_->history_asked.size(), 20u);
}

TEST_F(BackfillTest, AFileThatFailsIsReportedAndTheNextOneIsAsked) {
  // Each weekday answers in a different way, so one call shows that a failure stays with its own
  // file: a provider error, no snapshot, a CSV file, an empty list and a compressed file.
  provider_->on_history = [](const std::string&, const std::string& package, core::CalendarDate day) -> IntelResult<HistoryDayFile> {
    const auto date = day.to_string();
    if (date == "2026-10-05") return std::unexpected(IntelError::unavailable("Acme did not answer in time"));
    // The instant in the error is the one shown in the message, 7 October at 14:00 UTC, though the
    // file asked for is that of the 6th.
    if (date == "2026-10-06") return std::unexpected(IntelError::no_snapshot(core::Timestamp(1'791'381'600'000'000'000)));
    if (date == "2026-10-07") return HistoryDayFile{date + "_NDX_classic_classic.csv", "classic", {'t', ',', '1', '\n'}};
    // An empty list is a valid file with no values, so it is stored with a count of 0 and not
    // reported as failed.
    if (date == "2026-10-08") return HistoryDayFile{date + "_NDX_x_x.json", "x", {'[', ']'}};
    // A gzip file of JSON lines.
    const auto gz = corvane::testing::gzip_text(snapshots(day, package, "\n") + "\n");
    return HistoryDayFile{date + "_NDX_classic_classic.json.gz", "classic", {gz.begin(), gz.end()}};
  };
  auto out = backfill(ask("2026-10-05", "2026-10-09", false, std::vector<std::string>{"Classic"}));
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(files(*out), (std::vector<std::string>{
                             "2026-10-05 Classic failed: Acme did not answer in time",
                             "2026-10-06 Classic failed: nothing at 2026-10-07T14:00:00+00:00",
                             "2026-10-07 Classic failed: a history API's file is read as JSON snapshots; this is CSV",
                             "2026-10-08 Classic stored 0",
                             "2026-10-09 Classic stored 2",
                         }));
  EXPECT_EQ(out->imported, 2u);
  // Packages the provider does not offer fail in the import.
  auto unknown = backfill(ask("2026-10-09", std::nullopt, false, std::vector<std::string>{"Gamma"}));
  EXPECT_EQ(files(*unknown), std::vector<std::string>{"2026-10-09 Gamma failed: Acme has no Gamma package"});
}

TEST_F(BackfillTest, RefusesBeforeTheFirstFile) {
  auto blank = ask("2026-10-05");
  blank.ticker = "  ";
  auto other = ask("2026-10-05");
  other.provider = "zeta";
  // The span limit is measured from first to last day: 6 February 2027 is 401 days after 1 January
  // 2026 and is refused, while the 5th, 400 days after, passes below.
  const std::pair<io::BackfillLevelHistoryInput, std::string> cases[] = {
      {ask("2026-13-01"), "\"2026-13-01\" is not a date (YYYY-MM-DD)"},
      {ask("2026-10-05", "2026-10-04"), "the last day is before the first"},
      {ask("2026-01-01", "2027-02-06"), "ask for at most 400 days at a time"},
      {blank, "name the vendor's ticker"},
      {other, "no connected provider's plan includes a history API (acme-levels levels (acme-levels) connected); a "
              "vendor's history files are imported with intel.import_level_history"},
  };
  for (const auto& [input, expect] : cases) {
    auto out = backfill(input);
    // A call that wrongly succeeds compares as "ok", so it fails with a readable difference and
    // error() is not called on a value.
    EXPECT_EQ(out ? std::string("ok") : out.error(), expect);
  }
  // 400 days on are still one call.
  EXPECT_TRUE(backfill(ask("2026-01-01", "2027-02-05")));
  // The instrument of a reach ticker, and one given.
  auto nq = ask("2026-10-05");
  nq.ticker = "nq_ndx";
  // The lower-case ticker is matched to the reach pair NQ_NDX and gives NQ; an instrument in the
  // input takes precedence over that pair, as the next check shows.
  EXPECT_EQ(backfill(nq)->instrument, "NQ");
  nq.instrument = "NQZ6.CME";
  EXPECT_EQ(backfill(nq)->instrument, "NQZ6.CME");

  // The hub holds this same provider object, so clearing its spec here changes what the next call
  // finds. The checks go from a source without a spec to no source at all, and each has its own
  // refusal.
  provider_->info->spec.reset();
  EXPECT_EQ(backfill(ask("2026-10-05")).error(), "acme-levels runs no spec to read its history files with");
  hub_->remove("acme-levels");
  EXPECT_EQ(backfill(ask("2026-10-05")).error(),
            "no source of levels is connected; a backfill reads a vendor's own history API");
}

}  // namespace
}  // namespace corvane::intel::history
