/*
 * Writes saved prints to CSV, one file per trade date. An export first narrows the store's series
 * to those that match the request, noting each one's calendar, roll date and daily print counts.
 * It then walks the trading days, picks one series for each and streams its blocks through
 * DayFile, which keeps the rows under a temporary name until all are written. A day without rows
 * is reported as missing and does not fail the export. The first store or file error ends the run,
 * and files finished for earlier days stay on disk.
 */
#include "market/saved_trades_export.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/clock.hpp"
#include "core/futures_roots.hpp"
#include "core/instrument.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

namespace fs = std::filesystem;

namespace {


// A series of the tick store that can serve the request.
struct Candidate {
  std::string source;
  std::string instrument;
  std::string root;
  std::map<core::CalendarDate, std::uint64_t> prints;  // dates of the range only
  // Left empty without a saved contract; such a series can win a day only by its print count.
  std::optional<core::CalendarDate> roll_date;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
};

std::int32_t current_utc_year() { return static_cast<std::int32_t>(int(core::now_ns().utc().ymd().year())); }

ExportError store_error(store::StoreError e) { return ExportError{ExportError::Store{std::move(e)}}; }
ExportError file_error(const fs::path& path, std::string error) {
  return ExportError{ExportError::File{path.string(), std::move(error)}};
}

// -1, 0 or 1 for the CSV's side column.
int side_of(core::Aggressor a) {
  // There is no default case, so a compiler can warn when an enumerator is added; the return after
  // the switch answers 0.
  switch (a) {
    case core::Aggressor::buy:
      return 1;
    case core::Aggressor::sell:
      return -1;
    case core::Aggressor::unknown:
      break;
  }
  return 0;
}

// Lower case fails too, so the caller must upper-case the root first: "NQ" passes, "nq" and "N.Q"
// do not.
bool safe_file_root(std::string_view root) {
  if (root.empty()) return false;
  for (char c : root) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A day's file, written under a ".part" name as its rows come (in pieces of about 1 MiB),
// then forced to disk and moved into place, so a finished file never holds half a day. A
// file left unfinished (a failed read or write) is removed.
class DayFile {
 public:
  // The part file sits beside the final one, so the rename stays within one directory and replaces
  // a file already there for the same day.
  explicit DayFile(fs::path final_path) : final_(std::move(final_path)), part_(final_.string() + ".part") {}
  DayFile(const DayFile&) = delete;
  DayFile& operator=(const DayFile&) = delete;
  ~DayFile() {
    // A negative descriptor means that nothing was opened or that finish has taken over the
    // cleanup, so there is nothing to remove here.
    if (fd_ < 0) return;
    ::close(fd_);
    std::error_code ec;
    fs::remove(part_, ec);
  }

  fmt::memory_buffer& buffer() { return buffer_; }
  // Hands the buffer to the file once it holds 1 MiB.
  std::expected<void, std::string> flush_if_full() {
    if (buffer_.size() < kChunk) return {};
    return flush();
  }
  // The order matters: the rows are forced to disk before the rename, so the final name never
  // stands for data still on its way. A failed flush or fsync leaves the cleanup to the
  // destructor; later failures remove the part file here.
  std::expected<void, std::string> finish() {
    if (auto w = flush(); !w) return w;
    if (::fsync(fd_) != 0) return std::unexpected(std::string(std::strerror(errno)));
    // Given up before close, so that a failing close cannot lead the destructor to close the same
    // number again, which may by then belong to another file.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
      // Copied before the remove, which may overwrite errno.
      const std::string e = std::strerror(errno);
      std::error_code ec;
      fs::remove(part_, ec);
      return std::unexpected(e);
    }
    std::error_code ec;
    fs::rename(part_, final_, ec);
    if (ec) {
      std::error_code ignored;
      fs::remove(part_, ignored);
      return std::unexpected(ec.message());
    }
    return {};
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;

  std::expected<void, std::string> flush() {
    // Opened at the first flush, so a day under 1 MiB creates its file only in finish. A part file
    // left from an earlier run is truncated.
    if (fd_ < 0) {
      fd_ = ::open(part_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd_ < 0) return std::unexpected(std::string(std::strerror(errno)));
    }
    std::size_t done = 0;
    // write may accept fewer bytes than asked, so each turn resumes after those already taken.
    while (done < buffer_.size()) {
      const auto n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(std::string(std::strerror(errno)));
      }
      done += static_cast<std::size_t>(n);
    }
    buffer_.clear();
    return {};
  }

  fs::path final_;
  std::string part_;
  int fd_ = -1;
  fmt::memory_buffer buffer_;
};

}  // namespace

