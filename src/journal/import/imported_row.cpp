/*
 * Derives repeatable fill ids by hashing the account, the platform, a key for the row and the
 * count of that key so far in the list.
 */
#include "journal/import/imported_row.hpp"

#include <unordered_map>

#include "core/json/canonical.hpp"
#include "core/json/declare.hpp"

namespace corvane::journal {

namespace {
// A row id, when present, is the whole key, so rows sharing one differ only by occurrence.
std::string row_key(const ImportedRow& row) {
  if (row.row_id) return *row.row_id;
  std::string key = row.contract_text;
  key.append("|").append(row.side == core::Side::buy ? "Buy" : "Sell");
  key.append("|").append(row.qty.to_string());
  key.append("|").append(row.price.to_string());
  key.append("|").append(std::to_string(row.ts.ns));
  return key;
}
}  // namespace

std::vector<std::string> imported_fill_ids(const std::vector<ImportedRow>& rows,
                                           std::string_view account_id, Platform platform) {
  const std::string_view platform_id = json::word_of(platform);
  std::unordered_map<std::string, std::uint64_t> seen;
  std::vector<std::string> ids;
  ids.reserve(rows.size());
  for (const ImportedRow& row : rows) {
    std::string key = row_key(row);
    // Counts from 1 in list order, so reordering equal rows leaves the set of ids unchanged.
    const std::uint64_t occurrence = ++seen[key];
    std::string text;
    // Changing this text or its order changes the ids, and a file imported before would no longer
    // match.
    text.append(account_id).append("|").append(platform_id).append("|").append(key);
    text.append("|").append(std::to_string(occurrence));
    ids.push_back(core::json::hashed_id("imp-", text, 24));
  }
  return ids;
}

}  // namespace corvane::journal
