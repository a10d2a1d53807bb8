// Imported fill ids (stable across imports of one file, numbered per identical row, kept by
// the export's own row id, other per account and platform) and the catalog's platforms.
#include <gtest/gtest.h>

#include <set>

#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "journal/import/imported_row.hpp"
#include "journal/import/platform_infos.hpp"

namespace corvane::journal {
namespace {

ImportedRow row(std::optional<std::string> row_id = std::nullopt) {
  ImportedRow r;
  r.contract_text = "NQZ5";
  r.contract = {"NQ", 11, 2025};
  r.row_id = std::move(row_id);
  r.side = core::Side::sell;
  r.qty = core::Qty(*core::parse_decimal_text("2"));
  r.price = core::Price(*core::parse_decimal_text("21000.50"));
  r.ts = core::Timestamp{1765900800000000001};
  return r;
}

TEST(ImportedFillIds, IdenticalRowsRowIdsAccountsAndPlatforms) {
  const std::vector<ImportedRow> file = {row(), row()};
  const std::vector<std::string> ids = imported_fill_ids(file, "acc-1", Platform::tradovate);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NE(ids[0], ids[1]);
  EXPECT_EQ(ids[0], "imp-" + core::json::sha256_hex(
                                 "acc-1|tradovate|NQZ5|Sell|2|21000.50|1765900800000000001|1")
                                 .substr(0, 24));
  EXPECT_EQ(imported_fill_ids(file, "acc-1", Platform::tradovate), ids);  // a second import
  EXPECT_NE(imported_fill_ids(file, "acc-2", Platform::tradovate)[0], ids[0]);
  EXPECT_NE(imported_fill_ids(file, "acc-1", Platform::projectx)[0], ids[0]);

  // The decimals as written: 2.0 is another key than 2.
  ImportedRow scaled = row();
  scaled.qty = core::Qty(*core::parse_decimal_text("2.0"));
  EXPECT_NE(imported_fill_ids({scaled}, "acc-1", Platform::tradovate)[0], ids[0]);

  // The export's own id keeps the fill id whatever else changes.
  ImportedRow a = row("E-17");
  ImportedRow b = row("E-17");
  b.price = core::Price(*core::parse_decimal_text("21001"));
  b.side = core::Side::buy;
  b.contract_text = "NQ 12-25";
  EXPECT_EQ(imported_fill_ids({a}, "acc-1", Platform::ninjatrader),
            imported_fill_ids({b}, "acc-1", Platform::ninjatrader));
  // Counts are per file: a row id repeated within one file is numbered too.
  const auto twice = imported_fill_ids({a, b, row()}, "acc-1", Platform::ninjatrader);
  EXPECT_EQ(std::set<std::string>(twice.begin(), twice.end()).size(), 3u);
}

TEST(PlatformInfos, CatalogOrderAndTexts) {
  const std::vector<PlatformInfo> got =
      platform_infos({kCatalogPlatforms.begin(), kCatalogPlatforms.end()});
  const std::vector<PlatformInfo> want = {
      {Platform::rithmic, "R | Trader", "Orders window export (its Completed Orders section is read)"},
      {Platform::tradovate, "Tradovate", "Position History (carries P&L) or the Orders report"},
      {Platform::projectx, "ProjectX", "Trades export"},
      {Platform::topstepx, "TopstepX", "Trades export"},
      {Platform::ninjatrader, "NinjaTrader", "Executions export (Control Center, Executions, Export)"},
      {Platform::apex, "Apex", "the export of the platform the account trades on"},
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(json::to_text(got.front()).substr(0, 16), R"({"id":"rithmic",)");
  EXPECT_TRUE(platform_infos({}).empty());
}

}  // namespace
}  // namespace corvane::journal