std::string ExportError::to_string() const {
  return std::visit(
      [](const auto& k) -> std::string {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, Message>) {
          return k.text;
        } else if constexpr (std::is_same_v<K, Store>) {
          return k.error.to_string();
        } else {
          // This branch takes whatever alternative is left, which is File; a new one without path
          // and error would not compile here.
          return fmt::format("writing {}: {}", k.path, k.error);
        }
      },
      kind);
}

std::expected<ExportTradesOutput, ExportError> export_saved_trades(const store::TickStore& ticks,
                                                                   const ExportTradesInput& input) {
  if (input.from > input.to) {
    return std::unexpected(ExportError{ExportError::Message{
        fmt::format("from {} is after to {}", input.from.to_string(), input.to.to_string())}});
  }
  const std::string dir(core::trim_unicode_whitespace(input.dir));
  if (dir.empty()) return std::unexpected(ExportError{ExportError::Message{"name a folder to write into"}});
  const std::string wanted = core::ascii_upper(core::trim_unicode_whitespace(input.instrument));

  auto series = ticks.summary();
  if (!series) return std::unexpected(store_error(std::move(series).error()));
  const std::int32_t year = current_utc_year();
  std::vector<Candidate> kept;
  for (const auto& s : *series) {
    if (input.source && *input.source != s.source) continue;
    const store::TickKey key{s.source, s.instrument};
    // Read before the name match, because the contract may supply the root that the request is
    // compared with.
    auto saved = read_saved_contract(ticks, key);
    if (!saved) return std::unexpected(store_error(std::move(saved).error()));
    const auto& contract = *saved;
    auto id = core::InstrumentId::parse(s.instrument);
    if (!id) continue;
    const std::string symbol(id->symbol());
    const auto code = core::parse_contract_code(symbol, year);
    std::string root;
    // The saved contract's root comes first, then the one parsed from the symbol, then the symbol
    // itself.
    if (contract && contract->second.root) {
      root = *contract->second.root;
    } else if (code) {
      root = code->root;
    } else {
      root = symbol;
    }
    root = core::ascii_upper(root);
    // The root names the files: a stored text that could leave the folder ("..", a
    // separator) or is empty gives no file name, so its series is skipped.
    if (!safe_file_root(root)) continue;
    // The request may give a root, which can match several contracts, or the id or symbol of one
    // instrument; ASCII case does not matter.
    if (wanted != root && wanted != core::ascii_upper(s.instrument) && wanted != core::ascii_upper(symbol)) continue;
    Candidate c{s.source, s.instrument, root, {}, std::nullopt, core::SessionCalendar::cme_globex};
    if (contract) {
      c.calendar = contract->second.sessions;
      c.roll_date = contract->second.roll_date;
    } else if (code) {
      const auto* entry = core::futures_root_lookup(code->root);
      c.calendar = entry ? entry->calendar : core::SessionCalendar::cme_globex;
    } else {
      // With neither a saved contract nor a contract code there is no calendar to take the day's
      // hours from, so the series is left out.
      continue;
    }
    auto days = ticks.coverage(key);
    if (!days) return std::unexpected(store_error(std::move(days).error()));
    for (const auto& d : *days) {
      if (d.date >= input.from && d.date <= input.to) c.prints[d.date] = d.prints;
    }
    kept.push_back(std::move(c));
  }

  ExportTradesOutput out;
  out.dir = dir;
  // The first kept series decides which dates are walked, while the hours read for a day come from
  // the chosen series' own calendar. With nothing kept, the dates are still walked and each is
  // listed as missing.
  const auto day_calendar = kept.empty() ? core::SessionCalendar::cme_globex : kept.front().calendar;
  bool folder_made = false;
  for (const auto& session : core::sessions_between(day_calendar, input.from, input.to)) {
    const auto date = session.trade_date;
    std::vector<const Candidate*> candidates;
    for (const auto& c : kept) {
      auto it = c.prints.find(date);
      if (it != c.prints.end() && it->second > 0) candidates.push_back(&c);
    }
    if (candidates.empty()) {
      out.missing.push_back(date);
      continue;
    }
    // The front month that day: the nearest roll date after it; without
    // one, the series with the most prints (the later on a tie).
    const Candidate* chosen = nullptr;
    for (const auto* c : candidates) {
      // A contract that rolls on the date itself no longer counts. For 10 September, with rolls on
      // 10 September, 14 September and 14 December, the one of 14 September is chosen.
      if (c->roll_date && *c->roll_date > date && (!chosen || *c->roll_date < *chosen->roll_date)) chosen = c;
    }
    if (!chosen) {
      for (const auto* c : candidates) {
        // Also reached when each known roll date is on or before the day. With counts 500, 800 and
        // 800 the third wins, as an equal count replaces the earlier choice.
        if (!chosen || c->prints.at(date) >= chosen->prints.at(date)) chosen = c;
      }
    }
    const store::TickKey key{chosen->source, chosen->instrument};
    // The folder and the file are made at the day's first print: a day without any is
    // listed as missing and leaves nothing behind.
    const fs::path path = fs::path(dir) / fmt::format("{}-{}.csv", chosen->root, date.to_string());
    // Lives for one turn of the loop, so a return on an error below removes an unfinished part
    // file through the destructor.
    std::optional<DayFile> file;
    std::uint64_t rows = 0;
    bool complete = true;
    for (const auto& span : core::session_spans(chosen->calendar, date, input.scope)) {
      auto prints = ticks.read_blocks(key, span.start.ns, span.end.ns);
      if (!prints) return std::unexpected(store_error(std::move(prints).error()));
      if (!prints->empty() && !file) {
        if (!folder_made) {
          std::error_code ec;
          fs::create_directories(dir, ec);
          if (ec) return std::unexpected(file_error(dir, ec.message()));
          folder_made = true;
        }
        file.emplace(path);
        fmt::format_to(fmt::appender(file->buffer()), "ts_ns,price,size,side\n");
      }
      for (const auto& p : *prints) {
        fmt::format_to(fmt::appender(file->buffer()), FMT_COMPILE("{},{},{},{}\n"), p.t,
                       p.price.normalized().to_string(), p.size.normalized().to_string(), side_of(p.aggressor));
        if (auto w = file->flush_if_full(); !w) return std::unexpected(file_error(path, w.error()));
      }
      rows += prints->size();
      auto gaps = ticks.missing_spans(key, span.start.ns, span.end.ns);
      if (!gaps) return std::unexpected(store_error(std::move(gaps).error()));
      // A gap only marks the day as incomplete; the rows that exist are still written.
      if (!gaps->empty()) complete = false;
    }
    // The count that made the series a candidate need not fall within the hours of the scope, so a
    // day can still end without rows. No DayFile exists then, and finish below relies on this
    // check.
    if (rows == 0) {
      out.missing.push_back(date);
      continue;
    }
    if (auto w = file->finish(); !w) return std::unexpected(file_error(path, w.error()));
    out.files.push_back(ExportedDay{date, path.string(), chosen->instrument, chosen->source, rows, complete});
  }
  return out;
}

