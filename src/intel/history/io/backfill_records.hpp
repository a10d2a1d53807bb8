#pragma once
// The records of `intel.backfill_level_history`: its input (a ticker's trading days and
// packages of a provider's history API) and its answer, one entry per file. Plain values,
// safe from any thread. The input refuses keys it does not declare; outputs write every
// key.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::intel::history::io {

struct BackfillLevelHistoryInput {
  std::optional<std::string> provider;
  std::string ticker;
  std::optional<std::string> instrument;
  std::string from;
  std::optional<std::string> to;
  std::optional<std::vector<std::string>> packages;
  std::optional<bool> dry_run;  // none: true
  friend bool operator==(const BackfillLevelHistoryInput&, const BackfillLevelHistoryInput&) = default;
};

struct BackfillFile {
  std::string date;
  std::string package;
  std::string status;  // "would_ask", "stored", "already", "failed" or "later"
  std::uint64_t imported = 0;
  std::optional<std::string> message;
  friend bool operator==(const BackfillFile&, const BackfillFile&) = default;
};

struct BackfillLevelHistoryOutput {
  bool dry_run = true;
  std::string provider;
  std::string ticker;
  std::string instrument;
  std::vector<BackfillFile> files;
  std::uint64_t imported = 0;
  std::vector<std::string> notes;
  friend bool operator==(const BackfillLevelHistoryOutput&, const BackfillLevelHistoryOutput&) = default;
};

const core::json::Record& json_decl(core::json::Tag<BackfillLevelHistoryInput>);
const core::json::Record& json_decl(core::json::Tag<BackfillFile>);
const core::json::Record& json_decl(core::json::Tag<BackfillLevelHistoryOutput>);

}  // namespace corvane::intel::history::io
