#pragma once
// Changing many trades at once and the journal's Trash: bulk edits and deletes, the
// trades in the Trash as they were, and emptying it. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

struct BulkUpdateInput {
  std::vector<std::string> ids;
  std::optional<bool> reviewed;
  std::optional<std::uint8_t> rating;       // 0 clears
  std::optional<std::string> setup_id;      // empty clears
  std::optional<std::vector<std::string>> add_tags;
  std::optional<std::vector<std::string>> remove_tags;
  friend bool operator==(const BulkUpdateInput&, const BulkUpdateInput&) = default;
};

struct BulkDeleteInput {
  std::vector<std::string> ids;
  friend bool operator==(const BulkDeleteInput&, const BulkDeleteInput&) = default;
};

struct BulkDeleteOutput {
  std::uint32_t changed = 0;
  std::uint32_t skipped = 0;
  friend bool operator==(const BulkDeleteOutput&, const BulkDeleteOutput&) = default;
};

struct TrashedTrade {
  JournalTrade trade;
  core::Timestamp trashed_at;
  friend bool operator==(const TrashedTrade&, const TrashedTrade&) = default;
};

struct TrashOutput {
  std::vector<TrashedTrade> trades;
  friend bool operator==(const TrashOutput&, const TrashOutput&) = default;
};

// Absent ids: every trade in the Trash; an empty list: none.
struct PurgeTrashInput {
  std::optional<std::vector<std::string>> ids;
  friend bool operator==(const PurgeTrashInput&, const PurgeTrashInput&) = default;
};

const json::Record& json_decl(json::Tag<BulkUpdateInput>);
const json::Record& json_decl(json::Tag<BulkDeleteInput>);
const json::Record& json_decl(json::Tag<BulkDeleteOutput>);
const json::Record& json_decl(json::Tag<TrashedTrade>);
const json::Record& json_decl(json::Tag<TrashOutput>);
const json::Record& json_decl(json::Tag<PurgeTrashInput>);

}  // namespace corvane::journal
