// Drives the export readers with arbitrary text: detected or asked as each platform, read in
// every zone that an R | Trader header can name. Under the sanitizers any fault aborts; the
// checks catch answers that are plainly wrong (a row error on a line the text does not
// have, more rows left out than read, a fill of no quantity).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "journal/import/export_readers.hpp"

namespace {

using namespace corvane;

constexpr std::array<std::string_view, 12> kZones = {
    "America/New_York", "America/Chicago", "America/Denver", "America/Los_Angeles",
    "Europe/London",    "Europe/Berlin",   "Australia/Sydney", "Asia/Tokyo",
    "Asia/Hong_Kong",   "Asia/Singapore",  "UTC",              "Pacific/Chatham"};

constexpr std::array<std::optional<journal::Platform>, 7> kRequests = {
    std::nullopt,
    journal::Platform::projectx,
    journal::Platform::topstepx,
    journal::Platform::ninjatrader,
    journal::Platform::tradovate,
    journal::Platform::rithmic,
    journal::Platform::apex};

std::uint64_t line_count(std::string_view text) {
  std::uint64_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

void check(std::string_view text, const std::optional<journal::Platform>& requested, const core::ExchangeTz& zone) {
  const auto parsed = journal::parse_export(text, requested, zone);
  if (!parsed) {
    if (parsed.error().empty()) std::abort();
    return;
  }
  if (parsed->platform == journal::Platform::apex) std::abort();
  if (parsed->rows == 0 || parsed->skipped > parsed->rows) std::abort();
  const std::uint64_t lines = line_count(text);
  for (const journal::RowError& e : parsed->errors)
    if (e.line == 0 || e.line > lines || e.message.empty()) std::abort();
  for (const journal::ParsedFill& f : parsed->fills)
    if (f.qty.is_zero() || f.qty.negative() || f.line == 0 || f.line > lines) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the zone and the request; the rest is the file.
  const std::uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto zone = core::ExchangeTz::find(kZones[pick % kZones.size()]).value_or(core::ExchangeTz::utc());
  check(text, std::nullopt, zone);
  check(text, kRequests[(pick / kZones.size()) % kRequests.size()], zone);
  return 0;
}
