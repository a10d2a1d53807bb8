#pragma once
// What the journal holds and its screens pick from (`journal.get_catalog`), with the
// account and import-platform entries that exist only for it, and the change notice of
// the `journal.changes` topic. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "journal/import/platform.hpp"
#include "journal/model/activity_records.hpp"
#include "journal/model/days.hpp"
#include "journal/model/filter.hpp"
#include "journal/model/import_records.hpp"
#include "journal/model/settings.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

struct JournalAccount {
  std::string id;
  std::string name;
  FillOrigin origin = FillOrigin::broker;
  std::optional<Platform> platform;  // an imported account's
  std::uint32_t trades = 0;
  friend bool operator==(const JournalAccount&, const JournalAccount&) = default;
};

struct PlatformInfo {
  Platform id = Platform::projectx;
  std::string name;
  std::string hint;
  friend bool operator==(const PlatformInfo&, const PlatformInfo&) = default;
};

struct JournalCatalog {
  std::vector<JournalAccount> accounts;
  std::vector<std::string> symbols;
  std::vector<Tag> tags;
  std::vector<Setup> setups;
  std::vector<SavedFilter> filters;
  std::vector<ChecklistItem> checklist;
  JournalSettings settings;
  std::vector<ImportInfo> imports;
  std::vector<PlatformInfo> platforms;
  std::uint32_t trades = 0;
  std::uint32_t trash = 0;
  std::vector<ActivityAccount> activity;
  std::uint64_t revision = 0;
  friend bool operator==(const JournalCatalog&, const JournalCatalog&) = default;
};

// The payload of one `journal.changes` event.
struct JournalChange {
  std::uint64_t revision = 0;
  std::string reason;
  std::vector<std::string> trade_ids;  // [] when no trade is named
  friend bool operator==(const JournalChange&, const JournalChange&) = default;
};

const json::Record& json_decl(json::Tag<JournalAccount>);
const json::Record& json_decl(json::Tag<PlatformInfo>);
const json::Record& json_decl(json::Tag<JournalCatalog>);
const json::Record& json_decl(json::Tag<JournalChange>);

}  // namespace corvane::journal
