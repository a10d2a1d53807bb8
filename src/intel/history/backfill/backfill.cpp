/*
 * Downloads a vendor's daily history files and imports them, or lists what it would download.
 * `backfill_level_history` picks a provider, checks the request, loads the names of files stored
 * before, then walks weekdays and packages, giving each pair one entry with a status. A downloaded
 * file goes to `import_history_day`, which reads it with the provider's own spec and stores its
 * values. The name recorded there is what a later call compares against to recognise the file, so
 * the recorded name and the prefix built in the loop must keep agreeing.
 */
#include "intel/history/backfill/backfill.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "intel/history/backfill/history_file.hpp"
#include "intel/history/file/level_file.hpp"
#include "store/levels_repo.hpp"

namespace corvane::intel::history {

namespace {

// A `no_snapshot` error is described by the time it carries; for the other kinds the error's own
// text is used.
std::string intel_error_text(const IntelError& error) {
  if (error.kind == IntelError::Kind::no_snapshot) return "nothing at " + error.at.to_rfc3339();
  return error.text;
}

using Done = std::expected<std::expected<ImportLevelHistoryOutput, std::string>, std::string>;

}  // namespace

std::expected<core::CalendarDate, std::string> read_history_date(std::string_view text) {
  auto date = core::CalendarDate::parse(core::trim_unicode_whitespace(text));
  if (!date) return std::unexpected(core::json::to_text(std::string(text)) + " is not a date (YYYY-MM-DD)");
  return *date;
}

std::string backfill_file_name(std::string_view name) {
  while (name.ends_with(".gz")) name.remove_suffix(3);
  // Recorded names end in one ".gz" however the download was named: `a.json` and `a.json.gz.gz`
  // both become `a.json.gz`.
  return std::string(name) + ".gz";
}

std::expected<ImportLevelHistoryOutput, std::string> import_history_day(const store::Store& db,
                                                                        const LevelSourceSpec& spec,
                                                                        std::string_view package,
                                                                        const std::string& ticker,
                                                                        const std::string& instrument,
                                                                        const HistoryDayFile& file,
                                                                        ImportParticulars particulars) {
  // Package names are matched without regard to ASCII case, and the first matching request
  // supplies the extraction rules.
  const auto request = std::ranges::find_if(
      spec.requests, [&](const RequestSpec& r) { return core::equals_ascii_ci(r.package, package); });
  if (request == spec.requests.end()) return std::unexpected(fmt::format("{} has no {} package", spec.vendor, package));
  auto bytes = level_file_from_bytes(file.name, std::string(file.body.begin(), file.body.end()));
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  // Instrument and ticker are both strings and easy to swap: the values are filed under
  // `instrument`, while `ticker` is passed as the basis, the price space they are quoted in.
  auto read = read_history_file(spec, *request, instrument, ticker, *bytes);
  if (!read) return std::unexpected(std::move(read.error()));
  // These four settings replace whatever the caller put there. `dry_run` is forced off because a
  // dry run of the backfill ends before anything is downloaded.
  particulars.file_name = backfill_file_name(file.name);
  particulars.instrument = instrument;
  particulars.origin = "backfill";
  particulars.dry_run = false;
  return run_level_import(db, std::move(*read), particulars);
}

boost::asio::awaitable<std::expected<io::BackfillLevelHistoryOutput, std::string>> backfill_level_history(
    BackfillParts parts, io::BackfillLevelHistoryInput input, std::string by) {
  // The provider: the first connected one with a history API (the one named, if any).
  std::shared_ptr<IntelProvider> provider;
  // Collected for the error text below, which tells "nothing connected" apart from "connected, but
  // without a history API".
  std::vector<std::string> with_levels;
  for (const auto& p : parts.hub->providers()) {
    const auto caps = p->capabilities();
    if (caps.levels) with_levels.push_back(fmt::format("{} ({})", p->name(), p->id()));
    // The first match wins, but the loop runs on so that `with_levels` is complete.
    if (!provider && caps.history && (!input.provider || p->id() == *input.provider)) provider = p;
  }
  if (!provider) {
    if (with_levels.empty())
      co_return std::unexpected(std::string("no source of levels is connected; a backfill reads a vendor's own history API"));
    co_return std::unexpected(fmt::format(
        "no connected provider's plan includes a history API ({} connected); a vendor's history files are imported "
        "with intel.import_level_history",
        fmt::join(with_levels, ", ")));
  }
  const auto id = provider->id();
  const auto caps = provider->capabilities();
  const auto info = provider->source_info();
  const std::optional<intel::io::HistoryReach> reach = info ? info->history : std::nullopt;
  if (!info || !info->spec) co_return std::unexpected(id + " runs no spec to read its history files with");
  // A copy of its own, because the import jobs capture the spec by value and may run on a pool
  // thread.
  const LevelSourceSpec spec = *info->spec;

  auto from = read_history_date(input.from);
  if (!from) co_return std::unexpected(std::move(from.error()));
  // Without a last day the range is the single day `from`.
  auto to = *from;
  if (input.to) {
    auto last = read_history_date(*input.to);
    if (!last) co_return std::unexpected(std::move(last.error()));
    to = *last;
  }
  if (to < *from) co_return std::unexpected(std::string("the last day is before the first"));
  if ((to.days() - from->days()).count() > kBackfillMaxDays)
    co_return std::unexpected(fmt::format("ask for at most {} days at a time", kBackfillMaxDays));
  // An empty package list counts as none given and falls back to the packages the provider
  // reports.
  const std::vector<std::string> packages =
      input.packages && !input.packages->empty() ? *input.packages : caps.packages;
  // Upper case matters beyond looks: the ticker becomes part of the prefix compared, case
  // included, with stored file names.
  const std::string ticker = core::ascii_upper(core::trim_unicode_whitespace(input.ticker));
  if (ticker.empty()) co_return std::unexpected(std::string("name the vendor's ticker"));
  std::string instrument = ticker;
  // The instrument is the caller's if not blank, else the one the provider's reach lists for this
  // ticker, else the ticker itself.
  if (input.instrument && !core::trim_unicode_whitespace(*input.instrument).empty()) {
    instrument = *input.instrument;
  } else if (reach) {
    for (const auto& t : reach->tickers)
      if (core::equals_ascii_ci(t.ticker, ticker)) {
        instrument = t.instrument;
        break;
      }
  }
  const bool dry_run = input.dry_run.value_or(true);
  // Written with each import and used as the filter on past ones, so files imported by another
  // route or from another provider do not count as stored.
  const std::string adapter = "backfill:" + id;
  std::vector<std::string> stored;
  {
    auto rows = store::LevelsRepo(parts.db).imports();
    if (!rows) co_return std::unexpected(rows.error().to_string());
    for (auto& r : *rows)
      if (r.adapter == adapter && r.file_name) stored.push_back(std::move(*r.file_name));
  }

  io::BackfillLevelHistoryOutput out;
  out.dry_run = dry_run;
  out.provider = id;
  out.ticker = ticker;
  out.instrument = instrument;
  std::uint32_t asked = 0;
  // Both ends are included. Friday 2026-10-09 to Monday 2026-10-12 with two packages gives four
  // entries, as Saturday and Sunday are skipped.
  for (auto day = from->days(); day <= to.days(); day += date::days{1}) {
    const date::weekday weekday{day};
    if (weekday == date::Saturday || weekday == date::Sunday) continue;
    const core::CalendarDate trading_day{date::year_month_day{day}};
    const std::string date_text = trading_day.to_string();
    for (const auto& package : packages) {
      io::BackfillFile entry;
      entry.date = date_text;
      entry.package = package;
      // The closing underscore stops one package from matching another that merely begins with its
      // name: `2026-10-07_NDX_classic_` matches `2026-10-07_NDX_classic_classic.json.gz` but would
      // not match a package called `classics`.
      const std::string prefix = fmt::format("{}_{}_{}_", date_text, ticker, core::ascii_lower(package));
      // The order of these tests matters: a stored file is "already" even in a dry run, and it
      // uses up none of the call's places. With 25 files missing and 5 stored, a real call asks
      // for 20 and marks 5 "later".
      if (std::ranges::any_of(stored, [&](const std::string& name) { return name.starts_with(prefix); })) {
        entry.status = "already";
      } else if (dry_run) {
        entry.status = "would_ask";
      } else if (asked < kBackfillFilesPerCall) {
        ++asked;  // a failed download spends its place too
        auto fetched = co_await provider->fetch_history_day(ticker, package, trading_day);
        if (!fetched) {
          entry.status = "failed";
          entry.message = intel_error_text(fetched.error());
        } else {
          ImportParticulars particulars;
          particulars.adapter = adapter;
          particulars.by = by;
          particulars.now = parts.clock->utc_now();
          // The job owns copies of what it needs, including the downloaded file moved into it, so
          // it holds no references into this coroutine.
          auto job = [db = parts.db, spec, package, ticker, instrument, file = std::move(*fetched), particulars] {
            return import_history_day(db, spec, package, ticker, instrument, file, particulars);
          };
          Done done;
          if (parts.pool) {
            done = co_await async::try_spawn_blocking(*parts.pool, std::move(job));
          } else {
            done = job();
          }
          // A failed file is noted in its entry and the loop goes on, so one bad day does not cost
          // the rest of the range.
          if (!done) {
            entry.status = "failed";
            entry.message = std::move(done.error());
          } else if (!*done) {
            entry.status = "failed";
            entry.message = std::move(done->error());
          } else {
            entry.status = "stored";
            entry.imported = (*done)->imported;
            out.imported += entry.imported;
          }
        }
      } else {
        entry.status = "later";
      }
      out.files.push_back(std::move(entry));
    }
  }

  if (dry_run) {
    // Counts entries by their status text, so the literal must match the one set in the loop.
    const auto would = std::ranges::count(out.files, std::string("would_ask"), &io::BackfillFile::status);
    const std::string quota =
        reach ? fmt::format(" ({}, Corvane's cap {} a day)", reach->pool, reach->daily_cap) : std::string();
    out.notes.push_back(fmt::format("a dry run: nothing was asked. {} files would each spend one request of {}'s history "
                                    "quota{}; the same call with dryRun false asks for up to {} of them",
                                    would, caps.vendor, quota, kBackfillFilesPerCall));
  }
  if (std::ranges::any_of(out.files, [](const io::BackfillFile& f) { return f.status == "later"; }))
    out.notes.push_back(fmt::format("{} files a call: ask again for the ones marked later", kBackfillFilesPerCall));
  const std::string keeps =
      reach ? fmt::format(" keeps the last {} days", reach->days_back) : std::string(" keeps a limited past");
  out.notes.push_back(fmt::format(
      "{}{}; a day it no longer keeps answers not found. Values are filed under {} in {}'s price space.", caps.vendor,
      keeps, instrument, ticker));
  co_return out;
}

}  // namespace corvane::intel::history
