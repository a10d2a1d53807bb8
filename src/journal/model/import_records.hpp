#pragma once
// The records of an import from another platform's export (the input of a preview or an
// import, its result, the record of an import done) and of a trade logged by hand.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/import/platform.hpp"

namespace corvane::journal {

// Where imported trades go: an account made by an earlier import (`id`), or a new one.
struct ImportAccount {
  std::optional<std::string> id;
  std::optional<std::string> name;
  friend bool operator==(const ImportAccount&, const ImportAccount&) = default;
};

// The largest file an import reads (a front door takes at most 16 MiB in one message,
// the file's text escaped in it).
inline constexpr std::size_t kMaxImportBytes = 8 * 1024 * 1024;

struct ImportInput {
  std::string csv;
  std::optional<std::string> filename;
  std::optional<Platform> platform;
  std::optional<ImportAccount> account;
  std::optional<std::string> timezone;
  friend bool operator==(const ImportInput&, const ImportInput&) = default;
};

struct PreviewTrade {
  std::string symbol;
  std::string instrument;
  core::Side side = core::Side::buy;
  double qty = 0;
  double entry_price = 0;
  std::optional<double> exit_price;
  core::Timestamp opened_at;
  std::optional<core::Timestamp> closed_at;
  double net_pnl = 0;
  std::optional<double> reported_pnl;
  std::uint32_t price_decimals = 0;
  friend bool operator==(const PreviewTrade&, const PreviewTrade&) = default;
};

struct ImportResult {
  Platform platform = Platform::projectx;
  std::string format;
  std::uint32_t rows = 0;
  std::uint32_t fills = 0;
  std::uint32_t new_fills = 0;
  std::uint32_t duplicates = 0;
  std::uint32_t trades = 0;
  std::uint32_t skipped = 0;
  std::vector<RowError> errors;
  std::vector<std::string> warnings;
  std::vector<PreviewTrade> preview;
  std::optional<std::string> import_id;
  std::optional<std::string> account_id;
  std::vector<std::string> unknown_symbols;
  friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// The record of an import done: the body of a journal_imports row.
struct ImportInfo {
  std::string id;
  Platform platform = Platform::projectx;
  std::string format;
  std::optional<std::string> filename;
  std::string account_id;
  core::Timestamp created_at;
  std::uint32_t fills = 0;
  std::uint32_t duplicates = 0;
  friend bool operator==(const ImportInfo&, const ImportInfo&) = default;
};

struct LogTradeInput {
  std::string account;
  std::string symbol;
  core::Side side = core::Side::buy;
  double qty = 0;
  double entry_price = 0;
  std::string entry_time;  // RFC 3339, read by the journal service
  std::optional<double> exit_price;
  std::optional<std::string> exit_time;
  std::optional<double> fees;
  std::optional<double> stop_price;
  std::optional<double> target_price;
  std::optional<std::string> setup_id;
  std::optional<std::string> notes;
  friend bool operator==(const LogTradeInput&, const LogTradeInput&) = default;
};

const json::Record& json_decl(json::Tag<ImportAccount>);
const json::Record& json_decl(json::Tag<ImportInput>);
const json::Record& json_decl(json::Tag<PreviewTrade>);
const json::Record& json_decl(json::Tag<ImportResult>);
const json::Record& json_decl(json::Tag<ImportInfo>);
const json::Record& json_decl(json::Tag<LogTradeInput>);

}  // namespace corvane::journal