// Built once, at the first call; the reference stays valid until program exit.
const core::json::Record& json_decl(core::json::Tag<ExportedDay>) {
  static const core::json::Record r =
      core::json::record<ExportedDay>("ExportedDay", "One file written.")
          .field("date", &ExportedDay::date, "The trade date.")
          .field("path", &ExportedDay::path, "The file's full path (`<dir>/NQ-2026-10-01.csv`).")
          .field("contract", &ExportedDay::contract, "The dated contract its prints are from.")
          .field("source", &ExportedDay::source, "The connection that served them.")
          .field("prints", &ExportedDay::prints, "Rows written.")
          .field("complete", &ExportedDay::complete,
                 "True when every minute of the day's hours is saved; false when part of it was never\n"
                 "recorded or pulled.");
  return r;
}

// Each date that export_saved_trades walks to the end lands in exactly one of the two lists, files
// or missing.
const core::json::Record& json_decl(core::json::Tag<ExportTradesOutput>) {
  static const core::json::Record r =
      core::json::record<ExportTradesOutput>("ExportTradesOutput", "`market.export_trades` output.")
          .field("dir", &ExportTradesOutput::dir, "The folder written into.")
          .field("files", &ExportTradesOutput::files,
                 "One file per trade date, oldest first. Each is CSV with the header `ts_ns,price,size,side`:\n"
                 "the print's time in UTC nanoseconds, its price, its size, and 1 when the buyer aggressed,\n"
                 "-1 when the seller did, 0 when unknown; rows in time order.")
          .field("missing", &ExportTradesOutput::missing,
                 "Trading days of the range with no saved prints in those hours: no file is written for them.");
  return r;
}

}  // namespace corvane::market
